/*
 * Edge-preserving smoothing of an 8-bit image: each output pixel is a weighted mean of its
 * neighbours, where the weight falls with both distance and difference in value. The distance
 * weights and the value weights are tabulated once and then only read by the row threads. The
 * neighbourhood reaches outside the region, so the caller must own those border pixels. The
 * destination must not overlap the source, since neighbouring rows are still being read while
 * others are written.
 */
#include "nxp/bilateral.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

int nxpFilterBilateralGauss_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                                   NxpSize roi, int radius, int stepInKernel, float valSquareSigma,
                                   float posSquareSigma) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0 || radius < 1) return nxpStsSizeErr;
    // The source row has to hold the region plus a border of radius pixels on both sides.
    if (srcStep < roi.width + 2 * radius || dstStep < roi.width) return nxpStsStepErr;
    // The negated comparisons also reject NaN.
    if (stepInKernel < 1 || !(valSquareSigma > 0.0f) || !(posSquareSigma > 0.0f)) return nxpStsBadArgErr;

    struct Tap {
        int dx, dy;
        float w;
    };
    std::vector<Tap> taps;
    // Sampled positions are whole multiples of the step, so the centre always takes part.
    const int reach = radius / stepInKernel * stepInKernel;
    // Radius 5 with step 2 gives a reach of 4 and offsets -4, -2, 0, 2, 4, so 25 taps. A step
    // larger than the radius leaves only the centre.
    for (int dy = -reach; dy <= reach; dy += stepInKernel)
        for (int dx = -reach; dx <= reach; dx += stepInKernel)
            taps.push_back(
                {dx, dy, static_cast<float>(std::exp(-(dx * dx + dy * dy) / (2.0 * posSquareSigma)))});
    // Two bytes differ by at most 255, so 256 entries cover every case.
    float range[256];
    for (int d = 0; d < 256; ++d) range[d] = static_cast<float>(std::exp(-(d * d) / (2.0 * valSquareSigma)));

#pragma omp parallel
    {
        // Declared inside the parallel region, so each thread owns its sums and reuses them from
        // row to row.
        std::vector<float> num(roi.width), den(roi.width);
#pragma omp for schedule(static)
        for (int y = 0; y < roi.height; ++y) {
            const std::uint8_t* c = src + static_cast<std::ptrdiff_t>(y) * srcStep;
            std::fill(num.begin(), num.end(), 0.0f);
            std::fill(den.begin(), den.end(), 0.0f);
            for (const Tap& t : taps) {
                const std::uint8_t* q = c + static_cast<std::ptrdiff_t>(t.dy) * srcStep + t.dx;
                const float ws = t.w;
#pragma omp simd
                for (int x = 0; x < roi.width; ++x) {
                    const int v = q[x];
                    const float w = ws * range[std::abs(v - c[x])];
                    num[x] += w * static_cast<float>(v);
                    den[x] += w;
                }
            }
            std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
            for (int x = 0; x < roi.width; ++x) {
                const float r = num[x] / den[x] + 0.5f;  // the centre tap keeps den >= 1
                d[x] = r >= 255.0f ? 255 : static_cast<std::uint8_t>(r);
            }
        }
    }
    return nxpStsNoErr;
}
