/*
 * Turns a trimap into an alpha mask by solving for the undecided pixels from the image's colours.
 * The entry routine narrows the work to a box around them, splits the colours into planes and
 * builds a mask where 255 is known and 0 is open. The solve then runs at a pyramid level chosen
 * from the memory budget, and the result is carried up to full size, with an optional second solve
 * in overlapping windows. Throughout, the low bit of a trimap byte carries state: odd means fixed,
 * even means computed, so results are written back with that bit cleared.
 */
#include "maskparallel.h"
#include "maskv2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "CBLF8u.h"
#include "CFMatt.h"
#include "MaskPyr.h"
#include "nxeffectops.h"
#include "nxlibutils.h"

namespace {
using G8 = GIMG<unsigned char>;
unsigned char* px(G8* im, int x, int y) { return im->data + static_cast<std::ptrdiff_t>(y) * im->step + x; }

template <typename T>
const T* rowOf(const void* data, int step, int y) {
    return reinterpret_cast<const T*>(static_cast<const unsigned char*>(data) +
                                      static_cast<std::ptrdiff_t>(y) * step);
}

// Finds the rectangle holding the pixels that are not known, scanning rows from both ends and then
// columns within those rows. It adds a margin of 12 pixels, clipped to the plane, so that known
// pixels around the region come along. Undecided rows 100 to 110 in a tall plane give rows 88 to
// 122, a height of 35.
template <typename T, typename Known, typename Keep, typename Cut>
void maskBBox(const void* data, int step, int width, int height, int* x_p, int* w_p, int* y_p, int* h_p,
              int* nKeep_p, int* nCut_p, Known known, Keep isKeep, Cut isCut) {
    auto rowHas = [&](int y, int xa, int xb) {
        const T* r = rowOf<T>(data, step, y);
        for (int x = xa; x <= xb; ++x)
            if (!known(r[x])) return true;
        return false;
    };
    int top = height;
    for (int y = 0; y < height; ++y)
        if (rowHas(y, 0, width - 1)) {
            top = std::max(y - 12, 0);
            break;
        }
    int bottom = top;
    for (int y = height - 1; y >= top + 1; --y)
        if (rowHas(y, 0, width - 1)) {
            bottom = y + 12;
            break;
        }
    const int bh = std::min(bottom, height - 1) - top + 1;
    // A box under 24 rows is reported as empty, with counts of -1. A plane with nothing undecided
    // also ends here, because top stays at height and bh becomes 0. The width has no such minimum.
    if (bh < 24) {
        *x_p = *w_p = *y_p = *h_p = 0;
        if (nKeep_p) *nKeep_p = -1;
        if (nCut_p) *nCut_p = -1;
        return;
    }
    auto colHas = [&](int x) {
        for (int y = top; y < top + bh; ++y)
            if (!known(rowOf<T>(data, step, y)[x])) return true;
        return false;
    };
    int left = -1;
    for (int x = 0; x < width; ++x)
        if (colHas(x)) {
            left = std::max(x - 12, 0);
            break;
        }
    if (left < 0) return;
    int right = left;
    for (int x = width - 1; x >= left + 1; --x)
        if (colHas(x)) {
            right = x + 12;
            break;
        }
    const int bw = std::min(right, width - 1) - left + 1;
    *x_p = left;
    *w_p = bw;
    *y_p = top;
    *h_p = bh;
    // The counts cover the box only, so keep or cut pixels further away do not show up in them.
    if (nKeep_p && nCut_p) {
        long long k = 0, c = 0;
#pragma omp parallel for schedule(static) reduction(+ : k, c) if (manyPixels(static_cast<long long>(bw) * bh))
        for (int y = top; y < top + bh; ++y) {
            const T* r = rowOf<T>(data, step, y);
            for (int x = left; x < left + bw; ++x) {
                k += isKeep(r[x]);
                c += isCut(r[x]);
            }
        }
        *nKeep_p = static_cast<int>(k);
        *nCut_p = static_cast<int>(c);
    }
}
}  // namespace

