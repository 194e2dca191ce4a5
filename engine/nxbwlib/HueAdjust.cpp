#include "HueAdjust.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "LUTMapping.h"

namespace {

inline bool quiet(float b) { return b >= -0.01f && b <= 0.01f; }

// Gain factor of a parameter b: 1 + b for b > 0, 1 / (1 - b) otherwise.
inline double gainFactor(double b) { return b > 0.0 ? 1.0 + b : 1.0 / (1.0 - b); }

// Whole-plane multiply by the factor as 16-bit fixed point with 6 fraction bits.
void multiplyFixed6(cv::Mat& plane, double factor) {
    // The factor as a 16-bit constant: one beyond its range is held at the largest, not wrapped.
    const double scaled = factor * 64.0;
    const int q = scaled < 32767.0 ? static_cast<int>(std::trunc(scaled)) : 32767;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < plane.rows; ++y) {
        short* p = plane.ptr<short>(y);
        for (int x = 0; x < plane.cols; ++x) p[x] = cv::saturate_cast<short>(p[x] * q / 64.0);
    }
}

void checkPlane(const cv::Mat& p, const cv::Mat& mask, int maskType, const char* who) {
    if (p.type() != CV_16SC1) throw who;
    if (!mask.empty() && (mask.type() != maskType || mask.size() != p.size())) throw who;
}

// Shared body of the masked contrast gains: plane = detail + S * f(weight).
template <typename M>
void contrastGain(cv::Mat& plane, const cv::Mat& mask, bool wholePlane, float b, double full, double sigma) {
    cv::Mat s;
    cv::GaussianBlur(plane, s, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    cv::subtract(plane, s, plane);  // detail, saturated
    const double bb = b;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < plane.rows; ++y) {
        short* p = plane.ptr<short>(y);
        const short* sm = s.ptr<short>(y);
        const M* m = wholePlane ? nullptr : mask.ptr<M>(y);
        for (int x = 0; x < plane.cols; ++x) {
            const double H = (m ? m[x] : full) * bb / full;
            const double f = bb > 0.0 ? sm[x] * (1.0 + H) : sm[x] / (1.0 - H);
            p[x] = cv::saturate_cast<short>(p[x] + f);
        }
    }
}

}  // namespace

void hueWeightMask(const std::vector<cv::Mat>& planes, cv::Mat& mask, bool wrap, float centre, float sigma) {
    const cv::Mat& hue = planes.at(0);
    if (hue.type() != CV_16SC1 || mask.type() != CV_8UC1 || mask.size() != hue.size())
        throw "hueWeightMask - hue is not 16S or the mask not 8U of its size";
    if (!(sigma != 0.0f)) throw "hueWeightMask - sigma == 0";
    const float twoSigma2 = 2.0f * sigma * sigma;
    // One exponential per whole-number distance: the first pixel of a distance fixes its
    // weight, as the pixels are visited row by row.
    std::vector<short> cache(65536, -1);
    for (int y = 0; y < hue.rows; ++y) {
        const short* h = hue.ptr<short>(y);
        uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < hue.cols; ++x) {
            float d = std::fabs(static_cast<float>(h[x]) - centre);
            if (wrap && d > 16384.0f) d = 32767.0f - d;
            // A centre far off the hue range (or NaN) has no cache slot and no int of its own.
            const int key = d >= 0.0f && d < 65536.0f ? static_cast<int>(d) : -1;
            short* slot = (key >= 0 && key < 65536) ? &cache[key] : nullptr;
            if (slot && *slot >= 0) {
                m[x] = static_cast<uchar>(*slot);
                continue;
            }
            const float w = 255.0f * std::exp(-(d * d) / twoSigma2);
            const uchar v = cv::saturate_cast<uchar>(w);
            if (slot) *slot = v;
            m[x] = v;
        }
    }
}

void filterPlaneBordered(const cv::Mat& src, cv::Mat& dst, int a) {
    if (src.type() != CV_8UC1 || a < 1 || a % 2 == 0) throw "filterPlaneBordered - not 8U or even size";
    const int r = a / 2;
    cv::Mat big, med;
    cv::copyMakeBorder(src, big, r, r, r, r, cv::BORDER_REPLICATE);
    cv::medianBlur(big, med, a);
    dst.create(src.size(), CV_8UC1);
    med(cv::Rect(r, r, src.cols, src.rows)).copyTo(dst);
}

