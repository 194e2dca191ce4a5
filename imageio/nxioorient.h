#pragma once
// The orientation a photograph's EXIF or TIFF fields give it: the module hands pixels out upright
// and saves them turned back to the file's own orientation, whose tag it keeps.
#include <vector>

#include <opencv2/core.hpp>

namespace nxio {

// The orientation value (1 to 8, as EXIF numbers them) of a JPEG's first EXIF segment or of a
// TIFF's first image; 1 when there is none or it is not one of the eight.
int orientationOf(const std::vector<uchar>& bytes);

// The pixels as they are to be seen, from the pixels as stored under `orientation`.
cv::Mat upright(const cv::Mat& stored, int orientation);
// The inverse: the pixels to store under `orientation` for an upright picture.
cv::Mat asStored(const cv::Mat& upright, int orientation);

}  // namespace nxio
