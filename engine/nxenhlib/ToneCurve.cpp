/*
 * Turns slider values into 32 curve points, or a plain rotation and shift, and applies them to
 * float planes in place. Each curve-based adjustment fills the caller's CToneCurve, clamps its
 * input to the range the curve was made for and hands both to lookUp. The curve object is only
 * scratch space: nothing is carried from one call to the next, but two calls must not share it at
 * the same time. Controls close to zero skip their step, and strongly negative ones replace the
 * curve with a constant.
 */
#include "ToneCurve.h"

#include <cmath>

#include "nxp/curvelut.h"

namespace {

inline float* rowOf(GIMG<float>& p, int y) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(p.data) +
                                    static_cast<std::ptrdiff_t>(y) * p.step);
}

void fill(GIMG<float>& p, float v) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < p.roiHeight; ++y) {
        float* r = rowOf(p, y);
        for (int x = 0; x < p.roiWidth; ++x) r[x] = v;
    }
}

void clampPlane(GIMG<float>& p, float lo, float hi) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < p.roiHeight; ++y) {
        float* r = rowOf(p, y);
        // A NaN fails both comparisons and passes through unchanged.
        for (int x = 0; x < p.roiWidth; ++x) r[x] = r[x] < lo ? lo : (r[x] > hi ? hi : r[x]);
    }
}

// The curve's first count - 1 points, cubic, in place.
void lookUp(const CToneCurve& c, GIMG<float>& p) {
    p.status = nxpLUT_32f_C1R(p.data, p.step, p.data, p.step, {p.roiWidth, p.roiHeight}, c.values, c.levels,
                              c.count - 1, nxpLutCubic);
}

inline bool nearZero(float v) { return v > -0.001f && v < 0.001f; }

// Power-curve exponent of a shaping control: 1 / (1 + 2a) above 0.01, 1 - a below -0.01.
inline bool shapeExponent(float a, float& e) {
    if (a > 0.01f) {
        e = 1.0f / (1.0f + 2.0f * a);
        return true;
    }
    if (a < -0.01f) {
        e = 1.0f - a;
        return true;
    }
    return false;
}

// The base must not be negative, since a fractional power of it would be NaN; callers split off
// the sign first.
inline float powf64(float b, float e) { return static_cast<float>(std::pow(static_cast<double>(b), e)); }

}  // namespace

CToneCurve::CToneCurve() : count(32), values(new float[32]), levels(new float[32]) {}

CToneCurve::~CToneCurve() {
    delete[] values;
    delete[] levels;
}

void adjustLumaCurve(CToneCurve& curve, GIMG<float>& plane, float b, float c, float s, float h) {
    if (nearZero(b) && nearZero(c) && nearZero(s) && nearZero(h)) return;
    if (static_cast<double>(c) < -0.99) {
        fill(plane, 0.5f);
        return;
    }
    // The curve is two straight lines meeting at (xm, ym), through a shadow point (xl, yl) and a
    // highlight point (xh, yh). With all sliders at 0 these are (0.5, 0.5), (0, 0) and (1, 1), the
    // identity. b = 0.2 moves the middle to (0.41, 0.59), which brightens.
    const float xm = 0.5f - 0.45f * b, ym = 0.5f + 0.45f * b;
    float xl = -0.25f * s, yl = 0.25f * s;
    // Keeps the three points at least 0.01 apart on both axes, so the slopes below never divide by
    // zero and the curve keeps rising. b = 1 with s = -1 puts xm at 0.05 and xl at 0.25; xl is
    // pulled back to 0.04.
    if (xl + 0.01f > xm) xl = xm - 0.01f;
    if (yl + 0.01f > ym) yl = ym - 0.01f;
    float xh = 1.0f - 0.25f * h, yh = 1.0f + 0.25f * h;
    if (xm > xh - 0.01f) xh = xm + 0.01f;
    if (ym > yh - 0.01f) yh = ym + 0.01f;

    float k = 1.0f;
    bool shaped = true;
    if (c > 0.01f)
        k = 1.0f / (3.0f * c + 1.0f);
    else if (c < -0.01f)
        k = 1.0f - 3.0f * c;
    else
        shaped = false;

    float x = -1.0f;
    for (int i = 0; i < curve.count; ++i) {
        curve.levels[i] = x;
        float y = x < xm ? yl + (x - xl) * (ym - yl) / (xm - xl) : ym + (x - xm) * (yh - ym) / (xh - xm);
        // Contrast bends both halves symmetrically around 0.5, which stays fixed. c = 0.5 gives k
        // = 0.4, so y = 0.6 becomes 0.5 + 0.5 * 0.2^0.4, about 0.76. Each branch passes a
        // non-negative base to powf64.
        if (shaped)
            y = y < 0.5f ? 0.5f - 0.5f * powf64(2.0f * (0.5f - y), k)
                         : 0.5f + 0.5f * powf64(2.0f * (y - 0.5f), k);
        curve.values[i] = y;
        x += 3.0f / 31.0f;
    }
    clampPlane(plane, -0.99989998f, 1.99989998f);
    lookUp(curve, plane);
}

