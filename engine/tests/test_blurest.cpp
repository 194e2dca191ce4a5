// Blur-kernel estimation of 8-bit images over a pyramid, and its block-wise least squares.
#include <gtest/gtest.h>

#include "BlurEst.h"
#include "SimpleFilter.h"
#include "nxtest_deblur.h"
#include "nxtest_mats.h"

namespace {
// Pads k with zeros to side x side. k must fit, or the Rect leaves the matrix and OpenCV throws.
// The centre is kept exactly when both sides are odd: 5 in 9 starts at offset 2.
cv::Mat centred(const cv::Mat& k, int side) {
    cv::Mat out = cv::Mat::zeros(side, side, CV_32F);
    k.copyTo(out(cv::Rect((side - k.cols) / 2, (side - k.rows) / 2, k.cols, k.rows)));
    return out;
}
cv::Mat to8u(const cv::Mat& f) {
    cv::Mat m;
    f.convertTo(m, CV_8U, 255);
    return m;
}
}  // namespace

TEST(BlurEst, SetupChecksAndPyramids) {
    const cv::Mat img(64, 64, CV_8U, cv::Scalar(9));
    CBlurEst e;
    EXPECT_EQ(nxtest::thrownText([&] { e.setup(cv::Mat(64, 64, CV_16S), cv::Mat(5, 5, CV_32F), nullptr); }),
              "CBlurEst:setup - imB is wrong type");
    EXPECT_EQ(nxtest::thrownText([&] { e.setup(img, cv::Mat(), nullptr); }),
              "CBlurEst:setup - kernel.empty()");
    // Kernel sides halve rounding down, and an even result is raised to the next odd number: 31,
    // 15, 7, 3, but 5 gives 2 and then 3. Descent ends at a small kernel or a small image, as 64
    // with kernel 31 stops at side 16 while the kernel is still 7.
    struct Case {
        int side, ks, levels;
        std::vector<int> sides, kernels;
    } cases[] = {{1024, 31, 3, {1024, 512, 256, 128}, {31, 15, 7, 3}},
                 {64, 31, 2, {64, 32, 16}, {31, 15, 7}},
                 {64, 3, 0, {64}, {3}},
                 {64, 4, 0, {64}, {4}},
                 {64, 5, 1, {64, 32}, {5, 3}}};
    for (const Case& c : cases) {
        CBlurEst b;
        b.setup(cv::Mat(c.side, c.side, CV_8U, cv::Scalar(9)), cv::Mat(c.ks, c.ks, CV_32F), nullptr);
        ASSERT_EQ(b.m_pyrLvls, c.levels) << c.side << " " << c.ks;
        // m_pyrLvls is the index of the coarsest level, not a count, so the loop includes it.
        for (int i = 0; i <= c.levels; ++i) {
            EXPECT_EQ(b.m_imPyr[i].cols, c.sides[i]);
            EXPECT_EQ(b.m_kPyr[i].cols, c.kernels[i]);
            EXPECT_EQ(b.m_lvlIters[i], 3);
        }
    }
    // setup accepts an even kernel side; the oddness check fires only once estimation runs.
    EXPECT_EQ(nxtest::thrownText([&] {
                  CBlurEst b;
                  b.setup(img, cv::Mat(4, 4, CV_32F, cv::Scalar(0.1f)), nullptr);
                  b.estimate(0);
              }),
              "CBlurEst::estKernel - kernel.size() is not odd");
    // This setup gives m_pyrLvls = 1, so level 1 exists in the pyramid, yet estimateLvl takes only
    // indices below it.
    EXPECT_EQ(nxtest::thrownText([&] {
                  CBlurEst b;
                  b.setup(cv::Mat(64, 64, CV_8U), cv::Mat(5, 5, CV_32F), nullptr);
                  b.estimateLvl(1);
              }),
              "CBlurEst::estimateLvl - lvl>= m_pyrLvls");
}

TEST(BlurEst, PyramidStopsAtItsLastLevel) {
    // A 1025-tap kernel on a 4096-pixel image would ask for a ninth level.
    CBlurEst b;
    b.setup(cv::Mat(4096, 4096, CV_8U, cv::Scalar(1)), cv::Mat(1025, 1025, CV_32F), nullptr);
    EXPECT_EQ(b.m_pyrLvls, 7);
    EXPECT_EQ(b.m_imPyr[7].cols, 32);
    EXPECT_EQ(b.m_kPyr[7].cols, 9);
}

TEST(BlurEst, MaskKeepsStrongStructureAwayFromTheBorder) {
    cv::Mat edge(64, 64, CV_8U, cv::Scalar(40));
    edge(cv::Rect(0, 0, 32, 64)).setTo(200);
    CBlurEst b;
    cv::Mat mask;
    b.computeMask(edge, mask, 100, 9);
    EXPECT_EQ(cv::countNonZero(mask.rowRange(0, 9)) + cv::countNonZero(mask.colRange(55, 64)), 0);
    // The step lies between columns 31 and 32, so the mask may mark either side of it.
    EXPECT_GT(cv::countNonZero(mask.col(31)) + cv::countNonZero(mask.col(32)), 0);
    EXPECT_EQ(cv::countNonZero(mask.colRange(9, 28)), 0);  // flat: below the threshold of 4
}

TEST(BlurEst, EstimatesALineBlurAndKeepsTheImage) {
    const cv::Mat sharp = nxtest::shapes(256, 21), truth = centred(createLine(9, 45), 9);
    const cv::Mat blurred = to8u(nxtest::blurWrapped(sharp, truth)), before = blurred.clone();
    // estimate has no output argument: the result arrives in this matrix, whose buffer is shared
    // with the header given to setup.
    cv::Mat k(9, 9, CV_32F, cv::Scalar(0));
    CBlurEst e;
    e.setup(blurred, k, nullptr);
    e.estimate(1.0f);
    EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-5);
    EXPECT_GE(nxtest::kernelCorrelation(k, truth), 0.7);
    EXPECT_EQ(cv::norm(blurred, before, cv::NORM_INF), 0.0);
}

TEST(BlurEst, LeastSquaresOverBlocks) {
    const cv::Mat sharpF = nxtest::shapes(300, 4), truth = centred(createLine(5, 0), 5);
    const cv::Mat sharp = to8u(sharpF), blurred = to8u(nxtest::blurWrapped(sharpF, truth));
    cv::Mat gx, gy, mag, strength;
    cv::Sobel(sharp, gx, CV_32F, 1, 0);
    cv::Sobel(sharp, gy, CV_32F, 0, 1);
    cv::magnitude(gx, gy, mag);
    // A 3 x 3 Sobel response reaches 4 * 255 = 1020 per axis, and a quarter of that is 255; larger
    // diagonal magnitudes saturate.
    mag.convertTo(strength, CV_8U, 0.25);
    cv::Mat k(5, 5, CV_32F, cv::Scalar(0));
    CBlurEst e;
    // estKernel works without a setup call, since it gets its images and kernel as arguments, and
    // 0 means success.
    EXPECT_EQ(e.estKernel(sharp, strength, blurred, k), 0);
    EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-5);
    EXPECT_GE(nxtest::kernelCorrelation(k, truth), 0.9);
    // One even side is enough for the refusal.
    cv::Mat even(4, 5, CV_32F);
    EXPECT_EQ(nxtest::thrownText([&] { e.estKernel(sharp, strength, blurred, even); }),
              "CBlurEst::estKernel - kernel.size() is not odd");
}
