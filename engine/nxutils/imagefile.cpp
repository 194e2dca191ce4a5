#include "imagefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

using uchar = unsigned char;

unsigned be16(const uchar* p) { return (p[0] << 8) | p[1]; }
unsigned long be32(const uchar* p) {
    return (static_cast<unsigned long>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// JPEG: the frame header's size, and the end-of-image marker after the last scan; the decoder
// itself only warns about a file cut short and fills the rest with grey.
bool jpegComplete(const std::vector<uchar>& b, double limit) {
    const std::size_t n = b.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    std::size_t i = 2, lastScan = 0;
    bool frame = false;
    while (i + 4 <= n) {
        if (b[i] != 0xFF) return false;
        const uchar m = b[i + 1];
        if (m == 0xFF) {
            ++i;
            continue;
        }
        if (m == 0xD9) break;
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            i += 2;
            continue;
        }
        const std::size_t len = be16(&b[i + 2]);
        if (len < 2 || i + 2 + len > n) return false;
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            if (len < 7) return false;
            const double pixels = static_cast<double>(be16(&b[i + 5])) * be16(&b[i + 7]);
            if (pixels > limit) return false;
            frame = true;
        }
        i += 2 + len;
        if (m == 0xDA) {
            // Entropy-coded data up to the next marker that is not a stuffed byte or a restart.
            lastScan = i;
            while (i + 1 < n && !(b[i] == 0xFF && b[i + 1] != 0 && !(b[i + 1] >= 0xD0 && b[i + 1] <= 0xD7)))
                ++i;
            if (i + 1 >= n) return false;
        }
    }
    if (!frame || !lastScan) return false;
    for (std::size_t k = lastScan; k + 1 < n; ++k)
        if (b[k] == 0xFF && b[k + 1] == 0xD9) return true;
    return false;
}

// PNG: the header's size and the end chunk in its place.
bool pngComplete(const std::vector<uchar>& b, double limit) {
    static const uchar sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 8 + 25 + 12 || std::memcmp(b.data(), sig, 8) != 0) return false;
    if (std::memcmp(&b[12], "IHDR", 4) != 0) return false;
    if (static_cast<double>(be32(&b[16])) * be32(&b[20]) > limit) return false;
    std::size_t i = 8;
    while (i + 12 <= b.size()) {
        const unsigned long len = be32(&b[i]);
        if (len > b.size() - i - 12) return false;
        if (std::memcmp(&b[i + 4], "IEND", 4) == 0) return true;
        i += 12 + len;
    }
    return false;
}

// TIFF: the first image's size, and every strip or tile inside the file.
bool tiffComplete(const std::vector<uchar>& b, double limit) {
    const std::size_t n = b.size();
    if (n < 8) return false;
    const bool le = b[0] == 'I' && b[1] == 'I';
    if (!le && !(b[0] == 'M' && b[1] == 'M')) return false;
    auto u16 = [&](std::size_t o) -> unsigned { return le ? b[o] | (b[o + 1] << 8) : be16(&b[o]); };
    auto u32 = [&](std::size_t o) -> unsigned long {
        return le ? b[o] | (b[o + 1] << 8) | (b[o + 2] << 16) | (static_cast<unsigned long>(b[o + 3]) << 24)
                  : be32(&b[o]);
    };
    if (u16(2) != 42) return false;  // BigTIFF and others are not read here
    const unsigned long ifd = u32(4);
    if (ifd + 2 > n) return false;
    const unsigned count = u16(ifd);
    if (ifd + 2 + 12ull * count > n) return false;
    unsigned long width = 0, height = 0;
    // Values of a tag: inline when they fit four bytes, else at an offset.
    auto values = [&](std::size_t e, std::vector<unsigned long>& out) {
        const unsigned type = u16(e + 2);
        const unsigned long num = u32(e + 4);
        const unsigned size = type == 3 ? 2 : (type == 4 ? 4 : 0);
        if (!size || num > n) return false;
        std::size_t at = size * num <= 4 ? e + 8 : u32(e + 8);
        if (at + size * num > n) return false;
        out.resize(num);
        for (unsigned long k = 0; k < num; ++k) out[k] = size == 2 ? u16(at + 2 * k) : u32(at + 4 * k);
        return true;
    };
    std::vector<unsigned long> offsets, counts, v;
    for (unsigned k = 0; k < count; ++k) {
        const std::size_t e = ifd + 2 + 12 * k;
        const unsigned tag = u16(e);
        if (tag == 256 || tag == 257) {
            if (!values(e, v) || v.empty()) return false;
            (tag == 256 ? width : height) = v[0];
        } else if (tag == 273 || tag == 324) {
            if (!values(e, offsets)) return false;
        } else if (tag == 279 || tag == 325) {
            if (!values(e, counts)) return false;
        }
    }
    if (!width || !height || static_cast<double>(width) * height > limit) return false;
    if (offsets.empty() || offsets.size() != counts.size()) return false;
    for (std::size_t k = 0; k < offsets.size(); ++k)
        if (offsets[k] > n || counts[k] > n - offsets[k]) return false;
    return true;
}

}  // namespace

