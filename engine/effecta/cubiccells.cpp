#include "cubiccells.h"

#include <cmath>
#include <vector>

namespace {

// The four taps of the bicubic kernel (a = -0.75) at fraction x, as OpenCV computes them.
inline void cubicTaps(float x, float* c) {
    const float A = -0.75f;
    c[0] = ((A * (x + 1) - 5 * A) * (x + 1) + 8 * A) * (x + 1) - 4 * A;
    c[1] = ((A + 2) * x - (A + 3)) * x * x + 1;
    c[2] = ((A + 2) * (1 - x) - (A + 3)) * (1 - x) * (1 - x) + 1;
    c[3] = 1.f - c[0] - c[1] - c[2];
}

// Source position of destination index d: the first tap's index (unclamped) and the taps.
inline int sourceTaps(int d, double scale, float* c) {
    float f = static_cast<float>((d + 0.5) * scale - 0.5);
    const int i = static_cast<int>(std::floor(f));
    f -= static_cast<float>(i);
    cubicTaps(f, c);
    return i - 1;
}

inline int clampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }

}  // namespace

void enlargeCubicInCells(const cv::Mat& small, cv::Mat& full, const MapRange& range, int lo, int hi) {
    if (small.type() != CV_16SC1 || full.type() != CV_16SC1) throw "enlargeCubicInCells - planes not CV_16SC1";
    if (small.empty() || full.cols < small.cols || full.rows < small.rows)
        throw "enlargeCubicInCells - the full plane is not larger";
    const int W = full.cols, sw = small.cols, sh = small.rows;
    const double sx = 1.0 / (static_cast<double>(W) / sw), sy = 1.0 / (static_cast<double>(full.rows) / sh);
    // Per destination column: the four (clamped) source columns and their weights.
    std::vector<int> xo(4 * static_cast<std::size_t>(W));
    std::vector<float> xa(4 * static_cast<std::size_t>(W));
    for (int x = 0; x < W; ++x) {
        const int i = sourceTaps(x, sx, &xa[4 * static_cast<std::size_t>(x)]);
        for (int k = 0; k < 4; ++k) xo[4 * static_cast<std::size_t>(x) + k] = clampIndex(i + k, sw);
    }
    // OpenCV sums the rows eight columns at a time in one order and the last columns in another.
    const int vecEnd = W - W % 8;
    range.forCells(lo, hi, [&](int y0, int y1, int x0, int x1) {
        float c[4];
        const int t0 = sourceTaps(y0, sy, c), t1 = sourceTaps(y1 - 1, sy, c) + 3;
        const int n = x1 - x0;
        // The horizontal pass of the source rows t0..t1 (clamped) over these columns.
        std::vector<float> rows(static_cast<std::size_t>(t1 - t0 + 1) * n);
        for (int t = t0; t <= t1; ++t) {
            const short* s = small.ptr<short>(clampIndex(t, sh));
            float* d = &rows[static_cast<std::size_t>(t - t0) * n];
            for (int x = x0; x < x1; ++x) {
                const int* o = &xo[4 * static_cast<std::size_t>(x)];
                const float* a = &xa[4 * static_cast<std::size_t>(x)];
                d[x - x0] = s[o[0]] * a[0] + s[o[1]] * a[1] + s[o[2]] * a[2] + s[o[3]] * a[3];
            }
        }
        for (int y = y0; y < y1; ++y) {
            float b[4];
            const int t = sourceTaps(y, sy, b) - t0;
            const float *s0 = &rows[static_cast<std::size_t>(t) * n], *s1 = s0 + n, *s2 = s1 + n, *s3 = s2 + n;
            short* out = full.ptr<short>(y);
            int x = x0;
            for (; x < std::min(x1, vecEnd); ++x) {
                const int i = x - x0;
                out[x] = cv::saturate_cast<short>(s0[i] * b[0] + (s1[i] * b[1] + (s2[i] * b[2] + s3[i] * b[3])));
            }
            for (; x < x1; ++x) {
                const int i = x - x0;
                out[x] = cv::saturate_cast<short>(s0[i] * b[0] + s1[i] * b[1] + s2[i] * b[2] + s3[i] * b[3]);
            }
        }
    });
}
