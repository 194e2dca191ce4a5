#pragma once
// Luma planes of host RGB images (weights 0.299, 0.587, 0.114, truncated, clamped above).
// Codes 1 and 17 are read as 8-bit samples, every other code as unsigned 16-bit samples.
#include <opencv2/core.hpp>

// CV_16SC1 luma on the 15-bit scale (8-bit input times 128), at most 32767.
void PSRGB2Y16S(int type, const void* src, int srcStep, int width, int height, cv::Mat& out);
// CV_8UC1 luma (16-bit input divided by 128), at most 255.
void PSRGB2Y8U(int type, const void* src, int srcStep, int width, int height, cv::Mat& out);
// The same from three planes R, G, B sharing `step`, output (r, c) from plane pixel (x0 + c, y0 + r).
void planarPSRGB2Y8U(int type, const void* const planes[3], int step, int width, int height, int x0, int y0,
                     cv::Mat& out);