// Validates the arguments and picks the test for the sample size. A return of 1 means only that
// the scan ran: the box may still be empty, so callers have to check its width and height.
int nxMaskBBox(int sixteenBit, void* data_p, int step, int width, int height, int* x_p, int* w_p, int* y_p,
               int* h_p, int* nKeep_p, int* nCut_p, int reserved, int keepCode, int cutCode) {
    (void)reserved;
    // Nothing is read of a plane that is not there, and a box needs somewhere to go; every
    // output given says so. The counts are optional: they are made only when both are given.
    if (!data_p || width <= 0 || height <= 0 || !x_p || !w_p || !y_p || !h_p ||
        static_cast<long long>(step) < static_cast<long long>(width) * (sixteenBit ? 2 : 1)) {
        for (int* out : {x_p, w_p, y_p, h_p, nKeep_p, nCut_p})
            if (out) *out = 0;
        return -6;
    }
    if (sixteenBit) {
        // Sixteen-bit codes are the 8-bit ones times 128, so keep 255 becomes 32640 and cut 1
        // becomes 128. They act as thresholds, whereas 8-bit samples must equal a code exactly. An
        // 8-bit 254 therefore counts as undecided.
        const int k = keepCode * 128, c = cutCode * 128;
        maskBBox<unsigned short>(
            data_p, step, width, height, x_p, w_p, y_p, h_p, nKeep_p, nCut_p,
            [=](unsigned short v) { return v >= k || v <= c; }, [=](unsigned short v) { return v >= k; },
            [=](unsigned short v) { return v <= c; });
    } else {
        maskBBox<unsigned char>(
            data_p, step, width, height, x_p, w_p, y_p, h_p, nKeep_p, nCut_p,
            [=](unsigned char v) { return v == keepCode || v == cutCode; },
            [=](unsigned char v) { return v == keepCode; }, [=](unsigned char v) { return v == cutCode; });
    }
    return 1;
}

// Counts the even bytes, which in a mask of 0 and 255 are the open pixels. The solve uses this
// both to estimate its cost and to decide whether there is enough to do.
int numCompPixels(G8* img) {
    long long odd = 0;
    const int w = img->roiWidth, h = img->roiHeight;
#pragma omp parallel for schedule(static) reduction(+ : odd) if (manyPixels(static_cast <long long>(w) * h))
    for (int y = 0; y < h; ++y) {
        const unsigned char* r = px(img, 0, y);
        for (int x = 0; x < w; ++x) odd += r[x] & 1;
    }
    return static_cast<int>(static_cast<long long>(w) * h - odd);
}

// Unlike the other overload, this counts partly transparent pixels in an alpha plane. Odd bytes
// are fixed and left out, and so are values below 6 or above 249, which are close to fully clear
// or opaque.
int numCompPixels(const unsigned char* data, int step, int width, int height) {
    long long n = 0;
#pragma omp parallel for schedule(static) reduction(+ : n) if (manyPixels(static_cast<long long>(width) * height))
    for (int y = 0; y < height; ++y) {
        const unsigned char* r = data + static_cast<std::ptrdiff_t>(y) * step;
        for (int x = 0; x < width; ++x) n += (r[x] & 1) == 0 && r[x] >= 6 && r[x] <= 249;
    }
    return static_cast<int>(n);
}

// Rebuilds the fixed marks from the brush plane: an odd brush byte replaces the trimap byte, and
// elsewhere the low bit is cleared. With no stroke on it, a trimap 255 becomes 254. If either
// plane is absent nothing changes.
void recoverBrushInfo(NXMaskParam* p) {
    if (!p || !p->brush || !p->trimap) return;
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(p->roiW) * p->roiH))
    for (int y = 0; y < p->roiH; ++y) {
        const unsigned char* b =
            p->brush + static_cast<std::ptrdiff_t>(p->roiY + y) * p->brushStride + p->roiX;
        unsigned char* t = p->trimap + static_cast<std::ptrdiff_t>(p->roiY + y) * p->trimapStride + p->roiX;
        for (int x = 0; x < p->roiW; ++x) t[x] = (b[x] & 1) ? b[x] : static_cast<unsigned char>(t[x] & 0xFE);
    }
}

