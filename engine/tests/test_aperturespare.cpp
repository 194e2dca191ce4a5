// The spare routines of the aperture unit and the soft super-ellipse masks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "aperturespare.h"
#include "nxtest_mats.h"
#include "superellipse.h"

TEST(BlurLevelList, DecreasingRadiiUntilTheThreshold) {
    std::uint8_t lv[16] = {};
    // The first level is 200 / sqrt(1.414) = 168.2, and each further one is divided by 1.414 and
    // rounded: 118.9 gives 119, then 84. The count is 6, but a seventh entry repeats the last
    // level, so the buffer needs room for one more than is returned.
    ASSERT_EQ(blurLevelList(10, 0, 200, lv, 1.0f, 1.0f, 1.414f), 6);
    const std::uint8_t want[7] = {168, 119, 84, 59, 42, 30, 30};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(lv[i], want[i]) << i;
    // The next level after 27 would be about 19, below the lower bound of 20. The list again ends
    // with a repeat beyond its count.
    ASSERT_EQ(blurLevelList(100, 20, 255, lv, 1.0f, 1.0f, 1.414f), 7);
    const std::uint8_t want2[8] = {214, 152, 107, 76, 54, 38, 27, 27};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(lv[i], want2[i]) << i;
    // The array still holds the previous list, so the 0 in its first entry shows that an empty
    // list is written too.
    EXPECT_EQ(blurLevelList(1, 0, 200, lv, 0.001f, 1.0f, 1.414f), 0);
    EXPECT_EQ(lv[0], 0);
    EXPECT_EQ(blurLevelList(10, 50, 50, lv, 1.0f, 1.0f, 1.414f), 1);
    EXPECT_EQ(lv[0], 50);
    EXPECT_EQ(blurLevelList(10, 180, 200, lv, 1.0f, 1.0f, 1.414f), 2);  // 200 / sqrt(1.414) < 180
    // This entry lies just past the two counted ones and holds the lower bound.
    EXPECT_EQ(lv[2], 180);
}

