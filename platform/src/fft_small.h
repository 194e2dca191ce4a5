#pragma once
// Two-dimensional real transforms of small power-of-two images in the packed layout of fft.h,
// computed on the calling thread. The butterflies work on whole rows of a split real/imaginary
// layout, so that the compiler turns them into vector operations; a tile of a convolution walk
// takes a fraction of the time of a general transform.

// Whether the fast transforms handle an image of this size (both sides 4 .. 256).
bool smallFftHandles(int width, int height);
// Forward transform of the real image into the packed spectrum, every value times `scale`.
// src and dst may be the same image; steps are in bytes.
void smallFftForward(const float* src, int srcStep, float* dst, int dstStep, int width, int height, float scale);
// Inverse transform of a packed spectrum into the real image, every value times `scale`.
void smallFftInverse(const float* src, int srcStep, float* dst, int dstStep, int width, int height, float scale);
