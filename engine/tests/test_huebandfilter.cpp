/*
 * Tests the window radius and the smoothing of an edge-keeping filter on flat and two-tone planes,
 * where a narrow value sigma must leave a step intact and a wide one must blur it.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "HueBandFilter.h"

TEST(HueBandFilter, RadiusFromDiameterOrSpatialSigma) {
    // Without a diameter the radius is 1.5 sigma, rounded half to even: 7.5 gives 8 and 10.5 gives
    // 10. Otherwise it is half the diameter rounded down, and sigma is ignored. Both ways stop at
    // 1.
    struct Case {
        int diameter;
        float sigma;
        int r;
    } cases[] = {{0, 5.f, 8}, {0, 7.f, 10}, {0, 0.3f, 1}, {4, 5.f, 2},
                 {1, 5.f, 1}, {2, 5.f, 1},  {17, 5.f, 8}};
    for (const Case& c : cases)
        EXPECT_EQ(hueBandRadius(c.diameter, c.sigma), c.r) << c.diameter << " " << c.sigma;
}

TEST(HueBandFilter, KeepsEdgesUnlessTheValueSigmaIsWide) {
    cv::Mat flat(20, 20, CV_8U, cv::Scalar(77)), out;
    hueBandFilter(flat, out, 0, 50.f, 5.f, cv::BORDER_REPLICATE);
    EXPECT_EQ(cv::countNonZero(out != 77), 0);

    cv::Mat step(20, 40, CV_8U, cv::Scalar(0));
    step.colRange(20, 40).setTo(255);
    hueBandFilter(step, out, 0, 50.f, 5.f, cv::BORDER_REPLICATE);
    EXPECT_EQ(cv::countNonZero(out != step), 0);  // range weight across the edge ~2e-6
    cv::Mat inPlace = step.clone();
    hueBandFilter(inPlace, inPlace, 0, 1000.f, 5.f, cv::BORDER_REPLICATE);
    EXPECT_GT(inPlace.at<uchar>(10, 19), 60);  // blurred like a Gaussian of sigma 5
    EXPECT_LT(inPlace.at<uchar>(10, 20), 195);
    hueBandFilter(step, out, 0, 1000.f, 5.f, cv::BORDER_REPLICATE);
    EXPECT_EQ(cv::countNonZero(out != inPlace), 0);  // in place or not: the same result
    EXPECT_EQ(out.at<uchar>(10, 0), 0);              // the replicated border stays dark
}
