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

TEST(Distortion, RippleDisplacesAlongTheWave) {
    // 21 x 21 circular ripple about (10, 10) with radius 8, wavelength 8, amplitude 1:
    // at (10, 12) o = 2, w = 6/8 · sin(π/2) = 0.75; at (13, 14) o = 5, w = 3/8 · sin(5π/4).
    const float w5 = 0.375f * -0.70710678f;
    struct Case {
        bool rowWave;
        int rows, cols, i, j;
        float x, y;
    } cases[] = {
        {false, 21, 21, 10, 12, 13.5f, 10},
        {false, 21, 21, 13, 14, 14 + 4 * w5, 13 + 3 * w5},
        {false, 21, 21, 10, 10, 10, 10},  // the centre stays
        {false, 21, 21, 1, 2, 2, 1},      // beyond the radius
        // Row wave over 20 rows: y + sin(2πy/8) · y(20 − y)/20.
        {true, 20, 5, 2, 3, 3, 3.8f},
        {true, 20, 5, 6, 1, 1, 1.8f},
        {true, 20, 5, 0, 4, 4, 0},
    };
    for (const Case& c : cases) {
        auto f = [&](const cv::Mat& s, cv::Mat& d) { rippleRemap(s, d, c.rowWave, 8, 8, 1, 0); };
        const cv::Point2f p = sourceOf(f, c.rows, c.cols, c.i, c.j);
        EXPECT_NEAR(p.x, c.x, 0.05f) << c.rowWave << " " << c.i << "," << c.j;
        EXPECT_NEAR(p.y, c.y, 0.05f) << c.rowWave << " " << c.i << "," << c.j;
    }

    // Sources outside the plane read 0; a call in place gives the same result.
    const cv::Mat src = randomPlane(21, 21);
    cv::Mat d, inPlace = src.clone();
    rippleRemap(src, d, false, 8, 8, 10, 0);  // (10, 12) samples column 12 + 2 · 7.5 = 27
    EXPECT_EQ(d.at<short>(10, 12), 0);
    rippleRemap(inPlace, inPlace, false, 8, 8, 10, 0);
    EXPECT_TRUE(same(d, inPlace));

    // Without a radius or a wavelength nothing moves (no 0/0 positions).
    for (float radius : {0.0f, -3.0f}) {
        rippleRemap(src, d, false, radius, 8, 1, 0.3f);
        EXPECT_TRUE(same(d, src)) << radius;
    }
    rippleRemap(src, d, false, 8, 0, 1, 0.3f);
    EXPECT_TRUE(same(d, src));
    rippleRemap(src, d, true, 8, 0, 1, 0.3f);
    EXPECT_TRUE(same(d, src));
}

TEST(Distortion, PolynomialAndRootHelpers) {
    // u = 0.5: 4 · (4·0.5 + 3·0.25 + 2·0.125 + 1·0.0625) = 12.25; u = 1 sums the coefficients.
    EXPECT_FLOAT_EQ(radialPolynomial(2, 4, 1, 2, 3, 4), 12.25f);
    EXPECT_FLOAT_EQ(radialPolynomial(3, 3, 0.5f, -1, 2, 1), 3 * 2.5f);
    EXPECT_ANY_THROW(radialPolynomial(1, 0, 1, 1, 1, 1));

    struct Cubic {
        float lo, hi, c, d, x;
    } cubics[] = {
        {0, 4, 0, 1, 0},           // f(lo) = 0 at once
        {-4, 4, 0, 1, -0.5f},      // lo -4, -2, -1, -0.5 (f = -0.625)
        {0, 20, 10, 1, 7.96875f},  // root 8; stops at f(7.96875) = -0.412
        {2, 3, 0, 1, 2},           // f > 1 throughout: lo never moves, the loop ends
    };
    for (const Cubic& q : cubics)
        EXPECT_FLOAT_EQ(solveCubicBisection(q.lo, q.hi, q.c, q.d), q.x) << q.lo << " " << q.hi;
    // f < -1 throughout: lo creeps up to hi and the loop still ends.
    EXPECT_NEAR(solveCubicBisection(-3, -2, 0, 1), -2, 1e-5);

    struct Quad {
        float a, b, c, x;
    } quads[] = {
        {1, -3, 2, 1},     // roots 1, 2: -(b + s)/2a = 1 is positive
        {1, 1, -6, 2},     // roots -3, 2: the other root
        {-1, 0, 4, 2},     // roots ±2 with a < 0
        {0, 2, -3, 1.5f},  // linear
    };
    for (const Quad& q : quads)
        EXPECT_FLOAT_EQ(positiveQuadraticRoot(q.a, q.b, q.c), q.x) << q.a << q.b << q.c;
    EXPECT_ANY_THROW(positiveQuadraticRoot(1, 0, 1));  // x² + 1 has no real root
    EXPECT_ANY_THROW(positiveQuadraticRoot(0, 0, 1));
}
