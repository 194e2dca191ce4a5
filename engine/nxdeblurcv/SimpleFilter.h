#pragma once
// Small building blocks of the deblur toolkit: normalised blur kernels (Gaussian, disk, motion
// line) and in-place filters of float planes.
#include <opencv2/core.hpp>

// size x size Gaussian centred on (size - 1)/2, summing to 1; empty for a size of 0 or less.
cv::Mat createGaussian(int size, float sigma);
// Exact-area disk of the radius on a (2c + 1)^2 grid, c = int(radius + 0.5); sums to 1.
// A radius of 0 or less gives [1].
cv::Mat createDisk(float radius);
// One-pixel-wide anti-aliased line of the length (pixels) and angle (degrees) through the
// centre; sums to 1.
cv::Mat createLine(float length, float angle);
// Pushes every pixel of a CV_32FC1 plane by `weight` towards the nearer of its `iterations`-step
// 3x3 maximum and minimum. Nothing happens for iterations < 1 or weight <= 0.01.
void extremeFilter(cv::Mat& image, int iterations, float weight);

class CSimpleFilter {
public:
    // Median of radius `radius` over an 8-bit quantisation round(v*255/(hi - lo) + 128); lo >= hi
    // takes the plane's own range (a constant plane is left alone). Throws a text for a plane
    // that is not CV_32FC1 or a radius below 1.
    static void medianFilter(cv::Mat& image, int radius, float lo, float hi);
    // Gaussian bilateral filter over an 8-bit quantisation of [lo, hi] (lo >= hi: the plane's
    // range); the frame of the kernel's half width keeps the quantised input. Throws a text for
    // a plane that is not CV_32FC1.
    static void bilateralFilter(cv::Mat& image, float sigmaValue, float sigmaSpace, float lo, float hi);
};
