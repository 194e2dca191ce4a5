/*
 * Filters float planes by way of 8-bit copies and writes the result back into the same planes.
 * Simplify flattens small regions at growing areas, simplifyPlane keeps the band between two areas
 * as signed detail, and Edge makes an edge map. The area filters rest on areaOpenKeepMin, which
 * shifts the image so that the max-tree's zeroed root level does no harm; the closing is the same
 * opening on the inverted image. Simplify and Edge handle the three planes in parallel, each with
 * its own 8-bit images, so the planes must not overlap.
 */
#include "Simplify.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "MaxTree.h"
#include "nxborder.h"
#include "ompfor.h"
#include "nxgausskernels.h"
#include "nxp/alloc.h"
#include "nxp/curvelut.h"
#include "nxp/edges.h"
#include "nxp/filter8u.h"
#include "nxp/morph.h"

namespace {

using G8 = GIMG<unsigned char>;

inline unsigned char* row8(G8& g, int y) { return g.data + static_cast<std::ptrdiff_t>(y) * g.step; }
inline const unsigned char* row8(const G8& g, int y) {
    return g.data + static_cast<std::ptrdiff_t>(y) * g.step;
}
// Steps count bytes for float planes too, so the row offset is added to a byte pointer before
// casting back.
inline float* rowf(GIMG<float>& p, int y) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(p.data) + static_cast<std::ptrdiff_t>(y) * p.step);
}

// plane * scale to 8 bits, rounded to nearest and saturated.
void toBytes(GIMG<float>& p, G8& g, float scale) {
    for (int y = 0; y < p.roiHeight; ++y) {
        const float* s = rowf(p, y);
        unsigned char* d = row8(g, y);
        for (int x = 0; x < p.roiWidth; ++x) {
            // The clamp has to come before the cast, since converting a float outside the byte
            // range is undefined. At scale 255.5 a sample of 1.0 rounds to 256 and is stored as
            // 255.
            const float v = std::nearbyint(s[x] * scale);
            d[x] = static_cast<unsigned char>(std::clamp(v, 0.0f, 255.0f));
        }
    }
}

void fromBytes(const G8& g, GIMG<float>& p, float scale) {
    for (int y = 0; y < p.roiHeight; ++y) {
        const unsigned char* s = row8(g, y);
        float* d = rowf(p, y);
        for (int x = 0; x < p.roiWidth; ++x) d[x] = s[x] * scale;
    }
}

void copy8(const G8& s, G8& d) {
    for (int y = 0; y < s.roiHeight; ++y) std::memcpy(row8(d, y), row8(s, y), s.roiWidth);
}

// Rewrites each pixel as f(value, y, x). The result is cast without saturating, so f itself must
// return 0..255; the coordinates let it read other images at the same place.
template <typename F>
void each8(G8& g, F f) {
    for (int y = 0; y < g.roiHeight; ++y) {
        unsigned char* r = row8(g, y);
        for (int x = 0; x < g.roiWidth; ++x) r[x] = static_cast<unsigned char>(f(r[x], y, x));
    }
}

inline int sat8(int v) { return std::clamp(v, 0, 255); }

void areaOpenRaw(G8& g, int area) {
    MaxTreeAreaParams p;
    initMaxTreeAreaParams(p);
    p.area = area;
    if (maxTreeAreaOpen(p, g) != 0) throw 109;
}

void step3x3(G8& g, bool max) {
    const int w = g.roiWidth, h = g.roiHeight;
    // The window fits only at the w - 2 by h - 2 inner pixels, hence the start at row 1, column 1.
    // Without this test, inner would be empty or negative for images under three pixels wide or
    // high.
    if (w >= 3 && h >= 3) {
        // The filter reads its frame from a copy: it does not work in place.
        std::vector<unsigned char> copy(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y) std::memcpy(&copy[static_cast<std::size_t>(y) * w], row8(g, y), w);
        const NxpSize inner{w - 2, h - 2};
        const unsigned char* s = &copy[static_cast<std::size_t>(w) + 1];
        unsigned char* d = row8(g, 1) + 1;
        if (max)
            nxpFilterMax3x3_8u_C1R(s, w, d, g.step, inner);
        else
            nxpFilterMin3x3_8u_C1R(s, w, d, g.step, inner);
    }
    replicateBorderRaw_8u(g.data, g.step, {w, h}, 1, 1, 1, 1);
}

}  // namespace

