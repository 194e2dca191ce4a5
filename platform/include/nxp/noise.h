#pragma once
// Seeded random noise.
#include <cstdint>

#include "nxp/status.h"

// Adds independent Gaussian values of the given mean and standard deviation to every sample,
// row by row. The sequence depends only on *seed_p (the same seed gives the same values on
// every call and machine); *seed_p is then advanced so that a following call continues with
// fresh values. Returns nxpStsNullPtrErr, nxpStsSizeErr (a size below 1), nxpStsBadArgErr (a
// negative or non-finite deviation) or nxpStsNoErr.
int nxpAddRandGauss_32f_C1IR(float* data, int step, NxpSize size, float mean, float stdDev,
                             unsigned int* seed_p);
