#pragma once
// In-place 3 x 3 morphology and 1-D medians of 8-bit planes over a region whose neighbours
// outside the region are read (the caller provides that frame) and left unchanged. Every output
// sample is computed from the samples as they were before the call.
#include <cstdint>

#include "nxp/status.h"

NxpStatus nxpiDilate3x3_8u_C1IR(std::uint8_t* srcDst, int step, NxpSize roi);
NxpStatus nxpiErode3x3_8u_C1IR(std::uint8_t* srcDst, int step, NxpSize roi);
// Median of `mask` (3 or 5) samples along the row (Horiz) or the column (Vert), centred.
NxpStatus nxpiFilterMedianHoriz_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                                       NxpSize roi, int mask);
NxpStatus nxpiFilterMedianVert_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                                      NxpSize roi, int mask);
// Cross-shaped median (mask 3 or 5: the centre and 1 or 2 neighbours in each direction).
NxpStatus nxpiFilterMedianCross_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                                       NxpSize roi, int mask);