int nxMapAlphaProc(G8* const planes[3], G8* mask, G8* alpha, int refine, bool filter) {
    const double u = numCompPixels(mask);
    const double A = static_cast<double>(planes[0]->roiWidth) * planes[0]->roiHeight;
    const double B = memPixelBudget();
    // Estimated cost relative to the budget, taking the larger of the open-pixel and whole-area
    // terms. With 500,000 open pixels out of 2,000,000 and a budget of 1,000,000, the area term
    // wins: 2.4e9 / 1e9 = 2.4, which selects level 1. Anything above 8 gets level 3, however
    // large.
    const double x = std::max(u * 1944.0, A * 1200.0) / (B * 1000.0);
    int L, s = 1;
    if (x <= 1) {
        L = 0;
        s = 1428;
    } else if (x <= 4) {
        L = 1;
    } else if (x <= 8) {
        L = 2;
    } else {
        L = 3;
    }
    progressSetRange(10000, s);
    MaskPyr pyr;
    pyr.build(planes, mask, alpha, L);
    G8* mL = pyr.img(MaskPyr::kMask, L);
    // The counts are taken again at the level to be solved, because reduction can change how many
    // pixels are open. Fewer than 3 open pixels end the work with 1, and no known pixel at all is
    // a failure, since the solve would have nothing to start from.
    const int uL = numCompPixels(mL);
    if (uL < 3) return 1;
    if (static_cast<long long>(mL->roiWidth) * mL->roiHeight - uL < 1) return -5;
    {
        // The inner block ends the solver's life before refinement, which creates a solver of its
        // own for each window, so the two do not hold memory together.
        CFMatt solver;
        G8* p0 = pyr.img(0, L);
        unsigned char* pl[3] = {pyr.img(0, L)->data, pyr.img(1, L)->data, pyr.img(2, L)->data};
        G8* aL = pyr.img(MaskPyr::kAlpha, L);
        solver.computeAlpha(pl, p0->step, p0->roiWidth, p0->roiHeight, mL->data, mL->step, aL->data,
                            aL->step);
        if (filter) {
            unsigned char* al[1] = {aL->data};
            CBLFRGB(aL->roiWidth, aL->roiHeight, al, aL->step, 1, pl, 15.0f, 0.825f, 1e-6f, p0->step, 3, 1);
        }
    }
    auto refineAt = [&](int level) {
        G8* pl[3] = {pyr.img(0, level), pyr.img(1, level), pyr.img(2, level)};
        refineAlphaMW(pl, pyr.img(MaskPyr::kMask, level), pyr.img(MaskPyr::kAlpha, level), filter);
    };
    // With refine 0 the alpha is only upsampled. Otherwise level 1 is refined at full size, while
    // deeper pyramids are refined at level 1 and then upsampled once more: from level 3 the path
    // is 3, 2, 1, refine, 0. At L = 0 the solve was already at full size and neither step runs.
    if (refine == 0) {
        for (int l = L; l >= 1; --l) pyr.upsampleAlpha(l);
    } else if (L == 1) {
        pyr.upsampleAlpha(1);
        refineAt(0);
    } else if (L >= 2) {
        for (int l = L; l >= 2; --l) pyr.upsampleAlpha(l);
        refineAt(1);
        pyr.upsampleAlpha(1);
    }
    return 1;
}

