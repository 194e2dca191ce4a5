#include "effectb_simplify.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "GammaAdjust.h"
#include "Simplify.h"
#include "nxcolorplanes.h"

namespace {

inline float* rowOf(GIMG<float>& p, int y) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(p.data) + static_cast<std::ptrdiff_t>(y) * p.step);
}

std::unique_ptr<GIMG<float>> copyOf(GIMG<float>& p) {
    auto c = std::make_unique<GIMG<float>>(p.roiWidth, p.roiHeight);
    for (int y = 0; y < p.roiHeight; ++y) std::memcpy(rowOf(*c, y), rowOf(p, y), sizeof(float) * p.roiWidth);
    return c;
}

template <typename F>
void eachPair(GIMG<float>& a, GIMG<float>& b, F f) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < a.roiHeight; ++y) {
        float* ra = rowOf(a, y);
        float* rb = rowOf(b, y);
        for (int x = 0; x < a.roiWidth; ++x) f(ra[x], rb[x]);
    }
}

}  // namespace

int simplifyRGBMain(GIMG<float>* planes[3], int colourSpace, int edgeMode, int edgeInt, float strength, float size,
                    float level1, float level2, float level3, float level4, float detailStrength, float detail2,
                    float detailArea2, float detailArea1, float detail1, float edgeScale, float edgeStrength,
                    float edgeValue1, float edgeValue2) {
    const bool light = edgeMode >= 1000;
    int e = light ? edgeMode - 1000 : edgeMode;
    const bool combined = e >= 4;
    if (combined) e -= 4;
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;

    std::unique_ptr<GIMG<float>> E[3];
    if (edgeStrength > 0.01f)
        for (int k = 0; k < 3; ++k) E[k] = copyOf(*planes[k]);
    std::unique_ptr<GIMG<float>> L;
    if (detailStrength > 0.01f) {
        L = std::make_unique<GIMG<float>>(w, h);
        rgbToLuma_32f(planes, L.get());
    }

    if (level2 > 0.99f || level2 < -0.99f) {
        const float v = level2 > 0.99f ? 1.0f : 0.0f;
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y) std::fill(rowOf(*planes[k], y), rowOf(*planes[k], y) + w, v);
    } else {
        if (size >= 1.0f || strength > 0.01f) {
            CSimplify simp;
            if (colourSpace == 1) rgbToYCbCr_32fP3(planes, false);
            simp.Simplify(planes, static_cast<int>(size), strength);
            if (colourSpace == 1) yCbCrToRgb_32fP3(planes, false);
        }
        CGammaAdjust adj;
        RGBPlanes rgb{{planes[0], planes[1], planes[2]}};
        adj.apply(rgb, level1, level2, level3, level4);
    }

    if (L) {
        CSimplify simp;
        simp.simplifyPlane(*L, static_cast<int>(detailArea1), static_cast<int>(detailArea2), detail1, detailStrength,
                           detail2);
        for (int k = 0; k < 3; ++k) eachPair(*planes[k], *L, [](float& p, float& l) { p += l; });
    }

    if (E[0]) {
        CSimplify simp;
        GIMG<float>* ep[3] = {E[0].get(), E[1].get(), E[2].get()};
        simp.Edge(ep, e, edgeInt, edgeScale, edgeStrength, edgeValue1, edgeValue2);
        if (combined) {
            GIMG<float>& M = *E[0];
            for (int k = 1; k < 3; ++k) eachPair(M, *E[k], [](float& m, float& v) { m = std::max(m, v); });
            for (int k = 0; k < 3; ++k)
                eachPair(*planes[k], M, [light](float& p, float& m) { p = light ? p + m : p * (1.0f - m); });
        } else {
            for (int k = 0; k < 3; ++k)
                eachPair(*planes[k], *E[k], [light](float& p, float& m) { p = light ? p + m : p * (1.0f - m); });
        }
    }
    return 1;
}
