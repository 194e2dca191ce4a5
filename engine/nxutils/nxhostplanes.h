#pragma once
// Channels between interleaved host RGB buffers (8-bit, or unsigned 16-bit on the 15-bit
// scale) and the engine's 16-bit planes, and a cap on the worker-thread count. The common size
// is min(region, buffer); the three-channel transfers centre the buffer in the plane region.
// All transfers return 1.
#include "img.h"
#include "nxyuv.h"

int nxRGBPSToP3(bool is16, const void* host, int hostStep, int width, int height, const NxPlanes3& planes);
int nxRGBP3ToPS(const NxPlanes3& planes, bool is16, void* host, int hostStep, int width, int height);
// One channel (clamped to 0..2): 8-bit v -> v*127, back by integer division by 127 (at most
// 255); 16-bit samples at most 32767 into the plane, negative plane values 0 back.
int nxPSGet1Ch(bool is16, const void* host, int hostStep, int width, int height, GIMG<short>* plane,
               int channel);
int nxPSSet1Ch(bool is16, void* host, int hostStep, int width, int height, GIMG<short>* plane, int channel);

// Lowers the worker count to min(n, current), remembering the current one; restore sets the
// remembered count back. Calls do not nest.
void setThreadLimit(int n);
void restoreThreadLimit();
