/*
 * Multiplies spectra to convolve a plane with a kernel that wraps around the edges. Setup
 * validates the sizes, allocates the FFT state and stores the spectrum of the centred kernel;
 * convolve passes the object's own work buffer to convolveInPlace, which only reads that stored
 * state. Setup must therefore succeed before the first convolution, and must not run while another
 * thread is convolving.
 */
#include "FDConv.h"

#include "nxp/alloc.h"

CFDConv::CFDConv()
    : m_w(0),
      m_h(0),
      m_fftSpec(nullptr),
      m_product(nullptr),
      m_imageSpec(nullptr),
      m_kernelSpec(nullptr),
      m_productStep(0),
      m_imageSpecStep(0),
      m_kernelSpecStep(0),
      m_buffer(nullptr),
      m_size(0, 0),
      m_order(0) {}

CFDConv::~CFDConv() {
    release();
    m_kernel.release();
}

// Clearing the pointers after freeing lets setup and the destructor both call this without freeing
// a block twice.
void CFDConv::release() {
    if (m_fftSpec) nxpFFTFree_R_32f(m_fftSpec);
    nxpFree(m_kernelSpec);
    nxpFree(m_imageSpec);
    nxpFree(m_product);
    nxpAlignedFree(m_buffer);
    m_fftSpec = nullptr;
    m_kernelSpec = m_imageSpec = m_product = nullptr;
    m_buffer = nullptr;
}

void CFDConv::setup(const cv::Mat& blurKernelIn32F1C, const cv::Point&, const cv::Size& size) {
    release();  // a second setup must not leak the first one's planes
    // The assignment shares the caller's kernel data, but convolutions use only the spectrum
    // computed below.
    m_kernel = blurKernelIn32F1C;
    m_size = size;
    m_w = size.width;
    m_h = size.height;
    if (m_kernel.type() != CV_32FC1) throw "CFDConv::setup - blurKernelIn32F1C.type() != CV_32FC1";
    // The order is the base-2 logarithm of the side, so 512 gives 9.
    switch (m_w) {
        case 64:
            m_order = 6;
            break;
        case 128:
            m_order = 7;
            break;
        case 256:
            m_order = 8;
            break;
        case 512:
            m_order = 9;
            break;
        case 1024:
            m_order = 10;
            break;
        case 2048:
            m_order = 11;
            break;
        default:
            throw "CFDConv::setup - size not 64/128/256/512/1024/2048";
    }
    // The transform is square on the width; another height would index past the planes.
    if (m_h != m_w) throw "CFDConv::setup - size.height != size.width";
    const int R = m_kernel.rows, K = m_kernel.cols;
    // With the kernel no larger than the plane, each tap gets a cell of its own after wrapping and
    // the indices stay in range.
    if (R > m_w || K > m_h) throw "CFDConv::setup - kernel larger than size";

    // The inverse transform carries the whole 1/N scaling, so the product of two forward spectra
    // needs no further factor.
    if (nxpFFTInitAlloc_R_32f(&m_fftSpec, m_order, m_order, nxpFFT_DIV_INV_BY_N, nxpAlgHintFast) !=
        nxpStsNoErr)
        throw "CFDConv::setup - FFT setup failed";
    m_kernelSpec = nxpMalloc_32f_C1(m_w, m_h + 2, &m_kernelSpecStep);
    m_imageSpec = nxpMalloc_32f_C1(m_w, m_h + 2, &m_imageSpecStep);
    m_product = nxpMalloc_32f_C1(m_w, m_h + 2, &m_productStep);
    if (!m_kernelSpec || !m_imageSpec || !m_product) throw "CFDConv::setup - plane allocation failed";
    int bufSize = 0;
    nxpFFTGetBufSize_R_32f(m_fftSpec, &bufSize);
    if (bufSize > 0) {
        m_buffer = static_cast<unsigned char*>(nxpAlignedMalloc(static_cast<std::size_t>(bufSize)));
        if (!m_buffer) throw "CFDConv::setup - FFT buffer allocation failed";
    }

    // Kernel centre at (0, 0); samples above and left of it wrap to the last rows and columns.
    cv::Mat placed = cv::Mat::zeros(m_w, m_h, CV_32FC1);
    for (int i = 0; i < R; ++i) {
        const float* src = m_kernel.ptr<float>(i);
        // For 5 rows on a 64 plane, rows 0 and 1 go to 62 and 63, and the centre row 2 goes to 0.
        // Without this shift the output would be displaced by half a kernel.
        int row = i - R / 2;
        if (row < 0) row += m_w;
        float* dst = placed.ptr<float>(row);
        for (int l = 0; l < K; ++l) {
            int col = l - K / 2;
            if (col < 0) col += m_h;
            dst[col] = src[l];
        }
    }
    nxpFFTFwd_RToPack_32f_C1R(placed.ptr<float>(), static_cast<int>(placed.step), m_kernelSpec,
                              m_kernelSpecStep, m_fftSpec, m_buffer);
}

// The product in place on the block gives the same samples as going through the spectrum planes.
void CFDConv::convolve(cv::Mat& inOut) { convolveInPlace(inOut, m_buffer); }

void CFDConv::convolveInPlace(cv::Mat& inOut, unsigned char* buffer) const {
    if (inOut.type() != CV_32FC1) throw " CFDConv::convolve - inOut.type() != CV_32FC1";
    if (inOut.rows != m_h || inOut.cols != m_w)
        throw "CFDConv::convolve - inOut.rows!=m_h || inOut.cols!=m_w";
    // A setup that rejects the size has already stored it, so the size test alone would let a
    // matching plane through with no transform.
    if (!m_fftSpec) throw "CFDConv::convolve - not set up";
    const int step = static_cast<int>(inOut.step);
    float* data = inOut.ptr<float>();
    nxpFFTFwd_RToPack_32f_C1R(data, step, data, step, m_fftSpec, buffer);
    // The spectra are in packed form, so this has to be the packed complex product and not an
    // element-wise one.
    nxpMulPack_32f_C1R(data, step, m_kernelSpec, m_kernelSpecStep, data, step, {m_w, m_h});
    nxpFFTInv_PackToR_32f_C1R(data, step, data, step, m_fftSpec, buffer);
}

// Returns 0 before a transform exists.
int CFDConv::bufferBytes() const {
    int n = 0;
    if (m_fftSpec) nxpFFTGetBufSize_R_32f(m_fftSpec, &n);
    return n;
}

// A 300 x 200 plane gives 512 x 512, and 40 x 30 gives the minimum of 64 x 64.
cv::Size CFDConv::fftSize(const cv::Size& s) {
    const int n = std::max(s.width, s.height);
    int side = 2048;  // the largest transform; never smaller than the plane up to 2048
    for (int p = 64; p <= 2048; p *= 2)
        if (n <= p) {
            side = p;
            break;
        }
    return cv::Size(side, side);
}
