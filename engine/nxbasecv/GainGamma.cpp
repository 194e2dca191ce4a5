#include "GainGamma.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// Value at x of the cubic through the four knots from j0 on (Lagrange form, double).
float cubicAt(const float* lv, const float* val, int j0, float x) {
    double sum = 0.0;
    for (int i = j0; i < j0 + 4; ++i) {
        double term = val[i];
        for (int j = j0; j < j0 + 4; ++j)
            if (j != i) term *= (static_cast<double>(x) - lv[j]) / (static_cast<double>(lv[i]) - lv[j]);
        sum += term;
    }
    return static_cast<float>(sum);
}

}  // namespace

void correct(cv::Mat& img, float gamma, float inMax, float outMax) {
    float levels[10], values[10];
    if (gamma > 1.001f) {
        for (int k = 0; k < 10; ++k) {
            const float t = static_cast<float>(k) / 9.0f;
            levels[k] = inMax * t;
            values[k] = outMax * std::pow(t, gamma);
        }
    } else if (gamma < 0.999f) {
        for (int k = 0; k < 10; ++k) {
            const float t = static_cast<float>(k) / 9.0f;
            levels[k] = inMax * std::pow(t, 1.0f / gamma);
            values[k] = outMax * t;
        }
    } else {
        return;
    }
    // The last level lies strictly above inMax so that a sample clamped to inMax is inside the
    // table (inMax + 1e-7 rounds back to inMax for inMax of about 2 or more).
    levels[9] = std::max(levels[9] + 1e-7f, std::nextafter(inMax, INFINITY));
    const int rows = img.rows, cols = img.cols;
    const bool many = static_cast<long long>(rows) * cols > (1 << 16);
#pragma omp parallel for schedule(static) if (many)
    for (int y = 0; y < rows; ++y) {
        float* p = img.ptr<float>(y);
        for (int x = 0; x < cols; ++x) {
            float v = p[x];
            if (v < 0.0f) v = 0.0f;
            if (v > inMax) v = inMax;
            if (v >= levels[0] && v < levels[9]) {
                const int k = static_cast<int>(std::upper_bound(levels, levels + 10, v) - levels) - 1;
                v = cubicAt(levels, values, std::min(std::max(k - 1, 0), 6), v);
            }
            p[x] = v;
        }
    }
}

void labChannelSum(const cv::Mat& src, cv::Mat& dst, float withA, float, float withB) {
    if (!src.data || src.total() == 0) return;
    dst.create(src.size(), CV_32FC1);
    cv::Mat lab;
    cv::cvtColor(src, lab, cv::COLOR_RGB2Lab);
    std::vector<cv::Mat> ch;
    cv::split(lab, ch);
    ch[0].copyTo(dst);
    const cv::Mat A = ch[1] - 0.5, B = ch[2] - 0.5;
    if (std::fabs(withA) > 0.0001f) cv::add(dst, A, dst);
    if (std::fabs(withB) > 0.0001f) cv::add(dst, B, dst);
}
