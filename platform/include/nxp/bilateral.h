#pragma once
// Gaussian bilateral filter of 8-bit one-channel images over a square window (the vector
// library's bilateral filter with a sampling step in the kernel).
#include <cstdint>

#include "nxp/status.h"

// For every pixel p of the `roi`:
//   dst(p) = sum w(p, q) I(q) / sum w(p, q) over the positions q = p + (dx, dy) with dx, dy in
//   -radius .. radius that are whole multiples of `stepInKernel` (1 = every position), where
//   w(p, q) = exp(-|p - q|^2 / (2 posSquareSigma)) * exp(-(I(p) - I(q))^2 / (2 valSquareSigma)),
// rounded to the nearest integer. `src` points at the first pixel of the roi and must have
// `radius` readable pixels on every side (the caller's bordered copy). Weights and sums are in
// single precision. dst must not overlap the source image.
// Returns nxpStsNoErr; nxpStsNullPtrErr, nxpStsSizeErr (non-positive size or radius < 1),
// nxpStsStepErr, or nxpStsBadArgErr (step < 1, a sigma that is not positive) without work.
int nxpFilterBilateralGauss_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                                   NxpSize roi, int radius, int stepInKernel, float valSquareSigma,
                                   float posSquareSigma);
