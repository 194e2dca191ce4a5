#include "SharpenEdge.h"

#include <algorithm>
#include <cmath>

namespace {

void checkOdd(int size) {
    const int s2 = size / 2;
    if (size <= 0 || s2 * 2 + 1 != size) throw "gaussian1D - (s2*2+1 != size)";
}

// Column pass of a 7-tap kernel: rows 3 .. h-4 of dst from rows y-3 .. y+3 of src.
void columnPass7(const cv::Mat& src, cv::Mat& dst, const float* k) {
    const int h = src.rows, w = src.cols;
#pragma omp parallel for schedule(static)
    for (int y = 3; y < h - 3; ++y) {
        const float* r[7];
        for (int i = 0; i < 7; ++i) r[i] = src.ptr<float>(y - 3 + i);
        float* d = dst.ptr<float>(y);
        for (int x = 0; x < w; ++x) {
            float s = 0.0f;
            for (int i = 0; i < 7; ++i) s += k[i] * r[i][x];
            d[x] = s;
        }
    }
}

// Row pass of a 7-tap kernel: columns 3 .. w-4 of every row of dst from columns x-3 .. x+3 of src.
void rowPass7(const cv::Mat& src, cv::Mat& dst, const float* k) {
    const int h = src.rows, w = src.cols;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const float* s = src.ptr<float>(y);
        float* d = dst.ptr<float>(y);
        for (int x = 3; x < w - 3; ++x) {
            float a = 0.0f;
            for (int i = 0; i < 7; ++i) a += k[i] * s[x - 3 + i];
            d[x] = a;
        }
    }
}

// Separable 7-tap smoothing of src into dst through `scratch`. The scratch rows the column
// pass does not produce (three at the top and bottom) hold src, so every value stays finite.
void smooth7(const cv::Mat& src, cv::Mat& scratch, cv::Mat& dst, float sigma) {
    float k[7];
    gaussian1D(k, 7, sigma);
    const int h = src.rows;
    for (int y = 0; y < h; ++y)
        if (y < 3 || y >= h - 3) src.row(y).copyTo(scratch.row(y));
    columnPass7(src, scratch, k);
    rowPass7(scratch, dst, k);
}

}  // namespace

void gaussian1D(float* taps, int size, float sigma) {
    checkOdd(size);
    const float sq = sigma * sigma;
    double sum = 0.0;
    for (int i = 0; i < size; ++i) {
        const double x = i - size / 2;
        taps[i] = static_cast<float>(std::exp(-0.5 * x * x / sq));
        sum += taps[i];
    }
    const float fsum = static_cast<float>(sum);
    for (int i = 0; i < size; ++i) taps[i] /= fsum;
}

void gaussian1D(int* taps, int* sum_p, int size, float sigma) {
    checkOdd(size);
    const float sq = sigma * sigma;
    int sum = 0;
    for (int i = 0; i < size; ++i) {
        const double x = i - size / 2;
        taps[i] = static_cast<int>(std::exp(-0.5 * x * x / sq) * 4096.0 + 0.49);
        sum += taps[i];
    }
    *sum_p = sum;
}

void copyBorderBands(const cv::Mat& src, cv::Mat& dst, int top, int bottom, int left, int right) {
    const int h = src.rows, w = src.cols;
    top = std::min(std::max(top, 0), h);
    bottom = std::min(std::max(bottom, 0), h);
    left = std::min(std::max(left, 0), w);
    right = std::min(std::max(right, 0), w);
    if (top) src.rowRange(0, top).copyTo(dst.rowRange(0, top));
    if (bottom) src.rowRange(h - bottom, h).copyTo(dst.rowRange(h - bottom, h));
    if (left) src.colRange(0, left).copyTo(dst.colRange(0, left));
    if (right) src.colRange(w - right, w).copyTo(dst.colRange(w - right, w));
}

CSharpenEdge::CSharpenEdge(float radius, float epsilon)
    : m_radius(radius), m_epsilon(epsilon < 1e-5f ? 1e-5f : epsilon) {}

CSharpenEdge::~CSharpenEdge() = default;

