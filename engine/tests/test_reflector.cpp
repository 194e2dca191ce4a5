#include <gtest/gtest.h>

#include "reflector.h"

TEST(Reflector, LightMapRampsAcrossTheLine) {
    // A 4000 x 3000 source seen at dec 10; falloff 0 ramps over M/16 = 250 pixels each side of
    // the line through the centre (position 0.5); direction 0 lights the lower part.
    cv::Mat map(300, 400, CV_16SC1);
    fillReflectorRamp(map, 0, 0, 0, 10, 3000, 4000, 1.0f, 0.0f, 0.5f);
    auto at = [&](int sourceRow) { return int(map.at<short>(sourceRow / 10, 200)); };
    EXPECT_EQ(at(0), 0);
    EXPECT_EQ(at(1250), 0);
    EXPECT_EQ(at(1300), 917);  // u = 0.1: 0.028 * 32767 = 917.5, truncated
    EXPECT_EQ(at(1500), 16383);
    EXPECT_EQ(at(1750), 32767);
    EXPECT_EQ(at(2990), 32767);
    // 90 degrees lights the left side, 180 the top; position 0 moves the line M/2 towards the light.
    fillReflectorRamp(map, 90, 0, 0, 10, 3000, 4000, 1.0f, 0.0f, 0.5f);
    EXPECT_EQ(map.at<short>(150, 0), 32767);
    EXPECT_EQ(map.at<short>(150, 399), 0);
    fillReflectorRamp(map, 180, 0, 0, 10, 3000, 4000, 1.0f, 0.0f, 0.5f);
    EXPECT_EQ(map.at<short>(0, 200), 32767);
    EXPECT_EQ(map.at<short>(299, 200), 0);
    fillReflectorRamp(map, 0, 0, 0, 10, 3000, 4000, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(map.at<short>(299, 200), 0);  // the line sits at row 3500, below the picture
    // A cut-out preview samples the same light as the full map at its source positions.
    cv::Mat part(50, 40, CV_16SC1), full(300, 400, CV_16SC1);
    fillReflectorRamp(part, 30, 1000, 1200, 10, 3000, 4000, 0.7f, 0.1f, 0.4f);
    fillReflectorRamp(full, 30, 0, 0, 10, 3000, 4000, 0.7f, 0.1f, 0.4f);
    EXPECT_EQ(cv::norm(part, full(cv::Rect(100, 120, 40, 50)), cv::NORM_INF), 0);
    // Intensities above 1 saturate instead of wrapping.
    fillReflectorRamp(map, 0, 0, 0, 10, 3000, 4000, 3.0f, 0.0f, 0.5f);
    EXPECT_EQ(map.at<short>(299, 200), 32767);
}

TEST(Reflector, GammaLiftWarmAndNeutral) {
    cv::Mat full(2, 2, CV_16SC1, cv::Scalar(32767)), none(2, 2, CV_16SC1, cv::Scalar(0));
    auto planes = [](short v) {
        return std::vector<cv::Mat>{cv::Mat(2, 2, CV_16SC1, cv::Scalar(v)),
                                    cv::Mat(2, 2, CV_16SC1, cv::Scalar(v)),
                                    cv::Mat(2, 2, CV_16SC1, cv::Scalar(v))};
    };
    // m = 1 on a grey of 0.25: neutral gives 0.5 everywhere, warm 0.25^(1/2.9), 0.5 and 0.25.
    auto p = planes(8192);
    blendReflector(p, full, 2);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k].at<short>(1, 1), 16383, 1);
    p = planes(8192);
    blendReflector(p, full, 0);
    EXPECT_NEAR(p[0].at<short>(1, 1), 20315, 1);
    EXPECT_NEAR(p[1].at<short>(1, 1), 16383, 1);
    EXPECT_EQ(p[2].at<short>(1, 1), 8192);
    // No light: unchanged up to the truncation of c * 32767; negative samples become 0, not NaN.
    p = planes(12345);
    blendReflector(p, none, 2);
    EXPECT_NEAR(p[0].at<short>(0, 0), 12345, 1);
    p = planes(-500);
    blendReflector(p, full, 2);
    EXPECT_EQ(p[1].at<short>(0, 0), 0);
}
