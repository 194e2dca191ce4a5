#pragma once
// Per-plane adjustments of hue, saturation and value planes (16-bit signed, 0..32767 for the
// full range; a hue of 32767 is a full turn), with 8-bit (0..255) or 16-bit (0..32767) masks.
#include <vector>

#include <opencv2/core.hpp>

// 8-bit mask, 255 exp(-d^2 / (2 sigma^2)) of the hue distance d to `centre` (with `wrap`, the
// distance the short way round). Plane 0 of `planes` is the hue; mask has its size.
void hueWeightMask(const std::vector<cv::Mat>& planes, cv::Mat& mask, bool wrap, float centre, float sigma);
// a x a median of an 8-bit plane with a replicated border into dst (odd a).
void filterPlaneBordered(const cv::Mat& src, cv::Mat& dst, int a);
// Turns the hue by -shift degrees (whole plane), or by -shift * mask / 255 degrees; nothing
// unless 0.1 < shift < 359.9.
void rotateHue(cv::Mat& hue, const cv::Mat& mask, bool wholePlane, float shift);
// Multiplies by 1 + b (b > 0) or 1 / (1 - b), whole plane or weighted by the 8-bit mask;
// nothing for |b| <= 0.01.
void scaleSaturation(cv::Mat& plane, const cv::Mat& mask, bool wholePlane, float b);
// Scales the Gaussian-smoothed part (sigma 3) of the plane by the gain factor weighted by the
// 16-bit mask, keeping the detail; nothing for |b| <= 0.01. The whole-plane form uses the full
// weight everywhere.
void localContrastGain(cv::Mat& plane, const cv::Mat& mask16, bool wholePlane, float b);
// The same with an 8-bit mask.
void localContrastGain8u(cv::Mat& plane, const cv::Mat& mask8, bool wholePlane, float b);
// Variant with the blur sigma max(3, 5 / n) and a gain only where the 16-bit mask is positive;
// nothing unless b > 0.01. `unused` is not read.
void maskedContrastGain(cv::Mat& plane, const cv::Mat& unused, const cv::Mat& mask16, bool wholePlane, int n,
                        float b);
// 16-bit mask: a cosine-shaped curve of the hue about `hueDeg` times the squared saturation.
void colorFilterMaskbyHue(const std::vector<cv::Mat>& planes, cv::Mat& mask16, int hueDeg);
