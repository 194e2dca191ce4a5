#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "HueAdjust.h"

namespace {
cv::Mat row16(std::vector<short> v) { return cv::Mat(v, true).reshape(1, 1); }
}  // namespace

TEST(HueAdjust, HueWeightMaskWrapsAndPeaksAtTheCentre) {
    cv::Mat hue = row16({0, 767, 32000, 16384, 200});
    std::vector<cv::Mat> planes = {hue};
    cv::Mat mask(hue.size(), CV_8U);
    hueWeightMask(planes, mask, true, 0.0f, 600.0f);
    EXPECT_EQ(mask.at<uchar>(0), 255);
    EXPECT_EQ(mask.at<uchar>(1), mask.at<uchar>(2));  // 32000 is 767 the short way round
    // 255 exp(-767^2 / (2 * 600^2)) = 112.64; 255 exp(-200^2 / 720000) = 241.22
    EXPECT_EQ(mask.at<uchar>(1), 113);
    EXPECT_EQ(mask.at<uchar>(4), 241);
    EXPECT_EQ(mask.at<uchar>(3), 0);
    EXPECT_THROW(hueWeightMask(planes, mask, true, 0.0f, 0.0f), const char*);
}

TEST(HueAdjust, RotateHueWindowWrapAndMask) {
    const cv::Mat none;
    cv::Mat h = row16({10000, 0});
    rotateHue(h, none, true, 0.1f);
    rotateHue(h, none, true, 359.9f);
    EXPECT_EQ(h.at<short>(0), 10000);
    rotateHue(h, none, true, 90.0f);  // +24575.25 steps, wrapped
    EXPECT_EQ(h.at<short>(0), 1808);
    EXPECT_EQ(h.at<short>(1), 24575);
    cv::Mat m = (cv::Mat_<uchar>(1, 3) << 0, 255, 128), g = row16({500, 500, 500});
    rotateHue(g, m, false, 90.0f);
    EXPECT_EQ(g.at<short>(0), 500);
    EXPECT_EQ(g.at<short>(1), 25075);  // the full turn: -8191.75 steps, wrapped
    EXPECT_EQ(g.at<short>(2), 29155);  // half the weight, half the turn back: 500 - 4111.94 + 32767
    // A partly masked hue turns by its share of the full turn (-90 degrees, -8191.75 steps),
    // the same way round: never forward by its share of 270 degrees, which would sweep it to
    // the far side of the circle (20000 + 128 x 24575.25 / 255 = 32336 instead of 15888).
    cv::Mat w = (cv::Mat_<uchar>(1, 4) << 64, 128, 192, 1), k = row16({500, 20000, 20000, 0});
    rotateHue(k, w, false, 90.0f);
    EXPECT_EQ(k.at<short>(0), 31211);  // 500 - 2055.97 + 32767
    EXPECT_EQ(k.at<short>(1), 15888);  // 20000 - 4111.94
    EXPECT_EQ(k.at<short>(2), 13832);  // 20000 - 6167.91
    EXPECT_EQ(k.at<short>(3), 32735);  // 0 - 32.12 + 32767
}

TEST(HueAdjust, SaturationGains) {
    const cv::Mat none;
    cv::Mat s = row16({1000, 20001, 30000});
    scaleSaturation(s, none, true, 0.5f);  // 96/64
    EXPECT_EQ(s.at<short>(0), 1500);
    EXPECT_EQ(s.at<short>(1), 30002);  // 30001.5, half to even
    EXPECT_EQ(s.at<short>(2), 32767);
    cv::Mat h = row16({1000, 333});
    scaleSaturation(h, none, true, -1.0f);  // 32/64
    EXPECT_EQ(h.at<short>(0), 500);
    EXPECT_EQ(h.at<short>(1), 166);  // 166.5, half to even
    cv::Mat q = row16({1000});
    scaleSaturation(q, none, true, 0.01f);
    EXPECT_EQ(q.at<short>(0), 1000);

    cv::Mat m = (cv::Mat_<uchar>(1, 4) << 255, 255, 0, 255), p = row16({1000, 0, 1000, -40});
    scaleSaturation(p, m, false, -1.0f);  // full mask: halved; zero, unmasked and negative stay
    EXPECT_EQ(p.at<short>(0), 500);
    EXPECT_EQ(p.at<short>(1), 0);
    EXPECT_EQ(p.at<short>(2), 1000);
    EXPECT_EQ(p.at<short>(3), -40);
    // A gain beyond the 16-bit constant's range is its largest, 32767 / 64: more saturation, never
    // a wrapped negative factor.
    for (float b : {600.0f, 1.0e6f, 3.4e38f}) {
        cv::Mat big = row16({100, 3});
        scaleSaturation(big, none, true, b);
        EXPECT_EQ(big.at<short>(0), 32767) << b;
        EXPECT_EQ(big.at<short>(1), 1536) << b;  // 3 x 32767 / 64 = 1535.95
    }
}

