// The black-and-white operations, split toning and the block-wise simplification.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "effecta_bw.h"
#include "grainsynth.h"
#include "nuvexcom.h"
#include "nxpimage.h"
#include "nxtest_records.h"

using namespace nxtest;

namespace {

// A ramp whose planes lie 7000 apart, so pixels have a clear hue. The cap keeps samples below the
// 16-bit limit and matters only for large images: at (299, 199) even plane 0 would reach 44142, so
// all three planes become 32000 and the pixel turns grey.
int colours(int p, int x, int y) { return std::min(32000, 3000 + 97 * x + 61 * y + 7000 * p); }

// An HSV working image made from a colourful RGB one.
struct Working {
    NXPImage rgb, hsv{};
    // A constructor cannot use ASSERT, which returns from the function, so a failed preparation is
    // recorded and the test carries on.
    Working(int w, int h) : rgb(makeRecord(IMTYPE_16S, w, h, 3, colours)) { EXPECT_EQ(nxBWPrepare(nullptr, &rgb, &hsv), 1); }
    // Reallocating to zero planes gives the sample memory back, so tests need not list these two
    // records in a Releaser.
    ~Working() {
        nxNXPImageReAlloc(&rgb, IMTYPE_16S, 0, 0, 0);
        nxNXPImageReAlloc(&hsv, IMTYPE_16S, 0, 0, 0);
    }
};

// Searches all the text gathered since the last nx::traceReset, so a test must reset first if an
// older message could match.
bool traceHas(const std::string& s) { return std::string(getErrMsg()).find(s) != std::string::npos; }

// A progress callback that returns 0 asks the operation to stop. The operation then returns 0,
// distinct from 1 for success and -6 for a refusal.
int stopAtOnce(int, int, void*) { return 0; }

struct TempFolder {
    std::string path;
    TempFolder() {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a pointer to a literal.
        char t[] = "/tmp/nxbwgrainXXXXXX";
        path = mkdtemp(t);
    }
    // Removes the folder together with the grain samples a test wrote into it.
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
};

}  // namespace

// The trip through the working format and back rounds samples on the way, so a difference of up to
// 2 levels is accepted.
TEST(BWOperations, PrepareThenFinishGivesTheImageBack) {
    Working w(64, 48);
    NXPImage back{};
    Releaser rel{{&back}};
    ASSERT_EQ(nxBWFinish(nullptr, &w.hsv, &back), 1);
    EXPECT_LE(maxDiff(w.rgb, back), 2);
}

