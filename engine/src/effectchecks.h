#pragma once
// Record checks shared by the effect operations: a record that an operation reads must be
// present and match the geometry it is read with, or the operation refuses with its own text.
#include "nxtypes.h"

namespace nx {

inline void require(bool ok, const char* text) {
    if (!ok) throw text;
}

// A present record of the given type holding at least `planes` planes of at least w x h.
inline bool recordCovers(const NXPImage* r, int type, int planes, int w, int h) {
    if (!r || r->type != type || r->numPlane < planes || r->width < w || r->height < h) return false;
    for (int i = 0; i < planes; ++i)
        if (!r->plane[i]) return false;
    return true;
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

}  // namespace nx
