/*
 * Combines or adjusts 16-bit planes pixel by pixel, writing into planes the caller has allocated.
 * The two blends round and saturate to the full short range, whereas the two tone adjustments
 * truncate and clamp to 0..32767. The chroma tint shifts whole planes by a constant through
 * OpenCV.
 */
#include "Blends.h"

#include <algorithm>
#include <cmath>

namespace {

inline short sat16r(float v) { return static_cast<short>(std::clamp(std::nearbyint(v), -32768.0f, 32767.0f)); }
inline short clampTrunc(float v) { return static_cast<short>(std::clamp(v, 0.0f, 32767.0f)); }

}  // namespace

int maskBlend(const cv::Mat& fg, cv::Mat& bg, const cv::Mat& mask) {
    const float k = 0.003921569f;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < fg.rows; ++i) {
        const short* f = fg.ptr<short>(i);
        short* b = bg.ptr<short>(i);
        const unsigned char* m = mask.ptr<unsigned char>(i);
        for (int j = 0; j < fg.cols; ++j) {
            // The two mask weights total 255, so the sum stays below 2^24 and is exact in float.
            const float s = static_cast<float>(f[j]) * static_cast<float>(m[j]) +
                            static_cast<float>(b[j]) * static_cast<float>(255 - m[j]);
            b[j] = sat16r(s * k);
        }
    }
    return 0;
}

int constantBlend(const cv::Mat& a, const cv::Mat& b, cv::Mat& out, float weight) {
    // A weight outside 0..1 extrapolates, and the store then saturates.
    const float w2 = 1.0f - weight;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < out.rows; ++i) {
        const short* pa = a.ptr<short>(i);
        const short* pb = b.ptr<short>(i);
        short* d = out.ptr<short>(i);
        for (int j = 0; j < out.cols; ++j) {
            const float s = static_cast<float>(pa[j]) * weight + static_cast<float>(pb[j]) * w2;
            d[j] = sat16r(s);
        }
    }
    return 0;
}

// With white and black both 0.5, 20000 becomes 3616 * 1.5 + 16384 = 21808 and 10000 becomes 6808;
// 16384 itself stays put.
int adjustAWAB(const cv::Mat& in, cv::Mat& out, float white, float black) {
    const float gw = 1.0f + white, gb = 1.0f + black;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < in.rows; ++i) {
        const short* s = in.ptr<short>(i);
        short* d = out.ptr<short>(i);
        for (int j = 0; j < in.cols; ++j) {
            const float t = static_cast<float>(s[j]) - 16384.0f;
            d[j] = clampTrunc(t * (s[j] > 16384 ? gw : gb) + 16384.0f);
        }
    }
    return 0;
}

int adjustBRCR(const cv::Mat& in, cv::Mat& out, float brightness, float contrast) {
    // Contrast pivots on mid-grey before brightness is added: 20000 with brightness 0.1 and
    // contrast 0.2 gives 23999.9, stored as 23999.
    const float off = brightness * 32767.0f + 16384.0f, gain = 1.0f + contrast;
#pragma omp parallel for schedule(static)
    for (int i = 0; i < in.rows; ++i) {
        const short* s = in.ptr<short>(i);
        short* d = out.ptr<short>(i);
        for (int j = 0; j < in.cols; ++j) d[j] = clampTrunc((static_cast<float>(s[j]) - 16384.0f) * gain + off);
    }
    return 0;
}

// Angle 0 lowers plane 1 by 8192 * amount, and angle 0.5, a quarter turn, raises plane 2 by as
// much. OpenCV saturates both results to 16 bits.
int addChromaTint(std::vector<cv::Mat>& planes, float amount, float angle) {
    const double r = static_cast<double>(angle * 180.0f) / 180.0 * M_PI;
    const double c = std::cos(r), s = std::sin(r);
    cv::subtract(planes[1], cv::Scalar(c * 8192.0 * amount), planes[1], cv::noArray(), CV_16S);
    cv::add(planes[2], cv::Scalar(s * 8192.0 * amount), planes[2], cv::noArray(), CV_16S);
    return 0;
}