void rotateHue(cv::Mat& hue, const cv::Mat& mask, bool wholePlane, float shift) {
    if (!(static_cast<double>(shift) > 0.1 && static_cast<double>(shift) < 359.9)) return;
    checkPlane(hue, wholePlane ? cv::Mat() : mask, CV_8UC1,
               "rotateHue - hue is not 16S or the mask not 8U of its size");
    const float o = (360.0f - shift) / 0.010986663f;
    // A weighted turn goes the same way as the full one, by the mask's share of -shift: scaling
    // the forward offset (360 - shift) instead would sweep partly masked hues round the circle.
    const float back = o - 32767.0f;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < hue.rows; ++y) {
        short* h = hue.ptr<short>(y);
        const uchar* m = wholePlane ? nullptr : mask.ptr<uchar>(y);
        for (int x = 0; x < hue.cols; ++x) {
            float v = m ? static_cast<float>(h[x] + static_cast<double>(m[x] * back) / 255.0) : h[x] + o;
            if (v > 32767.0f)
                v -= 32767.0f;
            else if (v < 0.0f)
                v += 32767.0f;
            h[x] = cv::saturate_cast<short>(v);
        }
    }
}

void scaleSaturation(cv::Mat& plane, const cv::Mat& mask, bool wholePlane, float b) {
    if (quiet(b)) return;
    checkPlane(plane, wholePlane ? cv::Mat() : mask, CV_8UC1,
               "scaleSaturation - plane is not 16S or the mask not 8U of its size");
    if (wholePlane) {
        multiplyFixed6(plane, gainFactor(b));
        return;
    }
    const double bb = b;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < plane.rows; ++y) {
        short* p = plane.ptr<short>(y);
        const uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < plane.cols; ++x) {
            if (p[x] <= 0 || m[x] == 0) continue;
            const double w = m[x] * bb / 255.0;
            p[x] = cv::saturate_cast<short>(bb > 0.0 ? p[x] * (1.0 + w) : p[x] * (1.0 / (1.0 - w)));
        }
    }
}

void localContrastGain(cv::Mat& plane, const cv::Mat& mask16, bool wholePlane, float b) {
    if (quiet(b)) return;
    checkPlane(plane, wholePlane ? cv::Mat() : mask16, CV_16SC1,
               "localContrastGain - plane is not 16S or the mask not 16S of its size");
    contrastGain<short>(plane, mask16, wholePlane, b, 32767.0, 3.0);
}

void localContrastGain8u(cv::Mat& plane, const cv::Mat& mask8, bool wholePlane, float b) {
    if (quiet(b)) return;
    checkPlane(plane, wholePlane ? cv::Mat() : mask8, CV_8UC1,
               "localContrastGain8u - plane is not 16S or the mask not 8U of its size");
    contrastGain<uchar>(plane, mask8, wholePlane, b, 255.0, 3.0);
}

void maskedContrastGain(cv::Mat& plane, const cv::Mat&, const cv::Mat& mask16, bool wholePlane, int n,
                        float b) {
    if (!(b > 0.01f)) return;
    checkPlane(plane, wholePlane ? cv::Mat() : mask16, CV_16SC1,
               "maskedContrastGain - plane is not 16S or the mask not 16S of its size");
    if (n < 1) throw "maskedContrastGain - n < 1";
    const double sigma = std::max(3, 5 / n);
    // The whole-plane form gives every pixel the full weight, like a mask of 32767 (scaling
    // the detail alone would drop the smooth part and leave a nearly black plane).
    cv::Mat s;
    cv::GaussianBlur(plane, s, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    cv::subtract(plane, s, plane);
    const double bb = b;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < plane.rows; ++y) {
        short* p = plane.ptr<short>(y);
        const short* sm = s.ptr<short>(y);
        const short* m = wholePlane ? nullptr : mask16.ptr<short>(y);
        for (int x = 0; x < plane.cols; ++x) {
            const int mv = m ? m[x] : 32767;
            const double w = mv * bb / 32767.0;
            const double f = mv < 1 ? sm[x] / (1.0 - w) : sm[x] * (1.0 + w);
            p[x] = cv::saturate_cast<short>(p[x] + f);
        }
    }
}

void colorFilterMaskbyHue(const std::vector<cv::Mat>& planes, cv::Mat& mask16, int hueDeg) {
    const cv::Mat& hue = planes.at(0);
    const cv::Mat& sat = planes.at(1);
    const double t = hueDeg / 360.0;
    const double twoPi = 6.283185307179586;
    std::vector<short> lv(256), va(256);
#pragma omp parallel for schedule(static)
    for (int i = 0; i < 255; ++i) {
        lv[i] = static_cast<short>(128 * i);
        const double c = std::cos(twoPi * (lv[i] / 32767.0 - t));
        const double s = c > 0.0 ? 1.0 : -1.0;
        va[i] = cv::saturate_cast<short>(s * std::sqrt(std::fabs(c)) * 32766.0);
    }
    lv[255] = 32767;
    va[255] = cv::saturate_cast<short>(std::cos(twoPi * (1.0 - t)) * 32767.0);
    mask16.create(hue.size(), CV_16SC1);
    applyLUTMapping(hue, mask16, lv, va, 2);
    cv::multiply(mask16, sat, mask16, 1.0 / 32767);
    cv::multiply(mask16, sat, mask16, 1.0 / 32767);
}
