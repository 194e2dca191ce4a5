/*
 * Checks nxNXPImageROIcopy, which cuts a region out of a planar record, reduces it by a whole
 * factor and notes where in the source it came from. Inputs are seeded random records, and sample
 * reads both sides through the plane pointers and the step, so expected values are worked out from
 * the input itself. An output record starts as empty and is sized by the call, except where it
 * already wraps the host's planes. Failing requests share one output that must stay at width zero,
 * and their texts are read from the trace, which has to be reset before each call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "nuvexcom.h"
#include "nxeffects.h"

namespace {

// The caller owns the record and hands it to nxNXPImageDestroy. The seed only makes runs
// repeatable: expected values are read back from the record, so no test depends on particular
// random numbers.
NXPImage* randomRecord(int type, int w, int h, int n, unsigned seed) {
    NXPImage* r = nxNXPImageCreate(type, w, h, n);
    std::mt19937 rng(seed);
    // 16-bit samples reach down to -2000, so block means and their rounding are also tried below
    // zero.
    std::uniform_int_distribution<int> u(type == IMTYPE_8U ? 0 : -2000, type == IMTYPE_8U ? 255 : 32767);
    for (int p = 0; p < n; ++p)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The step counts bytes, so the row address is formed on a byte pointer and cast
                // to short afterwards. Adding y * step to a short pointer would move twice as far.
                auto* row = static_cast<unsigned char*>(r->plane[p]) + y * r->step;
                if (type == IMTYPE_8U)
                    row[x] = static_cast<unsigned char>(u(rng));
                else
                    reinterpret_cast<short*>(row)[x] = static_cast<short>(u(rng));
            }
    return r;
}

int sample(const NXPImage* r, int p, int x, int y) {
    const auto* row = static_cast<const unsigned char*>(r->plane[p]) + y * r->step;
    return r->type == IMTYPE_8U ? row[x] : reinterpret_cast<const short*>(row)[x];
}

// All planes are null and all sizes zero, with only the reduction factor set to 1, so a later
// width other than 0 shows that a call has sized the record.
NXPImage empty() {
    NXPImage r{};
    r.origImInfo = NXROI{1, 0, 0, 0, 0};
    return r;
}

void expectRoi(const NXROI& r, NXROI want) {
    EXPECT_EQ(r.dec, want.dec);
    EXPECT_EQ(r.x, want.x);
    EXPECT_EQ(r.y, want.y);
    EXPECT_EQ(r.width, want.width);
    EXPECT_EQ(r.height, want.height);
}

}  // namespace

TEST(ROIcopy, ReducesBlocksAndComposesTheSourcePosition) {
    for (int type : {IMTYPE_16S, IMTYPE_8U}) {
        NXPImage* in = randomRecord(type, 400, 300, 3, 11);
        NXPImage out = empty(), out2 = empty();
        // The region is given in input pixels and divided by the factor: 200 x 120 at factor 2
        // gives 100 x 60.
        NXROI roi{2, 100, 50, 200, 120};
        ASSERT_EQ(nxNXPImageROIcopy(in, &roi, &out), 1);
        EXPECT_EQ(out.width, 100);
        EXPECT_EQ(out.height, 60);
        EXPECT_EQ(out.numPlane, 3);
        EXPECT_EQ(out.type, type);
        // The last two fields keep the size of the whole source, 400 x 300, not that of the
        // region.
        expectRoi(out.origImInfo, {2, 100, 50, 400, 300});
        EXPECT_EQ(out.owner, in->owner);
        // Every output sample is the mean of its 2 x 2 block, halves rounded to even.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < 60; y += 7)
                for (int x = 0; x < 100; x += 3) {
                    // Sums are divided as doubles and rounded by lrint: a sum of 10 is 2.5 and
                    // gives 2, a sum of 14 is 3.5 and gives 4. Integer division would give 2 and
                    // 3.
                    const int sx = 100 + 2 * x, sy = 50 + 2 * y;
                    const int sum = sample(in, p, sx, sy) + sample(in, p, sx + 1, sy) +
                                    sample(in, p, sx, sy + 1) + sample(in, p, sx + 1, sy + 1);
                    ASSERT_EQ(sample(&out, p, x, y), std::lrint(sum / 4.0)) << p << ":" << x << "," << y;
                }
        NXROI roi2{2, 10, 10, 40, 40};
        ASSERT_EQ(nxNXPImageROIcopy(&out, &roi2, &out2), 1);
        EXPECT_EQ(out2.width, 20);
        EXPECT_EQ(out2.height, 20);
        // The second region lies in reduced pixels, so it is scaled by the first factor before it
        // is added: 2 * 2 = 4, 100 + 2 * 10 = 120 and 50 + 2 * 10 = 70.
        expectRoi(out2.origImInfo, {4, 120, 70, 400, 300});

        // 100 does not divide by 3, so the remainder is dropped and 33 samples are left each way.
        // out2 still holds the 20 x 20 result and has to be resized.
        NXROI third{3, 0, 0, 100, 100};
        ASSERT_EQ(nxNXPImageROIcopy(in, &third, &out2), 1);
        EXPECT_EQ(out2.width, 33);
        EXPECT_EQ(out2.height, 33);
        nxNXPImageReAlloc(&out, type, 0, 0, 0);
        nxNXPImageReAlloc(&out2, type, 0, 0, 0);
        nxNXPImageDestroy(in);
    }
}

TEST(ROIcopy, FullScaleCopyLandsInTheCallersPlanes) {
    NXPImage* in = randomRecord(IMTYPE_16S, 40, 30, 3, 5);
    in->origImInfo = NXROI{1, 0, 0, 40, 30};
    // The host's planes: a record wrapping caller memory with the input's geometry.
    static short host[3][30][48];
    NXPImage out = empty();
    out.type = IMTYPE_16S;
    out.numPlane = 3;
    out.width = 40;
    out.height = 30;
    // Rows are 48 shorts apart though only 40 are used, so the step is 96 bytes and a copy that
    // assumed packed rows would miss the later ones.
    out.step = 48 * 2;
    for (int p = 0; p < 3; ++p) out.plane[p] = host[p];
    NXROI all{1, 0, 0, 40, 30};
    ASSERT_EQ(nxNXPImageROIcopy(in, &all, &out), 1);
    // The plane pointers must survive the call. If the record were given new memory, the host's
    // own buffers would never receive the picture.
    for (int p = 0; p < 3; ++p) EXPECT_EQ(out.plane[p], host[p]);
    EXPECT_EQ(out.flags, 0);
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) ASSERT_EQ(host[p][y][x], sample(in, p, x, y));

    // A shifted full-scale region.
    NXPImage part = empty();
    NXROI r{1, 7, 3, 10, 5};
    ASSERT_EQ(nxNXPImageROIcopy(in, &r, &part), 1);
    // Output (0, 0) is input (7, 3), and the last sample (9, 4) is input (7 + 9, 3 + 4) = (16, 7).
    EXPECT_EQ(sample(&part, 2, 0, 0), sample(in, 2, 7, 3));
    EXPECT_EQ(sample(&part, 1, 9, 4), sample(in, 1, 16, 7));
    expectRoi(part.origImInfo, {1, 7, 3, 40, 30});
    nxNXPImageReAlloc(&part, IMTYPE_16S, 0, 0, 0);
    nxNXPImageDestroy(in);
}

TEST(ROIcopy, InputWithoutSourceInformationIsCopied) {
    // A caller's record that never had its source information filled in: all five fields 0.
    NXPImage* in = randomRecord(IMTYPE_16S, 40, 30, 3, 9);
    in->origImInfo = NXROI{0, 0, 0, 0, 0};
    // Taken by value because the elements of a braced list are const, while the call takes a
    // pointer to a modifiable region.
    for (NXROI r : {NXROI{1, 4, 2, 20, 10}, NXROI{2, 4, 2, 20, 10}}) {
        NXPImage out = empty();
        ASSERT_EQ(nxNXPImageROIcopy(in, &r, &out), 1) << r.dec;
        EXPECT_EQ(out.width, 20 / r.dec);
        expectRoi(out.origImInfo, {0, 0, 0, 0, 0});  // 0 x dec, 0 x x + 0, ...
        // Sample (3, 5) lies at (4 + 3, 2 + 5) = (7, 7). At factor 2 it would be a block mean, so
        // it is compared only at full scale.
        if (r.dec == 1) EXPECT_EQ(sample(&out, 1, 3, 5), sample(in, 1, 7, 7));
        nxNXPImageReAlloc(&out, IMTYPE_16S, 0, 0, 0);
    }
    nxNXPImageDestroy(in);
}

TEST(ROIcopy, BadRequestsFailWithTheirText) {
    NXPImage* in = randomRecord(IMTYPE_8U, 50, 40, 1, 1);
    NXPImage* two = nxNXPImageCreate(IMTYPE_8U, 8, 8, 2);
    NXPImage out = empty();
    NXROI ok{1, 0, 0, 10, 10};
    // Each region breaks one rule against the 50 x 40 input: factor 0, 45 + 10 = 55 past the right
    // side, 31 + 10 = 41 past the bottom, and a start at -1.
    NXROI dec0{0, 0, 0, 10, 10}, right{1, 45, 0, 10, 10}, below{2, 0, 31, 10, 10}, neg{1, -1, 0, 10, 10};
    // This one lies inside the input, but 1 / 2 leaves a width of 0, so the request fails only at
    // the reallocation.
    NXROI thin{2, 0, 0, 1, 10};
    struct Case {
        NXPImage* in;
        NXROI* roi;
        NXPImage* out;
        const char* text;
    } cases[] = {
        {in, &ok, nullptr, "nxNXPImageROIcopy - !out_p"},
        {nullptr, &ok, &out, "nxNXPImageROIcopy - !in_p || !inRoi_p"},
        {in, nullptr, &out, "nxNXPImageROIcopy - !in_p || !inRoi_p"},
        {two, &ok, &out, "nxNXPImageROIcopy - in_p->numPlane != 1 && in_p->numPlane != 3"},
        {in, &dec0, &out, "nxNXPImageROIcopy - inRoi_p->dec < 1"},
        {in, &right, &out, "nxNXPImageROIcopy - region outside the input"},
        {in, &below, &out, "nxNXPImageROIcopy - region outside the input"},
        {in, &neg, &out, "nxNXPImageROIcopy - region outside the input"},
        {in, &ok, in, "nxNXPImageROIcopy - in_p == out_p"},
        {in, &thin, &out,
         "nxNXPImageROIcopy - 0 >= nxNXPImageReAlloc(out_p, in_p->type, inRoi_p->width, inRoi_p->height, "
         "in_p->numPlane)"},
    };
    // Set to a non-zero value so that a failing path which cleared or changed it would show after
    // the loop.
    engineBusy = 1;
    for (const Case& c : cases) {
        // Without the reset, text left by an earlier case could satisfy the search.
        nx::traceReset();
        EXPECT_EQ(nxNXPImageROIcopy(c.in, c.roi, c.out), -6) << c.text;
        const std::string t = getErrMsg();
        EXPECT_NE(t.find(c.text), std::string::npos) << t;
        EXPECT_EQ(t.find("TIME END"), std::string::npos);
        EXPECT_EQ(out.width, 0);
    }
    EXPECT_EQ(engineBusy, 1);
    engineBusy = 0;
    // The entry line carries both records' geometry.
    nx::traceReset();
    ASSERT_EQ(nxNXPImageROIcopy(in, &ok, &out), 1);
    EXPECT_NE(std::string(getErrMsg()).find(" 65 50 40 1 "), std::string::npos);
    // rfind with position 0 can match only at the very start, so this checks the prefix of the
    // trace.
    EXPECT_EQ(std::string(getErrMsg()).rfind("roicopy-", 0), 0u);
    nxNXPImageReAlloc(&out, IMTYPE_8U, 0, 0, 0);
    nxNXPImageDestroy(two);
    nxNXPImageDestroy(in);
}
