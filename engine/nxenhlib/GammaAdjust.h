#pragma once
// Lightness contrast and brightness, saturation factor and saturation gamma on three float RGB
// planes through HLS, and three spare curve routines beside the tone curves.
#include "ToneCurve.h"
#include "img.h"

struct RGBPlanes {
    GIMG<float>* p[3];  // R, G, B of one size
};

class CGammaAdjust {
public:
    CGammaAdjust() {}
    ~CGammaAdjust() {}
    // Returns 1.
    int apply(RGBPlanes& planes, float contrast, float brightness, float saturation, float saturationGamma);
};

void adjustGammaLiftCurve(CToneCurve& curve, GIMG<float>& plane, float gamma, float lift, float gammaFactor,
                          float liftFactor);
void adjustShadowHighlightCurve(CToneCurve& curve, GIMG<float>& plane, float shadow, float highlight);
void adjustSaturationHue(CToneCurve& curve, RGBPlanes& planes, float saturation, float saturationBoost, float hue);
