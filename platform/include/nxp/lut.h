#pragma once
// Look-up tables.
#include <cstdint>

#include "nxp/status.h"

// Palette look-up: dst = table[src & (2^nBitSize - 1)]; the table has 2^nBitSize entries.
// Returns nxpStsNullPtrErr, nxpStsSizeErr (a size below 1), nxpStsBadArgErr (nBitSize outside
// 1..8) or nxpStsNoErr. src and dst may be the same plane.
int nxpLUTPalette_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize size,
                         const std::uint8_t* table, int nBitSize);
