#pragma once
// Valid two-dimensional convolution of 16-bit images with an integer divisor.
#include <cstdint>

#include "nxp/status.h"

// dst(i, j) = Σ_{u < kh, v < kw} k(u, v) · src(i + kh − 1 − u, j + kw − 1 − v) / divisor for the
// (sw − kw + 1) × (sh − kh + 1) positions where the mirrored kernel lies wholly inside src.
// The quotient is rounded to the nearest integer (halves away from zero) and saturated to int16.
// Only the nonzero kernel taps are visited, and runs of equal taps along a row, column or
// diagonal cost one addition each, so long thin kernels (motion lines) stay cheap. The sums are
// exact: kernels whose absolute weight sum exceeds 32767 (a line of more taps) are summed in 64
// bits instead of 32.
// Steps are in bytes. Returns nxpStsNullPtrErr for a null pointer, nxpStsSizeErr for a non-positive
// size, a kernel larger than src or tap weights whose absolute sum exceeds 2^47 - 1, nxpStsStepErr
// for a step below the row size and nxpStsDivisorErr for a divisor below 1; dst is not written then.
// dst must not overlap src.
int nxpConvValid_16s_C1R(const std::int16_t* src, int srcStep, NxpSize srcSize, const std::int16_t* kernel,
                         int kernelStep, NxpSize kernelSize, std::int16_t* dst, int dstStep, int divisor);

// One kernel tap of nxpConvValidTaps_16s_C1R: k(row, col) = weight.
struct NxpKernelTap {
    int row, col, weight;
};

// The same convolution for a kernel of kernelSize given as its nonzero taps (distinct positions
// inside the kernel), so a long thin kernel needs no dense matrix. Status as above; a tap
// outside the kernel gives nxpStsSizeErr.
int nxpConvValidTaps_16s_C1R(const std::int16_t* src, int srcStep, NxpSize srcSize, const NxpKernelTap* taps,
                             int tapCount, NxpSize kernelSize, std::int16_t* dst, int dstStep, int divisor);
