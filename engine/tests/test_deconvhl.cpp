// Hyper-Laplacian deconvolution and its w-step tables.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "DeconvHL.h"
#include "SimpleFilter.h"
#include "nxtest_mats.h"

namespace {
double psnr(const cv::Mat& a, const cv::Mat& b) {
    return 10 * std::log10(1.0 / (cv::norm(a, b, cv::NORM_L2SQR) / a.total()));
}
// Piecewise-constant test picture: rectangles of random grey on grey.
cv::Mat shapes(int n, unsigned seed) {
    cv::Mat m(n, n, CV_32F, cv::Scalar(0.5f));
    cv::RNG rng(seed);
    for (int i = 0; i < 40; ++i) {
        const int x = rng.uniform(0, n - 20), y = rng.uniform(0, n - 20);
        cv::rectangle(m, cv::Rect(x, y, rng.uniform(8, 60), rng.uniform(8, 60)),
                      cv::Scalar(rng.uniform(0.1f, 0.9f)), cv::FILLED);
    }
    return m;
}
// Value of a table entry's piecewise-linear map at v (clamped to the end levels).
float mapAt(const float* lv, const float* va, int n, float v) {
    v = std::min(lv[n - 1], std::max(lv[0], v));
    int k = 0;
    while (k < n - 2 && v >= lv[k + 1]) ++k;
    return va[k] + (v - lv[k]) * (va[k + 1] - va[k]) / (lv[k + 1] - lv[k]);
}
}  // namespace

TEST(DeconvHL, SizesAlphaAndConstants) {
    const cv::Mat k = createDisk(1.5f);
    CDeconvHL a;
    EXPECT_EQ(nxtest::thrownText([&] {
                  a.setup(k, {1, 1}, {512, 256}, true, 2000, 0.5f);
              }),
              "CDeconvHL::setup - m_w != m_h");
    EXPECT_EQ(nxtest::thrownText([&] {
                  a.setup(k, {1, 1}, {96, 96}, true, 2000, 0.5f);
              }),
              "CDeconvHL::setup - size not 64/128/256/512/1024/2048");
    CDeconvHL hi, lo;
    hi.setup(k, {1, 1}, {64, 64}, true, 2000, 1.3f);
    lo.setup(k, {1, 1}, {64, 64}, true, 2000, -0.2f);
    EXPECT_EQ(hi.m_alpha, 1.0);
    EXPECT_EQ(hi.m_tableLevels, 6);
    EXPECT_EQ(lo.m_alpha, 0.0);
    EXPECT_EQ(lo.m_tableLevels, 6);
    EXPECT_EQ(hi.m_betaSteps, 5);
    EXPECT_EQ(CDeconvHL::fftBlockSize({300, 20}), cv::Size(512, 512));
    EXPECT_EQ(CDeconvHL::fftBlockSize({4000, 20}), cv::Size(2048, 2048));

    const cv::Mat box(5, 5, CV_32F, cv::Scalar(1.0f / 25));
    CDeconvHL d;
    d.setup(box, {2, 2}, {128, 128}, true, 2000, 0.5f);
    cv::Mat flat(128, 128, CV_32F, cv::Scalar(0.4f)), out;
    d.deconvolve(flat, out);
    EXPECT_LT(cv::norm(out - 0.4f, cv::NORM_INF), 1e-4);
}

