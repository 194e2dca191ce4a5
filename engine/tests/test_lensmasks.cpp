#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <opencv2/imgproc.hpp>

#include "lensmasks.h"
#include "nxlibutils.h"

namespace {
struct Counter {
    int calls = 0;
    int stopAt = -1;  // call number answered with 0
};
int count(int, int, void* ctx) {
    auto* c = static_cast<Counter*>(ctx);
    return ++c->calls == c->stopAt ? 0 : 1;
}
}  // namespace

TEST(DrawVignetteMask, ShapesAndFeather) {
    // Ellipse inscribed in a 150 x 100 mask (half-axes 75 and 50), hard edge.
    cv::Mat m = cv::Mat::zeros(100, 150, CV_32FC1);
    drawVignetteMask(m, 1.0f, 0.0f, 1.0f);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) {
            const float v = m.at<float>(y, x);
            ASSERT_TRUE(v == 0.0f || v == 255.0f);
            const double e = std::pow((x - 75) / 75.0, 2) + std::pow((y - 50) / 50.0, 2);
            if (e < 0.9) {
                ASSERT_EQ(v, 255.0f) << x << "," << y;
            }
            if (e > 1.1) {
                ASSERT_EQ(v, 0.0f) << x << "," << y;
            }
        }
    // Roundness 0: a rectangle of the half-sizes; size 1 covers the whole mask.
    cv::Mat r = cv::Mat::zeros(100, 150, CV_32FC1);
    drawVignetteMask(r, 0.5f, 0.0f, 0.0f);
    EXPECT_EQ(r.at<float>(50 - 24, 75 + 36), 255.0f);
    EXPECT_EQ(r.at<float>(50 - 26, 75), 0.0f);
    EXPECT_EQ(r.at<float>(50, 75 + 38), 0.0f);
    cv::Mat full = cv::Mat::zeros(100, 150, CV_32FC1);
    drawVignetteMask(full, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(cv::countNonZero(full == 255.0f), 150 * 100);
    // A 100-row mask is blurred only once 30 * feather exceeds 0.8.
    for (float feather : {0.02f, 0.03f}) {
        cv::Mat f = cv::Mat::zeros(100, 150, CV_32FC1);
        drawVignetteMask(f, 0.5f, feather, 1.0f);
        const int soft = cv::countNonZero((f > 0.5f) & (f < 254.5f));
        if (feather < 0.8f / 30.0f)
            EXPECT_EQ(soft, 0);
        else
            EXPECT_GT(soft, 100);
    }
    cv::Mat empty;
    try {
        drawVignetteMask(empty, 1.0f, 0.0f, 1.0f);
        FAIL();
    } catch (const char* t) {
        EXPECT_STREQ(t, "drawVignetteMask: maskMat.empty()");
    }
}

TEST(DrawNaturalMask, RadialAndBandProfiles) {
    const double centre[2] = {200.0, 150.0};  // 400 x 300: farthest corner at 250
    cv::Mat m(300, 400, CV_8UC1);
    // Width 1, no feather: the full-value core reaches r = 1 - 1e-5, i.e. all but the corners.
    drawNaturalMask(nullptr, m, 0, centre, 0.0f, 0.0f, 1.0f, 1.0f);
    for (int y = 10; y < 290; y += 7)
        for (int x = 10; x < 390; x += 7) ASSERT_GE(m.at<uchar>(y, x), 253) << x << "," << y;
    // Feather 1: no core, 255 exp(-r^2 / fe^2) plus a dither of -2..2; r = 0.5 at 125 pixels.
    drawNaturalMask(nullptr, m, 0, centre, 1.0f, 0.0f, 1.0f, 1.0f);
    const double at05 = 255.0 * std::exp(-0.25 / (1.00001 * 1.00001));
    EXPECT_NEAR(m.at<uchar>(150, 325), at05, 2.6);
    EXPECT_NEAR(m.at<uchar>(150 + 125, 200), at05, 2.6);
    // Width 2 halves the horizontal distance and sets the core to 2 - fe; height 0.5 doubles the
    // vertical one: 149 rows below the centre r = 298 / 250, u = (r - 0.99999) / 1.00001.
    drawNaturalMask(nullptr, m, 0, centre, 1.0f, 0.0f, 2.0f, 0.5f);
    EXPECT_GE(m.at<uchar>(150, 399), 253);
    const double u = (298.0 / 250.0 - 0.99999) / 1.00001;
    EXPECT_NEAR(m.at<uchar>(299, 200), 255.0 * std::exp(-u * u), 2.6);
    // Band along the horizontal line through the centre: M = 150, core 0.5 - 0.10001.
    drawNaturalMask(nullptr, m, 1, centre, 0.1f, 0.0f, 0.5f, 1.0f);
    for (int x = 0; x < 400; x += 50) {
        EXPECT_GE(m.at<uchar>(150, x), 253);
        EXPECT_GE(m.at<uchar>(150 - 50, x), 253);  // r = 0.333, inside the core
        EXPECT_LE(m.at<uchar>(150 + 100, x), 2);   // r = 0.667, u = 2.67
    }
}

