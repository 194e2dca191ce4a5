/*
 * Derives half-size copies of a window's images and carries a solved alpha back up through them.
 * Image k of level L sits at slot k * 4 + L: level 0 is borrowed from the caller, while higher
 * levels are allocated here and freed here. Each level is computed from the one before it, so the
 * build runs upwards from level 1. The alpha comes back the other way, one level per call, so
 * callers step from the coarsest level down to 1.
 */
#include "maskparallel.h"
#include "MaskPyr.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "CUpsample2X.h"
#include "nxborder.h"
#include "nxp/filter8u.h"

namespace {
using G8 = GIMG<unsigned char>;

unsigned char* px(G8* im, int x, int y) { return im->data + static_cast<std::ptrdiff_t>(y) * im->step + x; }
}  // namespace

void halveImage(G8* src, G8* dst) {
    const int sw = src->roiWidth, sh = src->roiHeight;
    const int W = dst->roiWidth, H = dst->roiHeight;
    // With a source 5 wide and a target 3 wide, cw is 2 and the columns read are 0, 2 and 2. The
    // clamp keeps the last target column from reading beyond the sampled pairs.
    const int cw = std::min(sw / 2, W), ch = std::min(sh / 2, H);
    // A one-pixel-wide (or high) source has no pair to sample: its only column (row) is used.
    auto sx = [&](int x) { return cw >= 1 ? 2 * std::min(x, cw - 1) : 0; };
    auto sy = [&](int y) { return ch >= 1 ? 2 * std::min(y, ch - 1) : 0; };
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(W) * H))
    for (int y = 0; y < H; ++y) {
        const unsigned char* s = px(src, 0, sy(y));
        unsigned char* d = px(dst, 0, y);
        for (int x = 0; x < W; ++x) d[x] = s[sx(x)];
    }
}

MaskPyr::MaskPyr() { std::fill(std::begin(slots), std::end(slots), nullptr); }

MaskPyr::~MaskPyr() noexcept(false) { clear(); }

void MaskPyr::clear() {
    // Free every derived image even when one guard check throws; report the first failure.
    bool damaged = false;
    for (int k = 0; k < 5; ++k) {
        // Level 0 belongs to the caller, so its slot is emptied without a delete.
        slots[k * 4] = nullptr;
        for (int l = 1; l < 4; ++l) {
            G8*& s = slots[k * 4 + l];
            if (!s) continue;
            try {
                delete s;
            } catch (int) {
                damaged = true;
            }
            s = nullptr;
        }
    }
    if (damaged) throw 103;
}

int MaskPyr::build(G8* const planes[3], G8* mask, G8* alpha, int levelCount) {
    if (levelCount < 0 || levelCount > 3) return 1;
    levels = levelCount;
    clear();
    for (int k = 0; k < 3; ++k) slots[k * 4] = planes[k];
    slots[kMask * 4] = mask;
    slots[kAlpha * 4] = alpha;
    for (int L = 1; L <= levels; ++L) {
        G8* a = img(kAlpha, L - 1);
        const int w = a->roiWidth, h = a->roiHeight;
        // Odd sizes round up, so 5 pixels become 3 and a size of 1 stays 1.
        const int W2 = (w + 1) / 2, H2 = (h + 1) / 2;
        for (int k = 0; k < 3; ++k) {
            slots[k * 4 + L] = new G8(W2, H2);
            G8* src = img(k, L - 1);
            const int pw = src->roiWidth, ph = src->roiHeight;
            // Smoothing goes into a full copy because the filter writes the interior only. The
            // one-pixel rim keeps its source values, as does the whole plane when a side is 2 or
            // less.
            std::unique_ptr<G8> p(new G8(pw, ph));
            for (int y = 0; y < ph; ++y) std::memcpy(px(p.get(), 0, y), px(src, 0, y), pw);
            if (pw > 2 && ph > 2)
                nxpFilterGauss3x3_8u_C1R(px(src, 1, 1), src->step, px(p.get(), 1, 1), p->step,
                                         NxpSize{pw - 2, ph - 2});
            halveImage(p.get(), slots[k * 4 + L]);
        }
        // Mask and alpha are sampled without smoothing, so halving creates no values that the
        // level above did not hold.
        slots[kMask * 4 + L] = new G8(W2, H2);
        halveImage(img(kMask, L - 1), slots[kMask * 4 + L]);
        slots[kAlpha * 4 + L] = new G8(W2, H2);
        halveImage(a, slots[kAlpha * 4 + L]);
    }
    return 0;
}

void MaskPyr::upsampleAlpha(int level) {
    if (level <= 0 || levels < 1) return;
    const int L = std::min(level, levels);
    G8* low[1] = {img(kAlpha, L)};
    G8* high[1] = {img(kAlpha, L - 1)};
    G8* guide[3] = {img(kPlane0, L - 1), img(kPlane1, L - 1), img(kPlane2, L - 1)};
    CUpSampleNX2X(low, high, 1, guide, 3, 9.0f);
}
