#pragma once
// Deblurs an image split into luma and two chroma planes (CV_32FC1, one square size the
// deconvolvers take): the luma by the two-pass deconvolution and the sharpness limiter, the
// chroma planes beside it by a plain hyper-Laplacian deconvolution; optionally the luma is
// edge-sharpened last. The owner sets up both deconvolvers (and may set up the limiter) first.
#include <opencv2/core.hpp>

#include "DeconvHL.h"
#include "DeconvMultiScale.h"
#include "SharpLimit.h"

class CDeblurYUV {
public:
    CDeblurYUV();
    // planes[0] luma, planes[1..2] chroma (read only when planeCount is 3); replaced in place.
    // Returns 1; failures of the member operations pass through as exceptions.
    int proc(cv::Mat* planes, bool deblur, bool sharpenEdges, int planeCount);
    static int fftBlockSize(const cv::Size& image) { return CDeconvHL::fftBlockSize(image); }

    cv::Size m_size;
    CDeconv2Pass m_lumaDeconv;
    CDeconvHL m_chromaDeconv;
    CSharpLimit m_limiter;
    float m_edgeFirst, m_edgeThird, m_edgeFifth, m_edgeSecond;
    cv::Mat m_lumaOut, m_chromaWork, m_lumaIn;
};
