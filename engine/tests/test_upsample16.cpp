// Guided two-times upsampling of 16-bit planes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "maskperi.h"

namespace {
using G16 = GIMG<unsigned short>;
// Pairs an OpenCV matrix with a G16 built on its pixel pointer and row step. The upsampler is
// handed g while the tests fill and check m, so both must keep addressing the same buffer.
struct View16 {
    cv::Mat m;
    G16 g;
    // m is declared before g and so is initialised first; g reads its size and pointer from m
    // because mat has been moved from by then.
    explicit View16(cv::Mat mat) : m(std::move(mat)), g(m.cols, m.rows, m.ptr<unsigned short>(), static_cast<int>(m.step)) {}
};
}  // namespace

TEST(Upsample16, WeightTable) {
    std::vector<unsigned short> D(65537);
    upsampleRangeTable16(1.f, D.data());
    EXPECT_EQ(D[0], 65535);
    // The fraction is cut off, not rounded: 65535 e^-0.5 is 39748.99 and gives 39748.
    EXPECT_EQ(D[1], 39748);  // 65535 e^-0.5
    EXPECT_EQ(D[20], 2);     // 65535 e^-10 = 2.98
    // 65535 e^-10.5 is 1.80 and 65535 e^-11 is 1.09, both cut to 1. At k = 100 the exponential is
    // far below 1 and the floor of 1 takes over.
    for (int k : {21, 22, 100, 65534, 65535, 65536}) EXPECT_EQ(D[k], 1) << k;
}

TEST(Upsample16, WritesThePhasePositionsOfAConstantGuide) {
    View16 low(cv::Mat(4, 4, CV_16U));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) low.m.at<unsigned short>(y, x) = static_cast<unsigned short>(1000 * (1 + x) + 100 * y);
    // A constant guide makes the weights equal, so each blend is a plain mean of four samples. The
    // fill of 7 marks the pixels the call must leave alone.
    View16 high(cv::Mat(8, 8, CV_16U, cv::Scalar(7))), guide(cv::Mat(8, 8, CV_16U, cv::Scalar(300)));
    G16* lo[1] = {&low.g};
    G16* hi[1] = {&high.g};
    G16* gd[1] = {&guide.g};
    ASSERT_EQ(CUpSampleNX2X(lo, hi, 1, gd, 1, 1.f), 1);
    auto A = [&](int i, int j) { return double(low.m.at<unsigned short>(i, j)); };
    auto F = [&](int r, int c) { return int(high.m.at<unsigned short>(r, c)); };
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            // 7 stays in rows and columns 5 to 7, at the odd columns of row 0 and at the odd rows
            // of column 0.
            int want = 7;
            if (r <= 4 && c <= 4 && r % 2 == 0 && c % 2 == 0) want = int(A(r / 2, c / 2));
            else if ((r == 1 || r == 3) && (c == 1 || c == 3)) {
                // Pixel (1,1): (1000 + 2000 + 1100 + 2100) / 4 = 1550.
                const int i = r / 2, j = c / 2;
                want = int(std::nearbyint((A(i, j) + A(i, j + 1) + A(i + 1, j) + A(i + 1, j + 1)) / 4));
            } else if ((r == 2 || r == 4) && (c == 1 || c == 3)) {
                const int i = r / 2, j = c / 2;  // coarse left and right, centres above and below
                // Centres are rounded before they are averaged again. Pixel (2,1): centres 1550
                // above and 1650 below, so (1100 + 2100 + 1550 + 1650) / 4 = 1600. For r = 4 the
                // lower centre belongs to row 5, which still has to keep its 7.
                const double above = std::nearbyint((A(i - 1, j) + A(i - 1, j + 1) + A(i, j) + A(i, j + 1)) / 4);
                const double below = std::nearbyint((A(i, j) + A(i, j + 1) + A(i + 1, j) + A(i + 1, j + 1)) / 4);
                want = int(std::nearbyint((A(i, j) + A(i, j + 1) + above + below) / 4));
            } else if ((r == 1 || r == 3) && (c == 2 || c == 4)) {
                const int i = r / 2, j = c / 2;
                const double left = std::nearbyint((A(i, j - 1) + A(i, j) + A(i + 1, j - 1) + A(i + 1, j)) / 4);
                const double right = std::nearbyint((A(i, j) + A(i, j + 1) + A(i + 1, j) + A(i + 1, j + 1)) / 4);
                want = int(std::nearbyint((A(i, j) + A(i + 1, j) + left + right) / 4));
            }
            ASSERT_EQ(F(r, c), want) << r << "," << c;
        }
}

TEST(Upsample16, GuideEdgesSteerTheWeights) {
    // Left half of the guide dark, right half bright: an in-between pixel on the dark side
    // follows the dark coarse samples.
    View16 low(cv::Mat(4, 4, CV_16U, cv::Scalar(0))), high(cv::Mat(8, 8, CV_16U, cv::Scalar(0)));
    low.m.colRange(2, 4).setTo(60000);
    View16 g0(cv::Mat(8, 8, CV_16U, cv::Scalar(100))), g1(cv::Mat(8, 8, CV_16U, cv::Scalar(100)));
    g0.m.colRange(4, 8).setTo(20000);
    g1.m.colRange(4, 8).setTo(20000);
    G16* lo[1] = {&low.g};
    G16* hi[1] = {&high.g};
    G16* gd[2] = {&g0.g, &g1.g};
    ASSERT_EQ(CUpSampleNX2X(lo, hi, 1, gd, 2, 10.f), 1);
    // Dissimilar samples keep the smallest weight 1: 2 x 60000 / (2 x 65535 + 2) rounds to 1.
    EXPECT_EQ(high.m.at<unsigned short>(1, 3), 1);
    // Here the bright sample has weight 1 against a dark 0 and two centres of value 1: (60000 + 2
    // x 65535) / (3 x 65535 + 1) is about 0.97.
    EXPECT_LE(high.m.at<unsigned short>(2, 3), 1);

    G16* five[5] = {&g0.g, &g1.g, &g0.g, &g1.g, &g0.g};
    high.m.setTo(9);
    // Five guide planes are refused with 0, and the fill of 9 shows that nothing was written
    // before the refusal.
    EXPECT_EQ(CUpSampleNX2X(lo, hi, 1, five, 5, 1.f), 0);
    EXPECT_EQ(cv::countNonZero(high.m != 9), 0);
}
