/*
 * Computes weighted averages of 8-bit planes and, independently of them, a directional median for
 * float images. CBLFRGB first fills a range table and a spatial table, then multiplies one entry
 * of each per neighbour, so no exponential is evaluated in the pixel loop. Nothing is kept between
 * calls.
 */
#include "maskparallel.h"
#include "CBLF8u.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "nxp/arith8u.h"

// The weight falls to 255 exp(-3) at k = sigmaR: with sigmaR 20, entry 20 is 12.69 cut to 12.
void cblfRangeTable(float sigmaR, unsigned char table[256]) {
    for (int k = 0; k < 256; ++k) {
        const double t = k / static_cast<double>(sigmaR);
        table[k] = static_cast<unsigned char>(static_cast<int>(255.0 * std::exp(-3.0 * t * t)));
    }
}

// Fixed point with 128 standing for 1.0, which the 7-bit shift in CBLFRGB takes out again; sigmaS
// 1 gives the direct neighbour 77.
int cblfSpatialFactor(int dx, int dy, float sigmaS) {
    const float e = -static_cast<float>(dx * dx + dy * dy) / (2.0f * sigmaS * sigmaS);
    return static_cast<int>(128.0f * std::exp(e));
}

int CBLFRGB(int W, int H, unsigned char* const* alpha, int alphaStep, int alphaCount,
            unsigned char* const* guide, float sigmaR, float sigmaS, float eps, int guideStep, int guideCount,
            int r) {
    if (r < 1 || r > 3) return 0;
    const int Wi = W - 2 * r, Hi = H - 2 * r;
    if (Wi < 2 || Hi < 2) return 0;
    alphaCount = std::min(alphaCount, 4);
    unsigned char table[256];
    cblfRangeTable(sigmaR, table);
    int spatial[7][7];
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) spatial[dy + r][dx + r] = cblfSpatialFactor(dx, dy, sigmaS);
    // A positive eps also keeps the weight sum S above zero when every neighbour weight is zero.
    const float centre = 255.0f * eps;

    // Results go to a separate buffer: every read sees the values as they were on entry.
    std::vector<unsigned char> out(static_cast<size_t>(Wi) * Hi * alphaCount);
    auto at = [](unsigned char* base, int step, int x, int y) {
        return base + static_cast<std::ptrdiff_t>(y) * step + x;
    };
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(Wi) * Hi * 8))
    for (int y = 0; y < Hi; ++y) {
        for (int x = 0; x < Wi; ++x) {
            const int cx = x + r, cy = y + r;
            float S = centre;
            float acc[4];
            for (int m = 0; m < alphaCount; ++m)
                acc[m] = static_cast<float>(*at(alpha[m], alphaStep, cx, cy)) * centre;
            for (int dy = -r; dy <= r; ++dy)
                for (int dx = -r; dx <= r; ++dx) {
                    if (dx == 0 && dy == 0) continue;
                    int D = 0;
                    for (int p = 0; p < guideCount; ++p)
                        D += std::abs(int(*at(guide[p], guideStep, cx + dx, cy + dy)) -
                                      int(*at(guide[p], guideStep, cx, cy)));
                    // D sums the differences of all guide planes and can pass 255, so it is capped
                    // to stay inside the table.
                    const unsigned w0 = table[std::min(D, 255)];
                    // Range weight 12 and spatial factor 77 multiply to 924, and 924 / 128 rounds
                    // to a weight of 7.
                    const unsigned w = std::min(
                        255u, nxpRoundShiftEven(w0 * static_cast<unsigned>(spatial[dy + r][dx + r]), 7));
                    const float wf = static_cast<float>(w);
                    for (int m = 0; m < alphaCount; ++m)
                        acc[m] += wf * *at(alpha[m], alphaStep, cx + dx, cy + dy);
                    S += wf;
                }
            const float q = 1.0f / S;
            for (int m = 0; m < alphaCount; ++m) {
                const float v = std::nearbyint(acc[m] * q);
                out[(static_cast<size_t>(m) * Hi + y) * Wi + x] =
                    static_cast<unsigned char>(std::min(255.0f, std::max(0.0f, v)));
            }
        }
    }
    for (int m = 0; m < alphaCount; ++m)
#pragma omp parallel for schedule(static) if (manyPixels(static_cast <long long>(Wi) * Hi))
        for (int y = 0; y < Hi; ++y)
            std::copy_n(&out[(static_cast<size_t>(m) * Hi + y) * Wi], Wi, at(alpha[m], alphaStep, r, y + r));
    return 1;
}

// The step counts bytes while x counts pixels of three floats. Neighbours are clamped to the
// image, so on the border one pair contains the centre itself; its median is then the centre at
// distance 0, and border pixels come out unchanged.
void pickDirectionalMedian(float out[3], const float* img, int step, int width, int height, int x, int y) {
    auto p = [&](int xx, int yy) {
        return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(img) +
                                              static_cast<std::ptrdiff_t>(yy) * step) +
               3 * xx;
    };
    const int xl = std::max(x - 1, 0), xr = std::min(x + 1, width - 1);
    const int yu = std::max(y - 1, 0), yd = std::min(y + 1, height - 1);
    const float* c = p(x, y);
    const float* pairs[4][2] = {
        {p(xl, y), p(xr, y)}, {p(x, yu), p(x, yd)}, {p(xl, yu), p(xr, yd)}, {p(xl, yd), p(xr, yu)}};
    float best = 0.f;
    for (int k = 0; k < 4; ++k) {
        float cand[3], d = 0.f;
        for (int ch = 0; ch < 3; ++ch) {
            const float a = pairs[k][0][ch], b = pairs[k][1][ch], m = c[ch];
            // Median of three without sorting: a = 0.2, b = 0.6, m = 0.9 gives max(0.2, min(0.6,
            // 0.9)) = 0.6.
            cand[ch] = std::max(std::min(a, b), std::min(std::max(a, b), m));
            d += (cand[ch] - m) * (cand[ch] - m);
        }
        // A tie keeps the earlier direction, in the order horizontal, vertical, diagonals.
        if (k == 0 || d < best) {
            best = d;
            std::copy_n(cand, 3, out);
        }
    }
}