// Away from the border, n steps equal one maximum over a square of side 2n + 1, so n = 2 reaches 5
// x 5.
void dilate3x3Repeat(G8& g, int n) {
    for (int i = 0; i < n; ++i) step3x3(g, true);
}

void erode3x3Repeat(G8& g, int n) {
    for (int i = 0; i < n; ++i) step3x3(g, false);
}

void toggleSelect(G8& g, const G8& d, const G8& e) {
    each8(g, [&](int v, int y, int x) {
        const int dv = row8(d, y)[x], ev = row8(e, y)[x];
        // For v = 100, D = 130 and E = 90 the distances are 30 and 10, so the pixel drops to 90. A
        // tie goes to the dilation.
        const int up = sat8(dv - v), down = sat8(v - ev);
        return up > down ? ev : dv;
    });
}

// Moves the minimum to 0 before filtering, because the root level comes back as 0, and adds it
// again afterwards. With a minimum of 20, pixels 20 and 60 are filtered as 0 and 40, and a kept
// peak returns as 60. For area <= 1 the two shifts cancel.
void areaOpenKeepMin(G8& g, int area) {
    int m = 255;
    for (int y = 0; y < g.roiHeight; ++y)
        for (int x = 0; x < g.roiWidth; ++x) m = std::min<int>(m, row8(g, y)[x]);
    each8(g, [m](int v, int, int) { return v - m; });
    if (area > 1) areaOpenRaw(g, area);
    each8(g, [m](int v, int, int) { return sat8(v + m); });
}

// Inverted, a small dark spot is a small bright one, which the opening levels with its
// surroundings. The level that stays fixed is therefore the maximum of g.
void areaCloseKeepMin(G8& g, int area) {
    each8(g, [](int v, int, int) { return 255 - v; });
    areaOpenKeepMin(g, area);
    each8(g, [](int v, int, int) { return 255 - v; });
}

int toggleMappingFrac_8u(G8& g, float radius) {
    if (radius < 0.01f) return 1;
    int n = static_cast<int>(radius);
    const float f = radius - static_cast<float>(n);
    if (n == 0 && f <= 0.06f) return 1;
    n = std::min(n, 32);
    const int w = g.roiWidth, h = g.roiHeight;
    G8 D(w, h), E(w, h);
    copy8(g, D);
    copy8(g, E);
    dilate3x3Repeat(D, n);
    erode3x3Repeat(E, n);
    toggleSelect(g, D, E);
    if (f > 0.06f) {
        // S keeps the n-step result. D and E need just one more step each to reach n + 1, and the
        // second selection works on g as the first left it. For n = 0, D and E equal g until here,
        // so S is the input.
        G8 S(w, h);
        copy8(g, S);
        dilate3x3Repeat(D, 1);
        erode3x3Repeat(E, 1);
        toggleSelect(g, D, E);
        // The weights sum to 255, so the mix stays within a byte. Radius 2.5 gives f = 0.5 and k =
        // 127: 128 parts S to 127 parts g.
        const int k = static_cast<int>(f * 255.0f);
        each8(g, [&](int v, int y, int x) { return ((255 - k) * row8(S, y)[x] + k * v) / 255; });
    }
    return 1;
}

void powElements(int n, const double* in, int e, double* out) {
    for (int i = 0; i < n; ++i) out[i] = std::pow(in[i], e);
}

std::vector<int> CSimplify::areaPasses(int area) const {
    std::vector<int> passes;
    // With the default step and levels, area 100 starts at 100 / 4 = 25 and gives 25, 50, 100. A
    // starting value of 1 or less gives an empty list.
    float a = static_cast<float>(area / std::pow(areaStep, areaLevels - 1));
    for (int lv = 0; a > 1.0f && lv < areaLevels; ++lv) {
        // Adding 0.49 rounds to nearest with halves going down: 2.5 becomes 2.
        passes.push_back(static_cast<int>(a + 0.49f));
        a = static_cast<float>(a * areaStep);
    }
    return passes;
}

int CSimplify::Simplify(GIMG<float>* planes[3], int area, float toggle) {
    const std::vector<int> passes = areaPasses(area);
    ompForEach(3, [&](int c) {
        GIMG<float>& p = *planes[c];
        G8 g(p.roiWidth, p.roiHeight);
        toBytes(p, g, 255.5f);
        if (toggle > 0.01f) toggleMappingFrac_8u(g, toggle);
        for (int A : passes) {
            areaOpenKeepMin(g, A);
            areaCloseKeepMin(g, A);
        }
        fromBytes(g, p, 1.0f / 255.5f);
    });
    return 0;
}

