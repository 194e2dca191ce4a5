#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "nuvexcom.h"
#include "nxtest_records.h"

using namespace nxtest;

namespace {
double meanOf(const NXPImage& r, int p) {
    double s = 0;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) s += sample(r, p, x, y);
    return s / (r.width * r.height);
}

bool traced(const char* text) { return std::string(getErrMsg()).find(text) != std::string::npos; }

int stopAtFirst(int, int, void* c) { return ++*static_cast<int*>(c) > 1 ? 0 : 1; }

// A dark colour photograph stand-in: a dim gradient with a coloured patch.
int darkScene(int p, int x, int y) {
    const int v = 1500 + 20 * x + 10 * y;
    return (x > 40 && x < 80 && y > 20 && y < 50) ? (p == 0 ? 9000 : 2500) : v + 300 * p;
}
}  // namespace

TEST(AdaptiveExposureOp, NeutralSettingsAndStrengths) {
    NXPImage in = makeRecord(IMTYPE_16S, 160, 90, 3, darkScene), out{};
    Releaser rel{{&in, &out}};
    // adaptExp 0: no equalisation and no curve; only the HLS round trip.
    ASSERT_EQ(nxAdaptiveExposure(nullptr, &in, &out, 0.f, 20.f, 0.f, 0.f, 0.f, 0.f, 0.f), 1);
    EXPECT_LE(maxDiff(in, out), 8);
    // Full strength (no clipping) equalises the dark image, which lifts it.
    ASSERT_EQ(nxAdaptiveExposure(nullptr, &in, &out, 1.f, 20.f, 0.f, 0.f, 0.f, 0.f, 0.f), 1);
    EXPECT_GT(meanOf(out, 1), 1.5 * meanOf(in, 1));
    // Brightness drives the tone curve on its own.
    ASSERT_EQ(nxAdaptiveExposure(nullptr, &in, &out, 0.f, 20.f, 0.f, 1.f, 0.f, 0.f, 0.f), 1);
    EXPECT_GT(meanOf(out, 1), 1.2 * meanOf(in, 1));

    NXPImage grey = makeRecord(IMTYPE_16S, 160, 90, 1, darkScene), g2{};
    Releaser relG{{&grey, &g2}};
    ASSERT_EQ(nxAdaptiveExposure(nullptr, &grey, &g2, 0.f, 20.f, 0.f, 0.f, 0.f, 0.f, 5.f), 1);
    EXPECT_EQ(maxDiff(grey, g2), 0);  // grey: exact, and the saturation has no effect
}

TEST(AdaptiveExposureOp, SaturationScalesTheHlsSaturation) {
    // (20000, 10000, 10000): L 15000, S 1/3; doubled, S 2/3 gives (25000, 5000, 5000).
    NXPImage in = makeRecord(IMTYPE_16S, 8, 8, 3, [](int p, int, int) { return p == 0 ? 20000 : 10000; }),
             out{};
    Releaser rel{{&in, &out}};
    ASSERT_EQ(nxAdaptiveExposure(nullptr, &in, &out, 0.f, 20.f, 0.f, 0.f, 0.f, 0.f, 1.f), 1);
    EXPECT_NEAR(sample(out, 0, 3, 3), 25000, 10);
    EXPECT_NEAR(sample(out, 1, 3, 3), 5000, 10);
    ASSERT_EQ(nxAdaptiveExposureDetail(nullptr, &in, &out, 0, 0.f, 20.f, 0.f, 0.f, 0.f, 0.f, 0.005f, 0.f,
                                       10.f, 1.f, 1.f),
              1);
    EXPECT_NEAR(sample(out, 0, 3, 3), 20000, 8);
}

