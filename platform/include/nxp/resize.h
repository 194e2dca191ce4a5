#pragma once
// Resizing of one-channel planes.
#include <cstdint>

#include "nxp/status.h"

enum NxpInterpolation {
    NXP_INTER_NN = 1,
    NXP_INTER_LINEAR = 2,
    NXP_INTER_CUBIC = 4,
    NXP_INTER_SUPER = 8,  // area averaging
};
// Accepted in the interpolation argument for callers that ask for smoothed edges; ignored.
constexpr int NXP_SMOOTH_EDGE = static_cast<int>(0x80000000u);

// Resize with an explicit mapping. Source pixel (x, y), counted from the first column and
// row (pixel centres), lands at destination position (xFactor*x + xShift, yFactor*y + yShift).
// A destination pixel is written when its unit square overlaps the area the mapped source
// pixels cover, [xShift - xFactor/2, xShift + xFactor*(srcW - 1/2)] across and alike down;
// every other destination pixel keeps its value. Values: NN nearest source sample, LINEAR
// bilinear, CUBIC Catmull-Rom cubic, SUPER the area-weighted mean of the source pixels under
// the destination pixel's footprint. Source positions beyond the edge repeat the edge sample.
// Integer results are rounded to nearest (halves to even) and saturated.
// Returns nxpStsNullPtrErr, nxpStsSizeErr (a size below 1), nxpStsBadArgErr (a factor that
// is not positive and finite, an unknown interpolation) or nxpStsNoErr.
int nxpResizeSqrPixel_8u_C1R(const std::uint8_t* src, int srcStep, NxpSize srcSize, std::uint8_t* dst,
                             int dstStep, NxpSize dstSize, double xFactor, double yFactor, double xShift,
                             double yShift, int interpolation);
int nxpResizeSqrPixel_16s_C1R(const std::int16_t* src, int srcStep, NxpSize srcSize, std::int16_t* dst,
                              int dstStep, NxpSize dstSize, double xFactor, double yFactor, double xShift,
                              double yShift, int interpolation);
int nxpResizeSqrPixel_32f_C1R(const float* src, int srcStep, NxpSize srcSize, float* dst, int dstStep,
                              NxpSize dstSize, double xFactor, double yFactor, double xShift, double yShift,
                              int interpolation);

// Whole-plane resize with the half-pixel convention: the outer edges of the source map onto
// the outer edges of the destination, so source position u = (X + 1/2)*srcW/dstW - 1/2 feeds
// destination column X (rows alike) and no edge row or column is left out. SUPER averages the
// source area under each destination pixel (use it to reduce); CUBIC, LINEAR and NN
// interpolate (use them to enlarge). Beyond the edge the edge sample repeats. Integer results
// are rounded to nearest and saturated. Status codes as above.
int nxpResizePlane_8u_C1R(const std::uint8_t* src, int srcStep, NxpSize srcSize, std::uint8_t* dst,
                          int dstStep, NxpSize dstSize, int interpolation);
int nxpResizePlane_16s_C1R(const std::int16_t* src, int srcStep, NxpSize srcSize, std::int16_t* dst,
                           int dstStep, NxpSize dstSize, int interpolation);

// One destination plane of nxpReducePlanes.
template <typename T>
struct NxpPlaneOut {
    T* data;
    int step;
    NxpSize size;
};
// Several area reductions of one plane (each as nxpResizePlane with SUPER gives it) in one pass
// over the source, which a large plane then crosses once instead of once a destination. A
// destination of the source's size is a copy. Returns nxpStsNullPtrErr, nxpStsSizeErr,
// nxpStsBadArgErr (a negative count) or nxpStsNoErr; destinations before a failing one may
// be written.
int nxpReducePlanes_8u_C1R(const std::uint8_t* src, int srcStep, NxpSize srcSize,
                           const NxpPlaneOut<std::uint8_t>* dsts, int count);
int nxpReducePlanes_16s_C1R(const std::int16_t* src, int srcStep, NxpSize srcSize,
                            const NxpPlaneOut<std::int16_t>* dsts, int count);
