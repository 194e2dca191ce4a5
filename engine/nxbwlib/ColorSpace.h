#pragma once
// Colour-space conversion of three 16-bit signed planes (samples 0..32767) through interleaved
// 16-bit converters, and the black-and-white base conversions built on it.
#include <vector>

#include <opencv2/core.hpp>

#include "nxp/color16.h"

// ccType: 1 RGB->HLS, 2 RGB->HSV, 4/5 RGB->LUV, 6 HLS->RGB, 7 HSV->RGB, 9/10 LUV->RGB; any
// other code throws "wrong cc type" before anything is touched. `samePlanes` is nonzero when
// src and dst are the same sequence. Returns 0.
int convertColorSpace(std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, int samePlanes, int ccType);
// Runs one interleaved converter over a plane triple: samples x2 into 16-bit unsigned (negative
// ones become 0), converted, then halved (rounded half to even) and saturated to 0..32767.
// Empty destination planes are allocated at the source size.
void convertColor3Planes(std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, int samePlanes,
                         NxpColor16Fn conv);

// HSV triple in, hue, saturation and a lightness plane out: type 0 luminance, 1 HLS lightness
// (hue and saturation then come from HLS, and src is overwritten with H, L, S), 2 HSV value,
// 3 CIE L* through Lab (8-bit precision), 4 CIE L* through LUV. The lightness ends at most 32766.
// Another type throws "wrong cc type". Returns 0.
int bwConvert(std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, int type);

// In place on one RGB triple: grey (0.299, 0.587, 0.114) into all three planes.
void rgbToGreyStrips(std::vector<cv::Mat>& planes);
// In place: 8-bit CIE Lab of the triple (samples / 128), L, a, b halved into the planes.
void rgbToLabStrips(std::vector<cv::Mat>& planes);
// In place: 8-bit YUV of the triple (samples / 128), stored x128; and back.
void convertColorStrips(std::vector<cv::Mat>& planes);
void yuvToRgbStrips(std::vector<cv::Mat>& planes);
