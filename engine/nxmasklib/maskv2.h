#pragma once
// Previous-generation trimap solver: one pyramid solve over a tight box around the region to
// compute, with an optional windowed re-solve at a finer level.
#include "img.h"
#include "nxtypes.h"

// Solves the record's trimap inside its ROI in place. refine goes to nxMapAlphaProc;
// fullFrame = {imgW, imgH, roiX, roiY, roiW, roiH} of the full-resolution request. 1 or -5.
int nxKeepCutToAlphaOriginal(NXMaskParam* p, int refine, const int fullFrame[6]);
// Pyramid solve of the unknown pixels (even mask bytes) of one window. 1, or -5 when the
// coarsest level has no known pixel.
int nxMapAlphaProc(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* mask,
                   GIMG<unsigned char>* alpha, int refine, bool filter);
// Windowed re-solve of the unknown pixels. Returns 0.
int refineAlphaMW(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* mask, GIMG<unsigned char>* alpha,
                  bool filter);
// Pixels of the image's region whose byte is even.
int numCompPixels(GIMG<unsigned char>* img);
// Bytes that are even and between 6 and 249.
int numCompPixels(const unsigned char* data, int step, int width, int height);

// Puts back the brush-fixed pixels over the record's ROI: a brush byte with bit 0 set
// replaces the trimap byte, any other trimap byte loses bit 0. No brush plane: nothing.
void recoverBrushInfo(NXMaskParam* p);

// Foreground colours of the partly transparent pixels of the record's ROI into its second
// image. 1, or a failure code (-1 memory, an int thrown inside, -1000 other).
int nxRecoverForegroundCell(NXMaskParam* p, int refine);
// The fixed-scale form (a quarter, larger cells, an optional linear border ramp). 0, or the
// failure codes of the cell form (an int only from a cell's solve).
int nxRecoverForeground(NXMaskParam* p, unsigned char borderRamp);

// Weights over a 13 x 13 cell, peaked at its centre and 0 at its edges: how much each
// pixel of a cell counts when overlapping cells are blended.
inline constexpr float kCellWeight[13][13] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0.001f, 0.003f, 0.005f, 0.009f, 0.01f, 0.009f, 0.005f, 0.003f, 0.001f, 0, 0},
    {0, 0, 0.0108f, 0.0292f, 0.0592f, 0.0904f, 0.1041f, 0.0904f, 0.0592f, 0.0292f, 0.0108f, 0, 0},
    {0, 0, 0.0292f, 0.0785f, 0.1592f, 0.2432f, 0.2802f, 0.2432f, 0.1592f, 0.0785f, 0.0292f, 0, 0},
    {0, 0, 0.0592f, 0.1592f, 0.3227f, 0.4932f, 0.5681f, 0.4932f, 0.3227f, 0.1592f, 0.0592f, 0, 0},
    {0, 0, 0.0904f, 0.2432f, 0.4932f, 0.7537f, 0.8682f, 0.7537f, 0.4932f, 0.2432f, 0.0904f, 0, 0},
    {0, 0, 0.1041f, 0.2802f, 0.5681f, 0.8682f, 1.0f, 0.8682f, 0.5681f, 0.2802f, 0.1041f, 0, 0},
    {0, 0, 0.0904f, 0.2432f, 0.4932f, 0.7537f, 0.8682f, 0.7537f, 0.4932f, 0.2432f, 0.0904f, 0, 0},
    {0, 0, 0.0592f, 0.1592f, 0.3227f, 0.4932f, 0.5681f, 0.4932f, 0.3227f, 0.1592f, 0.0592f, 0, 0},
    {0, 0, 0.0292f, 0.0785f, 0.1592f, 0.2432f, 0.2802f, 0.2432f, 0.1592f, 0.0785f, 0.0292f, 0, 0},
    {0, 0, 0.0108f, 0.0292f, 0.0592f, 0.0904f, 0.1041f, 0.0904f, 0.0592f, 0.0292f, 0.0108f, 0, 0},
    {0, 0, 0.001f, 0.003f, 0.005f, 0.009f, 0.01f, 0.009f, 0.005f, 0.003f, 0.001f, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
