// The secondary entries: result record and skip rule, busy refusal, failure lines, and the grey,
// colour, tone and adjustment entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "ColorSpace.h"
#include "effecta_bw.h"
#include "effectb.h"
#include "effectb_simplify.h"
#include "grainsynth.h"
#include "nxpimage.h"
#include "nuvexcom.h"
#include "nxtest_mats.h"
#include "nxtest_records.h"

using namespace nxtest;

namespace {

// Returns a copy, so text kept in a local stays as it was after a later traceReset or a further
// call.
std::string trace() { return getErrMsg(); }

// Counts matches of what in s. The search resumes one character after the last hit, so overlapping
// matches count too: "aa" occurs twice in "aaa".
int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

// Owns a step's result record. The pointer starts null, the first successful call fills it in, and
// passing the same holder again is what lets a later call be skipped. It frees the block alone and
// runs no release hook, so steps that hang a picture on their record use KeptRecord instead.
struct Record {
    NXStepCache* c = nullptr;
    ~Record() { std::free(c); }
};

// Parameter block handed over as raw bytes, so the order and types of the members matter. The last
// member exists to show that the comparison covers the whole block.
struct Posterize {
    int levels;
    float blur;
    int unused;
};

// Progress callback that answers 0, which asks the running step to stop; the step then returns 0
// rather than 1 or -6.
int stopAtOnce(int, int, void*) { return 0; }

}  // namespace

// Walks one record through the skip rule: a first run fills it, an identical call is skipped, and
// a change in the block or in the input's changed bit forces a new run. The order matters, since
// each call compares against what the previous one recorded.
TEST(StepFrame, SkipsAnUnchangedStepAndRecomputesOnAnyChange) {
    NXPImage in = makeRecord(IMTYPE_16S, 40, 30, 1, [](int, int x, int y) { return 300 * x + 100 * y; });
    NXPImage out{};
    Releaser rel{{&in, &out}};
    Record rec;
    Posterize block{4, 0.0f, 0};
    ASSERT_EQ(nxgPosterize(&rec.c, nullptr, &in, &out, &block), 1);
    ASSERT_NE(rec.c, nullptr);
    EXPECT_EQ(std::memcmp(stepParams(rec.c), &block, sizeof block), 0);
    EXPECT_NE(out.flags & IMFLAG_CHANGED, 0);
    EXPECT_EQ(sample(out, 0, 0, 0), 6553);

    // Identical call: skipped, pixels as they were, bit cleared, progress at the end of its share.
    sample(out, 0, 1, 1);
    const int before = sample(out, 0, 39, 29);
    int ctx = 0;
    // Starts at 500 with a share of 200. A skipped step does no work but must still advance to 500
    // + 200 = 700, or the steps after it would report from the wrong position.
    NXProgress prog{500, 1000, [](int, int, void*) { return 1; }, &ctx, 200};
    ASSERT_EQ(nxgPosterize(&rec.c, &prog, &in, &out, &block), 1);
    EXPECT_EQ(out.flags & IMFLAG_CHANGED, 0);
    EXPECT_EQ(sample(out, 0, 39, 29), before);
    EXPECT_EQ(prog.current, 700);

    block.unused = 1;  // a field the entry never reads
    ASSERT_EQ(nxgPosterize(&rec.c, nullptr, &in, &out, &block), 1);
    // The block is compared as bytes, without regard to which members matter. That can cost a
    // needless run, but it cannot leave an old result in place.
    EXPECT_NE(out.flags & IMFLAG_CHANGED, 0);
    ASSERT_EQ(nxgPosterize(&rec.c, nullptr, &in, &out, &block), 1);
    EXPECT_EQ(out.flags & IMFLAG_CHANGED, 0);
    in.flags |= IMFLAG_CHANGED;  // the step before changed its output
    ASSERT_EQ(nxgPosterize(&rec.c, nullptr, &in, &out, &block), 1);
    EXPECT_NE(out.flags & IMFLAG_CHANGED, 0);

    // The stand-alone skip test leaves the changed bits out: the record still matches.
    const nx::StepSpec s{"nxgPosterize", "nxgPosterize", 1, sizeof block};
    // Both records carry the changed bit at this point, so the skip test says no while the plain
    // match on record, block and geometry says yes.
    EXPECT_FALSE(nx::stepSkips(s, rec.c, &in, &out, &block, {}));
    EXPECT_TRUE(nx::stepMatches(s, rec.c, &in, &out, &block));
    in.flags &= ~IMFLAG_CHANGED;
    // Without a record there is nothing to compare with, so the answer is no match.
    EXPECT_FALSE(nx::stepMatches(s, nullptr, &in, &out, &block));
    Posterize other = block;
    other.unused = 9;
    EXPECT_FALSE(nx::stepMatches(s, rec.c, &in, &out, &other));
    // The region's position takes part in the match: the same pixels at another place of the
    // picture count as another input. The value is put back afterwards so that the next check
    // starts from a matching input.
    in.origImInfo.x += 1;
    EXPECT_FALSE(nx::stepMatches(s, rec.c, &in, &out, &block));
    in.origImInfo.x -= 1;
    const nx::StepSpec three{"x", "x", 3, sizeof block};
    EXPECT_FALSE(nx::stepMatches(three, rec.c, &in, &out, &block));
    // The merge entries' scale test compares dec alone.
    EXPECT_TRUE(nx::sameDec(NXROI{2, 0, 0, 10, 10}, NXROI{2, 5, 7, 99, 99}));
    EXPECT_FALSE(nx::sameDec(NXROI{2, 0, 0, 10, 10}, NXROI{1, 0, 0, 10, 10}));
}

TEST(StepFrame, AStoppedRunIsNotTakenAsDone) {
    NXPImage in = makeRecord(IMTYPE_16S, 64, 48, 1, [](int, int x, int y) { return 200 * x + 300 * y; });
    NXPImage out{};
    Releaser rel{{&in, &out}};
    Record rec;
    // Eleven floats are the whole block of this entry; the exposure table in the in-place test
    // further down has the same length.
    std::vector<float> block(11, 0.0f);
    block[0] = 0.5f;
    block[1] = 4.0f;
    int ctx = 0;
    NXProgress stop{100, 100, stopAtOnce, &ctx, 0};
    ASSERT_EQ(nxGrayAdaptiveExposureDetail(&rec.c, &stop, &in, &out, block.data()), 0);
    // A stopped run has to give the busy mark back as a finished one does, otherwise the next call
    // would be refused.
    EXPECT_EQ(engineBusy, 0);
    // Clearing the bit by hand makes the later check meaningful: if it is set again, the second
    // call must have set it.
    out.flags &= ~IMFLAG_CHANGED;
    ASSERT_EQ(nxGrayAdaptiveExposureDetail(&rec.c, nullptr, &in, &out, block.data()), 1);
    EXPECT_NE(out.flags & IMFLAG_CHANGED, 0);  // computed again, not skipped
}

