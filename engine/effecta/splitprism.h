#pragma once
// Split prism (shifted copies of the image, each shown in its own region around a centre) and
// diffusion (a tone-shaped glow blended over the sharp image) on 16-bit planes.
#include <vector>

#include <opencv2/core.hpp>

// Centres of `count` copies about centre (x, y), `spacing` apart, at `angle` degrees: on a circle
// when linear is 0, else on a line. ys and xs are grown to count entries when shorter.
void computeSplitCenters(std::vector<double>& ys, std::vector<double>& xs, const double centre[2],
                         int spacing, int count, int angle, int linear);
// labels (CV_8UC1, at least rows x cols) receives for every point the index of the nearest copy
// centre; a later copy wins a tie.
void buildSplitSegments(int rows, int cols, cv::Mat& labels, int count, const std::vector<double>& ys,
                        const std::vector<double>& xs);
// Resamples src into dst (which gives the size) so that src's content at `source` lands at `target`
// (both x, y); samples from outside become 0, or the nearest edge sample with border 1
// (nxpBorderRepl).
void shiftImage(const cv::Mat& src, cv::Mat& dst, const double source[2], const double target[2],
                int border = 0);
// dst += src · mask / 255, rounded and saturated (CV_16SC1 planes, CV_8UC1 mask).
void splitAlphaBlend16s(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mask);
// out = 32767 · (in / 32767)^gamma, rounded and saturated; negative samples give 0. out may be in.
void diffusionCorrection16s(const cv::Mat& in, cv::Mat& out, float gamma);
// dst = (src · m + dst · (255 − m)) / 255, rounded and saturated.
void diffusionAlphaBlend16s(const cv::Mat& src, cv::Mat& dst, const cv::Mat& mask);
