#pragma once
// Detail kernels of the black-and-white toolkit on 16-bit planes: detail raised (or removed)
// against a bilateral-grid base layer, a grey plane mixed from three tone-mapped colour planes,
// and a grain plane shaped by the brightness of an image plane.
#include <vector>

#include <opencv2/core.hpp>

#include "nxtypes.h"

// Spatial sampling of the detail grid: (int)(max(3, 5 / dec) * max(1, sourceSize / 1000)).
int detailGridSampling(int dec, int sourceSize);
// `out` in place (the caller has copied the input into it): amount > 0 gives
// I + (1 + amount) detail, amount <= 0 the base layer. Returns 0, or -1 when the progress
// callback stopped it (blocks not yet written keep their values); the caller's frame handles it.
int enhanceDetailBilateral(const cv::Mat& in, cv::Mat& out, int dec, int sourceSize, NXProgress* progress,
                           float amount);
int enhanceDetailBilateralPlanes(const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int dec,
                                 int sourceSize, NXProgress* progress, float amount);
// out = sum over k of plane k mapped (linearly) through its control points. Returns 0.
int mixPlaneCurves(const std::vector<cv::Mat>& planes, cv::Mat& out, int count0, const float* x0, const float* y0,
                   int count1, const float* x1, const float* y1, int count2, const float* x2, const float* y2,
                   float strength);
// out = curve(in) grain strength / 16384 with the fixed grain-amplitude curve. Returns 0.
int genGrainMask(const cv::Mat& in, const cv::Mat& grain, cv::Mat& out, float strength);
