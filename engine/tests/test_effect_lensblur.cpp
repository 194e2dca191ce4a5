#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "nuvexcom.h"
#include "nxrandom.h"
#include "nxtest_records.h"

using namespace nxtest;

namespace {

// A dark textured background (about 1500) in three 16-bit planes.
int texture(int p, int x, int y) { return 1500 + ((x * 37 + y * 91 + p * 53) % 301) - 150; }

NXPImage photo(int w, int h) { return makeRecord(IMTYPE_16S, w, h, 3, texture); }

bool samePlanes(const NXPImage& a, const NXPImage& b) {
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (sample(a, p, x, y) != sample(b, p, x, y)) return false;
    return true;
}

// Flat pentagon (straight blades, no rotation) of the given size.
NXPImage pentagon(int size) {
    NXPImage ap{};
    nxLensAperture(nullptr, &ap, size, 5, 0.0f, 0.0f, 0.0f, 0.0f);
    return ap;
}

int stopAlways(int, int, void*) { return 0; }
int goOn(int, int, void*) { return 1; }

}  // namespace

TEST(LensBlur, AmountZeroOrAnUnblurredMapCopiesTheInput) {
    NXPImage in = photo(64, 48), ap = pentagon(25), out{};
    NXPImage full = constRecord(IMTYPE_8U, 64, 48, 1, 255);
    Releaser rel{{&in, &ap, &full, &out}};
    ASSERT_EQ(nxLensBlur(nullptr, &in, &out, &full, &ap, 0, 0.0f, 0.0f, 1.0f), 1);
    EXPECT_TRUE(samePlanes(in, out));
    // 255 inverted is 0 everywhere: nothing to blur.
    ASSERT_EQ(nxLensBlur(nullptr, &in, &out, &full, &ap, 1, 1.0f, 0.0f, 1.0f), 1);
    EXPECT_TRUE(samePlanes(in, out));
}

TEST(LensBlur, RefusesRecordsItCannotReadBeforeTouchingProgress) {
    NXPImage in = photo(16, 12), ap = pentagon(9), mask = constRecord(IMTYPE_8U, 16, 12, 1, 255);
    NXPImage small = constRecord(IMTYPE_8U, 15, 12, 1, 255), mask16 = constRecord(IMTYPE_16S, 16, 12, 1, 255);
    NXPImage grey = constRecord(IMTYPE_8U, 16, 12, 3, 9), onePlane = constRecord(IMTYPE_16S, 16, 12, 1, 9);
    NXPImage oblong = constRecord(IMTYPE_16S, 9, 8, 3, 9), twoPlanes = constRecord(IMTYPE_16S, 9, 9, 2, 9);
    NXPImage preview = photo(16, 12), out{};
    preview.origImInfo.dec = 0;
    Releaser rel{{&in, &ap, &mask, &small, &mask16, &grey, &onePlane, &oblong, &twoPlanes, &preview, &out}};
    struct Case {
        NXPImage *in, *out, *mask, *ap;
        const char* text;
    } cases[] = {
        {nullptr, &out, &mask, &ap, "nxLensBlur - !in_p || !out_p"},
        {&in, nullptr, &mask, &ap, "nxLensBlur - !in_p || !out_p"},
        {&grey, &out, &mask, &ap, "nxLensBlur - in_p->type != 16S"},
        {&onePlane, &out, &mask, &ap, "nxLensBlur - in_p->numPlane < 3"},
        {&in, &out, nullptr, &ap, "nxLensBlur - mask_p is not an 8-bit plane covering in_p"},
        {&in, &out, &small, &ap, "nxLensBlur - mask_p is not an 8-bit plane covering in_p"},
        {&in, &out, &mask16, &ap, "nxLensBlur - mask_p is not an 8-bit plane covering in_p"},
        {&in, &out, &mask, nullptr, "nxLensBlur - aperture_p is not three square 16-bit planes"},
        {&in, &out, &mask, &oblong, "nxLensBlur - aperture_p is not three square 16-bit planes"},
        {&in, &out, &mask, &twoPlanes, "nxLensBlur - aperture_p is not three square 16-bit planes"},
        {&preview, &out, &mask, &ap, "nxLensBlur - in_p->origImInfo.dec < 1"},
        {&in, &mask, &mask, &ap, "nxLensBlur - out_p is mask_p or aperture_p"},
        {&in, &ap, &mask, &ap, "nxLensBlur - out_p is mask_p or aperture_p"},
    };
    for (const Case& c : cases) {
        nx::traceReset();
        int ctx = 0;
        NXProgress prog{100, 50, goOn, &ctx, 10};
        EXPECT_EQ(nxLensBlur(&prog, c.in, c.out, c.mask, c.ap, 1, 1.0f, 0.0f, 1.0f), -6) << c.text;
        EXPECT_EQ(std::string(getErrMsg()).find(std::string("nxLensblur \n") + c.text + "TIME END: "), 0u)
            << c.text;
        // The guard is built only after the output is prepared: the record is as it was.
        EXPECT_EQ(prog.current, 10);
        EXPECT_EQ(prog.total, 50);
        EXPECT_EQ(engineBusy, 0);
    }
    EXPECT_EQ(sample(mask, 0, 3, 3), 255);
    EXPECT_EQ(ap.width, 9);
}

