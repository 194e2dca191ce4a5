/*
 * Smooths a plane while keeping the edges of a guide plane, by solving a sparse linear system with
 * one unknown per pixel. The run method clamps its three planes, copies them into double arrays,
 * has buildSystem weight each pair of neighbours by the guide's gradient and solve, then writes
 * the clamped solution to u. The arrays belong to the object and are reused while the size stays
 * the same, so one object must not run on two threads at once.
 */
#include "WLSFilter.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "cgsolver.h"
#include "nxp/alloc.h"

namespace {

inline float* rowOf(IMG<float, 1>& im, int y) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(im.data) +
                                    static_cast<std::ptrdiff_t>(y) * im.step);
}

void clamp01(IMG<float, 1>& im) {
    for (int y = 0; y < im.roiHeight; ++y) {
        float* r = rowOf(im, y);
        for (int x = 0; x < im.roiWidth; ++x) r[x] = r[x] < 0.0f ? 0.0f : (r[x] > 1.0f ? 1.0f : r[x]);
    }
}

template <typename T>
T* alloc(std::size_t n) {
    return static_cast<T*>(nxpAlignedMalloc(n * sizeof(T)));
}

}  // namespace

WLSFilter::WLSFilter() : m_epsilon(static_cast<double>(1e-4f)), m_second(static_cast<double>(0.1f)) {}

WLSFilter::~WLSFilter() { freeAll(); }

void WLSFilter::freeAll() {
    for (double** p : {&m_rhs, &m_solution, &m_guide, &m_weightBlock, &m_values}) {
        nxpAlignedFree(*p);
        *p = nullptr;
    }
    nxpAlignedFree(m_rowStart);
    nxpAlignedFree(m_columns);
    m_rowStart = m_columns = nullptr;
    // These three point into m_weightBlock, which is already freed, so they are cleared and never
    // freed themselves.
    m_hWeights = m_vWeights = m_diag = nullptr;
}

void WLSFilter::resize(int width, int height) {
    if ((width == m_width && height == m_height) || width <= 0 || height <= 0) return;
    freeAll();
    const std::size_t n = static_cast<std::size_t>(width) * height;
    m_pixelCount = static_cast<int>(n);
    m_rhs = alloc<double>(n);
    m_solution = alloc<double>(n);
    m_guide = alloc<double>(n);
    // One block holds the horizontal weights, the vertical weights and the diagonal in consecutive
    // slices of n, and later serves whole as the solver's work array.
    m_weightBlock = alloc<double>(4 * n);
    m_width = width;
    m_height = height;
    m_capacity = static_cast<int>(3 * n);
    // Each row stores at most three entries, so 3n is enough. A 4 x 3 image needs 12 + 11 + 8 = 31
    // of 36. Indices are ints, so 3n must fit in one.
    m_values = alloc<double>(3 * n);
    m_rowStart = alloc<int>(n + 1);
    m_columns = alloc<int>(3 * n);
    if (!m_rhs || !m_solution || !m_guide || !m_weightBlock || !m_values || !m_rowStart || !m_columns) {
        freeAll();
        // With the size reset, a later call for the same dimensions allocates again instead of
        // returning early with null arrays.
        m_width = m_height = m_pixelCount = m_capacity = 0;
        throw 120;
    }
    m_hWeights = m_weightBlock;
    m_vWeights = m_weightBlock + n;
    m_diag = m_weightBlock + 2 * n;
}

