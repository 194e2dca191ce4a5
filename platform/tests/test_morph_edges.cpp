// Grey morphology, Sobel and Canny, the colour vector median, full convolution and the bit
// reduction of the stand-in layer.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "nxp/convfull.h"
#include "nxp/edges.h"
#include "nxp/morph.h"
#include "nxp/reduce.h"
#include "nxp/vecmedian.h"

// The offsets in h are added to the pixels under the mask. The background is 10 with one peak of
// 200 in the middle, so each expected value shows which offset carried the peak to that place. The
// last call passes mask size 2, which is refused.
TEST(Morph, StructuringFunctionDilationAndErosion) {
    cv::Mat src(5, 5, CV_8U, cv::Scalar(10)), dst(5, 5, CV_8U);
    src.at<std::uint8_t>(2, 2) = 200;
    // Row by row, a 3x3 cone: 0 in the centre, -20 beside it, -50 at the corners. It is symmetric,
    // so the test does not depend on whether the mask is mirrored.
    const std::int32_t h[9] = {-50, -20, -50, -20, 0, -20, -50, -20, -50};
    ASSERT_EQ(nxpDilateStruct_8u_C1R(src.data, 5, dst.data, 5, {5, 5}, h, 3), nxpStsNoErr);
    EXPECT_EQ(dst.at<std::uint8_t>(2, 2), 200);
    // The peak lies directly beside (2, 3), giving 200 - 20, and diagonally from (1, 1), giving
    // 200 - 50.
    EXPECT_EQ(dst.at<std::uint8_t>(2, 3), 180);
    EXPECT_EQ(dst.at<std::uint8_t>(1, 1), 150);
    EXPECT_EQ(dst.at<std::uint8_t>(0, 0), 10);  // max(10 + 0, 10 - 20, ...)
    // Erosion adds the same offsets and takes the minimum. Subtracting them, as some definitions
    // do, would give min(200, 10 + 20, 10 + 50) = 30 at the centre.
    ASSERT_EQ(nxpErodeStruct_8u_C1R(src.data, 5, dst.data, 5, {5, 5}, h, 3), nxpStsNoErr);
    EXPECT_EQ(dst.at<std::uint8_t>(2, 2), 0);  // min(200, 10 - 50) saturates at 0
    EXPECT_EQ(nxpDilateStruct_8u_C1R(src.data, 5, dst.data, 5, {5, 5}, h, 2), nxpStsSizeErr);
}

