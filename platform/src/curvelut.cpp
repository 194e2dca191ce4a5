/*
 * Maps 16-bit and float images through a curve set by control points, copying samples that lie in
 * no interval. Curve turns the points into one polynomial per interval and finds the interval of a
 * sample. The 16-bit entry point evaluates it once per possible sample value into a table. The
 * float one prefers FastCurve, built from a finished Curve, and otherwise asks Curve for each
 * sample.
 */
#include "nxp/curvelut.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "rows.h"

using nxp_detail::rowAt;

namespace {

// The control points in double precision with the interval search and the interpolation rules.
// Each interval keeps its polynomial in t = x - levels[k] (constant term = values[k] exactly),
// and sorted levels get a bucket table so that finding the interval takes a step or two.
class Curve {
public:
    Curve(const double* lv, const double* va, int n, int mode) : m_l(lv, lv + n), m_v(va, va + n), m_n(n) {
        m_sorted = true;
        for (int k = 0; k + 1 < n; ++k)
            if (!(m_l[k + 1] > m_l[k])) m_sorted = false;
        m_c.assign(4 * static_cast<std::size_t>(n), 0.0);
        for (int k = 0; k + 1 < n; ++k) {
            double* c = &m_c[4 * k];
            c[0] = m_v[k];
            // Intervals that do not rise keep just the constant term, which avoids dividing by a
            // zero width; find() does not return them.
            if (mode == nxpLutNearest || !(m_l[k + 1] > m_l[k])) continue;
            if (mode == nxpLutLinear || n < 4) {
                c[1] = (m_v[k + 1] - m_v[k]) / (m_l[k + 1] - m_l[k]);
                continue;
            }
            // Lagrange basis of the four points j .. j+3, expanded in powers of t.
            const int j = std::min(std::max(k - 1, 0), n - 4);
            // j puts interval k in the middle of the four points and is held inside the array at
            // the ends: with n = 6, k = 2 uses points 1 to 4, k = 0 uses 0 to 3 and k = 4 uses 2
            // to 5.
            for (int a = 0; a < 4; ++a) {
                double den = 1.0, d[3];
                int m = 0;
                for (int b = 0; b < 4; ++b) {
                    if (b == a) continue;
                    den *= m_l[j + a] - m_l[j + b];
                    d[m++] = m_l[k] - m_l[j + b];
                }
                const double w = m_v[j + a] / den;
                // Since x - levels[j + b] equals t + d, these are the coefficients of (t + d0)(t +
                // d1)(t + d2). The constant product is left out because c[0] already holds that
                // term.
                c[1] += w * (d[0] * d[1] + d[0] * d[2] + d[1] * d[2]);
                c[2] += w * (d[0] + d[1] + d[2]);
                c[3] += w;
            }
        }
        if (m_sorted) {
            m_scale = kBuckets / (m_l[n - 1] - m_l[0]);
            m_bucket.resize(kBuckets + 1);
            // k is not reset between buckets because their lower edges rise. For levels 0, 64 and
            // 256 the scale is 1, so buckets 0 to 63 store interval 0 and the rest store interval
            // 1.
            int k = 0;
            for (int b = 0; b <= kBuckets; ++b) {
                const double x = m_l[0] + b / m_scale;
                while (k + 2 < n && x >= m_l[k + 1]) ++k;
                m_bucket[b] = k;
            }
        }
    }

    // Interval of x (first k with l[k] <= x < l[k+1]) or -1.
    int find(double x) const {
        if (m_sorted) {
            // The negated comparisons reject NaN too. The top level itself counts as outside,
            // which stops the upward walk below before it passes the last level.
            if (!(x >= m_l[0]) || !(x < m_l[m_n - 1])) return -1;
            int b = static_cast<int>((x - m_l[0]) * m_scale);
            // The product can round up to kBuckets, for which the table has an extra entry. The
            // bucket is just a first guess: rounding may start it too high, and levels may lie
            // inside it, hence both walks.
            b = b < kBuckets ? b : kBuckets;
            int k = m_bucket[b];
            while (k > 0 && x < m_l[k]) --k;
            while (x >= m_l[k + 1]) ++k;
            return k;
        }
        for (int k = 0; k + 1 < m_n; ++k)
            if (m_l[k + 1] > m_l[k] && x >= m_l[k] && x < m_l[k + 1]) return k;
        return -1;
    }

    double eval(int k, double x) const {
        const double* c = &m_c[4 * k];
        const double t = x - m_l[k];
        return c[0] + t * (c[1] + t * (c[2] + t * c[3]));
    }

    double coeff(int k, int i) const { return m_c[4 * k + i]; }
    bool sorted() const { return m_sorted; }

