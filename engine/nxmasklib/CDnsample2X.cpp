/*
 * Halves 8-bit images by keeping every second pixel of every second row, optionally after a 3x3
 * Gaussian. A destination of another size is reached through an exact-half intermediate and a
 * cubic resize. The number of pixels written can be one short of the half size, so the edge is
 * extended before the resize reads it.
 */
#include <algorithm>
#include <memory>

#include "maskperi.h"
#include "nxborder.h"
#include "nxp/filter8u.h"
#include "nxp/resize.h"

namespace {
unsigned char* at(G8* im, int x, int y) { return im->data + static_cast<std::ptrdiff_t>(y) * im->step + x; }

// Source 100 and destination 50 give 49, since 2 * 50 - 2 = 98 reaches 50; destination 20 stays
// 20.
int decimateCount(int s, int d) {
    int n = std::min(s / 2, d);
    if (n > 0 && 2 * n - 2 >= s / 2) --n;
    return n;
}

// The image the decimation reads: the source itself, or a copy with a smoothed interior.
std::unique_ptr<G8> smoothedCopy(G8* src) {
    const int w = src->roiWidth, h = src->roiHeight;
    std::unique_ptr<G8> t(new G8(w, h));
    // The kernel needs a neighbour on each side, so the outer frame is left out and sizes up to 2
    // have no pixel to filter.
    if (w > 2 && h > 2)
        nxpFilterGauss3x3_8u_C1R(at(src, 1, 1), src->step, at(t.get(), 1, 1), t->step, NxpSize{w - 2, h - 2});
    copyBorder_8u(src, t.get(), 1, 1);
    return t;
}

void decimate(G8* src, G8* dst) {
    int nw, nh;
    dnsampleCounts(src->roiWidth, src->roiHeight, dst->roiWidth, dst->roiHeight, nw, nh);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < nh; ++y) {
        const unsigned char* s = at(src, 0, 2 * y);
        unsigned char* d = at(dst, 0, y);
        for (int x = 0; x < nw; ++x) d[x] = s[2 * x];
    }
}
}  // namespace

void dnsampleCounts(int sw, int sh, int dw, int dh, int& nw, int& nh) {
    nw = decimateCount(sw, dw);
    nh = decimateCount(sh, dh);
}

void extendWrittenEdge(G8* img, int nw, int nh) {
    const int w = img->roiWidth, h = img->roiHeight;
    if (nw < 1 || nh < 1) return;
    nw = std::min(nw, w);
    nh = std::min(nh, h);
    for (int y = 0; y < nh; ++y) {
        unsigned char* r = at(img, 0, y);
        std::fill(r + nw, r + w, r[nw - 1]);
    }
    // Rows are copied after their right ends are filled, which also completes the bottom right
    // corner.
    for (int y = nh; y < h; ++y) std::copy_n(at(img, 0, nh - 1), w, at(img, 0, y));
}

int CDnsampleNX2X(G8* src, G8* dst, bool smooth) {
    if (smooth) {
        std::unique_ptr<G8> t = smoothedCopy(src);
        decimate(t.get(), dst);
    } else {
        decimate(src, dst);
    }
    return 1;
}

int CDnsampleNX2XCombined(G8* src, G8* dst, bool smooth) {
    const int hw = src->roiWidth / 2, hh = src->roiHeight / 2;
    // Here pixels beyond the written counts keep the destination's earlier content.
    if (dst->roiWidth == hw && dst->roiHeight == hh) return CDnsampleNX2X(src, dst, smooth);
    if (hw < 1 || hh < 1) return 1;
    std::unique_ptr<G8> half(new G8(hw, hh));
    CDnsampleNX2X(src, half.get(), smooth);
    // The resize reads the whole half image, including what the decimation leaves unwritten.
    int nw, nh;
    dnsampleCounts(src->roiWidth, src->roiHeight, hw, hh, nw, nh);
    extendWrittenEdge(half.get(), nw, nh);
    nxpResizePlane_8u_C1R(half->data, half->step, NxpSize{hw, hh}, dst->data, dst->step,
                          NxpSize{dst->roiWidth, dst->roiHeight}, NXP_INTER_CUBIC);
    return 1;
}