TEST(StepFrame, BusyRefusalAndFailureLines) {
    NXPImage rgb = constRecord(IMTYPE_16S, 8, 8, 3, 1000), out{};
    Releaser rel{{&rgb, &out}};
    Record rec;
    std::vector<float> block(1543, 0.0f);
    nx::traceReset();
    // Setting the mark by hand imitates another step at work. The refused call still returns 1, so
    // the return value alone does not tell a caller that anything was computed; the null record
    // and the output without planes show that it was not.
    engineBusy = 1;
    EXPECT_EQ(nxRGB2Gray(&rec.c, nullptr, &rgb, &out, block.data()), 1);
    engineBusy = 0;
    EXPECT_EQ(rec.c, nullptr);
    EXPECT_EQ(out.numPlane, 0);
    const std::string t = trace();
    // The entry's name is 10 characters long and must be the last thing in the trace: the name is
    // logged on entry, and the refusal returns before a result or time line follows.
    EXPECT_EQ(t.substr(t.size() - 10), "nxRGB2Gray");
    EXPECT_EQ(count(t, "TIME END"), 0);

    // 1028 bytes are 512 shorts of curve points and a 4-byte count. The block is all zero, and the
    // call fails because the input has three planes where one is required.
    std::vector<unsigned char> curve(1028, 0);
    nx::traceReset();
    EXPECT_EQ(nxgCurving(&rec.c, nullptr, &rgb, &out, curve.data()), -6);
    const std::string f = trace();
    // The name appears twice in a row because the entry writes it once on the way in, without a
    // line end, and the failure line then begins with it again.
    EXPECT_NE(f.find("nxgCurvingnxgCurving NERR -(char*): in_p->type != IMTYPE_16S || in_p->numPlane != 1\nTIME END: "),
              std::string::npos)
        << f;
    EXPECT_EQ(count(f, "TIME END"), 1);
    EXPECT_EQ(engineBusy, 0);
}

// A guard row damaged in a buffer whose holder cannot throw fails the step as the int 103, in
// both frames, and the step is neither recorded nor marked changed.
TEST(StepFrame, GuardDamageKeptByHoldersFailsTheStep) {
    // The picture has rows 0 to 3, so row(4) is the guard row below it. The destructor of
    // unique_ptr is noexcept, so an exception thrown while the buffer is destroyed would end the
    // program; the damage has to be noted and raised later by the frame.
    auto damagedHeldBuffer = [] {
        std::unique_ptr<GIMG<float>> held(new GIMG<float>(8, 4));
        held->row(4)[1] = 0;
    };
    NXPImage in = constRecord(IMTYPE_16S, 8, 8, 1, 1000), out{};
    Releaser rel{{&in, &out}};
    Record rec;
    const int block = 0;
    const nx::StepSpec s{"opStep", "opStep", 1, sizeof block};
    nx::traceReset();
    EXPECT_EQ(nx::runStep(
                  s, &rec.c, nullptr, &in, &out, &block, [] {},
                  [&](CProgMsg&, NXStepCache*) {
                      // The body reports success after the damage, so the -6 can come from nothing
                      // but the frame's own look at the guard state.
                      damagedHeldBuffer();
                      return true;
                  }),
              -6);
    EXPECT_NE(trace().find("opStep NERR -(int): 103\n"), std::string::npos) << trace();
    EXPECT_EQ(out.flags & IMFLAG_CHANGED, 0);
    EXPECT_FALSE(nx::stepMatches(s, rec.c, &in, &out, &block));
    nx::traceReset();
    EXPECT_EQ(nx::runPlainStep("opPlain", damagedHeldBuffer), -6);
    EXPECT_NE(trace().find("opPlain NERR -(int): 103\n"), std::string::npos) << trace();
    // The damage count must be back at 0 once a step has failed for it, or the next step would
    // fail for damage it did not cause.
    EXPECT_EQ(nx::imgGuardDamage().load(), 0);
    EXPECT_EQ(engineBusy, 0);
}

// With mix 0 the grey is the usual luma: 0.299 * 10000 + 0.587 * 20000 + 0.114 * 30000 = 18150.
// With mix 1 the planes are weighted by their distance from the chosen hue.
TEST(GreyEntries, HueWeightedGrey) {
    NXPImage rgb = makeRecord(IMTYPE_16S, 4, 3, 3, [](int p, int, int) { return 10000 * (p + 1); });
    rgb.origImInfo = NXROI{2, 10, 20, 100, 80};
    Releaser rel{{&rgb}};
    struct Case {
        float hue, mix;
        double want;
    };
    // Mix 1, hue 0: weights exp(0), exp(-120^2 / 4050) twice, normalised: 0.94596, 0.02702, 0.02702.
    const double w0 = 1.0, w1 = std::exp(-14400.0 / 4050.0), sum = w0 + 2 * w1;
    // At hue 0 the result is about (10000 + 50000 * 0.02857) / 1.05713 = 10811. Hue 360 must give
    // the same. Hue -120 stands for 240, which puts the full weight on the third plane: about
    // 30857 / 1.05713 = 29189.
    for (const Case c : {Case{0.0f, 0.0f, 18150.0}, Case{0.0f, 1.0f, (10000 * w0 + 50000 * w1) / sum},
                         Case{360.0f, 1.0f, (10000 * w0 + 50000 * w1) / sum}, Case{-120.0f, 1.0f, (30000 * w0 + 30000 * w1) / sum}}) {
        // The output starts out with three planes and a different region, so the checks below show
        // that the entry reshapes it to one plane and takes over the scale of the input.
        NXPImage out = constRecord(IMTYPE_16S, 4, 3, 3, 0);
        Releaser r2{{&out}};
        Record rec;
        std::vector<float> block(1543, 0.0f);
        block[0] = c.hue;
        block[1] = c.mix;
        block[1541] = 1.0f;
        ASSERT_EQ(nxRGB2Gray(&rec.c, nullptr, &rgb, &out, block.data()), 1);
        EXPECT_EQ(out.numPlane, 1);
        EXPECT_EQ(out.origImInfo.dec, 2);
        EXPECT_NEAR(sample(out, 0, 2, 1), c.want, 1.0) << c.hue << " " << c.mix;
    }
}

TEST(GreyEntries, GreyBackToColour) {
    // A flat, reddish colour source, so the expected colour does not depend on which of its pixels
    // are read.
    NXPImage owner = makeRecord(IMTYPE_16S, 20, 20, 3, [](int p, int, int) { return p == 0 ? 20000 : 8000; });
    NXPImage grey = constRecord(IMTYPE_16S, 5, 5, 1, 12000), out{};
    Releaser rel{{&owner, &grey, &out}};
    Record rec;
    // At strength 0 the grey value goes into all three planes and no colour source is needed,
    // which is why this call works without an owner.
    float strength = 0.0f;
    ASSERT_EQ(nxGray2RGB(&rec.c, nullptr, &grey, &out, &strength), 1);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(sample(out, p, 2, 2), 12000);
    strength = 1.0f;
    Record rec2;
    EXPECT_EQ(nxGray2RGB(&rec2.c, nullptr, &grey, &out, &strength), -6);  // no owner to take the colour from
    grey.owner = &owner;
    // With a scale of 4 the five grey columns read owner columns 0, 4, 8, 12 and 16. With the 5
    // used further down they would read 0, 5, 10, 15 and 20, one past the last column, 19.
    grey.origImInfo = NXROI{4, 0, 0, 20, 20};  // reads columns 0..16 of the owner
    EXPECT_EQ(nxGray2RGB(&rec2.c, nullptr, &grey, &out, &strength), 1);
    // Owner luma Y = 0.299 * 20000 + 0.701 * 8000 = 11588, ratio = (327 + 12000) / (327 + Y);
    // V = (20000 - Y) 0.877 ratio, U = (8000 - Y) 0.492 ratio; red = 12000 + 1.14 V, and so on.
    const double Y = 0.299 * 20000 + 0.701 * 8000, ratio = 12327.0 / (327.0 + Y);
    // In numbers: ratio = 12327 / 11915 = 1.0346, V = 7632 and U = -1826, which gives about 20701
    // for red, 8285 for green and 8289 for blue.
    const double V = (20000 - Y) * 0.877 * ratio, U = (8000 - Y) * 0.492 * ratio;
    EXPECT_NEAR(sample(out, 0, 1, 1), 12000 + 1.14 * V, 1.0);
    EXPECT_NEAR(sample(out, 1, 1, 1), 12000 - 0.394 * U - 0.581 * V, 1.0);
    EXPECT_NEAR(sample(out, 2, 1, 1), 12000 + 2.032 * U, 1.0);
    grey.origImInfo = NXROI{5, 0, 0, 20, 20};  // column 20 lies outside the owner
    EXPECT_EQ(nxGray2RGB(&rec2.c, nullptr, &grey, &out, &strength), -6);
    EXPECT_EQ(nxGray2RGB(&rec2.c, nullptr, &grey, &grey, &strength), -6);
}

