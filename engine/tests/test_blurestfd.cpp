// Frequency-domain blur-kernel estimation over a pyramid.
#include <gtest/gtest.h>

#include "BlurEstFD.h"
#include "SimpleFilter.h"
#include "nxtest_deblur.h"
#include "nxtest_mats.h"

namespace {
cv::Mat centred(const cv::Mat& k, int side) {
    cv::Mat out = cv::Mat::zeros(side, side, CV_32F);
    k.copyTo(out(cv::Rect((side - k.cols) / 2, (side - k.rows) / 2, k.cols, k.rows)));
    return out;
}
}  // namespace

TEST(BlurEstFD, SetupChecksAndPyramid) {
    const cv::Mat k31(31, 31, CV_32F, cv::Scalar(0));
    // 64 is a power of two but is refused with the same text, so the check also sets a minimum
    // side; 128 is accepted further down.
    struct Case {
        cv::Mat img, kernel;
        const char* text;
    } cases[] = {{cv::Mat(512, 512, CV_8U), k31, "CBlurEstFD:setup - imB is wrong type"},
                 {cv::Mat(64, 64, CV_32F), k31, "CBlurEstFD:setup - imB is not 2^N x 2^N"},
                 {cv::Mat(256, 512, CV_32F), k31, "CBlurEstFD:setup - imB is not 2^N x 2^N"},
                 {cv::Mat(256, 256, CV_32F), cv::Mat(), "CBlurEstFD:setup - kernel.empty()"}};
    for (const Case& c : cases) {
        CBlurEstFD e;
        EXPECT_EQ(nxtest::thrownText([&] { e.setup(c.img, c.kernel, nullptr, 2000, 0.5f, 1.0f, 0.1f); }),
                  c.text);
    }
    CBlurEstFD e;
    e.setup(cv::Mat(1024, 1024, CV_32F, cv::Scalar(0.5f)), k31, nullptr, 2000, 0.5f, 1.0f, 0.1f);
    ASSERT_EQ(e.m_pyrLvls, 4);
    // Kernel sides halve rounding up to an odd number: 31 gives 16 and then 17, where CBlurEst
    // would give 15. The coarsest image may be 64 wide, although setup refuses that as input.
    const int sides[5] = {1024, 512, 256, 128, 64}, ks[5] = {31, 17, 9, 5, 3};
    for (int i = 0; i <= 4; ++i) {
        EXPECT_EQ(e.m_imPyr[i].cols, sides[i]);
        EXPECT_EQ(e.m_kPyr[i].rows, ks[i]);
        EXPECT_EQ(e.m_lvlIters[i], ks[i] / 2 + 2);  // int(side * 1.0 / 2) + 2
    }
    CBlurEstFD small;
    small.setup(cv::Mat(128, 128, CV_32F, cv::Scalar(0.5f)), cv::Mat(3, 3, CV_32F), nullptr, 2000, 0.5f, 1,
                0.1f);
    EXPECT_EQ(small.m_pyrLvls, 0);
    // With no pyramid the single level gets 4 iterations, one more than the 3 / 2 + 2 = 3 of the
    // equally small kernel at level 4 above.
    EXPECT_EQ(small.m_lvlIters[0], 4);
}

TEST(BlurEstFD, RecoversALineKernel) {
    const cv::Mat sharp = nxtest::shapes(512, 9);
    // Padded to 17 so that it has the same size as the estimate it is correlated with.
    const cv::Mat truth = centred(createLine(15, 30), 17);
    const cv::Mat blurred = nxtest::blurWrapped(sharp, truth), before = blurred.clone();
    cv::Mat k(17, 17, CV_32F, cv::Scalar(0));
    CBlurEstFD e;
    e.setup(blurred, k, nullptr, 2000, 0.5f, 2.0f, 0.1f);
    e.estimate();
    EXPECT_NEAR(cv::sum(k)[0], 1.0, 1e-5);
    EXPECT_GE(nxtest::kernelCorrelation(k, truth), 0.7);
    // The estimate must leave the caller's image untouched, hence the clone taken before setup.
    EXPECT_EQ(cv::norm(blurred, before, cv::NORM_INF), 0.0);
}
