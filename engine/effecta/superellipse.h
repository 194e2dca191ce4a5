#pragma once
// Soft super-ellipse masks: neutral inside a super-ellipse about a centre, rising with the
// distance outside it. Sample (i, j) stands for the point (originX + j step, originY + i step).
#include <opencv2/core.hpp>

// Gaussian-complement profile from a table of rows + cols entries; 8-bit (neutral 128) or
// 16-bit (neutral 0) masks. Points farther out than the table reaches take its last entry.
void drawSuperEllipse(cv::Mat& mask, int originX, int originY, int width, int height, int step, float centreX,
                      float centreY, float scale, float shape, float ignored, float falloff, float strength);
// Smooth-step profile, 16-bit masks only.
void drawSuperEllipse2(cv::Mat& mask, int originX, int originY, int width, int height, int step, float centreX,
                       float centreY, float scale, float shape, float ignored, float falloff, float strength);
