#pragma once
// Bit-depth reduction with error diffusion.
#include <cstdint>

#include "nxp/status.h"

// 16-bit unsigned to 8-bit with `levels` output levels (2..256) by Floyd-Steinberg error
// diffusion in raster order; `noise` (0..100 per cent of one output step) adds a fixed-seed
// uniform dither before quantising. Returns nxpStsNullPtrErr, nxpStsSizeErr, nxpStsBadArgErr
// (levels or noise out of range) or nxpStsNoErr.
int nxpReduceBits_16u8u_C1R(const std::uint16_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi,
                            int noise, int levels);
// The text of a status code.
const char* nxpGetStatusString(int status);
