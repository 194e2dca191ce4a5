#pragma once
// Image files checked before a decoder sees them: a decoder allocates whatever size a header
// declares and fills what a file cut short lacks with grey, so a few hundred bytes could ask for
// gigabytes or load as a success.
#include <vector>

namespace nx {

// The largest file a picture of at most `maxPixels` pixels can need in a format the checks
// accept: four 32-bit samples a pixel (the widest pixels the decoders take) and 64 MiB of
// metadata. A larger file holds no picture the checks would let through.
double maxImageFileBytes(double maxPixels);

// The whole of a regular file of at most `maxBytes` bytes, or false (a folder, a FIFO, a device,
// an unreadable file, or a larger one, which is not read at all: `tooLarge` then says so).
bool readRegularFile(const char* path, std::vector<unsigned char>& bytes, double maxBytes,
                     bool* tooLarge = nullptr);

// Whether the bytes start like a JPEG, PNG or TIFF file, the formats completeImage can check.
bool checkedFormat(const std::vector<unsigned char>& bytes);

// Whether the bytes are a JPEG, PNG or TIFF image that is complete in its structure and
// declares at most `maxPixels` pixels (a TIFF's tiles too); a JPEG's or TIFF's coded data must
// also decode without a fault that means lost data (a scan or strip cut short or missing).
bool completeImage(const std::vector<unsigned char>& bytes, double maxPixels);

// The same for BMP and PNM files, which only the engine's mask loading reads: the declared
// size, and for uncompressed or binary samples whether all of them are in the file.
bool bitmapFormat(const std::vector<unsigned char>& bytes);
bool completeBitmap(const std::vector<unsigned char>& bytes, double maxPixels);

// The same for WebP, JPEG 2000 (a boxed file or a bare codestream), Sun raster, Radiance HDR,
// PFM and PAM files. False for any other bytes: a format no check knows never reaches its decoder.
bool completeRaster(const std::vector<unsigned char>& bytes, double maxPixels);

}  // namespace nx