// The block holds up to 256 x values, then from index 256 as many y values, then the number of
// points as an int at index 512. The two points (0, 32767) and (32767, 0) describe an inverting
// line.
TEST(GreyEntries, CurveThroughControlPoints) {
    NXPImage in = makeRecord(IMTYPE_16S, 5, 1, 1, [](int, int x, int) {
        const int v[5] = {0, 1, 100, 32766, 32767};
        return v[x];
    });
    NXPImage out{};
    Releaser rel{{&in, &out}};
    std::vector<short> block(514, 0);
    block[0] = 0;
    block[1] = 32767;
    block[256] = 32767;
    block[257] = 0;
    int n = 2;
    // The count is an int inside an array of shorts, so it is copied in as bytes; writing through
    // a cast pointer would break the aliasing rules.
    std::memcpy(&block[512], &n, 4);
    Record rec;
    ASSERT_EQ(nxgCurving(&rec.c, nullptr, &in, &out, block.data()), 1);
    // The line gives 32767 - x, held within 1 to 32766: input 100 becomes 32667, while the ends
    // 32767 and 0 become 32766 and 1.
    const int want[5] = {32766, 32766, 32667, 1, 1};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(sample(out, 0, x, 0), want[x]) << x;
    // 300 points exceed the 256 places per axis, so the call must fail before it reads y values as
    // x values.
    n = 300;
    std::memcpy(&block[512], &n, 4);
    EXPECT_EQ(nxgCurving(&rec.c, nullptr, &in, &out, block.data()), -6);
    // Without points the curve is a plain copy. The limits are not applied here either: the inputs
    // 0 and 32767 come back unchanged.
    n = 0;
    std::memcpy(&block[512], &n, 4);
    ASSERT_EQ(nxgCurving(&rec.c, nullptr, &in, &out, block.data()), 1);
    EXPECT_EQ(maxDiff(in, out), 0);
}

TEST(AdjustmentEntries, ContrastAndHalvesAroundMidGrey) {
    // Gives 8000, 16384 and 24000: one value below mid-grey, mid-grey itself and one above.
    NXPImage in = makeRecord(IMTYPE_16S, 3, 1, 1, [](int, int x, int) { return 8000 * (x + 1) + (x == 1 ? 384 : 0); });
    NXPImage out{};
    Releaser rel{{&in, &out}};
    Record r1, r2;
    // A contrast of -1 removes the whole distance from mid-grey, so three different inputs all end
    // at 16384.
    const float adj[5] = {0, 0.0f, -1.0f, 0, 0};
    ASSERT_EQ(nxgAdjustment(&r1.c, nullptr, &in, &out, adj), 1);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(sample(out, 0, x, 0), 16384);
    // This pair scales distances below mid-grey by 0.5 and those above it by 1.5: 8000 becomes
    // 12192 and 24000 becomes 27808. The two halves are worked separately and meet at 16384.
    const float awab[2] = {0.5f, -0.5f};
    ASSERT_EQ(nxgAWAB(&r2.c, nullptr, &in, &out, awab), 1);
    EXPECT_EQ(sample(out, 0, 1, 0), 16384);            // exactly mid-grey stays
    EXPECT_EQ(sample(out, 0, 0, 0), 16384 - 4192);      // (8000 - 16384) * 0.5
    EXPECT_EQ(sample(out, 0, 2, 0), 16384 + 7616 * 3 / 2);  // (24000 - 16384) * 1.5

    NXPImage grey = constRecord(IMTYPE_16S, 4, 4, 3, 12800), o3{};
    Releaser rel2{{&grey, &o3}};
    Record r3;
    // A zero block is the neutral setting, so a grey picture must come out without any shift
    // between its planes.
    const int unused[3] = {0, 0, 0};
    ASSERT_EQ(nxcAdjustment(&r3.c, nullptr, &grey, &o3, unused), 1);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(sample(o3, p, 1, 1), 12800) << p;
    NXPImage one = constRecord(IMTYPE_16S, 4, 4, 1, 100);
    Releaser rel3{{&one}};
    EXPECT_EQ(nxcAdjustment(&r3.c, nullptr, &one, &o3, unused), -6);
}

// This entry takes no record and no progress, so it has no skip rule. A busy engine again answers
// 1 with the output untouched, and the same call copies once the mark is gone.
TEST(AdjustmentEntries, FinishCopiesUnlessBusy) {
    NXPImage in = constRecord(IMTYPE_16S, 6, 6, 3, 4321), out{};
    Releaser rel{{&in, &out}};
    engineBusy = 1;
    EXPECT_EQ(nxcFinish(&in, &out), 1);
    engineBusy = 0;
    EXPECT_EQ(out.numPlane, 0);
    EXPECT_EQ(nxcFinish(&in, &out), 1);
    EXPECT_EQ(maxDiff(in, out), 0);
    EXPECT_EQ(nxcFinish(nullptr, &out), -6);
}

TEST(SimplifyEntry, WhiteBaseAndRefusal) {
    NXPImage in = makeRecord(IMTYPE_16S, 200, 120, 3, [](int p, int x, int y) { return 5000 + 50 * x + 30 * y + 2000 * p; });
    NXPImage out{}, one = constRecord(IMTYPE_16S, 10, 10, 1, 0);
    Releaser rel{{&in, &out, &one}};
    float p[19] = {};
    p[5] = 1.0f;  // level2 above 0.99: the base is white
    Record rec;
    ASSERT_EQ(nxRGBSimplify(&rec.c, nullptr, &in, &out, p), 1);
    // The input holds 5000 + 5000 + 1800 + 2000 = 13800 at this sample, so white here must come
    // from the base and not from the picture.
    EXPECT_EQ(sample(out, 1, 100, 60), 32767);
    nx::traceReset();
    EXPECT_EQ(nxRGBSimplify(&rec.c, nullptr, &one, &out, p), -6);
    EXPECT_NE(trace().find("nxRGBSimplify NERR -(char*): in_p->type != IMTYPE_16S || in_p->numPlane != 3"), std::string::npos);
}

namespace {

// Parameter block of nxbLayerBlend, passed as raw memory; the member types and their order have to
// stay as the entry reads them.
struct LayerBlock {
    int layerMode;
    float opacity;
    unsigned char order;
    NXROI maskROI;
};

// One column adds 100, one row 10 and one plane 1000, so a picture read at the wrong offset or
// from the wrong plane shows up as a wrong value.
int ramp(int p, int x, int y) { return 1000 * p + 100 * x + 10 * y; }

}  // namespace

