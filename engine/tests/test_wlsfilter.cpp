#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <opencv2/core.hpp>

#include "WLSFilter.h"
#include "nxlibutils.h"

namespace {
struct Plane {
    cv::Mat m;
    GIMG<float> g;
    explicit Plane(const cv::Mat& src) : m(src.clone()), g(m.cols, m.rows, m.ptr<float>(), int(m.step)) {}
};

cv::Mat noisy(int h, int w, unsigned seed) {
    cv::Mat m(h, w, CV_32F);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<float>(y, x) = u(rng);
    return m;
}

// (I + L) assembled densely from the weight formula, and the right-hand side f.
void denseSystem(const cv::Mat& f, const cv::Mat& g, double lambda, int k, cv::Mat& A, cv::Mat& b) {
    const int w = f.cols, h = f.rows, n = w * h;
    const double eps = 1e-4f;
    A = cv::Mat::eye(n, n, CV_64F);
    b.create(n, 1, CV_64F);
    auto couple = [&](int i, int j, double gi, double gj) {
        const double wgt = lambda / (std::pow(std::fabs(gj - gi), k) + eps);
        A.at<double>(i, i) += wgt;
        A.at<double>(j, j) += wgt;
        A.at<double>(i, j) -= wgt;
        A.at<double>(j, i) -= wgt;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            b.at<double>(i) = f.at<float>(y, x);
            if (x + 1 < w) couple(i, i + 1, g.at<float>(y, x), g.at<float>(y, x + 1));
            if (y + 1 < h) couple(i, i + w, g.at<float>(y, x), g.at<float>(y + 1, x));
        }
}
}  // namespace

TEST(WLSFilter, SolvesTheWeightedSystem) {
    // The solver stops at the squared relative residual 1e-5: |A u - f| <= 0.0032 |A u0 - f|.
    const cv::Mat f = noisy(5, 6, 1), g = noisy(5, 6, 2), u0 = noisy(5, 6, 3);
    for (float alpha : {1.2f, 2.5f, 0.9f}) {
        Plane F(f), U(u0), G(g);
        WLSFilter wls;
        EXPECT_EQ(wls.run(F.g, U.g, G.g, false, 200, 0.05f, alpha), 1);
        cv::Mat A, b, u, start;
        denseSystem(f, g, 0.05f, static_cast<int>(alpha), A, b);
        U.m.reshape(1, 30).convertTo(u, CV_64F);
        u0.reshape(1, 30).convertTo(start, CV_64F);
        // The result is stored as floats and clamped; allow for that beside the stop test.
        EXPECT_LE(cv::norm(A * u - b),
                  std::sqrt(1e-5) * cv::norm(A * start - b) + 1e-6 * cv::norm(A, cv::NORM_INF))
            << alpha;
        EXPECT_GT(cv::norm(U.m, u0, cv::NORM_INF), 0.01);
    }
}

TEST(WLSFilter, WeightsFromTheGuide) {
    // Row 0 of a 2-row guide is constant, row 1 steps by 1 between its two pixels.
    const cv::Mat f = noisy(2, 2, 3), g = (cv::Mat_<float>(2, 2) << 0.5f, 0.5f, 0.f, 1.f);
    // Lambda and epsilon are single-precision constants widened to double.
    const double kL = 0.05f, kE = 1e-4f;
    struct Case {
        float alpha;
        double hRow0, hRow1;
    } cases[] = {{1.2f, -kL / kE, -kL / (1 + kE)}, {0.9f, -kL / (1 + kE), -kL / (1 + kE)}};
    for (const Case& c : cases) {
        Plane F(f), U(f), G(g);
        WLSFilter wls;
        wls.run(F.g, U.g, G.g, false, 1, 0.05f, c.alpha);
        // Rows in the matrix: pixel 1 (diag, right, below), pixel 2 (diag, right = row end, below),
        // pixel 3 (diag, right), pixel 4 (diag).
        EXPECT_EQ(wls.m_rowStart[0], 1);
        EXPECT_EQ(wls.m_rowStart[4], 10);
        EXPECT_NEAR(wls.m_values[1], c.hRow0, 1e-9 * std::fabs(c.hRow0));
        EXPECT_EQ(wls.m_values[4], 0.0);  // no coupling across the end of a row
        EXPECT_NEAR(wls.m_values[7], c.hRow1, 1e-12);
        EXPECT_EQ(wls.m_columns[2], 3);  // pixel 1 couples down to pixel 3
    }
    // One column: no horizontal couplings at all.
    Plane F(noisy(4, 1, 4)), U(noisy(4, 1, 4)), G(noisy(4, 1, 5));
    WLSFilter col;
    col.run(F.g, U.g, G.g, true, 3, 0.05f, 1.2f);
    for (int p = 0; p < 3; ++p) EXPECT_EQ(col.m_values[col.m_rowStart[p]], 0.0) << p;
}

