#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "effecta_tone.h"
#include "nuvexcom.h"
#include "nxtest_records.h"

using namespace nxtest;

namespace {
// A textured 16-bit image: smooth gradients plus a fine pattern and a hard edge.
int texture(int p, int x, int y) {
    const int base = 6000 + 10 * x + 8 * y + 3000 * p;
    const int fine = ((x * 7 + y * 13) % 5) * 600;
    return std::min(32000, base + fine + (x > 300 ? 6000 : 0));
}

// Mean step between horizontal neighbours: the strength of the fine pattern.
double roughness(const NXPImage& r, int p, int x0, int x1, int y0, int y1) {
    double s = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) s += std::abs(sample(r, p, x + 1, y) - sample(r, p, x, y));
    return s / n;
}

int stopAfterFirst(int, int, void* c) { return ++*static_cast<int*>(c) > 2 ? 0 : 1; }
}  // namespace

TEST(SharpenDetail, DefaultsGiveAnExactCopyThroughTheCopyOperation) {
    NXPImage in = makeRecord(IMTYPE_16S, 600, 300, 3, texture), out{};
    Releaser rel{{&in, &out}};
    nx::traceReset();
    EXPECT_EQ(nxSharpenDetial(nullptr, &in, nullptr, &out, 1.f, 1.f, 1.f, 0.f, 0.f, 0.f), 1);
    EXPECT_EQ(maxDiff(in, out), 0);
    const std::string t = getErrMsg();
    const size_t a = t.find("nxSharpenDetail"), b = t.find("TIME END", a), c = t.find("nxCopyImage", b),
                 d = t.find("TIME END", c);
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos &&
                d != std::string::npos)
        << t;
    // Radius 0.9 at half scale is under half a pixel: sharpening is off whatever the gains.
    in.origImInfo.dec = 2;
    EXPECT_EQ(nxSharpenDetial(nullptr, &in, nullptr, &out, 0.9f, 3.f, 2.f, 0.f, 0.f, 0.f), 1);
    EXPECT_EQ(maxDiff(in, out), 0);
}

TEST(SharpenDetail, SharpensEdgesTileByTile) {
    for (int planes : {1, 3}) {
        NXPImage in = makeRecord(IMTYPE_16S, 700, 530, planes, texture), out{};
        Releaser rel{{&in, &out}};
        ASSERT_EQ(nxSharpenDetial(nullptr, &in, nullptr, &out, 2.f, 2.f, 1.f, 0.01f, 0.f, 0.f), 1);
        EXPECT_EQ(out.numPlane, planes);
        // The fine pattern gains contrast, also across tile seams (tiles of 512).
        EXPECT_GT(roughness(out, 0, 50, 250, 50, 250), 1.5 * roughness(in, 0, 50, 250, 50, 250));
        EXPECT_GT(roughness(out, 0, 480, 560, 480, 520), 1.5 * roughness(in, 0, 480, 560, 480, 520));
    }
}

TEST(SharpenDetail, DetailStepRoundTripsAndRemovesDetail) {
    // A detail curve that does nothing: base + detail is the input again (grey: no twists).
    NXPImage in = makeRecord(IMTYPE_16S, 600, 560, 1, texture), out{}, smooth{};
    Releaser rel{{&in, &out, &smooth}};
    ASSERT_EQ(nxSharpenDetial(nullptr, &in, nullptr, &out, 1.f, 1.f, 1.f, 0.f, 2e-5f, 0.f), 1);
    EXPECT_LE(maxDiff(in, out), 2);
    // detailK -1 keeps only the smooth base: the fine pattern is gone, the edge stays.
    ASSERT_EQ(nxSharpenDetial(nullptr, &in, nullptr, &smooth, 1.f, 1.f, 1.f, 0.f, -1.f, 0.f), 1);
    EXPECT_LT(roughness(smooth, 0, 100, 200, 100, 200), 0.3 * roughness(in, 0, 100, 200, 100, 200));
    EXPECT_GT(sample(smooth, 0, 305, 280) - sample(smooth, 0, 295, 280), 5000);
}

TEST(SharpenDetail, RefusesBadRecordsAndStops) {
    NXPImage two = constRecord(IMTYPE_16S, 20, 20, 2, 100), out{};
    Releaser rel{{&two, &out}};
    EXPECT_EQ(nxSharpenDetial(nullptr, &two, nullptr, &out, 2.f, 2.f, 1.f, 0.f, 0.f, 0.f), -6);
    EXPECT_NE(std::string(getErrMsg()).find("nxSharpenDetial - in_p->type != IMTYPE_16S"), std::string::npos);
    EXPECT_EQ(nxSharpenDetial(nullptr, nullptr, nullptr, &out, 2.f, 2.f, 1.f, 0.f, 0.f, 0.f), -6);

    NXPImage big = makeRecord(IMTYPE_16S, 1200, 500, 1, texture), o2{};
    Releaser rel2{{&big, &o2}};
    int calls = 0;
    NXProgress p{1000, 1000, stopAfterFirst, &calls, 0};
    EXPECT_EQ(nxSharpenDetial(&p, &big, nullptr, &o2, 2.f, 2.f, 1.f, 0.f, 0.f, 0.f), 0);
    EXPECT_EQ(p.current, 1000);
    EXPECT_EQ(engineBusy, 0);
}

