#pragma once
// Slider-driven tone and colour curves on float planes: 32 control points computed from a few
// slider values and applied by cubic interpolation.
#include "img.h"

class CToneCurve {
public:
    CToneCurve();
    ~CToneCurve();
    CToneCurve(const CToneCurve&) = delete;
    CToneCurve& operator=(const CToneCurve&) = delete;

    int count;      // always 32; the look-up uses the first count - 1 points
    float* values;  // outputs
    float* levels;  // inputs, increasing
};

// Brightness, contrast, shadow and highlight on a luma plane (samples about 0..1).
void adjustLumaCurve(CToneCurve& curve, GIMG<float>& plane, float brightness, float contrast, float shadow,
                     float highlight);
// Symmetric power curve on a detail layer: small details lifted (shape > 0) or flattened
// (shape < 0) relative to scale * G, the whole layer scaled by G.
void adjustDetailCurve(CToneCurve& curve, GIMG<float>& plane, float shape, float strength, float scale,
                       float low, float high, float gainFactor);
// Saturation, saturation boost, tint (hue turn) and colour cast on the two colour-difference
// planes, taken as the horizontal and vertical axis of a chroma vector.
void adjustChromaPlanes(CToneCurve& curve, GIMG<float>& chroma1, GIMG<float>& chroma2, float saturation,
                        float saturationBoost, float tint, float castMag, float castColor);
