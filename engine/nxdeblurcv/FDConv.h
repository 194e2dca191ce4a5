#pragma once
// Circular two-dimensional convolution of square float planes (64 to 2048, a power of two) with
// one fixed kernel through the real FFT: the kernel's spectrum is computed once in setup, and
// every convolve is one forward transform, one product of packed spectra and one inverse, in
// place on the caller's plane. What leaves one edge re-enters at the opposite one.
// One convolver serves one thread at a time.
#include <opencv2/core.hpp>

#include "nxp/fft.h"

class CFDConv {
public:
    CFDConv();
    ~CFDConv();
    CFDConv(const CFDConv&) = delete;
    CFDConv& operator=(const CFDConv&) = delete;

    // Kernel CV_32FC1, no larger than `size`; its centre sample (rows/2, cols/2) is the origin.
    // `anchor` is not used. `size` must be square with a side of 64, 128, ..., 2048.
    // Failures are thrown as texts.
    void setup(const cv::Mat& blurKernelIn32F1C, const cv::Point& anchor, const cv::Size& size);
    // inOut (CV_32FC1 of the set-up size) becomes
    //   out(y, x) = sum kernel(i, l) * in((y - i + R/2) mod N, (x - l + K/2) mod N).
    void convolve(cv::Mat& inOut);
    // The same product in place on inOut alone, with the caller's FFT work buffer (bufferBytes()
    // bytes, or null): several threads may call it at once on one set-up convolver.
    void convolveInPlace(cv::Mat& inOut, unsigned char* buffer) const;
    int bufferBytes() const;
    // Square transform size for a plane of size s: the next power of two from 64 to 2048 of the
    // larger side, and 2048 above.
    static cv::Size fftSize(const cv::Size& s);

    int m_w, m_h;
    NxpFFTSpec_R_32f* m_fftSpec;
    float* m_product;
    float* m_imageSpec;
    float* m_kernelSpec;
    int m_productStep, m_imageSpecStep, m_kernelSpecStep;
    unsigned char* m_buffer;
    cv::Size m_size;
    cv::Mat m_kernel;
    int m_order;

private:
    void release();
};
