#pragma once
// Vector median of three-channel float images.
#include "nxp/status.h"

// dst(y, x) = the colour of the pixel of the 5 x 5 source window centred on src(y, x) whose sum
// of L1 colour distances to all 25 window pixels is smallest (the first in raster order on a
// tie). `src` points at the pixel aligned with dst(0, 0); the caller provides the two-pixel frame
// around the region. Steps in bytes; src and dst must not overlap. Rows run in parallel.
// Returns nxpStsNullPtrErr, nxpStsSizeErr (a size below 1) or nxpStsNoErr.
int nxpFilterMedianColor5x5_32f_C3R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi);
