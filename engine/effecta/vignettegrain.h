#pragma once
// Vignette darkening through a mask and synthetic film grain on three 16-bit colour planes.
#include <vector>

#include <opencv2/core.hpp>

// out[p] = in[p] - mask * strength / 255 * 65535, rounded (halves to even) and saturated to
// the signed 16-bit range (results below 0 stay negative). Three CV_16SC1 planes of one size;
// the CV_8UC1 mask at least that large.
void applyVignetteMask(const std::vector<cv::Mat>& in, const cv::Mat& mask, std::vector<cv::Mat>& out,
                       float strength);

// Adds 0.1 * amount times one seeded 256 x 256 tile of Gaussian noise (deviation sqrt(size) +
// 0.4, blurred by the same deviation when size > 0.6) to each of the three planes, block by
// block with blended overlaps, into `out` (CV_16SC1 planes of the input's size; may be `in`).
// The grain is the same in all planes and on every call. The int argument is the callers' and
// not read.
void addSyntheticGrain(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int unused, float amount,
                       float size);
