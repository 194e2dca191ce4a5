/*
 * Checks the exported clone, resize and copy calls on multi-plane images, both for the samples
 * they produce and for the state they leave behind. Record creates and destroys the images and
 * gives access to single samples, while traceHas searches the message text, which is reset before
 * a call whose messages matter. The calls share the global engineBusy byte: clone runs whatever it
 * holds and clears it on exit, whereas resize and copy return 1 without working while it is set. A
 * test that sets the byte must therefore put it back to 0 before it ends, or later calls would be
 * refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "nuvexcom.h"
#include "nxeffects.h"

namespace {

// Owns its image from construction to destruction. Hand out `p` rather than copies of the Record,
// since a copy would destroy the same image again.
struct Record {
    NXPImage* p;
    Record(int type, int w, int h, int n) : p(nxNXPImageCreate(type, w, h, n)) {}
    ~Record() { nxNXPImageDestroy(p); }
    // `step` counts bytes, so the row offset is applied to a byte pointer before the cast to
    // short; after the cast it would move twice as far.
    int get(int plane, int x, int y) const {
        const auto* row = static_cast<const unsigned char*>(p->plane[plane]) + y * p->step;
        return p->type == IMTYPE_8U ? row[x] : reinterpret_cast<const short*>(row)[x];
    }
    void set(int plane, int x, int y, int v) {
        auto* row = static_cast<unsigned char*>(p->plane[plane]) + y * p->step;
        if (p->type == IMTYPE_8U)
            row[x] = static_cast<unsigned char>(v);
        else
            reinterpret_cast<short*>(row)[x] = static_cast<short>(v);
    }
    void fill(int v) {
        for (int i = 0; i < p->numPlane; ++i)
            for (int y = 0; y < p->height; ++y)
                for (int x = 0; x < p->width; ++x) set(i, x, y, v);
    }
};

bool traceHas(const char* text) { return std::string(getErrMsg()).find(text) != std::string::npos; }

}  // namespace

TEST(RecordExports, CloneCopiesAndClearsTheBusyByteOnEveryExit) {
    // `out` starts with another type, size and plane count, so the clone has to reshape it and not
    // just copy samples.
    Record in(IMTYPE_16S, 9, 4, 3), out(IMTYPE_8U, 1, 1, 1);
    in.fill(321);
    in.set(2, 8, 3, -7);
    in.p->origImInfo = NXROI{2, 4, 6, 100, 80};
    for (int busy = 0; busy < 2; ++busy) {
        engineBusy = static_cast<unsigned char>(busy);
        nx::traceReset();
        ASSERT_EQ(nxNXPImageClone(in.p, out.p, 0), 1);
        EXPECT_EQ(engineBusy, 0);
        EXPECT_TRUE(traceHas("TIME END: "));
        EXPECT_EQ(out.p->width, 9);
        EXPECT_EQ(out.get(2, 8, 3), -7);
        EXPECT_EQ(out.get(0, 0, 0), 321);
        EXPECT_EQ(out.p->origImInfo.dec, 2);

        nx::traceReset();
        engineBusy = static_cast<unsigned char>(busy);
        EXPECT_EQ(nxNXPImageClone(in.p, nullptr, 0), -6);
        EXPECT_EQ(engineBusy, 0);
        EXPECT_TRUE(traceHas("NXPImClone - !in_p || !out_p"));
        EXPECT_TRUE(traceHas("TIME END: "));
    }
    NXPImage hollow = *in.p;
    hollow.plane[1] = nullptr;
    EXPECT_EQ(nxNXPImageClone(&hollow, out.p, 0), -6);
    EXPECT_TRUE(traceHas("nxNXPImageClone - in_p->plane[i] == NULL"));
    engineBusy = 0;
}

TEST(RecordExports, ResizeResamplesEveryPlaneAndTakesPartInTheBusyGuard) {
    Record in(IMTYPE_8U, 8, 6, 3), out(IMTYPE_8U, 3, 3, 1);
    in.fill(90);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) in.set(1, x, y, 10 * x);
    nx::traceReset();
    ASSERT_EQ(nxNXPImageResize(in.p, out.p, 16, 12), 1);
    EXPECT_EQ(engineBusy, 0);
    // rfind with position 0 can match only at the start, so this demands that the message text
    // begins with the function's name.
    EXPECT_EQ(std::string(getErrMsg()).rfind("nxNXPImageResize", 0), 0u);
    EXPECT_TRUE(traceHas("TIME END: "));
    EXPECT_EQ(out.p->width, 16);
    EXPECT_EQ(out.p->height, 12);
    EXPECT_EQ(out.p->numPlane, 3);
    EXPECT_EQ(out.p->origImInfo.width, 16);
    EXPECT_EQ(out.get(0, 0, 0), 90);
    EXPECT_EQ(out.get(2, 15, 11), 90);
    // Along a ramp the cubic samples x = i/2 - 1/4 exactly (inside, away from the edges).
    EXPECT_EQ(out.get(1, 6, 5), std::lrint(10 * (6 / 2.0 - 0.25)));
    EXPECT_EQ(out.get(1, 4, 0), 18);  // 17.5, ties to even

    // Busy: refused with 1, output untouched, byte left set.
    engineBusy = 1;
    // A refusal returns 1, the same as success, so the width still being 16 is what shows that no
    // work was done.
    EXPECT_EQ(nxNXPImageResize(in.p, out.p, 4, 4), 1);
    EXPECT_EQ(out.p->width, 16);
    EXPECT_EQ(engineBusy, 1);
    engineBusy = 0;

    struct Case {
        NXPImage* in;
        int w, h;
        const char* text;
    } cases[] = {
        {in.p, 1, 5, "nxNXPImageResize - outWidth <=1 || outHeight<=1"},
        {in.p, 5, 1, "nxNXPImageResize - outWidth <=1 || outHeight<=1"},
        {nullptr, 5, 5, "nxNXPImageResize - !in_p || !out_p"},
        {out.p, 5, 5, "nxNXPImageResize - in_p == out_p"},
    };
    for (const Case& c : cases) {
        nx::traceReset();
        EXPECT_EQ(nxNXPImageResize(c.in, out.p, c.w, c.h), -6) << c.text;
        EXPECT_TRUE(traceHas(c.text)) << getErrMsg();
        EXPECT_EQ(engineBusy, 0);
    }
    EXPECT_EQ(out.p->width, 16);
}

TEST(RecordExports, CopyImageConvertsBetweenSampleDepths) {
    // The depths differ by a factor of 128: 255 * 128 = 32640, and on the way back 192 / 128 = 1.5
    // goes to the even 2. 32767 is just under 256 and is held at 255; negative samples become 0.
    struct Case {
        int inType, outType, in, want;
    } cases[] = {
        {IMTYPE_8U, IMTYPE_16S, 255, 32640},    {IMTYPE_8U, IMTYPE_16S, 1, 128},
        {IMTYPE_16S, IMTYPE_8U, 32767, 255},    {IMTYPE_16S, IMTYPE_8U, 64, 0},  // 0.5 -> 0
        {IMTYPE_16S, IMTYPE_8U, 192, 2},        {IMTYPE_16S, IMTYPE_8U, -300, 0},
        {IMTYPE_16S, IMTYPE_16S, -1234, -1234}, {IMTYPE_8U, IMTYPE_8U, 77, 77},
    };
    for (const Case& c : cases) {
        Record in(c.inType, 5, 3, 2), out(c.outType, 5, 3, 2);
        in.fill(c.in);
        in.p->origImInfo = NXROI{4, 8, 12, 20, 12};
        // The copy must write into the storage the output already has, so the plane pointer is
        // kept for comparison.
        void* plane = out.p->plane[1];
        ASSERT_EQ(nxCopyImage(nullptr, in.p, out.p), 1);
        EXPECT_EQ(out.p->plane[1], plane);
        EXPECT_EQ(out.get(1, 4, 2), c.want) << c.inType << "->" << c.outType << " " << c.in;
        EXPECT_EQ(out.get(0, 0, 0), c.want);
        EXPECT_EQ(out.p->origImInfo.dec, 4);
        EXPECT_EQ(out.p->origImInfo.y, 12);
    }
}

TEST(RecordExports, CopyImageRefusesMismatchesBeforeTouchingTheOutput) {
    Record three(IMTYPE_16S, 4, 4, 3), one(IMTYPE_16S, 4, 4, 1), wide(IMTYPE_16S, 5, 4, 3);
    three.fill(100);
    one.fill(7);
    wide.fill(7);
    struct Case {
        NXPImage* in;
        NXPImage* out;
        const char* text;
    } cases[] = {
        {three.p, one.p, "nxCopyImage - in_p->numPlane != out_p->numPlane || in_p->numPlane < 1"},
        {three.p, wide.p, "nxCopyImage - inMatUI.size != outMatUI.size"},
        {three.p, nullptr, "nxCopyImage - !in_p || !out_p"},
    };
    for (const Case& c : cases) {
        nx::traceReset();
        EXPECT_EQ(nxCopyImage(nullptr, c.in, c.out), -6);
        EXPECT_TRUE(traceHas(c.text)) << getErrMsg();
        EXPECT_TRUE(traceHas("TIME END: "));
        EXPECT_EQ(engineBusy, 0);
    }
    EXPECT_EQ(one.get(0, 3, 3), 7);
    EXPECT_EQ(wide.get(2, 0, 0), 7);

    engineBusy = 1;
    // `wide` does not match `three`, yet the result is 1 and not -6: the busy test comes before
    // the size check.
    EXPECT_EQ(nxCopyImage(nullptr, three.p, wide.p), 1);
    EXPECT_EQ(engineBusy, 1);
    engineBusy = 0;
}