// Solves again window by window, starting from the alpha already present. Windows run left to
// right and top to bottom, and each reads what earlier ones wrote, so they cannot simply be run in
// parallel.
int refineAlphaMW(G8* const planes[3], G8* mask, G8* alpha, bool filter) {
    const int W = alpha->roiWidth, H = alpha->roiHeight;
    // Target side of a window, chosen so that its area times 1940 stays within the budget times
    // 1000, and limited to 768.
    const int F = std::min(static_cast<int>(std::sqrt(memPixelBudget() * 1000.0 / 1940.0)), 768);
    auto plan = [F](int n, int& win, int& stp) {
        // Splits a length into k windows about 10 percent longer than an even share, so that
        // neighbours overlap. For n = 2000 and F = 768, k is 3, the window 733 and the step 642. A
        // length that fits one window is taken whole.
        int k = static_cast<int>(n / (F / 1.1) + 0.75);
        k = std::max(k, 1);
        win = static_cast<int>(n * 1.1 / k);
        stp = n / k - static_cast<int>(win * 0.1 / k);
        if (n <= F || n <= win) win = stp = n;
    };
    int ww, sx, wh, sy;
    plan(W, ww, sx);
    plan(H, wh, sy);
    G8 wa(ww, wh), wm(ww, wh);
    int x = 0, y = 0;
    for (;;) {
        // The last window is moved back to end at the edge instead of being cut, so the buffers
        // fit each window. In the example above the windows start at 0, 642 and 1267.
        const int X = x + ww < W ? x : W - ww;
        const int Y = y + wh < H ? y : H - wh;
        // On sides that border another window, a strip of 4 pixels is held as known. The existing
        // alpha there ties the new solution to its surroundings and avoids a visible seam.
        const int bl = x != 0 ? 4 : 0;  // not the first window of its row
        const int br = x + ww < W ? 4 : 0;
        const int bt = y != 0 ? 4 : 0;
        const int bb = y + wh < H ? 4 : 0;
        G8 mwin(ww, wh, px(mask, X, Y), mask->step);
        // Windows with five or fewer open pixels are skipped and keep the alpha they have.
        if (numCompPixels(&mwin) > 5) {
            for (int r = 0; r < wh; ++r) {
                // The solve works on copies because the strips are marked known in wm only. The
                // real mask must stay as it is for the write-back below and for overlapping
                // windows.
                std::memcpy(px(&wa, 0, r), px(alpha, X, Y + r), ww);
                std::memcpy(px(&wm, 0, r), px(mask, X, Y + r), ww);
            }
            for (int r = 0; r < wh; ++r) {
                unsigned char* m = px(&wm, 0, r);
                if (r < bt || r >= wh - bb) {
                    std::memset(m, 255, ww);
                    continue;
                }
                for (int c = 0; c < std::min(bl, ww); ++c) m[c] = 255;
                for (int c = std::max(ww - br, 0); c < ww; ++c) m[c] = 255;
            }
            unsigned char* pl[3] = {px(planes[0], X, Y), px(planes[1], X, Y), px(planes[2], X, Y)};
            CFMatt solver;
            solver.computeAlpha(pl, planes[0]->step, ww, wh, wm.data, wm.step, wa.data, wa.step);
            if (filter) {
                unsigned char* al[1] = {wa.data};
                CBLFRGB(ww, wh, al, wa.step, 1, pl, 15.0f, 0.825f, 1e-6f, planes[0]->step, 3, 1);
            }
            progressKick();
            for (int r = 0; r < wh; ++r) {
                const unsigned char* m = px(mask, X, Y + r);
                const unsigned char* a = px(alpha, X, Y + r);
                unsigned char* w = px(&wa, 0, r);
                for (int c = 0; c < ww; ++c)
                    if (m[c] != 0) w[c] = a[c];
                std::memcpy(px(alpha, X, Y + r), w, ww);
            }
        }
        // X is the clamped position, so reaching W - ww means the row's last window is done. The
        // walk then returns to the left edge and moves down, or ends after the bottom row.
        if (X < W - ww) {
            x = X + sx;
        } else {
            x = 0;
            if (Y < H - wh)
                y = Y + sy;
            else
                break;
        }
    }
    return 0;
}

