#pragma once
// Full two-dimensional convolution of float images.
#include "nxp/status.h"

// dst is (sh + kh - 1) x (sw + kw - 1): dst(i, j) = sum over u, v of k(u, v) src(i - u, j - v),
// everything outside both operands taken as zero. Steps in bytes; dst must not overlap the
// operands. Returns nxpStsNullPtrErr, nxpStsSizeErr (a size below 1) or nxpStsNoErr.
int nxpConvFull_32f_C1R(const float* src, int srcStep, NxpSize srcSize, const float* kernel, int kernelStep,
                        NxpSize kernelSize, float* dst, int dstStep);
