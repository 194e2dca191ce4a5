#pragma once
// Edge-preserving smoothing of an 8-bit plane: a Gaussian bilateral filter over a square
// kernel on a bordered copy, so an in-place call gives the same result as a separate one.
#include <opencv2/core.hpp>

// Radius diameter / 2, or round(1.5 sigmaSpace) (halves to even) when diameter <= 0, at
// least 1; borderType is an OpenCV border code. dst is (re)allocated to src's size and type.
void hueBandFilter(const cv::Mat& src, cv::Mat& dst, int diameter, float sigmaColor, float sigmaSpace,
                   int borderType);
// The radius the filter uses for these arguments.
int hueBandRadius(int diameter, float sigmaSpace);
