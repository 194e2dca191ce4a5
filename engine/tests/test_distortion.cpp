#include <gtest/gtest.h>

#include <random>

#include <opencv2/core.hpp>

#include "distortion.h"

namespace {

// Ramps along x and y: cubic sampling nearly reproduces a linear ramp (within a few hundredths
// of a pixel with the 1/32 position grid), so the output shows the source
// position each pixel was taken from (in hundredths of a pixel).
cv::Mat ramp(int rows, int cols, bool alongX) {
    cv::Mat m(rows, cols, CV_16SC1);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) m.at<short>(y, x) = static_cast<short>(100 * (alongX ? x : y));
    return m;
}

cv::Mat randomPlane(int rows, int cols) {
    cv::Mat m(rows, cols, CV_16SC1);
    cv::randu(m, 0, 32767);
    return m;
}

// Source position of output pixel (row i, column j), read off the two ramps.
cv::Point2f sourceOf(const std::function<void(const cv::Mat&, cv::Mat&)>& f, int rows, int cols, int i,
                     int j) {
    cv::Mat ox, oy;
    f(ramp(rows, cols, true), ox);
    f(ramp(rows, cols, false), oy);
    return {ox.at<short>(i, j) / 100.0f, oy.at<short>(i, j) / 100.0f};
}

bool same(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0; }

}  // namespace

TEST(Distortion, SourcePositionsFollowTheMappings) {
    struct Case {
        const char* what;
        std::function<void(const cv::Mat&, cv::Mat&)> f;
        int rows, cols, i, j;
        float x, y;
    } cases[] = {
        // 101 x 101 about (50, 50), level 1: u = 0.5, f = 0.5, scale 101 / 100.
        {"fisheye",
         [](const cv::Mat& s, cv::Mat& d) {
             const double c[2] = {50, 50};
             fishEyeRemap(s, d, 1, c, 1.0f);
         },
         101, 101, 50, 75, 63.125f, 50.5f},
        // Level 0: every position scaled by 1.01.
        {"fisheye0",
         [](const cv::Mat& s, cv::Mat& d) {
             const double c[2] = {50, 50};
             fishEyeRemap(s, d, 3, c, 0.0f);
         },
         101, 101, 40, 20, 20.2f, 40.4f},
        // One negative level: the far-corner radius sqrt(61^2 + 51^2) for both axes.
        {"radial",
         [](const cv::Mat& s, cv::Mat& d) {
             const double c[2] = {40.7, 30.2};
             radialDistortion(s, d, c, 0.5f, -0.1f, 1, 1);
         },
         81, 101, 10, 80, 71.2491f, 9.1249f},
        // a = -1 gives A = -0.3, b = 0.5 gives B = 0.075.
        {"tangential",
         [](const cv::Mat& s, cv::Mat& d) {
             const double c[2] = {40, 30};
             tangentialDistortion(s, d, c, -1, 0.5f, 1, 1);
         },
         81, 101, 70, 90, 59.4382f, 61.7936f},
    };
    for (const Case& c : cases) {
        const cv::Point2f p = sourceOf(c.f, c.rows, c.cols, c.i, c.j);
        EXPECT_NEAR(p.x, c.x, 0.1f) << c.what;
        EXPECT_NEAR(p.y, c.y, 0.1f) << c.what;
    }
}

TEST(Distortion, NeutralSettingsAreTheIdentity) {
    const cv::Mat src = randomPlane(40, 50);
    const double c[2] = {17, 23};
    cv::Mat d;
    radialDistortion(src, d, c, 0, 0, 1, 1);
    EXPECT_TRUE(same(d, src));
    tangentialDistortion(src, d, c, 0, 0, 1, 1);
    EXPECT_TRUE(same(d, src));
    cv::Mat untouched(src.size(), CV_16SC1, cv::Scalar(9));
    fishEyeRemap(src, untouched, 0, c, 0.8f);  // type 0 does nothing
    EXPECT_EQ(cv::countNonZero(untouched != 9), 0);
}

TEST(Distortion, BordersAndMirroring) {
    const cv::Mat flat(101, 101, CV_16SC1, cv::Scalar(20000));
    cv::Mat d;
    // Level 0 about (50, 50): the last row and column sample position 101 and darken; about
    // (51, 50) the plane is mirrored and scaleX is exactly 1, so only the last row darkens.
    double c[2] = {50, 50};
    fishEyeRemap(flat, d, 1, c, 0);
    EXPECT_EQ(d.at<short>(50, 50), 20000);
    EXPECT_LT(d.at<short>(100, 50), 20000);
    EXPECT_LT(d.at<short>(50, 100), 20000);
    c[0] = 51;
    fishEyeRemap(flat, d, 1, c, 0);
    EXPECT_LT(d.at<short>(100, 50), 20000);
    EXPECT_EQ(d.at<short>(50, 100), 20000);
    EXPECT_EQ(d.at<short>(50, 0), 20000);

    // A centre in the lower half gives the upside-down result of the mirrored centre.
    const cv::Mat src = randomPlane(81, 101);
    const double low[2] = {30, 60}, high[2] = {30, 20};
    cv::Mat flipped, a, b;
    fishEyeRemap(src, a, 2, low, 0.6f);
    cv::flip(src, flipped, 0);
    fishEyeRemap(flipped, b, 2, high, 0.6f);
    cv::flip(b, b, 0);
    EXPECT_TRUE(same(a, b));

    // Radial with scale 2 keeps the input where the source falls outside; tangential blackens it.
    const double mid[2] = {50, 50};
    radialDistortion(flat, d, mid, 0, 0, 2, 2);
    EXPECT_EQ(cv::countNonZero(d != 20000), 0);
    tangentialDistortion(flat, d, mid, 0, 0, 2, 2);
    EXPECT_EQ(d.at<short>(0, 0), 0);
    EXPECT_EQ(d.at<short>(50, 50), 20000);
}
