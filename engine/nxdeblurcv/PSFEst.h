#pragma once
// Least-squares blur-kernel estimate from pairs of sharp and blurred blocks: every used pixel
// writes the blurred grey value and its first and second differences as a combination of the
// sharp values under the kernel window; the normal equations of all pixels are solved with a
// Tikhonov term that grows with the pixel count. Single precision works on float blocks,
// double precision on 8-bit blocks (optionally pulled towards a coarser kernel, the prior).
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

class CPSFEst {
public:
    CPSFEst();

    // ksize, blk, anchor: (width, height) / (x, y) pairs. Returns 0.
    int setup(const int ksize[2], const int blk[2], const int anchor[2], bool single, bool usePrior,
              float reg, float priorWeight, float wGrey, float wDx, float wDy, float wDxx, float wDyy,
              float wDxy, const cv::Mat& initKernel);
    // Adds the equations of one block (float blocks in single precision, 8-bit otherwise;
    // mask 8-bit, nonzero = use). Returns 0.
    int addBlock(const cv::Mat& img, const cv::Mat& blur, const cv::Mat& mask);
    int computeLA8U(const cv::Mat& img, const cv::Mat& blur, const cv::Mat& mask);
    // Solves (adding the regularisation to the accumulated system) and returns the kernel.
    const cv::Mat& getKernel();
    const cv::Mat& solveDouble();
    int addPrior();
    int gradX(const cv::Mat& src, cv::Mat& dst);
    int gradY(const cv::Mat& src, cv::Mat& dst);
    // Float sharp-image prediction: Gaussian smoothing (sigma > 0.6) and a dilation/erosion toggle.
    void estEdgeIm(const cv::Mat& src, cv::Mat& dst, int shockIters, float sigma);

    cv::Mat m_initKernel;
    bool m_usePrior;
    cv::Mat m_upKernel;
    float m_priorWeight;
    bool m_single;
    int m_anchorX, m_anchorY, m_blkH, m_blkW;
    float m_reg;
    float m_wGrey, m_wDx, m_wDxx, m_wDy, m_wDyy, m_wDxy;
    int m_kw, m_kh, m_nTaps;
    cv::Mat m_img, m_blur;
    cv::Mat m_imgCh[6], m_blurCh[6];  // grey, dx, dy, dxx, dyy, dxy
    cv::Mat m_psf;
    std::int64_t m_count;
    cv::Mat m_rhs32, m_sys32, m_rhs64, m_sys64;
    cv::Mat m_dilWork, m_eroWork;
};
