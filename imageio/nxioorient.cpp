// EXIF orientation: where the value lies in a JPEG or TIFF, and the eight turns and mirrors.
#include "nxioorient.h"

#include <cstring>

#include <opencv2/core.hpp>

#include "nxiobytes.h"

namespace nxio {

namespace {

// The orientation entry in the TIFF structure of `n` bytes at `t` (a TIFF file or an EXIF
// block): its first directory's entry 274 when it holds an integer (byte, short or long, signed
// or not) whose first value lies inline. `anyMagic` reads a structure whatever number follows
// its byte order. False when there is none.
bool orientationEntry(const uchar* t, std::size_t n, bool anyMagic, std::size_t& at, int& width) {
    if (n < 8) return false;
    const bool le = t[0] == 'I' && t[1] == 'I';
    if (!le && !(t[0] == 'M' && t[1] == 'M')) return false;
    auto u16 = [&](std::size_t o) { return tiff16(&t[o], le); };
    auto u32 = [&](std::size_t o) { return tiff32(&t[o], le); };
    if (!anyMagic && u16(2) != 42) return false;
    const unsigned long ifd = u32(4);
    if (ifd > n || n - ifd < 2) return false;
    const unsigned count = u16(ifd);
    if ((n - ifd - 2) / 12 < count) return false;
    for (unsigned k = 0; k < count; ++k) {
        const std::size_t e = ifd + 2 + 12 * std::size_t(k);
        if (u16(e) != 274) continue;
        // Byte, short, long; signed byte, short, long.
        static const int widths[] = {0, 1, 0, 2, 4, 0, 1, 0, 2, 4};
        const unsigned type = u16(e + 2);
        width = type < 10 ? widths[type] : 0;
        if (width == 0 || u32(e + 4) == 0 || u32(e + 4) > 4u / width) return false;
        at = e + 8;
        return true;
    }
    return false;
}

// The value of that entry, 1 when it is none of the eight.
int orientationAt(const uchar* t, std::size_t n, bool anyMagic) {
    std::size_t at = 0;
    int width = 0;
    if (!orientationEntry(t, n, anyMagic, at, width)) return 1;
    const bool le = t[0] == 'I';
    const long v = width == 1   ? t[at]
                   : width == 2 ? static_cast<long>(tiff16(&t[at], le))
                                : static_cast<long>(tiff32(&t[at], le));
    return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
}

// The first APP1 "Exif" segment's orientation, looked for in the segments before the first scan.
int jpegOrientation(const std::vector<uchar>& b) {
    static const uchar exif[] = {'E', 'x', 'i', 'f', 0, 0};
    std::size_t i = 2;
    while (i + 4 <= b.size() && b[i] == 0xFF) {
        const uchar m = b[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (m == 0xDA || m == 0xD9) break;
        const std::size_t len = be16(&b[i + 2]);
        if (len < 2 || i + 2 + len > b.size()) break;
        if (m == 0xE1 && len >= 2 + sizeof(exif) && std::memcmp(&b[i + 4], exif, sizeof(exif)) == 0)
            return orientationAt(&b[i + 4 + sizeof(exif)], len - 2 - sizeof(exif), true);
        i += 2 + len;
    }
    return 1;
}

}  // namespace

int orientationOf(const std::vector<uchar>& bytes) {
    if (bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8) return jpegOrientation(bytes);
    if (bytes.size() >= 8 && (bytes[0] == 'I' || bytes[0] == 'M'))
        return orientationAt(bytes.data(), bytes.size(), false);
    return 1;
}

bool tiffOrientationField(const std::vector<uchar>& tiff, std::size_t& at, int& width) {
    return orientationEntry(tiff.data(), tiff.size(), false, at, width);
}

void readAsStored(std::vector<uchar>& tiff) {
    std::size_t at = 0;
    int width = 0;
    if (!tiffOrientationField(tiff, at, width)) return;
    // 1 in the file's byte order, in the value's own width.
    const bool le = tiff[0] == 'I';
    for (int k = 0; k < width; ++k) tiff[at + k] = (le ? k == 0 : k == width - 1) ? 1 : 0;
}

cv::Mat upright(const cv::Mat& stored, int orientation) {
    cv::Mat out;
    switch (orientation) {
        case 2:  // mirrored left to right
            cv::flip(stored, out, 1);
            break;
        case 3:  // upside down
            cv::rotate(stored, out, cv::ROTATE_180);
            break;
        case 4:  // mirrored top to bottom
            cv::flip(stored, out, 0);
            break;
        case 5:  // mirrored about the main diagonal
            cv::transpose(stored, out);
            break;
        case 6:  // stored a quarter turn anticlockwise
            cv::rotate(stored, out, cv::ROTATE_90_CLOCKWISE);
            break;
        case 7:  // mirrored about the other diagonal
            cv::transpose(stored, out);
            cv::flip(out, out, -1);
            break;
        case 8:  // stored a quarter turn clockwise
            cv::rotate(stored, out, cv::ROTATE_90_COUNTERCLOCKWISE);
            break;
        default:
            return stored;
    }
    return out;
}

cv::Mat asStored(const cv::Mat& img, int orientation) {
    // The mirrors and the half turn undo themselves; the quarter turns undo each other.
    return upright(img, orientation == 6 ? 8 : orientation == 8 ? 6 : orientation);
}

}  // namespace nxio
