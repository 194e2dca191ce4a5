#pragma once
// Blur-kernel estimation of an 8-bit grey image, coarse to fine over a pyramid in which the
// kernel side roughly halves per level. Each level predicts a sharp image from the latent
// estimate (bilateral smoothing and a toggle shock step), selects the strongest structure,
// estimates the kernel with the robust estimator and deconvolves the level block by block for
// the next latent estimate. estKernel is a block-wise least-squares alternative.
#include <opencv2/core.hpp>

class CProgMsg;

class CBlurEst {
public:
    CBlurEst();

    // imB CV_8UC1; the kernel (CV_32FC1, odd sides) receives the estimate. Returns 1.
    int setup(const cv::Mat& imB, const cv::Mat& kernel, CProgMsg* prog);
    int estimate(float finalSigma);
    int estimateLvl(int lvl);
    int estimateLvlBlend(int lvl);
    int estimateCoarsest();
    void lvlParams(int lvl, int* iters, int* diameter, float* sigmaColor, float* sigmaSpace, int* shockIters);
    void estEdge(const cv::Mat& src, cv::Mat& dst, int diameter, int shockIters, float sigmaColor,
                 float sigmaSpace);
    void computeMask(const cv::Mat& edge, cv::Mat& mask, int count, int ks);
    int estKernelDirect(const cv::Mat& pred, const cv::Mat& mask, const cv::Mat& blurred, cv::Mat& kernel);
    void deconvBlocks(int method, const cv::Mat& blurred, const cv::Mat& kernel, cv::Mat& out);
    int estKernel(const cv::Mat& latent, const cv::Mat& strength, const cv::Mat& blurred, cv::Mat& kernel);

    // Levels 0..7: a larger kernel would ask for more, the pyramid stops at the last one.
    static constexpr int kMaxLevel = 7;

    int m_pyrLvls;
    cv::Mat m_imPyr[8];
    cv::Mat m_kPyr[8];
    int m_lvlIters[8];
    float m_kernelReg, m_w0, m_w1, m_w2, m_priorWeight, m_sigmaDecay, m_finalSigma;
    int m_countFactor;
    float m_kernelThresh;
    int m_hist[260];
    float m_deconvWeight;
    CProgMsg* m_prog;

private:
    void levelSchedule(int j);
    void cleanKernel(cv::Mat& k) const;
    void advance();
};
