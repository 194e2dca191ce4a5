// Kernel estimation from a sharp and a blurred plane: the robust frequency-domain estimator and
// the least-squares one.
#include <gtest/gtest.h>

#include "PSFEst.h"
#include "RobustKernel.h"
#include "SimpleFilter.h"
#include "nxtest_deblur.h"
#include "nxtest_mats.h"

TEST(RobustKernel, BlockSizes) {
    const cv::Size k(9, 9);
    const cv::Point c(4, 4);
    struct Case {
        cv::Size blk;
        const char* text;
    } cases[] = {{{64, 64}, ""},
                 {{2048, 2048}, ""},
                 {{100, 100}, "CRobustKernel::setup - size not 64/128/256/512/1024/2048"},
                 {{4096, 4096}, "CRobustKernel::setup - size not 64/128/256/512/1024/2048"},
                 {{128, 256}, "CRobustKernel::setup - m_blkWidth != m_blkHeight"}};
    for (const Case& t : cases) {
        // A new object for each case, so a setup that threw leaves no state for the next one.
        CRobustKernel r;
        EXPECT_EQ(nxtest::thrownText([&] { r.setup(&k, &t.blk, &c, 0.001f); }), t.text) << t.blk;
    }
}

TEST(RobustKernel, RecoversALineBlur) {
    const cv::Mat sharp = nxtest::shapes(256, 5);
    const cv::Mat line = createLine(9, 30);
    cv::Mat truth = cv::Mat::zeros(9, 9, CV_32F);
    // The line's matrix may be smaller than 9x9, so it is centred to agree with the anchor (4, 4):
    // a 7x5 one would start at column 1, row 2.
    line.copyTo(truth(cv::Rect((9 - line.cols) / 2, (9 - line.rows) / 2, line.cols, line.rows)));
    const cv::Mat blurred = nxtest::blurWrapped(sharp, truth);
    const cv::Size ks(9, 9), blk(256, 256);
    const cv::Point c(4, 4);
    CRobustKernel r;
    r.setup(&ks, &blk, &c, 0.001f);
    cv::Mat mask;
    r.calculateMask(blurred, sharp, mask, 10, 9 * 50 + 20, 0.1f);
    // A margin as wide as the kernel, rows and columns 0..8 and 247..255, must hold no selected
    // pixel.
    EXPECT_EQ(cv::countNonZero(mask.rowRange(0, 9)) + cv::countNonZero(mask.rowRange(247, 256)) +
                  cv::countNonZero(mask.colRange(0, 9)) + cv::countNonZero(mask.colRange(247, 256)),
              0);
    EXPECT_GT(cv::countNonZero(mask), 500);
    r.addData(blurred, sharp, mask);
    const cv::Mat k = r.estimate(0.1f).clone();
    EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-5);
    EXPECT_GE(nxtest::kernelCorrelation(k, truth), 0.8);
    double mx;
    cv::minMaxLoc(k, nullptr, &mx);
    // Weak coefficients are cut to zero: with a peak of 0.2, nothing negative and nothing between
    // 0 and 0.02 may remain. The sum is still 1.
    for (float v : cv::Mat_<float>(k)) EXPECT_TRUE(v == 0.0f || v > 0.1 * mx);
}

TEST(RobustKernel, NoSelectedGradientThrowsInsteadOfNaNs) {
    const cv::Size ks(5, 5), blk(64, 64);
    const cv::Point c(2, 2);
    CRobustKernel r;
    r.setup(&ks, &blk, &c, 0.001f);
    const cv::Mat img = nxtest::noisy(64, 64, 0, 1, 2), none = cv::Mat::zeros(64, 64, CV_8U);
    // An empty mask is accepted here. The failure has to come from estimate, the only call inside
    // the lambda, since a kernel of sum 0 cannot be normalised.
    r.addData(img, img, none);
    EXPECT_EQ(nxtest::thrownText([&] { r.estimate(0.1f); }),
              "CRobustKernel::extractKernel - kernel sum is 0");
}

TEST(PSFEst, RecoversA3x3KernelInBothPrecisions) {
    // The weights sum to 1 and are not symmetric under a half turn. filter2D correlates without
    // flipping the kernel, so an estimate in the flipped orientation would fail the comparison.
    const cv::Mat truth = (cv::Mat_<float>(3, 3) << 0.05, 0.1, 0.0, 0.2, 0.3, 0.05, 0.0, 0.1, 0.2);
    const int ks[2] = {3, 3}, blk[2] = {128, 128}, anchor[2] = {1, 1};
    const cv::Mat sharp = nxtest::noisy(128, 128, 0, 1, 11);
    cv::Mat blurred;
    cv::filter2D(sharp, blurred, CV_32F, truth, cv::Point(1, 1), 0, cv::BORDER_REFLECT_101);
    const cv::Mat all(128, 128, CV_8U, cv::Scalar(255));
    CPSFEst f;
    f.setup(ks, blk, anchor, true, false, 1e-6f, 1, 0, 1, 1, 1, 1, 1, cv::Mat());
    f.addBlock(sharp, blurred, all);
    // The full mask still loses 3 pixels on each side, leaving 122 * 122 = 14884 samples. The
    // 8-bit path below loses 5, leaving 118 * 118 = 13924.
    EXPECT_EQ(f.m_count, (128 - 6) * (128 - 6));
    EXPECT_LT(cv::norm(f.getKernel(), truth, cv::NORM_INF), 1e-3);

    // 8-bit blocks: the rounding of the blurred values limits the accuracy.
    cv::Mat s8, b8;
    sharp.convertTo(s8, CV_8U, 255);
    cv::Mat s8f;
    s8.convertTo(s8f, CV_32F);
    // The blur starts from the rounded s8 values, not from sharp, so only the rounding of b8
    // separates the pair from an exact one.
    cv::filter2D(s8f, blurred, CV_32F, truth, cv::Point(1, 1), 0, cv::BORDER_REFLECT_101);
    blurred.convertTo(b8, CV_8U);
    CPSFEst d;
    // The fourth argument is false for 8-bit blocks and true for float ones. After this setup the
    // float plane sharp is rejected by its type.
    d.setup(ks, blk, anchor, false, false, 1e-7f, 1, 0, 1, 1, 1, 1, 1, cv::Mat());
    d.addBlock(s8, b8, all);
    EXPECT_EQ(d.m_count, (128 - 10) * (128 - 10));
    EXPECT_LT(cv::norm(d.getKernel(), truth, cv::NORM_INF), 5e-3);
    EXPECT_EQ(nxtest::thrownText([&] { d.addBlock(sharp, b8, all); }),
              "CPSFEst::computeLA8U - image/blur/mask.type() != CV_8UC1");

    CPSFEst z;
    z.setup(ks, blk, anchor, true, false, 0.001f, 1, 0, 1, 1, 1, 1, 1, cv::Mat());
    // With nothing selected this estimator returns an all-zero kernel, where CRobustKernel throws,
    // so a caller has to check for it.
    z.addBlock(sharp, blurred, cv::Mat::zeros(128, 128, CV_8U));
    EXPECT_EQ(z.m_count, 0);
    EXPECT_EQ(cv::countNonZero(z.getKernel()), 0);
}