namespace nx {

// The whole of a regular file, or false (a folder, a FIFO, a device or an unreadable file).
bool readRegularFile(const char* path, std::vector<uchar>& bytes) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (ok) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<std::size_t>(n);
        }
    }
    close(fd);
    return ok;
}

bool checkedFormat(const std::vector<uchar>& b) {
    return (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) ||
           (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P') ||
           (b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')));
}

bool completeImage(const std::vector<uchar>& b, double limit) {
    if (b.size() >= 2 && b[0] == 0xFF && b[1] == 0xD8) return jpegComplete(b, limit);
    if (b.size() >= 8 && b[0] == 0x89 && b[1] == 'P') return pngComplete(b, limit);
    if (b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')))
        return tiffComplete(b, limit);
    return false;
}

}  // namespace nx

namespace {

unsigned le16(const uchar* p) { return p[0] | (p[1] << 8); }
unsigned long le32(const uchar* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned long>(p[3]) << 24);
}

// BMP: the info header's size, and for uncompressed pixels every row inside the file.
bool bmpComplete(const std::vector<uchar>& b, double limit) {
    const std::size_t n = b.size();
    if (n < 26 || b[0] != 'B' || b[1] != 'M') return false;
    const unsigned long offset = le32(&b[10]), info = le32(&b[14]);
    double w, h;
    unsigned bpp, compression = 0;
    if (info == 12) {
        w = le16(&b[18]), h = le16(&b[20]), bpp = le16(&b[24]);
    } else {
        if (info < 40 || n < 34) return false;
        w = static_cast<double>(static_cast<std::int32_t>(le32(&b[18])));
        h = std::abs(static_cast<double>(static_cast<std::int32_t>(le32(&b[22]))));
        bpp = le16(&b[28]), compression = static_cast<unsigned>(le32(&b[30]));
    }
    if (w <= 0 || h <= 0 || w * h > limit || bpp == 0 || bpp > 32) return false;
    if (compression != 0 && compression != 3) return offset < n;  // run-length rows: sizes vary
    const double row = std::floor((w * bpp + 31) / 32) * 4;
    return offset + row * h <= static_cast<double>(n);
}

// PNM: the header's size, and for the binary forms every sample inside the file.
bool pnmComplete(const std::vector<uchar>& b, double limit) {
    const std::size_t n = b.size();
    if (n < 3 || b[0] != 'P' || b[1] < '1' || b[1] > '6') return false;
    const int kind = b[1] - '0';
    std::size_t i = 2;
    double v[3] = {0, 0, 1};
    const int count = kind == 1 || kind == 4 ? 2 : 3;
    for (int k = 0; k < count; ++k) {
        for (;;) {  // white space and comments before each number
            while (i < n && std::isspace(b[i])) ++i;
            if (i < n && b[i] == '#') {
                while (i < n && b[i] != '\n') ++i;
                continue;
            }
            break;
        }
        if (i >= n || !std::isdigit(b[i])) return false;
        double x = 0;
        while (i < n && std::isdigit(b[i]) && x < 1e12) x = x * 10 + (b[i++] - '0');
        v[k] = x;
    }
    if (v[0] <= 0 || v[1] <= 0 || v[0] * v[1] > limit || v[2] <= 0 || v[2] > 65535) return false;
    if (kind <= 3) return true;  // text samples: no fixed size
    if (i >= n || !std::isspace(b[i])) return false;
    ++i;
    const double bytes = v[2] > 255 ? 2 : 1;
    const double data = kind == 4 ? std::ceil(v[0] / 8) * v[1] : v[0] * v[1] * bytes * (kind == 6 ? 3 : 1);
    return i + data <= static_cast<double>(n);
}

}  // namespace

namespace nx {

bool bitmapFormat(const std::vector<uchar>& b) {
    return b.size() >= 2 && ((b[0] == 'B' && b[1] == 'M') || (b[0] == 'P' && b[1] >= '1' && b[1] <= '6'));
}

bool completeBitmap(const std::vector<uchar>& b, double limit) {
    return b.size() >= 2 && b[0] == 'B' ? bmpComplete(b, limit) : pnmComplete(b, limit);
}

}  // namespace nx
