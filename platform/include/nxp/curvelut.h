#pragma once
// Look-up through control points (the vector library's LUT with step, linear and cubic
// interpolation), for 16-bit signed and float one-channel images.
//
// Contract: `levels` and `values` hold n points; a sample x with levels[k] <= x < levels[k+1]
// for the first such k (intervals whose upper level is not above their lower level are
// skipped) becomes
//   step (mode 0):   values[k];
//   linear (mode 1): values[k] + (x - levels[k]) (values[k+1] - values[k]) / (levels[k+1] - levels[k]);
//   cubic (mode 2):  the cubic through the points j .. j+3, j = min(max(k - 1, 0), n - 4), evaluated
//                    at x; with fewer than four points the linear rule.
// Samples in no interval (below the first level, at or above the last) are copied unchanged.
// Interpolation is done in double precision; the 16-bit variant adds 0.5 to linear and cubic
// results and truncates toward zero, keeps step values as they are, and saturates to
// -32768..32767; the float variant stores the value as it is.
// In-place calls (src == dst, equal steps) are allowed. Returns nxpStsNoErr; nxpStsNullPtrErr,
// nxpStsSizeErr (non-positive size), nxpStsStepErr, or nxpStsBadArgErr (n < 2 or an unknown
// mode) without touching dst.
#include <cstdint>

#include "nxp/status.h"

enum { nxpLutNearest = 0, nxpLutLinear = 1, nxpLutCubic = 2 };

int nxpLUT_16s_C1R(const std::int16_t* src, int srcStep, std::int16_t* dst, int dstStep, NxpSize roi,
                   const std::int32_t* values, const std::int32_t* levels, int n, int mode);
int nxpLUT_32f_C1R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi, const float* values,
                   const float* levels, int n, int mode);
