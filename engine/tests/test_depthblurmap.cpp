#include <gtest/gtest.h>

#include "depthblurmap.h"

namespace {
// Blur values of the depths 0..255 for one call.
cv::Mat mapAll(int mode, float focus, float dof) {
    cv::Mat depth(1, 256, CV_8UC1);
    for (int d = 0; d < 256; ++d) depth.at<uchar>(0, d) = static_cast<uchar>(d);
    cv::Mat blur(1, 256, CV_8UC1, cv::Scalar(77));
    depthMapToBlurMap(depth, blur, mode, focus, dof);
    return blur;
}
}  // namespace

TEST(DepthMapToBlurMap, RampsAroundTheZoneOfSharpness) {
    // focus 128, dof 64: near 96 (slope 255/96), far 160 (slope 255/95).
    struct Case {
        int mode;
        float focus, dof;
        int depth, want;
    } cases[] = {
        {2, 128, 64, 0, 255},
        {2, 128, 64, 48, 127},
        {2, 128, 64, 95, 2},
        {2, 128, 64, 96, 0},
        {2, 128, 64, 160, 0},
        {2, 128, 64, 161, 2},
        {2, 128, 64, 255, 255},
        {1, 128, 64, 48, 0},
        {1, 128, 64, 160, 0},
        {1, 128, 64, 161, 2},
        {1, 128, 64, 255, 255},
        {0, 128, 64, 48, 127},
        {0, 128, 64, 96, 0},
        {0, 128, 64, 255, 0},
        // dof 0 at focus 100: only depth 100 is sharp.
        {2, 100, 0, 99, 2},
        {2, 100, 0, 100, 0},
        {2, 100, 0, 101, 1},
        // -0.5 truncates to a near limit of 0: no near ramp.
        {2, 10, 21, 0, 0},
        {2, 10, 21, 20, 0},
        {2, 10, 21, 21, 1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(mapAll(k.mode, k.focus, k.dof).at<uchar>(0, k.depth), k.want)
            << k.mode << " " << k.focus << " " << k.dof << " depth " << k.depth;
}

TEST(DepthMapToBlurMap, WholeMapSharp) {
    // focus 255 with the far side only, focus 0 with the near side only.
    EXPECT_EQ(cv::countNonZero(mapAll(1, 255, 30)), 0);
    EXPECT_EQ(cv::countNonZero(mapAll(0, 0, 0)), 0);
    // A larger blur map is written over the depth map's size only.
    cv::Mat depth(2, 2, CV_8UC1, cv::Scalar(0)), blur(3, 3, CV_8UC1, cv::Scalar(9));
    depthMapToBlurMap(depth, blur, 2, 128, 64);
    EXPECT_EQ(blur.at<uchar>(1, 1), 255);
    EXPECT_EQ(blur.at<uchar>(2, 2), 9);
    cv::Mat tooSmall(1, 1, CV_8UC1);
    EXPECT_THROW(depthMapToBlurMap(depth, tooSmall, 2, 128, 64), const char*);
}
