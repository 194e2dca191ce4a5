/*
 * Copies, fills, type conversions, scaling, addition and per-channel limits for 8-bit, 16-bit and
 * float images. Typed entry points are mostly thin wrappers that let the pointer types select a
 * template: copyRows, toFloat, fromFloat or threshold3. Arguments go through checkArgs before any
 * pixel is written, and a failing status is returned as it is. Rows are then handled
 * independently, in parallel when manyPixels allows it.
 */
#include "nxp/convert.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <opencv2/core.hpp>

#include "rows.h"

using nxp_detail::checkArgs;
using nxp_detail::manyPixels;
using nxp_detail::rowAt;

namespace {

template <typename T>
NxpStatus copyRows(const T* src, int srcStep, T* dst, int dstStep, NxpSize roi) {
    const NxpStatus st = checkArgs(src, srcStep, sizeof(T), dst, dstStep, sizeof(T), roi);
    if (st != nxpStsNoErr) return st;
    // Copying an image onto itself has nothing to do, and memcpy must not be given overlapping
    // ranges. Any other overlap between source and destination is up to the caller to avoid.
    if (src == dst && srcStep == dstStep) return nxpStsNoErr;
    // Only the region's own bytes are copied, so row padding and pixels beyond the region keep
    // their content.
    const std::size_t bytes = static_cast<std::size_t>(roi.width) * sizeof(T);
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) std::memcpy(rowAt(dst, dstStep, y), rowAt(src, srcStep, y), bytes);
    return nxpStsNoErr;
}

// Values are not rescaled: 255 becomes 255.0. A float holds every 8-bit and 16-bit integer
// exactly, so nothing is lost. Samples grow in size, so the two images must not share memory.
template <typename S>
NxpStatus toFloat(const S* src, int srcStep, float* dst, int dstStep, NxpSize roi) {
    const NxpStatus st = checkArgs(src, srcStep, sizeof(S), dst, dstStep, sizeof(float), roi);
    if (st != nxpStsNoErr) return st;
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        const S* s = rowAt(src, srcStep, y);
        float* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) d[x] = static_cast<float>(s[x]);
    }
    return nxpStsNoErr;
}

// Drops the fraction towards zero and clamps to the range of D: for 8 bits 3.9 gives 3, 300 gives
// 255 and -5 gives 0.
template <typename D>
D truncSaturate(float v) {
    // NaN would fail both range tests below and reach the cast, whose result would be undefined.
    if (std::isnan(v)) return 0;
    constexpr float lo = static_cast<float>(std::numeric_limits<D>::min());
    constexpr float hi = static_cast<float>(std::numeric_limits<D>::max());
    // The limits are tested before the cast because converting an out-of-range float to an integer
    // is undefined.
    if (v <= lo) return std::numeric_limits<D>::min();
    if (v >= hi) return std::numeric_limits<D>::max();
    return static_cast<D>(v);
}

// Rounds to nearest for nxpRndNear and truncates for any other mode. Both paths saturate and turn
// NaN into 0.
template <typename D>
NxpStatus fromFloat(const float* src, int srcStep, D* dst, int dstStep, NxpSize roi, NxpRoundMode mode) {
    const NxpStatus st = checkArgs(src, srcStep, sizeof(float), dst, dstStep, sizeof(D), roi);
    if (st != nxpStsNoErr) return st;
    // The mode is tested once, outside the loops. Here 2.5 gives 2 and 3.5 gives 4, while
    // truncation would give 2 and 3. NaN is the only value that differs from itself, which is how
    // the loop detects it.
    if (mode == nxpRndNear) {
#pragma omp parallel for schedule(static) if (manyPixels(roi))
        for (int y = 0; y < roi.height; ++y) {
            const float* s = rowAt(src, srcStep, y);
            D* d = rowAt(dst, dstStep, y);
            // saturate_cast rounds with the SSE default mode: nearest, ties to even.
            for (int x = 0; x < roi.width; ++x) d[x] = s[x] == s[x] ? cv::saturate_cast<D>(s[x]) : D(0);
        }
        return nxpStsNoErr;
    }
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        const float* s = rowAt(src, srcStep, y);
        D* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) d[x] = truncSaturate<D>(s[x]);
    }
    return nxpStsNoErr;
}

// Applies op(sample, level) in place to interleaved three-channel pixels, with a separate level
// for each channel.
template <typename Op>
NxpStatus threshold3(float* p, int step, NxpSize roi, const float level[3], Op op) {
    const NxpStatus st = checkArgs(p, step, 3 * sizeof(float), p, step, 3 * sizeof(float), roi);
    if (st != nxpStsNoErr) return st;
    // Tested after the image arguments, so a bad image is reported ahead of a missing level array.
    if (!level) return nxpStsNullPtrErr;
    // Local copies keep the levels fixed while pixels are written through a pointer of the same
    // type.
    const float l0 = level[0], l1 = level[1], l2 = level[2];
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        float* r = rowAt(p, step, y);
        for (int x = 0; x < roi.width; ++x) {
            r[3 * x] = op(r[3 * x], l0);
            r[3 * x + 1] = op(r[3 * x + 1], l1);
            r[3 * x + 2] = op(r[3 * x + 2], l2);
        }
    }
    return nxpStsNoErr;
}

}  // namespace

NxpStatus nxpiCopy_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi) {
    return copyRows(src, srcStep, dst, dstStep, roi);
}
NxpStatus nxpiCopy_16s_C1R(const std::int16_t* src, int srcStep, std::int16_t* dst, int dstStep,
                           NxpSize roi) {
    return copyRows(src, srcStep, dst, dstStep, roi);
}
NxpStatus nxpiCopy_16u_C1R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep,
                           NxpSize roi) {
    return copyRows(src, srcStep, dst, dstStep, roi);
}
NxpStatus nxpiCopy_32f_C1R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi) {
    return copyRows(src, srcStep, dst, dstStep, roi);
}

