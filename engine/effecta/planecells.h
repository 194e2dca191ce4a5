#pragma once
// A set of square cells of a plane: the part of a layer that later steps read, so that work on
// the rest can be left out.
#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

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

    // f(y0, y1, x0, x1) for each run of marked cells along a cell row, as pixel ranges; cell rows
    // are shared among the workers, each run is handed to exactly one of them.
    template <typename F>
    void forSpans(F&& f) const {
        if (!m_any) return;
#pragma omp parallel for schedule(dynamic)
        for (int gy = 0; gy < m_gh; ++gy) {
            const int y0 = gy * kCell, y1 = std::min(m_size.height, y0 + kCell);
            for (int gx = 0; gx < m_gw;) {
                if (!m_on[gy * m_gw + gx]) {
                    ++gx;
                    continue;
                }
                int end = gx;
                while (end < m_gw && m_on[gy * m_gw + end]) ++end;
                f(y0, y1, gx * kCell, std::min(m_size.width, end * kCell));
                gx = end;
            }
        }
    }

private:
    cv::Size m_size;
    int m_gw, m_gh;
    std::vector<unsigned char> m_on;
    bool m_any = false;
};