TEST(AdaptiveExposureOp, VanishingRegionsMeanOneCellAcrossThePicture) {
    // Regions of 1e-30 ask for cells far wider than the picture, as 1e-6 does: one cell either
    // way, not a size that wraps round to the smallest cells.
    NXPImage in = makeRecord(IMTYPE_16S, 40, 30, 3, darkScene), a{}, b{};
    Releaser rel{{&in, &a, &b}};
    ASSERT_EQ(nxAdaptiveExposure(nullptr, &in, &a, 0.5f, 1e-30f, 0.2f, 0.1f, 0.1f, 0.1f, 1.f), 1);
    ASSERT_EQ(nxAdaptiveExposure(nullptr, &in, &b, 0.5f, 1e-6f, 0.2f, 0.1f, 0.1f, 0.1f, 1.f), 1);
    EXPECT_EQ(maxDiff(a, b), 0);
}

TEST(AdaptiveExposureOp, RefusalsAndStop) {
    NXPImage in = makeRecord(IMTYPE_16S, 40, 30, 3, darkScene), two = constRecord(IMTYPE_16S, 8, 8, 2, 5),
             out{};
    Releaser rel{{&in, &two, &out}};
    EXPECT_EQ(nxAdaptiveExposure(nullptr, &in, &out, 0.5f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f), -6);
    EXPECT_TRUE(traced("nxAdaptiveExposure NERR -(char*): regions <= 0\n"));
    EXPECT_EQ(nxAdaptiveExposure(nullptr, &two, &out, 0.5f, 20.f, 0.f, 0.f, 0.f, 0.f, 0.f), -6);
    EXPECT_EQ(nxAdaptiveExposureDetail(nullptr, nullptr, &out, 1, 0.5f, 20.f, 0, 0, 0, 0, 0, 0.1f, 8, 2, 1),
              -6);
    EXPECT_TRUE(traced("nxAdaptiveExposureDetail NERR -(char*): !in_p || !out_p\n"));
    int calls = 0;
    NXProgress p{100, 100, stopAtFirst, &calls, 0};
    EXPECT_EQ(nxAdaptiveExposure(&p, &in, &out, 0.5f, 20.f, 0.f, 0.f, 0.f, 0.f, 0.f), 0);
    // Stopped after the lightness step: the output holds the hue, lightness, saturation planes.
    EXPECT_NEAR(sample(out, 1, 60 / 2, 35 / 2), (sample(in, 0, 30, 17) + sample(in, 2, 30, 17)) / 2, 10);
}

TEST(HLSColorSpaceAdjust, DefaultsAndWindowsCopy) {
    NXPImage in = makeRecord(IMTYPE_16S, 64, 48, 3, darkScene), out{};
    Releaser rel{{&in, &out}};
    for (float shift : {0.f, 2.f, 359.f}) {
        ASSERT_EQ(nxHLSColorSpaceAdjust(nullptr, &in, &out, 0.f, 20.f, 0.f, 0.f, shift), 1);
        EXPECT_EQ(maxDiff(in, out), 0) << shift;
    }
    ASSERT_EQ(nxHLSColorSpaceAdjust(nullptr, &in, &out, 0.f, 20.f, 0.01f, -0.01f, 0.f), 1);
    EXPECT_EQ(maxDiff(in, out), 0);
    NXPImage grey = constRecord(IMTYPE_16S, 8, 8, 1, 5);
    Releaser relG{{&grey}};
    EXPECT_EQ(nxHLSColorSpaceAdjust(nullptr, &grey, &out, 0.f, 20.f, 0.5f, 0.f, 0.f), -6);
    EXPECT_EQ(nxHLSColorSpaceAdjust(nullptr, &in, &out, 0.f, 0.f, 0.5f, 0.f, 0.f), -6);
    EXPECT_TRUE(traced("nxHLSColorSpaceAdjust NERR -(char*): hueSigma == 0\n"));
}

