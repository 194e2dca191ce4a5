#pragma once
// Small image pyramid of the matting solvers: three colour planes, the fixed mask and the
// alpha at level 0 (the caller's images) and up to three half-size levels derived from them.
#include "img.h"

class MaskPyr {
public:
    enum Kind { kPlane0 = 0, kPlane1 = 1, kPlane2 = 2, kMask = 3, kAlpha = 4 };
    MaskPyr();
    ~MaskPyr() noexcept(false);
    MaskPyr(const MaskPyr&) = delete;
    MaskPyr& operator=(const MaskPyr&) = delete;

    // Derives `levelCount` (0..3) levels; 1 (nothing changed) for another count, else 0.
    int build(GIMG<unsigned char>* const planes[3], GIMG<unsigned char>* mask, GIMG<unsigned char>* alpha,
              int levelCount);
    // Guided upsampling of the alpha of min(level, levels) into the level below.
    void upsampleAlpha(int level);
    // Forgets level 0 (the caller's) and frees the derived levels.
    void clear();

    GIMG<unsigned char>* img(int kind, int level) const { return slots[kind * 4 + level]; }

    int levels = -1;
    GIMG<unsigned char>* slots[20];
};

// Halves src into dst: dst(x, y) = src(2x, 2y) over the sampled part; a last column or row
// that has no sample of its own repeats the one before it (a single column or row is kept).
void halveImage(GIMG<unsigned char>* src, GIMG<unsigned char>* dst);
