#pragma once
// ICC display transforms of preview buffers through Little CMS (relative colorimetric intent).
// A profile pointer that is null, or whose size is 0 or less, stands for sRGB.

// In place on a BGRA buffer (alpha untouched). Returns 1 when done or when both profiles are
// missing (no work), 0 when a profile or the transform cannot be created or the buffer is
// unusable.
int iccConvertQImage(const unsigned char* srcProfile, int srcSize, const unsigned char* dstProfile,
                     int dstSize, unsigned char* bits, int bytesPerLine, int width, int height);

// In place on interleaved RGB rows: 8-bit samples, or 15-bit samples stored in 16 bits
// (eightBit false). Returns 1 when done or nothing to do, 0 when a profile or the transform
// cannot be created.
int iccConvert(const unsigned char* srcProfile, int srcSize, const unsigned char* dstProfile, int dstSize,
               void* data, bool eightBit, int step, int width, int height);
