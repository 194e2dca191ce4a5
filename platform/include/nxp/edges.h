#pragma once
// Sobel derivatives and Canny edges of 8-bit planes. Plain loops (no thread pool of their own),
// so callers may run them on several planes at once from a parallel loop.
#include <cstdint>

#include "nxp/status.h"

// Sobel derivative of an 8-bit plane into 16-bit, samples outside the plane repeating the
// nearest border sample. maskSize 3: [-1 0 1] across x [1 2 1] down (and transposed for y);
// maskSize 5: [-1 -2 0 2 1] x [1 4 6 4 1]. Horiz gives d/dx (right minus left), Vert d/dy
// (lower minus upper); results saturate to 16 bits.
// Returns nxpStsNullPtrErr, nxpStsSizeErr (a size below 1) or nxpStsBadArgErr (another mask).
int nxpFilterSobelHoriz_8u16s_C1R(const std::uint8_t* src, int srcStep, std::int16_t* dst, int dstStep,
                                  NxpSize size, int maskSize);
int nxpFilterSobelVert_8u16s_C1R(const std::uint8_t* src, int srcStep, std::int16_t* dst, int dstStep,
                                 NxpSize size, int maskSize);

// Canny edges from the two derivatives: magnitude |dx| + |dy|, non-maximum suppression along the
// gradient direction (four sectors), then hysteresis: pixels above `high` start edges that grow
// through 8-connected pixels above `low`. dst: 255 on edges, 0 elsewhere.
// Returns nxpStsNullPtrErr, nxpStsSizeErr, nxpStsBadArgErr (low > high) or nxpStsNoErr.
int nxpCanny_16s8u_C1R(const std::int16_t* dx, int dxStep, const std::int16_t* dy, int dyStep, std::uint8_t* dst,
                       int dstStep, NxpSize size, float low, float high);
