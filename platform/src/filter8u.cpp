/*
 * Filters 8-bit images with small fixed kernels and with rectangular maxima. The weighted and 3 x
 * 3 rank filters are shared templates that the public functions instantiate; they read past the
 * region's edges, so the caller must own a rim of pixels there, and they need a destination
 * separate from the source. The zero-border maximum instead goes through OpenCV and stays inside
 * the region. Arguments are checked before any pixel is touched.
 */
#include "nxp/filter8u.h"

#include <algorithm>
#include <cstddef>

#include <opencv2/imgproc.hpp>

#include "rows.h"

using nxp_detail::manyPixels;
using nxp_detail::rowAt;

namespace {
// Callers test the result as a boolean and pass it on, which relies on nxpStsNoErr being zero.
int check(const void* src, const void* dst, NxpSize roi) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1) return nxpStsSizeErr;
    return nxpStsNoErr;
}

// Applies a square kernel of integer weights `k` (side n, anchor at its centre).
template <int N>
int filterInt(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi,
              const int (&k)[N][N], int sum) {
    if (int s = check(src, dst, roi)) return s;
    const int r = N / 2;
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        std::uint8_t* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
            int acc = 0;
            for (int i = 0; i < N; ++i) {
                // The window starts r rows up and r columns left of the pixel, so N = 5 needs a
                // two-pixel rim on every side.
                const std::uint8_t* s = rowAt(src, srcStep, y + i - r) + x - r;
                for (int j = 0; j < N; ++j) acc += k[i][j] * s[j];
            }
            // Rounds to nearest, halves up: with sum 16, acc 24 gives 64 / 32 = 2 and acc 23 gives
            // 62 / 32 = 1.
            d[x] = static_cast<std::uint8_t>(std::min(255, (acc * 2 + sum) / (2 * sum)));
        }
    }
    return nxpStsNoErr;
}

// Max is a compile-time choice, so the pixel loop carries no run-time test for it. The result is
// seeded with the centre pixel and then folded over three columns of three rows.
template <bool Max>
int rank3x3(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi) {
    if (int s = check(src, dst, roi)) return s;
#pragma omp parallel for schedule(static) if (manyPixels(roi))
    for (int y = 0; y < roi.height; ++y) {
        const std::uint8_t* a = rowAt(src, srcStep, y - 1);
        const std::uint8_t* b = rowAt(src, srcStep, y);
        const std::uint8_t* c = rowAt(src, srcStep, y + 1);
        std::uint8_t* d = rowAt(dst, dstStep, y);
        for (int x = 0; x < roi.width; ++x) {
            std::uint8_t v = b[x];
            for (int j = -1; j <= 1; ++j) {
                v = Max ? std::max({v, a[x + j], b[x + j], c[x + j]})
                        : std::min({v, a[x + j], b[x + j], c[x + j]});
            }
            d[x] = v;
        }
    }
    return nxpStsNoErr;
}
}  // namespace

int nxpFilterGauss3x3_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                             NxpSize roi) {
    static const int k[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    return filterInt<3>(src, srcStep, dst, dstStep, roi, k, 16);
}

int nxpFilterGauss5x5_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                             NxpSize roi) {
    // The weights add up to 571, the divisor passed below. The two must change together, or flat
    // areas would shift in brightness.
    static const int k[5][5] = {
        {2, 7, 12, 7, 2}, {7, 31, 52, 31, 7}, {12, 52, 127, 52, 12}, {7, 31, 52, 31, 7}, {2, 7, 12, 7, 2}};
    return filterInt<5>(src, srcStep, dst, dstStep, roi, k, 571);
}

int nxpFilterMin3x3_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                           NxpSize roi) {
    return rank3x3<false>(src, srcStep, dst, dstStep, roi);
}

int nxpFilterMax3x3_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                           NxpSize roi) {
    return rank3x3<true>(src, srcStep, dst, dstStep, roi);
}

int nxpFilterMaxBorderZero_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                                  NxpSize roi, NxpSize mask, int anchorX, int anchorY) {
    if (int s = check(src, dst, roi)) return s;
    if (mask.width < 1 || mask.height < 1) return nxpStsSizeErr;
    if (anchorX < 0 || anchorY < 0 || anchorX >= mask.width || anchorY >= mask.height) return nxpStsBadArgErr;
    // These headers wrap the caller's buffers without copying. The const_cast is only to satisfy
    // the constructor, as dilate reads s and writes d; d already has the right size and type, so
    // the result lands in dst.
    const cv::Mat s(roi.height, roi.width, CV_8UC1, const_cast<std::uint8_t*>(src),
                    static_cast<std::size_t>(srcStep));
    cv::Mat d(roi.height, roi.width, CV_8UC1, dst, static_cast<std::size_t>(dstStep));
    const cv::Mat k(mask.height, mask.width, CV_8UC1, cv::Scalar(1));
    // Zero is the smallest 8-bit value, so positions outside the region can never raise the
    // maximum.
    cv::dilate(s, d, k, cv::Point(anchorX, anchorY), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    return nxpStsNoErr;
}
