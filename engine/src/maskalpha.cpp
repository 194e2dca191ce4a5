// First-generation mask solve: re-solves the uncertain grey values of a rough mask with
// closed-form matting at a resolution that fits the memory budget, then smooths and stretches.
#include <algorithm>
#include <cmath>
#include <memory>

#include "CBLF8u.h"
#include "CFMatt.h"
#include "CUpsample2X.h"
#include "maskperi.h"
#include "nxborder.h"
#include "nxeffectops.h"
#include "nxlibutils.h"
#include "nxp/resize.h"

namespace {
// The row offset is widened before the multiplication, since y * step can pass the int range on a
// large plane.
unsigned char* at(G8* im, int x, int y) { return im->data + static_cast<std::ptrdiff_t>(y) * im->step + x; }

void resizeCubic(G8* src, G8* dst) {
    nxpResizePlane_8u_C1R(src->data, src->step, NxpSize{src->roiWidth, src->roiHeight}, dst->data, dst->step,
                          NxpSize{dst->roiWidth, dst->roiHeight}, NXP_INTER_CUBIC);
}
}  // namespace

// Maps low to 0 and high to about 255, in place, in fixed point with 6 fractional bits (16320 =
// 255 * 64). With high 235 and low 20, d is 215 and the factor 75, so 128 becomes 108 * 75 / 64 =
// 127 and 235 becomes 252: the truncated factor can stop short of 255.
void stretchMaskRange(G8* mask, int high, int low) {
    // At least 1, so equal or reversed limits never divide by zero; the wide subtraction cannot
    // overflow.
    const long long d = std::max(static_cast<long long>(high) - low, 1LL);
    if (d >= 255) return;
    // The cap is reached at d = 64 and holds the gain just under 4, however narrow the range is.
    const int factor = static_cast<int>(std::min(16320 / d, 255LL));
    const int w = mask->roiWidth, h = mask->roiHeight;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        unsigned char* r = at(mask, 0, y);
        for (int x = 0; x < w; ++x) {
            const long long v = std::max(static_cast<long long>(r[x]) - low, 0LL);
            const double s = std::nearbyint(v * factor / 64.0);
            r[x] = static_cast<unsigned char>(std::min(s, 255.0));
        }
    }
}

// Works in place on the mask: solve, smooth along the colour planes, then stretch, so the
// smoothing sees unstretched values. All three planes are read with the step of planes[0] and the
// size of the mask, so they must share both.
int refineMaskAlpha(G8* const planes[3], G8* mask, int, int solveHigh, int solveLow, int stretchHigh,
                    int stretchLow) {
    const int w = mask->roiWidth, h = mask->roiHeight;
    unsigned char* pl[3] = {planes[0]->data, planes[1]->data, planes[2]->data};
    {
        // The block destroys the solver before the smoothing starts, so the two never hold memory
        // together.
        std::unique_ptr<CFMatt> cf(new CFMatt());
        // Clamped before narrowing, as 300 would otherwise wrap to 44.
        cf->low = static_cast<unsigned char>(std::clamp(solveLow, 0, 255));
        cf->high = static_cast<unsigned char>(std::clamp(solveHigh, 0, 255));
        cf->secondPassThreshold = 3.0f;
        cf->refineAlpha(pl, planes[0]->step, w, h, mask->data, mask->step);
        progressKick();
    }
    unsigned char* al[1] = {mask->data};
    CBLFRGB(w, h, al, mask->step, 1, pl, 10.0f, 0.825f, 1e-6f, planes[0]->step, 3, 1);
    progressKick();
    stretchMaskRange(mask, stretchHigh, stretchLow);
    return 1;
}

// Brings the low planes to exactly half the destination size, rounded down, before the 2x step. A
// destination 1001 wide needs inputs 500 wide, and others go through a cubic resize first.
int upsampleAlphaTo(G8** low, G8** dst, int count, G8** guide, int guideCount, float sigma) {
    const int hw = dst[0]->roiWidth / 2, hh = dst[0]->roiHeight / 2;
    // Only the first plane is measured; the others must have its size.
    if (low[0]->roiWidth == hw && low[0]->roiHeight == hh)
        return CUpSampleNX2X(low, dst, count, guide, guideCount, sigma);
    // A destination under two pixels on a side has no half size and stays as it is.
    if (hw < 1 || hh < 1) return 1;
    std::unique_ptr<G8> tmp[4];
    G8* t[4];
    count = std::min(count, 4);
    for (int m = 0; m < count; ++m) {
        tmp[m].reset(new G8(hw, hh));
        resizeCubic(low[m], tmp[m].get());
        t[m] = tmp[m].get();
    }
    return CUpSampleNX2X(t, dst, count, guide, guideCount, sigma);
}

