/*
 * Filters planes in place by neighbourhood order statistics, using OpenCV headers over the plane
 * memory and separate work images. The float median maps samples to 16 bits, filters the interior,
 * fills in the frame and maps back, with one parallel task per plane. The contrast toggle builds a
 * dilated and an eroded copy and then picks between them for each pixel.
 */
#include "nxmedian.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <opencv2/core.hpp>

#include "nxp/filter.h"

namespace {

template <typename T>
cv::Mat asMat(IMG<T, 1>* p, int type) {
    // The header covers the region only and shares the plane's memory, while whole() spans the
    // full plane from its buffer start.
    return cv::Mat(p->roiHeight, p->roiWidth, type, p->data, static_cast<std::size_t>(p->step));
}
cv::Mat whole(GIMG<float>* p) {
    return cv::Mat(p->height, p->width, CV_32FC1, p->buffer, static_cast<std::size_t>(p->step));
}
cv::Mat whole(GIMG<short>* p) {
    return cv::Mat(p->height, p->width, CV_16SC1, p->buffer, static_cast<std::size_t>(p->step));
}

// Median of one plane with the mask of `radius` (see the header), quantised to 16 bits.
void medianOne(GIMG<float>* plane, int radius, float mid, float scale, int W, int H) {
    // E is the mask's half-width and also the width of the frame the filter cannot reach.
    const int E = std::min(radius, 5);
    GIMG<short> A(W, H), B(W, H);
    cv::Mat p = asMat(plane, CV_32FC1);
    p += -mid;
    p *= scale;
    cv::Mat a = whole(&A), b = whole(&B);
    // The region must cover W x H, otherwise this rectangle throws. With lo = 0 and hi = 1, a
    // value of 0.75 becomes 0.25 * 65435 = 16358.75 and is stored as 16359.
    p(cv::Rect(0, 0, W, H)).convertTo(a, CV_16S);  // nearest, ties to even, saturating
    const NxpSize roi{W - 2 * E, H - 2 * E};
    const short* src = a.ptr<short>(E) + E;
    short* dst = b.ptr<short>(E) + E;
    const int step = static_cast<int>(a.step);
    if (radius <= 2)
        nxpiFilterMedianCross_16s_C1R(src, step, dst, static_cast<int>(b.step), roi, radius == 1 ? 3 : 5);
    else
        nxpiFilterMedian_16s_C1R(src, step, dst, static_cast<int>(b.step), roi, {2 * E + 1, 2 * E + 1},
                                 {E, E});
    // The filter wrote only the interior of b, so its frame is still unset and is taken from the
    // unfiltered samples before b is converted back.
    a.rowRange(0, E).copyTo(b.rowRange(0, E));
    a.rowRange(H - E, H).copyTo(b.rowRange(H - E, H));
    a.colRange(0, E).copyTo(b.colRange(0, E));
    a.colRange(W - E, W).copyTo(b.colRange(W - E, W));
    cv::Mat back = p(cv::Rect(0, 0, W, H));
    // back already has the right size and type, so the conversion writes straight into the plane
    // instead of allocating.
    b.convertTo(back, CV_32F);
    p *= 1.0f / scale;
    p += mid;
}

// n passes of a 3x3 extreme filter over the interior, each followed by edge replication.
void extreme(cv::Mat& m, int n, bool dilate) {
    const NxpSize roi{m.cols - 2, m.rows - 2};
    for (int k = 0; k < n; ++k) {
        float* interior = m.ptr<float>(1) + 1;
        if (dilate)
            nxpiDilate3x3_32f_C1IR(interior, static_cast<int>(m.step), roi);
        else
            nxpiErode3x3_32f_C1IR(interior, static_cast<int>(m.step), roi);
        // Rows go first, so the column copies also fill the corners: m(0,0) ends up as m(1,1). The
        // next pass reads this frame.
        m.row(1).copyTo(m.row(0));
        m.row(m.rows - 2).copyTo(m.row(m.rows - 1));
        m.col(1).copyTo(m.col(0));
        m.col(m.cols - 2).copyTo(m.col(m.cols - 1));
    }
}

}  // namespace

int medianFilter(GIMG<float>** planes, int planeCount, const int* radius, float hi, float lo) {
    // An empty range has no quantisation scale: nothing sensible can be filtered.
    if (!(hi != lo) || planeCount < 1) return 1;
    const float mid = (hi + lo) * 0.5f;
    // The range maps to -32717.5..32717.5, just inside the limits of a short.
    const float scale = 65435.0f / (hi - lo);
    const int W = planes[0]->width, H = planes[0]->height;
    int fails = 0;
#pragma omp parallel for schedule(static) reduction(+ : fails)
    for (int i = 0; i < planeCount; ++i) {
        // Radius 5 needs at least 11 x 11 pixels; the size is that of the first plane and applies
        // to all planes.
        const int E = std::min(radius[i], 5);
        if (radius[i] <= 0 || W < 2 * E + 1 || H < 2 * E + 1) continue;
        try {
            medianOne(planes[i], radius[i], mid, scale, W, H);
        } catch (...) {
            ++fails;
        }
    }
    if (fails) throw 102;  // an exception must not leave the parallel region
    return 1;
}

int medianCross_16s(GIMG<short>* plane, int radius) {
    if (radius <= 0) return 1;
    const int r = radius == 1 ? 1 : 2;
    const int W = plane->roiWidth, H = plane->roiHeight;
    if (W >= 2 * r + 1 && H >= 2 * r + 1) {
        GIMG<short> work(W, H);
        cv::Mat p = asMat(plane, CV_16SC1), w = whole(&work);
        nxpiFilterMedianCross_16s_C1R(p.ptr<short>(r) + r, static_cast<int>(p.step), w.ptr<short>(r) + r,
                                      static_cast<int>(w.step), {W - 2 * r, H - 2 * r}, 2 * r + 1);
        // Only the interior is copied back, which leaves the frame untouched.
        w(cv::Rect(r, r, W - 2 * r, H - 2 * r)).copyTo(p(cv::Rect(r, r, W - 2 * r, H - 2 * r)));
    }
    // This also runs when the region was too small to filter, but not for a radius of 0 or less,
    // which returns earlier with the region unchanged.
    plane->resetROI();
    return 1;
}

int toggleContrast_32f(GIMG<float>* plane, int iterations) {
    if (iterations <= 0) return 1;
    const int n = std::min(iterations, 32);
    if (plane->width < 3 || plane->height < 3) return 1;
    cv::Mat f = whole(plane);
    // Both filters work in place, so each needs its own copy while f keeps the original for the
    // differences.
    cv::Mat D = f.clone(), Er = f.clone();
    extreme(D, n, true);
    extreme(Er, n, false);
    const cv::Mat P = D - f, Q = f - Er;
    // With f = 4, D = 10 and Er = 1, the distances are 6 and 3, so the mask is set and the pixel
    // becomes 1.
    const cv::Mat M = P > Q;
    D.copyTo(f);
    Er.copyTo(f, M);
    return 1;
}
