#pragma once
// Deconvolution of a square power-of-two float plane under a hyper-Laplacian prior on the image
// gradients, by half-quadratic splitting: for beta = 1, 2 sqrt 2, ... (six steps, below 256) a
// per-pixel w step (shrinkage of the gradients through a table) alternates with an exact x step
// in the frequency domain (circular boundaries):
//   X = (conj(K) Y + (beta/lambda) F(dx^T wx + dy^T wy)) / (|K|^2 + (beta/lambda)(|Dx|^2 + |Dy|^2)).
// The w step comes from a built-in piecewise-linear table or from one computed at setup by
// Newton iterations. One object serves one thread; objects are independent.
#include <vector>

#include <opencv2/core.hpp>

#include "nxp/fft.h"

class CDeconvHL {
public:
    CDeconvHL();
    ~CDeconvHL();
    CDeconvHL(const CDeconvHL&) = delete;
    CDeconvHL& operator=(const CDeconvHL&) = delete;

    // kernel CV_32FC1 smaller than the plane (centre (rows/2, cols/2)); `anchor` is not used;
    // size square with a side of 64, ..., 2048; alpha clamped to [0, 1]. Throws
    // "CDeconvHL::setup - m_w != m_h" or "CDeconvHL::setup - size not 64/128/256/512/1024/2048".
    void setup(const cv::Mat& kernel, const cv::Point& anchor, const cv::Size& size, bool useTable,
               float lambda, float alpha);
    // out = the deconvolution of `in` (CV_32FC1 of the set-up size); in and out may be the same.
    void deconvolve(const cv::Mat& in, cv::Mat& out);
    // out = kernel * in, circular; out must be CV_32FC1 of the set-up size.
    void convolve(const cv::Mat& in, cv::Mat& out);
    // Square working size for an image: the smallest power of two from 64 to 2048 not below the
    // larger side, 2048 above.
    static cv::Size fftBlockSize(const cv::Size& image);

    void placeKernel();
    void computeOperators();
    void buildLut();
    void computeNumerator(const cv::Mat& in);
    void computeGradients(const cv::Mat& img);
    void solveW(cv::Mat& dst, cv::Mat& src);
    void gradientTranspose();
    void solveX(cv::Mat& out);

    NxpFFTSpec_R_32f* m_fftSpec;
    cv::Mat m_kernelSpectrum;  // packed K
    cv::Mat m_denom1;          // |K|^2, packed slots
    cv::Mat m_denom2;          // |Dx|^2 + |Dy|^2, packed slots
    cv::Mat m_nomin1;          // conj(K) Y, packed
    cv::Mat m_work, m_denom;   // packed work planes of one x step
    int m_lutSize;
    std::vector<float> m_lutX;                  // abscissae 1..m_lutSize, element 0 = 0
    std::vector<std::vector<float>> m_lutRows;  // one row per beta step
    cv::Mat m_dx, m_nomin2, m_dy, m_wx, m_wy;
    cv::Mat* m_out;
    const cv::Mat* m_in;
    cv::Mat m_kernelPlane;
    double m_beta, m_alpha, m_lambda;
    double m_betaRate, m_betaMax;
    int m_newtonIterations;
    cv::Size m_size;
    cv::Mat m_kernel;
    int m_w, m_h, m_order;
    int m_betaSteps;
    int m_tableLevels;
    bool m_useTable;
};

// The built-in table entry for a beta index (0..5) and an alpha index (0..10): 23 levels then 23
// values; the first `levels` of each group are used.
const float* hlTableEntry(int betaIndex, int alphaIndex);
int hlTableLevels(int alphaIndex);
