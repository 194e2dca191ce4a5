#include "motionblur.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "fixedmaps.h"
#include "nxp/convvalid.h"
#include "nxp/polar.h"
#include "nxp/remap.h"
#include "shapecoords.h"

namespace {

using nx_shape::kPi;
constexpr double kLogPolarM = 100.0;

// P(y, x) = S(clamp(y − top), clamp(x − left)) for a padded plane of P's size; top and left may be
// negative when the kernel's taps lie on one side of its centre.
void replicatePad(const cv::Mat& s, cv::Mat& p, int top, int left) {
    const int rows = s.rows, cols = s.cols, pw = p.cols;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < p.rows; ++y) {
        const short* sr = s.ptr<short>(std::clamp(y - top, 0, rows - 1));
        short* pr = p.ptr<short>(y);
        const int x0 = std::clamp(left, 0, pw), x1 = std::clamp(left + cols, 0, pw);
        for (int x = 0; x < x0; ++x) pr[x] = sr[0];
        if (x1 > x0) std::copy(sr + (x0 - left), sr + (x1 - left), pr + x0);
        for (int x = std::max(x1, x0); x < pw; ++x) pr[x] = sr[cols - 1];
    }
}

// Float maps of the forward log-polar transform onto a grid of `size`.
void forwardMaps(cv::Size size, const double centre[2], double M, cv::Mat& mapx, cv::Mat& mapy) {
    mapx.create(size, CV_32FC1);
    mapy.create(size, CV_32FC1);
    std::vector<double> r(size.width);
    for (int rho = 0; rho < size.width; ++rho) r[rho] = std::exp(rho / M);
    for (int phi = 0; phi < size.height; ++phi) {
        const double theta = 2 * kPi * phi / size.height;
        const double c = std::cos(theta), s = std::sin(theta);
        float* mx = mapx.ptr<float>(phi);
        float* my = mapy.ptr<float>(phi);
        for (int rho = 0; rho < size.width; ++rho) {
            mx[rho] = static_cast<float>(r[rho] * c + centre[0]);
            my[rho] = static_cast<float>(r[rho] * s + centre[1]);
        }
    }
}

// One row of the inverse log-polar maps for pixels x0 .. x0 + n − 1 of row y.
void inverseMapRow(int y, int x0, int n, const double centre[2], int polarRows, double M, float* mx,
                   float* my, std::vector<float>& dx, std::vector<float>& mag) {
    // my first holds the row offsets, then the angles.
    dx.resize(n);
    mag.resize(n);
    for (int i = 0; i < n; ++i) {
        dx[i] = static_cast<float>(x0 + i - centre[0]);
        mx[i] = static_cast<float>(y - centre[1]);
    }
    nxpCartToPolar_32f(dx.data(), mx, mag.data(), my, n);
    for (int i = 0; i < n; ++i) {
        float theta = my[i];
        if (theta < 0) theta = static_cast<float>(theta + 2 * kPi);
        mx[i] = static_cast<float>(std::log(mag[i] + 1.0f) * M);
        my[i] = static_cast<float>(theta * polarRows / (2 * kPi));
    }
}

// Fixed-point inverse maps over columns [x0, x0 + width) of a plane with `rows` rows.
void inverseMapsFixed(int rows, int x0, int width, const double centre[2], int polarRows, double M,
                      cv::Mat& xy, cv::Mat& a) {
    buildFixedMaps(cv::Size(width, rows), xy, a, [&](int y, float* mx, float* my) {
        std::vector<float> dx, mag;  // per row, not per pixel
        inverseMapRow(y, x0, width, centre, polarRows, M, mx, my, dx, mag);
    });
}

// The taps cv::line sets for a 1-pixel 8-connected segment on an n x n kernel (its own
// iterator, clipped to the kernel), without the n x n matrix.
LineKernel lineKernel(int n, cv::Point p1, cv::Point p2) {
    LineKernel k;
    k.size = cv::Size(n, n);
    if (n <= 0) return k;
    cv::LineIterator it(cv::Rect(0, 0, n, n), p1, p2, 8, true);
    k.taps.reserve(static_cast<std::size_t>(it.count));
    for (int i = 0; i < it.count; ++i, ++it) k.taps.push_back(it.pos());
    return k;
}

// The kernel mirrored top to bottom.
LineKernel flippedRows(const LineKernel& k) {
    LineKernel f = k;
    for (cv::Point& p : f.taps) p.y = k.size.height - 1 - p.y;
    return f;
}

