#pragma once
// Fixed small-kernel filters of 8-bit one-channel planes. `src` points at the source sample
// aligned with dst(0, 0); kernels read beyond the region, and the caller provides those
// samples (a frame around the region). src and dst must not overlap.
#include <cstdint>

#include "nxp/status.h"

// (1 2 1 / 2 4 2 / 1 2 1) / 16, rounded to nearest (halves up); needs a 1-pixel frame.
int nxpFilterGauss3x3_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                             NxpSize roi);
// Rows 2 7 12 7 2 / 7 31 52 31 7 / 12 52 127 52 12 / 7 31 52 31 7 / 2 7 12 7 2 over their sum
// 571, rounded to nearest (halves up); needs a 2-pixel frame.
int nxpFilterGauss5x5_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                             NxpSize roi);
// 3x3 minimum (erosion) and maximum (dilation); need a 1-pixel frame.
int nxpFilterMin3x3_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi);
int nxpFilterMax3x3_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi);
// Maximum over a mask.width x mask.height window whose top-left lies at (x - anchorX,
// y - anchorY), reading only the roi itself: positions outside it count as 0. dst may not
// overlap src.
int nxpFilterMaxBorderZero_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                                  NxpSize roi, NxpSize mask, int anchorX, int anchorY);
