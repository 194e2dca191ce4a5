#pragma once
// Colour conversions on three float planes (GIMG<float>, one plane per channel), in place
// unless an output plane is given. A plane table lists the planes in the order of its model:
// R, G, B; Y and the two colour differences; H, L, S.
#include "img.h"

// out = ((0.299 r) + (0.587 g)) + (0.114 b) in single precision, over the common region of the
// four planes; the status of the last primitive goes to out->status.
void rgbToLuma_32f(GIMG<float>* r, GIMG<float>* g, GIMG<float>* b, GIMG<float>* out);
void rgbToLuma_32f(GIMG<float>* const rgb[3], GIMG<float>* out);

// Fixed colour twist into (out of) luma and two scaled colour differences, over the full size
// of the first plane. The tables with offsets keep the differences of 0..1 inputs positive;
// the two directions are inverse to within 1e-4 (3e-4 without offsets). Returns 1. Throws a
// text when the planes do not share one step.
int rgbToYCbCr_32fP3(GIMG<float>* const planes[3], bool noOffsets);
int yCbCrToRgb_32fP3(GIMG<float>* const planes[3], bool noOffsets);

// RGB (0..1) to H, L, S (each 0..1) and back; the way back clamps L and S (and H) to 0..1
// first. Work images of the first plane's full size; returns 1. Throws 102 when a work image
// cannot be allocated, 103 when its guard row was overwritten.
int rgbToHls_32fP3(GIMG<float>* const planes[3]);
int hlsToRgb_32fP3(GIMG<float>* const planes[3]);

// Standard deviations of independent channel noise carried from RGB to the analogue YUV
// matrix and back (negative variances taken as 0).
void noiseSigmaRgbToYuv(const float rgb[3], float yuv[3]);
void noiseSigmaYuvToRgb(const float yuv[3], float rgb[3]);
