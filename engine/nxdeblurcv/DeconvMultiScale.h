#pragma once
// Deconvolution schemes on residuals built from the hyper-Laplacian deconvolver:
//  - CDeconv2Pass: a half-resolution first estimate (half-size kernel), optionally smoothed,
//    brought back to full size and toggle-filtered, plus the full-resolution deconvolution of
//    what is still unexplained (optionally without its coarse part);
//  - CDeconvMultiScale: coarse to fine over image and kernel pyramids, each level sharpening
//    its estimate and adding the deconvolved residual, with weights that grow per coarser level.
#include <opencv2/core.hpp>

#include "DeconvHL.h"

// Divides a CV_32FC1 kernel by the sum of its elements; throws a text when the sum is 0.
void normalizeKernel(cv::Mat& k);
// The kernel at half resolution, kept centred (5 -> 3, 7 -> 5, 9 -> 5, 11 -> 7), summing to 1.
cv::Mat halveKernel(const cv::Mat& k);

class CDeconv2Pass {
public:
    CDeconv2Pass();
    // kernel square, odd, summing to 1; medianLevel <= 0 switches the median off, 1..5 give the
    // radius 5..1. Failures of the deconvolvers' setup pass through.
    void setup(const cv::Mat& kernel, const cv::Point& anchor, const cv::Size& size, int medianLevel,
               float alpha, float lambdaHalf, float lambdaFull, float smooth);
    void deconvolve(const cv::Mat& in, cv::Mat& out);

    CDeconvHL m_full;
    bool m_twoPass;
    CDeconvHL m_half;
    float m_smooth;
    int m_medianRadius;
    float m_extremeWeight;
};

class CDeconvMultiScale {
public:
    CDeconvMultiScale();
    // The kernel is normalised in place; lambda and alpha are the finest level's weights.
    void setup(const cv::Mat& kernel, const cv::Point& anchor, const cv::Size& size, float lambda,
               float alpha);
    // inOut (CV_32FC1 of the set-up size) is replaced by the result.
    void deconvolve(cv::Mat& inOut);

    int m_levels;
    cv::Mat m_imgPyr[8];
    cv::Mat m_kernelPyr[8];
    cv::Size m_size;
    int m_levelSharpIterations[8];
    float m_levelSharpWeight[8];
    float m_levelLambda[8];
    float m_levelAlpha[8];

private:
    // One deconvolver per level, set up on the first deconvolve and reused by later ones.
    CDeconvHL m_levelDeconv[8];
    bool m_levelReady[8];
};
