#pragma once
// Public interface of libnxeffects: the records and every exported function. The engine, the
// effect plug-in and the program all include this one header.
#include <stddef.h>

#include "nxtypes.h"
#include "nxeffectops.h"

#if defined(NX_BUILDING_ENGINE)
#define NX_EXPORT __attribute__((visibility("default")))
#else
#define NX_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- Image records -------------------------------------------------------------------------
// Reallocates the planes of a record to type (65 or 66), size and plane count (0..4). Returns
// step*height*numPlane, 0 for an empty size, -1 for a bad request. Throws the text
// "nxNXPImageReAlloc allocate error" when memory is short.
NX_EXPORT long nxNXPImageReAlloc(NXPImage* img_p, int type, int width, int height, int numPlane);
NX_EXPORT NXPImage* nxNXPImageCreate(int type, int width, int height, int numPlane);
NX_EXPORT void nxNXPImageDestroy(NXPImage* img_p);

// ---- Trace and set-up ------------------------------------------------------------------------
// The engine's trace ring, oldest text first; valid until the next trace line.
NX_EXPORT char* getErrMsg(void);
NX_EXPORT int nxSetupLib(int arg);
NX_EXPORT int setDebugTrace(void);

#ifdef __cplusplus
}
#endif
