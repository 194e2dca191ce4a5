#include "imagefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <jpeglib.h>
// jpeglib.h must come first.
#include <jerror.h>
#include <tiffio.h>

namespace {

using uchar = unsigned char;

unsigned be16(const uchar* p) { return (p[0] << 8) | p[1]; }
unsigned long be32(const uchar* p) {
    return (static_cast<unsigned long>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
unsigned le16(const uchar* p) { return p[0] | (p[1] << 8); }
unsigned long le32(const uchar* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<unsigned long>(p[3]) << 24);
}

struct JpegFailure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void jpegError(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1); }

// Warnings that mean lost image data end the check; the others (stray bytes between segments,
// unusual JFIF versions) leave the pixels whole. Nothing is printed.
void jpegMessage(j_common_ptr c, int level) {
    if (level >= 0) return;
    switch (c->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
            std::longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1);
        default:
            break;
    }
}

// Whether all coded data decodes: the decoder alone fills what a scan lacks with grey and only
// warns. Decoded at an eighth of the size into one row, so that the check costs the entropy
// decoding and little memory.
bool jpegDataWhole(const std::vector<uchar>& b) {
    jpeg_decompress_struct cinfo;
    JpegFailure f;
    cinfo.err = jpeg_std_error(&f.mgr);
    f.mgr.error_exit = jpegError;
    f.mgr.emit_message = jpegMessage;
    jpeg_create_decompress(&cinfo);
    if (setjmp(f.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_mem_src(&cinfo, b.data(), static_cast<unsigned long>(b.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    // From the decoder's own pool: nothing of ours needs unwinding after a jump.
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * cinfo.output_components, 1);
    while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, row, 1);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

// JPEG: the frame header's size, the end-of-image marker after the last scan, and coded data
// that decodes whole.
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
        if (b[k] == 0xFF && b[k + 1] == 0xD9) return jpegDataWhole(b);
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

// The bytes of a TIFF file for libtiff, and the faults it reports while it decodes.
struct TiffSource {
    const std::vector<uchar>* bytes;
    toff_t pos = 0;
    int faults = 0;
};

tsize_t tiffRead(thandle_t h, tdata_t buf, tsize_t n) {
    TiffSource* s = static_cast<TiffSource*>(h);
    const toff_t size = s->bytes->size();
    if (n <= 0 || s->pos >= size) return 0;
    const toff_t take = std::min<toff_t>(static_cast<toff_t>(n), size - s->pos);
    std::memcpy(buf, s->bytes->data() + s->pos, take);
    s->pos += take;
    return static_cast<tsize_t>(take);
}
tsize_t tiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
    TiffSource* s = static_cast<TiffSource*>(h);
    s->pos = (whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->bytes->size() : 0) + off;
    return s->pos;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffSource*>(h)->bytes->size(); }
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

// Kept to this file's handle (the process-wide handlers are not called) and never printed.
int tiffError(TIFF*, void* data, const char*, const char*, va_list) {
    ++static_cast<TiffSource*>(data)->faults;
    return 1;
}
// A codec that lost data while decoding (a fax coding missing lines) only warns; the warnings
// of setting a codec up do not mean that.
int tiffWarning(TIFF*, void* data, const char* module, const char*, va_list) {
    if (module && std::strstr(module, "Decode") && !std::strstr(module, "SetupDecode") &&
        !std::strstr(module, "PreDecode"))
        ++static_cast<TiffSource*>(data)->faults;
    return 1;
}

// Whether every strip or tile of the first image decodes without a fault: the decoder hands
// out a picture whose strips could not be decoded (coded data cut short) as a success.
bool tiffDataWhole(const std::vector<uchar>& b, double limit) {
    TiffSource source{&b};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, tiffError, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, tiffWarning, &source);
    TIFF* t = TIFFClientOpenExt("mask", "rm", &source, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                tiffMap, tiffUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!t) return false;
    // What reading the directory reported is for the structure checks above; from here on
    // every fault is lost data.
    source.faults = 0;
    const bool tiled = TIFFIsTiled(t) != 0;
    const tmsize_t size = tiled ? TIFFTileSize(t) : TIFFStripSize(t);
    const uint32_t count = tiled ? TIFFNumberOfTiles(t) : TIFFNumberOfStrips(t);
    // One strip or tile of at most the limit's pixels of four 32-bit samples.
    bool ok = size > 0 && static_cast<double>(size) <= 16 * limit;
    std::vector<uchar> buffer(ok ? static_cast<std::size_t>(size) : 0);
    for (uint32_t k = 0; ok && k < count; ++k)
        ok = (tiled ? TIFFReadEncodedTile(t, k, buffer.data(), size)
                    : TIFFReadEncodedStrip(t, k, buffer.data(), size)) >= 0 &&
             source.faults == 0;
    TIFFClose(t);
    return ok;
}

// TIFF: the first image's size, the size of its tiles (the decoder holds one whole, whatever
// the image's size), every strip or tile inside the file, and coded data that decodes whole.
bool tiffComplete(const std::vector<uchar>& b, double limit) {
    const std::size_t n = b.size();
    if (n < 8) return false;
    const bool le = b[0] == 'I' && b[1] == 'I';
    if (!le && !(b[0] == 'M' && b[1] == 'M')) return false;
    auto u16 = [&](std::size_t o) { return le ? le16(&b[o]) : be16(&b[o]); };
    auto u32 = [&](std::size_t o) { return le ? le32(&b[o]) : be32(&b[o]); };
    if (u16(2) != 42) return false;  // BigTIFF and others are not read here
    const unsigned long ifd = u32(4);
    if (ifd + 2 > n) return false;
    const unsigned count = u16(ifd);
    if (ifd + 2 + 12ull * count > n) return false;
    unsigned long width = 0, height = 0, tileWidth = 0, tileHeight = 0;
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
        } else if (tag == 322 || tag == 323) {
            if (!values(e, v) || v.empty()) return false;
            (tag == 322 ? tileWidth : tileHeight) = v[0];
        } else if (tag == 273 || tag == 324) {
            if (!values(e, offsets)) return false;
        } else if (tag == 279 || tag == 325) {
            if (!values(e, counts)) return false;
        }
    }
    if (!width || !height || static_cast<double>(width) * height > limit) return false;
    if (static_cast<double>(tileWidth) * tileHeight > limit) return false;
    if (offsets.empty() || offsets.size() != counts.size()) return false;
    for (std::size_t k = 0; k < offsets.size(); ++k)
        if (offsets[k] > n || counts[k] > n - offsets[k]) return false;
    return tiffDataWhole(b, limit);
}

}  // namespace