TEST(Edges, SobelAgreesWithOpenCVAndCannyFindsAStep) {
    cv::Mat src(20, 24, CV_8U);
    cv::randu(src, 0, 256);
    for (int k : {3, 5}) {
        cv::Mat dx(20, 24, CV_16S), dy(20, 24, CV_16S), rx, ry;
        // The Horiz call yields the x derivative and the Vert call the y derivative. Steps are in
        // bytes and sizes are width first, the reverse of the Mat constructor. A zero maximum norm
        // demands equality in the border pixels too, so the edge samples must be replicated.
        nxpFilterSobelHoriz_8u16s_C1R(src.data, static_cast<int>(src.step), dx.ptr<std::int16_t>(), static_cast<int>(dx.step),
                                      {24, 20}, k);
        nxpFilterSobelVert_8u16s_C1R(src.data, static_cast<int>(src.step), dy.ptr<std::int16_t>(), static_cast<int>(dy.step),
                                     {24, 20}, k);
        cv::Sobel(src, rx, CV_16S, 1, 0, k, 1, 0, cv::BORDER_REPLICATE);
        cv::Sobel(src, ry, CV_16S, 0, 1, k, 1, 0, cv::BORDER_REPLICATE);
        EXPECT_EQ(cv::norm(dx, rx, cv::NORM_INF), 0.0) << k;
        EXPECT_EQ(cv::norm(dy, ry, cv::NORM_INF), 0.0) << k;
    }
    // Columns 0 to 7 hold 20 and 8 to 15 hold 220. The 3x3 Sobel gives 4 * 200 = 800 in columns 7
    // and 8, above the upper threshold of 200, and 0 elsewhere.
    cv::Mat step(16, 16, CV_8U, cv::Scalar(20));
    step(cv::Rect(8, 0, 8, 16)).setTo(220);
    cv::Mat dx, dy, e(16, 16, CV_8U);
    cv::Sobel(step, dx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(step, dy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_REPLICATE);
    ASSERT_EQ(nxpCanny_16s8u_C1R(dx.ptr<std::int16_t>(), static_cast<int>(dx.step), dy.ptr<std::int16_t>(),
                                 static_cast<int>(dy.step), e.data, 16, {16, 16}, 100, 200),
              nxpStsNoErr);
    // Both columns have the same gradient, so thinning may keep either one; the sum accepts both
    // choices but not a line two pixels wide.
    EXPECT_EQ(cv::countNonZero(e.col(7)) + cv::countNonZero(e.col(8)), 16);  // one thin line down the step
    EXPECT_EQ(cv::countNonZero(e.colRange(0, 6)), 0);
}

TEST(VectorMedian, PicksTheMostCentralColour) {
    cv::Mat src(9, 9, CV_32FC3, cv::Scalar(0.1f, 0.2f, 0.3f)), dst(5, 5, CV_32FC3);
    src.at<cv::Vec3f>(4, 4) = cv::Vec3f(1, 1, 1);
    // The source pointer starts at row 2, column 2 (6 floats are 2 pixels of 3 channels), so the
    // 5x5 window around each of the 5x5 outputs stays inside the 9x9 image. In the window around
    // the odd pixel, a background colour is distant from one pixel and the odd one from 24, so the
    // background wins.
    ASSERT_EQ(nxpFilterMedianColor5x5_32f_C3R(src.ptr<float>(2) + 6, static_cast<int>(src.step), dst.ptr<float>(),
                                              static_cast<int>(dst.step), {5, 5}),
              nxpStsNoErr);
    EXPECT_EQ(dst.at<cv::Vec3f>(2, 2), cv::Vec3f(0.1f, 0.2f, 0.3f));
}

TEST(ConvFull, AgreesWithADirectSum) {
    const float s[6] = {1, 2, 3, 4, 5, 6};  // 2 x 3
    const float k[2] = {1, -1};             // 1 x 2
    float d[8] = {};
    // The full result measures (3 + 2 - 1) x (2 + 1 - 1) = 4 x 2. The first row is 1, 2 - 1, 3 -
    // 2, -3.
    ASSERT_EQ(nxpConvFull_32f_C1R(s, 12, {3, 2}, k, 8, {2, 1}, d, 16), nxpStsNoErr);
    const float want[8] = {1, 1, 1, -3, 4, 1, 1, -6};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(d[i], want[i]) << i;
}

TEST(ReduceBits, DiffusionKeepsTheMean) {
    std::vector<std::uint16_t> src(64 * 64, 257 * 100 + 128);  // 100.5 in 8-bit steps
    std::vector<std::uint8_t> dst(64 * 64);
    ASSERT_EQ(nxpReduceBits_16u8u_C1R(src.data(), 128, dst.data(), 64, {64, 64}, 0, 256), nxpStsNoErr);
    double sum = 0;
    for (std::uint8_t v : dst) {
        EXPECT_TRUE(v == 100 || v == 101);
        sum += v;
    }
    // Plain rounding of 25828 / 257 = 100.498 would make every sample 100 and miss the mean by
    // almost 0.5; carrying the error onwards mixes in enough 101s.
    EXPECT_NEAR(sum / dst.size(), (257 * 100 + 128) / 257.0, 0.01);
    EXPECT_EQ(nxpReduceBits_16u8u_C1R(src.data(), 128, dst.data(), 64, {64, 64}, 101, 256), nxpStsBadArgErr);
}
