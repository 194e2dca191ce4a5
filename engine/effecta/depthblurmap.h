#pragma once
// Depth map to blur map for the depth-of-field blur.
#include <opencv2/core.hpp>

// Maps an 8-bit depth map (0 nearest) through a 256-entry table into the 8-bit blur map (at
// least the depth map's size): 0 inside the zone of sharpness [focus - dof/2, focus + dof/2],
// rising linearly to 255 toward depth 0 in front of it (mode 0 or 2) and toward depth 255
// behind it (mode 1 or 2).
void depthMapToBlurMap(const cv::Mat& depthMap, cv::Mat& blurMap, int mode, float focus, float dof);
