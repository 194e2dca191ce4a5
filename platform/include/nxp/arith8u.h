#pragma once
// Scaled 8-bit arithmetic of one-channel planes. "Sfs" results are x / 2^scale rounded to
// nearest with halves to even, then saturated to 0..255.
#include <cstdint>

#include "nxp/status.h"

// data = data * value / 2^scale (in place).
int nxpMulC_8u_C1IRSfs(std::uint8_t value, std::uint8_t* data, int step, NxpSize roi, int scale);
// dst = src1 * src2 / 2^scale.
int nxpMul_8u_C1RSfs(const std::uint8_t* src1, int src1Step, const std::uint8_t* src2, int src2Step,
                     std::uint8_t* dst, int dstStep, NxpSize roi, int scale);
// data = max(data - value, 0) (in place).
int nxpSubC_8u_C1IR(std::uint8_t value, std::uint8_t* data, int step, NxpSize roi);
// data = min(data + src, 255) (in place).
int nxpAdd_8u_C1IR(const std::uint8_t* src, int srcStep, std::uint8_t* data, int step, NxpSize roi);
// dst = max(src1 - src2, 0).
int nxpSub_8u_C1R(const std::uint8_t* src1, int src1Step, const std::uint8_t* src2, int src2Step,
                  std::uint8_t* dst, int dstStep, NxpSize roi);

// Rounds x / 2^scale to nearest, halves to even (scale >= 0).
inline unsigned nxpRoundShiftEven(unsigned x, int scale) {
    if (scale <= 0) return x;
    const unsigned q = x >> scale, r = x & ((1u << scale) - 1u), h = 1u << (scale - 1);
    return (r > h || (r == h && (q & 1u))) ? q + 1u : q;
}
