/*
 * Corrects the exposure of a float plane in place by local equalisation and a tone curve,
 * optionally on a base layer with the detail added back. procNow decides whether a split is needed
 * and in which order equalisation and extraction run; the curve comes after both, and the shaped
 * detail last. extractBaseDetail and addShapedDetail are free functions that take all their
 * settings as arguments, so other classes can share them. They work as a pair: the second expects
 * the base in the image and consumes the detail plane the first one filled.
 */
#include "AdaptiveExposure.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "BilateralFilter.h"
#include "BilateralLocalHistEq.h"
#include "nxp/curvelut.h"

namespace {

inline float* rowOf(IMG<float, 1>& im, int y) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(im.data) +
                                    static_cast<std::ptrdiff_t>(y) * im.step);
}

template <typename F>
void forEachRow(IMG<float, 1>& im, F f) {
#pragma omp parallel for schedule(static)
    for (int y = 0; y < im.roiHeight; ++y) f(rowOf(im, y), y);
}

void copyRegion(IMG<float, 1>& src, IMG<float, 1>& dst) {
    forEachRow(src, [&](float* s, int y) { std::copy(s, s + src.roiWidth, rowOf(dst, y)); });
}

// Nine-point cubic table, in place; samples outside the levels pass unchanged.
void cubicTable(IMG<float, 1>& im, const float* levels, const float* values, int n) {
    im.status = nxpLUT_32f_C1R(im.data, im.step, im.data, im.step, {im.roiWidth, im.roiHeight}, values,
                               levels, n, nxpLutCubic);
}

// 5x5 cross median (the pixel and two neighbours each way along the row and the column) of the
// plane at 16-bit precision; the 2-pixel frame keeps its values.
void crossMedian(IMG<float, 1>& im) {
    const int w = im.roiWidth, h = im.roiHeight;
    // The 16-bit scale spans -1 to 1, so larger values saturate: a sample of 1.2 comes back as 1.
    // This and the rounding touch the frame pixels too.
    cv::Mat q(h, w, CV_16S), r;
    forEachRow(im, [&](float* s, int y) {
        short* d = q.ptr<short>(y);
        for (int x = 0; x < w; ++x) d[x] = cv::saturate_cast<short>(s[x] * 32767.0f);
    });
    // Medians are read from q and written to r, so no result feeds into a neighbour's median and
    // rows can run in parallel. The clone supplies the frame, which is the whole plane when a side
    // is shorter than 5.
    r = q.clone();
#pragma omp parallel for schedule(static)
    for (int y = 2; y < h - 2; ++y) {
        short* d = r.ptr<short>(y);
        for (int x = 2; x < w - 2; ++x) {
            short v[9] = {q.at<short>(y, x),     q.at<short>(y, x - 1), q.at<short>(y, x - 2),
                          q.at<short>(y, x + 1), q.at<short>(y, x + 2), q.at<short>(y - 1, x),
                          q.at<short>(y - 2, x), q.at<short>(y + 1, x), q.at<short>(y + 2, x)};
            // Only the fifth smallest of the nine samples is needed, so a partial sort is enough.
            std::nth_element(v, v + 4, v + 9);
            d[x] = v[4];
        }
    }
    forEachRow(im, [&](float* s, int y) {
        const short* d = r.ptr<short>(y);
        for (int x = 0; x < w; ++x) s[x] = d[x] * (1.0f / 32767.0f);
    });
}

}  // namespace

void CAdaptiveExposure::applyCurve(IMG<float, 1>& image) {
    // Above 4.5 the exponent would turn negative (an infinite first value); hold it at 0.
    const float c = std::min(m_curve, 4.5f);
    // Positive settings give an exponent below 1 and brighten, negative ones an exponent above 1
    // and darken, and 0 gives the identity. For c = 1 the exponent is 3.5 / 4.5 = 0.778 and the
    // level 0.5005 rises to about 0.584; for c = -1 it is 2 and the same level falls to about
    // 0.250.
    const double u = c > 0.0f ? (4.5f - c) / 4.5f : 1.0f - c;
    float levels[9], values[9];
    for (int k = 0; k < 8; ++k) levels[k] = k * 0.125125f;
    // The table ends slightly above 1 so that a sample of exactly 1 still lies inside it.
    levels[8] = 1.001f;
    for (int k = 0; k <= 8; ++k) values[k] = static_cast<float>(1.001 * std::pow(k / 8.0, u));
    cubicTable(image, levels, values, 9);
}

void extractBaseDetail(IMG<float, 1>& image, GIMG<float>& detail, float detailRange, int detailSampling,
                       bool denoise) {
    const int w = image.roiWidth, h = image.roiHeight;
    // The copy is taken before the median, so whatever the median removes ends up in the detail
    // and base plus detail still gives back the input, up to rounding.
    copyRegion(image, detail);
    if (denoise) crossMedian(image);
    BilateralFilter bf;
    if (detailRange < 0.05f) {
        bf.setup(w, h, detailSampling, 0, 0.0f, 1.0f, detailRange);
        bf.run(image, image, 0.0f);
    } else {
        // A first pass at the full range sampling gives a smooth guide for the final pass.
        GIMG<float> guide(w, h);
        copyRegion(image, guide);
        bf.setup(w, h, detailSampling, 0, 0.0f, 1.0f, detailRange);
        // run smooths its first plane and takes the range coordinate from its second. Here the
        // copy is smoothed under the original's edges; the last run then smooths the original
        // under that calmer guide. A detailRange of 0.2 uses range steps of 0.2 and then 0.05.
        bf.run(guide, image, 0.0f);
        bf.setup(w, h, detailSampling, 0, 0.0f, 1.0f, 0.25f * detailRange);
        bf.run(image, guide, 0.0f);
    }
    forEachRow(detail, [&](float* d, int y) {
        const float* b = rowOf(image, y);
        for (int x = 0; x < w; ++x) d[x] -= b[x];
    });
}