TEST(DeconvHL, BuiltInTableAgreesWithTheListedEntries) {
    struct Exact {
        int b, a;
        float levels[6], values[6];
    } exact[] = {
        {0, 0, {-10, -1.4143f, -1.4142f, 1.4142f, 1.4143f, 10}, {-10, -1.4143f, 0, 0, 1.4143f, 10}},
        {0, 10, {-10, -5.5f, -1, 1, 5.5f, 10}, {-9, -4.5f, 0, 0, 4.5f, 9}},
        {2, 10, {-10, -5.0625f, -0.125f, 0.125f, 5.0625f, 10}, {-9.875f, -4.9375f, 0, 0, 4.9375f, 9.875f}}};
    for (const Exact& e : exact) {
        const float* t = hlTableEntry(e.b, e.a);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(t[i], e.levels[i], 1e-4) << e.b << " " << e.a << " " << i;
            EXPECT_NEAR(t[23 + i], e.values[i], 1e-4) << e.b << " " << e.a << " " << i;
        }
        EXPECT_EQ(t[29], 6.0f);
    }
    EXPECT_NEAR(hlTableEntry(1, 0)[3], 0.8409f, 1e-4);
    EXPECT_NEAR(hlTableEntry(2, 0)[3], 0.5f, 1e-4);
    // alpha index 5, beta index 0: the listed fit and ours describe the same map.
    const float lv[12] = {-10,  -2.2374f, -1.7233f, -1.5306f, -1.5001f, -1.5f,
                          1.5f, 1.5001f,  1.6601f,  2.0427f,  4.1799f,  10};
    const float va[12] = {-9.8406f, -1.872f, -1.2816f, -1.0404f, -1.0001f, 0,
                          0,        1.0001f, 1.2045f,  1.6539f,  3.9276f,  9.8406f};
    const float* t = hlTableEntry(0, 5);
    ASSERT_EQ(hlTableLevels(5), 12);
    for (float v = -10; v <= 10; v += 0.01f)
        ASSERT_NEAR(mapAt(t, t + 23, 12, v), mapAt(lv, va, 12, v), 0.1) << v;
    for (int a = 0; a <= 10; ++a) {
        const int n = hlTableLevels(a);
        const float* e = hlTableEntry(3, a);
        EXPECT_EQ(e[0], -10.0f);
        EXPECT_EQ(e[n - 1], 10.0f);
        EXPECT_EQ(e[23 + n], static_cast<float>(n));
    }
}

TEST(DeconvHL, WStepThresholdsOfBothTables) {
    const cv::Mat k(1, 1, CV_32F, cv::Scalar(1.0f));
    cv::Mat src = (cv::Mat_<float>(1, 6) << -3.0f, -1.3f, 0.2f, 1.3f, 1.5f, 3.0f), dst;
    CDeconvHL hard;
    hard.setup(k, {0, 0}, {64, 64}, true, 2000, 0.0f);
    cv::Mat s1 = src.clone();
    hard.solveW(dst, s1);  // beta 1: threshold sqrt 2
    const float want[6] = {-3.0f, 0, 0, 0, 1.5f, 3.0f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(dst.at<float>(i), want[i], 1e-4) << i;

    CDeconvHL computed;
    computed.setup(k, {0, 0}, {64, 64}, false, 2000, 0.5f);
    cv::Mat s2 = (cv::Mat_<float>(1, 5) << -1.45f, 0.5f, 1.45f, 5.0f, 9.99f);
    computed.solveW(dst, s2);
    EXPECT_EQ(dst.at<float>(0), 0.0f);
    EXPECT_EQ(dst.at<float>(1), 0.0f);
    EXPECT_EQ(dst.at<float>(2), 0.0f);
    // The stationary point of |w|^0.5 + (w - v)^2/2: 0.5/sqrt(w) + w - v = 0.
    for (int i : {3, 4}) {
        const float w = dst.at<float>(i), v = s2.at<float>(i);
        EXPECT_NEAR(0.5f / std::sqrt(w) + w - v, 0.0f, 1e-3) << v;
    }
}

TEST(DeconvHL, RestoresADiskBlurredPicture) {
    const cv::Mat sharp = shapes(256, 5);
    const cv::Mat k = createDisk(3.0f);
    CDeconvHL d;
    d.setup(k, {3, 3}, {256, 256}, true, 2000, 0.5f);
    cv::Mat blurred(256, 256, CV_32F);
    d.convolve(sharp, blurred);
    cv::Mat restored;
    d.deconvolve(blurred, restored);
    const double before = psnr(blurred, sharp), after = psnr(restored, sharp);
    EXPECT_GT(after, before + 3) << before << " -> " << after;
    cv::Mat same = blurred.clone();
    d.deconvolve(same, same);
    EXPECT_LT(cv::norm(same, restored, cv::NORM_INF), 1e-5);
}
