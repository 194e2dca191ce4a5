/*
 * Doubles alpha planes by averaging four neighbours of each new pixel, weighted by how closely the
 * full-resolution guides agree. The work is split by the four sampling phases of a 2x2 grid:
 * coarse samples go to the even-even pixels, then the odd-odd pixels are estimated, then the two
 * mixed phases. The mixed phases read the odd-odd results as neighbours, so this order is fixed. A
 * last step fills the edges that no phase reaches. The same half-image moves that place the coarse
 * samples also cut the guides into phases.
 */
#include "maskparallel.h"
#include "CUpsample2X.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {
// step counts bytes, so the row is found through a byte pointer before x is added in elements of
// T.
template <typename T>
T* at(GIMG<T>* im, int x, int y) {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(im->data) +
                                static_cast<std::ptrdiff_t>(y) * im->step) +
           x;
}

// Counts of the phase rule: the half image's size, clipped to the full image.
void phaseCounts(int fullW, int fullH, int halfW, int halfH, int x0, int y0, int& cw, int& ch) {
    // A full width of 6 with three half samples fits at x0 = 1, where the last column is 5. At x0
    // = 2 it would be 6, so the count drops to 2. One step back is enough for offsets up to 3.
    cw = std::min(fullW / 2, halfW);
    if (cw > 0 && x0 + 2 * (cw - 1) >= fullW) --cw;
    ch = std::min(fullH / 2, halfH);
    if (ch > 0 && y0 + 2 * (ch - 1) >= fullH) --ch;
}

// Samples of dst beyond the counts keep what they held, so a caller who reads them must fill dst
// first.
template <typename T>
int getHalf(GIMG<T>* src, int x0, int y0, GIMG<T>* dst) {
    int cw, ch;
    phaseCounts(src->roiWidth, src->roiHeight, dst->roiWidth, dst->roiHeight, x0, y0, cw, ch);
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(cw) * ch))
    for (int y = 0; y < ch; ++y) {
        const T* s = at(src, x0, y0 + 2 * y);
        T* d = at(dst, 0, y);
        for (int x = 0; x < cw; ++x) d[x] = s[2 * x];
    }
    return 1;
}

// Writes a single phase; the other three quarters of full stay untouched.
template <typename T>
int putHalf(GIMG<T>* half, GIMG<T>* full, int x0, int y0) {
    int cw, ch;
    phaseCounts(full->roiWidth, full->roiHeight, half->roiWidth, half->roiHeight, x0, y0, cw, ch);
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(cw) * ch))
    for (int y = 0; y < ch; ++y) {
        const T* s = at(half, 0, y);
        T* d = at(full, x0, y0 + 2 * y);
        for (int x = 0; x < cw; ++x) d[2 * x] = s[x];
    }
    return 1;
}
}  // namespace

int getHalfImage(GIMG<unsigned char>* src, int x0, int y0, GIMG<unsigned char>* dst) {
    return getHalf(src, x0, y0, dst);
}
int getHalfImage(GIMG<float>* src, int x0, int y0, GIMG<float>* dst) { return getHalf(src, x0, y0, dst); }
int putHalfImage(GIMG<unsigned char>* half, GIMG<unsigned char>* full, int x0, int y0) {
    return putHalf(half, full, x0, y0);
}
int putHalfImage(GIMG<float>* half, GIMG<float>* full, int x0, int y0) { return putHalf(half, full, x0, y0); }

// With sigma 10 a difference of 0 weighs 255 and one of 20 weighs 93. The floor of 1 keeps the sum
// of four weights above zero, so the later division is always defined.
void upsampleRangeTable(float sigma, unsigned char table[256]) {
    for (int k = 0; k < 256; ++k) {
        const double v = 255.0 * std::exp(-0.5 * k / static_cast<double>(sigma));
        table[k] = v < 1.4 ? 1 : static_cast<unsigned char>(static_cast<int>(v));
    }
}