namespace {

// The band that opening at `lo` then at `hi` removes, thresholded and amplified by s.
void band(G8& g, G8& b, int areaLow, int areaHigh, float s) {
    // With areaLow 0 the band reaches down to single pixels. g is overwritten and ends as the
    // coarser opening, so a caller that still needs its input must copy it first.
    if (areaLow > 0) areaOpenKeepMin(g, static_cast<int>(areaLow + 0.49f));
    copy8(g, b);
    areaOpenKeepMin(g, static_cast<int>(areaHigh + 0.49f));
    each8(b, [&](int v, int y, int x) { return sat8(v - row8(g, y)[x]); });
    if (s > 0.01f) {
        // For s = 0.5, t is 64 and k is 31, so a difference of 100 becomes 36 * 31 / 16, rounded
        // to 70. The 1.0001 keeps the divisor positive up to s = 1, where k is capped at 255; a
        // larger s is not allowed.
        const int t = static_cast<int>(128.0f * s);
        const int k = static_cast<int>(std::min(255.0, 16.0 / (1.0001 - s)));
        each8(b, [&](int v, int, int) { return sat8(static_cast<int>(std::lround(sat8(v - t) * k / 16.0))); });
    }
}

// Nine-point cubic table E (k/8)^gamma on the magnitudes, sign kept.
void gammaMagnitude(GIMG<float>& p, float gamma) {
    const int w = p.roiWidth, h = p.roiHeight;
    std::vector<float> mag(static_cast<std::size_t>(w) * h);
    float mx = 0.0f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            mag[static_cast<std::size_t>(y) * w + x] = std::fabs(rowf(p, y)[x]);
            mx = std::max(mx, mag[static_cast<std::size_t>(y) * w + x]);
        }
    // For peaks up to 1 the table maps the peak to itself, and a gamma below 1 lifts what lies
    // under it: with E = 1 and gamma 0.5, level 0.25 (k = 2) becomes 0.5.
    const float E = std::min(1.0f, mx);
    float lv[9], va[9];
    for (int k = 0; k <= 8; ++k) {
        lv[k] = k * E / 8.0f;
        va[k] = static_cast<float>(E * std::pow(k / 8.0, gamma));
    }
    nxpLUT_32f_C1R(mag.data(), w * 4, mag.data(), w * 4, {w, h}, va, lv, 9, nxpLutCubic);
    for (int y = 0; y < h; ++y) {
        float* r = rowf(p, y);
        for (int x = 0; x < w; ++x) {
            const float m = mag[static_cast<std::size_t>(y) * w + x];
            r[x] = r[x] < 0.0f ? -m : m;
        }
    }
}

}  // namespace

int CSimplify::simplifyPlane(GIMG<float>& plane, int areaLow, int areaHigh, float strength, float scale,
                             float gamma) {
    const int w = plane.roiWidth, h = plane.roiHeight;
    if (areaHigh <= areaLow) {
        for (int y = 0; y < h; ++y) std::fill(rowf(plane, y), rowf(plane, y) + w, 0.0f);
        return 0;
    }
    const float s = std::min(strength, 1.0f);
    G8 g(w, h), o(w, h), b(w, h), k(w, h);
    toBytes(plane, g, 255.5f);
    // Taken before band changes g. Inverted, it lets the same code pick out the dark details as
    // bright ones.
    copy8(g, o);
    band(g, b, areaLow, areaHigh, s);
    each8(o, [](int v, int, int) { return 255 - v; });
    band(o, k, areaLow, areaHigh, s);
    // R = B + 128 - K, saturating at each step
    each8(b, [&](int v, int y, int x) { return sat8(sat8(v + 128) - row8(k, y)[x]); });
    // Byte 128 means no detail. B = 40 with K = 0 gives 168 and ends as 40 * f; B = 0 with K = 40
    // gives 88 and ends as -40 * f.
    const float f = scale / 255.5f;
    for (int y = 0; y < h; ++y) {
        const unsigned char* r = row8(b, y);
        float* d = rowf(plane, y);
        for (int x = 0; x < w; ++x) d[x] = (static_cast<float>(r[x]) - 128.0f) * f;
    }
    if (std::fabs(gamma - 1.0f) > 0.0001f) gammaMagnitude(plane, gamma);
    return 0;
}

