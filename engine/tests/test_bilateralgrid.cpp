#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "BilateralFilter.h"
#include "BilateralLocalHistEq.h"
#include "nxtest_mats.h"

using nxtest::noisy;

namespace {
struct Plane {
    cv::Mat m;
    GIMG<float> g;
    explicit Plane(const cv::Mat& src) : m(src.clone()), g(m.cols, m.rows, m.ptr<float>(), int(m.step)) {}
};

}  // namespace

TEST(BilateralFilter, SetupSizesAndReuse) {
    BilateralFilter f;
    EXPECT_EQ(f.setup(100, 60, 1, 0, 0.f, 1.f, 0.1f), 5);
    EXPECT_EQ(f.m_grid, nullptr);
    EXPECT_EQ(f.setup(100, 60, 16, 0, 0.f, 1.f, 0.1f), 0);
    EXPECT_EQ(f.m_gridW, 11);
    EXPECT_EQ(f.m_gridH, 8);
    EXPECT_EQ(f.m_gridD, 14);
    const float* grid = f.m_grid;
    f.m_firstRun = 0;
    EXPECT_EQ(f.setup(100, 60, 16, 0, 0.f, 1.f, 0.1f), 0);
    EXPECT_EQ(f.m_grid, grid);  // unchanged set-up keeps the arrays
    EXPECT_EQ(f.m_firstRun, 1);
    EXPECT_EQ(f.setup(100, 60, 2, 0, 0.f, 3.f, 0.01f), 0);  // 300 range cells: capped depth
    EXPECT_EQ(f.m_gridD, 250);
    EXPECT_EQ(f.setup(100, 60, 2, 0, 0.f, 1.f, 0.0f), 5);
}

TEST(BilateralFilter, RefusesImagesOfAnotherSize) {
    BilateralFilter f;
    f.setup(20, 10, 4, 0, 0.f, 1.f, 0.1f);
    Plane a(noisy(10, 20, 0.f, 1.f, 1)), b(noisy(10, 21, 0.f, 1.f, 2)), c(noisy(11, 20, 0.f, 1.f, 3));
    const cv::Mat before = a.m.clone();
    EXPECT_EQ(f.run(a.g, b.g, 0.f), 2);
    EXPECT_EQ(f.run(c.g, c.g, 0.f), 2);
    EXPECT_EQ(cv::norm(a.m, before, cv::NORM_INF), 0.0);
}

TEST(BilateralFilter, FlatStaysFlatAlsoAtTheTopOfTheRange) {
    for (float v : {0.0f, 0.37f, 1.0f}) {  // 1.0 sits exactly on the last range edge
        BilateralFilter f;
        f.setup(40, 30, 8, 0, 0.f, 1.f, 0.1f);
        Plane p(cv::Mat(30, 40, CV_32F, cv::Scalar(v)));
        EXPECT_EQ(f.run(p.g, p.g, 0.f), 0);
        EXPECT_LT(cv::norm(p.m, cv::Mat(30, 40, CV_32F, cv::Scalar(v)), cv::NORM_INF), 1e-5) << v;
    }
}

TEST(BilateralFilter, SmoothsTextureButKeepsAStrongEdge) {
    cv::Mat img = noisy(64, 64, -0.02f, 0.02f, 9);
    img.colRange(0, 32) += 0.2f;
    img.colRange(32, 64) += 0.8f;
    BilateralFilter f;
    f.setup(64, 64, 4, 0, 0.f, 1.f, 0.1f);
    Plane p(img);
    f.run(p.g, p.g, 0.f);
    cv::Scalar mIn, sIn, mOut, sOut;
    cv::meanStdDev(img.colRange(4, 28), mIn, sIn);
    cv::meanStdDev(p.m.colRange(4, 28), mOut, sOut);
    EXPECT_LT(sOut[0], 0.5 * sIn[0]);
    EXPECT_NEAR(mOut[0], 0.2, 0.01);
    for (int y = 0; y < 64; ++y) {  // right next to the edge the sides stay apart
        EXPECT_NEAR(p.m.at<float>(y, 31), 0.2f, 0.03f);
        EXPECT_NEAR(p.m.at<float>(y, 32), 0.8f, 0.03f);
    }
}

TEST(BilateralFilter, EdgeValuesOutsideTheRangeCountAsItsEnds) {
    cv::Mat img = noisy(24, 24, 0.f, 1.f, 4), edge = noisy(24, 24, -0.5f, 1.5f, 5);
    cv::Mat clamped = cv::max(cv::min(edge, 1.0f), 0.0f);
    BilateralFilter f;
    f.setup(24, 24, 4, 0, 0.f, 1.f, 0.2f);
    Plane a(img), b(img), e1(edge), e2(clamped);
    f.run(a.g, e1.g, 0.f);
    f.run(b.g, e2.g, 0.f);
    EXPECT_EQ(cv::norm(a.m, b.m, cv::NORM_INF), 0.0);
}

TEST(BilateralFilter, FineRangeSamplingStaysInsideTheGrid) {
    // 1000 range cells are asked for but the depth is capped at 250: bright values must still
    // land in their own cells (not in the next column's, nor in the ring the blur overwrites),
    // and the guard words are checked when the filter is released.
    const cv::Mat img = noisy(33, 47, 0.88f, 0.9f, 6);
    Plane p(img);
    {
        BilateralFilter f;
        f.setup(47, 33, 2, 0, 0.f, 1.f, 0.001f);
        EXPECT_EQ(f.m_gridD, 250);
        EXPECT_EQ(f.run(p.g, p.g, 0.f), 0);
    }
    EXPECT_LT(cv::norm(p.m, img, cv::NORM_INF), 0.02);
}