TEST(DrawNaturalMask, FloatRampsNeedAFloatMask) {
    const double centre[2] = {200.0, 150.0};
    cv::Mat f(300, 400, CV_32FC1);
    // One-sided power ramp: W = M = 150, feather 2: 0.5 + 0.5 (75/150)^2 above, 0.5 below.
    drawNaturalMask(nullptr, f, 2, centre, 2.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(f.at<float>(75, 10), 0.625f);
    EXPECT_FLOAT_EQ(f.at<float>(200, 10), 0.5f);
    drawNaturalMask(nullptr, f, 2, centre, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_FLOAT_EQ(f.at<float>(75, 10), 1.0f);
    // Power-exponential band: W = 150 / 3, sample = M exp(-(d / W)^feather), M = 150.
    drawNaturalMask(nullptr, f, 3, centre, 3.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_NEAR(f.at<float>(100, 10), 150.0 * std::exp(-1.0), 1e-3);
    EXPECT_FLOAT_EQ(f.at<float>(150, 10), 150.0f);
    cv::Mat b(300, 400, CV_8UC1);
    EXPECT_THROW(drawNaturalMask(nullptr, b, 3, centre, 3.0f, 0.0f, 1.0f, 1.0f), const char*);
    EXPECT_THROW(drawNaturalMask(nullptr, f, 0, centre, 3.0f, 0.0f, 1.0f, 1.0f), const char*);
}

TEST(DrawNaturalMask, ProgressPerRowAndStop) {
    const double centre[2] = {20.0, 10.0};
    Counter c;
    NXProgress p{1000, 1000, count, &c, 0};
    cv::Mat m(20, 40, CV_8UC1, cv::Scalar(77));
    {
        CProgMsg guard(&p);
        drawNaturalMask(&guard, m, 0, centre, 0.5f, 0.0f, 0.0f, 1.0f);  // width 0: cleared, no calls
    }
    EXPECT_EQ(c.calls, 0);
    EXPECT_EQ(cv::countNonZero(m), 0);
    m.setTo(77);
    c = Counter{0, 4};  // set, then rows 0, 1 and 2; the third row's step says stop
    p.current = 0;
    {
        CProgMsg guard(&p);
        drawNaturalMask(&guard, m, 0, centre, 0.5f, 0.0f, 1.0f, 1.0f);
    }
    EXPECT_EQ(c.calls, 5);  // ... and the closing done()
    EXPECT_NE(m.at<uchar>(2, 0), 77);
    EXPECT_EQ(m.at<uchar>(3, 0), 77);
}

TEST(DrawGradientMask, RampDirection) {
    struct Case {
        double p2[2];
        int x, y, want;
    } cases[] = {
        // Toward p2 = (10, 10): (x + y) / 200 * 255.
        {{10, 10}, 40, 50, 115},
        {{10, 10}, 99, 99, 252},
        {{10, 10}, 0, 0, 0},
        // p2 = (10, -10): (y - x) / 100 * 255, rising away from p2.
        {{10, -10}, 0, 99, 252},
        {{10, -10}, 50, 10, 0},
        {{10, -10}, 20, 70, 128},  // 127.5 rounds to even
    };
    const double p1[2] = {0.0, 0.0};
    for (const Case& k : cases) {
        cv::Mat m(100, 100, CV_8UC1, cv::Scalar(9));
        drawGradientMask(nullptr, m, 0, p1, k.p2);
        EXPECT_EQ(m.at<uchar>(k.y, k.x), k.want) << k.p2[1] << " " << k.x << "," << k.y;
    }
}
