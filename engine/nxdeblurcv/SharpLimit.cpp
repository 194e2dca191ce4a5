/*
 * Holds a sharpened plane to the local value range around each pixel and, separately, pushes
 * pixels towards their local maximum. CSharpLimit::proc builds 8-bit minimum and maximum planes
 * from the median-smoothed input and from the reference, then squeezes each float pixel against
 * the wider of the two ranges. Its work planes are members that every call overwrites, so one
 * object can serve only one call at a time. CExtremeSharpen::proc keeps no state and works on its
 * argument in place.
 */
#include "SharpLimit.h"

#include <algorithm>

#include "DeblurRows.h"
#include "SharpenEdge.h"
#include "nxp/filter.h"
#include "nxp/morph8u.h"

CSharpLimit::CSharpLimit() : m_imSize(0, 0) {}

CSharpLimit::~CSharpLimit() = default;

void CSharpLimit::proc(const cv::Mat& imRef, const cv::Mat& imBlur, cv::Mat& imOut) {
    // This path runs before the type and size checks, and copyTo allocates imOut. The path below
    // writes through imOut.ptr, so there imOut must already be a CV_32FC1 plane of m_imSize.
    if (m_imSize.width < 1 || m_imSize.height < 1 || m_softness >= 0.99f) {
        imBlur.copyTo(imOut);
        return;
    }
    if (imBlur.type() != CV_32FC1) throw "CSharpLimit::Proc - imBlur.type() != 32FC1";
    if (imBlur.cols != m_imSize.width || imBlur.rows != m_imSize.height)
        throw "CSharpLimit::Proc - imBlur.size() != m_imSize";
    const int w = imBlur.cols, h = imBlur.rows;
    m_work8u.create(h, w, CV_8UC1);
    m_median8u.create(h, w, CV_8UC1);
    imBlur.convertTo(m_work8u, CV_8U, 255);
    const int b = m_refIterations > 1 ? 2 : 1;
    const NxpSize mr{w - 2 * b, h - 2 * b};
    m_work8u.copyTo(m_median8u);
    if (mr.width > 0 && mr.height > 0)
        nxpiFilterMedianCross_8u_C1R(m_work8u.ptr<std::uint8_t>(b) + b, static_cast<int>(m_work8u.step),
                                     m_median8u.ptr<std::uint8_t>(b) + b, static_cast<int>(m_median8u.step),
                                     mr, 2 * b + 1);
    copyBorderBands(m_work8u, m_median8u, b, b, b, b);
    // m_work8u is reused for the reference here, so the median and its border copy must be
    // finished first. imRef needs the size of imBlur.
    imRef.convertTo(m_work8u, CV_8U, 255);
    m_blurMax = m_median8u.clone();
    m_blurMin = m_median8u.clone();
    m_refMax = m_work8u.clone();
    m_refMin = m_work8u.clone();
    const NxpSize in{w - 2, h - 2};
    if (in.width > 0 && in.height > 0) {
        cv::Mat* planes[4] = {&m_blurMax, &m_blurMin, &m_refMax, &m_refMin};
        const int iters[4] = {m_blurIterations, m_blurIterations, m_refIterations, m_refIterations};
        // One task per plane, because the passes on a plane run in place and each needs the result
        // of the one before. k passes widen the window to 2k+1 pixels.
        cv::parallel_for_(cv::Range(0, 4), [&](const cv::Range& r) {
            for (int s = r.start; s < r.end; ++s)
                for (int k = 0; k < iters[s]; ++k) {
                    std::uint8_t* p = planes[s]->ptr<std::uint8_t>(1) + 1;
                    const int st = static_cast<int>(planes[s]->step);
                    if (s % 2 == 0)
                        nxpiDilate3x3_8u_C1IR(p, st, in);
                    else
                        nxpiErode3x3_8u_C1IR(p, st, in);
                }
        });
    }
    const float k = 0.0039215684f;
    deblurRows(h, [&](int y) {
        const float* v0 = imBlur.ptr<float>(y);
        const std::uint8_t *rmn = m_refMin.ptr<std::uint8_t>(y), *bmn = m_blurMin.ptr<std::uint8_t>(y),
                           *rmx = m_refMax.ptr<std::uint8_t>(y), *bmx = m_blurMax.ptr<std::uint8_t>(y);
        float* o = imOut.ptr<float>(y);
        for (int x = 0; x < w; ++x) {
            const float lo = std::min(rmn[x], bmn[x]) * k, hi = std::max(rmx[x], bmx[x]) * k;
            float v = v0[x];
            if (v < lo)
                v = (v - lo) * m_softness + lo;
            else if (v > hi)
                v = (v - hi) * m_softness + hi;
            // With hi 0.8, softness 0.25 and upper scale 1.05, a value of 1.0 is first pulled to
            // 0.85 and then cut to 0.84. With both scales at 1 the cut falls at lo and hi
            // themselves, so the softness has no effect.
            v = std::min(hi * m_upperScale, v);
            o[x] = std::max(lo * m_lowerScale, v);
        }
    });
}

void CExtremeSharpen::proc(cv::Mat& img, int iterations, float weight) {
    // The negated comparison also turns away a NaN weight.
    if (iterations < 1 || !(weight > 0.01f)) return;
    cv::Mat mx = img.clone(), mn = img.clone();
    const NxpSize in{img.cols - 2, img.rows - 2};
    if (in.width > 0 && in.height > 0)
        cv::parallel_for_(cv::Range(0, 2), [&](const cv::Range& r) {
            for (int s = r.start; s < r.end; ++s)
                for (int k = 0; k < iterations; ++k) {
                    cv::Mat& m = s == 0 ? mx : mn;
                    if (s == 0)
                        nxpiDilate3x3_32f_C1IR(m.ptr<float>(1) + 1, static_cast<int>(m.step), in);
                    else
                        nxpiErode3x3_32f_C1IR(m.ptr<float>(1) + 1, static_cast<int>(m.step), in);
                }
        });
    deblurRows(img.rows, [&](int y) {
        float* t = img.ptr<float>(y);
        const float *a = mx.ptr<float>(y), *b = mn.ptr<float>(y);
        // With minimum 0.2, maximum 0.8 and weight 0.5, a pixel of 0.7 gains 0.5 x 0.1 and becomes
        // 0.75. A pixel at either extreme stays put, as does the outer frame, where both planes
        // still equal the image.
        for (int x = 0; x < img.cols; ++x) t[x] = t[x] + weight * std::min(t[x] - b[x], a[x] - t[x]);
    });
}
