#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "starpoints.h"

namespace {

std::vector<cv::Mat> blackPlanes(int rows, int cols) {
    return {cv::Mat::zeros(rows, cols, CV_16SC1), cv::Mat::zeros(rows, cols, CV_16SC1),
            cv::Mat::zeros(rows, cols, CV_16SC1)};
}

std::vector<StarPoint> find(std::vector<cv::Mat> planes, int mask = 127, int f = 1) {
    cv::Mat map(planes[0].size(), CV_16SC1, cv::Scalar(1234));
    EXPECT_EQ(detectStarPoints(nullptr, planes, map), 1);
    std::vector<StarPoint> pts;
    collectStarPoints(planes, pts, map, cv::Mat(planes[0].size(), CV_8UC1, cv::Scalar(mask)), 0, 0, f);
    return pts;
}

int stopAtOnce(int, int, void*) { return 0; }

}  // namespace

TEST(StarPoints, OneSaturatedDiscGivesOnePointAtItsCentre) {
    // The second image is walked in two tiles (0..815 and 784..1599): discs in each and in the overlap.
    struct Case {
        int rows, cols;
        std::vector<cv::Point> centres;
    } cases[] = {{64, 64, {{30, 25}}}, {80, 1600, {{1300, 30}, {800, 40}, {300, 50}}}};
    for (const Case& c : cases) {
        auto planes = blackPlanes(c.rows, c.cols);
        for (auto& p : planes)
            for (const cv::Point& q : c.centres) cv::circle(p, q, 6, cv::Scalar(32767), -1);
        const auto pts = find(planes);
        ASSERT_EQ(pts.size(), c.centres.size()) << c.cols;
        for (size_t i = 0; i < pts.size(); ++i) {
            EXPECT_EQ(pts[i].x, c.centres[i].x);
            EXPECT_EQ(pts[i].y, c.centres[i].y);
            EXPECT_GT(pts[i].brightness, 0.99f);
            EXPECT_NEAR(pts[i].Y, 1.0f, 5e-4f);  // the twist round trip moves green a little
            EXPECT_EQ(pts[i].flag, 0);
        }
    }
}

TEST(StarPoints, PlateausAreNotMergedAndFlagsFollowTheMask) {
    // A bar three rows high: the middle row holds a flat distance peak of 2 at columns 11..39.
    auto planes = blackPlanes(30, 60);
    for (auto& p : planes) p(cv::Rect(10, 10, 31, 3)).setTo(30000);
    auto pts = find(planes, 128);
    ASSERT_EQ(pts.size(), 29u);
    for (size_t i = 0; i < pts.size(); ++i) {
        EXPECT_EQ(pts[i].y, 11);
        EXPECT_EQ(pts[i].x, 11 + int(i));
        EXPECT_EQ(pts[i].flag, 1);
    }
    EXPECT_EQ(find(planes, 126)[0].flag, -1);
    // With a reduction factor of 2 the positions are scaled back.
    pts = find(planes, 127, 2);
    EXPECT_EQ(pts[3].x, 2 * 14);
    EXPECT_EQ(pts[3].y, 22);
    // Luma just below the threshold: no highlight, no point.
    for (auto& p : planes) p.setTo(26000);  // 0.79
    EXPECT_TRUE(find(planes).empty());
}

TEST(StarPoints, ColourComesFromTheMostSaturatedRecentPixel) {
    // A white disc with a pure red pixel eight samples before its centre in scan order.
    auto planes = blackPlanes(40, 40);
    for (auto& p : planes) cv::circle(p, {20, 20}, 6, cv::Scalar(32767), -1);
    planes[0].at<short>(20, 12) = 32767;
    const auto pts = find(planes);
    ASSERT_EQ(pts.size(), 1u);
    const StarPoint& s = pts[0];
    // U and V of pure red: -0.14713 and 0.615 of full scale.
    EXPECT_NEAR(s.U, -0.14713f, 1e-3f);
    EXPECT_NEAR(s.V, 0.615f, 1e-3f);
    // Grey gives no chroma but the tiny residue of the weights, and a factor above 20 still works.
    auto grey = blackPlanes(40, 40);
    for (auto& p : grey) cv::circle(p, {20, 20}, 6, cv::Scalar(32767), -1);
    const auto g = find(grey, 127, 25);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_NEAR(g[0].U, 0.0f, 5e-4f);
    EXPECT_NEAR(g[0].V, 0.0f, 5e-4f);
    EXPECT_EQ(g[0].x, 25 * 20);
}