TEST(LensBlur, StopRequestEndsTheBlurWithZero) {
    NXPImage in = photo(64, 48), ap = pentagon(25), out{};
    NXPImage full = constRecord(IMTYPE_8U, 64, 48, 1, 255);
    Releaser rel{{&in, &ap, &full, &out}};
    int ctx = 0;
    NXProgress prog{1000, 1000, stopAlways, &ctx, 0};
    nx::traceReset();
    EXPECT_EQ(nxLensBlur(&prog, &in, &out, &full, &ap, 0, 1.0f, 0.0f, 1.0f), 0);
    EXPECT_EQ(engineBusy, 0);
    EXPECT_EQ(prog.current, 1000);
    EXPECT_NE(std::string(getErrMsg()).find("TIME END: "), std::string::npos);
}

// Bright dots on a dark textured photograph become discs of the aperture's shape: at the
// strength where the blur radius equals the aperture's own half size the disc is the aperture
// itself, at twice that strength (or the same strength on a preview at half the resolution)
// it is scaled accordingly.
TEST(LensBlur, BrightDotsBecomeDiscsOfTheAperture) {
    const int W = 25, side = 200;
    const int dots[4][2] = {{50, 50}, {150, 50}, {50, 150}, {150, 150}};
    NXPImage bg = photo(side, side), dotted = photo(side, side), ap = pentagon(W);
    NXPImage map = constRecord(IMTYPE_8U, side, side, 1, 255), outBg{}, outDots{};
    Releaser rel{{&bg, &dotted, &ap, &map, &outBg, &outDots}};
    for (const auto& d : dots)
        for (int p = 0; p < 3; ++p)
            reinterpret_cast<short*>(static_cast<char*>(dotted.plane[p]) + d[1] * dotted.step)[d[0]] = 32767;

    // Aperture support: samples above half of the aperture's peak, about its centre.
    const int c = W / 2;
    const int apPeak = sample(ap, 0, c, c);
    int apArea = 0;
    for (int y = 0; y < W; ++y)
        for (int x = 0; x < W; ++x) apArea += 2 * sample(ap, 0, x, y) > apPeak;
    ASSERT_GT(apArea, 150);

    // The blur radius at full strength is (W / 2) * 2 * amount: amount 0.5 gives W / 2, the
    // aperture's own radius, so the kernel is the aperture at its drawn size.
    struct Case {
        float amount;
        int dec;
        double scale;  // expected disc size relative to the aperture
    } cases[] = {{0.5f, 1, 1.0}, {1.0f, 1, 2.0}, {1.0f, 2, 1.0}};
    for (const Case& cs : cases) {
        bg.origImInfo.dec = dotted.origImInfo.dec = cs.dec;
        ASSERT_EQ(nxLensBlur(nullptr, &bg, &outBg, &map, &ap, 0, cs.amount, 0.0f, 1.0f), 1);
        ASSERT_EQ(nxLensBlur(nullptr, &dotted, &outDots, &map, &ap, 0, cs.amount, 0.0f, 1.0f), 1);
        for (int p = 0; p < 3; ++p)
            for (const auto& d : dots) {
                // The dot's own light: the blurred photograph minus the blurred background.
                const int r = static_cast<int>(0.5 * W * cs.scale) + 3;
                double sum = 0, peak = 0;
                for (int y = d[1] - r; y <= d[1] + r; ++y)
                    for (int x = d[0] - r; x <= d[0] + r; ++x) {
                        const double v = sample(outDots, p, x, y) - sample(outBg, p, x, y);
                        sum += v;
                        peak = std::max(peak, v);
                    }
                // The light is kept: the dot's excess over its background.
                const double excess = 32767.0 - texture(p, d[0], d[1]);
                EXPECT_NEAR(sum / excess, 1.0, 0.03) << cs.amount << " " << cs.dec;
                int area = 0, inside = 0, outside = 0;
                for (int y = d[1] - r; y <= d[1] + r; ++y)
                    for (int x = d[0] - r; x <= d[0] + r; ++x) {
                        const bool lit = 2 * (sample(outDots, p, x, y) - sample(outBg, p, x, y)) > peak;
                        area += lit;
                        if (cs.scale != 1.0) continue;
                        const int ax = x - d[0] + c, ay = y - d[1] + c;
                        const bool inAp =
                            ax >= 0 && ay >= 0 && ax < W && ay < W && 2 * sample(ap, 0, ax, ay) > apPeak;
                        inside += lit && inAp;
                        outside += lit != inAp;
                    }
                // The disc covers the aperture's area scaled by the blur; at scale 1 it is the
                // aperture's own shape, pixel for pixel up to its rim.
                EXPECT_NEAR(area / (apArea * cs.scale * cs.scale), 1.0, 0.12) << cs.amount << " " << cs.dec;
                if (cs.scale == 1.0) {
                    EXPECT_GT(inside, apArea * 0.9);
                    EXPECT_LT(outside, apArea * 0.1);
                }
            }
    }
    // A preview at half the resolution blurs exactly like half the strength at full size.
    NXPImage half{};
    Releaser relHalf{{&half}};
    dotted.origImInfo.dec = 1;
    ASSERT_EQ(nxLensBlur(nullptr, &dotted, &half, &map, &ap, 0, 0.5f, 0.0f, 1.0f), 1);
    EXPECT_TRUE(samePlanes(half, outDots));
}

