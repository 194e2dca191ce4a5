#pragma once
#include <opencv2/core.hpp>

// Edge-preserving smoothing of a CV_32FC1 plane in place on a fresh bilateral grid (spatial
// sampling = the integer part of spatialSampling, range [minValue, maxValue] sampled by
// rangeSampling). A spatial sampling below 2 leaves the plane unchanged.
void bilateralGridPlane(cv::Mat& plane, float rangeSampling, float spatialSampling, float minValue,
                        float maxValue);
