#pragma once
// Separable Gaussian and separable filters with border modes.
#include <cstdint>

#include "img.h"
#include "nxp/status.h"

// Smooths a float plane in place: a vertical pass (kernel size 2*(int(4 sigmaY)/2) + 3) into a
// work plane, then a horizontal pass (int(4 sigmaX) made odd) back, each of 5..17 taps, for a
// sigma above 0.4. Each pass leaves a frame of its radius unfiltered; a pass whose kernel is
// longer than the plane leaves the plane unchanged in that direction. Returns the largest
// radius of a pass that ran, 0 when none ran.
int guassFilter(GIMG<float>* plane, float sigmaX, float sigmaY);

// Filters a width x height region with kernelX along rows, then kernelY along columns, into
// dst of the same size. Border modes: 0 constant (borderValue), 1 replicate, 2 mirror with the
// edge repeated, 3 wrap; rows beyond the edges follow the mode however tall the kernel is.
// Returns 0, -9 when work memory is short, -121 for another mode, or the first negative status
// of the filter stages. The 16-bit form divides the integer sums by `divisor`.
int filterSeparableBorder_32f(const float* src, int srcStep, float* dst, int dstStep, NxpSize size,
                              const float* kernelY, int lenY, const float* kernelX, int lenX, int borderMode,
                              float borderValue);
int filterSeparableBorder_16s(const std::int16_t* src, int srcStep, std::int16_t* dst, int dstStep,
                              NxpSize size, const std::int16_t* kernelY, int lenY,
                              const std::int16_t* kernelX, int lenX, int borderMode, std::int16_t borderValue,
                              int divisor);
