#pragma once
// Image files checked before a decoder sees them: a decoder allocates whatever size a header
// declares and fills what a file cut short lacks with grey, so a few hundred bytes could ask for
// gigabytes or load as a success.
#include <vector>

namespace nx {

// The whole of a regular file, or false (a folder, a FIFO, a device or an unreadable file).
bool readRegularFile(const char* path, std::vector<unsigned char>& bytes);

// Whether the bytes start like a JPEG, PNG or TIFF file, the formats completeImage can check.
bool checkedFormat(const std::vector<unsigned char>& bytes);

// Whether the bytes are a JPEG, PNG or TIFF image that is complete in its structure and
// declares at most `maxPixels` pixels.
bool completeImage(const std::vector<unsigned char>& bytes, double maxPixels);

// The same for BMP and PNM files, which only the engine's mask loading reads: the declared
// size, and for uncompressed or binary samples whether all of them are in the file.
bool bitmapFormat(const std::vector<unsigned char>& bytes);
bool completeBitmap(const std::vector<unsigned char>& bytes, double maxPixels);

// The same for WebP, JPEG 2000 (a boxed file or a bare codestream), Sun raster, Radiance HDR,
// PFM and PAM files. False for any other bytes: a format no check knows never reaches its decoder.
bool completeRaster(const std::vector<unsigned char>& bytes, double maxPixels);

}  // namespace nx
