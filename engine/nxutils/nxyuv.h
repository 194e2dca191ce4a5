#pragma once
// RGB <-> YUV (analogue coefficients) between interleaved buffers and three 16-bit planes, in
// single precision with truncation. 8-bit variants keep the planes times 128; a buffer smaller
// than the plane region lands centred (offsets (roiW - w)/2, (roiH - h)/2); the 8-bit forward
// conversion fills the margins by edge replication. All return 1.
#include "img.h"
#include "nxp/status.h"

struct NxPlanes3 {
    GIMG<short>* p[3];
};

int nxRGBToYUV(const unsigned char* rgb, int step, int width, int height, const NxPlanes3& planes);
int nxRGBToYUV(const short* rgb, int step, int width, int height, const NxPlanes3& planes);
int nxYUVToRGB(const NxPlanes3& planes, unsigned char* rgb, int step, int width, int height);
int nxYUVToRGB(const NxPlanes3& planes, short* rgb, int step, int width, int height);
// In place over the first plane's region: R, G, B -> Y, U, V (unscaled) and back (0..32767).
int nxP3RGB2YUV(const NxPlanes3& planes);
int nxP3YUV2RGB(const NxPlanes3& planes);
// v XOR 0x8000 over the region: signed <-> unsigned order of 16-bit samples.
int nxIppi16sTo16u(void* data, int step, const NxpSize* size);
int nxIppi16uTo16s(void* data, int step, const NxpSize* size);
