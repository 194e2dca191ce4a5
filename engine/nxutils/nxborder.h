#pragma once
// Border replication and border-band copies of image buffers.
//
// Replication fills a frame in place from the nearest inner samples: the first `top` rows
// become copies of row `top`, the last `bottom` rows copies of row h - bottom - 1 (whole rows),
// then in every row the first `left` pixels take pixel `left` and the last `right` pixels
// pixel w - right - 1; corners therefore take the inner rectangle's corner. A width of 0 or
// less leaves that side alone; a width of h (w) or more is cut to h - 1 (w - 1) so that the
// sample repeated always lies inside the buffer. IMG operands work on their current region.
#include "img.h"
#include "nxp/status.h"

void replicateBorderRaw_32f(float* data, int step, NxpSize size, int top, int bottom, int left, int right);
void replicateBorderRaw_8u(unsigned char* data, int step, NxpSize size, int top, int bottom, int left,
                           int right);
void replicateBorderRaw_8uC3(unsigned char* data, int step, NxpSize size, int top, int bottom, int left,
                             int right);
void replicateBorder_32f(GIMG<float>* img, int left, int top, int right, int bottom);
void replicateBorder_32fC3(IMG3<float>* img, int left, int top, int right, int bottom);
void replicateBorder_16s(GIMG<short>* img, int left, int top, int right, int bottom);
void replicateBorder_16u(GIMG<unsigned short>* img, int left, int top, int right, int bottom);
void replicateBorder_8u(GIMG<unsigned char>* img, int left, int top, int right, int bottom);

// Band copies from `src` to the same places of `dst` (at least the source's size), over the
// source's region origin and its full width w and height h: the top band (full width, at row
// 0), the bottom band (at row h - height), the left band (full height, at column 0) and the
// right band (at column w - width). Bands of 0 or less are skipped, wider ones cut to the
// image; the interior is not touched.
void copyBorder_32f(GIMG<float>* src, GIMG<float>* dst, int top, int bottom, int left, int right);
void copyBorder_16s(GIMG<short>* src, GIMG<short>* dst, int leftRight, int topBottom);
void copyBorder_16u(GIMG<unsigned short>* src, GIMG<unsigned short>* dst, int leftRight, int topBottom);
void copyBorder_8u(GIMG<unsigned char>* src, GIMG<unsigned char>* dst, int leftRight, int topBottom);
void copyBorderRaw_16s(const short* src, int srcStep, short* dst, int dstStep, NxpSize size, int leftRight,
                       int topBottom);
// Sets the same four bands to `value`.
void setBorder_8u(GIMG<unsigned char>* img, unsigned char value, int leftRight, int topBottom);

// Copies the top-left min(ws, wd) x min(hs, hd) of `src` into `dst`, then fills the rest of a
// larger destination by repeating the last copied row and column. Returns 1.
int copyExtendBorder_32f(GIMG<float>* src, GIMG<float>* dst);
