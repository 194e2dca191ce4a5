#pragma once
// One-step regularised inverse filter of a float plane under circular boundaries:
//   X = F^-1[ conj(K) Y / (|K|^2 + weight (|Dx|^2 + |Dy|^2)) ]
// with K the kernel's spectrum (centre at the origin) and Dx, Dy the forward differences. All
// image-independent work is done once in setup; each deconvolve is one forward and one inverse
// FFT. One object serves one thread.
#include <opencv2/core.hpp>

#include "nxp/fft.h"

class CDeconvFast {
public:
    CDeconvFast();
    ~CDeconvFast();
    CDeconvFast(const CDeconvFast&) = delete;
    CDeconvFast& operator=(const CDeconvFast&) = delete;

    // kernel CV_32FC1 smaller than the plane; `anchor` is not used; size square with a side of
    // 64, 128, ..., 2048 (else throws "CDeconvFast::setup - size not 64/128/256/512/1024/2048").
    void setup(const cv::Mat& kernel, const cv::Point& anchor, const cv::Size& size, float weight);
    // out = the deconvolution of `in` (CV_32FC1 of the set-up size); in and out may be the same.
    void deconvolve(const cv::Mat& in, cv::Mat& out);
    // Again on the pair of the last deconvolve, without the initial copy.
    void deconvolveAgain();
    // The kernel placed in a w x h plane with element (kr/2, kc/2) at the origin, wrapped.
    void readresizekernel();
    // Kernel spectrum and the denominator from the placed kernel and the weight.
    void computeOperators();

    int m_order;
    NxpFFTSpec_R_32f* m_fftSpec;
    int m_stepBytes;
    cv::Mat m_kernelPlane;     // placed kernel
    cv::Mat m_kernelSpectrum;  // packed K
    cv::Mat m_denom;           // denominator, packed slots (see nxpPowerPackSlots_32f_C1R)
    cv::Mat m_work;            // packed spectra of one deconvolution
    cv::Mat* m_out;
    const cv::Mat* m_in;
    float m_weight;
    cv::Size m_size;
    cv::Mat m_kernel;
    int m_w, m_h;
};
