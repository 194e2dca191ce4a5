/*
 * Resamples a 16-bit plane at positions given per destination pixel, as an integer coordinate pair
 * plus a packed 1/32-pixel fraction. The fraction selects 16 ready-made weights from a table
 * shared by all calls. Pixels whose 4 x 4 neighbourhood lies inside the source take a direct path;
 * the rest go through the border rules, which may leave the destination untouched.
 */
#include "nxp/remap.h"

#include <cmath>
#include <cstddef>

namespace {

// 32 x 32 tables of 16 weights, row-major over the 4 x 4 neighbours: the cubic convolution
// kernel with a = -0.75 at 1/32 pixel, as OpenCV tabulates it.
struct CubicTable {
    float w[32 * 32][16];
    CubicTable() {
        float t[32][4];
        for (int i = 0; i < 32; ++i) {
            const float x = i * (1.0f / 32), A = -0.75f;
            // The four taps lie at distances x + 1, x, 1 - x and 2 - x. For x = 0 the weights are
            // 0, 1, 0, 0; for x = 0.5 they are -0.09375, 0.59375, 0.59375, -0.09375.
            t[i][0] = ((A * (x + 1) - 5 * A) * (x + 1) + 8 * A) * (x + 1) - 4 * A;
            t[i][1] = ((A + 2) * x - (A + 3)) * x * x + 1;
            t[i][2] = ((A + 2) * (1 - x) - (A + 3)) * (1 - x) * (1 - x) + 1;
            // Taking the remainder makes the weights sum to 1 up to float rounding, so flat areas
            // keep their value.
            t[i][3] = 1.f - t[i][0] - t[i][1] - t[i][2];
        }
        for (int fy = 0; fy < 32; ++fy)
            for (int fx = 0; fx < 32; ++fx)
                for (int u = 0; u < 4; ++u)
                    for (int v = 0; v < 4; ++v) w[fy * 32 + fx][u * 4 + v] = t[fy][u] * t[fx][v];
    }
};

// Built on the first call; C++ makes this initialisation thread-safe.
const CubicTable& table() {
    static const CubicTable t;
    return t;
}

short roundSat(float v) {
    const long r = std::lrint(v);  // ties to even in the default rounding mode
    // Negative weights let the sum overshoot the sample range, so it is limited before narrowing.
    return static_cast<short>(r > 32767 ? 32767 : r < -32768 ? -32768 : r);
}

// Index of sample p on a line of n samples; -1 (read the border value) for the constant border.
// Mode 2 mirrors without repeating the edge sample.
int borderIndex(int p, int n, int mode) {
    if (p >= 0 && p < n) return p;
    if (mode == nxpBorderRepl) return p < 0 ? 0 : n - 1;
    if (mode == nxpBorderConst) return -1;
    // A single sample would make the period 0 and the modulo undefined.
    if (n == 1) return 0;
    // For n = 5 the period is 8: p = -1 becomes 7 and then 1, and p = 5 becomes 3.
    const int period = 2 * n - 2;
    p %= period;
    if (p < 0) p += period;
    return p < n ? p : period - p;
}

}  // namespace

