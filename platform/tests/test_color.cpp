/*
 * Tests the float colour routines: a 3x4 matrix applied to three separate planes in place, and RGB
 * to HLS with its inverse. Known colours pin the HLS scale, and random colours check the output
 * range and the round trip.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "nxp/color.h"

TEST(NxpColor, TwistSumsInItsOrderWithOffsets) {
    float a[2] = {1.0f, 0.25f}, b[2] = {0.5f, 0.0f}, c[2] = {0.0f, 1.0f};
    float* const p[3] = {a, b, c};
    const float t[3][4] = {{1, 2, 3, 0.5f}, {0, 1, 0, 0}, {-1, 0, 1, 10}};
    ASSERT_EQ(nxpiColorTwist32f_IP3R(p, 8, NxpSize{2, 1}, t), nxpStsNoErr);
    EXPECT_FLOAT_EQ(a[0], 1 + 1 + 0 + 0.5f);
    EXPECT_FLOAT_EQ(b[0], 0.5f);
    // Needs the original a[0] = 1, giving 9. Reading the value just written there, 2.5, would give
    // 7.5 instead.
    EXPECT_FLOAT_EQ(c[0], -1 + 0 + 10);
    EXPECT_FLOAT_EQ(a[1], 0.25f + 0 + 3 + 0.5f);
    EXPECT_FLOAT_EQ(c[1], -0.25f + 1 + 10);
    float* const bad[3] = {a, nullptr, c};
    EXPECT_EQ(nxpiColorTwist32f_IP3R(bad, 8, NxpSize{2, 1}, t), nxpStsNullPtrErr);
}

TEST(NxpColor, HlsOfKnownColours) {
    // Hue is a fraction of a full turn, so yellow is 1/6. Greys have no hue or saturation and are
    // expected to give 0 for both. In the last row the hue is (0.6 - 0.4) / 0.4 = 0.5 sixths, or
    // 1/12.
    struct Case {
        float r, g, b, h, l, s;
    } cases[] = {
        {1, 0, 0, 0, 0.5f, 1},
        {0, 1, 0, 1.0f / 3, 0.5f, 1},
        {0, 0, 1, 2.0f / 3, 0.5f, 1},
        {1, 1, 0, 1.0f / 6, 0.5f, 1},
        {1, 0, 1, 5.0f / 6, 0.5f, 1},
        {0.5f, 0.5f, 0.5f, 0, 0.5f, 0},
        {1, 1, 1, 0, 1, 0},
        {0, 0, 0, 0, 0, 0},
        // L = 0.6 > 0.5: S = (0.8 - 0.4) / (2 - 0.8 - 0.4) = 0.5; red at the top, blue lowest.
        {0.8f, 0.6f, 0.4f, 1.0f / 12, 0.6f, 0.5f},
    };
    for (const Case& c : cases) {
        const float rgb[3] = {c.r, c.g, c.b};
        float hls[3], back[3];
        nxpiRGBToHLS_32f_C3R(rgb, 12, hls, 12, NxpSize{1, 1});
        EXPECT_NEAR(hls[0], c.h, 1e-6) << c.r << c.g << c.b;
        EXPECT_NEAR(hls[1], c.l, 1e-6);
        EXPECT_NEAR(hls[2], c.s, 1e-6);
        nxpiHLSToRGB_32f_C3R(hls, 12, back, 12, NxpSize{1, 1});
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], rgb[k], 1e-6);
    }
}

TEST(NxpColor, HlsRoundTripOnRandomColours) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    const int w = 64, h = 8;
    std::vector<float> rgb(3 * w * h), hls(rgb.size()), back(rgb.size());
    for (float& v : rgb) v = u(rng);
    // Steps are in bytes: three floats of four bytes per pixel make 12 * w.
    nxpiRGBToHLS_32f_C3R(rgb.data(), 12 * w, hls.data(), 12 * w, NxpSize{w, h});
    for (float v : hls) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
    nxpiHLSToRGB_32f_C3R(hls.data(), 12 * w, back.data(), 12 * w, NxpSize{w, h});
    for (std::size_t i = 0; i < rgb.size(); ++i) EXPECT_NEAR(back[i], rgb[i], 2e-6);
}