TEST(MergeEntries, BrushWeightsAndAlignment) {
    NXPImage in = makeRecord(IMTYPE_16S, 10, 8, 1, ramp);
    // The input is a 10 by 8 region that begins at column 5, row 3 of the full picture. The brush
    // must therefore reach at least column 15 and row 11, which 30 by 20 does.
    in.origImInfo = NXROI{1, 5, 3, 100, 100};
    NXPImage brush = makeRecord(IMTYPE_16S, 30, 20, 1, [](int, int x, int y) { return 7 * x + 1000 * y; });
    NXPImage out{};
    Releaser rel{{&in, &brush, &out}};
    // The weight is the share of the input: 1 keeps it, here 210, and 0 takes the brush, here 7 *
    // 7 + 4000 = 4049. Each weight gets its own record and so starts without an earlier result.
    for (float w : {1.0f, 0.0f}) {
        Record rec;
        ASSERT_EQ(nxbMergeBrush(&rec.c, nullptr, &in, &brush, nullptr, &out, &w), 1);
        // The brush is read at the input's position: column 2 of the input is brush column 7, row 1 is row 4.
        EXPECT_EQ(sample(out, 0, 2, 1), w == 1.0f ? ramp(0, 2, 1) : 7 * 7 + 4000) << w;
    }
    // 6 by 6 pixels do not cover the region that ends at column 15, so the call must be refused
    // rather than read past the brush.
    NXPImage small = constRecord(IMTYPE_16S, 6, 6, 1, 0);
    Releaser rel2{{&small}};
    Record rec;
    float w = 0.5f;
    EXPECT_EQ(nxbMergeBrush(&rec.c, nullptr, &in, &small, nullptr, &out, &w), -6);
}

// Each block below uses a new record and a new output, so no result can be left over from the case
// before. The parameter block b is shared, so a changed member stays changed for the cases that
// follow.
TEST(MergeEntries, LayerBlendThroughTheMask) {
    NXPImage base = makeRecord(IMTYPE_16S, 12, 10, 3, ramp), layer = constRecord(IMTYPE_16S, 12, 10, 3, 20000);
    NXPImage full = constRecord(IMTYPE_8U, 12, 10, 1, 255);
    Releaser rel{{&base, &layer, &full}};
    LayerBlock b{0, 0.0f, 0, NXROI{1, 0, 0, 12, 10}};
    {
        NXPImage out{};
        Releaser r{{&out}};
        Record rec;
        ASSERT_EQ(nxbLayerBlend(&rec.c, nullptr, &base, &layer, &full, &out, &b), 1);
        EXPECT_EQ(maxDiff(out, base), 0);  // opacity 0: the base
    }
    {
        NXPImage out{};
        Releaser r{{&out}};
        Record rec;
        b.opacity = 1.0f;
        ASSERT_EQ(nxbLayerBlend(&rec.c, nullptr, &base, &layer, &full, &out, &b), 1);
        // At full opacity and mask value 255 the layer must come through exactly, without a
        // rounding loss in the blend.
        EXPECT_EQ(maxDiff(out, layer), 0);
    }
    {
        // No mask: the output is a copy of the base, not planes left unwritten.
        NXPImage out{};
        Releaser r{{&out}};
        Record rec;
        ASSERT_EQ(nxbLayerBlend(&rec.c, nullptr, &base, &layer, nullptr, &out, &b), 1);
        EXPECT_EQ(maxDiff(out, base), 0);
    }
    {
        NXPImage out{};
        Releaser r{{&out}};
        Record rec;
        b.layerMode = 1;
        nx::traceReset();
        EXPECT_EQ(nxbLayerBlend(&rec.c, nullptr, &base, &layer, &full, &out, &b), -6);
        // A mode other than 0 fails with a text of blanks, so this line in the trace tells the
        // step but not the cause.
        EXPECT_NE(trace().find("nxbLayerBlend NERR -(char*):  \n"), std::string::npos);
        // The mode goes back to 0 first, so that the layer being one row short is the sole reason
        // for the next refusal.
        b.layerMode = 0;
        NXPImage shorter = constRecord(IMTYPE_16S, 12, 9, 3, 0);
        Releaser r2{{&shorter}};
        EXPECT_EQ(nxbLayerBlend(&rec.c, nullptr, &base, &shorter, &full, &out, &b), -6);
    }
    {
        // No address for the record: refused with the frame's text, not read through.
        NXPImage out{};
        Releaser r{{&out}};
        nx::traceReset();
        EXPECT_EQ(nxbLayerBlend(nullptr, nullptr, &base, &layer, &full, &out, &b), -6);
        EXPECT_NE(trace().find("!cache_pp"), std::string::npos);
    }
}

TEST(MergeEntries, BlocksGoBackIntoTheirRegion) {
    NXPImage region = makeRecord(IMTYPE_16S, 40, 30, 1, ramp);
    NXPImage same = constRecord(IMTYPE_16S, 40, 30, 1, 5);
    NXPImage out{};
    Releaser rel{{&region, &same, &out}};
    // The block covers the whole region. Its edges are the edges of the region, where there is no
    // seam to hide, so it is taken over unblended in spite of the feather width of 4.
    ASSERT_EQ(nxbMergeBlock(&same, &region, &out, 4), 1);
    EXPECT_EQ(maxDiff(out, same), 0);

    NXPImage blk = constRecord(IMTYPE_16S, 10, 8, 1, 30000);
    // Placed at column 12, row 9, the 10 by 8 block covers columns 12 to 21 and rows 9 to 16. The
    // in-place merge may touch no sample outside that area, while the feathering stays inside it.
    blk.origImInfo = NXROI{1, 12, 9, 0, 0};
    Releaser rel2{{&blk}};
    NXPImage before{};
    Releaser rel3{{&before}};
    nxNXPImageClone(&region, &before, 0);
    ASSERT_EQ(nxbMergeBlockInplace(&blk, &region, 2), 1);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = x >= 12 && x < 22 && y >= 9 && y < 17;
            if (!inside) ASSERT_EQ(sample(region, 0, x, y), sample(before, 0, x, y)) << x << "," << y;
        }
    EXPECT_EQ(sample(region, 0, 17, 13), 30000);  // the block's middle
}

namespace {

// A record whose release hook runs before it is freed.
struct KeptRecord {
    NXStepCache* c = nullptr;
    ~KeptRecord() {
        if (c && c->release) c->release(c);
        std::free(c);
    }
};

// Reads the mask pointer out of the step's own members, which follow the parameter block. 92 is
// the size of that block, 23 floats of 4 bytes, so it has to change together with the p array of
// the burn test. The picture still belongs to the record.
cv::Mat* burnMask(NXStepCache* c) {
    cv::Mat* m;
    std::memcpy(&m, reinterpret_cast<unsigned char*>(c) + stepMembersOffset(92), sizeof m);
    return m;
}

// Parameter block of the two-tone entry.
struct TwoTone {
    float amount;
    int hue1;
    float sat1;
    int hue2;
    float sat2;
    float balance;
};

}  // namespace

