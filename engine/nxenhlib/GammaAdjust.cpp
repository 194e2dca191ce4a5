/*
 * Adjusts float planes in place, by a formula per pixel or by a cubic lookup through a short table
 * of knots. Saturation and hue are handled in HLS: between the two conversions p[0], p[1] and p[2]
 * hold hue, lightness and saturation. The curve routines build their table in the caller's
 * CToneCurve, overwriting its knots.
 */
#include "GammaAdjust.h"

#include <algorithm>
#include <cmath>

#include "nxcolorplanes.h"
#include "nxp/curvelut.h"

namespace {

inline float* rowOf(GIMG<float>& p, int y) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(p.data) + static_cast<std::ptrdiff_t>(y) * p.step);
}

// f runs on several threads at once, so it must not change shared state.
template <typename F>
void each(GIMG<float>& p, F f) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < p.roiHeight; ++y) {
        float* r = rowOf(p, y);
        for (int x = 0; x < p.roiWidth; ++x) r[x] = f(r[x]);
    }
}

// The library takes values before levels, the reverse of the order here; its status goes into the
// plane.
void cubic(GIMG<float>& p, const float* levels, const float* values, int n) {
    p.status = nxpLUT_32f_C1R(p.data, p.step, p.data, p.step, {p.roiWidth, p.roiHeight}, values, levels, n,
                              nxpLutCubic);
}

inline bool nearZero(float v) { return v >= -0.001f && v <= 0.001f; }

}  // namespace

int CGammaAdjust::apply(RGBPlanes& planes, float contrast, float brightness, float saturation,
                        float saturationGamma) {
    rgbToHls_32fP3(planes.p);
    GIMG<float>& L = *planes.p[1];
    GIMG<float>& S = *planes.p[2];
    const float off = brightness + 0.5f;
    // Contrast pivots on 0.5: v = 0.7 with contrast 2 and brightness 0.1 becomes 0.2 * 2 + 0.6 =
    // 1.
    each(L, [&](float v) { return (v - 0.5f) * contrast + off; });
    each(S, [&](float v) { return v * saturation; });
    if (std::fabs(saturationGamma - 1.0f) > 0.0001f) {
        float mx = -INFINITY;
#pragma omp parallel for schedule(static) reduction(max : mx)
        for (int y = 0; y < S.roiHeight; ++y) {
            const float* r = rowOf(S, y);
            for (int x = 0; x < S.roiWidth; ++x) mx = std::max(mx, r[x]);
        }
        // The table ends at the largest saturation present, capped at 1, and maps that end to
        // itself: with w = 0.8 and gamma 2, the middle knot takes 0.4 to 0.2.
        const float w = std::min(1.0f, mx);
        float lv[9], va[9];
        for (int k = 0; k <= 8; ++k) {
            lv[k] = k * (0.125f * w);
            va[k] = static_cast<float>(w * std::pow(k / 8.0, saturationGamma));
        }
        cubic(S, lv, va, 9);
    }
    hlsToRgb_32fP3(planes.p);
    return 1;
}

void adjustGammaLiftCurve(CToneCurve& curve, GIMG<float>& plane, float gamma, float lift, float gammaFactor,
                          float liftFactor) {
    if (nearZero(gamma) && nearZero(lift)) return;
    if (static_cast<double>(lift) <= -0.99) {
        each(plane, [](float) { return 0.5f; });
        return;
    }
    // Opposite gammas give reciprocal exponents: with gammaFactor 1, gamma 1 gives 0.5 and gamma
    // -1 gives 2.
    const float p = gamma >= 0.0f ? 1.0f / (gammaFactor * gamma + 1.0f) : 1.0f - gammaFactor * gamma;
    const float d = liftFactor * lift;
    for (int i = 0; i < 32; ++i) {
        float x, y;
        if (lift >= 0.0f) {
            // The curve takes d to 0 and 1 - d to 1. Below d the power would have a negative base,
            // so a straight line takes over; both parts are 0 at x = d.
            x = i * 1.12f / 31.0f;
            y = x >= d ? std::pow((x - d) / (1.0f - 2.0f * d), p)
                       : (x - d) * static_cast<float>(std::pow(0.01, p) / 0.01);
        } else {
            x = i * 1.1f / 31.0f;
            y = std::pow(x, p) * (1.0f + 2.0f * d) - d;
        }
        curve.levels[i] = x;
        curve.values[i] = y;
    }
    each(plane, [](float v) { return std::clamp(v, 1e-9f, 1.1f); });
    cubic(plane, curve.levels, curve.values, curve.count - 1);
}

