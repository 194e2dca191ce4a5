/*
 * Answers layout questions about the PS_ image types and converts single planes between 8-bit
 * samples and a 16-bit scale. The lookups are independent switches that cover different subsets of
 * the types, so a type known to one may get the fallback of another. On the 16-bit scale a byte b
 * is stored as (b + 1) * 128, and the way back removes that offset before rounding and clamping.
 */
#include "psimage.h"

#include <algorithm>
#include <cstddef>

#include <opencv2/core.hpp>

#include "img.h"
#include "nxeffects.h"

// Handles interleaved and gray types; planar types give null, so callers must check. For PS_RGB16
// with a step of 600, row 2 and column 5 lie at 1200 + 30 = 1230 bytes.
unsigned char* psPixelAddress(int type, void* data, int y, int x, int step) {
    int bytes;
    switch (type) {
        case PS_RGB8:
            bytes = 3;
            break;
        case PS_RGB16:
            bytes = 6;
            break;
        case PS_XRGB8:
            bytes = 4;
            break;
        case PS_XRGB16:
            bytes = 8;
            break;
        case PS_GRAY8:
            bytes = 1;
            break;
        case PS_GRAY16:
            bytes = 2;
            break;
        default:
            return nullptr;
    }
    // 64-bit products: a row offset of a large host image does not fit in int.
    return static_cast<unsigned char*>(data) + static_cast<std::ptrdiff_t>(y) * step +
           static_cast<std::ptrdiff_t>(x) * bytes;
}

// Counts colour channels, so the XRGB types give 3 although their pixels hold four samples;
// psSamplesPerPixel gives 4 for them.
int psChannels(int type) {
    switch (type) {
        case PS_RGB8:
        case PS_RGB16:
        case PS_XRGB8:
        case PS_XRGB16:
        case PS_PLANAR_RGB8:
        case PS_PLANAR_RGB8B:
        case PS_PLANAR_RGB16:
        case PS_PLANAR_RGB16B:
            return 3;
        case PS_GRAY8:
        case PS_GRAY16:
        case PS_PLANAR_GRAY8:
        case PS_PLANAR_GRAY16:
            return 1;
        default:
            return 0;
    }
}

// Unlisted types give 1, not 0, so the result cannot be used to test whether a type is known.
int psBytesPerChannel(int type) {
    switch (type) {
        case PS_RGB16:
        case PS_XRGB16:
        case PS_GRAY16:
        case PS_PLANAR_GRAY16:
        case PS_PLANAR_RGB16:
        case PS_PLANAR_RGB16B:
            return 2;
        default:
            return 1;
    }
}

// The fallback 0 equals OpenCV's CV_8UC1, so an unlisted type looks the same as PS_PLANAR_GRAY8.
int psTypeToCvType(int type) {
    switch (type) {
        case PS_PLANAR_GRAY8:
            return CV_8UC1;
        case PS_PLANAR_RGB8:
            return CV_8UC3;
        case PS_PLANAR_GRAY16:
            return CV_16UC1;
        case PS_PLANAR_RGB16:
            return CV_16UC3;
        default:
            return 0;
    }
}

// Includes the fourth sample of the XRGB types. Gray types give 0 here, although psPixelAddress
// accepts them.
int psPixelBytes(int type) {
    switch (type) {
        case PS_RGB8:
            return 3;
        case PS_RGB16:
            return 6;
        case PS_XRGB8:
            return 4;
        case PS_XRGB16:
            return 8;
        default:
            return 0;
    }
}

int psSamplesPerPixel(int type) {
    switch (type) {
        case PS_RGB8:
        case PS_RGB16:
            return 3;
        case PS_XRGB8:
        case PS_XRGB16:
            return 4;
        case PS_GRAY8:
        case PS_GRAY16:
            return 1;
        default:
            return 0;
    }
}

namespace {
// Rounds into a 16-bit work plane first and narrows in a second pass, so the whole source has been
// read before dst is written.
int u15ToU8(const unsigned short* src, int srcStep, int width, int height, unsigned char* dst, int dstStep) {
    GIMG<unsigned short> work(width, height);
    for (int y = 0; y < height; ++y) {
        const auto* s = reinterpret_cast<const unsigned short*>(reinterpret_cast<const unsigned char*>(src) +
                                                                static_cast<std::ptrdiff_t>(y) * srcStep);
        unsigned short* t = work.row(y);
        for (int x = 0; x < width; ++x) {
            // Takes off the 128 that the forward conversion adds; anything lower counts as 0.
            const int v = std::max(static_cast<int>(s[x]) - 128, 0);
            // An odd quotient adds one more before the shift: v = 64 (0.5) gives 127 >> 7 = 0, v =
            // 192 (1.5) gives 256 >> 7 = 2, and v = 320 (2.5) gives 383 >> 7 = 2.
            t[x] = static_cast<unsigned short>((v + 63 + ((v >> 7) & 1)) >> 7);  // half to even
        }
    }
    for (int y = 0; y < height; ++y) {
        const unsigned short* t = work.row(y);
        unsigned char* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        // 32768 comes back as exactly 255; larger inputs reach up to 511 and are cut here.
        for (int x = 0; x < width; ++x) d[x] = static_cast<unsigned char>(std::min<int>(t[x], 255));
    }
    return 1;
}
}  // namespace

extern "C" {

NX_EXPORT int psC1U8toU15(const unsigned char* src, int srcStep, int width, int height, unsigned short* dst,
                          int dstStep) {
    for (int y = 0; y < height; ++y) {
        const unsigned char* s = src + static_cast<std::ptrdiff_t>(y) * srcStep;
        auto* d = reinterpret_cast<unsigned short*>(reinterpret_cast<unsigned char*>(dst) +
                                                    static_cast<std::ptrdiff_t>(y) * dstStep);
        // Maps 0 to 128 and 255 to 32768, which fits an unsigned short but not a signed one.
        for (int x = 0; x < width; ++x) d[x] = static_cast<unsigned short>((s[x] + 1) * 128);
    }
    return 1;
}

NX_EXPORT int psC1U15toU8(const unsigned short* src, int srcStep, int width, int height, unsigned char* dst,
                          int dstStep) {
    // An empty plane has nothing to convert, and no failure of the work plane (102, 103) may
    // leave through the C interface.
    if (width <= 0 || height <= 0) return 1;
    try {
        return u15ToU8(src, srcStep, width, height, dst, dstStep);
    } catch (...) {
        return -1001;
    }
}

}  // extern "C"
