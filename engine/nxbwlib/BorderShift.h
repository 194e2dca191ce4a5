#pragma once
// Borders placed in source-image coordinates, circular row shift, the block-wise colour median
// of a hue, saturation and value image, and the region an effect was computed for.
#include <vector>

#include <opencv2/core.hpp>

#include "nxtypes.h"

// Frame of width min(sourceHeight, sourceWidth) / 16 * widthFraction around the source picture,
// mapped into `out` by dec and the position: type 0 fills the outside with fillValue, 1 with
// 32767, 2 draws nothing; every type then caps `out` at 32766. Another type throws "wrong type".
int addBorder(const cv::Mat& in, cv::Mat& out, int type, int extra, int dec, int roiX, float widthFraction,
              int roiY, int sourceHeight, int sourceWidth, int fillValue);
// Rotates every row right by (int)(fraction * cols) when that is within 1..cols. Returns 1.
int circularShiftMat(cv::Mat& plane, float fraction);
// HSV planes of `in` through RGB and a 5 x 5 vector median, block by block, into `out` (HSV
// again); `in` ends as it was up to the conversions.
void bwConvertBlocks(std::vector<cv::Mat>& in, std::vector<cv::Mat>& out, int extra);
void roiFromImage(NXROI& roi, const NXPImage& image);
int roiDiffers(const NXROI& roi, const NXPImage& image);
