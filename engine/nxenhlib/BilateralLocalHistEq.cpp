#include "BilateralLocalHistEq.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <vector>

#include "BilateralFilter.h"

BilateralLocalHistEq::BilateralLocalHistEq() = default;

BilateralLocalHistEq::~BilateralLocalHistEq() noexcept(false) { releaseOnDestroy({&m_hist}); }

int BilateralLocalHistEq::setup(int width, int height, int sampleS, int temporal, float min, float max,
                                float sampleR, float outLow, float outScale, float peakGain, float peakPos) {
    // The bin index is an 8-bit value; a finer sampling could not be addressed.
    const int rc = setupGrid(width, height, sampleS, temporal, min, max, sampleR, 256, m_hist, {&m_hist});
    if (rc) return rc;
    m_outLow = outLow;
    m_outScale = outScale;
    m_peakGain = peakGain;
    m_peakPos = peakPos;
    return 0;
}

int BilateralLocalHistEq::run(IMG<float, 1>& image, float amount, float blend, float clipLimit) {
    if (!m_hist || image.roiWidth != m_width || image.roiHeight != m_height) return 2;
    m_clipLimit = clipLimit;
    const std::size_t n = cells();
    std::fill(m_hist, m_hist + n, 0.25f);
    buildGrid(image, amount);
    carryOver(m_hist, blend);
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
    const std::size_t planeCells = static_cast<std::size_t>(gw) * gd;
#pragma omp parallel
    {
        std::vector<int> zRow(m_width);
        // Two banks of counts for one row of cells: neighbouring pixels count into different
        // banks, so counts of one bin do not wait on each other.
        std::vector<float> bank(2 * planeCells);
#pragma omp for schedule(dynamic, 1)
        for (int cy = 0; cy < cellRows; ++cy) {
            std::fill(bank.begin(), bank.end(), 0.0f);
            float* b0 = bank.data();
            float* b1 = b0 + planeCells;
            for (int i = cy * S; i < std::min(m_height, (cy + 1) * S); ++i) {
                const float* im = gridRowOf(image, i);
                int* zr = zRow.data();
#pragma omp simd
                for (int j = 0; j < m_width; ++j) {
                    float v = im[j];
                    v = v > hi ? hi : (v < lo ? lo : v);
                    float u = (v - lo) / sr + zoff;
                    u = u < 255.0f ? u : 255.0f;
                    const int z = static_cast<int>(u);
                    zr[j] = colCell[j] + (z < zTop ? z : zTop);
                }
                int j = 0;
                for (; j + 1 < m_width; j += 2) {
                    b0[zr[j]] += 1.0f;
                    b1[zr[j + 1]] += 1.0f;
                }
                if (j < m_width) b0[zr[j]] += 1.0f;
            }
            float* hist = m_hist + static_cast<std::size_t>(pad + 1 + cy) * planeCells;
            for (std::size_t c = 0; c < planeCells; ++c) hist[c] += b0[c] + b1[c];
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
