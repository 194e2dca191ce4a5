#include "nxp/curvelut.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The control points in double precision with the interval search and the interpolation rules.
class Curve {
public:
    Curve(const double* lv, const double* va, int n, int mode)
        : m_l(lv, lv + n), m_v(va, va + n), m_mode(mode) {
        m_sorted = true;
        for (int k = 0; k + 1 < n; ++k)
            if (!(m_l[k + 1] > m_l[k])) m_sorted = false;
        // Cubic: the Lagrange weights v_a / prod(l_a - l_b) of each interval's four points.
        if (mode == nxpLutCubic && n >= 4) {
            m_w.resize(4 * static_cast<std::size_t>(n));
            for (int k = 0; k + 1 < n; ++k) {
                const int j = std::min(std::max(k - 1, 0), n - 4);
                for (int a = 0; a < 4; ++a) {
                    double den = 1.0;
                    for (int b = 0; b < 4; ++b)
                        if (b != a) den *= m_l[j + a] - m_l[j + b];
                    m_w[4 * k + a] = m_v[j + a] / den;
                }
            }
        }
    }

    // Interval of x (first k with l[k] <= x < l[k+1]) or -1.
    int find(double x) const {
        const int n = static_cast<int>(m_l.size());
        if (m_sorted) {
            if (!(x >= m_l[0]) || !(x < m_l[n - 1])) return -1;
            return static_cast<int>(std::upper_bound(m_l.begin(), m_l.end(), x) - m_l.begin()) - 1;
        }
        for (int k = 0; k + 1 < n; ++k)
            if (m_l[k + 1] > m_l[k] && x >= m_l[k] && x < m_l[k + 1]) return k;
        return -1;
    }

    double eval(int k, double x) const {
        const int n = static_cast<int>(m_l.size());
        if (m_mode == nxpLutNearest) return m_v[k];
        if (m_mode == nxpLutLinear || n < 4)
            return m_v[k] + (x - m_l[k]) * (m_v[k + 1] - m_v[k]) / (m_l[k + 1] - m_l[k]);
        const int j = std::min(std::max(k - 1, 0), n - 4);
        const double d0 = x - m_l[j], d1 = x - m_l[j + 1], d2 = x - m_l[j + 2], d3 = x - m_l[j + 3];
        const double* w = &m_w[4 * k];
        return w[0] * d1 * d2 * d3 + w[1] * d0 * d2 * d3 + w[2] * d0 * d1 * d3 + w[3] * d0 * d1 * d2;
    }

    double lowest() const { return *std::min_element(m_l.begin(), m_l.end()); }
    double highest() const { return *std::max_element(m_l.begin(), m_l.end()); }

private:
    std::vector<double> m_l, m_v, m_w;
    int m_mode;
    bool m_sorted;
};

template <typename T>
int checkArgs(const T* src, int srcStep, const T* dst, int dstStep, NxpSize roi, const void* values,
              const void* levels, int n, int mode) {
    if (!src || !dst || !values || !levels) return nxpStsNullPtrErr;
    if (roi.width <= 0 || roi.height <= 0) return nxpStsSizeErr;
    const int row = roi.width * static_cast<int>(sizeof(T));
    if (srcStep < row || dstStep < row) return nxpStsStepErr;
    if (n < 2 || mode < nxpLutNearest || mode > nxpLutCubic) return nxpStsBadArgErr;
    return nxpStsNoErr;
}

inline std::int16_t round16(double v) {
    double r = v + 0.5;
    if (!(r > -32768.0)) return -32768;  // NaN ends low as well
    if (r >= 32767.0) return 32767;
    return static_cast<std::int16_t>(static_cast<int>(r));  // truncation toward zero
}

template <typename T>
inline const T* rowOf(const T* p, int step, int y) {
    return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(p) +
                                      static_cast<std::ptrdiff_t>(y) * step);
}
template <typename T>
inline T* rowOf(T* p, int step, int y) {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(p) + static_cast<std::ptrdiff_t>(y) * step);
}

}  // namespace

int nxpLUT_16s_C1R(const std::int16_t* src, int srcStep, std::int16_t* dst, int dstStep, NxpSize roi,
                   const std::int32_t* values, const std::int32_t* levels, int n, int mode) {
    const int st = checkArgs(src, srcStep, dst, dstStep, roi, values, levels, n, mode);
    if (st != nxpStsNoErr) return st;
    std::vector<double> lv(levels, levels + n), va(values, values + n);
    const Curve c(lv.data(), va.data(), n, mode);
    // One table over every 16-bit sample value between the lowest and highest level.
    const int lo = std::max(-32768, static_cast<int>(std::ceil(c.lowest())));
    const int hi = std::min(32767, static_cast<int>(std::floor(c.highest())));
    std::vector<std::int16_t> table(hi >= lo ? hi - lo + 1 : 0);
    for (int v = lo; v <= hi; ++v) {
        const int k = c.find(v);
        table[v - lo] = k < 0 ? static_cast<std::int16_t>(v) : round16(c.eval(k, v));
    }
#pragma omp parallel for schedule(static)
    for (int y = 0; y < roi.height; ++y) {
        const std::int16_t* s = rowOf(src, srcStep, y);
        std::int16_t* d = rowOf(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
            const int v = s[x];
            d[x] = (v >= lo && v <= hi) ? table[v - lo] : static_cast<std::int16_t>(v);
        }
    }
    return nxpStsNoErr;
}

int nxpLUT_32f_C1R(const float* src, int srcStep, float* dst, int dstStep, NxpSize roi, const float* values,
                   const float* levels, int n, int mode) {
    const int st = checkArgs(src, srcStep, dst, dstStep, roi, values, levels, n, mode);
    if (st != nxpStsNoErr) return st;
    std::vector<double> lv(levels, levels + n), va(values, values + n);
    const Curve c(lv.data(), va.data(), n, mode);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < roi.height; ++y) {
        const float* s = rowOf(src, srcStep, y);
        float* d = rowOf(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
            const double v = s[x];
            const int k = c.find(v);
            d[x] = k < 0 ? s[x] : static_cast<float>(c.eval(k, v));
        }
    }
    return nxpStsNoErr;
}
