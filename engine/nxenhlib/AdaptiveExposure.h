#pragma once
// Exposure correction of one float plane in [0, 1]: local histogram equalisation, a gamma-like
// tone curve and, optionally, a base/detail split on the bilateral grid so that the curve acts
// on the base while the detail is compressed or expanded and added back.
#include <opencv2/core.hpp>

#include "img.h"

class CAdaptiveExposure {
public:
    // Processes the region of `image` in place; returns 0. Failures are thrown.
    int procNow(IMG<float, 1>& image);
    // Leaves the base layer in `image` and the detail (image - base) in `detail`.
    void extractDetail(IMG<float, 1>& image, GIMG<float>& detail);
    // The tone curve: v -> 1.001 (v / 1.001)^u through a nine-point cubic table.
    void applyCurve(IMG<float, 1>& image);

    bool m_denoise = true;
    bool m_detailFirst = false;
    float m_histAmount = 0.0f;
    float m_histClip = 0.05f;
    int m_histSampling = 50;
    float m_histPeakGain = 1.0f;
    float m_curve = 1.0f;
    float m_histHighCut = 0.95f;
    float m_histLow = 0.05f;
    float m_detailRange = 0.0f;
    int m_detailSampling = 16;
    float m_detailGain = 1.0f;
    float m_detailExponent = 1.0f;
};

// Base layer of the bilateral grid (one pass below a range sampling of 0.05, else a guide pass and
// a pass at a quarter of it) left in `image`, image - base in `detail`; `denoise` first applies
// a 5x5 cross median to the image.
void extractBaseDetail(IMG<float, 1>& image, GIMG<float>& detail, float detailRange, int detailSampling,
                       bool denoise);

// image += gain * detail with the detail's magnitude a shaped to E (a / E)^exponent (E its
// largest magnitude) through a nine-point cubic table, its sign kept.
void addShapedDetail(IMG<float, 1>& image, GIMG<float>& detail, float exponent, float gain);

// Runs a CAdaptiveExposure (without the denoise step) on a CV_32FC1 matrix in place.
void adaptiveExposure(cv::Mat& image, int detailFirst, int histSampling, int detailSampling, float histAmount,
                      float histClip, float histPeakGain, float curve, float histHighCut, float histLow,
                      float detailRange, float detailGain, float detailExponent);
