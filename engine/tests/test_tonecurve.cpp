#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

#include "ToneCurve.h"

namespace {
// A one-row float plane holding `v`, and the engine image over it.
struct Row {
    cv::Mat m;
    GIMG<float> g;
    explicit Row(std::vector<float> v)
        : m(cv::Mat(v, true).reshape(1, 1)), g(m.cols, 1, m.ptr<float>(), int(m.step)) {}
    float operator[](int i) const { return m.at<float>(0, i); }
};
}  // namespace

TEST(ToneCurve, LumaCurveAnchorsContrastAndClamp) {
    CToneCurve c;
    EXPECT_EQ(c.count, 32);
    const float x11 = -1.0f + 11 * 3.0f / 31.0f;  // 0.0645

    Row quiet({0.1f, 0.7f, 1.5f});
    adjustLumaCurve(c, quiet.g, 0.0005f, 0.0005f, 0.0005f, 0.0005f);
    EXPECT_EQ(quiet[0], 0.1f);
    EXPECT_EQ(quiet[2], 1.5f);

    Row flat({0.1f, 0.9f});
    adjustLumaCurve(c, flat.g, 0.3f, -1.0f, 0.2f, 0.1f);
    EXPECT_EQ(flat[0], 0.5f);
    EXPECT_EQ(flat[1], 0.5f);

    // Brightness 1: anchors (0, 0), (0.05, 0.95), (1, 1).
    Row bright({x11, 1.95f, 2.5f});
    adjustLumaCurve(c, bright.g, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(c.values[11], 0.950764f, 2e-6);
    EXPECT_NEAR(bright[0], 0.950764f, 2e-5);  // a sample on a level maps to its value
    EXPECT_EQ(bright[1], 1.95f);              // above the 31st level (1.9032): unchanged
    EXPECT_FLOAT_EQ(bright[2], 1.9999f);      // clamped first

    // Shadow 4: the low anchor (-1, 1) is pulled down to (-1, 0.49).
    adjustLumaCurve(c, flat.g, 0.0f, 0.0f, 4.0f, 0.0f);
    EXPECT_NEAR(c.values[0], 0.49f, 1e-6);

    // Contrast 0.5 on the identity line: k = 0.4, y = 0.5 - 0.5 (2 (0.5 - x))^0.4.
    Row s({x11});
    adjustLumaCurve(c, s.g, 0.0f, 0.5f, 0.0f, 0.0f);
    EXPECT_NEAR(s[0], 0.0268805f, 2e-5);
}

TEST(ToneCurve, DetailCurveGainShapeAndRemoval) {
    CToneCurve c;
    Row gone({0.2f, -0.3f});
    adjustDetailCurve(c, gone.g, 0.0f, -1.0f, 0.18f, -0.5f, 0.5f, 3.0f);
    EXPECT_EQ(gone[0], 0.0f);
    EXPECT_EQ(gone[1], 0.0f);

    Row quiet({0.2f});
    adjustDetailCurve(c, quiet.g, 0.0005f, 0.0005f, 0.18f, -0.5f, 0.5f, 3.0f);
    EXPECT_EQ(quiet[0], 0.2f);

    // Strength 1 with factor 3: G = 4, a straight line through the points.
    Row gain({0.1f, -0.05f, 0.48f, 0.7f});
    adjustDetailCurve(c, gain.g, 0.0f, 1.0f, 0.18f, -0.5f, 0.5f, 3.0f);
    EXPECT_NEAR(gain[0], 0.4f, 1e-5);
    EXPECT_NEAR(gain[1], -0.2f, 1e-5);
    EXPECT_EQ(gain[2], 0.48f);  // above the 31st level (0.4677)
    EXPECT_EQ(gain[3], 0.5f);   // clamped, then above the last level

    // Shape 0.5: e = 0.5, G = 1, t = 0.18; odd symmetry.
    Row shaped({-0.5f + 20.0f / 31.0f, -0.5f + 5.0f / 31.0f});
    adjustDetailCurve(c, shaped.g, 0.5f, 0.0f, 0.18f, -0.5f, 0.5f, 3.0f);
    EXPECT_NEAR(shaped[0], 0.1616448f, 2e-5);
    EXPECT_NEAR(shaped[1], -0.2469165f, 2e-5);
}

TEST(ToneCurve, ChromaSaturationTintAndCast) {
    CToneCurve c;
    // Saturation 0.5: F = 2 doubles a vector's length; one beyond the 31st level (1.1613) stays.
    Row a1({0.18f, 0.0f, 0.0f}), a2({0.24f, 1.18f, 0.0f});
    adjustChromaPlanes(c, a1.g, a2.g, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(a1[0], 0.36f, 1e-5);
    EXPECT_NEAR(a2[0], 0.48f, 1e-5);
    EXPECT_NEAR(a2[1], 1.18f, 1e-6);
    EXPECT_EQ(a1[2], 0.0f);
    EXPECT_EQ(a2[2], 0.0f);

    // Boost 0.5 with saturation 0.5: y = F * F * (x / F)^0.5 at a level.
    Row b1({5 * 1.2f / 31}), b2({0.0f});
    adjustChromaPlanes(c, b1.g, b2.g, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR(b1[0], 1.244342f, 1e-4);
    EXPECT_NEAR(b2[0], 0.0f, 1e-6);

    // Tint 4 turns by 3.14 rad.
    Row t1({1.0f}), t2({0.0f});
    adjustChromaPlanes(c, t1.g, t2.g, 0.0f, 0.0f, 4.0f, 0.0f, 0.0f);
    EXPECT_NEAR(t1[0], -0.9999987f, 1e-6);
    EXPECT_NEAR(t2[0], 0.0015927f, 1e-6);

    // Full desaturation, then a cast of length 0.1 at half a turn of pi: along C2.
    Row d1({0.3f, -0.2f}), d2({0.1f, 0.4f});
    adjustChromaPlanes(c, d1.g, d2.g, -1.0f, 0.0f, 0.0f, 0.2f, 0.5f);
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(d1[i], 0.0f, 1e-7);
        EXPECT_NEAR(d2[i], 0.1f, 1e-7);
    }

    // All controls at 0 leave the planes exactly as they were.
    Row z1({0.31f, -0.07f}), z2({0.02f, 0.5f});
    adjustChromaPlanes(c, z1.g, z2.g, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(z1[0], 0.31f);
    EXPECT_EQ(z2[1], 0.5f);
}