// The tilt-and-shift blur at the filter's defaults: a dithered band mask, then the lens blur
// through it. Every run of the same picture gives the same result, with one worker or many,
// whatever else in the process does with the C library's generator (the program's script engine
// reseeds it from the clock at start-up). The dither moves the blur map's extremes and with them
// the blur levels, so a dither that followed that generator came out in one of two ways.
TEST(LensBlur, DitheredBandBlurIsTheSameOnEveryRun) {
    const int w = 96, h = 64;
    NXPImage in = makeRecord(IMTYPE_16S, w, h, 3, [](int p, int x, int y) {
        return ((x / 6 + y / 6) % 2 ? 24000 : 4000) + 97 * ((x * 13 + y * 7 + p * 31) % 41);
    });
    NXPImage blank = constRecord(IMTYPE_8U, w, h, 1, 0);
    Releaser rel{{&in, &blank}};
    const int saved = omp_get_max_threads();
    auto run = [&](int workers, unsigned libcSeed, NXPImage& out) {
        omp_set_num_threads(workers);
        std::srand(libcSeed);
        nx::srand(1);  // the engine's generator as at load
        NXPImage ap{}, mask{};
        Releaser relRun{{&ap, &mask}};
        ASSERT_EQ(nxLensAperture(nullptr, &ap, 101, 0, -0.2f, 30.0f, 0.3f, 0.0f), 1);
        ASSERT_EQ(nxNaturalMaskGen(nullptr, &blank, &mask, 1, h / 2, w / 2, 0.45f, 0.0f, 0.7f, 0.0f, false),
                  1);
        ASSERT_EQ(nxLensBlur(nullptr, &in, &out, &mask, &ap, 1, 0.6f, 0.0f, 0.85f), 1);
    };
    NXPImage reference{};
    Releaser relRef{{&reference}};
    run(1, 1, reference);
    // The band across the middle stays sharp, the rows near the top are blurred (the squares'
    // 20000-level steps spread out).
    double top = 0, middle = 0;
    for (int p = 0; p < 3; ++p)
        for (int x = 0; x < w; ++x) {
            top += std::abs(sample(reference, p, x, 2) - sample(in, p, x, 2));
            middle += std::abs(sample(reference, p, x, h / 2) - sample(in, p, x, h / 2));
        }
    EXPECT_GT(top, 3 * w * 1000.0);
    EXPECT_LT(middle, top / 20.0);
    int k = 0;
    for (int workers : {1, 2, 8})
        for (int again = 0; again < 4; ++again, ++k) {
            NXPImage out{};
            Releaser relOut{{&out}};
            run(workers, 7919u * static_cast<unsigned>(k + 2), out);
            EXPECT_EQ(maxDiff(out, reference), 0) << workers << " workers, run " << again;
        }
    omp_set_num_threads(saved);
}