TEST(Adjustment, NeutralControlsKeepTheImage) {
    NXPImage grey = makeRecord(IMTYPE_16S, 530, 300, 1, texture),
             colour = makeRecord(IMTYPE_16S, 530, 300, 3, texture);
    NXPImage o1{}, o2{};
    Releaser rel{{&grey, &colour, &o1, &o2}};
    ASSERT_EQ(nxAdjustment(nullptr, &grey, &o1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(maxDiff(grey, o1), 0);
    ASSERT_EQ(nxAdjustment(nullptr, &colour, &o2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_LE(maxDiff(colour, o2), 12);  // the twists' matrices are inverse only to four digits
    ASSERT_EQ(nxAdjustment(nullptr, &grey, &o1, 1, 1.f, 0, 0.5f, 0.5f, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(maxDiff(grey, o1), 0);  // linear mode ignores shadow and highlight
}

TEST(Adjustment, LumaAndChromaControls) {
    NXPImage grey = makeRecord(IMTYPE_16S, 100, 80, 1, texture),
             colour = makeRecord(IMTYPE_16S, 100, 80, 3, texture);
    NXPImage out{};
    Releaser rel{{&grey, &colour, &out}};
    ASSERT_EQ(nxAdjustment(nullptr, &grey, &out, 1, 0.f, 0.f, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(sample(out, 0, 50, 40), 0);  // linear brightness 0
    ASSERT_EQ(nxAdjustment(nullptr, &grey, &out, 1, 0.5f, 0.25f, 0, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_NEAR(sample(out, 0, 50, 40), 0.5 * sample(grey, 0, 50, 40) + 0.25 * 32767, 1.0);
    ASSERT_EQ(nxAdjustment(nullptr, &grey, &out, 0, 0.3f, -1.f, 0.2f, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(sample(out, 0, 10, 10), 16384);  // contrast -1: flat 0.5
    NXPImage bright = constRecord(IMTYPE_16S, 40, 30, 1, 20000);
    Releaser relB{{&bright}};
    // Highlight alone bends the curve: the upper anchor (0.8, 1.2) lifts 0.61 to about 0.757.
    ASSERT_EQ(nxAdjustment(nullptr, &bright, &out, 0, 0, 0, 0, 0.8f, 0, 0, 0, 0, 0), 1);
    EXPECT_NEAR(sample(out, 0, 20, 15), 0.757 * 32767, 150);

    ASSERT_EQ(nxAdjustment(nullptr, &colour, &out, 0, 0, 0, 0, 0, -1.f, 0, 0, 0, 0), 1);
    for (int x : {5, 50, 95}) {  // saturation -1: grey
        EXPECT_NEAR(sample(out, 0, x, 30), sample(out, 1, x, 30), 12);
        EXPECT_NEAR(sample(out, 2, x, 30), sample(out, 1, x, 30), 12);
    }
    NXPImage two = constRecord(IMTYPE_16S, 10, 10, 2, 5);
    Releaser rel2{{&two}};
    EXPECT_EQ(nxAdjustment(nullptr, &two, &out, 0, 0.2f, 0, 0, 0, 0, 0, 0, 0, 0), -6);
}

TEST(BrightnessContrast, GainOffsetOnEveryPlane) {
    NXPImage in = constRecord(IMTYPE_16S, 300, 280, 4, 16384), out{};
    Releaser rel{{&in, &out}};
    ASSERT_EQ(nxBrightnessContrast(nullptr, &in, &out, 1.f, 0.f), 1);
    EXPECT_EQ(maxDiff(in, out), 0);
    ASSERT_EQ(nxBrightnessContrast(nullptr, &in, &out, 2.f, 0.f), 1);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(sample(out, p, 299, 279), 32767) << p;
    ASSERT_EQ(nxBrightnessContrast(nullptr, &in, &out, 0.5f, 0.1f), 1);
    EXPECT_NEAR(sample(out, 3, 150, 100), 8192 + 3276.7, 1);
    EXPECT_EQ(nxBrightnessContrast(nullptr, nullptr, &out, 2.f, 0.f), -6);

    NXPImage mask = constRecord(IMTYPE_8U, 300, 280, 1, 0);
    Releaser rel2{{&mask}};
    EXPECT_EQ(nxSolarisation(nullptr, &in, &out, &mask), 1);
    EXPECT_EQ(maxDiff(in, out), 0);
    EXPECT_EQ(nxSolarisation(nullptr, &in, &out, nullptr), -6);
}

// Small previews and thumbnails (fewer than 48 rows) get their detail boost too instead of
// being refused because the block cannot be cut into two overlapping halves.
TEST(SharpenDetail, DetailBoostWorksOnImagesOfFewRows) {
    for (int h : {1, 7, 20, 47, 48, 60}) {
        NXPImage in = makeRecord(IMTYPE_16S, 50, h, 3,
                                 [](int p, int x, int y) { return 8000 + ((x * 7 + y * 13 + p) % 9) * 900; });
        NXPImage out{};
        Releaser rel{{&in, &out}};
        ASSERT_EQ(nxSharpenDetial(nullptr, &in, nullptr, &out, 1, 1, 1, 0, 0, 1.0f), 1) << h;
        EXPECT_GT(maxDiff(in, out), 0) << h;  // the texture was boosted
    }
}