TEST(BWOperations, EightBitInputIsRefusedWithTheOperationsName) {
    NXPImage in = constRecord(IMTYPE_8U, 8, 8, 3, 100), aux = constRecord(IMTYPE_16S, 8, 8, 3, 100);
    Releaser rel{{&in, &aux}};
    // One array stands in for every float pointer parameter. It holds six values, enough for the
    // six-channel adjustment.
    const float f4[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    using Run = std::function<int(NXPImage*)>;
    // The lambdas hide the different parameter lists, so one loop can check all the operations.
    // The auxiliary record is 16-bit, which leaves the 8-bit input as the condition the message
    // must name.
    const std::pair<const char*, Run> ops[] = {
        {"nxBW6ColorChannelAdjust", [&](NXPImage* o) { return nxBW6ColorChannelAdjust(nullptr, &in, o, &aux, f4, f4, f4); }},
        {"nxBWColorFilter", [&](NXPImage* o) { return nxBWColorFilter(nullptr, &in, o, &aux, 30, 0.5f); }},
        {"nxBWToneAdjust", [&](NXPImage* o) { return nxBWToneAdjust(nullptr, &in, o, 10, 50, 1, 1, 1, 0); }},
        {"nxBWEdgeBurn", [&](NXPImage* o) { return nxBWEdgeBurn(nullptr, &in, o, f4, f4, f4); }},
        {"nxBWPosterize", [&](NXPImage* o) { return nxBWPosterize(nullptr, &in, o, 4, 0.0f); }},
        {"nxBWBorder", [&](NXPImage* o) { return nxBWBorder(nullptr, &in, o, 0, 1.0f); }},
        {"nxBWToneMapping", [&](NXPImage* o) { return nxBWToneMapping(nullptr, &in, o, f4, f4, f4, f4, 1); }},
        {"nxBWSCAdjust", [&](NXPImage* o) { return nxBWSCAdjust(nullptr, &in, o, &in, &aux, false); }},
    };
    for (const auto& op : ops) {
        // A fresh record for each operation, so that zero planes afterwards proves the refusal
        // came before any output was allocated. The busy counter must be back at 0 as well, or the
        // refused call would still count as running.
        NXPImage out{};
        nx::traceReset();
        EXPECT_EQ(op.second(&out), -6) << op.first;
        EXPECT_TRUE(traceHas(std::string(op.first) + " NERR -(char*): in_p->type != 16S\n")) << getErrMsg();
        EXPECT_EQ(engineBusy, 0);
        EXPECT_EQ(out.numPlane, 0) << op.first;
    }
}

TEST(BWOperations, AuxiliaryRecordsAndArraysAreChecked) {
    Working w(16, 12);
    NXPImage out{};
    Releaser rel{{&out}};
    const float six[6] = {0.5f, 0, 0, 0, 0, 0};
    nx::traceReset();
    EXPECT_EQ(nxBW6ColorChannelAdjust(nullptr, &w.hsv, &out, nullptr, six, six, six), -6);
    EXPECT_TRUE(traceHas("nxBW6ColorChannelAdjust NERR -(char*): hue_p is not a 16S image of in_p's size"));
    EXPECT_EQ(nxBWEdgeBurn(nullptr, &w.hsv, &out, nullptr, six, six), -6);
    // The arrays are valid here; the count of 0 is what gets refused.
    EXPECT_EQ(nxBWToneMapping(nullptr, &w.hsv, &out, six, six, six, six, 0), -6);
    EXPECT_EQ(nxBWCurving(nullptr, &w.hsv, &out, nullptr, six, 2), -6);
    EXPECT_TRUE(traceHas("nxBWCurving - no control points"));
    EXPECT_EQ(nxBWConversion(nullptr, &w.hsv, &out, nullptr, 0), -6);
    EXPECT_EQ(nxBWToneAdjust(nullptr, &w.hsv, &out, 10, 400, 1, 1, 1, 0), -6);
    NXPImage decZero{};
    Releaser rel2{{&decZero}};
    // This spoils the shared working image for any later call, so the checks that need a valid
    // record come before it.
    w.hsv.origImInfo.dec = 0;
    nx::traceReset();
    EXPECT_EQ(nxBWPosterize(nullptr, &w.hsv, &decZero, 4, 0.5f), -6);
    EXPECT_TRUE(traceHas("nxBWPosterize NERR -(char*): in_p->origImInfo.dec < 1"));
    EXPECT_EQ(nxBWAddGrain(nullptr, &w.hsv, &decZero, 0, 1, 1.0f, "/tmp"), -6);
}

TEST(BWOperations, CurvingAndPosterizeWorkOnTheValuePlane) {
    // The two middle value samples lie on either side of a step. With 4 levels the second band
    // starts at 32767 / 4 = 8191 in whole numbers, so 8190 becomes 6553 (32767 / 5 rounded down)
    // and 8191 becomes twice that, 13106. Hue and saturation are constant, so a change in them
    // would show.
    NXPImage in = makeRecord(IMTYPE_16S, 4, 1, 3, [](int p, int x, int) { return p == 2 ? 8190 + x : 1000 * (p + 1); });
    NXPImage out{};
    Releaser rel{{&in, &out}};
    ASSERT_EQ(nxBWPosterize(nullptr, &in, &out, 4, 0.0f), 1);
    EXPECT_EQ(sample(out, 2, 0, 0), 6553);
    EXPECT_EQ(sample(out, 2, 1, 0), 13106);
    EXPECT_EQ(sample(out, 0, 0, 0), 1000);
    // Three points (0, 0), (0.5, 0.25), (1, 1): a sample at 0.5 * 32767 = 16383 becomes 8191.
    const float lv[3] = {0.0f, 0.5f, 1.0f}, va[3] = {0.0f, 0.25f, 1.0f};
    NXPImage mid = makeRecord(IMTYPE_16S, 2, 1, 3, [](int p, int x, int) { return p == 2 ? 16383 * x : 500; });
    Releaser rel2{{&mid}};
    ASSERT_EQ(nxBWCurving(nullptr, &mid, &out, lv, va, 3), 1);
    // The curve passes through its control points: 0.25 * 32767 = 8191.75, and the fraction is
    // dropped.
    EXPECT_EQ(sample(out, 2, 1, 0), 8191);
    EXPECT_EQ(sample(out, 2, 0, 0), 0);
}

// The first conversion fills the empty cache and sets its flags; later ones reuse it without
// comparing it with their input. A caller that changes the image therefore has to supply an empty
// cache to get new contents.
TEST(BWOperations, ConversionCacheFilledOnceAndSaturationCleared) {
    Working w(40, 30);
    NXPImage out{}, cache{};
    Releaser rel{{&out, &cache}};
    ASSERT_EQ(nxBWConversion(nullptr, &w.hsv, &out, &cache, 0), 1);
    ASSERT_EQ(cache.numPlane, 3);
    EXPECT_NE(cache.flags, 0);
    EXPECT_EQ(sample(out, 1, 5, 5), 0);
    void* first = cache.plane[0];
    const int before = sample(cache, 2, 7, 7);
    // Same size but different content, so a refill would change the cached sample, while the
    // pointer check catches a reallocation.
    NXPImage other = constRecord(IMTYPE_16S, 40, 30, 3, 9000);
    Releaser rel2{{&other}};
    ASSERT_EQ(nxBWConversion(nullptr, &other, &out, &cache, 2), 1);
    EXPECT_EQ(cache.plane[0], first);
    EXPECT_EQ(sample(cache, 2, 7, 7), before);
    EXPECT_EQ(sample(out, 1, 5, 5), 0);
    EXPECT_EQ(nxBWConversion(nullptr, &w.hsv, &out, &cache, 5), -6);
    // The HLS lightness conversion works on a copy: the caller's working image stays as it was.
    NXPImage saved{};
    Releaser rel3{{&saved}};
    // The snapshot is taken just before the call, so the comparison covers this conversion alone.
    NXPImClone(&w.hsv, &saved, 0);
    ASSERT_EQ(nxBWConversion(nullptr, &w.hsv, &out, &cache, 1), 1);
    EXPECT_EQ(maxDiff(saved, w.hsv), 0);
}

// Nonzero flags mark a cache as ready for reuse, so a fill that throws must leave them at 0 and
// release its planes. Otherwise the next conversion would read partly written data.
TEST(BWOperations, FailedCacheFillLeavesItEmpty) {
    Working w(40, 30);
    NXPImage cache{};
    // Planes of another size than the input make the block-wise conversion fail.
    std::vector<cv::Mat> wrong = {cv::Mat(10, 10, CV_16S, cv::Scalar(1)), cv::Mat(10, 10, CV_16S, cv::Scalar(1)),
                                  cv::Mat(10, 10, CV_16S, cv::Scalar(1))};
    EXPECT_ANY_THROW(nx::fillConversionCache(&cache, &w.hsv, wrong));
    EXPECT_EQ(cache.flags, 0);
    EXPECT_EQ(cache.plane[0], nullptr);
}

TEST(BWOperations, FilmGrainRepeatsAndRefusesUnknownStocks) {
    TempFolder f;
    ASSERT_TRUE(writeGrainSample(f.path.c_str(), 6));
    ASSERT_TRUE(writeGrainSample(f.path.c_str(), 13));  // readable, but the float grain takes 0..12 only
    Working w(300, 200);
    NXPImage a{}, b{}, bad{};
    Releaser rel{{&a, &b, &bad}};
    ASSERT_EQ(nxBWAddGrain(nullptr, &w.hsv, &a, 6, 1, 1.0f, f.path.c_str()), 1);
    ASSERT_EQ(nxBWAddGrain(nullptr, &w.hsv, &b, 6, 1, 1.0f, f.path.c_str()), 1);
    EXPECT_EQ(maxDiff(a, b), 0);
    // Shows that grain was really added; without it, two untouched copies would also pass the
    // equality check above.
    EXPECT_GT(maxDiff(a, w.hsv), 500);
    // A refused stock still leaves a plain copy of the input in the output record, unlike the
    // refusals for a wrong input type, which leave it empty.
    for (int t : {21, -1, 13}) {
        nx::traceReset();
        EXPECT_EQ(nxBWAddGrain(nullptr, &w.hsv, &bad, t, 1, 1.0f, f.path.c_str()), -6) << t;
        EXPECT_TRUE(traceHas("Wrong grain type")) << t;
        EXPECT_EQ(maxDiff(bad, w.hsv), 0) << t;
    }
    nx::traceReset();
    EXPECT_EQ(nxBWAddGrain(nullptr, &w.hsv, &bad, 6, 1, 1.0f, nullptr), -6);
    EXPECT_TRUE(traceHas("loadGrainSample - folder is null"));
    int ctx = 0;
    NXProgress stop{100, 100, stopAtOnce, &ctx, 0};
    EXPECT_EQ(nxBWAddGrain(&stop, &w.hsv, &bad, 6, 1, 1.0f, f.path.c_str()), 0);
}

// Two very different value planes, 100 and 30000, must give identical results: the grain does not
// depend on the input's value plane and repeats from call to call. Plane 0 keeps the input's hue.
TEST(BWOperations, SimulatedGrainReplacesTheValuePlane) {
    NXPImage in1 = constRecord(IMTYPE_16S, 50, 40, 3, 100), in2 = constRecord(IMTYPE_16S, 50, 40, 3, 30000);
    NXPImage a{}, b{};
    Releaser rel{{&in1, &in2, &a, &b}};
    ASSERT_EQ(nxBWAddSimGrain(nullptr, &in1, &a), 1);
    ASSERT_EQ(nxBWAddSimGrain(nullptr, &in2, &b), 1);
    int diff = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) diff = std::max(diff, std::abs(sample(a, 2, x, y) - sample(b, 2, x, y)));
    EXPECT_EQ(diff, 0);
    EXPECT_EQ(sample(a, 0, 3, 3), 100);
}