void addShapedDetail(IMG<float, 1>& image, GIMG<float>& detail, float exponent, float gain) {
    // Detail shaping: magnitude a -> E (a / E)^exponent through a cubic table, sign kept.
    const int w = image.roiWidth, h = image.roiHeight;
    GIMG<float> mag(w, h);
    float E = 0.0f;
#pragma omp parallel for schedule(static) reduction(max : E)
    for (int y = 0; y < h; ++y) {
        float* d = rowOf(detail, y);
        float* a = rowOf(mag, y);
        for (int x = 0; x < w; ++x) {
            // The tiny offset avoids 0 / 0 on flat areas and keeps E above zero, so the table
            // levels still increase when there is no detail at all. The detail plane then holds
            // only signs, close to -1 or 1, or 0.
            a[x] = std::fabs(d[x]) + 1e-12f;
            d[x] = d[x] / a[x];
            E = std::max(E, a[x]);
        }
    }
    float levels[9], values[9];
    for (int k = 0; k < 8; ++k) levels[k] = k * E / 8.0f;
    levels[8] = E;
    // An exponent above 1 weakens small detail and one below 1 lifts it, while the largest
    // magnitude stays put. With E = 0.4 and exponent 2, a magnitude of 0.1 (k = 2) becomes 0.4 *
    // 0.0625 = 0.025.
    for (int k = 0; k <= 8; ++k) values[k] = static_cast<float>(E * std::pow(k / 8.0, exponent));
    cubicTable(mag, levels, values, 9);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        const float* d = rowOf(detail, y);
        const float* a = rowOf(mag, y);
        float* im = rowOf(image, y);
        for (int x = 0; x < w; ++x) im[x] += d[x] * a[x] * gain;
    }
}

void CAdaptiveExposure::extractDetail(IMG<float, 1>& image, GIMG<float>& detail) {
    extractBaseDetail(image, detail, m_detailRange, m_detailSampling, m_denoise);
}

int CAdaptiveExposure::procNow(IMG<float, 1>& image) {
    const int w = image.roiWidth, h = image.roiHeight;
    const bool curveOn = std::fabs(m_curve) > 1e-4f;
    // Without a positive range sampling the base layer has no grid, so there is no split.
    const bool split = m_detailRange > 1e-4f && (m_detailFirst || std::fabs(m_detailGain - 1.0f) > 1e-5f ||
                                                 std::fabs(m_detailExponent - 1.0f) > 1e-4f);
    if (!split) {
        if (m_histAmount > 0.01f && m_histSampling > 3) {
            BilateralLocalHistEq eq;
            eq.setup(w, h, m_histSampling, 0, 0.0f, 1.0f, 0.01f, m_histLow, 1.0f - m_histHighCut,
                     m_histPeakGain, 0.4f);
            eq.run(image, m_histAmount, 0.0f, m_histClip);
        }
        if (curveOn) applyCurve(image);
        return 0;
    }

    GIMG<float> detail(w, h);
    // Extracting first keeps the detail out of the equalisation, which then changes only the base.
    // Extracting afterwards splits the equalised plane, so the detail carries whatever contrast
    // the equalisation added.
    if (m_detailFirst) extractDetail(image, detail);
    if (m_histAmount > 0.01f && m_histSampling > 3) {
        BilateralLocalHistEq eq;
        eq.setup(w, h, m_histSampling, 0, 0.0f, 1.0f, 0.01f, m_histLow, 1.0f - m_histHighCut, m_histPeakGain,
                 0.4f);
        eq.run(image, m_histAmount, 0.0f, m_histClip);
    }
    if (!m_detailFirst) extractDetail(image, detail);
    if (curveOn) applyCurve(image);

    addShapedDetail(image, detail, m_detailExponent, m_detailGain);
    return 0;
}

void adaptiveExposure(cv::Mat& image, int detailFirst, int histSampling, int detailSampling, float histAmount,
                      float histClip, float histPeakGain, float curve, float histHighCut, float histLow,
                      float detailRange, float detailGain, float detailExponent) {
    if (image.type() != CV_32FC1) throw "adaptiveExposure - image.type() != CV_32FC1";
    CAdaptiveExposure adj;
    // The member defaults to true, so the denoise step has to be switched off explicitly.
    adj.m_denoise = false;
    adj.m_detailFirst = detailFirst != 0;
    adj.m_histSampling = histSampling;
    adj.m_detailSampling = detailSampling;
    adj.m_histAmount = histAmount;
    adj.m_histClip = histClip;
    adj.m_histPeakGain = histPeakGain;
    adj.m_curve = curve;
    adj.m_histHighCut = histHighCut;
    adj.m_histLow = histLow;
    adj.m_detailRange = detailRange;
    adj.m_detailGain = detailGain;
    adj.m_detailExponent = detailExponent;
    // The matrix's own pointer and byte step are passed on and nothing is copied back, so the
    // result has to be written through them; rows may be padded.
    GIMG<float> im(image.cols, image.rows, image.ptr<float>(), static_cast<int>(image.step));
    if (adj.procNow(im) != 0) throw "adaptiveExposure-NX_OK != adj.procNow(im)";
}
