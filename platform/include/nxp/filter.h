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