namespace nx {

double maxImageFileBytes(double maxPixels) { return maxPixels * 16 + 64.0 * (1 << 20); }

bool readRegularFile(const char* path, std::vector<uchar>& bytes, double maxBytes, bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    // The size first: nothing of a file no accepted picture needs is read.
    if (ok && static_cast<double>(st.st_size) > maxBytes) {
        if (tooLarge) *tooLarge = true;
        ok = false;
    }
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

namespace {

unsigned long le24(const uchar* p) { return p[0] | (p[1] << 8) | (static_cast<unsigned long>(p[2]) << 16); }

// WebP: the RIFF chunks inside the file, the canvas size of an extended file and the size of
// every image chunk; an animation has no image chunk at the top and is refused with the rest.
bool webpComplete(const std::vector<uchar>& b, double limit) {
    const std::size_t n = b.size();
    if (n < 20 || std::memcmp(&b[0], "RIFF", 4) != 0 || std::memcmp(&b[8], "WEBP", 4) != 0) return false;
    const unsigned long riff = le32(&b[4]);
    if (riff < 4 || riff > n - 8) return false;
    const std::size_t end = 8 + riff;
    bool image = false;
    for (std::size_t i = 12; i < end;) {
        if (end - i < 8) return false;
        const unsigned long len = le32(&b[i + 4]);
        if (len > end - i - 8) return false;
        const uchar* p = &b[i + 8];
        double w = -1, h = -1;
        if (std::memcmp(&b[i], "VP8 ", 4) == 0) {
            if (len < 10 || p[3] != 0x9D || p[4] != 0x01 || p[5] != 0x2A) return false;
            w = le16(p + 6) & 0x3FFF, h = le16(p + 8) & 0x3FFF;
            image = true;
        } else if (std::memcmp(&b[i], "VP8L", 4) == 0) {
            if (len < 5 || p[0] != 0x2F) return false;
            const unsigned long bits = le32(p + 1);
            w = (bits & 0x3FFF) + 1, h = ((bits >> 14) & 0x3FFF) + 1;
            image = true;
        } else if (std::memcmp(&b[i], "VP8X", 4) == 0) {
            if (len < 10) return false;
            w = le24(p + 4) + 1.0, h = le24(p + 7) + 1.0;
        }
        if (w * h > limit) return false;
        i += 8 + len + (len & 1);
    }
    return image;
}

// JPEG 2000 codestream: the image area of its size marker, at most four components, and the
// end-of-codestream marker last; the decoder keeps what a stream cut short lacks as black.
bool codestreamComplete(const uchar* p, std::size_t n, double limit) {
    if (n < 4 + 38 + 3 + 2 || be16(p) != 0xFF4F || be16(p + 2) != 0xFF51) return false;
    const uchar* siz = p + 2;
    const unsigned long x1 = be32(siz + 6), y1 = be32(siz + 10), x0 = be32(siz + 14), y0 = be32(siz + 18);
    const unsigned comps = be16(siz + 38);
    if (x1 <= x0 || y1 <= y0 || comps < 1 || comps > 4 || be16(siz + 2) != 38 + 3 * comps) return false;
    if (static_cast<double>(x1 - x0) * (y1 - y0) > limit) return false;
    return be16(p + n - 2) == 0xFFD9;
}

// JPEG 2000 file: the header box's size and every codestream box.
bool jp2Complete(const std::vector<uchar>& b, double limit) {
    const std::size_t n = b.size();
    bool stream = false;
    // Boxes from `i` to `end`; the header box at the top holds its own boxes.
    std::function<bool(std::size_t, std::size_t, bool)> boxes = [&](std::size_t i, std::size_t end,
                                                                    bool top) {
        while (i < end) {
            if (end - i < 8) return false;
            std::size_t head = 8;
            double len = be32(&b[i]);
            if (len == 1) {
                if (end - i < 16) return false;
                len = be32(&b[i + 8]) * 4294967296.0 + be32(&b[i + 12]), head = 16;
            } else if (len == 0) {
                len = static_cast<double>(end - i);
            }
            if (len < head || len > static_cast<double>(end - i)) return false;
            const std::size_t size = static_cast<std::size_t>(len);
            const uchar* type = &b[i + 4];
            if (top && std::memcmp(type, "jp2h", 4) == 0 && !boxes(i + head, i + size, false)) return false;
            if (std::memcmp(type, "ihdr", 4) == 0 &&
                (size < head + 8 || static_cast<double>(be32(&b[i + head])) * be32(&b[i + head + 4]) > limit))
                return false;
            if (std::memcmp(type, "jp2c", 4) == 0) {
                if (!codestreamComplete(b.data() + i + head, size - head, limit)) return false;
                stream = true;
            }
            i += size;
        }
        return true;
    };
    return boxes(0, n, true) && stream;
}

// Sun raster: the 32-byte header's size, and for unencoded pixels every row inside the file.
bool sunComplete(const std::vector<uchar>& b, double limit) {
    const std::size_t n = b.size();
    if (n < 32 || be32(&b[0]) != 0x59A66A95ul) return false;
    const double w = static_cast<std::int32_t>(be32(&b[4])), h = static_cast<std::int32_t>(be32(&b[8]));
    const unsigned long depth = be32(&b[12]), type = be32(&b[20]), map = be32(&b[28]);
    if (w <= 0 || h <= 0 || w * h > limit || depth == 0 || depth > 32 || map > n) return false;
    if (type == 2) return 32 + map < n;  // run-length rows: sizes vary
    const double row = std::floor((w * depth + 15) / 16) * 2;
    return 32 + map + row * h <= static_cast<double>(n);
}

// A decimal number of at most nine digits at `i`, or -1.
double digits(const std::vector<uchar>& b, std::size_t& i) {
    double x = 0;
    int k = 0;
    for (; i < b.size() && std::isdigit(b[i]) && k < 10; ++i, ++k) x = x * 10 + (b[i] - '0');
    return k == 0 || k > 9 ? -1 : x;
}

// Radiance HDR: the resolution line after the blank line that ends the text header. Every
// line starting like a resolution is checked, whichever one a reader takes, and long lines,
// which a reader would take in pieces, are refused.
bool hdrComplete(const std::vector<uchar>& b, double limit) {
    const std::size_t n = b.size();
    if (n < 2 || b[0] != '#' || b[1] != '?') return false;
    bool blank = false;
    for (std::size_t i = 0; i < n;) {
        std::size_t e = i;
        while (e < n && b[e] != '\n') ++e;
        if (e == n || e - i > 100) return false;
        if (e - i >= 2 && b[i] == '-' && b[i + 1] == 'Y') {
            std::size_t k = i + 2;
            if (k >= e || b[k++] != ' ') return false;
            const double h = digits(b, k);
            if (k + 4 > e || std::memcmp(&b[k], " +X ", 4) != 0) return false;
            k += 4;
            const double w = digits(b, k);
            if (k != e || h <= 0 || w <= 0 || w * h > limit) return false;
            if (blank) return true;
        } else if (blank) {
            return false;  // the line after the header is not a resolution
        }
        blank = blank || e == i;
        i = e + 1;
    }
    return false;
}

// PFM: the text header's size, and every sample inside the file.
bool pfmComplete(const std::vector<uchar>& b, double limit) {
    const std::size_t n = b.size();
    if (n < 3 || b[0] != 'P' || (b[1] != 'F' && b[1] != 'f') || !std::isspace(b[2])) return false;
    std::size_t i = 3;
    double v[2];
    for (double& x : v) {
        while (i < n && std::isspace(b[i])) ++i;
        x = digits(b, i);
        if (x <= 0 || i >= n || !std::isspace(b[i])) return false;
    }
    while (i < n && std::isspace(b[i])) ++i;
    while (i < n && !std::isspace(b[i])) ++i;  // the scale and byte order
    if (i >= n) return false;
    ++i;
    if (v[0] * v[1] > limit) return false;
    return i + v[0] * v[1] * 4 * (b[1] == 'F' ? 3 : 1) <= static_cast<double>(n);
}

// PAM: the header lines' size, and every sample inside the file. Only plain decimal values on
// lines of their own are taken; anything a reader could take another way is refused.
bool pamComplete(const std::vector<uchar>& b, double limit) {
    const std::size_t n = b.size();
    if (n < 3 || b[0] != 'P' || b[1] != '7' || (b[2] != '\n' && b[2] != '\r')) return false;
    static const char* const keys[] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
    double v[4] = {-1, -1, -1, -1};
    for (std::size_t i = 3;;) {
        while (i < n && std::isspace(b[i])) ++i;
        if (i >= n) return false;
        if (b[i] == '#') {
            while (i < n && b[i] != '\n' && b[i] != '\r') ++i;
            continue;
        }
        std::size_t e = i;
        while (e < n && !std::isspace(b[e])) ++e;
        if (e >= n) return false;
        const std::string key(b.begin() + i, b.begin() + e);
        if (key == "ENDHDR") {
            if (b[e] != '\n') return false;
            i = e + 1;
            if (v[0] <= 0 || v[1] <= 0 || v[2] < 1 || v[2] > 4 || v[3] < 1 || v[3] > 65535) return false;
            if (v[0] * v[1] > limit) return false;
            return i + v[0] * v[1] * v[2] * (v[3] > 255 ? 2 : 1) <= static_cast<double>(n);
        }
        if (b[e] != ' ') return false;
        i = e + 1;
        if (key == "TUPLTYPE") {
            while (i < n && b[i] != '\n' && b[i] != '\r') ++i;
            continue;
        }
        const auto k = std::find(std::begin(keys), std::end(keys), key) - std::begin(keys);
        if (k == 4 || v[k] >= 0) return false;
        v[k] = digits(b, i);
        if (v[k] < 0 || i >= n || b[i] != '\n') return false;
    }
}

}  // namespace

namespace nx {

bool completeRaster(const std::vector<uchar>& b, double limit) {
    const std::size_t n = b.size();
    // OpenCV asks its DICOM reader before the JPEG 2000 ones, and that reader takes any file
    // with this mark after a 128-byte preamble.
    if (n >= 132 && std::memcmp(&b[128], "DICM", 4) == 0) return false;
    if (n >= 4 && std::memcmp(b.data(), "RIFF", 4) == 0) return webpComplete(b, limit);
    if (n >= 4 && be16(&b[0]) == 0xFF4F) return codestreamComplete(b.data(), n, limit);
    if (n >= 12 && be32(&b[0]) == 12 && std::memcmp(&b[4], "jP  \r\n\x87\n", 8) == 0)
        return jp2Complete(b, limit);
    if (n >= 4 && b[0] == 0x59) return sunComplete(b, limit);
    if (n >= 2 && b[0] == '#') return hdrComplete(b, limit);
    if (n >= 2 && b[0] == 'P') return b[1] == '7' ? pamComplete(b, limit) : pfmComplete(b, limit);
    return false;
}

}  // namespace nx
