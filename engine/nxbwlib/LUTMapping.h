#pragma once
// Maps a plane through a curve given by control points (level i maps to value i) with step (0),
// linear (1) or cubic (2) interpolation. Samples below the first level keep their value; every
// position whose source sample is at or above the last level receives the last value (read
// after the mapping when mapping in place). Another type throws "wrong mapping type" before
// any pixel is written. Returns 0.
#include <vector>

#include <opencv2/core.hpp>

int applyLUTMapping(const cv::Mat& src, cv::Mat& dst, const std::vector<short>& levels,
                    const std::vector<short>& values, int mappingType);
int applyLUTMapping32f(const cv::Mat& src, cv::Mat& dst, const std::vector<float>& levels,
                       const std::vector<float>& values, int mappingType);