// The walk takes the shorter way round the 360 degree circle and reports its length and direction:
// from 10 to 350 is 20 degrees downwards through 0, not 340 upwards. At exactly 180 both ways are
// equally long, so only the length is checked.
TEST(SplitToning, HueWalkAndCopies) {
    int r = 0, step = 0;
    nx::toneHueWalk(10, 350, r, step);
    EXPECT_EQ(r, 20);
    EXPECT_EQ(step, -1);
    nx::toneHueWalk(350, 10, r, step);
    EXPECT_EQ(r, 20);
    EXPECT_EQ(step, 1);
    nx::toneHueWalk(0, 180, r, step);
    EXPECT_EQ(r, 180);

    Working w(32, 24);
    NXPImage copy{}, out{};
    Releaser rel{{&copy, &out}};
    NXPImClone(&w.hsv, &copy, 0);
    // At 0.01 the argument after the two hues leaves every sample exactly as it was, so the result
    // can be compared without a tolerance. The second call uses 1.0 to check that real toning
    // still leaves the input record alone.
    ASSERT_EQ(nxBWToneAdjust(nullptr, &w.hsv, &out, 10, 350, 0.01f, 1, 1, 0), 1);
    EXPECT_EQ(maxDiff(out, w.hsv), 0);
    ASSERT_EQ(nxBWToneAdjust(nullptr, &w.hsv, &out, 10, 350, 1.0f, 1, 1, 0), 1);
    EXPECT_EQ(maxDiff(copy, w.hsv), 0);  // the input record is not touched
}

