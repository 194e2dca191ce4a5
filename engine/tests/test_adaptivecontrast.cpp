// Adaptive contrast, the black-and-white processor shell, the bilateral grid on one plane, the
// HLS gamma adjustment and spare curves, and the bilateral detail kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "AdaptiveContrast.h"
#include "DetailEnhance.h"
#include "GammaAdjust.h"
#include "RGB2BW.h"
#include "nxtest_mats.h"

namespace {

// The step counts bytes, not floats, so the row offset is taken on a byte pointer before the cast
// back to float. The plane is taken by non-const reference, which is why Row's operator[] is not
// const either.
float& px(GIMG<float>& p, int x, int y) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(p.data) + y * p.step)[x];
}

// One row holding the given samples.
struct Row {
    GIMG<float> g;
    explicit Row(std::initializer_list<float> v) : g(static_cast<int>(v.size()), 1) {
        int i = 0;
        for (float f : v) px(g, i++, 0) = f;
    }
    float operator[](int i) { return px(g, i, 0); }
};

}  // namespace

TEST(AdaptiveContrast, CurvePointsAndEarlyReturn) {
    CAdaptiveContrast ac;
    Row r{0.1f, 0.375f, 0.5f, 0.8f, 1.0f};
    ac.process(r.g);  // defaults: nothing to do
    EXPECT_FLOAT_EQ(r[1], 0.375f);
    ac.shadows = 0.1f;  // the shadow point is not part of the early test
    ac.process(r.g);
    EXPECT_FLOAT_EQ(r[1], 0.375f);

    ac.shadows = 0.0f;
    ac.contrast = 2.0f;  // (0, 0), (0.25, 0), (0.5, 0.5), (0.75, 1), (1, 1)
    // The two calls above left the row as it was, so these results come from the original samples.
    // For 0.375 the segment from (0.25, 0) to (0.5, 0.5) gives (0.375 - 0.25) * 2 = 0.25, while
    // 0.1 lies on the flat foot and 0.8 on the flat top.
    ac.process(r.g);
    EXPECT_FLOAT_EQ(r[0], 0.0f);
    EXPECT_FLOAT_EQ(r[1], 0.25f);
    EXPECT_FLOAT_EQ(r[2], 0.5f);
    EXPECT_FLOAT_EQ(r[3], 1.0f);
    EXPECT_FLOAT_EQ(r[4], 1.0f);  // the last level itself is never changed

    Row s{0.0f, 0.999f, 1.0f};
    ac.contrast = 0.5f;  // (0, 0), (0, 0.25), (0.5, 0.5), (1, 0.75), (1, 1)
    // Two points share the abscissa 0, and level 0 takes the upper one, 0.25. For 0.999 the last
    // sloped segment gives 0.5 + 0.499 * 0.5 = 0.7495. The sample at 1 skips the curve, which
    // would have pulled it down to 0.75.
    ac.process(s.g);
    EXPECT_FLOAT_EQ(s[0], 0.25f);
    EXPECT_NEAR(s[1], 0.7495f, 1e-5);
    EXPECT_FLOAT_EQ(s[2], 1.0f);

    Row g{0.25f};
    // With contrast 2 the point curve used above would send 0.25 to 0, so the expected 0.5 can
    // only come from a different path for mode 0.
    ac.mode = 0;
    ac.contrast = 2.0f;
    ac.process(g.g);
    EXPECT_FLOAT_EQ(g[0], 0.5f);
}

TEST(AdaptiveContrast, MorphologyEdgeCases) {
    CAdaptiveContrast ac;
    GIMG<unsigned char> g(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) g.data[y * g.step + x] = (x == 2 && y == 2) ? 200 : 10;
    // An area limit of 1 must keep a peak of a single pixel. The later dilations depend on this,
    // as they start from the same 200 in g.
    ac.areaOpening_8u(g, 1);
    EXPECT_EQ(g.data[2 * g.step + 2], 200);
    // A Gaussian dilation spreads the peak less the structuring function: 200 + trunc((e^(-1/2) - 1) 255).
    GIMG<unsigned char> d(5, 5);
    // The result goes to d, so g keeps its lone peak for the repeated dilation below. One pixel to
    // the side, (0.6065 - 1) * 255 truncates to -100, which leaves 100, still above the ground of
    // 10.
    ac.grayDilateGauss_8u(g, d, 1.0f);
    EXPECT_EQ(d.data[2 * d.step + 2], 200);
    EXPECT_EQ(d.data[2 * d.step + 3], 200 + static_cast<int>((std::exp(-0.5) - 1.0) * 255.0));
    ac.dilateRepeat_8u(g, 1);
    // Pixel (1, 1) touches the peak only by a corner, so one pass must cover diagonal neighbours
    // too.
    EXPECT_EQ(g.data[1 * g.step + 1], 200);
}

TEST(RGB2BW, ShellChecksPlanesOnly) {
    CRGB2BW bw;
    EXPECT_EQ(bw.m_contrast.mode, 0);
    EXPECT_FLOAT_EQ(bw.m_setting2, 0.85f);
    // The samples are left uninitialised because only the return code is looked at: 0 for three
    // filled planes, 4 once one of them is empty.
    std::vector<cv::Mat> planes = {cv::Mat(2, 2, CV_16S), cv::Mat(2, 2, CV_16S), cv::Mat(2, 2, CV_16S)};
    EXPECT_EQ(bw.proc(planes), 0);
    planes[1] = cv::Mat();
    EXPECT_EQ(bw.proc(planes), 4);
}

