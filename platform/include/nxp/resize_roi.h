#pragma once
// Square-pixel resampling of one-channel images.
#include <cstdint>

#include "nxp/status.h"

struct NxpRect {
    int x, y, width, height;
};

enum NxpRoiInterpolation {
    nxpInterCubic = 4,  // Catmull-Rom cubic through pixel centres, edge samples repeated
    nxpInterSuper = 8,  // super-sampling: area-weighted mean of the covered source pixels
};

// Pixels are unit squares; destination coordinate = factor * source coordinate + shift, on
// both axes, in image coordinates (not relative to the rectangles). Only source pixels inside
// `srcRoi` (clipped to the image) are read, only destination pixels inside `dstRoi` written:
// - super-sampling: a destination pixel is the mean of the source pixels its square covers,
//   weighted by covered area; pixels that cover no source pixel of the rectangle are left as
//   they are. Integer reductions (factor 1/k with whole shifts) average exact k x k blocks.
// - cubic: the destination pixel centre maps back into the source; pixels whose centre falls
//   outside the source rectangle are left as they are, taps past its edges repeat the edge.
// Results are rounded to nearest, ties to even, then saturated. `buffer` must hold at least
// the size given by nxpiResizeGetBufSize (work rows themselves are allocated per thread).
// Status: nxpStsNullPtrErr, nxpStsSizeErr (empty image or rectangle), nxpStsStepErr,
// nxpStsBadArgErr (factor not positive or not finite, unknown interpolation).
NxpStatus nxpiResizeGetBufSize(NxpRect srcRoi, NxpRect dstRoi, int nChannel, int interpolation, int* size_p);
NxpStatus nxpiResizeSqrPixel_8u_C1R(const std::uint8_t* src, NxpSize srcSize, int srcStep, NxpRect srcRoi,
                                    std::uint8_t* dst, int dstStep, NxpRect dstRoi, double xFactor,
                                    double yFactor, double xShift, double yShift, int interpolation,
                                    std::uint8_t* buffer);
NxpStatus nxpiResizeSqrPixel_16s_C1R(const std::int16_t* src, NxpSize srcSize, int srcStep, NxpRect srcRoi,
                                     std::int16_t* dst, int dstStep, NxpRect dstRoi, double xFactor,
                                     double yFactor, double xShift, double yShift, int interpolation,
                                     std::uint8_t* buffer);