int CSimplify::Edge(GIMG<float>* planes[3], int type, int threshold, float area, float gain, float cleanArea,
                    float sigma) {
    // A negligible gain leaves the planes as they are; it does not blank them.
    if (gain < 0.001f) return 0;
    const bool small = type == 1 || type == 3;
    // The 3 x 3 Sobel weights 1, 2, 1 sum to 4, so dividing by 2^2 makes a straight step of 100
    // count as 100. cannyScale equals 2^shift and so puts the threshold in the same units: 9 gives
    // Canny limits of 40 and 80.
    const int mask = small ? 3 : 5, shift = small ? 2 : 5, cannyScale = small ? 4 : 32;
    const bool canny = type > 1;
    ompForEach(3, [&](int c) {
        GIMG<float>& p = *planes[c];
        const int w = p.roiWidth, h = p.roiHeight;
        G8 g(w, h);
        toBytes(p, g, 255.0f);
        if (area > 1.0f) {
            areaOpenKeepMin(g, static_cast<int>(area));
            areaCloseKeepMin(g, static_cast<int>(area));
        }
        GIMG<short> X(w, h), Y(w, h);
        nxpFilterSobelHoriz_8u16s_C1R(g.data, g.step, X.data, X.step, {w, h}, mask);
        nxpFilterSobelVert_8u16s_C1R(g.data, g.step, Y.data, Y.step, {w, h}, mask);
        auto xs = [&](int y) { return reinterpret_cast<short*>(reinterpret_cast<unsigned char*>(X.data) + y * X.step); };
        auto ys = [&](int y) { return reinterpret_cast<short*>(reinterpret_cast<unsigned char*>(Y.data) + y * Y.step); };
        if (canny) {
            G8 ce(w, h);
            const float lo = static_cast<float>((threshold + 1) * cannyScale);
            nxpCanny_16s8u_C1R(X.data, X.step, Y.data, Y.step, ce.data, ce.step, {w, h}, lo, 2.0f * lo);
            const int gi = static_cast<int>(std::min(255.0f, gain * 32.0f));
            // gi holds the gain in 1/32 steps, and the extra 5 divides that 32 out again: gain 1
            // with the small mask gives s * 32 / 128 = s / 4.
            const double div = std::ldexp(1.0, shift + 5);
            for (int y = 0; y < h; ++y) {
                const short* xr = xs(y);
                const short* yr = ys(y);
                unsigned char* gr = row8(g, y);
                const unsigned char* cr = row8(ce, y);
                for (int x = 0; x < w; ++x) {
                    const int s = std::min(32767, std::abs(xr[x]) + std::abs(yr[x]));
                    const int v = std::min(32767, static_cast<int>(std::lround(s * gi / div)));
                    gr[x] = static_cast<unsigned char>(sat8(v) * cr[x] / 256);
                }
            }
        } else {
            const double div = std::ldexp(1.0, shift);
            int M = 0;
            for (int y = 0; y < h; ++y) {
                const short* xr = xs(y);
                const short* yr = ys(y);
                unsigned char* gr = row8(g, y);
                for (int x = 0; x < w; ++x) {
                    const int s = std::min(32767, std::abs(xr[x]) + std::abs(yr[x]));
                    gr[x] = static_cast<unsigned char>(sat8(static_cast<int>(std::lround(s / div))));
                    M = std::max<int>(M, gr[x]);
                }
            }
            // Stretches the range above the threshold back up to M, so the maximum of the whole
            // plane must be known first. With M = 200, threshold 40 and gain 1, r is 1.25 and gk
            // 40, and 200 maps to 160 * 40 / 32 = 200. If no pixel exceeds the threshold, the map
            // goes black.
            const float r = threshold < M ? M / (1e-7f + M - threshold) : 0.0f;
            const int gk = static_cast<int>(std::min(255.0f, gain * 32.0f * r));
            each8(g, [&](int v, int, int) { return sat8(sat8(v - threshold) * gk / 32); });
            if (cleanArea > 1.0f) areaOpenRaw(g, static_cast<int>(cleanArea));
        }
        if (sigma > 0.33f) {
            // sigma 1 gives b = 1 and n = 3; sigma 2 gives b = 3 and n = 7.
            const int b = std::max(1, static_cast<int>(1.5f * sigma + 0.49f));
            const int n = 2 * b + 1;
            int* hk = creatGaussianMorph_32s(n, 255, sigma);
            G8 d(w, h);
            nxpDilateStruct_8u_C1R(g.data, g.step, d.data, d.step, {w, h}, hk, n);
            nxpAlignedFree(hk);
            copy8(d, g);
        }
        fromBytes(g, p, 1.0f / 255.0f);
    });
    return 0;
}