TEST(SplitToning, ShadowsAndHighlightsTakeTheirHues) {
    // Grey ramp in the value plane; the hue walk 10 -> 350 the short way through 0.
    NXPImage in = makeRecord(IMTYPE_16S, 3, 1, 3, [](int p, int x, int) {
        // Two samples below the middle, 16384, and one above. The level spacing of 1638.35 is
        // 32767 / 20, one level for each degree of the 20 degree walk, and a sample takes the
        // level at or below it: 16000 / 1638.35 = 9.77 gives i = 9.
        const int v[3] = {3000, 16000, 30000};
        return p == 2 ? v[x] : 0;
    });
    NXPImage out{};
    Releaser rel{{&in, &out}};
    ASSERT_EQ(nxBWToneAdjust(nullptr, &in, &out, 10, 350, 1.0f, 0.3f, 0.3f, 0.0f), 1);
    // Levels round(i * 1638.35) below the middle: 3000 -> i = 1 (hue 9 degrees), 16000 -> i = 9
    // (1 degree); above it 30000 -> i = 18 (g = -8 -> 352 degrees). Tolerance: the lightness is put
    // back through LUV, which moves the hue a little.
    EXPECT_NEAR(sample(out, 0, 0, 0), std::lround(9 / 360.0 * 32767), 60);
    // One degree is 91 on the 16-bit hue scale, while the 9 degrees of the first sample are 819,
    // so a tolerance of 60 still tells the two apart.
    EXPECT_NEAR(sample(out, 0, 1, 0), std::lround(1 / 360.0 * 32767), 60);
    // Near white the restored lightness clips the toned colour, which turns it further.
    EXPECT_GT(sample(out, 0, 2, 0), std::lround(330 / 360.0 * 32767));
    // Saturation (0.3, M, 0.3) over (0, 16384, 32767) with M = 0.09 sin 20 / sqrt(0.18 (1 - cos 20)) = 0.295.
    for (int x = 0; x < 2; ++x) EXPECT_NEAR(sample(out, 1, x, 0), 9750, 1500) << x;

    NXPImage same{};
    Releaser rel2{{&same}};
    // Equal hues give a walk of length zero, and the toned pixel must still get that single hue.
    ASSERT_EQ(nxBWToneAdjust(nullptr, &in, &same, 120, 120, 1.0f, 0.3f, 0.6f, 0.0f), 1);
    EXPECT_NEAR(sample(same, 0, 1, 0), 10922, 40);  // 120 / 360 * 32767
}