    // Searched, because the extremes of unsorted levels need not be at the ends.
    double lowest() const { return *std::min_element(m_l.begin(), m_l.end()); }
    double highest() const { return *std::max_element(m_l.begin(), m_l.end()); }

private:
    static constexpr int kBuckets = 256;
    std::vector<double> m_l, m_v, m_c;
    std::vector<int> m_bucket;
    int m_n;
    bool m_sorted;
    double m_scale = 0.0;
};

// Single-precision copy of a sorted curve for the per-sample loop of float images. Buckets are
// fine enough that each meets at most one level; a bucket holds the interval at its lower edge
// and the levels just below and above it, so the interval of a sample follows from two
// comparisons with values loaded together.
class FastCurve {
public:
    // Needs a sorted curve and the same levels it was made from. Returns false when the levels are
    // so uneven that the table would grow too large; the caller must then use Curve instead.
    bool build(const std::vector<double>& l, const Curve& c, int n) {
        double minGap = l[n - 1] - l[0];
        for (int k = 0; k + 1 < n; ++k) minGap = std::min(minGap, l[k + 1] - l[k]);
        const double span = l[n - 1] - l[0];
        if (!(minGap > 0.0) || span / minGap > 65536.0) return false;
        // The extra bucket makes each one narrower than the smallest gap. Levels 0, 1, 4 give 5
        // buckets of width 0.8; sample 1.2 falls in bucket 1, which holds interval 0 with upper
        // level 1, so apply() moves on to interval 1.
        m_buckets = static_cast<int>(std::ceil(span / minGap)) + 1;
        m_scale = static_cast<float>(m_buckets / span);
        m_lo = static_cast<float>(l[0]);
        m_hi = static_cast<float>(l[n - 1]);
        std::vector<float> lf(n);
        for (int k = 0; k < n; ++k) lf[k] = static_cast<float>(l[k]);
        m_c.resize(4 * static_cast<std::size_t>(n));
        for (int k = 0; k + 1 < n; ++k)
            for (int i = 0; i < 4; ++i) m_c[4 * k + i] = static_cast<float>(c.coeff(k, i));
        m_l = lf;
        m_bucket.resize(m_buckets + 1);
        for (int b = 0; b <= m_buckets; ++b) {
            const double x = std::min(l[0] + b / (m_buckets / span), l[n - 1]);
            int k = c.find(x);
            // The last edge is the top level, which find() rejects, so it takes the last interval.
            if (k < 0) k = n - 2;
            m_bucket[b] = {k, lf[k], lf[k + 1]};
        }
        return true;
    }

    void apply(const float* s, float* d, int w) const {
        const float lo = m_lo, hi = m_hi, sc = m_scale;
        const int top = m_buckets;
        for (int x = 0; x < w; ++x) {
            const float v = s[x];
            if (!(v >= lo) || !(v < hi)) {
                d[x] = v;
                continue;
            }
            int b = static_cast<int>((v - lo) * sc);
            b = b < top ? b : top;
            const Bucket& e = m_bucket[b];
            // Each comparison counts as 0 or 1, so no branch is needed. The subtraction covers a
            // sample that float rounding put one bucket too high.
            const int k = e.k + (v >= e.upper) - (v < e.lower);
            const float* c = &m_c[4 * k];
            const float t = v - m_l[k];
            d[x] = c[0] + t * (c[1] + t * (c[2] + t * c[3]));
        }
    }

private:
    struct Bucket {
        int k;
        float lower, upper;  // levels k and k + 1
    };
    int m_buckets = 0;
    float m_scale = 0.0f, m_lo = 0.0f, m_hi = 0.0f;
    std::vector<float> m_l, m_c;
    std::vector<Bucket> m_bucket;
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

// The range tests precede the cast because converting an out-of-range double to int is undefined.
// 2.5 becomes 3.0 and gives 3; -2.7 becomes -2.2 and gives -2.
inline std::int16_t round16(double v) {
    double r = v + 0.5;
    if (!(r > -32768.0)) return -32768;  // NaN ends low as well
    if (r >= 32767.0) return 32767;
    return static_cast<std::int16_t>(static_cast<int>(r));  // truncation toward zero
}

inline std::int16_t clamp16(double v) {
    if (!(v > -32768.0)) return -32768;
    if (v >= 32767.0) return 32767;
    return static_cast<std::int16_t>(static_cast<int>(v));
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
    // Levels wholly outside the 16-bit range leave the table empty: 40000 to 50000 give lo = 40000
    // and hi = 32767, so every sample is copied.
    const int hi = std::min(32767, static_cast<int>(std::floor(c.highest())));
    std::vector<std::int16_t> table(hi >= lo ? hi - lo + 1 : 0);
    for (int v = lo; v <= hi; ++v) {
        // The highest level belongs to no interval, so its entry maps to itself.
        const int k = c.find(v);
        // The step rule returns the interval's value as it stands; only interpolated values round.
        table[v - lo] = k < 0                     ? static_cast<std::int16_t>(v)
                        : mode == nxpLutNearest ? clamp16(c.eval(k, v))
                                                : round16(c.eval(k, v));
    }
#pragma omp parallel for schedule(static)
    for (int y = 0; y < roi.height; ++y) {
        const std::int16_t* s = rowAt(src, srcStep, y);
        std::int16_t* d = rowAt(dst, dstStep, y);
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
    FastCurve fast;
    if (c.sorted() && fast.build(lv, c, n)) {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < roi.height; ++y)
            fast.apply(rowAt(src, srcStep, y), rowAt(dst, dstStep, y), roi.width);
        return nxpStsNoErr;
    }
#pragma omp parallel for schedule(static)
    // Reached for unsorted or very uneven levels; the curve is evaluated in double precision here.
    for (int y = 0; y < roi.height; ++y) {
        const float* s = rowAt(src, srcStep, y);
        float* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
            const double v = s[x];
            const int k = c.find(v);
            d[x] = k < 0 ? s[x] : static_cast<float>(c.eval(k, v));
        }
    }
    return nxpStsNoErr;
}
