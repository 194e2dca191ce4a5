#include "BilateralLocalHistEq.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <vector>

#include "BilateralFilter.h"

namespace {

inline const float* rowOf(const IMG<float, 1>& im, int y) {
    return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(im.data) +
                                          static_cast<std::ptrdiff_t>(y) * im.step);
}
inline float* rowOf(IMG<float, 1>& im, int y) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(im.data) +
                                    static_cast<std::ptrdiff_t>(y) * im.step);
}

}  // namespace

BilateralLocalHistEq::BilateralLocalHistEq() = default;

BilateralLocalHistEq::~BilateralLocalHistEq() noexcept(false) {
    if (std::uncaught_exceptions() > 0) {
        try {
            release();
        } catch (...) {
        }
        return;
    }
    release();
}

void BilateralLocalHistEq::release() {
    const std::size_t n = cells();
    int bad = 0;
    for (float** g : {&m_hist, &m_tmpGrid, &m_prevGrid}) {
        try {
            gridRelease(*g, n);
        } catch (int e) {
            bad = e;
        }
    }
    if (bad) throw bad;
}

int BilateralLocalHistEq::setup(int width, int height, int sampleS, int temporal, float min, float max,
                                float sampleR, float outLow, float outScale, float peakGain, float peakPos) {
    if (sampleS < 2 || !(sampleR > 0.0f)) return 5;
    if (width <= 0 || height <= 0) return 2;
    const bool sizeChanged = width != m_width || height != m_height;
    m_width = width;
    m_height = height;
    m_min = min;
    m_max = max;
    m_sampleS = sampleS;
    m_sampleR = sampleR;
    const int gw = (width + sampleS - 1) / sampleS + 2 * m_padXY + 2;
    const int gh = (height + sampleS - 1) / sampleS + 2 * m_padXY + 2;
    const float span = max > min ? max - min : 0.0f;
    int q = static_cast<int>(static_cast<double>(span) / sampleR);
    if (q * sampleR < span) ++q;
    // The bin index is an 8-bit value; a finer sampling could not be addressed.
    const int gd = std::min(256, q + 2 * m_padZ + 2);
    if (gw != m_gridW || gh != m_gridH || gd != m_gridD || temporal != m_temporal || sizeChanged || !m_hist) {
        release();
        m_gridW = gw;
        m_gridH = gh;
        m_gridD = gd;
        m_temporal = temporal;
        const std::size_t n = cells();
        m_hist = gridAlloc(n);
        m_tmpGrid = gridAlloc(n);
        if (m_temporal) m_prevGrid = gridAlloc(n);
    }
    m_outLow = outLow;
    m_outScale = outScale;
    m_peakGain = peakGain;
    m_peakPos = peakPos;
    m_firstRun = 1;
    return 0;
}

int BilateralLocalHistEq::run(IMG<float, 1>& image, float amount, float blend, float clipLimit) {
    if (!m_hist || image.roiWidth != m_width || image.roiHeight != m_height) return 2;
    m_clipLimit = clipLimit;
    const std::size_t n = cells();
    std::fill(m_hist, m_hist + n, 0.25f);
    buildGrid(image, amount);
    if (m_temporal) {
        if (!m_firstRun) {
            const float c = std::min(1.0f, std::max(0.0f, blend));
            for (std::size_t i = 0; i < n; ++i) m_hist[i] = m_prevGrid[i] * c + m_hist[i] * (1.0f - c);
        }
        std::memcpy(m_prevGrid, m_hist, n * sizeof(float));
    }
    interpGrid(image);
    m_firstRun = 0;
    return 0;
}

