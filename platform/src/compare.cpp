/*
 * Per-pixel comparisons against a constant: one function replaces low 16-bit samples in place, the
 * other writes an 8-bit mask of 0 and 255. The mask function chooses its operator once and passes
 * it as a lambda to compareRows, so the pixel loop does not switch on it. Pointers and size are
 * checked, but steps are the caller's responsibility.
 */
#include "nxp/compare.h"

#include <cstddef>

#include "rows.h"

using nxp_detail::rowAt;

namespace {

// Each lambda has its own type and so gets its own instance of this loop. A match sets every bit
// of the mask byte.
template <typename Op>
void compareRows(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize size, Op op) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < size.height; ++y) {
        const std::uint8_t* s = rowAt(src, srcStep, y);
        std::uint8_t* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < size.width; ++x) d[x] = op(s[x]) ? 255 : 0;
    }
}
}  // namespace

int nxpThreshold_LTVal_16s_C1IR(std::int16_t* data, int step, NxpSize size, std::int16_t threshold,
                                std::int16_t value) {
    if (!data) return nxpStsNullPtrErr;
    if (size.width < 1 || size.height < 1) return nxpStsSizeErr;
#pragma omp parallel for schedule(static)
    // The test is strict: with threshold -100, a sample of -101 is replaced and -100 stays.
    for (int y = 0; y < size.height; ++y) {
        std::int16_t* r = rowAt(data, step, y);
        for (int x = 0; x < size.width; ++x)
            if (r[x] < threshold) r[x] = value;
    }
    return nxpStsNoErr;
}

int nxpCompareC_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t value, std::uint8_t* dst,
                       int dstStep, NxpSize size, NxpCmpOp op) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (size.width < 1 || size.height < 1) return nxpStsSizeErr;
    switch (op) {
        case nxpCmpLess:
            // The image sample is the left operand, so sample 10 against value 20 matches here.
            compareRows(src, srcStep, dst, dstStep, size, [value](std::uint8_t v) { return v < value; });
            break;
        case nxpCmpLessEq:
            compareRows(src, srcStep, dst, dstStep, size, [value](std::uint8_t v) { return v <= value; });
            break;
        case nxpCmpEq:
            compareRows(src, srcStep, dst, dstStep, size, [value](std::uint8_t v) { return v == value; });
            break;
        case nxpCmpGreaterEq:
            compareRows(src, srcStep, dst, dstStep, size, [value](std::uint8_t v) { return v >= value; });
            break;
        case nxpCmpGreater:
            compareRows(src, srcStep, dst, dstStep, size, [value](std::uint8_t v) { return v > value; });
            break;
        // An unknown operator is rejected before the destination is touched.
        default:
            return nxpStsBadArgErr;
    }
    return nxpStsNoErr;
}