TEST(ApertureConvolutions, SameSizeFrequencyAndSixteenBit) {
    const cv::Mat src = nxtest::noisy(12, 10, 0.0f, 1.0f, 3);
    cv::Mat one(1, 1, CV_32F, cv::Scalar(1.0f)), dst;
    // A 1 x 1 kernel of 1 must reproduce the source exactly, border samples included.
    convolveSame(src, one, dst);
    EXPECT_EQ(cv::norm(src, dst, cv::NORM_INF), 0.0);
    // A 3 x 3 kernel against filtering with zeros outside (a symmetric kernel needs no flip).
    cv::Mat k = (cv::Mat_<float>(3, 3) << 1, 2, 1, 2, 4, 2, 1, 2, 1) / 16.0f, ref;
    convolveSame(src, k, dst);
    cv::filter2D(src, ref, CV_32F, k, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
    EXPECT_LT(cv::norm(ref, dst, cv::NORM_INF), 1e-5);

    const cv::Mat big = nxtest::noisy(128, 128, 0.0f, 1.0f, 4);
    cv::Mat delta(5, 5, CV_32F, cv::Scalar(0)), conv;
    // The one stands at the kernel's middle element, so the result must equal the image without
    // any shift; an error in centring would show up as a displacement.
    delta.at<float>(2, 2) = 1.0f;
    convolveFFT128(big, delta, conv, 128);
    EXPECT_LT(cv::norm(big, conv, cv::NORM_INF), 1e-4);

    cv::Mat s16(6, 7, CV_16S), box;
    cv::randu(s16, 0, 30000);
    cv::Mat ones(3, 3, CV_16S, cv::Scalar(1));
    // The convolution overwrites its input, so s16 is kept for the reference.
    cv::Mat img = s16.clone();
    // The divisor 9 is the sum of the ones, which makes this a 3 x 3 mean with replicated borders.
    // Nine samples can add up to almost 270000, far beyond 16 bits. The tolerance of 1 allows for
    // a rounding different from convertTo's.
    convolveSame16s(img, ones, 9);
    cv::Mat f;
    s16.convertTo(f, CV_32F);
    cv::blur(f, box, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::Mat boxS;
    box.convertTo(boxS, CV_16S);
    EXPECT_LE(cv::norm(img, boxS, cv::NORM_INF), 1.0);
}

TEST(ApertureRemaps, ReductionAndWeightedShift) {
    // 257 is 65535 / 255, the ratio of the two full scales, so 257 * 100 reduces to 100.
    cv::Mat w(3, 5, CV_16U, cv::Scalar(257 * 100)), b(3, 5, CV_8U, cv::Scalar(0));
    reduceTo8Bit(w, b, 0);
    EXPECT_EQ(cv::countNonZero(b != 100), 0);
    // Zero weights step by 1 and both maps get the same values: dst(y, x) = src(x + 1, x + 1).
    cv::Mat src(8, 8, CV_32F), dst(8, 8, CV_32F, cv::Scalar(-1)), weights(8, 8, CV_8U, cv::Scalar(0));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) src.at<float>(y, x) = static_cast<float>(10 * y + x);
    remapByWeights(src, dst, weights, false);
    EXPECT_NEAR(dst.at<float>(0, 0), 11.0f, 1e-4);
    // Row 4, column 2 reads src(3, 3) = 33. A plain diagonal shift would have read src(5, 3) = 53,
    // so this sample tells the two apart, which (0, 0) cannot.
    EXPECT_NEAR(dst.at<float>(4, 2), 33.0f, 1e-4);
    EXPECT_EQ(sameByte(3, 3), 1);
    EXPECT_EQ(sameByte(3, 4), 0);
}

TEST(SuperEllipse, NeutralInsideRisingOutside) {
    cv::Mat m8(41, 41, CV_8U), m16(41, 41, CV_16S);
    drawSuperEllipse(m8, 0, 0, 41, 41, 1, 20.0f, 20.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    // Neutral is 128 in the 8-bit mask but 0 in the signed 16-bit one. Both start uninitialised,
    // so these counts also show that each pixel is written.
    EXPECT_EQ(cv::countNonZero(m8 != 128), 0);  // strength 0
    drawSuperEllipse(m16, 0, 0, 41, 41, 1, 20.0f, 20.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(cv::countNonZero(m16), 0);
    // A disc of radius 0.5 * 20 * 1 = 10 with S = 5: neutral inside, 128 + 127 (1 - e^-0.5) at 5
    // beyond the boundary.
    drawSuperEllipse(m8, 0, 0, 20, 20, 1, 20.0f, 20.0f, 1.0f, 1.0f, 0.0f, 0.0f, 2.0f);
    // Column 28 is 8 from the centre, inside the radius of 10. Column 35 is 15 away, so 5 beyond
    // the boundary, where the falloff exp(-5^2 / (2 * 5^2)) gives 177.97, truncated to 177.
    EXPECT_EQ(m8.at<unsigned char>(20, 28), 128);
    EXPECT_EQ(m8.at<unsigned char>(20, 35), static_cast<int>(128 + 127 * (1 - std::exp(-25.0 / 50.0))));
    EXPECT_EQ(nxtest::thrownText([&] { drawSuperEllipse2(m8, 0, 0, 20, 20, 1, 20, 20, 1, 1, 0, 0, 1); }),
              "drawSuperEllipse - image type wrong");
}

TEST(SuperEllipse, FarCentreAndCoarseStepStayWithinTheTable) {
    // Every distance here is beyond the 40-entry table; they take its last entry, about full.
    cv::Mat m8(20, 20, CV_8U, cv::Scalar(0));
    drawSuperEllipse(m8, 0, 0, 10, 10, 10, -500.0f, -500.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f);
    // The last index is 39, where the exponential is about 6e-14. The value falls just short of
    // 255 and truncates to 254, so the expectation must be computed in the same way and not
    // written as 255.
    const int last = static_cast<int>(128.0 + 127.0 * (1.0 - std::exp(-39.0 * 39.0 / 50.0)));
    EXPECT_EQ(cv::countNonZero(m8 != last), 0);
    cv::Mat m16(20, 20, CV_16S, cv::Scalar(0));
    // A step of 3 does not divide 20, so the last block of each row and column is a partial one.
    // The mask starts at 0, and the count would reveal pixels left unfilled there. Half strength
    // gives just under 16383.5, truncated to 16383.
    drawSuperEllipse(m16, 0, 0, 10, 10, 3, 900.0f, 900.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.5f);
    EXPECT_EQ(cv::countNonZero(m16 != static_cast<int>(32767.0 * 0.5 * (1.0 - std::exp(-39.0 * 39.0 / 50.0)))), 0);
}
