#pragma once
// Baseline JPEG quantisation and the 8 x 8 DCT round trip of 8-bit blocks.
#include <cstdint>

#include "nxp/status.h"

// Example quantisation tables of the JPEG standard (luminance, chrominance), natural order.
extern const std::uint8_t nxpJpegLumaQuant[64];
extern const std::uint8_t nxpJpegChromaQuant[64];

// Scales a raw table in place by the usual quality rule: s = 5000/quality below 50, else
// 200 - 2*quality; entry = (entry*s + 50)/100 limited to 1..255. quality <= 0 leaves it as it is.
NxpStatus nxpiQuantFwdRawTableInit_JPEG_8u(std::uint8_t* raw, int quality);
// Level shift (-128), orthonormal 8 x 8 DCT and quantisation (rounded to nearest) of one block
// into 64 coefficients in natural order; `table` holds the 64 quantisers.
NxpStatus nxpiDCTQuantFwd8x8LS_JPEG_8u16s_C1R(const std::uint8_t* src, int srcStep, std::int16_t* coeffs,
                                              const std::uint16_t* table);
// Dequantisation, inverse DCT, level shift (+128), rounding and saturation to 0..255.
NxpStatus nxpiDCTQuantInv8x8LS_JPEG_16s8u_C1R(const std::int16_t* coeffs, std::uint8_t* dst, int dstStep,
                                              const std::uint16_t* table);
