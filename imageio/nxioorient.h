#pragma once
// The orientation a photograph's EXIF or TIFF fields give it: the module hands pixels out upright
// and saves them turned back to the file's own orientation, whose tag it keeps. The host stand-in
// reads photographs upright the same way.
#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

namespace nxio {

// The orientation value (1 to 8, as EXIF numbers them) of a JPEG's first EXIF segment or of a
// TIFF's first image; 1 when there is none or it is not one of the eight. The value may be
// stored as any integer type of one value; an EXIF block is read whatever number follows its
// byte order (as exiftool does), a TIFF file only with its own.
int orientationOf(const std::vector<uchar>& bytes);

// Where a TIFF file's first image keeps its orientation value: its offset and its width in
// bytes (1, 2 or 4); false when it keeps none that is read as an orientation.
bool tiffOrientationField(const std::vector<uchar>& tiff, std::size_t& at, int& width);
// The TIFF file's orientation set to 1 in place, for decoders that would turn the pixels
// themselves (some only partly): they then come as stored.
void readAsStored(std::vector<uchar>& tiff);

// The pixels as they are to be seen, from the pixels as stored under `orientation`.
cv::Mat upright(const cv::Mat& stored, int orientation);
// The inverse: the pixels to store under `orientation` for an upright picture.
cv::Mat asStored(const cv::Mat& upright, int orientation);

}  // namespace nxio
