#pragma once
// The shell of a colour to black-and-white processor (an exposure and a contrast processor
// with four settings), and the bilateral grid run once over a float plane in place.
#include <vector>

#include <opencv2/core.hpp>

#include "AdaptiveContrast.h"
#include "AdaptiveExposure.h"

class CRGB2BW {
public:
    CRGB2BW();
    // 4 when plane 0, 1 or 2 is empty, else 0; nothing else is done.
    int proc(std::vector<cv::Mat>& planes);

    int m_setting0 = 0;
    float m_setting1 = 1.0f;
    float m_setting2 = 0.85f;
    int m_setting3 = 0;
    CAdaptiveExposure m_exposure;
    CAdaptiveContrast m_contrast;
};

// Edge-preserving smoothing of a CV_32FC1 plane with itself as the edge image; a spatial
// sampling below 2 (after truncation) leaves the plane unchanged.
void bilateralGridPlane(cv::Mat& plane, float sampleR, float sampleS, float min, float max);
