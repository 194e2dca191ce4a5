#pragma once
// Host pixel-type queries (codes of NXPSImage, nxtypes.h).
#include <cstdint>

#include "nxtypes.h"

// Address of pixel (x, y) of an interleaved host buffer; null for planar and unknown codes.
unsigned char* psPixelAddress(int type, void* data, int y, int x, int step);
// Colour channels of a code: 3, 1, or 0 for unknown codes.
int psChannels(int type);
// 2 for the 16-bit codes, 1 for everything else.
int psBytesPerChannel(int type);
// CV_8UC1 (16), CV_8UC3 (17), CV_16UC1 (32), CV_16UC3 (33), else 0.
int psTypeToCvType(int type);
// Bytes of one interleaved colour pixel: 3, 6, 4, 8 for codes 1, 3, 5, 6; 0 otherwise.
int psPixelBytes(int type);
// Interleaved layout: samples per pixel and the index of the red sample (codes 5, 6 lead with an
// extra sample). 0 samples for codes that are not interleaved.
int psSamplesPerPixel(int type);
inline int psFirstColour(int type) { return (type == PS_XRGB8 || type == PS_XRGB16) ? 1 : 0; }
