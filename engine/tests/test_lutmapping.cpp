#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

#include "LUTMapping.h"

namespace {
cv::Mat row16(std::vector<short> v) { return cv::Mat(v, true).reshape(1, 1); }
std::vector<short> vec(const cv::Mat& m) { return std::vector<short>(m.begin<short>(), m.end<short>()); }
}  // namespace

TEST(LUTMapping, RulesOfTheThreeTypes) {
    const std::vector<short> lv = {0, 16384, 32767}, va = {0, 8192, 32767};
    cv::Mat in = row16({-5, 0, 8192, 16383, 16384, 32767}), out = cv::Mat::zeros(in.size(), CV_16S);
    applyLUTMapping(in, out, lv, va, 1);  // 16383 -> 8191.5 + 0.5, truncated
    EXPECT_EQ(vec(out), (std::vector<short>{-5, 0, 4096, 8192, 8192, 32767}));
    applyLUTMapping(in, out, lv, va, 0);
    EXPECT_EQ(vec(out), (std::vector<short>{-5, 0, 0, 0, 8192, 32767}));
    // The step rule returns the interval's value as it stands, also a negative one.
    cv::Mat neg = row16({-150, -50}), negOut = cv::Mat::zeros(neg.size(), CV_16S);
    applyLUTMapping(neg, negOut, {-200, -100, 0}, {-100, 40, 0}, 0);
    EXPECT_EQ(vec(negOut), (std::vector<short>{-100, 40}));

    // The last level gets the last value, also when that value differs from the level.
    cv::Mat top = row16({200, 250}), topOut = cv::Mat::zeros(top.size(), CV_16S);
    applyLUTMapping(top, topOut, {0, 100, 200}, {0, 250, 300}, 1);
    EXPECT_EQ(vec(topOut), (std::vector<short>{300, 300}));

    // In place, a mapped value at or above the last level also ends as the last value.
    cv::Mat a = row16({150}), b = a.clone(), sep = cv::Mat::zeros(a.size(), CV_16S);
    applyLUTMapping(b, b, {0, 100, 200}, {0, 250, 300}, 1);
    applyLUTMapping(a, sep, {0, 100, 200}, {0, 250, 300}, 1);
    EXPECT_EQ(b.at<short>(0), 300);
    EXPECT_EQ(sep.at<short>(0), 275);

    // Cubic with three points is linear.
    cv::Mat c3 = cv::Mat::zeros(in.size(), CV_16S);
    applyLUTMapping(in, c3, lv, va, 2);
    EXPECT_EQ(vec(c3), (std::vector<short>{-5, 0, 4096, 8192, 8192, 32767}));
}

TEST(LUTMapping, BadTypeAndSinglePoint) {
    cv::Mat in = row16({10, 20}), out = row16({7, 7});
    try {
        applyLUTMapping(in, out, {0, 100}, {0, 50}, 3);
        ADD_FAILURE();
    } catch (const char* t) {
        EXPECT_STREQ(t, "wrong mapping type");
    }
    EXPECT_EQ(vec(out), (std::vector<short>{7, 7}));
    // One point: no interpolation, only the last-level rule (20 >= 15).
    applyLUTMapping(in, out, {15}, {99}, 1);
    EXPECT_EQ(vec(out), (std::vector<short>{7, 99}));

    cv::Mat f = (cv::Mat_<float>(1, 3) << 0.25f, 0.75f, 2.0f), fo(1, 3, CV_32F);
    applyLUTMapping32f(f, fo, {0.f, 1.f}, {0.f, 0.5f}, 1);
    EXPECT_FLOAT_EQ(fo.at<float>(0), 0.125f);
    EXPECT_FLOAT_EQ(fo.at<float>(1), 0.375f);
    EXPECT_FLOAT_EQ(fo.at<float>(2), 0.5f);
}
