#pragma once
// Remapping of 16-bit planes through fixed-point sampling maps.
#include <cstdint>

#include "nxp/status.h"

enum NxpBorder { nxpBorderConst = 0, nxpBorderRepl = 1, nxpBorderTransparent = 5 };

// dst(i, j) samples src at the position that the maps give for output pixel (i, j): xy holds
// pairs (x, y) of integer source positions (int16), frac holds fy * 32 + fx, the fractions in
// 1/32 pixel (the layout cv::convertMaps produces as CV_16SC2 + CV_16UC1). The sample is the
// bicubic convolution (a = -0.75, weights tabulated per 1/32 pixel, single-precision sums) over
// the 4 x 4 neighbours, rounded to nearest (ties to even) and saturated: the same values as
// cv::remap with INTER_CUBIC. Borders: nxpBorderConst reads `value` outside the plane,
// nxpBorderRepl the nearest edge sample, nxpBorderTransparent keeps dst(i, j) when the integer
// position itself is outside (and mirrors the plane for neighbours outside). Rows are shared
// out over the engine's worker threads.
// Steps in bytes. Returns nxpStsNullPtrErr, nxpStsSizeErr (a non-positive size), nxpStsStepErr
// or nxpStsBadArgErr (another border); dst is not written then. dst must not overlap src.
int nxpRemapCubic_16s_C1R(const std::int16_t* src, int srcStep, NxpSize srcSize, std::int16_t* dst,
                          int dstStep, NxpSize dstSize, const std::int16_t* xy, int xyStep,
                          const std::uint16_t* frac, int fracStep, int border, std::int16_t value);