TEST(WLSFilter, ZeroIterationsOnlyClampsAndReusesArrays) {
    cv::Mat f = noisy(6, 7, 6) * 2.0f - 0.5f;
    Plane F(f), U(f), G(f);
    WLSFilter wls;
    EXPECT_EQ(wls.run(F.g, U.g, G.g, true, 0, 0.05f, 1.2f), 0);
    const cv::Mat clamped = cv::max(cv::min(f, 1.0f), 0.0f);
    EXPECT_EQ(cv::norm(U.m, clamped, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(G.m, clamped, cv::NORM_INF), 0.0);  // no log scaling without a solve
    EXPECT_EQ(wls.m_width, 7);
    const double* rhs = wls.m_rhs;
    wls.run(F.g, U.g, G.g, true, 2, 0.05f, 1.2f);
    EXPECT_EQ(wls.m_rhs, rhs);
    Plane S(noisy(3, 3, 7));
    wls.run(S.g, S.g, S.g, true, 0, 0.05f, 1.2f);
    EXPECT_EQ(wls.m_width, 3);
    EXPECT_EQ(wls.m_pixelCount, 9);
}

TEST(WLSFilter, AnEmptyPlaneIsDoneWithoutASolve) {
    // Fresh and after a solve of another size: nothing is written through the arrays.
    cv::Mat none(0, 0, CV_32F);
    for (int sizedFirst = 0; sizedFirst < 2; ++sizedFirst) {
        WLSFilter wls;
        if (sizedFirst) {
            Plane S(noisy(3, 3, 7));
            ASSERT_EQ(wls.run(S.g, S.g, S.g, true, 2, 0.05f, 1.2f), 1);
        }
        GIMG<float> e(0, 0, nullptr, 0);
        EXPECT_EQ(wls.run(e, e, e, true, 5, 0.05f, 1.2f), 1) << sizedFirst;
        EXPECT_EQ(wls.m_width, sizedFirst ? 3 : 0);
    }
}

TEST(WLSFilter, ConstantGuideSmoothsStrongly) {
    const cv::Mat f = noisy(16, 16, 8);
    Plane F(f), U(f), G(cv::Mat(16, 16, CV_32F, cv::Scalar(0.5f)));
    WLSFilter wls;
    wls.run(F.g, U.g, G.g, true, 30, 0.05f, 1.2f);
    cv::Scalar m0, s0, m1, s1;
    cv::meanStdDev(f, m0, s0);
    cv::meanStdDev(U.m, m1, s1);
    EXPECT_LT(s1[0], 0.1 * s0[0]);
    EXPECT_NEAR(m1[0], m0[0], 0.02);
}

TEST(WLSFilter, LeavesTheGlobalProgressChannelAlone) {
    // The smoother runs on worker threads of an effect operation: a callback left in the mask
    // code's channel must not be called from there.
    static int calls = 0;
    calls = 0;
    progressSetup([](int, int, void*) { return ++calls, 1; }, &calls, 1000, 1);
    const cv::Mat f = noisy(64, 64, 9);
    Plane F(f), U(f), G(noisy(64, 64, 10));
    WLSFilter wls;
    wls.run(F.g, U.g, G.g, true, 200, 0.05f, 2.5f);
    EXPECT_EQ(calls, 0);
    progressReset();
}