TEST(StarPoints, TwistRoundTripAndStop) {
    cv::Mat r(4, 5, CV_32FC1), g(4, 5, CV_32FC1), b(4, 5, CV_32FC1);
    cv::randu(r, 0, 1), cv::randu(g, 0, 1), cv::randu(b, 0, 1);
    std::vector<cv::Mat> p = {r.clone(), g.clone(), b.clone()};
    rgbToYuv_32fP3(p, true);
    EXPECT_NEAR(p[0].at<float>(1, 1),
                0.299f * r.at<float>(1, 1) + 0.587f * g.at<float>(1, 1) + 0.114f * b.at<float>(1, 1), 1e-6f);
    yuvToRgb_32fP3(p, true);
    EXPECT_LT(cv::norm(p[0], r, cv::NORM_INF), 3e-4);
    EXPECT_LT(cv::norm(p[2], b, cv::NORM_INF), 3e-4);

    auto planes = blackPlanes(30, 30);
    for (auto& q : planes) cv::circle(q, {15, 15}, 5, cv::Scalar(32767), -1);
    cv::Mat map(30, 30, CV_16SC1, cv::Scalar(77));
    int ctx = 0;
    NXProgress stop{100, 100, stopAtOnce, &ctx, 0};
    EXPECT_EQ(detectStarPoints(&stop, planes, map), 0);
    EXPECT_EQ(cv::countNonZero(map), 0);  // stopped in the first pass: nothing stale remains
}

TEST(StarPoints, ShiftedTwistAndMinFilter) {
    // White, black and red through the shifted forward rows: the offsets centre the chroma.
    std::vector<cv::Mat> p = {(cv::Mat_<float>(1, 3) << 1, 0, 1), (cv::Mat_<float>(1, 3) << 1, 0, 0),
                              (cv::Mat_<float>(1, 3) << 1, 0, 0)};
    EXPECT_EQ(rgbToYuvShifted_32fP3(p), 0);
    const float want[3][3] = {
        {1, 0, 0.299f}, {0.61176f, 0.61176f, 0.48114f}, {0.537251f, 0.53725f, 0.91013f}};
    for (int k = 0; k < 3; ++k)
        for (int x = 0; x < 3; ++x) EXPECT_NEAR(p[k].at<float>(0, x), want[k][x], 1e-5f) << k << "," << x;

    const cv::Mat src = (cv::Mat_<float>(3, 4) << 5, 1, 7, 3, 4, 9, 2, 8, 6, 0, 5, 6);
    struct Case {
        int a, i, j;
        float v;
    } cases[] = {
        {3, 0, 0, 1},
        {3, 0, 3, 2},
        {3, 1, 1, 0},
        {3, 2, 3, 2},
        {3, 0, 1, 1},
        // Even windows reach one sample back and none forward (anchor a/2).
        {2, 0, 0, 5},
        {2, 1, 2, 1},
        {2, 2, 1, 0},
        {2, 2, 3, 2},
        {1, 1, 1, 9},
    };
    cv::Mat dst(src.size(), CV_32FC1);
    for (const Case& c : cases) {
        minFilter_32f(src, dst, c.a);
        EXPECT_EQ(dst.at<float>(c.i, c.j), c.v) << c.a << " " << c.i << "," << c.j;
    }
    maxFilter_32f(src, dst, 3);
    EXPECT_EQ(dst.at<float>(2, 0), 9);
    EXPECT_ANY_THROW(minFilter_32f(src, dst, 0));
}
