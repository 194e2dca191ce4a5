#pragma once
// Contrast counterpart of adaptive exposure for one float plane in [0, 1]: optional local
// equalisation, optional base/detail split on the bilateral grid, a five-point contrast curve on
// the base (optionally in a log2(1 + v) domain) with the detail shaped and added back; or, in
// mode 0, a plain gain and gamma. Beside it: morphological operations on 8-bit planes.
#include "img.h"

class CAdaptiveContrast {
public:
    CAdaptiveContrast();
    ~CAdaptiveContrast();
    CAdaptiveContrast(const CAdaptiveContrast&) = delete;
    CAdaptiveContrast& operator=(const CAdaptiveContrast&) = delete;

    // In place over the region; returns 0.
    int process(IMG<float, 1>& image);
    // The five curve points with the end values of the contrast >= 1 branch taken from the
    // arguments; returns 0.
    int setCurvePoints(float highlightEnd, float shadowEnd);
    // Leaves the base layer in `image` and image - base in `detail`.
    void extractDetail(IMG<float, 1>& image, GIMG<float>& detail);

    // Each returns 1.
    int areaOpening_8u(GIMG<unsigned char>& image, int area);
    int toggleMapping_8u(GIMG<unsigned char>& image, int count);
    int dilateRepeat_8u(GIMG<unsigned char>& image, int count);
    int grayDilateGauss_8u(GIMG<unsigned char>& src, GIMG<unsigned char>& dst, float sigma);
    int grayErodeGauss_8u(GIMG<unsigned char>& src, GIMG<unsigned char>& dst, float sigma);

    float* curveValues;
    float* curveLevels;
    int curvePoints = 4;
    float histAmount = 0.0f;
    float histBlend = 0.05f;
    int histSampling = 50;
    float detailRange = 0.0f;
    int detailSampling = 16;
    int mode = 1;  // 0 gain and gamma, 1 contrast curve, 2 the curve on log2(1 + v)
    float contrast = 1.0f;
    float brightness = 0.0f;
    float highlights = 0.0f;
    float shadows = 0.0f;
    float detailGain = 1.0f;
    float gamma = 1.0f;

private:
    void curvePointsFor(float highlightEnd, float shadowEnd);
};