TEST(ToningEntries, TwoToneWrapsHuesOutsideTheCircle) {
    NXPImage in = makeRecord(IMTYPE_16S, 16, 12, 3,
                             [](int p, int x, int y) { return 2000 + 900 * x + 500 * y + 900 * p; });
    Releaser rel{{&in}};
    // A new record for each run keeps the skip rule out of the comparison: each output is really
    // computed.
    auto run = [&](int h1, int h2, NXPImage& out) {
        Record r;
        TwoTone t{1.0f, h1, 0.3f, h2, 0.5f, 0.2f};
        return nxcTwoTone(&r.c, nullptr, &in, &out, &t);
    };
    // Whole turns name the same hues: -10 is 350, 370 is 10, 720 is 360, -350 is 10.
    const struct {
        int h1, h2, same1, same2;
    } cases[] = {{-10, 370, 350, 10},
                 {710, -350, 350, 10},
                 {720, 100, 360, 100},
                 {-360, 90, 360, 90},
                 {1000000, 5, 280, 5}};
    // Wrapped and plain hues must agree to the last bit, not just closely. For the largest one,
    // 1000000 - 2777 * 360 = 280.
    for (const auto& c : cases) {
        NXPImage wrapped{}, plain{};
        Releaser r2{{&wrapped, &plain}};
        ASSERT_EQ(run(c.h1, c.h2, wrapped), 1) << c.h1 << " " << c.h2;
        ASSERT_EQ(run(c.same1, c.same2, plain), 1);
        EXPECT_EQ(maxDiff(wrapped, plain), 0) << c.h1 << " " << c.h2;
    }
    NXPImage extreme{};
    Releaser r3{{&extreme}};
    // The ends of the int range check that the wrapping itself does not overflow. The lower one is
    // written as a difference because 2147483648 does not fit an int literal.
    EXPECT_EQ(run(-2147483647 - 1, 2147483647, extreme), 1);
}

TEST(ToningEntries, TwoToneKeepsLightnessAndQuadToneHoldsItsStop) {
    NXPImage in = makeRecord(IMTYPE_16S, 16, 12, 3, [](int p, int x, int y) { return 2000 + 900 * x + 500 * y + 900 * p; });
    NXPImage out{};
    Releaser rel{{&in, &out}};
    Record r1;
    TwoTone t{0.0f, 350, 0.3f, 10, 0.3f, 0.0f};
    // At amount 0 the picture must pass unchanged, without losses from a trip through another
    // colour space.
    ASSERT_EQ(nxcTwoTone(&r1.c, nullptr, &in, &out, &t), 1);
    EXPECT_EQ(maxDiff(in, out), 0);
    t.amount = 1.0f;
    ASSERT_EQ(nxcTwoTone(&r1.c, nullptr, &in, &out, &t), 1);
    // Both pictures are converted the same way and their first planes, the lightness, compared.
    // The limits work as a pair: lightness may move a little, while the first colour plane has to
    // move clearly, so a plain copy would fail.
    std::vector<cv::Mat> a, b, la(3), lb(3);
    NXPImToMats(&in, a);
    NXPImToMats(&out, b);
    convertColorSpace(a, la, 0, 4);
    convertColorSpace(b, lb, 0, 4);
    EXPECT_LE(cv::norm(la[0], lb[0], cv::NORM_INF), 300.0);  // lightness kept (L* to about 1 %)
    EXPECT_GT(cv::norm(a[0], b[0], cv::NORM_INF), 500.0);    // but toned
    int r = 0, step = 0;
    nx::toneHueWalk(350, 10, r, step);  // the path nxcTwoTone takes: 20 steps up across 360
    EXPECT_EQ(r, 20);
    EXPECT_EQ(step, 1);

    struct Quad {
        // Each v array holds one plane's value at up to four stops, and pos holds the places of
        // the stops. With one stop the entries after the first are not used.
        float v0[4], v1[4], v2[4], pos[4];
        int count, unused;
    } q{{0.2f}, {0.4f}, {0.6f}, {0.5f}, 1, 0};
    Record r2;
    ASSERT_EQ(nxcQuadTone(&r2.c, nullptr, &in, &out, &q), 1);
    // One stop at 0.5: from black at 0 up to the stop, then held. Above the stop every plane is its value.
    EXPECT_EQ(sample(out, 0, 15, 11), 6553);
    EXPECT_EQ(sample(out, 1, 15, 11), 13107);
    EXPECT_EQ(sample(out, 2, 15, 11), 19660);
    // There is room for four stops, so a count of 5 must be refused before anything is read past
    // the arrays.
    q.count = 5;
    EXPECT_EQ(nxcQuadTone(&r2.c, nullptr, &in, &out, &q), -6);
    NXPImage one = constRecord(IMTYPE_16S, 4, 4, 1, 0);
    Releaser rel2{{&one}};
    q.count = 1;
    EXPECT_EQ(nxcQuadTone(&r2.c, nullptr, &one, &out, &q), -6);
}

TEST(ToningEntries, BurnEdgeKeepsItsMaskUntilItsParametersOrPictureChange) {
    NXPImage in = constRecord(IMTYPE_16S, 50, 40, 3, 20000), out{};
    in.origImInfo = NXROI{1, 0, 0, 50, 40};
    Releaser rel{{&in, &out}};
    KeptRecord rec;
    // With all parameters at zero the picture is unchanged, yet the step still creates its reduced
    // mask and keeps it in the record, which the checks below rely on.
    float p[23] = {};
    ASSERT_EQ(nxbBurnEdgeAndVignette(&rec.c, nullptr, &in, &out, p), 1);
    EXPECT_EQ(maxDiff(in, out), 0);  // no vignette, no burn
    cv::Mat* m = burnMask(rec.c);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->size(), cv::Size(12, 10));  // 50 * 0.2 + 2, 40 * 0.2 + 2
    p[12] = p[13] = 0.5f;  // centre
    p[15] = 0.6f;          // size of the neutral ellipse
    p[16] = 0.25f;         // shape 8 * 0.25 + 1
    p[17] = 0.2f;          // falloff
    p[14] = 1.0f;          // strength
    ASSERT_EQ(nxbBurnEdgeAndVignette(&rec.c, nullptr, &in, &out, p), 1);
    EXPECT_NE(sample(out, 0, 0, 0), 20000);   // corners shaded
    EXPECT_EQ(sample(out, 0, 25, 20), 20000);  // centre neutral
    // A deep copy is needed because the record may replace or redraw its mask in the next call; a
    // plain Mat copy would share the pixels.
    const cv::Mat drawn = burnMask(rec.c)->clone();
    NXPImage big = constRecord(IMTYPE_16S, 100, 80, 3, 20000);
    big.origImInfo = NXROI{1, 0, 0, 100, 80};
    NXPImage out2{};
    Releaser rel2{{&big, &out2}};
    // The same record and parameters with a larger picture: the kept mask has the wrong size and
    // must be drawn again, now 100 * 0.2 + 2 = 22 by 80 * 0.2 + 2 = 18.
    ASSERT_EQ(nxbBurnEdgeAndVignette(&rec.c, nullptr, &big, &out2, p), 1);
    EXPECT_EQ(burnMask(rec.c)->size(), cv::Size(22, 18));  // drawn again for the new picture
    EXPECT_NE(sample(out2, 0, 0, 0), 20000);
    EXPECT_EQ(drawn.size(), cv::Size(12, 10));
}

TEST(ToningEntries, DiffusionOffIsACopyThatCarriesTheChangedBit) {
    NXPImage in = makeRecord(IMTYPE_16S, 30, 20, 3, ramp), out{};
    in.origImInfo = NXROI{1, 0, 0, 30, 20};
    Releaser rel{{&in, &out}};
    Record rec;
    // Index 7 alone decides here: at 0 the other settings have no effect and the picture is
    // copied, at 0.5 it is changed.
    float p[9] = {1.0f, 0.5f, 0.5f, 0.5f, 0, 0, 0, 0.0f, 0};
    ASSERT_EQ(nxcDiffusion(&rec.c, nullptr, &in, &out, p), 1);
    EXPECT_EQ(maxDiff(in, out), 0);
    // The copy is still a first run for this record, so later steps must be told that the output
    // is new.
    EXPECT_NE(out.flags & IMFLAG_CHANGED, 0);
    p[7] = 0.5f;
    ASSERT_EQ(nxcDiffusion(&rec.c, nullptr, &in, &out, p), 1);
    EXPECT_GT(maxDiff(in, out), 0);
}