int nxpRemapCubic_16s_C1R(const std::int16_t* src, int srcStep, NxpSize srcSize, std::int16_t* dst,
                          int dstStep, NxpSize dstSize, const std::int16_t* xy, int xyStep,
                          const std::uint16_t* frac, int fracStep, int border, std::int16_t value) {
    if (!src || !dst || !xy || !frac) return nxpStsNullPtrErr;
    const int sw = srcSize.width, sh = srcSize.height, dw = dstSize.width, dh = dstSize.height;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return nxpStsSizeErr;
    // Steps are in bytes: 2 per sample, 4 per coordinate pair.
    if (srcStep < sw * 2 || dstStep < dw * 2 || xyStep < dw * 4 || fracStep < dw * 2) return nxpStsStepErr;
    if (border != nxpBorderConst && border != nxpBorderRepl && border != nxpBorderTransparent)
        return nxpStsBadArgErr;
    const CubicTable& tab = table();
    // Counts the start positions where four taps fit: a width of 10 gives 7, so sx runs from 0 to
    // 6 and the last tap is sample 9.
    const unsigned w1 = sw > 3 ? sw - 3 : 0, h1 = sh > 3 ? sh - 3 : 0;
    // Transparent pixels near the edge still need all their taps, so those outside are mirrored.
    const int inner = border == nxpBorderTransparent ? 2 : border;
    const float cv = border == nxpBorderRepl ? 0.0f : static_cast<float>(value);
    auto row = [&](int y) {
        return reinterpret_cast<const std::int16_t*>(reinterpret_cast<const unsigned char*>(src) +
                                                     static_cast<std::ptrdiff_t>(y) * srcStep);
    };
    // Row distance in samples, which requires an even srcStep.
    const std::ptrdiff_t ss = srcStep / 2;
#pragma omp parallel for schedule(static) if (static_cast <long>(dw) * dh > 16384)
    for (int i = 0; i < dh; ++i) {
        const std::int16_t* m = reinterpret_cast<const std::int16_t*>(
            reinterpret_cast<const unsigned char*>(xy) + static_cast<std::ptrdiff_t>(i) * xyStep);
        const std::uint16_t* f = reinterpret_cast<const std::uint16_t*>(
            reinterpret_cast<const unsigned char*>(frac) + static_cast<std::ptrdiff_t>(i) * fracStep);
        std::int16_t* d = reinterpret_cast<std::int16_t*>(reinterpret_cast<unsigned char*>(dst) +
                                                          static_cast<std::ptrdiff_t>(i) * dstStep);
        for (int j = 0; j < dw; ++j) {
            // The map names the second tap in each direction, so the neighbourhood starts one
            // sample earlier.
            const int sx = m[2 * j] - 1, sy = m[2 * j + 1] - 1;
            // The low five bits are the x fraction, the next five the y fraction: x = 0.5 and y =
            // 0.25 give 8 * 32 + 16 = 272.
            const float* w = tab.w[f[j] & 1023];
            // As unsigned, a negative start becomes huge and fails the same comparison.
            if (static_cast<unsigned>(sx) < w1 && static_cast<unsigned>(sy) < h1) {
                // Row by row, in the order of OpenCV's sums, so the samples come out identical.
                const std::int16_t* S = row(sy) + sx;
                float sum = S[0] * w[0] + S[1] * w[1] + S[2] * w[2] + S[3] * w[3];
                S += ss;
                sum += S[0] * w[4] + S[1] * w[5] + S[2] * w[6] + S[3] * w[7];
                S += ss;
                sum += S[0] * w[8] + S[1] * w[9] + S[2] * w[10] + S[3] * w[11];
                S += ss;
                sum += S[0] * w[12] + S[1] * w[13] + S[2] * w[14] + S[3] * w[15];
                d[j] = roundSat(sum);
                continue;
            }
            // Adding 1 recovers the mapped coordinate; if it lies outside the source, the
            // destination pixel keeps its old value.
            if (border == nxpBorderTransparent &&
                (static_cast<unsigned>(sx + 1) >= static_cast<unsigned>(sw) ||
                 static_cast<unsigned>(sy + 1) >= static_cast<unsigned>(sh)))
                continue;
            // No tap touches the source, so the result is the border value itself.
            if (border == nxpBorderConst && (sx >= sw || sx + 4 <= 0 || sy >= sh || sy + 4 <= 0)) {
                d[j] = value;
                continue;
            }
            int xs[4], ys[4];
            for (int k = 0; k < 4; ++k) {
                xs[k] = borderIndex(sx + k, sw, inner);
                ys[k] = borderIndex(sy + k, sh, inner);
            }
            // Starting from cv and adding weighted differences gives skipped taps the border
            // value, because the weights sum to about 1. With cv = 100, a lone inside tap of 140
            // and weight 0.25 yields 110.
            float sum = cv;
            for (int u = 0; u < 4; ++u) {
                // Negative indices arise just for the constant border.
                if (ys[u] < 0) continue;
                const std::int16_t* S = row(ys[u]);
                for (int v = 0; v < 4; ++v)
                    if (xs[v] >= 0) sum += (S[xs[v]] - cv) * w[u * 4 + v];
            }
            d[j] = roundSat(sum);
        }
    }
    return nxpStsNoErr;
}
