#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "aperture.h"

namespace {
// First and last nonzero sample of row r (or column when `column`).
std::pair<int, int> extent(const cv::Mat& img, int r, bool column) {
    const int n = column ? img.rows : img.cols;
    int first = -1, last = -1;
    for (int i = 0; i < n; ++i) {
        const uchar v = column ? img.at<uchar>(i, r) : img.at<uchar>(r, i);
        if (v) {
            if (first < 0) first = i;
            last = i;
        }
    }
    return {first, last};
}
}  // namespace

TEST(DrawAperture, FlatDiscOfTruncatedRadius) {
    // The caller's 2*size - 1 canvas for size 101: centre 100; radius factor 0.755 gives R = 75.5.
    cv::Mat img(201, 201, CV_8UC1, cv::Scalar(7));
    drawAperture(img, 0, -0.2f, 30.0f, 0.0f, 0.755f);
    const int c = 100, r = 75;
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) {
            const uchar v = img.at<uchar>(y, x);
            ASSERT_TRUE(v == 0 || v == 255) << x << "," << y;
            const double d = std::hypot(x - c, y - c);
            if (d <= r - 1) {
                ASSERT_EQ(v, 255) << x << "," << y;
            }
            if (d >= r + 1) {
                ASSERT_EQ(v, 0) << x << "," << y;
            }
        }
    EXPECT_EQ(extent(img, c, false), std::make_pair(c - r, c + r));
    EXPECT_EQ(extent(img, c, true), std::make_pair(c - r, c + r));
}

TEST(DrawAperture, CornersOfStraightAndCurvedBlades) {
    // Three blades, R = 80. Straight blades at rotation 0 put vertex 0 straight left: the shape
    // reaches c - R in the centre row (the erosion takes about 2 pixels off a 60-degree tip)
    // and, in the centre column, the edge from that vertex to the one at 300 degrees,
    // R * tan(30) above the centre.
    // Curved blades put a corner straight up instead. Rotation 90 turns the straight triangle
    // clockwise on screen, so that vertex 0 points up.
    const int c = 100;
    const double R = 80.0;
    struct Case {
        float curvature, rotation;
        int rowFirst, colFirst, tol;
    } cases[] = {
        {0.0f, 0.0f, int(c - R + 2), int(c - R * std::tan(M_PI / 6) + 1), 2},
        {0.0f, 90.0f, int(c - R * std::tan(M_PI / 6) + 1), int(c - R + 2), 2},
        {0.5f, 0.0f, -1, int(c - R + 3), 2},
    };
    for (const Case& k : cases) {
        cv::Mat img(201, 201, CV_8UC1);
        drawAperture(img, 3, k.curvature, k.rotation, 0.0f, 0.8f);
        if (k.rowFirst >= 0) {
            EXPECT_NEAR(extent(img, c, false).first, k.rowFirst, k.tol) << k.curvature;
        }
        EXPECT_NEAR(extent(img, c, true).first, k.colFirst, k.tol) << k.curvature << " " << k.rotation;
        // Every sample is inside the circle of the vertices.
        for (int y = 0; y < img.rows; ++y)
            for (int x = 0; x < img.cols; ++x)
                if (img.at<uchar>(y, x)) {
                    ASSERT_LE(std::hypot(x - c, y - c), R + 0.5);
                }
    }
    // The curved triangle with a corner up is symmetric about the centre column (up to the
    // truncation of the arc centres toward zero).
    cv::Mat img(201, 201, CV_8UC1);
    drawAperture(img, 3, 0.5f, 0.0f, 0.0f, 0.8f);
    for (int y = 0; y < img.rows; ++y) {
        const auto e = extent(img, y, false);
        if (e.first >= 0) {
            EXPECT_LE(std::abs((c - e.first) - (e.second - c)), 2) << y;
        }
    }
}

TEST(DrawAperture, ConeAndRingProfiles) {
    cv::Mat cone(201, 201, CV_8UC1), ring(201, 201, CV_8UC1);
    drawAperture(cone, 0, 0.0f, 0.0f, 1.0f, 0.8f);
    drawAperture(ring, 0, 0.0f, 0.0f, -1.0f, 0.8f);
    const int c = 100, R = 80;
    // Cone: 255 at the centre, rising from the rim.
    EXPECT_EQ(cone.at<uchar>(c, c), 255);
    EXPECT_LT(cone.at<uchar>(c, c - R), 10);
    for (int x = c - R; x < c; ++x) EXPECT_LE(cone.at<uchar>(c, x), cone.at<uchar>(c, x + 1)) << x;
    // Ring: brightest at the rim, 0 from d = 1 - 0.7225 = 0.2775 of the depth inward.
    EXPECT_EQ(ring.at<uchar>(c, c - R), 255);
    EXPECT_EQ(ring.at<uchar>(c, c - R + 30), 0);
    EXPECT_EQ(ring.at<uchar>(c, c), 0);
    EXPECT_GT(ring.at<uchar>(c, c - R + 10), 0);
}

TEST(ModifyAperturePlane, ReshapesAndTurnsCounterClockwise) {
    // A horizontal bar right of the centre, as 8-bit values x 128.
    cv::Mat plane = cv::Mat::zeros(41, 41, CV_16SC1);
    plane(cv::Rect(24, 19, 12, 3)).setTo(100 * 128);
    EXPECT_EQ(modifyAperturePlane(plane, 90.0f, 0.0f), 0);
    // Flat profile: 255 x 128; turned by 90 degrees the bar stands above the centre.
    EXPECT_EQ(plane.at<short>(10, 20), 255 * 128);
    EXPECT_EQ(plane.at<short>(20, 30), 0);
    EXPECT_EQ(plane.at<short>(30, 20), 0);
}

TEST(DrawRose, OutlinePassesThroughItsPoints) {
    cv::Mat img = cv::Mat::zeros(101, 101, CV_8UC1);
    drawRose(img, 50, 50, 20, 2);
    // theta 45: rho 20, point (50 - 14.14, 50 + 14.14) truncated; theta 0: the centre.
    EXPECT_EQ(img.at<uchar>(64, 35), 255);
    EXPECT_EQ(img.at<uchar>(50, 50), 255);
    EXPECT_EQ(img.at<uchar>(20, 50), 0);
}

TEST(ShapingCurves, ValuesAndNegativeInputs) {
    struct Case {
        float got, want;
    } cases[] = {
        {smoothStep(0.0f, 1.0f, 0.5f), 0.5f},
        {smoothStep(0.0f, 1.0f, -1.0f), 0.0f},
        {smoothStep(0.0f, 1.0f, 1.0f), 1.0f},
        {smoothStep(0.0f, 2.0f, 0.5f), 0.15625f},
        {clampValue(2.0f, 0.0f, 1.0f), 1.0f},
        {clampValue(-2.0f, 0.0f, 1.0f), 0.0f},
        {stepEdge(0.5f, 0.5f), 1.0f},
        {stepEdge(0.5f, 0.49f), 0.0f},
        {gammaCurve(2.0f, 0.25f), 0.5f},
        {biasCurve(0.25f, 0.5f), 0.25f},
        {gainCurve(0.75f, 0.25f), 0.125f},
        {gainCurve(0.75f, 0.75f), 0.875f},
        // A negative sample (a darkened pixel below black) counts as black, never NaN.
        {gammaCurve(2.2f, -0.3f), 0.0f},
        {biasCurve(0.3f, -1.0f), 0.0f},
        {gainCurve(0.75f, 1.5f), 1.0f},
    };
    for (const Case& k : cases) EXPECT_NEAR(k.got, k.want, 1e-6f);
}
