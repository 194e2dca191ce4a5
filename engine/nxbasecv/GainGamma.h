#pragma once
// Gamma curve with gain on float planes, and a Lab channel sum.
#include <opencv2/core.hpp>

// In place on a CV_32FC1 image: samples are clamped to [0, inMax] and mapped to
// outMax*(x/inMax)^gamma through ten knots with cubic interpolation. A gamma within
// [0.999, 1.001] leaves the image unchanged.
void correct(cv::Mat& img, float gamma, float inMax, float outMax);
// dst = L of the Lab form of an RGB image, plus a - 0.5 when |withA| > 0.0001 and b - 0.5 when
// |withB| > 0.0001. An empty src leaves dst alone.
void labChannelSum(const cv::Mat& src, cv::Mat& dst, float withA, float, float withB);
