/*
 * Holds what the format loaders and encoders share: the size limit, the reason for a refusal, and
 * tests and conversions of pixels. A failing check stores its reason per thread and returns a
 * plain code or false, so the text has to be read before the next refusal on that thread replaces
 * it. Decoded pixels are first brought into red, green, blue order. The later tests then tell
 * whether they still fit a narrower colour type: isGrey belongs before greyOf, and paletteIndices
 * tests and converts in one pass.
 */
#include "nxioformats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <unordered_map>

#include <exiv2/exiv2.hpp>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace nxio {

// Read afresh on each call. Unset, unparsable, zero and negative values all end at the default,
// since atof gives 0 for text that is no number.
double maxSamples() {
    const char* v = std::getenv("NXIMAGEIO_MAX_SAMPLES");
    const double n = v ? std::atof(v) : 0.0;
    return n > 0.0 ? n : 300e6;
}

// Doubles keep the product from overflowing an int. A grey picture of 10000 x 10000 counts as 300
// million samples and just passes the default limit.
bool withinLimit(double width, double height, int channels) {
    return width * height * (channels < 3 ? 3 : channels) <= maxSamples();
}

// LZW may grow noisy 16-bit data by half and JPEG noise at high quality by about a third.
double maxFileBytes() { return 2.0 * 2.0 * maxSamples() + 64.0 * 1024 * 1024; }

namespace {
thread_local std::string g_refusal;
}

int refuse(int code, const std::string& why) {
    g_refusal = why;
    return code;
}
bool fails(const std::string& why) {
    g_refusal = why;
    return false;
}
const char* refusal() { return g_refusal.c_str(); }
void clearRefusal() { g_refusal.clear(); }

std::string sampleLimitText() {
    char text[96];
    const double n = maxSamples();
    if (n >= 3e6)
        std::snprintf(text, sizeof text, "%.0f million samples (%.0f megapixels in colour)", n / 1e6,
                      n / 3e6);
    else
        std::snprintf(text, sizeof text, "%.0f samples", n);
    return text;
}

std::string tooLargeText() { return "the picture is larger than the limit of " + sampleLimitText(); }
int refuseTooLarge() { return refuse(1, tooLargeText()); }

// call_once because Exiv2's XMP initialisation is not thread-safe.
void prepareExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

bool isGreyProfile(const std::vector<uchar>& icc) {
    return icc.size() >= 128 && std::memcmp(&icc[16], "GRAY", 4) == 0;
}

// `src` stays untouched, but the copy shares its `tiff` and `tiffMeta` objects.
Source withoutProfile(const Source& src) {
    Source out = src;
    out.icc.clear();
    auto& segments = out.jpegSegments;
    segments.erase(std::remove_if(segments.begin(), segments.end(), isProfileSegment), segments.end());
    // PNG chunks are kept whole, one after the other: length, type, data, CRC.
    for (std::vector<uchar>* chunks : {&out.pngBeforePalette, &out.pngBeforeData, &out.pngAfterData}) {
        std::vector<uchar> kept;
        for (std::size_t i = 0; i + 12 <= chunks->size();) {
            // 12 bytes frame the data, so a chunk with 100 bytes of data advances 112. The length
            // must match the bytes held.
            const std::size_t whole = 12 + be32(&(*chunks)[i]);
            if (std::memcmp(&(*chunks)[i + 4], "iCCP", 4) != 0)
                kept.insert(kept.end(), chunks->begin() + i, chunks->begin() + i + whole);
            i += whole;
        }
        chunks->swap(kept);
    }
    return out;
}

namespace {

template <typename T>
bool greyRows(const cv::Mat& img) {
    const int ch = img.channels();
    for (int y = 0; y < img.rows; ++y) {
        const T* r = img.ptr<T>(y);
        for (int x = 0; x < img.cols; ++x, r += ch)
            if (r[0] != r[1] || r[0] != r[2]) return false;
    }
    return true;
}

}  // namespace

cv::Mat decodeQuietly(const std::vector<uchar>& bytes, int flags) {
    struct Muted {
        std::streambuf* kept = std::cerr.rdbuf(nullptr);
        // Runs on an exception from imdecode too, so the error stream always gets its buffer back.
        ~Muted() {
            std::cerr.rdbuf(kept);
            std::cerr.clear();
        }
    } muted;
    return cv::imdecode(bytes, flags);
}

bool fromDecoder(const cv::Mat& decoded, cv::Mat& img) {
    switch (decoded.channels()) {
        case 1:
            // Shares the decoder's pixels instead of copying them. An empty Mat also counts as one
            // channel and gives true.
            img = decoded;
            return true;
        case 3:
            cv::cvtColor(decoded, img, cv::COLOR_BGR2RGB);
            return true;
        case 4:
            cv::cvtColor(decoded, img, cv::COLOR_BGRA2RGBA);
            return true;
        default:
            return false;
    }
}

// Four-bit levels widened to eight are multiples of 17, two-bit ones of 85. `step` must not be 0.
bool allStepsOf(const cv::Mat& img, int step) {
    for (int y = 0; y < img.rows; ++y) {
        const uchar* r = img.ptr(y);
        for (int x = 0; x < img.cols; ++x)
            if (r[x] % step != 0) return false;
    }
    return true;
}

bool isGrey(const cv::Mat& img) {
    if (img.channels() < 3) return true;
    return img.depth() == CV_16U ? greyRows<uint16_t>(img) : greyRows<uchar>(img);
}

cv::Mat greyOf(const cv::Mat& img) {
    cv::Mat out;
    if (img.channels() == 4) {
        // Pairs of source and target channel: red to 0, alpha to 1.
        const int from[] = {0, 0, 3, 1};
        out.create(img.size(), CV_MAKETYPE(img.depth(), 2));
        cv::mixChannels(&img, 1, &out, 1, from, 2);
    } else {
        cv::extractChannel(img, out, 0);
    }
    return out;
}

cv::Mat paletteIndices(const cv::Mat& img, const std::vector<cv::Vec4b>& palette) {
    if (img.depth() != CV_8U || img.channels() < 3 || palette.empty() || palette.size() > 256) return {};
    // The first entry of each colour; an image without alpha matches opaque entries only.
    std::unordered_map<uint32_t, uchar> index;
    // Backwards, so that the lowest index is written last and wins: if entries 3 and 7 are equal,
    // pixels get 3.
    for (std::size_t k = palette.size(); k-- > 0;) {
        const cv::Vec4b& e = palette[k];
        index[e[0] | (e[1] << 8) | (e[2] << 16) | (uint32_t(e[3]) << 24)] = static_cast<uchar>(k);
    }
    const int ch = img.channels();
    cv::Mat idx(img.size(), CV_8U);
    for (int y = 0; y < img.rows; ++y) {
        const uchar* r = img.ptr(y);
        uchar* d = idx.ptr(y);
        for (int x = 0; x < img.cols; ++x, r += ch) {
            const uint32_t a = ch == 4 ? r[3] : 255;
            const auto it = index.find(r[0] | (r[1] << 8) | (r[2] << 16) | (a << 24));
            if (it == index.end()) return {};
            d[x] = it->second;
        }
    }
    return idx;
}

}  // namespace nxio