// The trimap is both input and output. fullFrame is read only when refineBorder is nonzero, and
// then must hold the image width and height followed by the rectangle's x, y, width and height.
int nxKeepCutToAlphaOriginal(NXMaskParam* p, int refine, const int fullFrame[6]) {
    progressSetup(p->progressCallback, p->progressUser, 10000, 1);
    int bx = 0, by = 0, bw = p->roiW, bh = p->roiH;
    unsigned char* roiT = p->trimap + static_cast<std::ptrdiff_t>(p->roiY) * p->trimapStride + p->roiX;
    if (p->refineBorder == 0) {
        int x = 0, w = 0, y = 0, h = 0, nKeep = 0, nCut = 0;
        nxMaskBBox(0, roiT, p->trimapStride, p->roiW, p->roiH, &x, &w, &y, &h, &nKeep, &nCut, 0, 255, 1);
        // Each early exit rebuilds the fixed marks first, so the trimap follows the odd and even
        // convention even when nothing is solved. A missing box or a missing side gives -5, while
        // fewer than 3 undecided pixels count as done.
        if (w < 1 || h < 1) {
            recoverBrushInfo(p);
            return -5;
        }
        if (static_cast<long long>(w) * h - nKeep - nCut < 3) {
            recoverBrushInfo(p);
            return 1;
        }
        if (nCut < 1 || nKeep < 1) {
            recoverBrushInfo(p);
            return -5;
        }
        bx = x;
        by = y;
        bw = w;
        bh = h;
    }
    unsigned char* boxT = roiT + static_cast<std::ptrdiff_t>(by) * p->trimapStride + bx;
    const unsigned char* boxI = p->image + static_cast<std::ptrdiff_t>(p->roiY + by) * p->imageStride +
                                4 * static_cast<std::ptrdiff_t>(p->roiX + bx);
    std::unique_ptr<G8> pl[3];
    for (int i = 0; i < 3; ++i) pl[i].reset(new G8(bw, bh));
    G8 trim(bw, bh, boxT, p->trimapStride);
    G8 mask(bw, bh);
    G8 saved(bw, bh);
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(bw) * bh))
    for (int y = 0; y < bh; ++y) {
        const unsigned char* s = boxI + static_cast<std::ptrdiff_t>(y) * p->imageStride;
        unsigned char* t = px(&trim, 0, y);
        unsigned char* m = px(&mask, 0, y);
        unsigned char* sv = px(&saved, 0, y);
        unsigned char* c[3] = {px(pl[0].get(), 0, y), px(pl[1].get(), 0, y), px(pl[2].get(), 0, y)};
        for (int x = 0; x < bw; ++x) {
            // Plane 0 takes byte 2 of the pixel and plane 2 takes byte 0, the reverse of the
            // image's channel order.
            for (int i = 0; i < 3; ++i) c[i][x] = s[4 * x + 2 - i];
            const unsigned char v = t[x];
            sv[x] = v;
            m[x] = (v & 1) ? 255 : 0;
            // Bit 1 is copied into bit 0, which turns the codes into end values for the solve: cut
            // 1 becomes 0 and keep 255 stays 255. It also turns 126 into 127, so both pass the
            // test for 127 further down. The original byte is already in saved.
            t[x] = static_cast<unsigned char>((v & 0xFE) | ((v >> 1) & 1));
        }
    }
    if (p->refineBorder != 0) {
        cv::Mat m(bh, bw, CV_8UC1, mask.data, static_cast<size_t>(mask.step));
        // The matrix shares the mask's memory, so drawing on it edits the mask. The ring marks the
        // ROI's rim as known to hold the result to its surroundings. Sides within 10 pixels of the
        // image's edge are then opened again, as nothing lies beyond them to match.
        cv::rectangle(m, cv::Point(1, 1), cv::Point(bw - 2, bh - 2), cv::Scalar(255), 4, cv::LINE_8, 0);
        const int imgW = fullFrame[0], imgH = fullFrame[1], rx = fullFrame[2], ry = fullFrame[3];
        const int rw = fullFrame[4], rh = fullFrame[5];
        if (rx < 10) cv::line(m, cv::Point(1, 1), cv::Point(1, bh - 2), cv::Scalar(0), 4, cv::LINE_8, 0);
        if (ry < 10) cv::line(m, cv::Point(1, 1), cv::Point(bw - 2, 1), cv::Scalar(0), 4, cv::LINE_8, 0);
        if (imgW - 10 < rx + rw)
            cv::line(m, cv::Point(bw - 2, 1), cv::Point(bw - 2, bh - 2), cv::Scalar(0), 4, cv::LINE_8, 0);
        if (imgH - 10 < ry + rh)
            cv::line(m, cv::Point(1, bh - 2), cv::Point(bw - 2, bh - 2), cv::Scalar(0), 4, cv::LINE_8, 0);
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(bw) * bh))
        for (int y = 0; y < bh; ++y) {
            const unsigned char* t = px(&trim, 0, y);
            unsigned char* mm = px(&mask, 0, y);
            for (int x = 0; x < bw; ++x)
                if (t[x] == 127) mm[x] = 0;
        }
    }
    {
        G8* planes[3] = {pl[0].get(), pl[1].get(), pl[2].get()};
        nxMapAlphaProc(planes, &mask, &trim, refine, true);
    }
    for (auto& q : pl) q.reset();
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(bw) * bh))
    for (int y = 0; y < bh; ++y) {
        unsigned char* t = px(&trim, 0, y);
        const unsigned char* m = px(&mask, 0, y);
        const unsigned char* sv = px(&saved, 0, y);
        // Known pixels return to their saved byte, since the trimap was altered for the solve, and
        // open ones take the solved alpha made even, 201 becoming 200. A fixed pixel inside a
        // strip opened above also takes the solved value.
        for (int x = 0; x < bw; ++x) t[x] = m[x] ? sv[x] : static_cast<unsigned char>(t[x] & 254);
    }
    return 1;
}
