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
// Copies `in_p` into `out_p` (reallocated to its geometry; samples only when noCopy is 0).
// Returns 1, or -6 with the reason in the trace.
NX_EXPORT int nxNXPImageClone(NXPImage* in_p, NXPImage* out_p, int noCopy);
// Resamples every plane (cubic) into `out_p`, reallocated to outWidth x outHeight (both at
// least 2). Returns 1 (also when refused because an effect is running), or -6.
NX_EXPORT int nxNXPImageResize(NXPImage* in_p, NXPImage* out_p, int outWidth, int outHeight);
// Copies every plane into the existing planes of `out_p` (same count and size), converting
// 8-bit samples v to v*128 and back. Returns 1 (also when refused), or -6.
NX_EXPORT int nxCopyImage(NXProgress* prog_p, NXPImage* in_p, NXPImage* out_p);
// Fills a QImage buffer (67: grey bytes, 68: BGRA) from one 8-bit plane or three 16-bit planes
// (shifted right by 7, nothing below 0), through the ICC transform of `icc_p` for colour.
// Returns 1; -6 after a failure traced as text, e-1000 after an int failure e, else -1000.
NX_EXPORT int nxNXPImage2QImage(NXICCInfo* icc_p, NXPImage* in_p, NXQtImage* qImOut_p);
// Copies the region of `in_p` given by `inRoi_p` (x, y, width, height in input pixels) reduced
// by its `dec` (k x k block means) into `out_p`, and records in out_p->origImInfo where it lies
// in the full-size source. Result codes as nxNXPImage2QImage.
NX_EXPORT int nxNXPImageROIcopy(NXPImage* in_p, NXROI* inRoi_p, NXPImage* out_p);

// ---- Trace and set-up ------------------------------------------------------------------------
// The engine's trace ring, oldest text first; valid until the next trace line.
NX_EXPORT char* getErrMsg(void);
NX_EXPORT int nxSetupLib(int arg);
NX_EXPORT int setDebugTrace(void);

// ---- Host images -----------------------------------------------------------------------------
// 8-bit plane to the host 15-bit scale: v -> (v + 1)*128 (0 -> 128, 255 -> 32768). Returns 1.
NX_EXPORT int psC1U8toU15(const unsigned char* src, int srcStep, int width, int height, unsigned short* dst,
                          int dstStep);
// Back: x -> (x - 128)/128 rounded half to even, clamped to 0..255. Returns 1.
NX_EXPORT int psC1U15toU8(const unsigned short* src, int srcStep, int width, int height, unsigned char* dst,
                          int dstStep);
// Host image to a BGRA buffer (16-bit samples x >> 7, at most 255), resampled by `scale` unless
// it lies within [0.99, 1.01]. Interleaved form: one buffer of 3 (codes 5, 6: 4) samples a
// pixel; planar form: a table of three planes. Returns 1, -3 for a code without three colour
// channels, -1001 for a failure inside the conversion.
NX_EXPORT int PSImage2QImage(const NXPSImage* ps, unsigned char* bgra, int bytesPerLine, int width,
                             int height, float scale);
NX_EXPORT int PlanarPSImage2QImage(const NXPSImage* ps, unsigned char* bgra, int bytesPerLine, int width,
                                   int height, float scale);
// The same (grey codes through the grey conversion) followed by the ICC display transform when
// a profile is given; -500 when the transform throws, else its result.
NX_EXPORT int PSImageICC2QImage(const NXICCInfo* icc, const NXPSImage* ps, unsigned char* bgra,
                                int bytesPerLine, int width, int height, float scale);
NX_EXPORT int PlanarPSImageICC2QImage(const NXICCInfo* icc, const NXPSImage* ps, unsigned char* bgra,
                                      int bytesPerLine, int width, int height, float scale);

#ifdef __cplusplus
}
#endif
