#pragma once
// Five-tap filter along a stack of equally sized float images, in place: image i (2 <= i <
// count - 2) becomes w0*p(i-2) + w1*p(i-1) + w2*p(i) + w3*p(i+1) + w4*p(i+2) of the unfiltered
// images p, summed in single precision as ((((w2 p_i + w0 p_i-2) + w1 p_i-1) + w3 p_i+1) + w4 p_i+2).
// The first two and last two images keep their values. Returns 0.
#include "img.h"

int stackFilter5_32f(GIMG<float>* const* images, int count, const float* weights);
int stackFilter5_32fC3(IMG3<float>* const* images, int count, const float* weights);
