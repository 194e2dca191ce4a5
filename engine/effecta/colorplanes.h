#pragma once
// Per-plane colour kernels of the optical effects: chromatic aberration, colour filter,
// signed vignette offset, and two small helpers of the layered blur.
#include <vector>

#include <opencv2/core.hpp>

// Scales plane i about the centre by 0.8 + (i - 1) * 0.2 * amount (bicubic) into out[i], which
// is cleared first: a reduced plane sits in a frame of zeros (the odd row of the frame above,
// the odd column to the right), an enlarged one is cropped to its centre. `in` and `out` may be
// the same vector; out[i] must have the size of in[i].
void applyChromaticAberration(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, float amount);

// Colour filter under an 8-bit mask (v = mask / 255): out = c * 32767 * v + in * (1 - v (1 - k)),
// rounded and saturated. CV_16SC1 planes of one size; `out` may be `in`.
void colorFilterPlane(const cv::Mat& in, cv::Mat& out, const cv::Mat& mask, float k, float c);

// Vignette offset: an 8-bit mask adds (m - 128) * 255 (128 neutral), a CV_16SC1 mask adds its
// value; saturated to 16 bits. Throws "doVignetteBetter - wrong mask type" for other masks.
void doVignetteBetter(const cv::Mat& in, const cv::Mat& mask, cv::Mat& out);

// Number of samples equal to the hole marker -32768 in a CV_16SC1 plane.
long countEmptyPixels(const cv::Mat& plane);

// b = (m a + (255 - m) b) / 255 for two CV_32FC1 planes and an 8-bit mask.
void blendMasked32f(const cv::Mat& a, cv::Mat& b, const cv::Mat& mask);