int CUpSampleNX2X(GIMG<unsigned char>** low, GIMG<unsigned char>** high, int count,
                  GIMG<unsigned char>** guide, int guideCount, float sigma) {
    using G8 = GIMG<unsigned char>;
    const int W = high[0]->roiWidth, H = high[0]->roiHeight;
    const int hw = std::min(low[0]->roiWidth, W / 2);
    const int hh = std::min(low[0]->roiHeight, H / 2);
    if (guideCount > 4) return 0;
    // The accumulators and guide arrays hold four planes; extra alpha planes are ignored, whereas
    // extra guides make the call return 0.
    count = std::min(count, 4);
    if (hw < 1 || hh < 1) return 1;

    // Half guides per phase and plane: g[x0][y0][l](x, y) = guide at (x0 + 2x, y0 + 2y).
    std::unique_ptr<G8> g[2][2][4];
    for (int x0 = 0; x0 < 2; ++x0)
        for (int y0 = 0; y0 < 2; ++y0)
            for (int l = 0; l < guideCount; ++l) {
                g[x0][y0][l].reset(new G8(hw, hh));
                // A guide smaller than the output leaves part of its half plane unwritten; zeroing
                // keeps old memory out of the weights.
                std::fill_n(g[x0][y0][l]->buffer, static_cast<size_t>(g[x0][y0][l]->step) * hh, 0);
                getHalfImage(guide[l], x0, y0, g[x0][y0][l].get());
            }
    unsigned char table[256];
    upsampleRangeTable(sigma, table);

    for (int m = 0; m < count; ++m) putHalfImage(low[m], high[m], 0, 0);

    // One less than the half size, because the passes read neighbours at x + 1 and y + 1.
    const int ww = hw - 1, wh = hh - 1;
    // Odd-odd results at half resolution, kept as neighbours for passes 2 and 3.
    std::vector<std::unique_ptr<G8>> r1(count);
    for (int m = 0; m < count; ++m) r1[m].reset(new G8(hw, hh));

    struct Nb {
        G8* const* guide;
        int x, y;  // in half-image coordinates
        bool fromR1;
    };
    // One pass: centre guide c at (cx, cy) of half guide cg; four neighbours.
    auto pass = [&](G8* const* cg, int cdx, int cdy, const Nb(&nb)[4], int px, int py, bool keepR1) {
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(ww) * wh * 8))
        // Rows can run in parallel because no pass both reads and writes r1: pass 1 stores into
        // it, passes 2 and 3 only read.
        for (int y = 0; y < wh; ++y) {
            for (int x = 0; x < ww; ++x) {
                float acc[4] = {0.f, 0.f, 0.f, 0.f};
                float wsum = 0.f;
                for (const Nb& n : nb) {
                    int d = 0;
                    for (int l = 0; l < guideCount; ++l)
                        d += std::abs(int(*at(cg[l], x + cdx, y + cdy)) -
                                      int(*at(n.guide[l], x + n.x, y + n.y)));
                    // Differences summed over several guides can exceed the table, so they share
                    // its last entry.
                    const float w = table[std::min(d, 255)];
                    for (int m = 0; m < count; ++m) {
                        const unsigned char a =
                            n.fromR1 ? *at(r1[m].get(), x + n.x, y + n.y) : *at(low[m], x + n.x, y + n.y);
                        acc[m] += w * a;
                    }
                    wsum += w;
                }
                const float q = 1.0f / wsum;
                for (int m = 0; m < count; ++m) {
                    const float v = std::nearbyint(acc[m] * q);
                    const unsigned char b = static_cast<unsigned char>(std::min(255.f, std::max(0.f, v)));
                    if (keepR1) *at(r1[m].get(), x, y) = b;
                    *at(high[m], px + 2 * x, py + 2 * y) = b;
                }
            }
        }
    };
    G8* g00[4];
    G8* g01[4];
    G8* g10[4];
    G8* g11[4];
    for (int l = 0; l < guideCount; ++l) {
        g00[l] = g[0][0][l].get();
        g01[l] = g[0][1][l].get();
        g10[l] = g[1][0][l].get();
        g11[l] = g[1][1][l].get();
    }
    if (ww > 0 && wh > 0) {
        // Pixel (1 + 2x, 1 + 2y) from its four diagonal coarse neighbours.
        pass(g11, 0, 0, {{g00, 0, 0, false}, {g00, 0, 1, false}, {g00, 1, 0, false}, {g00, 1, 1, false}}, 1,
             1, true);
        // Passes 2 and 3 also read the first-pass results one row below and one column right
        // of the working region, which pass 1 does not compute: they repeat their neighbours.
        for (int m = 0; m < count; ++m) {
            G8* r = r1[m].get();
            for (int y = 0; y < wh; ++y) *at(r, ww, y) = *at(r, ww - 1, y);
            // Runs after the column loop and copies hw samples, so the corner is filled as well.
            std::copy_n(at(r, 0, wh - 1), hw, at(r, 0, wh));
        }
        // Pixel (1 + 2x, 2 + 2y). For x = y = 0 that is (1, 2), with coarse samples left at (0, 2)
        // and right at (2, 2), and pass 1 results above at (1, 1) and below at (1, 3).
        pass(g10, 0, 1, {{g00, 0, 1, false}, {g00, 1, 1, false}, {g11, 0, 0, true}, {g11, 0, 1, true}}, 1, 2,
             false);
        // The transposed case, pixel (2 + 2x, 1 + 2y): coarse samples above and below, pass 1
        // results left and right.
        pass(g01, 1, 0, {{g00, 1, 0, false}, {g00, 1, 1, false}, {g11, 0, 0, true}, {g11, 1, 0, true}}, 2, 1,
             false);
    }

    // Positions without an estimate would keep whatever the plane held (a half-alpha seam at
    // level 0): give them their nearest written neighbour. Written: the box up to
    // (2hw - 2, 2hh - 2), except the odd positions of row 0 and column 0.
    const int bx = 2 * hw - 2, by = 2 * hh - 2;
    for (int m = 0; m < count; ++m) {
        G8* h = high[m];
        // Row 1 holds estimates at odd columns, so row 0 takes them from there. With a single half
        // row no pass has run, and the coarse sample to the left is used.
        for (int x = 1; x <= bx; x += 2) *at(h, x, 0) = by >= 1 ? *at(h, x, 1) : *at(h, x - 1, 0);
        for (int y = 1; y <= by; y += 2) *at(h, 0, y) = bx >= 1 ? *at(h, 1, y) : *at(h, 0, y - 1);
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(W) * (by + 1)))
        for (int y = 0; y <= by; ++y) {
            unsigned char* row = at(h, 0, y);
            for (int x = bx + 1; x < W; ++x) row[x] = row[bx];
        }
        // Comes after the rightward fill, so the copied row is complete over the full width.
        for (int y = by + 1; y < H; ++y) std::copy_n(at(h, 0, by), W, at(h, 0, y));
    }
    return 1;
}
