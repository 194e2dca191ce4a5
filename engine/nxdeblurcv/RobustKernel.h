#pragma once
// One blur-kernel estimate from a blurred plane B and a predicted sharp plane P of one square
// power-of-two block: the trustworthy gradients of P are selected (consistent neighbourhood
// directions of B, the strongest per direction bin), then the kernel that best maps them onto
// the gradients of B, with a small quadratic penalty, is solved in the frequency domain, cut to
// the kernel size, cleared of weak values and normalised to sum 1.
#include <opencv2/core.hpp>

#include "nxp/fft.h"

class CRobustKernel {
public:
    CRobustKernel();
    ~CRobustKernel();
    CRobustKernel(const CRobustKernel&) = delete;
    CRobustKernel& operator=(const CRobustKernel&) = delete;

    // Block square with a side of 64..2048, a power of two (else throws a text). Returns 1.
    int setup(const cv::Size* kernelSize, const cv::Size* blockSize, const cv::Point* kernelCentre,
              float weight);
    // 8-bit mask of the selected gradient pixels of P (255). Returns 1.
    int calculateMask(const cv::Mat& B, const cv::Mat& P, cv::Mat& mask, int nBins, int minCount,
                      float rThreshold);
    // Adds one pair of planes to the accumulated spectra. Returns 1.
    int addData(const cv::Mat& B, const cv::Mat& P, const cv::Mat& mask);
    // The kernel (kh x kw, sums to 1; owned by the object). Throws a text when no element
    // survives the clearing (the kernel would sum to 0).
    const cv::Mat& estimate(float fraction);
    // Forgets the accumulated data, keeping the set-up: a reused object starts a new estimate.
    void reset();

    void computeRMap(const cv::Mat& B);
    void extractKernel(float fraction);

    float m_weight;
    int m_kw, m_kh;
    cv::Point m_centre;
    int m_blkWidth, m_blkHeight;
    cv::Mat m_kernel, m_r, m_bx, m_by, m_px, m_py, m_spatial, m_fmx, m_fmy, m_fbx, m_fby, m_power;
    cv::Mat m_denom;  // sum of |F(dP)|^2 in packed slots
    cv::Mat m_numer;  // sum of F(dB) conj(F(dP)), packed
    int m_order;
    NxpFFTSpec_R_32f* m_fftSpec;
};
