#pragma once
// Neighbourhood filters of one-channel planes.
#include <cstdint>

#include "nxp/status.h"

struct NxpPoint {
    int x;
    int y;
};

// Box (mean) filter. dst(y, x) = the mean of the mask.width x mask.height source window whose
// top-left sample is src(y - anchor.y, x - anchor.x), rounded to nearest (halves up). `src`
// points at the sample aligned with dst(0, 0); the window reaches beyond the dstRoi, and the
// caller provides those samples (a frame around the region). src and dst must not overlap.
// Returns nxpStsNullPtrErr, nxpStsSizeErr (a size below 1), nxpStsBadArgErr (an anchor
// outside the mask) or nxpStsNoErr.
int nxpFilterBox_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize dstRoi,
                        NxpSize mask, NxpPoint anchor);

// Separable one-dimensional filters (convolutions: the kernel is applied reversed).
// Row: dst(y, x) = sum_i kernel[i] * src(y, x + anchor - i); column: the same along y. `src`
// points at the sample aligned with dst(0, 0) and the window reaches beyond the region: the
// caller provides len - 1 - anchor samples before and anchor after it. Single-precision sums
// in tap order. Status: nxpStsNullPtrErr, nxpStsSizeErr (region or kernel below 1),
// nxpStsBadArgErr (anchor outside the kernel), nxpStsNoErr.
NxpStatus nxpiFilterRow_32f_C1R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi,
                                const float* kernel, int len, int anchor);
NxpStatus nxpiFilterColumn_32f_C1R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi,
                                   const float* kernel, int len, int anchor);

// Border types of the row-border pipeline.
enum NxpBorderType { nxpBorderConst = 0, nxpBorderRepl = 1, nxpBorderWrap = 2, nxpBorderMirrorR = 4 };
// Row stage of a separable pipeline: every source row (region width) is filtered with
// `kernel` (anchor as above) into the row dstRows[y]; samples beyond the left and right edges
// are synthesised by the border type (const: borderValue; repl: edge sample; wrap: periodic;
// mirrorR: mirrored with the edge sample repeated). 16-bit form: integer sums divided by
// `divisor` (rounded to nearest, ties away from zero) and saturated. Status as above, plus
// nxpStsDivisorErr for a divisor of 0.
NxpStatus nxpiFilterRowBorderPipeline_32f_C1R(const float* src, int srcStep, float** dstRows, NxpSize roi,
                                              const float* kernel, int len, int anchor, NxpBorderType border,
                                              float borderValue);
NxpStatus nxpiFilterRowBorderPipeline_16s_C1R(const std::int16_t* src, int srcStep, std::int16_t** dstRows,
                                              NxpSize roi, const std::int16_t* kernel, int len, int anchor,
                                              NxpBorderType border, std::int16_t borderValue, int divisor);
// Column stage: dst row y = sum_k kernel[k] * srcRows[y + len - 1 - k] (srcRows holds
// roi.height + len - 1 row pointers, region width samples each). 16-bit form as above.
NxpStatus nxpiFilterColumnPipeline_32f_C1R(const float* const* srcRows, float* dst, int dstStep, NxpSize roi,
                                           const float* kernel, int len);
NxpStatus nxpiFilterColumnPipeline_16s_C1R(const std::int16_t* const* srcRows, std::int16_t* dst, int dstStep,
                                           NxpSize roi, const std::int16_t* kernel, int len, int divisor);

// Medians of 16-bit planes; the window reaches beyond the region (the caller provides the
// frame). Cross: the centre and its 1 (mask 3) or 2 (mask 5) neighbours in each of the four
// directions; square: a maskW x maskH window with the anchor inside it. Status as above
// (nxpStsBadArgErr also for a cross mask other than 3 or 5).
NxpStatus nxpiFilterMedianCross_16s_C1R(const std::int16_t* src, int srcStep, std::int16_t* dst, int dstStep,
                                        NxpSize roi, int mask);
NxpStatus nxpiFilterMedian_16s_C1R(const std::int16_t* src, int srcStep, std::int16_t* dst, int dstStep,
                                   NxpSize roi, NxpSize mask, NxpPoint anchor);

// 3 x 3 maximum (dilate) or minimum (erode) in place over the region; the window reads one
// ring of samples around it, which is left unchanged. Status as above.
NxpStatus nxpiDilate3x3_32f_C1IR(float* srcDst, int step, NxpSize roi);
NxpStatus nxpiErode3x3_32f_C1IR(float* srcDst, int step, NxpSize roi);
