#pragma once
// Reflector light: a soft-edged band of light across the picture along a direction, lifting the
// planes by a gamma curve (warm gold or neutral silver).
#include <vector>

#include <opencv2/core.hpp>

#include "nxtypes.h"

// Fills the CV_16SC1 light map (its own size) in source-image coordinates: output pixel (i, j)
// lies at (x0 + j·dec, y0 + i·dec) of a width x height source. The light is a smooth step across
// the line at `direction` degrees that passes (1 − 2·position)·M/2 from the source centre
// (M = max(width, height)), ramping over M/16 + falloff·M on either side, times intensity·32767
// (saturated to the 16-bit range). Returns 0.
int fillReflectorRamp(cv::Mat& map, int direction, int x0, int y0, int dec, int height, int width,
                      float intensity, float falloff, float position);
// Lifts the three CV_16SC1 planes by the map m (as m / 32767): type 2 all planes as c^(1/(1+m)),
// other types red with 1 + 1.9m, green with 1 + m, blue unchanged. Negative samples count as 0.
// Returns 0.
int blendReflector(std::vector<cv::Mat>& planes, const cv::Mat& map, int type);
// The map at the size of sizeFrom[0], blended into planes. `progress` is not used. Returns 0.
int buildReflectorMap(NXProgress* progress, const std::vector<cv::Mat>& sizeFrom,
                      std::vector<cv::Mat>& planes, int type, int direction, int x0, int y0, int dec,
                      int height, int width, float intensity, float falloff, float position);

// Tile-wise glow: out[k] = in[k] (three CV_16SC1 planes) with luma lifted by 0.15·g and both
// chroma axes shifted by g, g = map / 32767 (CV_16SC1 of the planes' size). out planes are
// allocated when their size or type differs. Stops after the current tile when the progress
// callback asks to (later tiles of out are not written). Returns 0.
int applyGlowMap(NXProgress* progress, const std::vector<cv::Mat>& in, std::vector<cv::Mat>& out,
                 cv::Mat& map);
// Per pixel of the glow's size on three CV_32FC1 Y, U, V planes: Y += 0.15·g, U += g, V += g,
// each limited to −1 … 1. Returns 0.
int addGlowToYuv(std::vector<cv::Mat>& yuv, const cv::Mat& glow);
// planes[1] = planes[0] · (map / 32767 + 1) over the map's size (CV_16SC1 all), truncated and
// saturated to the 16-bit range. Returns 0.
int scalePlaneByMap(std::vector<cv::Mat>& planes, const cv::Mat& map);
// Folds a sample about the middle of the range: 16384 − 2s below 16384, else 2s − 32767.
int foldSample(short s);
