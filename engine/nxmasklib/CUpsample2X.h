#pragma once
// Guided two-times upsampling of 8-bit alpha planes, and the moves of one 2x2 sampling phase
// between a full-resolution image and a half-resolution one.
#include "img.h"

// dst(x, y) = src(x0 + 2x, y0 + 2y) over the counts of the phase rule. Returns 1.
int getHalfImage(GIMG<unsigned char>* src, int x0, int y0, GIMG<unsigned char>* dst);
int getHalfImage(GIMG<float>* src, int x0, int y0, GIMG<float>* dst);
// full(x0 + 2x, y0 + 2y) = half(x, y). Returns 1.
int putHalfImage(GIMG<unsigned char>* half, GIMG<unsigned char>* full, int x0, int y0);
int putHalfImage(GIMG<float>* half, GIMG<float>* full, int x0, int y0);

// Doubles `count` (1..4) low-resolution alpha planes into `high` under guideCount (1..4)
// full-resolution guide planes with the range parameter sigma. Every high-resolution pixel
// is written: positions without a guided estimate (the first odd row and column, the last
// column and row) take their nearest written neighbour. Returns 0 (nothing done) for more
// than four guide planes, else 1.
int CUpSampleNX2X(GIMG<unsigned char>** low, GIMG<unsigned char>** high, int count,
                  GIMG<unsigned char>** guide, int guideCount, float sigma);

// Float planes: weights interpolated between 12 knots of exp(-D / (2 sigma)), unrounded results.
int CUpSampleNX2X(GIMG<float>** low, GIMG<float>** high, int count, GIMG<float>** guide, int guideCount,
                  float sigma);

// The range weights for sigma: 255 exp(-k / (2 sigma)) truncated, at least 1.
void upsampleRangeTable(float sigma, unsigned char table[256]);