void adjustDetailCurve(CToneCurve& curve, GIMG<float>& plane, float shape, float strength, float scale,
                       float low, float high, float gainFactor) {
    if (strength < -0.99f) {
        fill(plane, 0.0f);
        return;
    }
    if (nearZero(shape) && nearZero(strength)) return;
    // Positive strength is multiplied by gainFactor, negative strength is not: with a factor of 2,
    // strength 0.5 gives G = 2, while -0.5 gives 0.5. The early return above keeps G, the divisor
    // in t, above zero.
    const float G = strength > 0.0f ? gainFactor * strength + 1.0f : strength + 1.0f;
    float e = 1.0f;
    const bool shaped = shapeExponent(shape, e);
    const float t = scale * G;
    float x = low;
    for (int i = 0; i < curve.count; ++i) {
        curve.levels[i] = x;
        float y = x;
        // Magnitude t is the fixed point of the bend, and the sign is handled apart so that the
        // curve is odd. With t = 0.2 and e = 0.5, x = 0.05 becomes 0.2 * sqrt(0.25) = 0.1. The
        // gain G is applied afterwards.
        if (shaped) y = x >= 0.0f ? t * powf64(x / t, e) : -t * powf64(-x / t, e);
        curve.values[i] = y * G;
        x += (high - low) / 31.0f;
    }
    clampPlane(plane, low, high);
    lookUp(curve, plane);
}

void adjustChromaPlanes(CToneCurve& curve, GIMG<float>& c1, GIMG<float>& c2, float saturation, float boost,
                        float tint, float castMag, float castColor) {
    const int w = c1.roiWidth, h = c1.roiHeight;
    const bool satOn = !nearZero(saturation) || !nearZero(boost);
    const bool tintOn = !nearZero(tint);

    // Scaling the magnitude and turning the angle of each chroma vector is done as one scale and
    // one fixed rotation of (C1, C2): the same result as going through magnitude and angle
    // planes, without a trigonometric call per pixel.
    if (satOn || tintOn) {
        // A tint of 1 turns by about 45 degrees. Without tint the angle is 0, so ct = 1 and st =
        // 0, and the saturation loop can rotate unconditionally.
        const double theta = tintOn ? static_cast<double>(0.785f * tint) : 0.0;
        const float ct = static_cast<float>(std::cos(theta)), st = static_cast<float>(std::sin(theta));
        if (satOn) {
            GIMG<float> mag(w, h);  // magnitudes, mapped through the saturation curve
#pragma omp parallel for schedule(static)
            for (int y = 0; y < h; ++y) {
                const float* a = rowOf(c1, y);
                const float* b = rowOf(c2, y);
                float* m = rowOf(mag, y);
                for (int x = 0; x < w; ++x) m[x] = std::sqrt(a[x] * a[x] + b[x] * b[x]);
            }
            GIMG<float> mapped(w, h);
            if (saturation < -0.99f) {
                fill(mapped, 0.0f);
            } else {
                const float F = saturation > 0.0f ? 2.0f * saturation + 1.0f : saturation + 1.0f;
                float e = 1.0f;
                const bool shaped = shapeExponent(boost, e);
                float x = 0.0f;
                for (int i = 0; i < curve.count; ++i) {
                    curve.levels[i] = x;
                    // saturation 0.5 gives F = 2. Unshaped, x = 0.5 maps to 1; with e = 0.5 it
                    // maps to 2 * 2 * 0.5 = 2. The two forms meet at x = F.
                    curve.values[i] = shaped ? F * (F * powf64(x / F, e)) : F * x;
                    x += 1.2f / 31.0f;
                }
#pragma omp parallel for schedule(static)
                for (int y = 0; y < h; ++y) {
                    const float* m = rowOf(mag, y);
                    float* d = rowOf(mapped, y);
                    // The limit goes into mapped alone. mag keeps the true length, so the division
                    // below still scales an over-long vector down to the mapped length of 1.2.
                    for (int x2 = 0; x2 < w; ++x2) d[x2] = m[x2] > 1.2f ? 1.2f : m[x2];
                }
                lookUp(curve, mapped);
            }
#pragma omp parallel for schedule(static)
            for (int y = 0; y < h; ++y) {
                float* a = rowOf(c1, y);
                float* b = rowOf(c2, y);
                const float* m = rowOf(mag, y);
                const float* d = rowOf(mapped, y);
                for (int x = 0; x < w; ++x) {
                    if (m[x] > 0.0f) {
                        const float g = d[x] / m[x];
                        const float u = a[x] * g, v = b[x] * g;
                        a[x] = u * ct - v * st;
                        b[x] = v * ct + u * st;
                    } else {
                        // No direction: the angle is 0, so the vector lies along C1.
                        a[x] = d[x] * ct;
                        b[x] = d[x] * st;
                    }
                }
            }
        } else {
#pragma omp parallel for schedule(static)
            for (int y = 0; y < h; ++y) {
                float* a = rowOf(c1, y);
                float* b = rowOf(c2, y);
                for (int x = 0; x < w; ++x) {
                    // Both results need both old values, so these are saved before either plane is
                    // written.
                    const float u = a[x], v = b[x];
                    a[x] = u * ct - v * st;
                    b[x] = v * ct + u * st;
                }
            }
        }
    }

    // Added last, so saturation and tint neither scale nor turn the cast. castColor 0.5 is a
    // quarter turn, so castMag 0.2 then shifts C2 by about 0.1 and leaves C1 almost alone.
    if (static_cast<double>(castMag) > 0.001) {
        const double ang = static_cast<double>(castColor * 3.1415925f);
        const float r = castMag * 0.5f;
        const float d1 = static_cast<float>(r * std::cos(ang)), d2 = static_cast<float>(r * std::sin(ang));
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) {
            float* a = rowOf(c1, y);
            float* b = rowOf(c2, y);
            for (int x = 0; x < w; ++x) {
                a[x] += d1;
                b[x] += d2;
            }
        }
    }
}
