#pragma once
// Star-point detection of the star filter: highlights of three colour planes become a list of
// points with their brightness, luma and the chroma of the most colourful pixel near them.
#include <vector>

#include <opencv2/core.hpp>

#include "nxtypes.h"

struct StarPoint {
    int x, y;  // position in full-image pixels
    float brightness;
    float Y, U, V;
    int flag;  // 1 always drawn, 0 drawn above the threshold, -1 never drawn
};
static_assert(sizeof(StarPoint) == 28, "StarPoint is seven 4-byte fields");

// In-place colour twists of three CV_32FC1 planes between R, G, B and Y, U, V (zero-centred or
// shifted chroma). Return 1.
int rgbToYuv_32fP3(std::vector<cv::Mat>& planes, bool zeroCentred);
int yuvToRgb_32fP3(std::vector<cv::Mat>& planes, bool zeroCentred);
// The shifted forward twist alone. Returns 0.
int rgbToYuvShifted_32fP3(std::vector<cv::Mat>& planes);

// dst (CV_32FC1 of src's size) = maximum of src over the a x a window centred on each pixel,
// edges replicated.
void maxFilter_32f(const cv::Mat& src, cv::Mat& dst, int a);
// The same with the minimum. Throws when a is below 1.
void minFilter_32f(const cv::Mat& src, cv::Mat& dst, int a);

// Fills starMap (CV_16SC1 of the planes' size) from three CV_16SC1 colour planes, tile by tile:
// 0 everywhere except at the local peaks of distance-to-edge times luma inside highlights
// (luma above 0.8), which get 32767 · D·Y / Dmax. The colour planes pass through the luma/chroma
// twist and back. The map is cleared first. Returns 1 when done, 0 when the progress callback
// asked to stop (the map then holds what was written so far).
int detectStarPoints(NXProgress* progress, std::vector<cv::Mat>& planes, cv::Mat& starMap);

// Appends one point per positive star-map sample in raster order, at (x0 + f·column, y0 + f·row),
// with the chroma of the most saturated of the last 20/f pixels scanned (at least the pixel
// itself) and the flag from the 8-bit mask (above 127: 1, 127: 0, below: -1). Returns 0.
int collectStarPoints(const std::vector<cv::Mat>& planes, std::vector<StarPoint>& points,
                      const cv::Mat& starMap, const cv::Mat& mask, int x0, int y0, int f);

inline bool starBrightnessLess(const StarPoint& a, const StarPoint& b) { return a.brightness < b.brightness; }