// The input sits at the top of the range and the result comes out one level lower, so an operation
// working in place would be noticed.
TEST(BWOperations, ToneMappingLeavesTheInputAlone) {
    NXPImage in = constRecord(IMTYPE_16S, 4, 4, 3, 32767), out{};
    Releaser rel{{&in, &out}};
    const float h[1] = {0.5f}, s[1] = {0.5f}, v[1] = {0.5f}, l[1] = {0.5f};
    ASSERT_EQ(nxBWToneMapping(nullptr, &in, &out, h, s, v, l, 1), 1);
    EXPECT_EQ(sample(in, 2, 1, 1), 32767);
    EXPECT_EQ(sample(out, 2, 1, 1), 32766);
}

// Mask 0 keeps the input, and the last argument turns the mask round, so a full mask with it set
// keeps the input too. With a full mask and no inversion, value and saturation come from the
// colour record while hue stays at the input's 1000.
TEST(BWOperations, SelectiveColourThroughTheMask) {
    NXPImage in = makeRecord(IMTYPE_16S, 20, 10, 3, [](int p, int, int) { return 1000 * (p + 1); });
    NXPImage col = makeRecord(IMTYPE_16S, 20, 10, 3, [](int p, int, int) { return 10000 + 5000 * p; });
    NXPImage zero = constRecord(IMTYPE_8U, 20, 10, 1, 0), full = constRecord(IMTYPE_8U, 20, 10, 1, 255);
    NXPImage a{}, b{}, c{};
    Releaser rel{{&in, &col, &zero, &full, &a, &b, &c}};
    ASSERT_EQ(nxBWSCAdjust(nullptr, &in, &a, &zero, &col, false), 1);
    EXPECT_EQ(maxDiff(a, in), 0);
    ASSERT_EQ(nxBWSCAdjust(nullptr, &in, &b, &full, &col, true), 1);
    EXPECT_EQ(maxDiff(b, in), 0);
    ASSERT_EQ(nxBWSCAdjust(nullptr, &in, &c, &full, &col, false), 1);
    EXPECT_EQ(sample(c, 2, 4, 4), 20000);
    // The mask weight is 255 * 128 = 32640 and not 32767, so even a full mask leaves the
    // saturation slightly below 15000, at 14942.
    EXPECT_EQ(sample(c, 1, 4, 4), static_cast<int>(std::lround(15000.0 * 32640 / 32767)));
    EXPECT_EQ(sample(c, 0, 4, 4), 1000);
}

