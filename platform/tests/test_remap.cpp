/*
 * Compares a cubic remap of 16-bit samples with OpenCV's, sample for sample, under constant,
 * replicated and transparent borders, then checks that bad arguments are refused without writing.
 * Random positions are converted once to OpenCV's fixed-point map form, which the tested function
 * reads, while cv::remap gets the float maps.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "nxp/remap.h"

namespace {

// Takes sizes and byte steps from the Mat headers, so dst must be allocated beforehand. xy holds
// interleaved integer x, y pairs and a holds the matching fraction codes.
int remap(const cv::Mat& src, cv::Mat& dst, const cv::Mat& xy, const cv::Mat& a, int border,
          short value = 0) {
    return nxpRemapCubic_16s_C1R(src.ptr<std::int16_t>(), int(src.step), {src.cols, src.rows},
                                 dst.ptr<std::int16_t>(), int(dst.step), {dst.cols, dst.rows},
                                 xy.ptr<std::int16_t>(), int(xy.step), a.ptr<std::uint16_t>(), int(a.step),
                                 border, value);
}

}  // namespace

TEST(NxpRemapCubic, SamplesLikeTheCubicRemapOfOpenCV) {
    // Positions everywhere from well inside to beyond the edges, for each border.
    cv::Mat src(137, 153, CV_16SC1);
    cv::randu(src, -32768, 32767);
    cv::Mat mx(160, 170, CV_32FC1), my(160, 170, CV_32FC1);  // enough rows for the workers
    // The ranges overshoot the 153 x 137 source by about 6 on each side, so the 4x4 footprint
    // falls inside, across the edge and wholly outside.
    cv::randu(mx, -6.0f, 159.0f);
    cv::randu(my, -6.0f, 143.0f);
    mx.at<float>(0, 0) = 10.0f, my.at<float>(0, 0) = 12.0f;  // an exact sample
    cv::Mat xy, a;
    // Splits each position into its integer part and a fraction in steps of 1/32 pixel.
    cv::convertMaps(mx, my, xy, a, CV_16SC2, false);
    struct Case {
        int ours, theirs;
        short value;
    } cases[] = {{nxpBorderConst, cv::BORDER_CONSTANT, 0},
                 {nxpBorderConst, cv::BORDER_CONSTANT, 1234},
                 {nxpBorderRepl, cv::BORDER_REPLICATE, 0},
                 {nxpBorderTransparent, cv::BORDER_TRANSPARENT, 0}};
    for (const Case& c : cases) {
        // Both images start at -7 because the transparent border leaves some pixels unwritten;
        // different starting values would show up as differences there.
        cv::Mat want(160, 170, CV_16SC1, cv::Scalar(-7)), got = want.clone();
        cv::remap(src, want, mx, my, cv::INTER_CUBIC, c.theirs, cv::Scalar(c.value));
        ASSERT_EQ(remap(src, got, xy, a, c.ours, c.value), nxpStsNoErr);
        EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0) << "border " << c.ours << " value " << c.value;
        // x = 10, y = 12 has no fraction, so the source sample at row 12, column 10 comes through
        // unchanged.
        EXPECT_EQ(got.at<short>(0, 0), src.at<short>(12, 10));
    }
}

TEST(NxpRemapCubic, RefusesBadArguments) {
    cv::Mat src(4, 4, CV_16SC1, cv::Scalar(1)), dst(2, 2, CV_16SC1, cv::Scalar(9));
    cv::Mat xy(2, 2, CV_16SC2, cv::Scalar(1, 1)), a(2, 2, CV_16UC1, cv::Scalar(0));
    EXPECT_EQ(remap(src, dst, xy, a, 3), nxpStsBadArgErr);
    EXPECT_EQ(nxpRemapCubic_16s_C1R(nullptr, 8, {4, 4}, dst.ptr<std::int16_t>(), 4, {2, 2},
                                    xy.ptr<std::int16_t>(), 8, a.ptr<std::uint16_t>(), 4, 0, 0),
              nxpStsNullPtrErr);
    // A step of 2 bytes cannot hold a row of four 16-bit samples, which needs 8.
    EXPECT_EQ(nxpRemapCubic_16s_C1R(src.ptr<std::int16_t>(), 2, {4, 4}, dst.ptr<std::int16_t>(), 4, {2, 2},
                                    xy.ptr<std::int16_t>(), 8, a.ptr<std::uint16_t>(), 4, 0, 0),
              nxpStsStepErr);
    EXPECT_EQ(cv::countNonZero(dst != 9), 0);
}
