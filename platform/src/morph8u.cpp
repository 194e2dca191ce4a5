/*
 * Dilates and erodes 8-bit regions in place through OpenCV, and computes row, column and
 * cross-shaped medians out of place. None of these filters extrapolates at the region's edge: they
 * read real samples around it, so the caller must provide readable memory there. The margin is one
 * sample for dilation and erosion, and mask / 2 samples for the medians, along the directions they
 * scan.
 */
#include "nxp/morph8u.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

namespace {

// The region plus its one-sample ring, filtered out of place, interior written back.
NxpStatus morph(std::uint8_t* p, int step, NxpSize roi, bool dilate) {
    if (!p) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1) return nxpStsSizeErr;
    // A header over the caller's memory, starting one row up and one sample left; nothing is
    // copied.
    const cv::Mat ring(roi.height + 2, roi.width + 2, CV_8UC1, p - step - 1, step);
    cv::Mat tmp;
    // An empty kernel means a 3x3 rectangle. OpenCV's own border handling affects just the outer
    // ring of tmp, which is not copied back.
    if (dilate)
        cv::dilate(ring, tmp, cv::Mat());
    else
        cv::erode(ring, tmp, cv::Mat());
    cv::Mat inner(roi.height, roi.width, CV_8UC1, p, step);
    // inner already has the matching size and type, so copyTo fills the caller's memory instead of
    // allocating.
    tmp(cv::Rect(1, 1, roi.width, roi.height)).copyTo(inner);
    return nxpStsNoErr;
}

// Reorders v; n is odd here, so the middle element is the exact median.
std::uint8_t median(std::uint8_t* v, int n) {
    std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
}

NxpStatus median1d(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep, NxpSize roi,
                   int mask, bool horiz) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1) return nxpStsSizeErr;
    // These two masks also keep the window within v[5].
    if (mask != 3 && mask != 5) return nxpStsBadArgErr;
    const int r = mask / 2;
    // Workers take separate row ranges and each call has its own v. The destination must not
    // overlap the source, whose neighbouring samples are still being read.
    cv::parallel_for_(cv::Range(0, roi.height), [&](const cv::Range& rows) {
        std::uint8_t v[5];
        for (int y = rows.start; y < rows.end; ++y) {
            const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcStep;
            std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
            for (int x = 0; x < roi.width; ++x) {
                for (int k = -r; k <= r; ++k)
                    v[k + r] = horiz ? s[x + k] : s[x + static_cast<std::ptrdiff_t>(k) * srcStep];
                d[x] = median(v, mask);
            }
        }
    });
    return nxpStsNoErr;
}

}  // namespace

NxpStatus nxpiDilate3x3_8u_C1IR(std::uint8_t* srcDst, int step, NxpSize roi) {
    return morph(srcDst, step, roi, true);
}
NxpStatus nxpiErode3x3_8u_C1IR(std::uint8_t* srcDst, int step, NxpSize roi) {
    return morph(srcDst, step, roi, false);
}

NxpStatus nxpiFilterMedianHoriz_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                                       NxpSize roi, int mask) {
    return median1d(src, srcStep, dst, dstStep, roi, mask, true);
}

NxpStatus nxpiFilterMedianVert_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                                      NxpSize roi, int mask) {
    return median1d(src, srcStep, dst, dstStep, roi, mask, false);
}

NxpStatus nxpiFilterMedianCross_8u_C1R(const std::uint8_t* src, int srcStep, std::uint8_t* dst, int dstStep,
                                       NxpSize roi, int mask) {
    if (!src || !dst) return nxpStsNullPtrErr;
    if (roi.width < 1 || roi.height < 1) return nxpStsSizeErr;
    if (mask != 3 && mask != 5) return nxpStsBadArgErr;
    // The centre counts once and each arm adds r samples: mask 3 gives n = 5, mask 5 gives n = 9,
    // the size of v.
    const int r = mask / 2, n = 4 * r + 1;
    cv::parallel_for_(cv::Range(0, roi.height), [&](const cv::Range& rows) {
        std::uint8_t v[9];
        for (int y = rows.start; y < rows.end; ++y) {
            const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(y) * srcStep;
            std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
            for (int x = 0; x < roi.width; ++x) {
                int k = 0;
                v[k++] = s[x];
                for (int t = 1; t <= r; ++t) {
                    v[k++] = s[x - t];
                    v[k++] = s[x + t];
                    v[k++] = s[x - static_cast<std::ptrdiff_t>(t) * srcStep];
                    v[k++] = s[x + static_cast<std::ptrdiff_t>(t) * srcStep];
                }
                d[x] = median(v, n);
            }
        }
    });
    return nxpStsNoErr;
}