int CSharpenEdge::Proc(const cv::Mat& in, cv::Mat& out) {
    if (in.type() != CV_32FC1) throw "CSharpenEdge::Proc - in.type() != 32FC1";
    if (out.type() != CV_32FC1 || out.size() != in.size())
        throw "CSharpenEdge::Proc - out is not 32FC1 of in's size";
    const int w = in.cols, h = in.rows;
    m_width = w;
    m_height = h;
    m_low.create(h, w, CV_32FC1);
    m_high.create(h, w, CV_32FC1);
    m_weight.create(h, w, CV_32FC1);
    m_range.create(h, w, CV_32FC1);

    // Local extremes of the 3x3 neighbourhood (the one-pixel frame keeps the plane itself) and
    // the local range. Plain loops: these run once per tile, and library calls here would start
    // a second thread pool beside the engine's.
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const float* p = in.ptr<float>(y);
        float* hi = m_high.ptr<float>(y);
        float* lo = m_low.ptr<float>(y);
        float* r = m_range.ptr<float>(y);
        if (y == 0 || y == h - 1) {
            for (int x = 0; x < w; ++x) {
                hi[x] = lo[x] = p[x];
                r[x] = 0.0f;
            }
            continue;
        }
        const float* a = in.ptr<float>(y - 1);
        const float* b = in.ptr<float>(y + 1);
        hi[0] = lo[0] = p[0];
        hi[w - 1] = lo[w - 1] = p[w - 1];
        for (int x = 1; x < w - 1; ++x) {
            float mx = p[x], mn = p[x];
            for (int d = -1; d <= 1; ++d) {
                mx = std::max(mx, std::max(a[x + d], std::max(p[x + d], b[x + d])));
                mn = std::min(mn, std::min(a[x + d], std::min(p[x + d], b[x + d])));
            }
            hi[x] = mx;
            lo[x] = mn;
        }
        for (int x = 0; x < w; ++x) r[x] = hi[x] - lo[x];
    }

    // Local range smoothed in the interior with sigma 2 * radius.
    smooth7(m_range, out, m_range, 2.0f * m_radius);

    // Distances to the local maximum and minimum; the weight, largest in the middle of an edge
    // transition, is the smaller one over the smoothed range.
    const float eps = m_epsilon;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const float* p = in.ptr<float>(y);
        float* hi = m_high.ptr<float>(y);
        float* lo = m_low.ptr<float>(y);
        float* r = m_range.ptr<float>(y);
        float* wt = m_weight.ptr<float>(y);
        for (int x = 0; x < w; ++x) {
            hi[x] = hi[x] - p[x];
            lo[x] = p[x] - lo[x];
            r[x] = r[x] + eps;
            wt[x] = (hi[x] < lo[x] ? hi[x] : lo[x]) / r[x];
        }
    }

    if (static_cast<double>(m_radius) > 0.4) {
        smooth7(in, out, m_low, m_radius);
        copyBorderBands(in, m_low, 3, 3, 3, 3);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < h; ++y) {
            const float* p = in.ptr<float>(y);
            const float* lo = m_low.ptr<float>(y);
            float* hi = m_high.ptr<float>(y);
            for (int x = 0; x < w; ++x) hi[x] = p[x] - lo[x];
        }
    } else {
        in.copyTo(m_low);
        m_high.setTo(0.0f);
    }
    return Combine(out);
}

int CSharpenEdge::Combine(cv::Mat& out) {
    const float edge = m_edgeGain, limit = m_gainLimit, base = m_baseGain;
    const bool capped = limit < 99.0f;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < m_height; ++y) {
        const float* wt = m_weight.ptr<float>(y);
        const float* lo = m_low.ptr<float>(y);
        const float* hi = m_high.ptr<float>(y);
        float* o = out.ptr<float>(y);
        for (int x = 0; x < m_width; ++x) {
            float g = wt[x] * edge;
            if (capped && g > limit) g = limit;
            g = g + base;
            g = g * hi[x];
            o[x] = g + lo[x];
        }
    }
    return 1;
}
