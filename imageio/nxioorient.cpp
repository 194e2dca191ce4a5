// EXIF orientation: where the value lies in a JPEG or TIFF, and the eight turns and mirrors.
#include "nxioorient.h"

#include <cstring>

#include <opencv2/core.hpp>

#include "nxioformats.h"

namespace nxio {

namespace {

// The orientation in the TIFF structure of `n` bytes at `t` (a TIFF file or an EXIF block): its
// first directory's entry 274 when it holds one short value.
int tiffOrientation(const uchar* t, std::size_t n) {
    if (n < 8) return 1;
    const bool le = t[0] == 'I' && t[1] == 'I';
    if (!le && !(t[0] == 'M' && t[1] == 'M')) return 1;
    auto u16 = [&](std::size_t o) { return tiff16(&t[o], le); };
    auto u32 = [&](std::size_t o) { return tiff32(&t[o], le); };
    if (u16(2) != 42) return 1;
    const unsigned long ifd = u32(4);
    if (ifd > n || n - ifd < 2) return 1;
    const unsigned count = u16(ifd);
    if ((n - ifd - 2) / 12 < count) return 1;
    for (unsigned k = 0; k < count; ++k) {
        const std::size_t e = ifd + 2 + 12 * std::size_t(k);
        if (u16(e) != 274) continue;
        if (u16(e + 2) != 3 || u32(e + 4) != 1) return 1;
        const unsigned v = u16(e + 8);
        return v >= 1 && v <= 8 ? static_cast<int>(v) : 1;
    }
    return 1;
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
            return tiffOrientation(&b[i + 4 + sizeof(exif)], len - 2 - sizeof(exif));
        i += 2 + len;
    }
    return 1;
}

}  // namespace

int orientationOf(const std::vector<uchar>& bytes) {
    if (bytes.size() >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8) return jpegOrientation(bytes);
    if (bytes.size() >= 8 && (bytes[0] == 'I' || bytes[0] == 'M'))
        return tiffOrientation(bytes.data(), bytes.size());
    return 1;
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
