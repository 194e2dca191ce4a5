/*
 * Rejects a plane set that has fewer than three filled planes, and smooths a single float plane
 * through a temporary bilateral filter.
 */
#include "RGB2BW.h"

#include "BilateralFilter.h"

CRGB2BW::CRGB2BW() { m_contrast.mode = 0; }

int CRGB2BW::proc(std::vector<cv::Mat>& planes) {
    if (planes.size() < 3) return 4;
    for (int i = 0; i < 3; ++i)
        if (planes[i].empty()) return 4;
    return 0;
}

void bilateralGridPlane(cv::Mat& plane, float sampleR, float sampleS, float min, float max) {
    if (plane.type() != CV_32FC1) throw "bilateralGridPlane - plane.type() != CV_32FC1";
    BilateralFilter bf;
    // The cast drops the fraction, so a sampleS of 3.9 samples like 3.
    bf.setup(plane.cols, plane.rows, static_cast<int>(sampleS), 0, min, max, sampleR);
    IMG<float, 1> view(plane.cols, plane.rows, plane.ptr<float>(), static_cast<int>(plane.step));
    bf.run(view, view, 0.0f);
}