TEST(HueAdjust, LocalContrastScalesTheSmoothPartOnly) {
    // A flat plane is all smooth part: full mask and b = 1 double it; mask 0 keeps it.
    cv::Mat flat(9, 9, CV_16S, cv::Scalar(4000)), mask(9, 9, CV_16S, cv::Scalar(32767));
    mask.colRange(0, 3).setTo(0);
    localContrastGain(flat, mask, false, 1.0f);
    EXPECT_EQ(flat.at<short>(4, 0), 4000);
    EXPECT_EQ(flat.at<short>(4, 6), 8000);
    cv::Mat neg(9, 9, CV_16S, cv::Scalar(4000));
    localContrastGain(neg, mask, false, -1.0f);  // 1 / (1 + 1)
    EXPECT_EQ(neg.at<short>(4, 6), 2000);
    cv::Mat q(9, 9, CV_16S, cv::Scalar(4000));
    localContrastGain(q, mask, false, 0.005f);
    EXPECT_EQ(q.at<short>(4, 6), 4000);

    // The detail around a single bright sample is kept: the sample's excess over its blur stays.
    cv::Mat spot(15, 15, CV_16S, cv::Scalar(1000)), full(15, 15, CV_16S, cv::Scalar(32767));
    spot.at<short>(7, 7) = 3000;
    cv::Mat before = spot.clone();
    localContrastGain(spot, full, false, 1.0f);
    EXPECT_NEAR(spot.at<short>(7, 7) - 2 * before.at<short>(0, 0), 2000 - (spot.at<short>(0, 0) - 2000), 40);

    cv::Mat m8(9, 9, CV_8U, cv::Scalar(255)), f8(9, 9, CV_16S, cv::Scalar(4000));
    localContrastGain8u(f8, m8, false, 1.0f);
    EXPECT_EQ(f8.at<short>(4, 4), 8000);

    cv::Mat mc(9, 9, CV_16S, cv::Scalar(4000));
    maskedContrastGain(mc, cv::Mat(), mask, false, 1, -2.0f);  // b <= 0.01 does nothing
    EXPECT_EQ(mc.at<short>(4, 6), 4000);
    maskedContrastGain(mc, cv::Mat(), mask, false, 1, 1.0f);
    EXPECT_EQ(mc.at<short>(4, 6), 8000);
    EXPECT_EQ(mc.at<short>(4, 0), 4000);
    // The whole-plane forms give every pixel the full weight (the smooth part is kept, not dropped).
    cv::Mat w1(9, 9, CV_16S, cv::Scalar(4000)), w2(9, 9, CV_16S, cv::Scalar(4000));
    maskedContrastGain(w1, cv::Mat(), cv::Mat(), true, 2, 1.0f);
    localContrastGain(w2, cv::Mat(), true, 1.0f);
    EXPECT_EQ(w1.at<short>(0, 0), 8000);
    EXPECT_EQ(w2.at<short>(8, 8), 8000);
}

TEST(HueAdjust, ColourFilterMaskFollowsTheCosineOfTheHue) {
    cv::Mat hue = row16({0, 4096, 8192, 16384}), sat(1, 4, CV_16S, cv::Scalar(32767)), mask;
    std::vector<cv::Mat> planes = {hue, sat};
    colorFilterMaskbyHue(planes, mask, 0);
    // sqrt(|cos(2 pi x / 32767)|) * 32766 with its sign, times (S / 32767)^2 = 1.
    EXPECT_EQ(mask.at<short>(0), 32766);
    EXPECT_NEAR(mask.at<short>(1), std::sqrt(std::cos(2 * M_PI * 4096 / 32767.0)) * 32766, 3);
    // Just past a quarter turn the cosine is -4.79e-5: the square root makes it -226.9, negative.
    EXPECT_NEAR(mask.at<short>(2), -227, 3);
    EXPECT_NEAR(mask.at<short>(3), -32766, 3);
    cv::Mat half(1, 4, CV_16S, cv::Scalar(16384));
    std::vector<cv::Mat> p2 = {hue, half};
    colorFilterMaskbyHue(p2, mask, 0);
    EXPECT_NEAR(mask.at<short>(0), 32766 / 4, 2);
}

TEST(HueAdjust, FilterPlaneBorderedIsAMedianWithReplicatedBorder) {
    cv::Mat src = (cv::Mat_<uchar>(3, 3) << 0, 0, 0, 0, 255, 0, 0, 0, 0), dst(3, 3, CV_8U);
    filterPlaneBordered(src, dst, 3);
    EXPECT_EQ(cv::countNonZero(dst), 0);
    cv::Mat corner = (cv::Mat_<uchar>(3, 3) << 9, 9, 0, 9, 0, 0, 0, 0, 0);
    filterPlaneBordered(corner, dst, 3);
    EXPECT_EQ(dst.at<uchar>(0, 0), 9);  // replicated neighbours are 9
}

TEST(HueAdjust, ACentreFarOffTheHueRangeWeighsNothing) {
    // 1.6e17 lies beyond every hue: no weight, and no distance taken as an int.
    std::vector<cv::Mat> planes = {cv::Mat(4, 5, CV_16SC1, cv::Scalar(16000))};
    for (float centre : {1.6e17f, -1.6e17f, 3.4e38f}) {
        cv::Mat mask(4, 5, CV_8UC1, cv::Scalar(7));
        hueWeightMask(planes, mask, true, centre, 600.0f);
        EXPECT_EQ(cv::countNonZero(mask), 0) << centre;
    }
}
