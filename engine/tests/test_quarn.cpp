// JPEG block-artefact removal.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "Quarn.h"
#include "nxtest_mats.h"

TEST(Quarn, ShiftCountsQualityAndConstants) {
    // The count is the square of the number of shifts that start inside 8 samples: step 3 gives 0,
    // 3 and 6, so 9, and step 7 gives 0 and 7, so 4.
    struct Case {
        int step, count;
    } cases[] = {{1, 64}, {2, 16}, {3, 9}, {4, 4}, {7, 4}, {8, 1}};
    cv::Mat px(1, 1, CV_8U, cv::Scalar(77)), sum(1, 1, CV_16S);
    for (const Case& c : cases) {
        CQuarn q(0, c.step);
        EXPECT_EQ(q.Proc(px, sum, 75), c.count) << c.step;
    }
    cv::Mat img(40, 48, CV_8U);
    cv::RNG(8).fill(img, cv::RNG::UNIFORM, 0, 256);
    cv::Mat out(img.size(), CV_16S);
    CQuarn fine(0, 8);
    ASSERT_EQ(fine.Proc(img, out, 100), 1);
    cv::Mat img16;
    img.convertTo(img16, CV_16S);
    EXPECT_LE(cv::norm(out, img16, cv::NORM_INF), 1.0);

    cv::Mat grey(40, 40, CV_8U, cv::Scalar(128)), acc(40, 40, CV_16S);
    CQuarn q2(1, 2);
    const int n = q2.Proc(grey, acc, 30);
    ASSERT_EQ(n, 16);
    // Proc leaves the sum over the shifts, not their mean, so a flat 128 over 16 shifts gives
    // 2048. A border of 7 samples is left out of the check.
    const cv::Mat inner = acc(cv::Rect(7, 7, 26, 26));
    EXPECT_EQ(cv::countNonZero(inner != 128 * n), 0);

    // A step of 0 is accepted on construction and refused by Proc.
    CQuarn bad(0, 0);
    EXPECT_EQ(nxtest::thrownText([&] { bad.Proc(grey, acc, 50); }), "CQuarn::Proc - m_step < 1");
    cv::Mat out8(40, 40, CV_8U);
    CQuarn ok;
    EXPECT_EQ(nxtest::thrownText([&] { ok.Proc(grey, out8, 50); }),
              "CQuarn::Proc - in.type() != CV_8UC1 or out.type() != CV_16SC1");
    EXPECT_EQ(nxtest::thrownText([&] { ok.Proc(acc, acc, 50); }),
              "CQuarn::Proc - in.type() != CV_8UC1 or out.type() != CV_16SC1");
}