// Convolves with weighted taps (x column, y row) of a kernel of `size`. The taps become source
// offsets from the output sample; an offset a plane's size or more away reads the replicated
// edge for every output sample, so it is held at one row (column) short of the size and the
// taps that meet there are summed: the same result with padding of at most the plane's size.
void convolveTaps(cv::Mat& plane, cv::Size size, const std::vector<cv::Point>& at, const std::vector<int>& w,
                  int divisor) {
    if (divisor < 1 || plane.empty() || at.empty()) return;  // the convolution refuses a divisor below 1
    const int rows = plane.rows, cols = plane.cols;
    std::map<std::pair<int, int>, int> merged;  // (row offset, column offset) -> weight
    for (std::size_t i = 0; i < at.size(); ++i) {
        const int a = size.height - 1 - at[i].y - size.height / 2;
        const int b = size.width - 1 - at[i].x - size.width / 2;
        merged[{std::clamp(a, 1 - rows, rows - 1), std::clamp(b, 1 - cols, cols - 1)}] += w[i];
    }
    int amin = INT_MAX, amax = INT_MIN, bmin = INT_MAX, bmax = INT_MIN;
    for (const auto& m : merged) {
        amin = std::min(amin, m.first.first), amax = std::max(amax, m.first.first);
        bmin = std::min(bmin, m.first.second), bmax = std::max(bmax, m.first.second);
    }
    const int kh = amax - amin + 1, kw = bmax - bmin + 1;
    cv::Mat padded(rows + kh - 1, cols + kw - 1, CV_16SC1);
    replicatePad(plane, padded, -amin, -bmin);
    std::vector<NxpKernelTap> taps;
    taps.reserve(merged.size());
    for (const auto& m : merged) taps.push_back({amax - m.first.first, bmax - m.first.second, m.second});
    const int st = nxpConvValidTaps_16s_C1R(padded.ptr<std::int16_t>(), static_cast<int>(padded.step),
                                            {padded.cols, padded.rows}, taps.data(), static_cast<int>(taps.size()),
                                            {kw, kh}, plane.ptr<std::int16_t>(), static_cast<int>(plane.step),
                                            divisor);
    if (st == nxpStsMemAllocErr) CV_Error(cv::Error::StsNoMem, "lineKernelConvolve - out of memory");
}

}  // namespace

void lineKernelConvolve(cv::Mat& plane, const cv::Mat& kernel) {
    CV_Assert(plane.type() == CV_16SC1 && kernel.type() == CV_16SC1);
    std::vector<cv::Point> at;
    std::vector<int> w;
    for (int u = 0; u < kernel.rows; ++u) {
        const short* k = kernel.ptr<short>(u);
        for (int v = 0; v < kernel.cols; ++v)
            if (k[v]) at.emplace_back(v, u), w.push_back(k[v]);
    }
    convolveTaps(plane, kernel.size(), at, w, static_cast<int>(cv::sum(kernel)[0]));
}

void lineKernelConvolve(cv::Mat& plane, const LineKernel& kernel) {
    CV_Assert(plane.type() == CV_16SC1);
    const std::vector<int> ones(kernel.taps.size(), 1);
    convolveTaps(plane, kernel.size, kernel.taps, ones, static_cast<int>(kernel.taps.size()));
}

void logPolarTransform(const cv::Mat& src, cv::Mat& dst, const double centre[2], int interpolation,
                       bool inverse, double M) {
    const cv::Size size = dst.size();
    cv::Mat mapx, mapy;
    if (!inverse) {
        forwardMaps(size, centre, M, mapx, mapy);
    } else {
        mapx.create(size, CV_32FC1);
        mapy.create(size, CV_32FC1);
        std::vector<float> dx, mag;
        for (int y = 0; y < size.height; ++y)
            inverseMapRow(y, 0, size.width, centre, src.rows, M, mapx.ptr<float>(y), mapy.ptr<float>(y), dx,
                          mag);
    }
    cv::Mat out;
    cv::remap(src, out, mapx, mapy, interpolation, cv::BORDER_REPLICATE);
    dst = out;
}

CMotionBlur::CMotionBlur(cv::Size size, unsigned type, int level, const double centre[2], int angle)
    : m_size(size), m_type(type), m_level(level) {
    if (level == 0 || type > 4) return;
    const double a = angle * kPi / 180;
    const float root = std::sqrt(static_cast<float>(static_cast<double>(size.height) * size.width));
    if (type == 4) {
        const int t = static_cast<int>(root * (level / 400.0));
        m_kernel = lineKernel(
            2 * t + 1, cv::Point(t, t),
            cv::Point(static_cast<int>(t * std::cos(a) + t), static_cast<int>(t - t * std::sin(a))));
    } else if (type == 3) {
        const int t = static_cast<int>(root * (level / 200.0));
        const int h = t / 2;
        const cv::Point p1(static_cast<int>(h * std::cos(a) + h), static_cast<int>(h - h * std::sin(a)));
        m_kernel = lineKernel(t, p1, cv::Point(t - p1.x - 1, t - p1.y - 1));
    } else {
        prepareAboutCentre(centre, angle);
    }
}

