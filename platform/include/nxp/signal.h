#pragma once
// One-dimensional signal primitives.
#include "nxp/status.h"

// Multiplies v[0..len-1] in place by the Blackman window of parameter alpha:
// w[k] = (alpha + 1)/2 - 0.5*cos(2*pi*k/(len - 1)) - (alpha/2)*cos(4*pi*k/(len - 1)),
// evaluated in double precision and rounded to float before the product. Needs len >= 3
// (nxpStsSizeErr otherwise, v unchanged); nxpStsNullPtrErr for a null v.
NxpStatus nxpsWinBlackman_32f_I(float* v, int len, float alpha);