void adjustShadowHighlightCurve(CToneCurve& curve, GIMG<float>& plane, float shadow, float highlight) {
    if (nearZero(shadow) && nearZero(highlight)) return;
    const double ps = 1.0 / (2.0 * shadow + 1.0), ph = 1.0 / (2.0 * highlight + 1.0);
    for (int i = 0; i < 32; ++i) {
        // Knots lie 0.1 apart from -1 to 2.1. The bends join the straight middle at 0.25 and 0.75
        // without a jump; shadow 0.5 lifts 0 to about 0.13, highlight 0.5 lowers 1 to about 0.87.
        const float x = i * 3.1f / 31.0f - 1.0f;
        float y = x;
        if (x > 0.75f && std::fabs(highlight) > 0.001f)
            y = static_cast<float>(std::pow(x - 0.75 + 1.0, ph) - 0.25);
        else if (x < 0.25f && std::fabs(shadow) > 0.001f)
            y = static_cast<float>(1.25 - std::pow(1.25 - x, ps));
        curve.levels[i] = x;
        curve.values[i] = y;
    }
    each(plane, [](float v) { return std::clamp(v, -1.0f, 2.0f); });
    cubic(plane, curve.levels, curve.values, curve.count - 1);
    each(plane, [](float v) { return std::clamp(v, 0.0f, 1.0f); });
}

void adjustSaturationHue(CToneCurve& curve, RGBPlanes& planes, float saturation, float saturationBoost, float hue) {
    rgbToHls_32fP3(planes.p);
    GIMG<float>& H = *planes.p[0];
    GIMG<float>& S = *planes.p[2];
    if (!nearZero(saturation) || !nearZero(saturationBoost)) {
        if (saturation < -0.99f) {
            each(S, [](float) { return 0.0f; });
        } else {
            const float F = saturation > 0.0f ? 2.0f * saturation + 1.0f : saturation + 1.0f;
            float e = 1.0f;
            bool shaped = true;
            if (saturationBoost > 0.01f)
                e = 1.0f / (1.0f + 2.0f * saturationBoost);
            else if (saturationBoost < -0.01f)
                e = 1.0f - saturationBoost;
            else
                shaped = false;
            float x = 0.0f;
            for (int i = 0; i < curve.count; ++i) {
                curve.levels[i] = x;
                // With F = 1 and a boost of 0.5 the exponent is 0.5, so x = 0.25 maps to 0.5.
                curve.values[i] = shaped ? F * (F * static_cast<float>(std::pow(static_cast<double>(x / F), e))) : F * x;
                x += 1.2f / 31.0f;
            }
            each(S, [](float v) { return std::clamp(v, 0.0f, 1.2f); });
            cubic(S, curve.levels, curve.values, curve.count - 1);
        }
    }
    if (std::fabs(hue) > 0.001f) {
        const float t = 0.5f * hue;
        each(H, [t](float v) {
            // One wrap is enough for hues in 0..1 and shifts within one turn: 0.9 with hue 0.4
            // gives 1.1, then 0.1.
            v += t;
            if (v < 0.0f) v += 1.0f;
            if (v > 1.0f) v -= 1.0f;
            return v;
        });
    }
    hlsToRgb_32fP3(planes.p);
}
