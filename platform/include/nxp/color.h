#pragma once
// Colour-model conversions on float pixels.
#include "nxp/status.h"

// In place on three planes that share one step: every pixel (a, b, c) becomes
// out_k = ((t[k][0] * a + t[k][1] * b) + t[k][2] * c) + t[k][3], in single precision.
NxpStatus nxpiColorTwist32f_IP3R(float* const planes[3], int step, NxpSize roi, const float twist[3][4]);

// Interleaved RGB to HLS, samples in 0..1: L = (max + min) / 2; S = (max - min) / (max + min) for
// L <= 0.5, else (max - min) / (2 - max - min); H is the hue angle divided by 360 (0 red, 1/3
// green, 2/3 blue), in 0..1. Grey pixels get H = S = 0. Inputs outside 0..1 are not clamped.
NxpStatus nxpiRGBToHLS_32f_C3R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi);
// The inverse of the model above; a hue outside 0..1 wraps around.
NxpStatus nxpiHLSToRGB_32f_C3R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi);
