#pragma once
// Non-blind deconvolution of a square float plane under a hyper-Laplacian gradient prior,
//   min (lambda/2) |K*x - y|^2 + sum |dx x|^alpha + |dy x|^alpha,
// by half-quadratic splitting: six steps of a growing coupling weight beta, each a per-pixel
// shrinkage of the gradients (look-up table) and an exact solve in the frequency domain
// (circular boundaries). Set up once per kernel and size, then deconvolve any number of planes.
// One object serves one thread; the built-in table is shared read-only.
#include <vector>

#include <opencv2/core.hpp>

#include "nxp/fft.h"

// One entry of the built-in shrinkage table: n breakpoints and the outputs at them.
struct HLTableEntry {
    int n;
    float levels[23];
    float values[23];
};
// [beta index 0..5][alpha index 0..10], beta = (2 sqrt 2)^b, alpha = a / 10.
extern const HLTableEntry kHLTable[6][11];
// Breakpoint count of the entry for an alpha index.
int hlTableLevels(int alphaIndex);

class CDeconvHL {
public:
    CDeconvHL();
    ~CDeconvHL();
    CDeconvHL(const CDeconvHL&) = delete;
    CDeconvHL& operator=(const CDeconvHL&) = delete;

    // kernel CV_32FC1 (odd sides) smaller than the plane; `anchor` is not used; size square with a
    // side of 64..2048, a power of two; alpha is clamped to [0, 1]. Throws a text for a size that
    // is not square or not such a side.
    void setup(const cv::Mat& kernel, const cv::Point& anchor, const cv::Size& size, bool useTable,
               float lambda, float alpha);
    // out = the deconvolution of `in` (CV_32FC1 of the set-up size); in and out may be the same.
    void deconvolve(const cv::Mat& in, cv::Mat& out);
    // out = K * in, circular; out must be CV_32FC1 of the set-up size already.
    void convolve(const cv::Mat& in, cv::Mat& out);
    // Square working size for an image: the smallest power of two from 64 to 2048 not below the
    // larger side, 512 above 2048.
    static int fftBlockSize(const cv::Size& image);

    void placeKernel();
    void computeOperators();
    void buildLut();
    void computeNumerator(const cv::Mat& in);
    void computeGradients(const cv::Mat& img);
    void solveW(cv::Mat& src, cv::Mat& dst);
    void gradientTranspose();
    void solveX(cv::Mat& out);

    NxpFFTSpec_R_32f* m_fftSpec;
    cv::Mat m_kernelSpectrum;  // packed K
    cv::Mat m_denom1;          // |K|^2 in packed slots
    cv::Mat m_denom2;          // |Dx|^2 + |Dy|^2 in packed slots
    cv::Mat m_nomin1;          // conj(K) Y, packed
    cv::Mat m_work;            // packed spectra of one beta step
    cv::Mat m_denom;           // denominator of one beta step
    cv::Mat m_dx, m_dy, m_wx, m_wy, m_nomin2;
    cv::Mat m_kernelPlane;
    int m_lutSize;
    std::vector<float> m_lutX;
    std::vector<std::vector<float>> m_lutRows;
    cv::Mat* m_out;
    const cv::Mat* m_in;
    double m_beta, m_alpha, m_lambda;
    double m_betaRate, m_betaMax;
    int m_newtonIterations;
    cv::Size m_size;
    cv::Mat m_kernel;
    int m_w, m_h, m_order, m_fftOrder, m_betaSteps, m_tableLevels;
    bool m_useTable;
};