namespace {
// Mean absolute change of the three planes over a band of columns.
double change(const NXPImage& a, const NXPImage& b, int x0, int x1) {
    double s = 0;
    int n = 0;
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < a.height; ++y)
            for (int x = x0; x < x1; ++x, ++n) s += std::abs(sample(a, p, x, y) - sample(b, p, x, y));
    return s / n;
}
}  // namespace

TEST(LensBlurDOF, FocusSelectsThePasses) {
    // Near (depth 0) on the left, far (depth 255) on the right, a fine checkerboard to blur.
    const int w = 160, h = 40;
    NXPImage in = makeRecord(IMTYPE_16S, w, h, 3,
                             [](int, int x, int y) { return ((x / 2 + y / 2) % 2) ? 3000 : 1000; });
    NXPImage depth = makeRecord(IMTYPE_8U, w, h, 1, [w](int, int x, int) { return x < w / 2 ? 0 : 255; });
    NXPImage ap = pentagon(15), out{};
    Releaser rel{{&in, &depth, &ap, &out}};
    // focus 0: only what lies behind is blurred; 255: only what lies in front; 128: both.
    struct Case {
        int focus;
        bool nearBlurred, farBlurred;
    } cases[] = {{0, false, true}, {255, true, false}, {128, true, true}, {300, true, false}};
    for (const Case& c : cases) {
        ASSERT_EQ(nxLensBlurDOF(nullptr, &in, &out, &depth, &ap, c.focus, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f), 1);
        const double nearChange = change(in, out, 0, 40), farChange = change(in, out, 120, w);
        // A sharp region keeps the faint blur of the smallest level; a blurred one loses the
        // checkerboard (a change of about 1000).
        if (c.nearBlurred)
            EXPECT_GT(nearChange, 500) << c.focus;
        else
            EXPECT_LT(nearChange, 50) << c.focus;
        if (c.farBlurred)
            EXPECT_GT(farChange, 500) << c.focus;
        else
            EXPECT_LT(farChange, 50) << c.focus;
    }
    int ctx = 0;
    NXProgress prog{1000, 1000, stopAlways, &ctx, 0};
    EXPECT_EQ(nxLensBlurDOF(&prog, &in, &out, &depth, &ap, 128, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f), 0);
    EXPECT_EQ(prog.current, 1000);
    EXPECT_EQ(engineBusy, 0);
}

TEST(LensBlurDOF, RefusesMissingOrSmallRecords) {
    NXPImage in = photo(16, 12), ap = pentagon(9), depth = constRecord(IMTYPE_8U, 16, 12, 1, 9);
    NXPImage small = constRecord(IMTYPE_8U, 16, 11, 1, 9), preview = photo(16, 12), out{};
    preview.origImInfo.dec = 0;
    Releaser rel{{&in, &ap, &depth, &small, &preview, &out}};
    struct Case {
        NXPImage *in, *out, *depth, *ap;
        const char* text;
    } cases[] = {
        {nullptr, &out, &depth, &ap, "nxLensBlurDOF - !in_p || !out_p"},
        {&in, &out, &small, &ap, "nxLensBlurDOF - depthMap_p is not an 8-bit plane covering in_p"},
        {&in, &out, &depth, nullptr, "nxLensBlurDOF - aperture_p is not three square 16-bit planes"},
        {&preview, &out, &depth, &ap, "nxLensBlurDOF - in_p->origImInfo.dec < 1"},
        {&in, &depth, &depth, &ap, "nxLensBlurDOF - out_p is depthMap_p or aperture_p"},
    };
    for (const Case& c : cases) {
        nx::traceReset();
        int ctx = 0;
        NXProgress prog{100, 50, goOn, &ctx, 10};
        EXPECT_EQ(nxLensBlurDOF(&prog, c.in, c.out, c.depth, c.ap, 128, 10.0f, 1.0f, 1.0f, 0.0f, 1.0f), -6);
        EXPECT_EQ(std::string(getErrMsg()).find(std::string("nxLensBlurDOF") + c.text + "TIME END: "), 0u)
            << c.text;
        // This operation's guard exists before its checks: the failure ends its share.
        EXPECT_EQ(prog.current, 110);
        EXPECT_EQ(prog.total, 110);
    }
}

