#pragma once
// Per-pixel blends and adjustments of 16-bit planes (0..32767, mid-grey 16384).
#include <vector>

#include <opencv2/core.hpp>

// bg = (fg m + bg (255 - m)) / 255 through the 8-bit mask, over fg's size. Returns 0.
int maskBlend(const cv::Mat& fg, cv::Mat& bg, const cv::Mat& mask);
// out = a weight + b (1 - weight), over out's size. Returns 0.
int constantBlend(const cv::Mat& a, const cv::Mat& b, cv::Mat& out, float weight);
// Distance from mid-grey times 1 + white above it and 1 + black at or below it. Returns 0.
int adjustAWAB(const cv::Mat& in, cv::Mat& out, float white, float black);
// (t - 16384)(1 + contrast) + brightness 32767 + 16384. Returns 0.
int adjustBRCR(const cv::Mat& in, cv::Mat& out, float brightness, float contrast);
// Shifts planes 1 and 2 by 8192 amount along the angle (in half turns). Returns 0.
int addChromaTint(std::vector<cv::Mat>& planes, float amount, float angle);