TEST(BilateralGridPlane, SmoothsInPlaceUnlessTheSamplingIsRefused) {
    const cv::Mat noisy = nxtest::noisy(64, 64, 0.4f, 0.6f, 11);
    cv::Mat p = noisy.clone();
    // A sampling of 1.9 is refused and the plane must stay bit-identical, which also lets the next
    // call start from the same noise.
    bilateralGridPlane(p, 0.5f, 1.9f, 0.0f, 1.0f);
    EXPECT_EQ(cv::norm(p, noisy, cv::NORM_INF), 0.0);
    bilateralGridPlane(p, 0.5f, 8.0f, 0.0f, 1.0f);
    cv::Scalar m0, d0, m1, d1;
    cv::meanStdDev(noisy, m0, d0);
    cv::meanStdDev(p, m1, d1);
    // Uniform noise over a width of 0.2 has a deviation of about 0.058, so smoothing has to bring
    // it below about 0.029 while the mean stays near 0.5.
    EXPECT_LT(d1[0], d0[0] * 0.5);
    EXPECT_NEAR(m1[0], m0[0], 0.01);
}

TEST(GammaAdjust, ShadowCurveAndNeutralRoundTrip) {
    CToneCurve curve;
    Row r{0.0f, 0.5f, 1.0f};
    adjustShadowHighlightCurve(curve, r.g, 1.0f, 0.0f);
    EXPECT_NEAR(r[0], 1.25 - std::cbrt(1.25), 1e-5);  // level 0 (i = 10) maps to 1.25 - 1.25^(1/3)
    EXPECT_NEAR(r[1], 0.5f, 1e-5);

    GIMG<float> R(3, 1), G(3, 1), B(3, 1);
    const float rgb[3][3] = {{0.8f, 0.2f, 0.1f}, {0.3f, 0.3f, 0.3f}, {0.1f, 0.5f, 0.9f}};
    for (int i = 0; i < 3; ++i) {
        px(R, i, 0) = rgb[i][0];
        px(G, i, 0) = rgb[i][1];
        px(B, i, 0) = rgb[i][2];
    }
    // The struct holds pointers, so apply works on R, G and B themselves and the checks read its
    // results there. The second call therefore starts from the output of the neutral one, which is
    // within 1e-5 of the input.
    RGBPlanes planes{{&R, &G, &B}};
    CGammaAdjust adj;
    EXPECT_EQ(adj.apply(planes, 1.0f, 0.0f, 1.0f, 1.0f), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(px(R, i, 0), rgb[i][0], 1e-5);
        EXPECT_NEAR(px(B, i, 0), rgb[i][2], 1e-5);
    }
    // Saturation 0 turns every pixel grey at its lightness.
    adj.apply(planes, 1.0f, 0.0f, 0.0f, 1.0f);
    // Lightness is the mean of the largest and smallest channel: (0.8 + 0.1) / 2 = 0.45.
    EXPECT_NEAR(px(R, 0, 0), 0.45f, 1e-5);
    EXPECT_NEAR(px(B, 0, 0), 0.45f, 1e-5);
}

TEST(DetailEnhance, SamplingMixingAndGrainMask) {
    EXPECT_EQ(detailGridSampling(1, 4000), 20);
    EXPECT_EQ(detailGridSampling(2, 999), 3);
    EXPECT_EQ(detailGridSampling(1, 1999), 5);
    EXPECT_EQ(detailGridSampling(1, 3500), 15);
    EXPECT_EQ(nxtest::thrownText([] { detailGridSampling(0, 100); }), "enhanceDetailBilateral - dec < 1");

    const float x[2] = {0, 1}, y[2] = {0, 1};
    for (int v : {10000, 20000}) {
        // The vector's three headers share one buffer, which suits equal planes; different values
        // per plane would need separate matrices.
        std::vector<cv::Mat> planes(3, cv::Mat(2, 2, CV_16S, cv::Scalar(v)));
        cv::Mat out(2, 2, CV_16S);
        // All three curves are the identity, so the output is the plain sum: 30000 fits, while
        // 60000 must saturate at 32767 instead of wrapping.
        mixPlaneCurves(planes, out, 2, x, y, 2, x, y, 2, x, y, 1.0f);
        EXPECT_EQ(out.at<short>(1, 1), std::min(32767, 3 * v)) << v;
    }
    cv::Mat in = (cv::Mat_<short>(1, 2) << 0, 32767), grain(1, 2, CV_16S, cv::Scalar(16384)), mask;
    // The grain is the same at both samples, so the difference in the mask comes from the input
    // level alone, and black gets none.
    genGrainMask(in, grain, mask, 1.0f);
    EXPECT_EQ(mask.at<short>(0, 0), 0);
    EXPECT_EQ(mask.at<short>(0, 1), 5660);
}

TEST(DetailEnhance, ConstantPlaneKeepsItsValue) {
    for (float amount : {0.0f, 0.7f}) {
        cv::Mat out(600, 700, CV_16S, cv::Scalar(12000));
        // Source and destination are the same matrix, so this also covers in-place use. Checking
        // both extremes bounds every sample to within 1 of 12000, with and without a detail
        // amount.
        enhanceDetailBilateral(out, out, 1, 700, nullptr, amount);
        double lo, hi;
        cv::minMaxLoc(out, &lo, &hi);
        EXPECT_NEAR(lo, 12000, 1) << amount;
        EXPECT_NEAR(hi, 12000, 1) << amount;
    }
}
