#include <gtest/gtest.h>

#include "kernelresize.h"

TEST(ResizeFilterKernel, CentreMapsOntoTheOutputCentre) {
    // 15 x 15 at 0.5 into an empty output: er = (int)(7 * 0.5 + 0.5) = 4, so 2 * 4 + 3 = 11 with
    // the centre at (5, 5); the shift 5 - 3.5 maps every other input sample onto a whole pixel.
    cv::Mat k = cv::Mat::zeros(15, 15, CV_32FC1);
    k.at<float>(7, 7) = 1.0f;
    cv::Mat out;
    resizeFilterKernel(k, out, 0.5f);
    ASSERT_EQ(out.size(), cv::Size(11, 11));
    EXPECT_FLOAT_EQ(out.at<float>(5, 5), 1.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(cv::sum(out)[0]), 1.0f);
    // A flat 8-bit kernel stays flat where it is mapped; the unmapped outer ring stays zero.
    cv::Mat flat(15, 15, CV_8UC1, cv::Scalar(100)), o8;
    resizeFilterKernel(flat, o8, 0.5f);
    EXPECT_EQ(o8.at<uchar>(5, 5), 100);
    EXPECT_EQ(o8.at<uchar>(1, 9), 100);
    EXPECT_EQ(cv::countNonZero(o8.row(0)) + cv::countNonZero(o8.col(10)), 0);
    // 31 x 31 16-bit into an existing 16 x 16: centre (8, 8), shift 8 - 15 * 0.5 = 0.5.
    cv::Mat k16 = cv::Mat::zeros(31, 31, CV_16SC1);
    k16.at<short>(15, 15) = 25600;
    cv::Mat o16(16, 16, CV_16SC1, cv::Scalar(77));
    resizeFilterKernel(k16, o16, 0.5f);
    ASSERT_EQ(o16.size(), cv::Size(16, 16));
    EXPECT_EQ(o16.at<short>(8, 8), 25600);
    EXPECT_EQ(cv::countNonZero(o16), 1);
    // Scale 0: a 3 x 3 output.
    cv::Mat z;
    resizeFilterKernel(k, z, 0.0f);
    EXPECT_EQ(z.size(), cv::Size(3, 3));
}

TEST(ResizeFilterKernel, UnsupportedTypesThrowAfterClearing) {
    for (int type : {CV_16UC1, CV_8UC2}) {
        const cv::Mat k(9, 9, type, cv::Scalar::all(5));
        cv::Mat out;
        try {
            resizeFilterKernel(k, out, 1.0f);
            FAIL();
        } catch (const char* t) {
            EXPECT_STREQ(t, "resizeFilterKernel - type not supported");
        }
        EXPECT_EQ(out.size(), cv::Size(11, 11));
        EXPECT_EQ(cv::norm(out, cv::NORM_INF), 0.0);
    }
}

TEST(ResizeMatIPP, SizesAndUncoveredPixels) {
    const cv::Mat in(64, 101, CV_16SC1, cv::Scalar(300));
    cv::Mat out;
    resizeMatIPP(in, out, 8, 0.5, 0.5, 0.0, 0.0);
    EXPECT_EQ(out.size(), cv::Size(51, 32));
    // Into a larger existing output: the samples the mapped input does not reach keep theirs.
    cv::Mat big(40, 40, CV_16SC1, cv::Scalar(-7));
    const cv::Mat small(10, 10, CV_16SC1, cv::Scalar(1000));
    resizeMatIPP(small, big, 4, 2.0, 2.0, 0.0, 0.0);  // covers up to 2 * 9.5 = 19
    EXPECT_EQ(big.at<short>(10, 10), 1000);
    EXPECT_EQ(big.at<short>(19, 19), 1000);
    EXPECT_EQ(big.at<short>(25, 5), -7);
    EXPECT_EQ(big.at<short>(39, 39), -7);
    cv::Mat o2;
    EXPECT_THROW(resizeMatIPP(cv::Mat(4, 4, CV_16UC1), o2, 4, 1.0, 1.0, 0.0, 0.0), const char*);
}
