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
        // 101 x 101 about (50, 50), level 1: u = 0.5, f = 0.5; the far side 50 maps to 50, so
        // the scale is 100 / (50 + 50) = 1.
        {"fisheye",
         [](const cv::Mat& s, cv::Mat& d) {
             const double c[2] = {50, 50};
             fishEyeRemap(s, d, 1, c, 1.0f);
         },
         101, 101, 50, 75, 62.5f, 50},
        // Level 0: the identity.
        {"fisheye0",
         [](const cv::Mat& s, cv::Mat& d) {
             const double c[2] = {50, 50};
             fishEyeRemap(s, d, 3, c, 0.0f);
         },
         101, 101, 40, 20, 20, 40},
        // 101 x 81 about (30, 20), level 0.5: the far sides 70 and 60 map to
        // (0.5 · 70/30 + 0.5) · 70 = 116.67 and (0.5 · 3 + 0.5) · 60 = 120, so
        // scaleX = 100 / 146.67 and scaleY = 80 / 140. The far ends of the axes through the
        // centre take the last column and the last row.
        {"fisheye far column",
         [](const cv::Mat& s, cv::Mat& d) {
             const double c[2] = {30, 20};
             fishEyeRemap(s, d, 1, c, 0.5f);
         },
         81, 101, 20, 100, 100, 20 * 80 / 140.0f},
        {"fisheye last row",
         [](const cv::Mat& s, cv::Mat& d) {
             const double c[2] = {30, 20};
             fishEyeRemap(s, d, 1, c, 0.5f);
         },
         81, 101, 80, 30, 30 * 100 / 146.6667f, 80},
        // About (70, 60) the plane is mirrored both ways: the near edges are now the far ones.
        {"fisheye mirrored first row",
         [](const cv::Mat& s, cv::Mat& d) {
             const double c[2] = {70, 60};
             fishEyeRemap(s, d, 1, c, 0.5f);
         },
         81, 101, 0, 70, 100 - 30 * 100 / 146.6667f, 0},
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

// The fish-eye's picture reaches every side of the frame, whatever the centre and the amount:
// the axes through the centre end on the first and last rows and columns (level 0 is the
// identity), while the corners away from them may fall outside and turn black.
TEST(Distortion, FishEyeBorderRowsAndColumnsCarryPicture) {
    const int rows = 45, cols = 64;  // one odd and one even side
    const short level = 20000;
    const cv::Mat flat(rows, cols, CV_16SC1, cv::Scalar(level));
    const double centres[][2] = {{32, 22},      {31, 23},     {3, 22},      {60, 22},
                                 {32, 2},       {32, 42},     {0, 0},       {cols - 1, rows - 1},
                                 {0, rows - 1}, {cols, rows}, {cols - 1, 0}};
    for (const auto& c : centres)
        for (float amount : {0.0f, 0.3f, 0.6f, 1.0f}) {
            cv::Mat d;
            fishEyeRemap(flat, d, 1, c, amount);
            const std::string what = "centre (" + std::to_string(c[0]) + ", " + std::to_string(c[1]) +
                                     ") level " + std::to_string(amount);
            const struct {
                const char* side;
                cv::Mat line;
            } sides[] = {{"first row", d.row(0)},
                         {"last row", d.row(rows - 1)},
                         {"first column", d.col(0)},
                         {"last column", d.col(cols - 1)}};
            for (const auto& s : sides) {
                double most = 0;
                cv::minMaxLoc(s.line, nullptr, &most);
                EXPECT_GE(most, level - 20) << what << ": the " << s.side << " is dark";
            }
            if (amount == 0) {
                EXPECT_EQ(cv::countNonZero(d != level), 0) << what;
            }
        }
    // A plane one pixel wide or high has nothing to scale along that side.
    for (const cv::Size size : {cv::Size(1, 9), cv::Size(9, 1)}) {
        const cv::Mat line(size, CV_16SC1, cv::Scalar(level));
        const double c[2] = {size.width / 2.0, size.height / 2.0};
        cv::Mat d;
        fishEyeRemap(line, d, 1, c, 0.6f);
        EXPECT_EQ(d.at<short>(size.height / 2, size.width / 2), level) << size;
        EXPECT_EQ(d.at<short>(size.height - 1, size.width - 1), level) << size;
    }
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
