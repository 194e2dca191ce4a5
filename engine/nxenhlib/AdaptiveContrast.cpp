/*
 * Reshapes the contrast of a float plane in place and, independently of the curve settings, runs
 * morphology on 8-bit planes. process may equalise first; it then either applies a gain and gamma
 * (mode 0) or rebuilds the five curve points from the current settings and maps the plane through
 * them. With a detail range set, the curve sees only the base layer, and the detail is added back
 * before mode 2 leaves its logarithmic domain. Table lookups report through the plane's status
 * field, not through the return value.
 */
#include "AdaptiveContrast.h"

#include "AdaptiveExposure.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "BilateralFilter.h"
#include "BilateralLocalHistEq.h"
#include "MaxTree.h"
#include "Simplify.h"
#include "nxgausskernels.h"
#include "nxp/alloc.h"
#include "nxp/curvelut.h"
#include "nxp/morph.h"

namespace {

inline float* rowOf(IMG<float, 1>& im, int y) { return gridRowOf(im, y); }

// f runs on several threads at once, so it may write only to the row it is given.
template <typename F>
void eachRow(IMG<float, 1>& im, F f) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < im.roiHeight; ++y) f(rowOf(im, y), y);
}

float maxOf(IMG<float, 1>& im) {
    // Starting at minus infinity lets a plane of negative values report its true maximum; an empty
    // region returns this start value.
    float m = -INFINITY;
#pragma omp parallel for schedule(static) reduction(max : m)
    for (int y = 0; y < im.roiHeight; ++y) {
        const float* r = rowOf(im, y);
        for (int x = 0; x < im.roiWidth; ++x) m = std::max(m, r[x]);
    }
    return m;
}

// Nine points k E / 8 -> E (k/8)^gamma, cubic; samples outside [0, E) unchanged.
void gammaTable(IMG<float, 1>& im, float E, float gamma) {
    float lv[9], va[9];
    for (int k = 0; k < 8; ++k) lv[k] = k * E / 8.0f;
    // The end level maps to itself, so the curve meets the unchanged samples above it without a
    // jump. With E = 0.8 and gamma = 2, the level 0.4 (k = 4) becomes 0.8 * 0.25 = 0.2.
    lv[8] = E;
    for (int k = 0; k <= 8; ++k) va[k] = static_cast<float>(E * std::pow(k / 8.0, gamma));
    im.status = nxpLUT_32f_C1R(im.data, im.step, im.data, im.step, {im.roiWidth, im.roiHeight}, va, lv, 9,
                               nxpLutCubic);
}

}  // namespace

CAdaptiveContrast::CAdaptiveContrast() : curveValues(new float[256]()), curveLevels(nullptr) {
    try {
        curveLevels = new float[256]();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the first array
        // has to be freed here.
        delete[] curveValues;
        throw;
    }
}

CAdaptiveContrast::~CAdaptiveContrast() {
    delete[] curveValues;
    delete[] curveLevels;
}

void CAdaptiveContrast::curvePointsFor(float highlightEnd, float shadowEnd) {
    curvePoints = 5;
    float* L = curveLevels;
    float* V = curveValues;
    L[2] = 0.5f;
    V[2] = 0.5f + brightness;
    // The line of slope contrast through the middle point is solved for the levels where it
    // reaches shadows and 1 - highlights. With contrast 2, brightness 0, both limits 0.1 and both
    // end arguments 0.25, the points are (0, 0.025), (0.3, 0.1), (0.5, 0.5), (0.7, 0.9) and (1,
    // 0.975).
    if (contrast >= 1.0f) {
        L[0] = 0.0f;
        V[0] = shadowEnd * shadows;
        L[1] = (shadows - 0.5f - brightness) / contrast + 0.5f;
        V[1] = shadows;
        L[3] = (0.5f - highlights - brightness) / contrast + 0.5f;
        V[3] = 1.0f - highlights;
        L[4] = 1.0f;
        V[4] = 1.0f - highlightEnd * highlights;
    } else {
        // Here the inner levels are fixed and the line gives their values, while the ends stay
        // pinned at 0 and 1, so the two arguments play no part. Contrast 0.5 with both limits 0.1
        // gives (0.1, 0.3) and (0.9, 0.7).
        L[0] = 0.0f;
        V[0] = 0.0f;
        L[1] = shadows;
        V[1] = (shadows - 0.5f) * contrast + 0.5f + brightness;
        L[3] = 1.0f - highlights;
        V[3] = (0.5f - highlights) * contrast + 0.5f + brightness;
        L[4] = 1.0f;
        V[4] = 1.0f;
    }
}

int CAdaptiveContrast::setCurvePoints(float highlightEnd, float shadowEnd) {
    curvePointsFor(highlightEnd, shadowEnd);
    return 0;
}

void CAdaptiveContrast::extractDetail(IMG<float, 1>& image, GIMG<float>& detail) {
    extractBaseDetail(image, detail, detailRange, detailSampling, false);
}

