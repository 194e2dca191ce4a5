#pragma once
// Order-statistic filters of planes.
#include "img.h"

// Median filters each plane whose radius is above 0 (1: 3x3 cross, 2: 5x5 cross, 3: 7x7, 4: 9x9,
// 5 or more: 11x11 square) on 16-bit samples quantised over [lo, hi] (scale 65435/(hi - lo));
// a frame of the mask radius keeps its requantised values. Planes are processed in parallel.
// hi equal to lo, and planes smaller than the mask, are left unchanged. Returns 1.
int medianFilter(GIMG<float>** planes, int planeCount, const int* radius, float hi, float lo);
// In place with the 3x3 (radius 1) or 5x5 (radius 2 and more) cross; the frame keeps its
// values and the region is reset to the whole plane. Returns 1.
int medianCross_16s(GIMG<short>* plane, int radius);
// Replaces every pixel by the n-step (n = min(iterations, 32)) 3x3 dilation or erosion,
// whichever is nearer (ties: the dilation). Planes under 3x3 are left unchanged. Returns 1.
int toggleContrast_32f(GIMG<float>* plane, int iterations);
