#pragma once
// Thresholds and comparisons of one-channel planes.
#include <cstdint>

#include "nxp/status.h"

enum NxpCmpOp { nxpCmpLess, nxpCmpLessEq, nxpCmpEq, nxpCmpGreaterEq, nxpCmpGreater };

// In place: every sample below `threshold` becomes `value`; the others stay.
// Returns nxpStsNullPtrErr, nxpStsSizeErr (a size below 1) or nxpStsNoErr.
int nxpThreshold_LTVal_16s_C1IR(std::int16_t* data, int step, NxpSize size, std::int16_t threshold,
                                std::int16_t value);

// dst = 255 where (src op value) holds, else 0. Status codes as above, nxpStsBadArgErr for
// an unknown op.
int nxpCompareC_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t value, std::uint8_t* dst,
                       int dstStep, NxpSize size, NxpCmpOp op);