void CMotionBlur::prepareAboutCentre(const double centre[2], int angle) {
    const int rows = m_size.height, cols = m_size.width;
    const double cx = centre[0], cy = centre[1];
    float L;
    if (m_type == 0) {
        L = static_cast<float>(m_level / 360.0 * rows);
        angle = 90;
    } else if (m_type == 1) {
        L = static_cast<float>(m_level);
        angle = 0;
    } else {
        L = std::max(static_cast<float>(m_level), static_cast<float>(m_level / 360.0 * rows));
    }
    const int dx = static_cast<int>(cols / 2 >= cx ? cols - cx : cx);
    const int dy = static_cast<int>(rows / 2 >= cy ? rows - cy : cy);
    // In double: exact where the int sum was, and no overflow for centres far outside.
    m_polarCols = static_cast<int>(
        std::log(static_cast<float>(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy)) * 50 + 1);
    const double a = angle * kPi / 180;
    const int n = static_cast<int>(1 + L + L);
    m_first.kernel = lineKernel(
        n, cv::Point(static_cast<int>(L), static_cast<int>(L)),
        cv::Point(static_cast<int>(m_level * std::cos(a) + L), static_cast<int>(L - L * std::sin(a))));
    m_second.kernel = flippedRows(m_first.kernel);

    const double mirrored[2] = {cols - 1 - cx, cy};
    m_joinCol = std::clamp(static_cast<int>(cx), 0, cols);
    const cv::Size polar(m_polarCols, rows);
    cv::Mat mx, my;
    if (m_joinCol > 0) {
        forwardMaps(polar, centre, kLogPolarM, mx, my);
        cv::convertMaps(mx, my, m_first.fwdXY, m_first.fwdA, CV_16SC2, false);
        inverseMapsFixed(rows, 0, m_joinCol, centre, rows, kLogPolarM, m_first.invXY, m_first.invA);
    }
    if (m_joinCol < cols) {
        forwardMaps(polar, mirrored, kLogPolarM, mx, my);
        cv::convertMaps(mx, my, m_second.fwdXY, m_second.fwdA, CV_16SC2, false);
        // In the mirrored plane the columns right of the join are its first cols − join columns.
        inverseMapsFixed(rows, 0, cols - m_joinCol, mirrored, rows, kLogPolarM, m_second.invXY,
                         m_second.invA);
    }
}

void CMotionBlur::apply(const cv::Mat& src, cv::Mat& dst) const {
    if (m_level == 0) {
        src.copyTo(dst);
        return;
    }
    if (m_type > 4) return;
    CV_Assert(src.size() == m_size && src.type() == CV_16SC1);
    if (m_type >= 3) {
        src.copyTo(dst);
        lineKernelConvolve(dst, m_kernel);
        return;
    }
    CV_Assert(dst.size() == m_size && dst.type() == CV_16SC1);
    const cv::Mat in = src.data == dst.data ? src.clone() : src;  // the second pass reads the input again
    const int cols = m_size.width;
    cv::Mat polar;
    if (m_joinCol > 0) {
        remapCubic16s(in, polar, m_first.fwdXY, m_first.fwdA, nxpBorderRepl);
        lineKernelConvolve(polar, m_first.kernel);
        cv::Mat left = dst.colRange(0, m_joinCol);
        remapCubic16s(polar, left, m_first.invXY, m_first.invA, nxpBorderRepl);
    }
    if (m_joinCol < cols) {
        cv::Mat flipped, right;
        cv::flip(in, flipped, 1);
        remapCubic16s(flipped, polar, m_second.fwdXY, m_second.fwdA, nxpBorderRepl);
        lineKernelConvolve(polar, m_second.kernel);
        remapCubic16s(polar, right, m_second.invXY, m_second.invA, nxpBorderRepl);
        cv::Mat part = dst.colRange(m_joinCol, cols);
        cv::flip(right, part, 1);
    }
}

void motionBlurPlane(const cv::Mat& src, cv::Mat& dst, unsigned type, int level, const double centre[2],
                     int angle) {
    CMotionBlur(src.size(), type, level, centre, angle).apply(src, dst);
}
