#pragma once
// Cross-bilateral smoothing of 8-bit alpha planes under 8-bit guide planes.

// Smooths alphaCount (1..4) alpha planes in place over the interior inset by r (1..3): each
// value becomes the mean of its window weighted by guide similarity and distance; the centre
// takes part with the weight 255 * eps. Returns 0 (nothing changed) for r outside 1..3 or an
// interior below 2 x 2, else 1.
int CBLFRGB(int W, int H, unsigned char* const* alpha, int alphaStep, int alphaCount,
            unsigned char* const* guide, float sigmaR, float sigmaS, float eps, int guideStep, int guideCount,
            int r);

// Range weights 255 exp(-3 (k / sigmaR)^2), truncated.
void cblfRangeTable(float sigmaR, unsigned char table[256]);
// Spatial factor 128 exp(-(dx^2 + dy^2) / (2 sigmaS^2)), truncated.
int cblfSpatialFactor(int dx, int dy, float sigmaS);

// Picks among the horizontal, vertical and two diagonal three-sample medians of a
// three-channel float image the one closest to the centre pixel.
void pickDirectionalMedian(float out[3], const float* img, int step, int width, int height, int x, int y);
