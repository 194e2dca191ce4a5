/*
 * Checks the Gaussian taps, the border copy and the CSharpenEdge sharpener against values worked
 * out separately. The taps have fixed expected numbers in a float and an integer form. Proc is
 * compared with referenceSharpen, which evaluates the formula in double precision on small noisy
 * planes with a step in the middle, so inner pixels agree within a tolerance and border pixels
 * exactly. Gains and limit are members set after construction and before Proc, and errors arrive
 * as thrown const char* texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <opencv2/core.hpp>

#include "SharpenEdge.h"

TEST(Gaussian1D, TapsFromTheFormula) {
    float t3[3], t7[7];
    // The taps are scaled to a sum of 1: the raw values are 1 and exp(-0.5) = 0.60653 on each
    // side, and 1 / 2.21306 = 0.45186.
    gaussian1D(t3, 3, 1.0f);
    const float e3[3] = {0.27407f, 0.45186f, 0.27407f};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t3[i], e3[i], 5e-6) << i;
    gaussian1D(t7, 7, 2.0f);
    const float e7[7] = {0.07016f, 0.13107f, 0.19071f, 0.21611f, 0.19071f, 0.13107f, 0.07016f};
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(t7[i], e7[i], 5e-6) << i;

    // The integer form is not normalised. The centre is 4096, its neighbours 4096 * exp(-0.5) =
    // 2484 and 4096 * exp(-2) = 554, and the total of 10172 is handed back separately.
    int f5[5], sum = 0;
    gaussian1D(f5, &sum, 5, 1.0f);
    EXPECT_EQ(std::vector<int>(f5, f5 + 5), (std::vector<int>{554, 2484, 4096, 2484, 554}));
    EXPECT_EQ(sum, 10172);

    // An even size has no centre tap: half of 4 is 2, and 2 * 2 + 1 = 5 is not 4. Size 0 fails the
    // same test, since 1 is not 0.
    for (int even : {2, 4, 0}) {
        try {
            gaussian1D(t7, even, 1.0f);
            ADD_FAILURE() << even;
        } catch (const char* t) {
            EXPECT_STREQ(t, "gaussian1D - (s2*2+1 != size)");
        }
        EXPECT_THROW(gaussian1D(f5, &sum, even, 1.0f), const char*);
    }
}

TEST(CopyBorderBands, CopiesOnlyTheBands) {
    // The source is 9 everywhere and the target 0, so counting non-zero pixels counts the copied
    // ones.
    cv::Mat src(5, 6, CV_8U, cv::Scalar(9)), dst(5, 6, CV_8U, cv::Scalar(0));
    copyBorderBands(src, dst, 0, 0, 0, 0);
    EXPECT_EQ(cv::countNonZero(dst), 0);
    // One row at the top, two at the bottom and one column on each side.
    copyBorderBands(src, dst, 1, 2, 1, 1);
    // Untouched: rows 1..2, columns 1..4.
    EXPECT_EQ(cv::countNonZero(dst), 30 - 2 * 4);
    EXPECT_EQ(dst.at<uchar>(1, 1), 0);
    EXPECT_EQ(dst.at<uchar>(3, 3), 9);
}

namespace {
// Straightforward double-precision rendering of the sharpener's formula.
cv::Mat referenceSharpen(const cv::Mat& P, double radius, double eps, double edge, double limit,
                         double base) {
    const int h = P.rows, w = P.cols;
    auto taps = [](double sigma) {
        std::vector<double> k(7);
        double s = 0;
        for (int i = 0; i < 7; ++i) s += k[i] = std::exp(-0.5 * (i - 3) * (i - 3) / (sigma * sigma));
        for (double& v : k) v /= s;
        return k;
    };
    auto at = [&](const std::vector<double>& m, int y, int x) { return m[y * w + x]; };
    // Smooths down the columns first and then along the rows of that result. A pixel without three
    // neighbours on both sides keeps its value in that pass, so near the border it may be smoothed
    // one way only.
    auto smooth = [&](const std::vector<double>& src, double sigma) {
        const auto k = taps(sigma);
        std::vector<double> c = src, r = src;
        for (int y = 3; y < h - 3; ++y)
            for (int x = 0; x < w; ++x) {
                double s = 0;
                for (int i = 0; i < 7; ++i) s += k[i] * at(src, y - 3 + i, x);
                c[y * w + x] = s;
            }
        for (int y = 0; y < h; ++y)
            for (int x = 3; x < w - 3; ++x) {
                double s = 0;
                for (int i = 0; i < 7; ++i) s += k[i] * at(c, y, x - 3 + i);
                r[y * w + x] = s;
            }
        return r;
    };
    std::vector<double> p(h * w), hi(h * w), lo(h * w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[y * w + x] = P.at<float>(y, x);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Pixels on the outermost frame have no full 3 x 3 neighbourhood; their maximum and
            // minimum stay equal to the pixel, which makes their range 0.
            double mx = at(p, y, x), mn = mx;
            if (y > 0 && x > 0 && y < h - 1 && x < w - 1)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        mx = std::max(mx, at(p, y + dy, x + dx));
                        mn = std::min(mn, at(p, y + dy, x + dx));
                    }
            hi[y * w + x] = mx;
            lo[y * w + x] = mn;
        }
    std::vector<double> range(h * w);
    for (int i = 0; i < h * w; ++i) range[i] = hi[i] - lo[i];
    // The local range is smoothed at twice the radius, so the weight below compares a pixel with
    // the contrast of a wider area.
    range = smooth(range, 2 * radius);
    // At a radius of 0.4 or less the blur is the plane itself. The detail p - blur is then 0 and
    // no gain can change the output.
    std::vector<double> blur = p;
    if (radius > 0.4) {
        blur = smooth(p, radius);
        // The three-pixel frame is put back to the input, because its partly smoothed values would
        // otherwise count as detail there.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (y < 3 || x < 3 || y >= h - 3 || x >= w - 3) blur[y * w + x] = p[y * w + x];
    }
    cv::Mat out(h, w, CV_64F);
    for (int i = 0; i < h * w; ++i) {
        // The weight is 0 at a local maximum or minimum and largest midway: p = 0.5 between 0 and
        // 1 with range 1 gives about 0.5. eps keeps flat areas from dividing 0 by 0.
        const double W = std::min(hi[i] - p[i], p[i] - lo[i]) / (range[i] + eps);
        double g = edge * W;
        // With edge 200 and weight 0.5 the gain of 100 is cut to 50 by a limit of 50, while a
        // limit of 99 leaves it at 100.
        if (limit < 99) g = std::min(g, limit);
        out.at<double>(i / w, i % w) = blur[i] + (p[i] - blur[i]) * (base + g);
    }
    return out;
}

cv::Mat randomPlane(int h, int w, unsigned seed) {
    // Values lie in 0.1 … 0.4 on the left and 0.6 … 0.9 on the right, which gives both fine noise
    // and one strong edge.
    cv::Mat m(h, w, CV_32F);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.f, 1.f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<float>(y, x) = u(rng) * 0.3f + (x > w / 2 ? 0.6f : 0.1f);
    return m;
}
}  // namespace

TEST(CSharpenEdge, MatchesTheFormulaAcrossGainsAndLimits) {
    // The sides differ so that swapped rows and columns would show, and both exceed 6, which
    // leaves an inner area where sharpening takes place.
    const cv::Mat P = randomPlane(14, 17, 3);
    struct Case {
        float radius, eps, edge, limit, base;
    } cases[] = {
        {1.0f, 0.01f, 2.0f, 1000.0f, 1.0f},  // default limit caps nothing
        {1.5f, 0.0f, 200.0f, 50.0f, 1.0f},   // limit 50 caps edge * W
        {1.5f, 0.0f, 200.0f, 99.0f, 1.0f},   // exactly 99 caps nothing
        {2.0f, 0.05f, 0.0f, 1000.0f, 2.0f},  // plain unsharp mask, amount 1
        {0.8f, 0.02f, 3.0f, 1000.0f, 0.5f},
    };
    for (const Case& c : cases) {
        CSharpenEdge s(c.radius, c.eps);
        s.m_edgeGain = c.edge;
        s.m_gainLimit = c.limit;
        s.m_baseGain = c.base;
        cv::Mat out(P.size(), CV_32F);
        EXPECT_EQ(s.Proc(P, out), 1);
        // The constructor raises a zero epsilon to 1e-5, so the reference has to be given the same
        // value.
        const cv::Mat ref = referenceSharpen(P, c.radius, std::max(c.eps, 1e-5f), c.edge, c.limit, c.base);
        double worst = 0;
        for (int y = 0; y < P.rows; ++y)
            for (int x = 0; x < P.cols; ++x)
                worst = std::max(worst, std::abs(out.at<float>(y, x) - ref.at<double>(y, x)));
        EXPECT_LT(worst, 2e-4) << "radius " << c.radius << " limit " << c.limit;
        // Pixels within three of an edge carry no detail and come back exactly.
        for (int y = 0; y < P.rows; ++y)
            for (int x = 0; x < P.cols; ++x)
                if (y < 3 || x < 3 || y >= P.rows - 3 || x >= P.cols - 3) {
                    ASSERT_EQ(out.at<float>(y, x), P.at<float>(y, x)) << y << "," << x;
                }
    }
}

TEST(CSharpenEdge, IdentityCasesAreExact) {
    const cv::Mat P = randomPlane(12, 12, 5);
    // 0.4f widened to double lies above 0.4, so take a radius plainly below it.
    CSharpenEdge small(0.35f, 0.0f);
    EXPECT_FLOAT_EQ(small.m_epsilon, 1e-5f);
    // Both gains are large on purpose: the slightest detail would be amplified and break the exact
    // comparison.
    small.m_edgeGain = 5.0f;
    small.m_baseGain = 3.0f;
    cv::Mat out(P.size(), CV_32F);
    small.Proc(P, out);
    EXPECT_EQ(cv::norm(out, P, cv::NORM_INF), 0.0);  // no detail at all

    const cv::Mat flat(12, 12, CV_32F, cv::Scalar(0.37f));
    CSharpenEdge s(2.0f, 0.01f);
    s.m_edgeGain = 4.0f;
    s.Proc(flat, out);
    // A flat plane has no range and no detail, but blurring it may round in the last digits, hence
    // a small tolerance.
    EXPECT_LT(cv::norm(out, flat, cv::NORM_INF), 1e-6);

    cv::Mat wrong(4, 4, CV_16S);
    EXPECT_THROW(s.Proc(wrong, out), const char*);
}
