#pragma once
// Record checks shared by the effect operations: a record that an operation reads must be
// present and match the geometry it is read with, or the operation refuses with its own text.
#include <cmath>
#include <initializer_list>

#include "nxpimage.h"
#include "nxtypes.h"

namespace nx {

inline void require(bool ok, const char* text) {
    if (!ok) throw text;
}

// A readable record of the given type holding at least `planes` planes of at least w x h.
inline bool recordCovers(const NXPImage* r, int type, int planes, int w, int h) {
    if (!NXPImReadable(r, planes < 1 ? 1 : planes)) return false;
    return r->type == type && r->width >= w && r->height >= h;
}

// An 8-bit one-plane mask at least as large as `img`.
inline bool maskCovers(const NXPImage* mask, const NXPImage* img) {
    return img && recordCovers(mask, IMTYPE_8U, 1, img->width, img->height);
}

// A record of the same type and at least the planes and size of `ref`.
inline bool matches(const NXPImage* r, const NXPImage* ref) {
    return ref && recordCovers(r, ref->type, ref->numPlane, ref->width, ref->height);
}

// An aperture record the lens blurs can read: three square 16-bit kernel planes.
inline bool apertureFits(const NXPImage* a) {
    return a && a->width >= 1 && a->width == a->height && recordCovers(a, IMTYPE_16S, 3, a->width, a->height);
}

// Checks every effect makes before anything else: each record it reads (null ones are left
// to the operation's own checks) holds what it claims, and the output is none of the records
// it reads nor of the extra inputs it passes on (mask, map, aperture, second image): preparing
// the output would release the planes about to be read, and kernels that clear or fill the
// output before reading their input again (the prism's copies, the diffusion's blend) would
// read their own result as input.
inline bool readsAreSound(std::initializer_list<const NXPImage*> reads) {
    for (const NXPImage* r : reads)
        if (r && !NXPImReadable(r)) return false;
    return true;
}
inline bool outputApart(const NXPImage* out, std::initializer_list<const NXPImage*> extras) {
    for (const NXPImage* r : extras)
        if (r && r == out) return false;
    return true;
}

// Parameters from scripts and hosts may be NaN or infinite; no kernel is fed one.
inline bool allFinite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// A value held within what the image can use; the caller has checked it is finite.
inline float clampTo(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A centre or stroke end in pixels of a side of `size`: far outside the picture nothing
// changes any more, and the kernels' int arithmetic on it stays in range.
inline int clampCentre(int v, int size) {
    const long long lim = 4LL * (size > 0 ? size : 1);
    return static_cast<int>(v < -lim ? -lim : (v > lim + size ? lim + size : v));
}

// The source image a record was cut from, in the record's own pixels (its size divided by
// dec), is a picture an 8-bit plane can hold: no negative side, no side beyond 2^24 (sizes
// derived from it are single-precision) and at most INT_MAX pixels.
inline bool sourceFitsPlane(const NXROI& o) {
    if (o.dec < 1 || o.width < 0 || o.height < 0) return false;
    const long long w = o.width / o.dec, h = o.height / o.dec;
    return w <= (1LL << 24) && h <= (1LL << 24) && w * h <= 2147483647LL;
}

}  // namespace nx

// The two checks with texts of the operation's family: NX_CHECK_RECORDS("nxVignette", out_p,
// (in_p, mask_p), (mask_p)).
#define NX_UNPAREN(...) __VA_ARGS__
#define NX_CHECK_FINITE(name, ...) \
    nx::require(nx::allFinite({__VA_ARGS__}), name " - a parameter is not a finite number")

// The output is none of `reads`, else the operation refuses: NX_CHECK_OUTPUT_APART("nxbMergeBrush",
// out_p, (brush_p)).
#define NX_CHECK_OUTPUT_APART(name, out, reads) \
    nx::require(nx::outputApart(out, {NX_UNPAREN reads}), name " - out_p is also an input record")

#define NX_CHECK_RECORDS(name, out, reads, extras)                                                  \
    do {                                                                                            \
        nx::require(nx::readsAreSound({NX_UNPAREN reads}), name " - an input record is malformed"); \
        NX_CHECK_OUTPUT_APART(name, out, reads);                                                    \
        NX_CHECK_OUTPUT_APART(name, out, extras);                                                   \
    } while (0)
