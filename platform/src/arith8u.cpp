/*
 * Arithmetic on single-channel 8-bit images whose results are clamped to 0..255 instead of
 * wrapping. Each entry point runs check first and returns its status before touching a pixel, then
 * walks the region row by row through rowAt. Rows do not depend on each other, so OpenMP may split
 * them across threads when manyPixels allows it. Row steps are not validated here, so the caller
 * must pass steps that fit the region.
 */
#include "nxp/arith8u.h"

#include <algorithm>

#include "rows.h"

using nxp_detail::manyPixels;
using nxp_detail::rowAt;

namespace {
// In-place callers pass the same pointer twice, and functions with a separate destination test
// that pointer themselves. An empty region is reported as an error, not treated as a no-op.
int check(const void* a, const void* b, NxpSize roi) {
    if (!a || !b) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1) return nxpStsSizeErr;
    return nxpStsNoErr;
}
// Only the upper bound needs a test because the argument is unsigned.
inline std::uint8_t sat(unsigned v) { return static_cast<std::uint8_t>(std::min(v, 255u)); }
}  // namespace

int nxpMulC_8u_C1IRSfs(std::uint8_t value, std::uint8_t* data, int step, NxpSize roi, int scale) {
    if (int s = check(data, data, roi)) return s;
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        std::uint8_t* d = rowAt(data, step, y);
        // The product is at most 255 * 255 = 65025, so it fits in unsigned. Scaling comes before
        // the clamp; the other order would cut large products to 255 first.
        for (int x = 0; x < roi.width; ++x) d[x] = sat(nxpRoundShiftEven(unsigned(d[x]) * value, scale));
    }
    return nxpStsNoErr;
}

int nxpMul_8u_C1RSfs(const std::uint8_t* src1, int src1Step, const std::uint8_t* src2, int src2Step,
                     std::uint8_t* dst, int dstStep, NxpSize roi, int scale) {
    if (int s = check(src1, src2, roi)) return s;
    if (!dst) return nxpStsNullPtrErr;
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        const std::uint8_t* a = rowAt(src1, src1Step, y);
        const std::uint8_t* b = rowAt(src2, src2Step, y);
        std::uint8_t* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) d[x] = sat(nxpRoundShiftEven(unsigned(a[x]) * b[x], scale));
    }
    return nxpStsNoErr;
}

int nxpSubC_8u_C1IR(std::uint8_t value, std::uint8_t* data, int step, NxpSize roi) {
    if (int s = check(data, data, roi)) return s;
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        std::uint8_t* d = rowAt(data, step, y);
        // Comparing first floors the result at 0: 10 - 30 gives 0, where the cast alone would wrap
        // to 236.
        for (int x = 0; x < roi.width; ++x) d[x] = d[x] > value ? std::uint8_t(d[x] - value) : 0;
    }
    return nxpStsNoErr;
}

int nxpAdd_8u_C1IR(const std::uint8_t* src, int srcStep, std::uint8_t* data, int step, NxpSize roi) {
    if (int s = check(src, data, roi)) return s;
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        const std::uint8_t* a = rowAt(src, srcStep, y);
        std::uint8_t* d = rowAt(data, step, y);
        // Widening to unsigned keeps the carry for sat to see: 200 + 100 is 300 and is stored as
        // 255.
        for (int x = 0; x < roi.width; ++x) d[x] = sat(unsigned(d[x]) + a[x]);
    }
    return nxpStsNoErr;
}

int nxpSub_8u_C1R(const std::uint8_t* src1, int src1Step, const std::uint8_t* src2, int src2Step,
                  std::uint8_t* dst, int dstStep, NxpSize roi) {
    if (int s = check(src1, src2, roi)) return s;
    if (!dst) return nxpStsNullPtrErr;
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        const std::uint8_t* a = rowAt(src1, src1Step, y);
        const std::uint8_t* b = rowAt(src2, src2Step, y);
        std::uint8_t* d = rowAt(dst, dstStep, y);
        // The second source is subtracted from the first, so swapping them changes the result.
        for (int x = 0; x < roi.width; ++x) d[x] = a[x] > b[x] ? std::uint8_t(a[x] - b[x]) : 0;
    }
    return nxpStsNoErr;
}
