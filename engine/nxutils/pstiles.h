#pragma once
// Host image rectangles to engine float buffers and back. Samples are scaled by s = 1/256
// (8-bit codes 1, 5, 7) or 1/32768 (16-bit codes 3, 6, 8); readers marked "biased" add 0.49*s so
// that the writers' rounding gives every stored value back. Colour k (0 red) is channel or plane
// k of the float side and sample k (codes 1, 3) or k + 1 (codes 5, 6) of a host pixel.
// Readers and writers return 1, or 0 (nothing touched) for a code they do not handle.
#include "img.h"
#include "nxp/status.h"

// Tile readers: the tile is the target's allocated size at (x, y) of a width x height image;
// the part outside the image repeats the nearest edge pixel.
int psTileToFloatC3(int type, const unsigned char* data, int step, int width, int height, int x, int y,
                    IMG3<float>* block);  // codes 1, 3; biased
int psTileToFloatP3(int type, const unsigned char* data, int step, int width, int height, int x, int y,
                    GIMG<float>* const planes[3]);  // codes 1, 3; biased
int psTileToFloatP3Ext(int type, const unsigned char* data, int step, int width, int height, int x, int y,
                       GIMG<float>* const planes[3]);  // codes 1, 3, 5, 6; not biased
int psTileToFloatC1(int type, const unsigned char* data, int step, int width, int height, int x, int y,
                    GIMG<float>* plane);  // codes 7, 8; not biased

// Region readers (biased): the target's size, wholly inside the image, no clipping.
int psRegionToFloatC3(int type, const unsigned char* data, int step, int x, int y, IMG3<float>* block);
int psRegionToFloatP3(int type, const unsigned char* start, int step, GIMG<float>* const planes[3]);
int psRegionToFloatC1(int type, const unsigned char* start, int step, GIMG<float>* plane);
// Makes the three slots hold w x h planes (creating or replacing; the caller deletes them),
// then reads the rectangle at (x, y) with psRegionToFloatP3. Returns 3.
int psRegionToFloatP3Alloc(int type, const unsigned char* data, int step, int width, int height, int x, int y,
                           int w, int h, GIMG<float>* planes[3]);

// Region writers: the source (scaled in place by 1/s: it holds the host-scale values afterwards)
// is rounded to nearest, saturated, and 16-bit samples are clamped to 32768. Codes 5 and 6 keep
// their leading sample.
int psFloatC3ToRegion(IMG3<float>* block, int type, unsigned char* dst, int dstStep);
int psFloatP3ToRegion(GIMG<float>* const planes[3], int type, unsigned char* dst, int dstStep);
int psFloatP3ToRegionRaw(float* const planes[3], const int steps[3], const NxpSize* size, int type,
                         unsigned char* dst, int dstStep);
int psFloatC1ToRegion(GIMG<float>* plane, int type, unsigned char* dst, int dstStep);

// True when min(count, 8) three-channel float buffers of width x height can be held at once.
bool canAllocFloatC3(int width, int height, int count);
