#pragma once
// Blur-kernel estimation of a square float image in the frequency domain, coarse to fine: at
// each pyramid level the kernel is estimated from a sharp prediction (the shock-filtered image
// at the coarsest level, the latent estimate elsewhere) with the robust estimator, and the
// level is deconvolved with it for the next latent estimate.
#include <opencv2/core.hpp>

class CProgMsg;

class CBlurEstFD {
public:
    CBlurEstFD();

    // imB CV_32FC1, square with a side of 128..2048 (a power of two); the kernel's size fixes
    // the size of the estimate, which is written into its storage. Throws a text otherwise.
    int setup(const cv::Mat& imB, const cv::Mat& kernel, CProgMsg* prog, float lambda, float alpha,
              float iterFactor, float rThresh);
    void estimate();
    int estKernel(int level);
    void deconvolve(int method, const cv::Mat& image, const cv::Mat& kernel, cv::Mat& out);

    int m_pyrLvls;
    cv::Mat m_imPyr[8];
    cv::Mat m_kPyr[8];
    int m_lvlIters[8];
    float m_kernelReg;
    float m_countFactor;
    CProgMsg* m_prog;
    float m_hlLambda, m_hlAlpha, m_rThresh;
};