TEST(DepthMapToBlurMap, MapsDepthsThroughTheZoneOfSharpness) {
    NXPImage depth = makeRecord(IMTYPE_8U, 256, 2, 1, [](int, int x, int) { return x; }), map{};
    Releaser rel{{&depth, &map}};
    ASSERT_EQ(nxDepthMapToBlurMap(nullptr, &depth, &map, 128, 64.0f, 0.0f), 1);
    // near 96 (slope 255/96), far 160 (slope 255/95).
    const int expect[][2] = {{0, 255}, {48, 127}, {95, 2}, {96, 0}, {128, 0}, {160, 0}, {161, 2}, {255, 255}};
    for (const auto& e : expect) EXPECT_EQ(sample(map, 0, e[0], 1), e[1]) << e[0];
    EXPECT_EQ(map.width, 256);
    EXPECT_EQ(map.type, IMTYPE_8U);
}

TEST(DepthMapToBlurMap, FeatherIsMeasuredInSourcePixels) {
    // focus 0, dof 0 maps depth v to v: a hard step from 0 to 255 in the middle.
    NXPImage depth = makeRecord(IMTYPE_8U, 400, 4, 1, [](int, int x, int) { return x < 200 ? 0 : 255; }),
             map{};
    Releaser rel{{&depth, &map}};
    auto softSamples = [&](float feather, int dec) {
        depth.origImInfo.dec = dec;
        EXPECT_EQ(nxDepthMapToBlurMap(nullptr, &depth, &map, 0, 0.0f, feather), 1);
        int n = 0;
        for (int x = 0; x < 400; ++x) n += sample(map, 0, x, 2) > 0 && sample(map, 0, x, 2) < 255;
        return n;
    };
    EXPECT_EQ(softSamples(0.0f, 1), 0);
    EXPECT_EQ(softSamples(1.8f, 2), 0);  // 0.9 record pixels: below one, no smoothing
    const int two = softSamples(2.0f, 1), four = softSamples(4.0f, 1), thirty = softSamples(30.0f, 1);
    EXPECT_GT(two, 4);
    EXPECT_GT(four, two);
    EXPECT_GT(thirty, 3 * four);           // blurred on a copy reduced to 4/30 with sigma 30
    EXPECT_EQ(softSamples(4.0f, 2), two);  // 4 source pixels at dec 2 are 2 record pixels
}

TEST(DepthMapToBlurMap, RefusesBadRecordsAndFeathers) {
    NXPImage depth = constRecord(IMTYPE_8U, 8, 8, 1, 9), deep = constRecord(IMTYPE_16S, 8, 8, 1, 9), map{};
    NXPImage preview = constRecord(IMTYPE_8U, 8, 8, 1, 9);
    preview.origImInfo.dec = 0;
    Releaser rel{{&depth, &deep, &preview, &map}};
    struct Case {
        NXPImage *depth, *map;
        float feather;
        const char* text;
    } cases[] = {
        {nullptr, &map, 0.0f, "nxDepthMapToBlurMap - !depthIn_p || !blurMapOut_p"},
        {&depth, nullptr, 0.0f, "nxDepthMapToBlurMap - !depthIn_p || !blurMapOut_p"},
        {&deep, &map, 0.0f, "nxDepthMapToBlurMap - depthIn_p->type != IMTYPE_8U || depthIn_p->numPlane != 1"},
        {&depth, &map, 30.5f, "nxDepthMapToBlurMap - feather<0 || feather>30"},
        {&depth, &map, -1.0f, "nxDepthMapToBlurMap - feather<0 || feather>30"},
        {&depth, &map, NAN, "nxDepthMapToBlurMap - feather<0 || feather>30"},
        {&preview, &map, 5.0f, "nxDepthMapToBlurMap - depthIn_p->origImInfo.dec < 1"},
    };
    for (const Case& c : cases) {
        nx::traceReset();
        EXPECT_EQ(nxDepthMapToBlurMap(nullptr, c.depth, c.map, 128, 10.0f, c.feather), -6) << c.text;
        EXPECT_NE(std::string(getErrMsg()).find(c.text), std::string::npos) << c.text;
    }
}
