#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "ColorSpace.h"

namespace {
std::vector<cv::Mat> triple(int rows, int cols, short a, short b, short c) {
    return {cv::Mat(rows, cols, CV_16S, cv::Scalar(a)), cv::Mat(rows, cols, CV_16S, cv::Scalar(b)),
            cv::Mat(rows, cols, CV_16S, cv::Scalar(c))};
}
bool constant(const cv::Mat& m, int v) { return cv::countNonZero(m != v) == 0; }
}  // namespace

TEST(ColorSpace, UnknownCodesThrowBeforeTouchingThePlanes) {
    for (int cc : {0, 3, 8, 11, -1}) {
        auto p = triple(4, 5, 1000, 2000, 3000);
        try {
            convertColorSpace(p, p, 1, cc);
            ADD_FAILURE() << cc;
        } catch (const char* t) {
            EXPECT_STREQ(t, "wrong cc type");
        }
        EXPECT_TRUE(constant(p[0], 1000) && constant(p[1], 2000) && constant(p[2], 3000)) << cc;
    }
}

TEST(ColorSpace, KnownColoursAtEverySizeAndStripLayout) {
    // Small, whole-image-sized, strip layouts with and without a remainder.
    for (cv::Size s :
         {cv::Size(3, 2), cv::Size(1024, 700), cv::Size(1025, 10), cv::Size(1100, 40), cv::Size(1030, 32)}) {
        auto red = triple(s.height, s.width, 32767, 0, 0);
        convertColorSpace(red, red, 1, 2);
        EXPECT_TRUE(constant(red[0], 0) && constant(red[1], 32767) && constant(red[2], 32767)) << s;
        auto grey = triple(s.height, s.width, 16000, 16000, 16000);
        std::vector<cv::Mat> out;  // separate, allocated by the call
        convertColorSpace(grey, out, 0, 2);
        EXPECT_TRUE(constant(out[0], 0) && constant(out[1], 0) && constant(out[2], 16000)) << s;
    }
    auto neg = triple(2, 2, -5, -300, 0);  // negative samples count as 0
    convertColorSpace(neg, neg, 1, 1);
    EXPECT_TRUE(constant(neg[0], 0) && constant(neg[1], 0) && constant(neg[2], 0));
}

TEST(ColorSpace, RoundTripsAndAliasCodes) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> u(0, 32767);
    std::vector<cv::Mat> img(3);
    for (auto& m : img) {
        m.create(37, 1111, CV_16S);
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x) m.at<short>(y, x) = static_cast<short>(u(rng));
    }
    const std::pair<int, int> pairs[] = {{2, 7}, {1, 6}, {4, 9}};
    for (auto [fwd, inv] : pairs) {
        std::vector<cv::Mat> w = {img[0].clone(), img[1].clone(), img[2].clone()};
        convertColorSpace(w, w, 1, fwd);
        convertColorSpace(w, w, 1, inv);
        // A hue step of the 15-bit planes moves a saturated channel by up to 6 units.
        for (int i = 0; i < 3; ++i) EXPECT_LE(cv::norm(w[i], img[i], cv::NORM_INF), fwd == 4 ? 40 : 7) << fwd;
    }
    std::vector<cv::Mat> a, b;
    convertColorSpace(img, a, 0, 4);
    convertColorSpace(img, b, 0, 5);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cv::norm(a[i], b[i], cv::NORM_INF), 0.0);
    convertColorSpace(a, a, 1, 9);
    convertColorSpace(b, b, 1, 10);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cv::norm(a[i], b[i], cv::NORM_INF), 0.0);
}

TEST(ColorSpace, BlackAndWhiteBaseConversions) {
    // HSV of pure red: H 0, S 32767, V 32767.
    struct Case {
        int type;
        int l;  // expected lightness plane
    } cases[] = {
        {0, 9798},   // grey 0.299 * 65534 = 19594.67 -> 19595, halved to even
        {2, 32766},  // HSV value, clamped to 32766
        {3, 17446},  // L* 53.24 through 8-bit Lab: 34891 halved to even
        {4, 17446},  // the same through LUV
    };
    for (const Case& c : cases) {
        auto hsv = triple(3, 1030, 0, 32767, 32767);
        std::vector<cv::Mat> dst;
        EXPECT_EQ(bwConvert(hsv, dst, c.type), 0);
        EXPECT_TRUE(constant(dst[0], 0) && constant(dst[1], 32767)) << c.type;
        EXPECT_TRUE(constant(dst[2], c.l)) << c.type << " got " << dst[2].at<short>(0, 0);
    }
    // Type 1 takes HLS: red is H 0, L 65534 / 2 = 32767 halved to even 16384, S 32767; the
    // source is left holding H, L, S.
    auto hsv = triple(2, 2, 0, 32767, 32767);
    std::vector<cv::Mat> dst;
    bwConvert(hsv, dst, 1);
    EXPECT_TRUE(constant(dst[0], 0) && constant(dst[1], 32767) && constant(dst[2], 16384));
    EXPECT_TRUE(constant(hsv[1], 16384) && constant(hsv[2], 32767));
    EXPECT_THROW(bwConvert(hsv, dst, 5), const char*);
}