TEST(HLSColorSpaceAdjust, ActsOnTheChosenHueOnly) {
    // Left half bright red (hue 0), right half bright blue (hue 2/3 of a turn).
    auto scene = [](int p, int x, int) {
        const bool red = x < 40;
        return red ? (p == 0 ? 30000 : 9000) : (p == 2 ? 30000 : 9000);
    };
    NXPImage in = makeRecord(IMTYPE_16S, 80, 60, 3, scene), out{};
    Releaser rel{{&in, &out}};
    // Saturation -1 at the red hue: the weight is 255 * V / 32767 = 234 (30000 / 128), so red's
    // saturation 0.7 becomes 0.7 / (1 + 234 / 255) = 0.365 and the darker channels rise to
    // 30000 * (1 - 0.365) = 19049. Blue stays.
    ASSERT_EQ(nxHLSColorSpaceAdjust(nullptr, &in, &out, 0.f, 2000.f, 0.f, -1.f, 0.f), 1);
    EXPECT_NEAR(sample(out, 1, 10, 30), 19049, 30);
    EXPECT_NEAR(sample(out, 0, 10, 30), 30000, 20);
    EXPECT_NEAR(sample(out, 1, 70, 30), 9000, 20);
    // A hue turn of 2.5 degrees runs the analysis and moves the red hue only.
    ASSERT_EQ(nxHLSColorSpaceAdjust(nullptr, &in, &out, 0.f, 2000.f, 0.f, 0.f, 2.5f), 1);
    EXPECT_GT(
        std::abs(sample(out, 2, 10, 30) - sample(in, 2, 10, 30)) + std::abs(sample(out, 1, 10, 30) - 9000),
        100);
    EXPECT_NEAR(sample(out, 0, 70, 30), 9000, 20);
}

TEST(TemperatureOp, GainsStopAndPlaneCount) {
    NXPImage in = constRecord(IMTYPE_16S, 300, 200, 3, 16384), out{};
    Releaser rel{{&in, &out}};
    ASSERT_EQ(nxTemperature(nullptr, &in, &out, 6500), 1);
    EXPECT_EQ(maxDiff(in, out), 0);
    ASSERT_EQ(nxTemperature(nullptr, &in, &out, 3000), 1);
    EXPECT_NEAR(sample(out, 0, 150, 100), 9654, 3);
    EXPECT_NEAR(sample(out, 1, 150, 100), 19083, 3);
    EXPECT_EQ(sample(out, 2, 150, 100), 32767);
    int calls = 0;
    NXProgress p{100, 100, stopAtFirst, &calls, 0};
    EXPECT_EQ(nxTemperature(&p, &in, &out, 3000), 0);  // a stop is reported as a stop
    EXPECT_EQ(p.current, 100);
    EXPECT_EQ(engineBusy, 0);
    NXPImage two = constRecord(IMTYPE_16S, 8, 8, 2, 5);
    Releaser rel2{{&two}};
    EXPECT_EQ(nxTemperature(nullptr, &two, &out, 3000), -6);
    NXPImage in8 = constRecord(IMTYPE_8U, 8, 8, 3, 5);
    Releaser rel8{{&in8}};
    EXPECT_EQ(nxTemperature(nullptr, &in8, &out, 3000), -6);
    EXPECT_TRUE(traced("nxTemperature NERR -(char*): nxcTemperature - in_p->type != 16S\n"));
}

TEST(DehazeOp, TurnsTheHueBy330Degrees) {
    NXPImage red = constRecord(IMTYPE_16S, 20, 10, 3, 0), grey = constRecord(IMTYPE_16S, 20, 10, 3, 12000);
    NXPImage mask = constRecord(IMTYPE_8U, 20, 10, 1, 0), out{};
    Releaser rel{{&red, &grey, &mask, &out}};
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            reinterpret_cast<short*>(static_cast<char*>(red.plane[0]) + y * red.step)[x] = 32767;
    ASSERT_EQ(nxDehaze(nullptr, &red, &out, &mask), 1);
    // 330 degrees: red stays full, green empty, blue at half (the middle of the sixth).
    EXPECT_EQ(sample(out, 0, 5, 5), 32767);
    EXPECT_EQ(sample(out, 1, 5, 5), 0);
    EXPECT_NEAR(sample(out, 2, 5, 5), 16384, 20);
    ASSERT_EQ(nxDehaze(nullptr, &grey, &out, &mask), 1);
    EXPECT_LE(maxDiff(grey, out), 1);
    EXPECT_EQ(nxDehaze(nullptr, &grey, &out, nullptr), -6);
    EXPECT_TRUE(traced("nxDehaze - !in_p || !out_p || !mask_p"));
}