int CAdaptiveContrast::process(IMG<float, 1>& image) {
    const int w = image.roiWidth, h = image.roiHeight;
    if (histAmount > 0.01f && histSampling > 3) {
        BilateralLocalHistEq eq;
        eq.setup(w, h, histSampling, 0, 0.0f, 1.0f, 0.01f, 0.0f, 1.0f, 0.0f, 0.5f);
        eq.run(image, histAmount, histBlend, 1.0f);
    }
    if (mode == 0) {
        if (std::fabs(contrast - 1.0f) > 1e-4f) {
            const float c = contrast;
            eachRow(image, [&](float* r, int) {
                for (int x = 0; x < w; ++x) r[x] *= c;
            });
        }
        if (std::fabs(gamma - 1.0f) > 1e-4f) gammaTable(image, std::min(1.0f, maxOf(image)), gamma);
        return 0;
    }
    // Neutral settings skip the split and the curve, but any equalisation above has already
    // changed the plane.
    if (std::fabs(contrast - 1.0f) <= 1e-5f && std::fabs(brightness) <= 1e-5f &&
        std::fabs(detailGain - 1.0f) <= 1e-5f && std::fabs(gamma - 1.0f) <= 1e-4f)
        return 0;
    if (mode == 2)
        eachRow(image, [&](float* r, int) {
            for (int x = 0; x < w; ++x) r[x] = std::log(r[x] + 1.0f) * 1.4426950f;
        });
    GIMG<float> detail(w, h);
    const bool split = detailRange > 1e-4f;
    if (split) extractDetail(image, detail);
    curvePointsFor(0.25f, 0.25f);
    image.status = nxpLUT_32f_C1R(image.data, image.step, image.data, image.step, {w, h}, curveValues, curveLevels,
                                  5, nxpLutLinear);
    if (split) {
        // A near-linear exponent needs no shaping, which saves the magnitude plane and a second
        // table.
        if (std::fabs(gamma - 1.0f) > 0.001f) {
            addShapedDetail(image, detail, gamma, detailGain);
        } else {
            const float g = detailGain;
            eachRow(image, [&](float* r, int y) {
                const float* d = rowOf(detail, y);
                for (int x = 0; x < w; ++x) r[x] += d[x] * g;
            });
        }
    }
    if (mode == 2)
        eachRow(image, [&](float* r, int) {
            for (int x = 0; x < w; ++x) r[x] = std::exp(r[x] * 0.6931472f) - 1.0f;
        });
    return 0;
}

int CAdaptiveContrast::areaOpening_8u(GIMG<unsigned char>& image, int area) {
    if (area > 1) {
        MaxTreeAreaParams p;
        initMaxTreeAreaParams(p);
        p.area = area;
        if (maxTreeAreaOpen(p, image) != 0) throw 109;
    }
    return 1;
}

int CAdaptiveContrast::toggleMapping_8u(GIMG<unsigned char>& image, int count) {
    if (count <= 0) return 1;
    const int n = std::min(count, 32);
    const int w = image.roiWidth, h = image.roiHeight;
    // The select step needs the untouched original beside its dilation and erosion, so both work
    // on copies, made row by row because the steps may differ.
    GIMG<unsigned char> D(w, h), E(w, h);
    for (int y = 0; y < h; ++y) {
        std::memcpy(D.data + y * D.step, image.data + y * image.step, w);
        std::memcpy(E.data + y * E.step, image.data + y * image.step, w);
    }
    dilate3x3Repeat(D, n);
    erode3x3Repeat(E, n);
    toggleSelect(image, D, E);
    return 1;
}

int CAdaptiveContrast::dilateRepeat_8u(GIMG<unsigned char>& image, int count) {
    dilate3x3Repeat(image, count);
    return 1;
}

namespace {

int gaussMorph(GIMG<unsigned char>& src, GIMG<unsigned char>& dst, float sigma, bool dilate) {
    // The half width grows with sigma but never drops below 1: sigma 1 gives int(1.99) = 1 and a
    // width of 3, sigma 2 gives int(3.49) = 3 and a width of 7.
    const int b = std::max(1, static_cast<int>(1.5f * sigma + 0.49f));
    const int n = 2 * b + 1;
    int* h = creatGaussianMorph_32s(n, dilate ? 255 : -255, sigma);
    const NxpSize size{src.roiWidth, src.roiHeight};
    if (dilate)
        nxpDilateStruct_8u_C1R(src.data, src.step, dst.data, dst.step, size, h, n);
    else
        nxpErodeStruct_8u_C1R(src.data, src.step, dst.data, dst.step, size, h, n);
    nxpAlignedFree(h);
    return 1;
}

}  // namespace

int CAdaptiveContrast::grayDilateGauss_8u(GIMG<unsigned char>& src, GIMG<unsigned char>& dst, float sigma) {
    return gaussMorph(src, dst, sigma, true);
}

int CAdaptiveContrast::grayErodeGauss_8u(GIMG<unsigned char>& src, GIMG<unsigned char>& dst, float sigma) {
    return gaussMorph(src, dst, sigma, false);
}
