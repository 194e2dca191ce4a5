#pragma once
// Gaussian weights: one-dimensional kernels and square tables.
//
// Kernels centre tap i on offset i - n/2 (integer division) and take sigma as a standard
// deviation; tables centre on n * 0.5 - 0.5 and take `s` as a variance (the squared distance
// is divided by s). Tables come from nxpAlignedMalloc and are released with nxpAlignedFree;
// when the allocation fails (or n < 1) the int 108 is thrown and nothing is allocated.

// n taps of exp(-0.5 d^2 / sigma^2), normalised to sum 1; returns the sum before
// normalisation (0 and nothing written for n <= 0).
float computeGaussFilter(float* taps, int n, float sigma);
// n taps of trunc(exp(-0.5 d^2 / sigma^2) * scale), not normalised; returns their sum.
int computeGaussFilter(short* taps, int n, int scale, float sigma);
// n x n bytes trunc(255 exp(-0.5 d^2 / s)); 255 at the centre of an odd table.
unsigned char* creatGaussianMask_8u(int n, float s);
// n x n ints trunc((exp(-0.5 d^2 / s) - 1) * scale): 0 at the centre of an odd table, towards
// -scale far from it; the structuring function of the Gaussian grey-scale dilation (scale 255)
// and erosion (scale -255).
int* creatGaussianMorph_32s(int n, int scale, float s);
