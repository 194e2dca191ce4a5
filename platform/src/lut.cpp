/*
 * Maps each pixel of an 8-bit plane through a lookup table, indexed by the low nBitSize bits of
 * the sample.
 */
#include "nxp/lut.h"

#include <cstddef>

int nxpLUTPalette_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize size,
                         const std::uint8_t* table, int nBitSize) {
    if (!src || !dst || !table) return nxpStsNullPtrErr;
    if (size.width < 1 || size.height < 1) return nxpStsSizeErr;
    if (nBitSize < 1 || nBitSize > 8) return nxpStsBadArgErr;
    // With nBitSize = 4 the mask is 15, so sample 0x53 reads entry 3; the table needs 1 <<
    // nBitSize entries.
    const unsigned bits = (1u << nBitSize) - 1u;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < size.height; ++y) {
        const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcStep;
        std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        for (int x = 0; x < size.width; ++x) d[x] = table[s[x] & bits];
    }
    return nxpStsNoErr;
}
