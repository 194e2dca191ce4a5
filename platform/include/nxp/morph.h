#pragma once
// Grey-level morphology of 8-bit one-channel planes with a structuring function. Plain loops (no thread pool of their own),
// so callers may run them on several planes at once from a parallel loop.
#include <cstdint>

#include "nxp/status.h"

// Grey dilation (erosion) with a structuring function: dst(x) = max (min) over the n x n window
// of src(x + k) + h(k), saturated to 0..255; h is n x n ints, row by row, centred on (n/2, n/2);
// samples outside the plane repeat the nearest border sample. src and dst must not overlap.
// Returns nxpStsNullPtrErr, nxpStsSizeErr (a size below 1 or an even n) or nxpStsNoErr.
int nxpDilateStruct_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize size,
                           const std::int32_t* h, int n);
int nxpErodeStruct_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize size,
                          const std::int32_t* h, int n);
