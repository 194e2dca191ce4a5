#pragma once
// Copies, fills, depth conversions and single-precision arithmetic over image regions.
// Every function takes row steps in bytes and a region size in pixels, touches only that
// region, and returns nxpStsNullPtrErr for a null pointer, nxpStsSizeErr for a region with a
// side below 1 and nxpStsStepErr for a step shorter than a row; nothing is written then.
#include <cstdint>

#include "nxp/status.h"

enum NxpRoundMode {
    nxpRndZero = 0,  // truncate toward zero
    nxpRndNear = 1,  // nearest, ties to even
};

// Sample-exact copies; source and destination regions must not overlap unless identical.
NxpStatus nxpiCopy_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi);
NxpStatus nxpiCopy_16s_C1R(const std::int16_t* src, int srcStep, std::int16_t* dst, int dstStep, NxpSize roi);
NxpStatus nxpiCopy_16u_C1R(const std::uint16_t* src, int srcStep, std::uint16_t* dst, int dstStep,
                           NxpSize roi);
NxpStatus nxpiCopy_32f_C1R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi);
// One plane into one channel of a three-channel image: `dstChannel` points at the wanted
// channel of the first pixel; the other two channels are not touched.
NxpStatus nxpiCopy_32f_C1C3R(const float* src, int srcStep, float* dstChannel, int dstStep, NxpSize roi);
// One channel of a three-channel image into a plane: `srcChannel` points at the channel.
NxpStatus nxpiCopy_32f_C3C1R(const float* srcChannel, int srcStep, float* dst, int dstStep, NxpSize roi);

// Sets every sample of the region to `value`.
NxpStatus nxpiSet_8u_C1R(std::uint8_t value, std::uint8_t* dst, int dstStep, NxpSize roi);

// Integer to float: exact.
NxpStatus nxpiConvert_8u32f_C1R(const std::uint8_t* src, int srcStep, float* dst, int dstStep, NxpSize roi);
NxpStatus nxpiConvert_16s32f_C1R(const std::int16_t* src, int srcStep, float* dst, int dstStep, NxpSize roi);
NxpStatus nxpiConvert_16u32f_C1R(const std::uint16_t* src, int srcStep, float* dst, int dstStep, NxpSize roi);
// Float to integer: rounded as `mode` says (nearest: ties to even), then saturated to the
// target range; NaN becomes 0.
NxpStatus nxpiConvert_32f8u_C1R(const float* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi,
                                NxpRoundMode mode);
NxpStatus nxpiConvert_32f16s_C1R(const float* src, int srcStep, std::int16_t* dst, int dstStep, NxpSize roi,
                                 NxpRoundMode mode);
NxpStatus nxpiConvert_32f16u_C1R(const float* src, int srcStep, std::uint16_t* dst, int dstStep, NxpSize roi,
                                 NxpRoundMode mode);

// dst = src * value, single precision.
NxpStatus nxpiMulC_32f_C1R(const float* src, int srcStep, float value, float* dst, int dstStep, NxpSize roi);
// srcDst = srcDst + src, single precision.
NxpStatus nxpiAdd_32f_C1IR(const float* src, int srcStep, float* srcDst, int srcDstStep, NxpSize roi);
// Three-channel clamps in place: samples of channel k below (above) level[k] become level[k].
NxpStatus nxpiThreshold_LT_32f_C3IR(float* srcDst, int step, NxpSize roi, const float level[3]);
NxpStatus nxpiThreshold_GT_32f_C3IR(float* srcDst, int step, NxpSize roi, const float level[3]);
