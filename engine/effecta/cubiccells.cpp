#include "cubiccells.h"

#include <algorithm>
#include <cmath>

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

CubicEnlarger::CubicEnlarger(const cv::Mat& small, const cv::Size& full)
    : m_small(small),
      m_w(full.width),
      // OpenCV sums the rows eight columns at a time in one order and the last columns in another.
      m_vecEnd(full.width - full.width % 8),
      m_sy(1.0 / (static_cast<double>(full.height) / small.rows)),
      m_xo(4 * static_cast<std::size_t>(full.width)),
      m_xa(4 * static_cast<std::size_t>(full.width)) {
    if (small.type() != CV_16SC1) throw "CubicEnlarger - plane not CV_16SC1";
    if (small.empty() || full.width < small.cols || full.height < small.rows)
        throw "CubicEnlarger - the full size is not larger";
    const double sx = 1.0 / (static_cast<double>(full.width) / small.cols);
    // Per destination column: the four (clamped) source columns and their weights.
    for (int x = 0; x < m_w; ++x) {
        const int i = sourceTaps(x, sx, &m_xa[4 * static_cast<std::size_t>(x)]);
        for (int k = 0; k < 4; ++k) m_xo[4 * static_cast<std::size_t>(x) + k] = clampIndex(i + k, small.cols);
    }
}

int CubicEnlarger::firstRow(int y) const {
    float c[4];
    return sourceTaps(y, m_sy, c);
}

void CubicEnlarger::horizontal(int t, int x0, int x1, float* dst) const {
    const short* s = m_small.ptr<short>(clampIndex(t, m_small.rows));
    for (int x = x0; x < x1; ++x) {
        const int* o = &m_xo[4 * static_cast<std::size_t>(x)];
        const float* a = &m_xa[4 * static_cast<std::size_t>(x)];
        dst[x - x0] = s[o[0]] * a[0] + s[o[1]] * a[1] + s[o[2]] * a[2] + s[o[3]] * a[3];
    }
}

void CubicEnlarger::vertical(int y, int x0, int x1, const float* rows, short* dst) const {
    float b[4];
    sourceTaps(y, m_sy, b);
    const int n = x1 - x0;
    const float *s0 = rows, *s1 = s0 + n, *s2 = s1 + n, *s3 = s2 + n;
    int x = x0;
    for (; x < std::min(x1, m_vecEnd); ++x) {
        const int i = x - x0;
        dst[i] = cv::saturate_cast<short>(s0[i] * b[0] + (s1[i] * b[1] + (s2[i] * b[2] + s3[i] * b[3])));
    }
    for (; x < x1; ++x) {
        const int i = x - x0;
        dst[i] = cv::saturate_cast<short>(s0[i] * b[0] + s1[i] * b[1] + s2[i] * b[2] + s3[i] * b[3]);
    }
}