namespace {
// Chooses the solve resolution from the budget, solves there and brings the result back to full
// size in the caller's mask.
int maskAlpha(NXMaskAlphaParam* p, int reserved, int solveHigh, int solveLow, int stretchHigh, int stretchLow,
              float solveCount) {
    progressSetup(p->progressCallback, p->progressUser, 130, 10);
    const int W = p->width, H = p->height;
    std::unique_ptr<G8> plane[3];
    G8* planes[3];
    for (int c = 0; c < 3; ++c) {
        plane[c].reset(new G8(W, H, p->colorPlanes[c], p->colorStep));
        planes[c] = plane[c].get();
    }
    G8 mask(W, H, p->mask, p->maskStep);
    // Taken before the solve overwrites the mask; the last loop compares against it.
    std::unique_ptr<G8> saved(new G8(W, H));
    for (int y = 0; y < H; ++y) std::copy_n(at(&mask, 0, y), W, at(saved.get(), 0, y));

    double B = memPixelBudget() * 1000.0;
    if (B < 10) B = 5e8;
    const double A = static_cast<double>(W) * H;
    // NaN fails every comparison, so it is tested by name; it would otherwise reach the size casts
    // below.
    if (std::isnan(solveCount) || solveCount < 0) solveCount = 0;  // no count: the image alone decides
    const float solveUnits = solveCount * 1920.0f;
    // The factor for each side, hence the root of an area ratio. With B at 5e8 and no count, 20000
    // x 10000 gives sqrt(4.8) = 2.19 and a solve at 9128 x 4564.
    const double x = std::sqrt((solveUnits + A * 12.0) / B);

    // Fitting the budget is not enough: 2000 x 1000 gives x = 0.22 but has 2 million pixels, so it
    // is still halved.
    if (x <= 1 && A < 1500000 && solveCount < 400000) {
        refineMaskAlpha(planes, &mask, reserved, solveHigh, solveLow, stretchHigh, stretchLow);
    } else {
        const bool half = x <= 2;
        const int w = half ? W / 2 : std::max(static_cast<int>(W / x), 1);
        const int h = half ? H / 2 : std::max(static_cast<int>(H / x), 1);
        std::unique_ptr<G8> small[3];
        G8* smallPlanes[3];
        // One width for all three: the solver reads them with one step.
        for (int c = 0; c < 3; ++c) {
            small[c].reset(new G8(w, h));
            smallPlanes[c] = small[c].get();
        }
        std::unique_ptr<G8> smallMask(new G8(w, h));
#pragma omp parallel for schedule(static) num_threads(3)
        for (int c = 0; c < 3; ++c) {
            if (half) CDnsampleNX2X(planes[c], smallPlanes[c], true);
            else CDnsampleNX2XCombined(planes[c], smallPlanes[c], true);
        }
        if (half) CDnsampleNX2X(&mask, smallMask.get(), false);
        else CDnsampleNX2XCombined(&mask, smallMask.get(), false);
        // A plain decimation leaves the last row and column unwritten: they repeat their
        // neighbours before the solve reads them.
        if (w == W / 2 && h == H / 2) {
            // Tested by size, not by the half flag, since a factor just over 2 can truncate to the
            // same size: 101 / 2.01 also gives 50.
            int nw, nh;
            dnsampleCounts(W, H, w, h, nw, nh);
            for (G8* im : {smallPlanes[0], smallPlanes[1], smallPlanes[2], smallMask.get()})
                extendWrittenEdge(im, nw, nh);
        }
        progressKick();
        refineMaskAlpha(smallPlanes, smallMask.get(), reserved, solveHigh, solveLow, stretchHigh, stretchLow);
        G8* lo[1] = {smallMask.get()};
        G8* hi[1] = {&mask};
        if (half) {
            CUpSampleNX2X(lo, hi, 1, planes, 3, 10.0f);
            replicateBorder_8u(&mask, 1, 1, 3, 3);
        } else {
            upsampleAlphaTo(lo, hi, 1, planes, 3, 10.0f);
            replicateBorder_8u(&mask, 2, 2, 9, 9);
        }
    }

    // Only what came in as certain may leave as certain.
#pragma omp parallel for schedule(static)
    for (int y = 0; y < H; ++y) {
        unsigned char* r = at(&mask, 0, y);
        const unsigned char* s = at(saved.get(), 0, y);
        for (int i = 0; i < W; ++i) {
            // Moves a new 0 to 1 and a new 255 to 254. The reverse is allowed: an input 0 that was
            // solved to 40 stays 40.
            if (r[i] == 0 && s[i] != 0) r[i] = 1;
            else if (r[i] == 255 && s[i] != 255) r[i] = 254;
        }
    }
    return 1;
}
}  // namespace

int nxMaskAlpha(NXMaskAlphaParam* param_p, int reserved, int solveHigh, int solveLow, int stretchHigh,
                int stretchLow, float solveCount) {
    // A record the solve cannot read is a failure, not a crash.
    if (!param_p || !param_p->colorPlanes || !param_p->mask || param_p->width < 1 || param_p->height < 1 ||
        !param_p->colorPlanes[0] || !param_p->colorPlanes[1] || !param_p->colorPlanes[2])
        return -1000;
    try {
        return maskAlpha(param_p, reserved, solveHigh, solveLow, stretchHigh, stretchLow, solveCount);
    } catch (int e) {
        // A thrown code is shifted below -1000 when negative: -6 comes back as -1006.
        return e - 1000;
    } catch (...) {
        return -1000;
    }
}
