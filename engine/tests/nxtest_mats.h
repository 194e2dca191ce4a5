#pragma once
// Small helpers for tests that work on OpenCV planes.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "nxpimage.h"

namespace nxtest {

// Plane p of a record as a matrix.
inline cv::Mat planeOf(const NXPImage& r, int p) {
    std::vector<cv::Mat> m;
    NXPImToMats(&r, m);
    return m[p];
}

// h x w float plane of uniform values in [lo, hi), reproducible from the seed.
inline cv::Mat noisy(int h, int w, float lo, float hi, unsigned seed) {
    cv::Mat m(h, w, CV_32F);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(lo, hi);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at<float>(y, x) = u(rng);
    return m;
}

// The text f throws, or "" when it returns.
inline std::string thrownText(const std::function<void()>& f) {
    try {
        f();
    } catch (const char* t) {
        return t;
    }
    return "";
}

}  // namespace nxtest
