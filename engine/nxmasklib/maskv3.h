#pragma once
// Current trimap solvers of the mask computations and their shared state.
#include "img.h"
#include "nxtypes.h"

// Reduction factor of the high-resolution solver and upper bound of the pyramid solver's.
extern int downsampleFactor;

// Half-resolution solve through the KD-tree, guided upsampling back to the ROI.
void computeAlphaKDTreePyramid(NXMaskParam* p);
// Solve on a copy reduced by downsampleFactor, brought back through local linear colour models.
void computeAlphaKDTreeHiRes(NXMaskParam* p, bool smooth, float strength);
// Previous-generation solver on a copy reduced by a factor from the ROI area.
void computeAlphaOriginalPyramid(NXMaskParam* p, bool smooth, float strength);

// Fits alpha = a1 c0 + a2 c1 + a3 c2 + b on every 3x3 window of the reduced images and
// evaluates the upsampled model on the full-resolution colours. Reduced sides >= 3.
void computeUpsampled_a1a2a3b_memorySave(GIMG<unsigned char>* T1, GIMG<unsigned char>* I1,
                                         GIMG<unsigned char>* I, GIMG<unsigned char>* T);
// Bilateral smoothing of an 8-bit plane in place; coarse samples every trunc(k / 9)-th offset.
void smoothAlphaBilateral(unsigned char* plane, int step, int w, int h, float strength, bool coarse);
// The bilateral-filtered copy that smoothAlphaBilateral would store, into dst; false (dst
// untouched) when the strength leaves the plane unchanged.
bool bilateralSmoothed(const unsigned char* plane, int step, int w, int h, float strength, bool coarse,
                       unsigned char* dst, int dstStep);
// Kernel side of the smoothing for a w x h plane.
int smoothKernelSize(int w, int h);

// Turns trimap codes into solver input in place: K = 255 where the byte is odd (fixed),
// else 0; the byte's bit 0 takes the value of its bit 1 (cut 1 -> 0, compute 126 -> 127).
void prepareTrimap(GIMG<unsigned char>& T, GIMG<unsigned char>& K);

// Nearest-neighbour reduction of an image of `channels` bytes a pixel; every destination
// pixel is written.
void reduceNearest(const unsigned char* src, int srcStep, int W, int H, int channels, unsigned char* dst,
                   int dstStep, int w, int h);
