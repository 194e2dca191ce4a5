// Guided two-times upsampling of 16-bit alpha planes under 16-bit guide planes: every new
// pixel is the mean of its four coarse neighbours weighted by guide similarity.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "maskperi.h"

namespace {
using G16 = GIMG<unsigned short>;
using GF = GIMG<float>;

template <typename T>
T* at(GIMG<T>* im, int x, int y) {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(im->data) + static_cast<std::ptrdiff_t>(y) * im->step) +
           x;
}

// Half samples moved along one axis of a fine plane of size s at offset o, n available.
int axisCount(int s, int n, int o) {
    int m = std::min(s / 2, n);
    if (m > 0 && o + 2 * (m - 1) >= s / 2) --m;
    return m;
}

template <typename T>
void fill(GIMG<T>* im, T v) {
    for (int y = 0; y < im->roiHeight; ++y) std::fill_n(at(im, 0, y), im->roiWidth, v);
}

// Repeats the last written column and row of a half plane over the rest of it.
void extendEdge(G16* im, int nw, int nh) {
    const int w = im->roiWidth, h = im->roiHeight;
    if (nw < 1 || nh < 1) return;
    for (int y = 0; y < nh; ++y) std::fill(at(im, nw, y), at(im, 0, y) + w, *at(im, nw - 1, y));
    for (int y = nh; y < h; ++y) std::copy_n(at(im, 0, nh - 1), w, at(im, 0, y));
}

// res(i, j) into fine(oy + 2i, ox + 2j) over the counts of both axes.
void putPhase(G16* res, int n, int nRows, G16* fine, int ox, int oy) {
    const int mw = axisCount(fine->roiWidth, n, ox), mh = axisCount(fine->roiHeight, nRows, oy);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < mh; ++i) {
        const unsigned short* s = at(res, 0, i);
        unsigned short* d = at(fine, ox, oy + 2 * i);
        for (int j = 0; j < mw; ++j) d[2 * j] = s[j];
    }
}
}  // namespace

int getHalfImage(G16* src, int dx, int dy, G16* dst) {
    const int mw = axisCount(src->roiWidth, dst->roiWidth, dx), mh = axisCount(src->roiHeight, dst->roiHeight, dy);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < mh; ++i) {
        const unsigned short* s = at(src, dx, dy + 2 * i);
        unsigned short* d = at(dst, 0, i);
        for (int j = 0; j < mw; ++j) d[j] = s[2 * j];
    }
    return 1;
}

void upsampleRangeTable16(float sigma, unsigned short* table) {
#pragma omp parallel for schedule(static)
    for (int k = 0; k < 65536; ++k) {
        const double t = 65535.0 * std::exp(-0.5 * k / static_cast<double>(sigma));
        table[k] = t < 1.4 ? 1 : static_cast<unsigned short>(static_cast<int>(t));
    }
    table[65535] = 1;
    table[65536] = 1;
}

int CUpSampleNX2X(G16** low, G16** high, int count, G16** guide, int guideCount, float sigma) {
    if (guideCount > 4) return 0;
    if (count < 1 || count > 4 || guideCount < 1) return 0;  // outside what the planes can carry
    const int hw = std::min(high[0]->roiWidth / 2, low[0]->roiWidth);
    const int hh = std::min(high[0]->roiHeight / 2, low[0]->roiHeight);
    if (hw < 1 || hh < 1) return 1;

    std::unique_ptr<G16> H[2][2][4];
    for (int dx = 0; dx < 2; ++dx)
        for (int dy = 0; dy < 2; ++dy)
            for (int c = 0; c < guideCount; ++c) {
                H[dx][dy][c].reset(new G16(hw, hh));
                getHalfImage(guide[c], dx, dy, H[dx][dy][c].get());
                // What the phase copy leaves out repeats its neighbours instead of old memory.
                extendEdge(H[dx][dy][c].get(), axisCount(guide[c]->roiWidth, hw, dx),
                           axisCount(guide[c]->roiHeight, hh, dy));
            }
    std::vector<unsigned short> D(65537);
    upsampleRangeTable16(sigma, D.data());

    // Phase (0, 0): the coarse samples themselves.
    for (int k = 0; k < count; ++k) putPhase(low[k], low[k]->roiWidth, low[k]->roiHeight, high[k], 0, 0);

    const int rw = hw - 1, rh = hh - 1;
    if (rw < 1 || rh < 1) return 1;
    std::unique_ptr<G16> R[4], out[4];
    for (int k = 0; k < count; ++k) {
        R[k].reset(new G16(hw, hh));
        fill<unsigned short>(R[k].get(), 0);
        out[k].reset(new G16(hw, hh));
    }

    struct Nb {
        G16* const* g;  // guide planes of the neighbour
        bool centre;    // alpha from the centre results instead of the coarse planes
        int x, y;
    };
    auto phase = [&](G16* const* target, int tx, int ty, const Nb (&nb)[4], G16* const* dst) {
#pragma omp parallel for schedule(static)
        for (int i = 0; i < rh; ++i)
            for (int j = 0; j < rw; ++j) {
                float acc[4] = {0.f, 0.f, 0.f, 0.f}, wsum = 0.f;
                for (const Nb& n : nb) {
                    int d = 0;
                    for (int c = 0; c < guideCount; ++c)
                        d = std::min(d + std::abs(int(*at(target[c], j + tx, i + ty)) - int(*at(n.g[c], j + n.x, i + n.y))),
                                     65535);
                    const float w = static_cast<float>(D[d]);
                    for (int k = 0; k < count; ++k) {
                        const unsigned short a = n.centre ? *at(R[k].get(), j + n.x, i + n.y)
                                                          : *at(low[k], j + n.x, i + n.y);
                        acc[k] += w * static_cast<float>(a);
                    }
                    wsum += w;
                }
                const float q = 1.0f / wsum;
                for (int k = 0; k < count; ++k) {
                    const float v = std::nearbyint(acc[k] * q);
                    *at(dst[k], j, i) = static_cast<unsigned short>(std::clamp(v, 0.f, 65535.f));
                }
            }
    };
    G16* h00[4], *h10[4], *h01[4], *h11[4], *rp[4], *op[4];
    for (int c = 0; c < guideCount; ++c) {
        h00[c] = H[0][0][c].get();
        h10[c] = H[1][0][c].get();
        h01[c] = H[0][1][c].get();
        h11[c] = H[1][1][c].get();
    }
    for (int k = 0; k < count; ++k) {
        rp[k] = R[k].get();
        op[k] = out[k].get();
    }
    // Centre phase: the four coarse samples around each odd-odd pixel.
    phase(h11, 0, 0, {{h00, false, 0, 0}, {h00, false, 1, 0}, {h00, false, 0, 1}, {h00, false, 1, 1}}, rp);
    for (int k = 0; k < count; ++k) putPhase(rp[k], rw, rh, high[k], 1, 1);
    // Odd columns of even rows: coarse left and right, centre results above and below.
    phase(h10, 0, 1, {{h00, false, 0, 1}, {h00, false, 1, 1}, {h11, true, 0, 0}, {h11, true, 0, 1}}, op);
    for (int k = 0; k < count; ++k) putPhase(op[k], rw, rh, high[k], 1, 2);
    // Even columns of odd rows: coarse above and below, centre results left and right.
    phase(h01, 1, 0, {{h00, false, 1, 0}, {h00, false, 1, 1}, {h11, true, 0, 0}, {h11, true, 1, 0}}, op);
    for (int k = 0; k < count; ++k) putPhase(op[k], rw, rh, high[k], 2, 1);
    return 1;
}