// Writes one channel of an interleaved image and leaves the other two alone. dstChannel points at
// the wanted channel of the first pixel, so base + 1 fills the second channel.
NxpStatus nxpiCopy_32f_C1C3R(const float* src, int srcStep, float* dstChannel, int dstStep, NxpSize roi) {
    const NxpStatus st = checkArgs(src, srcStep, sizeof(float), dstChannel, dstStep, 3 * sizeof(float), roi);
    if (st != nxpStsNoErr) return st;
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        const float* s = rowAt(src, srcStep, y);
        float* d = rowAt(dstChannel, dstStep, y);
        for (int x = 0; x < roi.width; ++x) d[3 * x] = s[x];
    }
    return nxpStsNoErr;
}

// Reverse of nxpiCopy_32f_C1C3R: srcChannel selects the channel by its offset within the first
// pixel, and every third float is read from there.
NxpStatus nxpiCopy_32f_C3C1R(const float* srcChannel, int srcStep, float* dst, int dstStep, NxpSize roi) {
    const NxpStatus st = checkArgs(srcChannel, srcStep, 3 * sizeof(float), dst, dstStep, sizeof(float), roi);
    if (st != nxpStsNoErr) return st;
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        const float* s = rowAt(srcChannel, srcStep, y);
        float* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) d[x] = s[3 * x];
    }
    return nxpStsNoErr;
}

NxpStatus nxpiSet_8u_C1R(std::uint8_t value, std::uint8_t* dst, int dstStep, NxpSize roi) {
    // There is no source image, so the destination stands in for both sides of the check.
    const NxpStatus st = checkArgs(dst, dstStep, 1, dst, dstStep, 1, roi);
    if (st != nxpStsNoErr) return st;
    // One pixel is one byte, so the width is also the byte count for memset. Padding between rows
    // is left as it was.
    for (int y = 0; y < roi.height; ++y) std::memset(rowAt(dst, dstStep, y), value, roi.width);
    return nxpStsNoErr;
}

NxpStatus nxpiConvert_8u32f_C1R(const std::uint8_t* src, int srcStep, float* dst, int dstStep, NxpSize roi) {
    return toFloat(src, srcStep, dst, dstStep, roi);
}
NxpStatus nxpiConvert_16s32f_C1R(const std::int16_t* src, int srcStep, float* dst, int dstStep, NxpSize roi) {
    return toFloat(src, srcStep, dst, dstStep, roi);
}
NxpStatus nxpiConvert_16u32f_C1R(const std::uint16_t* src, int srcStep, float* dst, int dstStep,
                                 NxpSize roi) {
    return toFloat(src, srcStep, dst, dstStep, roi);
}
// The destination pointer type selects D, and with it the limits used for saturation.
NxpStatus nxpiConvert_32f8u_C1R(const float* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi,
                                NxpRoundMode mode) {
    return fromFloat(src, srcStep, dst, dstStep, roi, mode);
}
NxpStatus nxpiConvert_32f16s_C1R(const float* src, int srcStep, std::int16_t* dst, int dstStep, NxpSize roi,
                                 NxpRoundMode mode) {
    return fromFloat(src, srcStep, dst, dstStep, roi, mode);
}
NxpStatus nxpiConvert_32f16u_C1R(const float* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi,
                                 NxpRoundMode mode) {
    return fromFloat(src, srcStep, dst, dstStep, roi, mode);
}

NxpStatus nxpiMulC_32f_C1R(const float* src, int srcStep, float value, float* dst, int dstStep, NxpSize roi) {
    const NxpStatus st = checkArgs(src, srcStep, sizeof(float), dst, dstStep, sizeof(float), roi);
    if (st != nxpStsNoErr) return st;
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        const float* s = rowAt(src, srcStep, y);
        float* d = rowAt(dst, dstStep, y);
        // A plain float product with no clamping. Each sample is read before its own slot is
        // written, so source and destination may be the same image with the same step.
        for (int x = 0; x < roi.width; ++x) d[x] = s[x] * value;
    }
    return nxpStsNoErr;
}

NxpStatus nxpiAdd_32f_C1IR(const float* src, int srcStep, float* srcDst, int srcDstStep, NxpSize roi) {
    const NxpStatus st = checkArgs(src, srcStep, sizeof(float), srcDst, srcDstStep, sizeof(float), roi);
    if (st != nxpStsNoErr) return st;
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        const float* s = rowAt(src, srcStep, y);
        float* d = rowAt(srcDst, srcDstStep, y);
        // srcDst is both operand and result, so repeated calls accumulate into it.
        for (int x = 0; x < roi.width; ++x) d[x] = d[x] + s[x];
    }
    return nxpStsNoErr;
}

// Raises samples below the channel's level up to it: 0.2 with level 0.5 becomes 0.5. NaN fails the
// comparison and stays NaN.
NxpStatus nxpiThreshold_LT_32f_C3IR(float* srcDst, int step, NxpSize roi, const float level[3]) {
    return threshold3(srcDst, step, roi, level, [](float v, float l) { return v < l ? l : v; });
}
// Caps samples above the channel's level. Used together with nxpiThreshold_LT_32f_C3IR, it limits
// each channel to a range.
NxpStatus nxpiThreshold_GT_32f_C3IR(float* srcDst, int step, NxpSize roi, const float level[3]) {
    return threshold3(srcDst, step, roi, level, [](float v, float l) { return v > l ? l : v; });
}