namespace {

// Makes a temporary folder with one grain sample for type 5, the type used by the tests below, and
// removes it at the end of the test.
struct GrainFolder {
    std::string path;
    GrainFolder() {
        // mkdtemp replaces the X characters in place, so the template must be a writable array and
        // not a pointer to a literal.
        char t[] = "/tmp/nxstepgrainXXXXXX";
        path = mkdtemp(t);
        writeGrainSample(path.c_str(), 5);
    }
    ~GrainFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

// Works like burnMask; 12 is the size of the grain entry's block of an int, a float and an int.
// The result is null while the record holds no grain.
cv::Mat* grainOf(NXStepCache* c) {
    cv::Mat* m;
    std::memcpy(&m, reinterpret_cast<unsigned char*>(c) + stepMembersOffset(12), sizeof m);
    return m;
}

// Lets the first progress call pass and stops at the second. The context must point to an int that
// starts at 0.
int stopSecond(int, int, void* c) { return ++*static_cast<int*>(c) > 1 ? 0 : 1; }

}  // namespace

TEST(BorderGrainEntries, BorderTypes) {
    NXPImage in = constRecord(IMTYPE_16S, 160, 120, 1, 32767), out{};
    in.origImInfo = NXROI{1, 0, 0, 160, 120};
    Releaser rel{{&in, &out}};
    struct Border {
        int type;
        float width, a, b;
        int c;
    } b{2, 1.0f, 0, 0, 0};
    Record rec;
    ASSERT_EQ(nxbAddBorder(&rec.c, nullptr, &in, &out, &b), 1);
    // The input is 32767, one above the limit, so even the type without a frame changes it by 1.
    EXPECT_EQ(sample(out, 0, 0, 0), 32766);  // no frame, only the limit
    EXPECT_NE(out.flags & IMFLAG_CHANGED, 0);
    b.type = 0;
    ASSERT_EQ(nxbAddBorder(&rec.c, nullptr, &in, &out, &b), 1);
    // The band width comes from the shorter side: 120 / 16 = 7.5, cut to 7, so column 3 lies in
    // the black band and column 80 far outside it.
    EXPECT_EQ(sample(out, 0, 3, 60), 0);  // band of 120 / 16 = 7 pixels
    EXPECT_EQ(sample(out, 0, 80, 60), 32766);
    // A region in the middle of the picture is farther than the frame from every edge.
    NXPImage mid = constRecord(IMTYPE_16S, 40, 30, 1, 20000), o2{};
    // The region spans columns 60 to 99 and rows 45 to 74 of a 160 by 120 picture, so its nearest
    // edge is 45 pixels away. The frame has to be placed by the position in the full picture, not
    // by the edges of the region.
    mid.origImInfo = NXROI{1, 60, 45, 160, 120};
    Releaser rel2{{&mid, &o2}};
    Record rec2;
    ASSERT_EQ(nxbAddBorder(&rec2.c, nullptr, &mid, &o2, &b), 1);
    EXPECT_EQ(maxDiff(mid, o2), 0);
    b.type = 3;
    nx::traceReset();
    EXPECT_EQ(nxbAddBorder(&rec.c, nullptr, &in, &out, &b), -6);
    EXPECT_NE(trace().find("nxbAddBorder NERR -(char*): wrong type\n"), std::string::npos);
}

TEST(BorderGrainEntries, GrainIsKeptAcrossAmountChangesAndDroppedWhenStopped) {
    GrainFolder f;
    NXPImage in = constRecord(IMTYPE_16S, 300, 200, 1, 16385), out{};
    in.origImInfo = NXROI{1, 0, 0, 300, 200};
    Releaser rel{{&in, &out}};
    KeptRecord rec;
    struct Add {
        int type;
        float amount;
        int size;
    } a{5, 1.0f, 1};
    ASSERT_EQ(nxgAddGrain(&rec.c, nullptr, &in, &out, f.path.c_str(), &a), 1);
    cv::Mat* g = grainOf(rec.c);
    ASSERT_NE(g, nullptr);
    const int first = sample(out, 0, 100, 100);
    // The amount scales the grain when it is added and plays no part in generating it. The kept
    // grain can therefore be used again although the block has changed and the step itself must
    // run.
    a.amount = 0.5f;
    ASSERT_EQ(nxgAddGrain(&rec.c, nullptr, &in, &out, f.path.c_str(), &a), 1);
    EXPECT_EQ(grainOf(rec.c), g);  // not generated again
    EXPECT_NE(sample(out, 0, 100, 100), first);

    KeptRecord stopped;
    int calls = 0;
    // The callback stops the run at its second call, while the grain for this larger picture is
    // still being made.
    NXProgress prog{1000, 1000, stopSecond, &calls, 0};
    NXPImage big = constRecord(IMTYPE_16S, 1100, 600, 1, 16385);
    big.origImInfo = NXROI{1, 0, 0, 1100, 600};
    Releaser rel2{{&big}};
    EXPECT_EQ(nxgAddGrain(&stopped.c, &prog, &big, &out, f.path.c_str(), &a), 0);
    // An unfinished grain must not stay in the record, or the next call would take it for a
    // complete one.
    EXPECT_EQ(grainOf(stopped.c), nullptr);
    EXPECT_EQ(engineBusy, 0);
}

TEST(BorderGrainEntries, SecondReleaseFunctionFreesTheGrain) {
    GrainFolder f;
    NXPImage in = constRecord(IMTYPE_16S, 60, 40, 1, 16385), out{};
    in.origImInfo = NXROI{1, 0, 0, 60, 40};
    Releaser rel{{&in, &out}};
    NXStepCache* c = nullptr;
    struct Add {
        int type;
        float amount;
        int size;
    } a{5, 1.0f, 1};
    ASSERT_EQ(nxgAddGrain(&c, nullptr, &in, &out, f.path.c_str(), &a), 1);
    ASSERT_NE(grainOf(c), nullptr);
    // Frees the grain and clears its pointer but leaves the record itself, which is why a second
    // call does no harm and the block still has to be freed at the end.
    releaseGrainRecord(c);  // the leak check of the sanitizer build sees a grain left behind
    EXPECT_EQ(grainOf(c), nullptr);
    releaseGrainRecord(c);  // nothing left: nothing to do
    std::free(c);
}

TEST(BorderGrainEntries, GrainGenerationAndApplication) {
    GrainFolder f;
    NXPImage in = constRecord(IMTYPE_16S, 200, 150, 1, 16385), grain{}, out{};
    in.origImInfo = NXROI{1, 0, 0, 200, 150};
    Releaser rel{{&in, &grain, &out}};
    Record r1, r2;
    // Type and size are the whole block here; an amount is not needed until the grain is applied.
    const int gen[2] = {5, 1};
    ASSERT_EQ(nxgGrainGen(&r1.c, nullptr, &in, &grain, f.path.c_str(), gen), 1);
    EXPECT_NE(grain.flags & IMFLAG_CHANGED, 0);
    in.flags |= IMFLAG_CHANGED;  // its pixels are not read: still skipped
    ASSERT_EQ(nxgGrainGen(&r1.c, nullptr, &in, &grain, f.path.c_str(), gen), 1);
    EXPECT_EQ(grain.flags & IMFLAG_CHANGED, 0);
    in.flags &= ~IMFLAG_CHANGED;
    struct Apply {
        int type;
        float amount;
    } ap{5, 1.0f};
    EXPECT_EQ(nxgApplyGrain(&r2.c, nullptr, &in, nullptr, &out, &ap), -6);
    ASSERT_EQ(nxgApplyGrain(&r2.c, nullptr, &in, &grain, &out, &ap), 1);
    // 16385 - 1 = level 128 of curve 5 (16285): the grain passes at about its own amplitude.
    const int g = sample(grain, 0, 50, 50);
    // A grain value of 1000, for example, adds 1000 * 16285 / 16384 = 994 and gives 17378.
    EXPECT_NEAR(sample(out, 0, 50, 50), 16384 + g * 16285.0 / 16384.0, 1.0);
    grain.origImInfo.x = 20;  // lies right of the input
    // A new record makes this a first run, so the refusal comes from the position of the grain
    // alone.
    Record r3;
    EXPECT_EQ(nxgApplyGrain(&r3.c, nullptr, &in, &grain, &out, &ap), -6);
}

TEST(ColourSelective, BandsPullTowardsWhiteOrBlack) {
    // Left half pure red, right half grey; the grey input of 8000 covers the whole source.
    NXPImage src = makeRecord(IMTYPE_16S, 64, 48, 3, [](int p, int x, int) { return x < 32 ? (p == 0 ? 32767 : 0) : 16000; });
    NXPImage grey = constRecord(IMTYPE_16S, 64, 48, 1, 8000), out{};
    // The colour masks are built from the owner, while the output is made from the grey samples;
    // without an owner there is nothing to tell the bands apart.
    grey.owner = &src;
    grey.origImInfo = NXROI{1, 0, 0, 64, 48};
    Releaser rel{{&src, &grey, &out}};
    KeptRecord rec;
    // Settings this close to zero count as off, so 0.015 and 0.01 must leave an exact copy.
    float v[6] = {0.015f, -0.015f, 0, 0, 0, 0.01f};
    ASSERT_EQ(nxgColorSelectiveAdjust(&rec.c, nullptr, &grey, &out, v), 1);
    EXPECT_EQ(maxDiff(grey, out), 0);
    EXPECT_NE(out.flags & IMFLAG_CHANGED, 0);
    // In full: (1 + 254 / 255) * 8000 = 15969. The opposite setting divides by the same factor and
    // gives about 4008.
    v[0] = 1.0f;  // red band: mask 254 of 255, min((1 + D) 8000, F) = 15969
    ASSERT_EQ(nxgColorSelectiveAdjust(&rec.c, nullptr, &grey, &out, v), 1);
    // Columns 10 and 55 lie more than 20 columns away from the border at 32, so softening of the
    // mask there does not reach them.
    EXPECT_NEAR(sample(out, 0, 10, 24), 15969, 3);
    EXPECT_EQ(sample(out, 0, 55, 24), 8000);  // grey source: unchanged
    v[0] = -1.0f;
    ASSERT_EQ(nxgColorSelectiveAdjust(&rec.c, nullptr, &grey, &out, v), 1);
    EXPECT_NEAR(sample(out, 0, 10, 24), 8000 / (1 + 254.0 / 255), 3);

    NXPImage orphan = constRecord(IMTYPE_16S, 8, 8, 1, 8000);
    Releaser rel2{{&orphan}};
    KeptRecord none;
    EXPECT_EQ(nxgColorSelectiveAdjust(&none.c, nullptr, &orphan, &out, v), -6);
    EXPECT_EQ(none.c, nullptr);  // no record without its masks
    nx::traceReset();
    EXPECT_EQ(nxgColorSelectiveAdjust(nullptr, nullptr, &orphan, &out, v), -6);
    EXPECT_NE(trace().find("!cache_pp"), std::string::npos);
}

TEST(OpticsEntries, MotionAndSplitPrism) {
    NXPImage in = makeRecord(IMTYPE_16S, 60, 40, 3, ramp), out{};
    Releaser rel{{&in, &out}};
    Record r1;
    const int motion[5] = {3, 0, 30, 20, 0};
    ASSERT_EQ(nxbMotionBlur(&r1.c, nullptr, &in, &out, motion), 1);
    EXPECT_EQ(maxDiff(in, out), 0);  // level 0 copies
    // The block differs from the one before in its second value, so the shared record does not
    // cause a skip.
    const int moving[5] = {3, 20, 30, 20, 0};
    ASSERT_EQ(nxbMotionBlur(&r1.c, nullptr, &in, &out, moving), 1);
    EXPECT_GT(maxDiff(in, out), 0);
    // The planes of the ramp lie 1000 apart. A blur that mixed them would pull the first and third
    // closer together than 2000.
    EXPECT_NEAR(sample(out, 2, 30, 20) - sample(out, 0, 30, 20), 2000, 150);  // planes blurred apart

    struct Prism {
        int row, col;
        float radius;
        int copies;
        float rotation, mix;
        int arrangement;
    } pr{20, 30, 0.2f, 1, 0.0f, 0.5f, 0};
    Record r2;
    ASSERT_EQ(nxbSplitPrism(&r2.c, nullptr, &in, &out, &pr), 1);
    // One copy: the picture moved from the centre to that copy's centre, mask 255 everywhere.
    EXPECT_GT(cv::countNonZero(nxtest::planeOf(out, 1)), 0);
    pr.copies = 0;
    EXPECT_EQ(nxbSplitPrism(&r2.c, nullptr, &in, &out, &pr), -6);
    // With three copies and a callback that stops at once, the step returns 0 and must leave the
    // output unmarked, although an earlier call completed into the same record.
    pr.copies = 3;
    int ctx = 0;
    NXProgress stop{100, 100, stopAtOnce, &ctx, 0};
    Record r3;
    EXPECT_EQ(nxbSplitPrism(&r3.c, &stop, &in, &out, &pr), 0);
    EXPECT_EQ(out.flags & IMFLAG_CHANGED, 0);
}

TEST(SimplifyEntry, ChannelMedians) {
    cv::Mat img(2, 3, CV_8UC3);
    const unsigned char v[6][3] = {{1, 50, 9}, {2, 40, 9}, {3, 30, 9}, {4, 20, 9}, {5, 10, 9}, {6, 0, 200}};
    // Index i runs row by row: i / 3 is the row and i % 3 the column, so i = 4 lands in row 1,
    // column 1.
    for (int i = 0; i < 6; ++i) img.at<cv::Vec3b>(i / 3, i % 3) = cv::Vec3b(v[i][0], v[i][1], v[i][2]);
    float m[3];
    EXPECT_EQ(channelMedians8u(img, m), 1);
    // Of six sorted values the fourth is taken, with no averaging of the middle two: 4 from 1 to
    // 6, and 30 from 0 to 50. In the last channel the single 200 has no influence.
    EXPECT_EQ(m[0], 4.0f);  // the running count passes 3 at the fourth value
    EXPECT_EQ(m[1], 30.0f);
    EXPECT_EQ(m[2], 9.0f);
}

namespace {

// Two records with the same samples: one is worked on in place, the other into an output of its own.
struct Twin {
    // The samples stay below 32000 and vary from pixel to pixel, so a row read after it was
    // overwritten shows in the result. The struct frees nothing; the test passes both records to
    // its Releaser.
    NXPImage a, b;
    Twin(int w, int h, int planes) {
        auto f = [](int p, int x, int y) { return (x * 313 + y * 171 + p * 5000 + (x * y) % 977) % 32000; };
        a = makeRecord(IMTYPE_16S, w, h, planes, f);
        b = makeRecord(IMTYPE_16S, w, h, planes, f);
        a.origImInfo = b.origImInfo = NXROI{1, 0, 0, w, h};
    }
};

}  // namespace

TEST(InPlaceEntries, TiledEntriesReadTheirInputNotTheRowsTheyWrote) {
    // Planes taller than one band of tiles (2048 and 1280 rows with borders): the next band's
    // overlap and border used to be read back from the rows the band above had just written.
    float exposure[11] = {0.5f, 2.0f, 0.2f, 0.1f, 0.1f, 0.1f, 0.0f, 0.1f, 8.0f, 0.1f, 0.1f};
    const int on = 1;
    // Slot 6 receives the bits of the int 1, not the float 1.0, which has a different bit pattern.
    std::memcpy(&exposure[6], &on, 4);
    float simplify[19] = {};
    simplify[2] = 0.5f;
    simplify[3] = 0.3f;
    simplify[6] = 1.0f;
    struct Case {
        const char* name;
        int w, h, planes;
        std::function<int(NXStepCache**, NXPImage*, NXPImage*)> call;
    } cases[] = {
        {"nxGrayAdaptiveExposureDetail", 64, 4200, 1,
         [&](NXStepCache** c, NXPImage* i, NXPImage* o) {
             return nxGrayAdaptiveExposureDetail(c, nullptr, i, o, exposure);
         }},
        {"nxRGBSimplify", 100, 2600, 3,
         [&](NXStepCache** c, NXPImage* i, NXPImage* o) {
             return nxRGBSimplify(c, nullptr, i, o, simplify);
         }},
    };
    // The heights force several bands: 4200 is more than two of 2048 rows, and 2600 more than two
    // of 1280.
    for (const Case& k : cases) {
        Twin t(k.w, k.h, k.planes);
        NXPImage out{};
        Releaser rel{{&t.a, &t.b, &out}};
        Record r1, r2;
        ASSERT_EQ(k.call(&r1.c, &t.a, &out), 1) << k.name;
        ASSERT_EQ(k.call(&r2.c, &t.b, &t.b), 1) << k.name;
        // Without this check an entry that merely copied its input would pass the comparison
        // below.
        EXPECT_GT(maxDiff(out, t.a), 0) << k.name;  // the effect did change the picture
        EXPECT_EQ(maxDiff(t.b, out), 0) << k.name;
    }
}

TEST(InPlaceEntries, AnOutputThatIsAnotherInputIsRefusedAndKept) {
    // The brush (larger than the region, as a full picture is) and the block would be reshaped or
    // overwritten by the output's shaping before they are read.
    struct Case {
        const char* name;
        std::function<int(NXPImage& in, NXPImage& other)> call;
    } cases[] = {
        {"nxbMergeBrush",
         [](NXPImage& in, NXPImage& brush) {
             Record rec;
             const float w = 0.5f;
             return nxbMergeBrush(&rec.c, nullptr, &in, &brush, nullptr, &brush, &w);
         }},
        {"nxbMergeBlock", [](NXPImage& in, NXPImage& blk) { return nxbMergeBlock(&blk, &in, &blk, 2); }},
    };
    for (const Case& k : cases) {
        NXPImage in = makeRecord(IMTYPE_16S, 30, 20, 1, ramp);
        in.origImInfo = NXROI{1, 0, 0, 60, 40};
        // The two cases need different second records: a brush the size of the full 60 by 40
        // picture, or a small block placed at column 12, row 9.
        const bool brush = std::string(k.name) == "nxbMergeBrush";
        NXPImage other =
            brush ? makeRecord(IMTYPE_16S, 60, 40, 1, [](int, int x, int y) { return 7 * x + 500 * y; })
                  : constRecord(IMTYPE_16S, 10, 8, 1, 30000);
        other.origImInfo = brush ? NXROI{1, 0, 0, 60, 40} : NXROI{1, 12, 9, 0, 0};
        NXPImage before{};
        Releaser rel{{&in, &other, &before}};
        // The copy is taken before the call, since a wrongly accepted output would destroy the
        // samples needed for the comparison.
        nxNXPImageClone(&other, &before, 0);
        nx::traceReset();
        EXPECT_EQ(k.call(in, other), -6) << k.name;
        EXPECT_NE(trace().find(std::string(k.name) + " - out_p is also an input record"), std::string::npos)
            << k.name;
        // The sizes are checked first and end the test on a mismatch, because comparing samples
        // makes sense only for records of the same shape.
        ASSERT_EQ(other.width, before.width) << k.name;
        ASSERT_EQ(other.height, before.height) << k.name;
        EXPECT_EQ(maxDiff(other, before), 0) << k.name;
    }
}

TEST(InPlaceEntries, BlockMergedIntoItsOwnRegionStillFeathersItsSeams) {
    NXPImage region = makeRecord(IMTYPE_16S, 40, 30, 1, ramp), copy{}, out{};
    NXPImage blk = constRecord(IMTYPE_16S, 12, 10, 1, 30000);
    blk.origImInfo = NXROI{1, 10, 8, 0, 0};
    Releaser rel{{&region, &copy, &out, &blk}};
    nxNXPImageClone(&region, &copy, 0);
    // The reference is made from the copy with an output of its own. The second call then writes
    // into the region it reads, and both must agree.
    ASSERT_EQ(nxbMergeBlock(&blk, &copy, &out, 4), 1);
    ASSERT_EQ(nxbMergeBlock(&blk, &region, &region, 4), 1);
    EXPECT_EQ(maxDiff(region, out), 0);
    // The block's edge column is blended with the region (weight 0 at the edge), its middle is the block.
    EXPECT_EQ(sample(region, 0, 10, 13), ramp(0, 10, 13));
    EXPECT_EQ(sample(region, 0, 16, 13), 30000);
}

TEST(InPlaceEntries, GreyBackToColourIntoItsOwnColourSource) {
    // A preview of a quarter of the size written over the colour source it takes its colour from:
    // the source was reshaped to the preview's size before its pixels were read.
    auto colour = [] {
        // Each call builds a separate record with equal samples, so one can be overwritten while
        // the other serves as the colour source of the reference run.
        return makeRecord(IMTYPE_16S, 20, 20, 3,
                          [](int p, int x, int y) { return 4000 * p + 300 * x + 200 * y; });
    };
    NXPImage owner = colour(), source = colour(), out{};
    NXPImage grey = constRecord(IMTYPE_16S, 5, 5, 1, 12000);
    grey.origImInfo = NXROI{4, 0, 0, 20, 20};
    Releaser rel{{&owner, &source, &grey, &out}};
    const float strength = 1.0f;
    // One record per run, so that the second call cannot be matched against the first.
    Record r1, r2;
    grey.owner = &source;
    ASSERT_EQ(nxGray2RGB(&r1.c, nullptr, &grey, &out, &strength), 1);
    grey.owner = &owner;
    // The output is the 20 by 20 owner itself, which has to shrink to 5 by 5. Its colours must be
    // read before that happens, and the result must equal the run with a separate output.
    ASSERT_EQ(nxGray2RGB(&r2.c, nullptr, &grey, &owner, &strength), 1);
    ASSERT_EQ(owner.width, 5);
    ASSERT_EQ(owner.numPlane, 3);
    EXPECT_EQ(maxDiff(owner, out), 0);
}