TEST(BilateralFilter, TemporalModeBlendsWithThePreviousGrid) {
    const cv::Mat a = noisy(16, 16, 0.f, 1.f, 7), b = noisy(16, 16, 0.f, 1.f, 8),
                  edge = noisy(16, 16, 0.f, 1.f, 9);
    auto filtered = [&](const cv::Mat& img, BilateralFilter& f, float blend) {
        Plane p(img), e(edge);
        f.run(p.g, e.g, blend);
        return p.m;
    };
    BilateralFilter plain, t;
    plain.setup(16, 16, 4, 0, 0.f, 1.f, 0.25f);
    t.setup(16, 16, 4, 1, 0.f, 1.f, 0.25f);
    const cv::Mat first = filtered(a, t, 0.7f);  // the first run does not blend
    EXPECT_LT(cv::norm(first, filtered(a, plain, 0.f), cv::NORM_INF), 1e-6);
    EXPECT_LT(cv::norm(filtered(b, t, 1.5f), first, cv::NORM_INF), 1e-6);  // 1.5 acts as 1
    t.setup(16, 16, 4, 1, 0.f, 1.f, 0.25f);
    filtered(a, t, 0.f);
    EXPECT_LT(cv::norm(filtered(b, t, -1.f), filtered(b, plain, 0.f), cv::NORM_INF), 1e-6);  // -1 as 0
}

TEST(BilateralLocalHistEq, SetupAndSize) {
    BilateralLocalHistEq eq;
    EXPECT_EQ(eq.setup(50, 40, 1, 0, 0.f, 1.f, 0.01f, 0.05f, 0.95f, 0.f, 0.5f), 5);
    EXPECT_EQ(eq.setup(50, 40, 8, 0, 0.f, 1.f, 0.01f, 0.05f, 0.95f, 0.f, 0.5f), 0);
    EXPECT_EQ(eq.m_gridD, 104);
    Plane p(noisy(41, 50, 0.f, 1.f, 1));
    EXPECT_EQ(eq.run(p.g, 1.f, 0.f, 1.f), 2);
}

TEST(BilateralLocalHistEq, AmountZeroIsOneEvenToneCurve) {
    // A flat histogram in every cell maps v to outLow + outScale (1 - outLow) v.
    const cv::Mat img = noisy(60, 70, 0.f, 1.f, 3);
    BilateralLocalHistEq eq;
    eq.setup(70, 60, 10, 0, 0.f, 1.f, 0.01f, 0.05f, 0.95f, 0.f, 0.5f);
    Plane p(img);
    EXPECT_EQ(eq.run(p.g, 0.f, 0.f, 1.f), 0);
    const cv::Mat expect = img * (0.95f * 0.95f) + 0.05f;
    EXPECT_LT(cv::norm(p.m, expect, cv::NORM_INF), 1e-4);
}

TEST(BilateralLocalHistEq, FullAmountStretchesANarrowRange) {
    const cv::Mat img = noisy(80, 80, 0.3f, 0.4f, 5);
    BilateralLocalHistEq eq;
    eq.setup(80, 80, 20, 0, 0.f, 1.f, 0.01f, 0.0f, 1.0f, 0.f, 0.5f);
    Plane p(img);
    eq.run(p.g, 1.f, 0.f, 1.f);
    double lo, hi;
    cv::minMaxLoc(p.m, &lo, &hi);
    EXPECT_GT(hi - lo, 0.4);  // the 0.1-wide input spreads widely
    // The mapping keeps the order of the values within a neighbourhood.
    const float a = p.m.at<float>(40, 40), b = p.m.at<float>(40, 41);
    EXPECT_EQ(img.at<float>(40, 40) < img.at<float>(40, 41), a < b);
}

TEST(BilateralLocalHistEq, SamplesAtTheTopOfTheRangeCountInTheCumulativeHistogram) {
    // A third of the samples each at 0.2, 0.6 and the top of the range 1.0, finely mixed so that
    // every cell of 100 holds all three. A sample reads the cumulative histogram below its own
    // bin, which the 1-2-1 blur along the range gives a quarter of that bin's count: at 0.6 the
    // 33 samples of 0.2, 33 / 4 of its own and a quarter count in each of about 60 bins, over all
    // 100 samples and 104 quarter counts, (33 + 8.25 + 15) / 126 = 0.45 of the output span. Lost
    // in a padding bin, the top third would leave (33 + 8.25 + 15) / (67 + 26) = 0.60.
    cv::Mat img(60, 60, CV_32FC1);
    const float v[3] = {0.2f, 0.6f, 1.0f};
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) img.at<float>(y, x) = v[(x + y) % 3];
    BilateralLocalHistEq eq;
    ASSERT_EQ(eq.setup(60, 60, 10, 0, 0.f, 1.f, 0.01f, 0.0f, 1.0f, 0.f, 0.5f), 0);
    Plane p(img);
    EXPECT_EQ(eq.run(p.g, 1.f, 0.f, 1.f), 0);
    for (int y : {20, 31}) {
        int x = 30;
        while ((x + y) % 3 != 1) ++x;  // a sample of 0.6
        EXPECT_NEAR(p.m.at<float>(y, x), 0.45f, 0.03f) << y;
    }
}
