#pragma once
// Square cells of a plane: which part of a layer later steps read, and the range of a map's
// values over each cell, so that work on the rest can be left out.
#include <algorithm>
#include <vector>

#include <omp.h>

#include <opencv2/core.hpp>

#include "nxp/system.h"

// Below this many samples a pass over cells stays on the calling thread: waking the workers
// costs more than the work.
constexpr long kCellsParallelMin = 1L << 17;

// f(i) for each i of [0, n), shared among the workers when `worth` it; inside a loop that already
// holds them (planes side by side) as tasks that its idle workers take.
template <typename F>
inline void forEachShared(int n, bool worth, F&& f) {
    if (worth && nxpInsideSharedLoop()) {
#pragma omp taskloop grainsize(1)
        for (int i = 0; i < n; ++i) f(i);
        return;
    }
#pragma omp parallel for schedule(dynamic) if (worth)
    for (int i = 0; i < n; ++i) f(i);
}

// run(gx0, gx1) for each run of consecutive cells of [0, cells) for which hit(gx) holds.
template <typename Hit, typename Run>
inline void cellRuns(int cells, Hit&& hit, Run&& run) {
    for (int gx = 0; gx < cells;) {
        if (!hit(gx)) {
            ++gx;
            continue;
        }
        int end = gx;
        while (end < cells && hit(end)) ++end;
        run(gx, end);
        gx = end;
    }
}

class PlaneCells {
public:
    static constexpr int kCell = 16;

    explicit PlaneCells(const cv::Size& plane)
        : m_size(plane),
          m_gw((plane.width + kCell - 1) / kCell),
          m_gh((plane.height + kCell - 1) / kCell),
          m_on(static_cast<std::size_t>(m_gw) * m_gh, 0) {}

    // Marks every cell meeting the rectangle (clipped to the plane).
    void add(const cv::Rect& r) {
        const cv::Rect c = r & cv::Rect(0, 0, m_size.width, m_size.height);
        if (c.empty()) return;
        for (int gy = c.y / kCell; gy <= (c.y + c.height - 1) / kCell; ++gy)
            std::fill(m_on.begin() + gy * m_gw + c.x / kCell, m_on.begin() + gy * m_gw + (c.x + c.width - 1) / kCell + 1,
                      1);
        m_any = true;
    }

    bool empty() const { return !m_any; }
    const cv::Size& size() const { return m_size; }

    // f(y0, y1, x0, x1) for each run of marked cells along a cell row, as pixel ranges; cell
    // rows are shared among the workers, each run is handed to exactly one of them.
    template <typename F>
    void forSpans(F&& f) const {
        if (!m_any) return;
        const long cells = static_cast<long>(std::count(m_on.begin(), m_on.end(), 1));
        forEachShared(m_gh, cells * kCell * kCell >= kCellsParallelMin, [&](int gy) { spansOfRow(gy, f); });
    }
    // The same runs on the calling thread.
    template <typename F>
    void eachSpan(F&& f) const {
        for (int gy = 0; gy < m_gh && m_any; ++gy) spansOfRow(gy, f);
    }

private:
    template <typename F>
    void spansOfRow(int gy, F& f) const {
        const int y0 = gy * kCell, y1 = std::min(m_size.height, y0 + kCell);
        cellRuns(
            m_gw, [&](int gx) { return m_on[gy * m_gw + gx] != 0; },
            [&](int gx0, int gx1) { f(y0, y1, gx0 * kCell, std::min(m_size.width, gx1 * kCell)); });
    }

    cv::Size m_size;
    int m_gw, m_gh;
    std::vector<unsigned char> m_on;
    bool m_any = false;
};

// Per-cell minimum and maximum of an 8-bit map: answers whether a rectangle may hold a value
// inside an open interval without reading every sample.
class MapRange {
public:
    explicit MapRange(const cv::Mat& m) : m_w(m.cols), m_h(m.rows) {
        m_gw = (m_w + kCell - 1) / kCell;
        m_gh = (m_h + kCell - 1) / kCell;
        m_min.assign(static_cast<std::size_t>(m_gw) * m_gh, 255);
        m_max.assign(m_min.size(), 0);
#pragma omp parallel for schedule(static)
        for (int gy = 0; gy < m_gh; ++gy) {
            for (int y = gy * kCell; y < std::min(m_h, (gy + 1) * kCell); ++y) {
                const unsigned char* row = m.ptr<unsigned char>(y);
                for (int gx = 0; gx < m_gw; ++gx) {
                    unsigned char lo = m_min[gy * m_gw + gx], hi = m_max[gy * m_gw + gx];
                    for (int x = gx * kCell; x < std::min(m_w, (gx + 1) * kCell); ++x) {
                        lo = std::min(lo, row[x]);
                        hi = std::max(hi, row[x]);
                    }
                    m_min[gy * m_gw + gx] = lo;
                    m_max[gy * m_gw + gx] = hi;
                }
            }
        }
    }
    // True when some cell meeting [x0, x1) x [y0, y1) (clipped to the map) has samples on both
    // sides of, or inside, (lo, hi).
    bool mayHold(int x0, int y0, int x1, int y1, int lo, int hi) const {
        x0 = std::max(0, x0);
        y0 = std::max(0, y0);
        x1 = std::min(m_w, x1);
        y1 = std::min(m_h, y1);
        if (x0 >= x1 || y0 >= y1) return false;
        for (int gy = y0 / kCell; gy <= (y1 - 1) / kCell; ++gy)
            for (int gx = x0 / kCell; gx <= (x1 - 1) / kCell; ++gx)
                if (m_max[gy * m_gw + gx] > lo && m_min[gy * m_gw + gx] < hi) return true;
        return false;
    }
    // f(y0, y1, x0, x1) for every run of cells along a cell row with samples on both sides of,
    // or inside, (lo, hi); cell rows are shared among the workers.
    template <typename F>
    void forCells(int lo, int hi, F&& f) const {
        long cells = 0;
        for (std::size_t i = 0; i < m_min.size(); ++i) cells += m_max[i] > lo && m_min[i] < hi;
        forEachShared(m_gh, cells * kCell * kCell >= kCellsParallelMin, [&](int gy) {
            cellRuns(
                m_gw, [&](int gx) { return m_max[gy * m_gw + gx] > lo && m_min[gy * m_gw + gx] < hi; },
                [&](int gx0, int gx1) {
                    f(gy * kCell, std::min(m_h, (gy + 1) * kCell), gx0 * kCell, std::min(m_w, gx1 * kCell));
                });
        });
    }

    static constexpr int kCell = PlaneCells::kCell;
    int cellsX() const { return m_gw; }
    int cellsY() const { return m_gh; }
    int cellMin(int gx, int gy) const { return m_min[gy * m_gw + gx]; }
    int cellMax(int gx, int gy) const { return m_max[gy * m_gw + gx]; }

private:
    int m_w, m_h, m_gw, m_gh;
    std::vector<unsigned char> m_min, m_max;
};
