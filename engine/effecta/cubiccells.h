#pragma once
// Bicubic enlargement of a reduced layer, computed only where a composite reads it.
#include <vector>

#include <opencv2/core.hpp>

// The samples of OpenCV's INTER_CUBIC enlargement of `small` (CV_16SC1) to a larger size,
// exactly, made a rectangle at a time.
class CubicEnlarger {
public:
    CubicEnlarger(const cv::Mat& small, const cv::Size& full);

    // f(y, row) for each row y of [y0, y1): row[i] is the enlarged sample at x0 + i, x1 - x0 of
    // them. Safe to call from several threads at once.
    template <typename F>
    void rows(int y0, int y1, int x0, int x1, F&& f) const {
        thread_local std::vector<float> hbuf;
        thread_local std::vector<short> out;
        const int n = x1 - x0;
        const int t0 = firstRow(y0), t1 = firstRow(y1 - 1) + 3;
        hbuf.resize(static_cast<std::size_t>(t1 - t0 + 1) * n);
        out.resize(static_cast<std::size_t>(n));
        for (int t = t0; t <= t1; ++t) horizontal(t, x0, x1, &hbuf[static_cast<std::size_t>(t - t0) * n]);
        for (int y = y0; y < y1; ++y) {
            vertical(y, x0, x1, &hbuf[static_cast<std::size_t>(firstRow(y) - t0) * n], out.data());
            f(y, static_cast<const short*>(out.data()));
        }
    }

private:
    int firstRow(int y) const;
    void horizontal(int t, int x0, int x1, float* dst) const;
    void vertical(int y, int x0, int x1, const float* rows, short* dst) const;

    const cv::Mat& m_small;
    int m_w, m_vecEnd;
    double m_sy;
    std::vector<int> m_xo;
    std::vector<float> m_xa;
};
