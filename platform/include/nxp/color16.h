#pragma once
// Colour conversions of interleaved three-channel pixels (the vector library's RGB <-> HSV,
// HLS and CIE LUV of 16-bit pixels, 8-bit BGR to 16-bit CIE Lab, 16-bit grey and 8-bit YUV).
//
// Common contract: `src` and `dst` point at the first pixel, steps are in bytes, `roi` is the
// size in pixels. Every component is computed in double precision from the definitions given
// with each function, rounded to the nearest integer and saturated to the destination type.
// In-place calls (src == dst, equal steps) are allowed. Returns nxpStsNoErr, nxpStsNullPtrErr
// for a null pointer, nxpStsSizeErr for a non-positive size and nxpStsStepErr for a step
// smaller than a row.
#include <cstdint>

#include "nxp/status.h"

// Signature shared by the 16-bit three-channel converters, so callers can select one by code.
typedef int (*NxpColor16Fn)(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep,
                            NxpSize roi);

// HSV, channels H, S, V. With r, g, b, max, min in 0..1: V = max; S = (max - min) / max (0 for
// black); H in sixths of a turn ((G - B) / (max - min) when R is the maximum, 2 + (B - R) / ...
// when G is, 4 + (R - G) / ... otherwise, plus 6 when negative, 0 for grey) times 10922.5.
int nxpRGBToHSV_16u_C3R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi);
// Exact inverse of nxpRGBToHSV_16u_C3R.
int nxpHSVToRGB_16u_C3R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi);

// HLS, channels H, L, S. L = (max + min) / 2; S = (max - min) / (max + min) for L <= 0.5, else
// (max - min) / (2 - max - min), 0 for grey; H as for HSV.
int nxpRGBToHLS_16u_C3R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi);
// Exact inverse of nxpRGBToHLS_16u_C3R.
int nxpHLSToRGB_16u_C3R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi);

// CIE LUV of linear RGB (no gamma removal), channels L, U, V. XYZ from the rows
// (0.412453, 0.357580, 0.180423), (0.212671, 0.715160, 0.072169), (0.019334, 0.119193, 0.950227);
// L = 116 Y^(1/3) - 16 for Y > 0.008856, else 903.3 Y; u' = 4X / (X + 15Y + 3Z),
// v' = 9Y / (X + 15Y + 3Z) (0 for black); U = 13 L (u' - 0.197839), V = 13 L (v' - 0.468342);
// stored as L * 655.35, (U + 134) * 65535 / 354, (V + 140) * 65535 / 262.
int nxpRGBToLUV_16u_C3R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi);
// Inverse of nxpRGBToLUV_16u_C3R through the inverse matrix; RGB saturated to 0..65535.
int nxpLUVToRGB_16u_C3R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi);

// 8-bit B, G, R to 16-bit CIE Lab: XYZ from the LUV matrix applied to R, G, B / 255, X divided by
// 0.950456 and Z by 1.088754; f(t) = t^(1/3) for t > 0.008856, else 7.787 t + 16/116;
// L as for LUV, a = 500 (f(X) - f(Y)), b = 200 (f(Y) - f(Z)); stored as L * 655.35,
// (a + 128) * 255, (b + 128) * 255.
int nxpBGRToLab_8u16u_C3R(const std::uint8_t* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi);

// 16-bit grey: 0.299 R + 0.587 G + 0.114 B into one channel.
int nxpRGBToGray_16u_C3C1R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep,
                           NxpSize roi);

// 8-bit YUV: Y = 0.299 R + 0.587 G + 0.114 B; U = -0.147 R - 0.289 G + 0.436 B + 128;
// V = 0.615 R - 0.515 G - 0.100 B + 128.
int nxpRGBToYUV_8u_C3R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi);
// R = Y + 1.140 (V - 128); G = Y - 0.394 (U - 128) - 0.581 (V - 128); B = Y + 2.032 (U - 128).
int nxpYUVToRGB_8u_C3R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi);
