#pragma once
// Plane operations of the black-and-white family on CV_16SC1 planes (0..32767): edge burn,
// posterize, tone mapping through hue/saturation/brightness control colours, quad tone; and
// two blends and a whole-image colour median beside them.
#include <vector>

#include <opencv2/core.hpp>

// Darkening gradient from the four picture edges (left, top, right, bottom) for a plane that
// shows the picture at scale dec from (x, y); `height` and `width` are the picture's. Returns 0.
int burnEdgeGradient(cv::Mat& gradient, const float amount[4], const float extent[4], const float falloff[4],
                     int dec, int x, int y, int height, int width);
// dst = src - gradient, saturated, over the gradient's size. Returns 0.
int burnEdge(const cv::Mat& src, cv::Mat& dst, const cv::Mat& gradient);
// Optional Gaussian blur (sigma smooth * 15 / dec), then `levels` flat bands. Returns 0.
int posterizePlane(const cv::Mat& src, cv::Mat& dst, int levels, int dec, float smooth);
// Maps src[2] (clamped to 32766) through the sorted control colours into dst's hue, saturation
// and brightness planes, hue the shorter way round. Returns 0.
int bwToneMap(std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, const float* hue, const float* sat,
              const float* bright, const float* position, int n);
// Maps the grey src[0] through three colour curves into dst[0..2]; dst[0] may be src[0]. Returns 0.
int quadTone(std::vector<cv::Mat>& src, std::vector<cv::Mat>& dst, const float* c0, const float* c1,
             const float* c2, const float* position, int n);
// bg = (fg m + bg (255 - m)) / 255; plane = (plane m + value (255 - m)) / 255.
void maskBlendSerial(const cv::Mat& fg, cv::Mat& bg, const cv::Mat& mask);
void maskBlendConstant(cv::Mat& plane, short value, const cv::Mat& mask);
// 5 x 5 vector median of a three-channel float image, border replicated. Returns 0.
int vectorMedian5x5(const cv::Mat& src, cv::Mat& dst);