// A square image gets square blocks of 1280, while a 1 to 4 shape halves the block along its short
// side. In these cases the overlap is two fifths of the shorter block side, 0.4 * 640 = 256, and
// the border is a quarter of the overlap plus one, 256 / 4 + 1 = 65.
TEST(Simplify, BlockGeometryFollowsTheProportions) {
    struct Case {
        int w, h, bw, bh, overlap, border;
    };
    for (const Case c : {Case{1000, 1000, 1280, 1280, 512, 129}, Case{1000, 4000, 640, 1280, 256, 65},
                         Case{4000, 1000, 1280, 640, 256, 65}}) {
        const nx::SimplifyPlan p = nx::simplifyBlockPlan(c.w, c.h, 3.0f);
        EXPECT_EQ(p.blockW, c.bw) << c.w << "x" << c.h;
        EXPECT_EQ(p.blockH, c.bh) << c.w << "x" << c.h;
        EXPECT_EQ(p.overlap, c.overlap) << c.w << "x" << c.h;
        EXPECT_EQ(p.border, c.border) << c.w << "x" << c.h;
    }
}

TEST(Simplify, RefusalsAndAWhiteBase) {
    NXPImage one = constRecord(IMTYPE_16S, 30, 20, 1, 100), eight = constRecord(IMTYPE_8U, 30, 20, 3, 100);
    NXPImage out{};
    Releaser rel{{&one, &eight, &out}};
    // Fixes the long parameter list except for the three things these checks vary: input, progress
    // and level2.
    auto run = [&](NXPImage* in, NXProgress* prog, float level2) {
        return nxSimplify(prog, in, &out, 0, 0, 0.0f, 0.0f, 0.0f, level2, 1.0f, 1.0f, 0.0f, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0);
    };
    nx::traceReset();
    EXPECT_EQ(run(&one, nullptr, 0.0f), -6);
    EXPECT_TRUE(traceHas("nxSimplify NERR -(char*): nxSimplify - in_p->numPlane != 3"));
    EXPECT_EQ(run(&eight, nullptr, 0.0f), -6);
    EXPECT_TRUE(traceHas("nxSimplify NERR -(char*): nxSimplify - in_p->type != 16S"));
    // Has to be checked before the successful run below, which fills the same record.
    EXPECT_EQ(out.numPlane, 0);

    NXPImage img = makeRecord(IMTYPE_16S, 300, 200, 3, colours);
    Releaser rel2{{&img}};
    ASSERT_EQ(run(&img, nullptr, 1.0f), 1);  // level2 above 0.99: all white
    EXPECT_EQ(sample(out, 0, 5, 5), 32767);
    EXPECT_EQ(sample(out, 2, 299, 199), 32767);
    int ctx = 0;
    NXProgress stop{100, 100, stopAtOnce, &ctx, 0};
    // A stop request must be honoured even when the result would be plain white, and the busy
    // counter must return to 0 afterwards.
    EXPECT_EQ(run(&img, &stop, 1.0f), 0);
    EXPECT_EQ(engineBusy, 0);
}

TEST(Simplify, NeutralLevelsFlattenSmallDetail) {
    // A speck of 4 pixels on a flat colour disappears with a size of 40 pixels of area.
    NXPImage img = makeRecord(IMTYPE_16S, 120, 80, 3, [](int p, int x, int y) {
        // The speck is 2 x 2 pixels at 30000 in all planes, far from the surrounding 8000, 10000
        // and 12000, so any trace of it would exceed the tolerance.
        return (x >= 50 && x < 52 && y >= 40 && y < 42) ? 30000 : 8000 + 2000 * p;
    });
    NXPImage out{};
    Releaser rel{{&img, &out}};
    // f1 = 0.5: size = 12 * (0.125 + 0.25 * 0.75 * 0.25) = 2.06 at this image size; use f1 = 1: 12.
    ASSERT_EQ(nxSimplify(nullptr, &img, &out, 0, 0, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0, 0, 0, 0, 0, 0, 0,
                         0),
              1);
    // Inside the former speck plane 0 must have taken the surrounding colour; the next check, well
    // away from it, shows that the flat area kept its own.
    EXPECT_NEAR(sample(out, 0, 50, 40), 8000, 200);
    EXPECT_NEAR(sample(out, 1, 10, 10), 10000, 200);
}
