#pragma once
// The file formats of the image module: what a load learns of a file beyond its pixels (colour
// type, palette, colour profile and metadata), and the encoders that write the result back with
// all of it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "nxiobytes.h"

namespace nxio {

enum class Format { Jpeg, Png, Tiff };
// The file's own colour type; the module always hands out red, green and blue.
enum class Colour { Grey, Palette, Rgb };

struct TiffFields;
struct TiffMetadata;

// What a save needs of the loaded file to write it back as it was.
struct Source {
    Format format = Format::Png;
    Colour colour = Colour::Rgb;
    int fileBits = 8;                // bits a sample (or a palette index) in the file
    std::vector<cv::Vec4b> palette;  // palette entries red, green, blue, alpha
    std::vector<uchar> icc;          // the colour profile, or empty
    // JPEG: the file's APPn and COM segments, marker included, in file order.
    std::vector<std::vector<uchar>> jpegSegments;
    // JPEG: each component's sampling factors (horizontal, vertical), and the quality that
    // libjpeg's tables need to be as fine as the file's (0: not known).
    std::vector<std::pair<int, int>> jpegSampling;
    int jpegQuality = 0;
    // PNG: ancillary chunks whole (length, type, data, CRC), before and after the image data.
    std::vector<uchar> pngBeforePalette, pngBeforeData, pngAfterData;
    // PNG: the transparent colour of a grey or RGB file (its tRNS data: grey, or red, green and
    // blue, 16 bits each in the file's units), or empty. The load hands it out as alpha.
    std::vector<uint16_t> pngKey;
    std::shared_ptr<TiffFields> tiff;
    std::shared_ptr<TiffMetadata> tiffMeta;
};

// Samples a file may declare before it is refused: width x height x the channels held (never
// fewer than the three handed out), NXIMAGEIO_MAX_SAMPLES or 300 million (100 megapixels RGB).
double maxSamples();
bool withinLimit(double width, double height, int channels);
// The largest file a picture within the sample limit can need: every sample of 16 bits stored
// uncompressed, twice over for codings that grow noise, and 64 MB of metadata beside them.
double maxFileBytes();
// The sample limit in words, and the refusal (result 1) of a picture beyond it.
std::string sampleLimitText();
std::string tooLargeText();
int refuseTooLarge();

// Why the module refused the file of the current load or save, in the user's words: `code` is
// returned so that a loader can write `return refuse(1, "...")`. The text stays valid until the
// next refusal on the thread; an empty text means no reason was given.
int refuse(int code, const std::string& why);
// The same for a check of a walk: records why and gives false.
bool fails(const std::string& why);
const char* refusal();
void clearRefusal();

// Loaders: 0 with `img` of one grey channel, or red, green, blue and perhaps alpha, 8 or 16 bits;
// 1 not a whole readable file of the format or too large; 2 a file the module cannot write back
// whole (more than one page or frame, or a colour model it does not keep).
int loadJpeg(const std::vector<uchar>& bytes, cv::Mat& img, Source& src);
int loadPng(const std::vector<uchar>& bytes, cv::Mat& img, Source& src);
// (The TIFF loader sets the orientation value of `bytes` to "as stored" before decoding.)
int loadTiff(std::vector<uchar>& bytes, cv::Mat& img, Source& src);

// Encoders of `img` (as the loaders give it); `src` is the loaded file of the same format, or
// null. False when the file cannot be encoded; `note` says where the file's colour type was not
// kept.
bool saveJpeg(const cv::Mat& img, const Source* src, std::vector<uchar>& out, std::string& note);
bool savePng(const cv::Mat& img, const Source* src, std::vector<uchar>& out, std::string& note);
bool saveTiff(const cv::Mat& img, const Source* src, std::vector<uchar>& out, std::string& note);

// Whether the bytes are a TIFF of more than one page (a save never replaces one).
bool tiffHasPages(const std::vector<uchar>& bytes);

// OpenCV's decoding of a whole file, with its messages about files it cannot read kept from
// the standard error (the module gives its own reasons).
cv::Mat decodeQuietly(const std::vector<uchar>& bytes, int flags);

// OpenCV's grey, blue-green-red or blue-green-red-alpha as the loaders give pixels; false for
// other channel counts.
bool fromDecoder(const cv::Mat& decoded, cv::Mat& img);
// Whether every pixel of a three- or four-channel image has equal red, green and blue.
bool isGrey(const cv::Mat& img);
// The grey channel of such an image (with its alpha when it has four channels).
cv::Mat greyOf(const cv::Mat& img);
// Whether every sample of an 8-bit one-channel image is a multiple of `step`: the levels of a
// file of fewer bits widened on loading.
bool allStepsOf(const cv::Mat& img, int step);
// Palette indices of the image when every pixel is one of the entries exactly; else empty.
cv::Mat paletteIndices(const cv::Mat& img, const std::vector<cv::Vec4b>& palette);

// Whether a colour profile is one of grey data (its data colour space, header bytes 16 to 19).
bool isGreyProfile(const std::vector<uchar>& icc);
// A copy of `src` without its colour profile, wherever the format keeps it: for a save whose
// colour type the profile cannot describe.
Source withoutProfile(const Source& src);
// Whether a JPEG segment (marker included) is a piece of an APP2 "ICC_PROFILE" colour profile.
bool isProfileSegment(const std::vector<uchar>& s);

// The lowest quality of libjpeg's tables that is on the whole no coarser than tables whose 64
// entries add up to `luma` and `chroma` (below 0: no chroma table).
int qualityOfTables(long luma, long chroma);
// The same for the first two quantisation tables of a JPEG stream, whole or abbreviated (the
// tables of a JPEG-compressed TIFF); 0 when it defines none.
int qualityOfStream(const std::vector<uchar>& stream);

// Exiv2 set up once, its messages off: the module reports failures by its results.
void prepareExiv2();

}  // namespace nxio