void BilateralLocalHistEq::buildGrid(IMG<float, 1>& image, float amount) {
    const float a = std::min(1.0f, std::max(0.0f, amount));
    const int S = m_sampleS, gw = m_gridW, gh = m_gridH, gd = m_gridD, pad = m_padXY;
    const float lo = m_min, hi = m_max, sr = m_sampleR, zoff = static_cast<float>(m_padZ + 1);
    // Values are taken within the range and counted in the data bins: a value at the top of the
    // range would otherwise fall into the padding bin that the blur overwrites.
    const int zTop = gd - 3;
    std::vector<int> colCell(m_width);
    for (int j = 0; j < m_width; ++j) colCell[j] = (pad + 1 + j / S) * gd;
    const int cellRows = (m_height + S - 1) / S;
#pragma omp parallel
    {
        std::vector<int> zRow(m_width);
#pragma omp for schedule(dynamic, 1)
        for (int cy = 0; cy < cellRows; ++cy) {
            float* hist = m_hist + static_cast<std::size_t>(pad + 1 + cy) * gw * gd;
            for (int i = cy * S; i < std::min(m_height, (cy + 1) * S); ++i) {
                const float* im = rowOf(image, i);
                int* zr = zRow.data();
#pragma omp simd
                for (int j = 0; j < m_width; ++j) {
                    float v = im[j];
                    v = v > hi ? hi : (v < lo ? lo : v);
                    float u = (v - lo) / sr + zoff;
                    u = u < 255.0f ? u : 255.0f;
                    const int z = static_cast<int>(u);
                    zr[j] = z < zTop ? z : zTop;
                }
                // Count runs of pixels that share a bin before adding them.
                int run = colCell[0] + zr[0];
                float count = 0.0f;
                for (int j = 0; j < m_width; ++j) {
                    const int c = colCell[j] + zr[j];
                    if (c != run) {
                        hist[run] += count;
                        run = c;
                        count = 0.0f;
                    }
                    count += 1.0f;
                }
                hist[run] += count;
            }
        }
    }

    const int nb = gd;
    const float fn = static_cast<float>(nb);
    const float clip = m_clipLimit, clipScale = m_clipScale;
    const int dataBins = gd - 2 * m_padZ - 2;
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = 0; y < gh; ++y) {
        for (int x = 0; x < gw; ++x) {
            float* h = m_hist + (static_cast<std::size_t>(y) * gw + x) * gd;
            float sum = 0.0f, L = 0.0f;
            for (int k = 0; k < nb; ++k) {
                sum += h[k];
                L = std::max(L, h[k]);
            }
            // Contrast limit: clipLimit 1 never clips, below 0.8 the limit is clipLimit x 12 mean bins.
            const float o = clipScale * sum / fn;
            float t = clip * o;
            if (clip > 0.8f && L > o) t = 0.8f * o + (L - 0.8f * o) * (clip - 0.8f) / 0.2f;
            float excess = 0.0f;
            for (int k = 0; k < nb; ++k)
                if (h[k] > t) excess += h[k] - t;
            const float spread = excess / fn;
            for (int k = 0; k < nb; ++k) h[k] = std::min(h[k], t) + spread;
            if (a < 0.99f) {
                float s = 0.0f;
                for (int k = 0; k < nb; ++k) s += h[k];
                const float flat = s / static_cast<float>(dataBins) * (1.0f - a);
                for (int k = 0; k < nb; ++k) h[k] = h[k] * a + flat;
            }
        }
    }

    gridBlur(m_hist, m_tmpGrid, gw, gh, gd);

    // Weighted cumulative distributions, scaled onto the output interval.
    const int p = m_padZ;
    std::vector<float> wk(nb);
    for (int k = 0; k < nb; ++k) {
        const float d = static_cast<float>(k) - m_peakPos * fn;
        const float sigma = d <= 0.0f ? m_peakPos * fn : (1.0f - m_peakPos) * fn;
        const float u = d / (m_peakWidth * sigma + 1e-6f);
        const float g = std::exp(-u * u);
        wk[k] = m_peakGain > 0.0f ? 1.0f + m_peakGain * g : 1.0f - (1.0f - g) * m_peakGain;
    }
    const float scale = m_outScale * (1.0f - m_outLow), outLow = m_outLow;
#pragma omp parallel for schedule(dynamic, 1)
    for (int y = pad; y <= gh - pad - 1; ++y) {
        for (int x = pad; x <= gw - pad - 1; ++x) {
            float* h = m_hist + (static_cast<std::size_t>(y) * gw + x) * gd;
            for (int k = 0; k <= p; ++k) h[k] = wk[k] * 1e-12f;
            float T = 1e-12f;
            for (int k = p + 1; k <= nb - p - 2; ++k) {
                T = T + wk[k] * h[k];
                h[k] = T;
            }
            for (int k = nb - p - 1; k < nb; ++k) h[k] = wk[k] * T;
            for (int k = 0; k < nb; ++k) h[k] = h[k] * scale / T + outLow;
        }
    }
}

void BilateralLocalHistEq::interpGrid(IMG<float, 1>& image) {
    // The mapping of bin k holds the distribution up to the bin's upper edge, at z' = k; values
    // are taken within the range so that no read leaves the data bins and their ring.
    sliceGrid(m_hist, m_gridW, m_gridH, m_gridD, m_padXY, m_sampleS, m_min, m_max, m_sampleR,
              static_cast<float>(m_padZ), static_cast<float>(m_gridD) - 2.0f, image, image);
}
