#pragma once
// 8 x 8 discrete cosine transforms of single-precision blocks.
#include "nxp/status.h"

// Orthonormal two-dimensional DCT-II (and its inverse) of one 8 x 8 block in place, rows
// `step` bytes apart: F(v, u) = C(u)C(v)/4 * sum_y sum_x f(y, x) cos((2x+1)u pi/16) cos((2y+1)v pi/16)
// with C(0) = 1/sqrt(2), otherwise 1. Status: nxpStsNullPtrErr, nxpStsStepErr, nxpStsNoErr.
NxpStatus nxpiDCT8x8Fwd_32f_C1I(float* block, int step);
NxpStatus nxpiDCT8x8Inv_32f_C1I(float* block, int step);
