// One-step regularised deconvolution.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "DeconvFast.h"
#include "FDConv.h"
#include "SimpleFilter.h"
#include "nxtest_mats.h"

namespace {
// Signal to noise ratio in dB for planes with peak value 1: a mean squared error of 0.01 gives 20
// dB. Identical planes have error 0 and give infinity.
double psnr(const cv::Mat& a, const cv::Mat& b) {
    const double mse = cv::norm(a, b, cv::NORM_L2SQR) / a.total();
    return 10 * std::log10(1.0 / mse);
}
}  // namespace

TEST(DeconvFast, IdentityKernelsSizesAndSharedPlanes) {
    const cv::Mat img = nxtest::noisy(64, 64, 0.0f, 1.0f, 7);
    cv::Mat one(1, 1, CV_32F, cv::Scalar(1.0f)), even = cv::Mat::zeros(4, 4, CV_32F);
    even.at<float>(2, 2) = 1.0f;  // an even kernel is centred on element (2, 2)
    for (const cv::Mat& k : {one, even}) {
        CDeconvFast d;
        // With regularisation 0 and a kernel of one single 1, the deconvolution has nothing to
        // undo and must return its input.
        d.setup(k, {0, 0}, {64, 64}, 0.0f);
        cv::Mat out;
        d.deconvolve(img, out);
        EXPECT_LT(cv::norm(out, img, cv::NORM_INF), 1e-5) << k.rows;
        cv::Mat same = img.clone();
        // Input and output are the same matrix here, so the source must not be overwritten while
        // it is still needed.
        d.deconvolve(same, same);
        EXPECT_LT(cv::norm(same, img, cv::NORM_INF), 1e-5);
    }
    CDeconvFast bad;
    EXPECT_EQ(nxtest::thrownText([&] {
                  bad.setup(one, {0, 0}, {100, 100}, 0.1f);
              }),
              "CDeconvFast::setup - size not 64/128/256/512/1024/2048");
    CDeconvFast big;
    EXPECT_EQ(nxtest::thrownText([&] { big.setup(one, {0, 0}, {2048, 2048}, 0.1f); }), "");
}

TEST(DeconvFast, UndoesACircularDiskBlur) {
    cv::Mat sharp = nxtest::noisy(128, 128, 0.0f, 1.0f, 11);
    cv::GaussianBlur(sharp, sharp, cv::Size(0, 0), 1.0);  // a picture-like spectrum
    const cv::Mat k = createDisk(2.0f);
    cv::Mat blurred = sharp.clone();
    CFDConv conv;
    conv.setup(k, {2, 2}, {128, 128});
    // The blur wraps around at the borders, as the deconvolution assumes, so no border error
    // clouds the comparison. convolve works in place, hence the clone above.
    conv.convolve(blurred);
    CDeconvFast d;
    d.setup(k, {2, 2}, {128, 128}, 0.0005f);
    cv::Mat restored;
    d.deconvolve(blurred, restored);
    // A gain of 5 dB means that the mean squared error fell to less than a third.
    EXPECT_GT(psnr(restored, sharp), psnr(blurred, sharp) + 5);
    // A constant plane stays constant (the kernel sums to 1).
    cv::Mat flat(128, 128, CV_32F, cv::Scalar(0.5f)), out;
    d.deconvolve(flat, out);
    EXPECT_LT(cv::norm(out - 0.5f, cv::NORM_INF), 1e-4);
}
