#pragma once
// Resizing of point-spread kernels and of one-channel matrices with an explicit mapping.
#include <opencv2/core.hpp>

// Scales a CV_8UC1, CV_16SC1 or CV_32FC1 kernel about its centre (rows/2, cols/2) by `scale`
// with bicubic interpolation into `out`, which is cleared first. An empty `out` becomes
// (2 er + 3) x (2 ec + 3) with er = (int)(rows/2 * scale + 0.5) (cols alike), centre (er + 1,
// ec + 1); a given `out` keeps its size, centre (out.rows/2, out.cols/2). The sum is not kept.
// Throws "resizeFilterKernel - type not supported" (after clearing `out`).
void resizeFilterKernel(const cv::Mat& kernel, cv::Mat& out, float scale);

// Resizes `in` into `out` (created as (int)(rows * yFactor + 0.5) x (int)(cols * xFactor + 0.5)
// when empty, not cleared otherwise): input pixel (x, y) lands at (xFactor x + xShift, yFactor
// y + yShift). interpolation: 1 nearest, 2 bilinear, 4 bicubic, 8 area. Throws
// "resizeMat - type not supported".
void resizeMatIPP(const cv::Mat& in, cv::Mat& out, int interpolation, double xFactor, double yFactor,
                  double xShift, double yShift);
