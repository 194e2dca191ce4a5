/*
 * Colour maths on float images: an in-place affine transform over three separate planes, and RGB
 * to HLS conversion both ways on interleaved pixels. The HLS entry points pass a per-pixel
 * function to convert3, which checks the arguments and runs the row loop. Hue is a fraction of a
 * turn, and the formulas expect channels in 0..1. Results are not clamped.
 */
#include "nxp/color.h"

#include <algorithm>
#include <cmath>

#include "rows.h"

using nxp_detail::checkArgs;
using nxp_detail::manyPixels;
using nxp_detail::rowAt;

// Each output plane is one matrix row applied to the three inputs, plus the offset in its fourth
// column. All three planes share one step.
NxpStatus nxpiColorTwist32f_IP3R(float* const planes[3], int step, NxpSize roi, const float twist[3][4]) {
    if (!planes || !twist || !planes[0] || !planes[1] || !planes[2]) return nxpStsNullPtrErr;
    for (int k = 0; k < 3; ++k) {
        const NxpStatus st = checkArgs(planes[k], step, sizeof(float), planes[k], step, sizeof(float), roi);
        if (st != nxpStsNoErr) return st;
    }
    // The local copy keeps the coefficients fixed even if the caller's array overlaps the planes
    // being written.
    float t[3][4];
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 4; ++j) t[k][j] = twist[k][j];
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        float* p0 = rowAt(planes[0], step, y);
        float* p1 = rowAt(planes[1], step, y);
        float* p2 = rowAt(planes[2], step, y);
        for (int x = 0; x < roi.width; ++x) {
            // All three inputs are loaded before the first store, because every output depends on
            // the original values.
            const float a = p0[x], b = p1[x], c = p2[x];
            p0[x] = t[0][0] * a + t[0][1] * b + t[0][2] * c + t[0][3];
            p1[x] = t[1][0] * a + t[1][1] * b + t[1][2] * c + t[1][3];
            p2[x] = t[2][0] * a + t[2][1] * b + t[2][2] * c + t[2][3];
        }
    }
    return nxpStsNoErr;
}

namespace {

inline void rgbToHls(float r, float g, float b, float& h, float& l, float& s) {
    const float mx = std::max(r, std::max(g, b));
    const float mn = std::min(r, std::min(g, b));
    l = (mx + mn) * 0.5f;
    const float d = mx - mn;
    // Grey has no hue, and leaving here also avoids dividing by a zero spread.
    if (d <= 0.0f) {
        h = s = 0.0f;
        return;
    }
    // For (1, 0.5, 0.5) the lightness is 0.75 and the spread 0.5, so saturation is 0.5 / (2 - 1.5)
    // = 1.
    s = l <= 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
    float hue;
    if (r == mx)
        hue = (g - b) / d;
    else if (g == mx)
        hue = 2.0f + (b - r) / d;
    else
        hue = 4.0f + (r - g) / d;
    hue /= 6.0f;
    // Only the red branch can go negative, when blue exceeds green: (1, 0, 0.5) gives -0.083,
    // which wraps to 0.917.
    if (hue < 0.0f) hue += 1.0f;
    h = hue;
}

inline float hueToChannel(float m1, float m2, float h) {
    // Callers shift the hue by a third of a turn either way; subtracting the floor brings it back,
    // so -0.1 becomes 0.9.
    h -= std::floor(h);
    if (h < 1.0f / 6.0f) return m1 + (m2 - m1) * h * 6.0f;
    if (h < 0.5f) return m2;
    if (h < 2.0f / 3.0f) return m1 + (m2 - m1) * (2.0f / 3.0f - h) * 6.0f;
    return m1;
}

inline void hlsToRgb(float h, float l, float s, float& r, float& g, float& b) {
    if (s == 0.0f) {
        r = g = b = l;
        return;
    }
    // m2 and m1 are the largest and smallest channel values, and their mean is the lightness.
    const float m2 = l <= 0.5f ? l * (1.0f + s) : l + s - l * s;
    const float m1 = 2.0f * l - m2;
    r = hueToChannel(m1, m2, h + 1.0f / 3.0f);
    g = hueToChannel(m1, m2, h);
    b = hueToChannel(m1, m2, h - 1.0f / 3.0f);
}

template <typename F>
NxpStatus convert3(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi, F f) {
    const NxpStatus st = checkArgs(src, srcStep, 3 * sizeof(float), dst, dstStep, 3 * sizeof(float), roi);
    if (st != nxpStsNoErr) return st;
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        const float* s = rowAt(src, srcStep, y);
        float* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
            // Results go to locals first, so f never writes into a pixel it is still reading when
            // source and destination are the same.
            float a, b, c;
            f(s[3 * x], s[3 * x + 1], s[3 * x + 2], a, b, c);
            d[3 * x] = a;
            d[3 * x + 1] = b;
            d[3 * x + 2] = c;
        }
    }
    return nxpStsNoErr;
}

}  // namespace

NxpStatus nxpiRGBToHLS_32f_C3R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi) {
    return convert3(src, srcStep, dst, dstStep, roi, rgbToHls);
}

NxpStatus nxpiHLSToRGB_32f_C3R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi) {
    return convert3(src, srcStep, dst, dstStep, roi, hlsToRgb);
}