int WLSFilter::run(IMG<float, 1>& f, IMG<float, 1>& u, IMG<float, 1>& g, bool logScale, int iterations,
                   float lambda, float alpha) {
    // The clamping changes the caller's f and g as well as u, and logScale further below
    // overwrites g with logarithms.
    clamp01(f);
    clamp01(u);
    clamp01(g);
    const int w = f.roiWidth, h = f.roiHeight;
    if (iterations <= 0) {
        // With no iterations, the call just prepares the arrays for this size.
        if (w != m_width || h != m_height) resize(w, h);
        return 0;
    }
    // An empty plane has no system to solve; the arrays (none yet, or another size's) stay unused.
    if (w <= 0 || h <= 0) return 1;
    if (w != m_width || h != m_height) resize(w, h);
    if (logScale) {
        for (int y = 0; y < h; ++y) {
            float* r = rowOf(g, y);
            // Maps 0..1 to 0.1..0.9 first, so the logarithm never sees 0. Differences in the guide
            // then measure ratios of brightness.
            for (int x = 0; x < w; ++x) r[x] = std::log(r[x] * 0.8f + 0.1f);
        }
    }
    for (int y = 0; y < h; ++y) {
        const float* a = rowOf(f, y);
        const float* b = rowOf(u, y);
        const float* c = rowOf(g, y);
        const std::size_t o = static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            m_rhs[o + x] = a[x];
            m_solution[o + x] = b[x];
            m_guide[o + x] = c[x];
        }
    }
    buildSystem(m_rhs, m_solution, w, h, m_guide, lambda, alpha, iterations);
    for (int y = 0; y < h; ++y) {
        float* b = rowOf(u, y);
        const std::size_t o = static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) b[x] = static_cast<float>(m_solution[o + x]);
    }
    clamp01(u);
    return 1;
}

int WLSFilter::buildSystem(const double* rhs, double* solution, int w, int h, const double* guide,
                           double lambda, double alpha, int iterations) {
    const int n = w * h;
    // The exponent is alpha truncated to a whole number (1.2 gives 1).
    const int ki = static_cast<int>(alpha);
    const double k = static_cast<double>(ki);
    const double eps = m_epsilon;
    // |d|^k, with the whole-number exponents the callers use taken without pow.
    auto power = [ki, k](double d) {
        const double a = std::fabs(d);
        switch (ki) {
            case 0:
                return 1.0;
            case 1:
                return a;
            case 2:
                return a * a;
            default:
                return std::pow(a, k);
        }
    };
    // Clears both weight slices at once, relying on their being adjacent. The last column of the
    // one and the last row of the other are not filled below and must read as 0.
    std::memset(m_hWeights, 0, sizeof(double) * 2 * static_cast<std::size_t>(n));
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            const double d = guide[i + w] - guide[i];
            // A flat guide ties neighbours strongly and an edge loosens them: with lambda 1 and
            // exponent 1, a difference of 0 gives -10000 and 0.5 gives about -2. The epsilon keeps
            // the flat case finite.
            m_vWeights[i] = -lambda / (power(d) + eps);
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            const int i = y * w + x;
            const double d = guide[i + 1] - guide[i];
            m_hWeights[i] = -lambda / (power(d) + eps);
        }
    for (int i = 0; i < n; ++i) {
        // The pixel's own 1 plus the size of its up to four neighbour weights, so each full matrix
        // row sums to 1. For lambda >= 0 this makes the matrix positive definite, as conjugate
        // gradients require.
        double d = 1.0 - m_hWeights[i] - m_vWeights[i];
        if (i % w) d -= m_hWeights[i - 1];
        if (i >= w) d -= m_vWeights[i - w];
        m_diag[i] = d;
    }
    // Upper triangle in one-based compressed rows: diagonal, right neighbour, lower neighbour.
    int idx = 1;
    for (int p = 1; p <= n; ++p) {
        m_rowStart[p - 1] = idx;
        m_values[idx - 1] = m_diag[p - 1];
        m_columns[idx - 1] = p;
        ++idx;
        // At the end of an image row this stores the weight 0, so the last pixel is not tied to
        // the first of the next row. In a 4 x 3 image p = 1 has columns 1, 2 and 5, while p = 4
        // has a zero in column 5.
        if (p < n) {
            m_values[idx - 1] = m_hWeights[p - 1];
            m_columns[idx - 1] = p + 1;
            ++idx;
        }
        if (p + w <= n) {
            m_values[idx - 1] = m_vWeights[p - 1];
            m_columns[idx - 1] = p + w;
            ++idx;
        }
    }
    // The closing entry lies one past the last element, so row p always spans rowStart[p - 1] up
    // to rowStart[p]; with 31 entries it is 32.
    m_rowStart[n] = idx;
    // The weights are no longer needed: their block is the solver's work array. The solve runs
    // on a worker thread of the caller, so it leaves the global progress channel alone.
    cgSolvePrecond(n, m_values, m_rowStart, m_columns, rhs, solution, 1e-5, m_weightBlock, iterations, false);
    return 1;
}
