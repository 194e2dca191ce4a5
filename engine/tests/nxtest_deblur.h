#pragma once
// Fixtures of the deblur toolkit's tests: a piecewise-flat test picture, circular blurring
// done independently of the code under test, and the picture quality measure.
#include <cmath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace nxtest {

// Flat shapes on a mid-grey ground: sparse gradients, as the deconvolvers' prior assumes.
inline cv::Mat shapes(int side, unsigned seed = 3) {
    cv::Mat m(side, side, CV_32F, cv::Scalar(0.45f));
    cv::RNG rng(seed);
    for (int i = 0; i < 24; ++i) {
        const cv::Point c(rng.uniform(0, side), rng.uniform(0, side));
        const float v = rng.uniform(0.1f, 0.9f);
        const int r = rng.uniform(side / 24, side / 6);
        if (i % 2)
            cv::circle(m, c, r, cv::Scalar(v), cv::FILLED);
        else
            cv::rectangle(m, cv::Rect(c.x - r, c.y - r / 2, 2 * r, r), cv::Scalar(v), cv::FILLED);
    }
    return m;
}

// Convolution with wrap-around boundaries (kernel centred on its middle element).
inline cv::Mat blurWrapped(const cv::Mat& img, const cv::Mat& k) {
    cv::Mat pad, out, flipped;
    const int ry = k.rows / 2, rx = k.cols / 2;
    cv::copyMakeBorder(img, pad, ry, ry, rx, rx, cv::BORDER_WRAP);
    cv::flip(k, flipped, -1);
    cv::filter2D(pad, out, CV_32F, flipped, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
    return out(cv::Rect(rx, ry, img.cols, img.rows)).clone();
}

inline double psnr(const cv::Mat& a, const cv::Mat& b) {
    const double mse = cv::norm(a, b, cv::NORM_L2SQR) / static_cast<double>(a.total());
    return 10 * std::log10(1.0 / mse);
}

// Normalised correlation of two kernels of one size.
inline double kernelCorrelation(const cv::Mat& a, const cv::Mat& b) {
    return a.dot(b) / (cv::norm(a) * cv::norm(b));
}

}  // namespace nxtest
