// PNG files: the chunk structure checked before decoding, the pixels decoded by libpng, and on
// save an image of the file's own colour type written by libpng with the file's colour-space,
// text, EXIF and resolution chunks put back in their places.
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include <png.h>
#include <zlib.h>

#include <opencv2/imgproc.hpp>

#include "nxioformats.h"

namespace nxio {

namespace {

bool chunkIs(const uchar* c, const char* type) { return std::memcmp(c + 4, type, 4) == 0; }

// Chunks that describe the colour space: they come before the palette.
bool colourSpaceChunk(const uchar* c) {
    return chunkIs(c, "iCCP") || chunkIs(c, "sRGB") || chunkIs(c, "gAMA") || chunkIs(c, "cHRM") ||
           chunkIs(c, "cICP") || chunkIs(c, "mDCv") || chunkIs(c, "cLLi");
}
// Chunks written anew or no longer true once the pixels change: the palette's transparency,
// histogram and suggested palettes, background and significant bits (their meaning depends on
// the colour type), and an animation's frames.
bool droppedChunk(const uchar* c) {
    return chunkIs(c, "tRNS") || chunkIs(c, "hIST") || chunkIs(c, "sPLT") || chunkIs(c, "bKGD") ||
           chunkIs(c, "sBIT");
}
// Ancillary chunks whose type says they survive any change of the pixels, and those known to
// describe the file rather than its pixels.
bool keptChunk(const uchar* c) {
    if (!(c[4] & 0x20) || droppedChunk(c)) return false;
    return colourSpaceChunk(c) || (c[7] & 0x20) || chunkIs(c, "pHYs") || chunkIs(c, "oFFs") ||
           chunkIs(c, "sCAL");
}

// The profile of an iCCP chunk: name, zero, method 0, then zlib data; empty when damaged.
std::vector<uchar> inflateProfile(const uchar* data, std::size_t len) {
    const uchar* zero = static_cast<const uchar*>(std::memchr(data, 0, std::min<std::size_t>(len, 80)));
    if (zero == nullptr || static_cast<std::size_t>(zero - data) + 2 > len || zero[1] != 0) return {};
    const uchar* z = zero + 2;
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return {};
    s.next_in = const_cast<Bytef*>(z);
    s.avail_in = static_cast<uInt>(data + len - z);
    std::vector<uchar> out;
    int rc = Z_OK;
    // Profiles are small; a stream that inflates beyond 64 MB is not one.
    while (rc == Z_OK && out.size() < (64u << 20)) {
        const std::size_t at = out.size();
        out.resize(at + 65536);
        s.next_out = out.data() + at;
        s.avail_out = 65536;
        rc = inflate(&s, Z_NO_FLUSH);
        out.resize(at + 65536 - s.avail_out);
    }
    inflateEnd(&s);
    return rc == Z_STREAM_END ? out : std::vector<uchar>();
}

// Walks the chunks: the header first and within the size limit, every chunk inside the file, the
// end chunk in its place; collects the palette and what a save carries over.
int walk(const std::vector<uchar>& b, Source& src, int& bits, int& type) {
    static const uchar sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() < 8 + 25 + 12) return refuse(1, "the file is cut short");
    if (std::memcmp(b.data(), sig, 8) != 0 || !chunkIs(&b[8], "IHDR") || be32(&b[8]) != 13)
        return refuse(1, "the PNG header is damaged");
    const unsigned long w = be32(&b[16]), h = be32(&b[20]);
    bits = b[24];
    type = b[25];
    bool alpha = type == 4 || type == 6, data = false;
    std::vector<cv::Vec4b> palette;
    std::vector<uchar> paletteAlpha;
    int result = 0;
    std::size_t i = 8;
    while (i + 12 <= b.size()) {
        const unsigned long len = be32(&b[i]);
        if (len > b.size() - i - 12) return refuse(1, "the file is cut short");
        const uchar* c = &b[i];
        if (chunkIs(c, "IEND")) {
            if (!withinLimit(w, h, alpha ? 4 : 3)) return refuseTooLarge();
            // Entries beyond what the depth can index, which the decoder ignores and the encoder
            // refuses.
            if (type == 3 && bits <= 8 && palette.size() > (1u << bits)) palette.resize(1u << bits);
            for (std::size_t k = 0; k < paletteAlpha.size() && k < palette.size(); ++k)
                palette[k][3] = paletteAlpha[k];
            src.palette = palette;
            return result;
        }
        if (chunkIs(c, "IDAT")) data = true;
        if (chunkIs(c, "acTL"))  // an animation: its frames cannot be written back
            result = refuse(2, "the PNG is an animation, and a save would keep only its first frame");
        if (chunkIs(c, "PLTE")) {
            palette.clear();
            for (unsigned long k = 0; k + 3 <= len; k += 3)
                palette.emplace_back(c[8 + k], c[9 + k], c[10 + k], 255);
        }
        if (chunkIs(c, "tRNS")) {
            alpha = true;
            if (type == 3) paletteAlpha.assign(c + 8, c + 8 + len);
            if ((type == 0 && len == 2) || (type == 2 && len == 6))
                for (unsigned long k = 0; k < len; k += 2)
                    src.pngKey.push_back(static_cast<uint16_t>(be16(c + 8 + k)));
        }
        if (chunkIs(c, "iCCP") && src.icc.empty()) src.icc = inflateProfile(c + 8, len);
        if (keptChunk(c)) {
            std::vector<uchar>& to =
                data ? src.pngAfterData : (colourSpaceChunk(c) ? src.pngBeforePalette : src.pngBeforeData);
            to.insert(to.end(), c, c + 12 + len);
        }
        i += 12 + len;
    }
    return refuse(1, "the file is cut short");
}

struct Writer {
    std::vector<uchar>* out;
};

void onWrite(png_structp p, png_bytep data, png_size_t len) {
    auto* w = static_cast<Writer*>(png_get_io_ptr(p));
    w->out->insert(w->out->end(), data, data + len);
}
void onFlush(png_structp) {}
void onPngError(png_structp p, png_const_charp) { png_longjmp(p, 1); }
// The library's warnings (a colour profile it doubts, an ancillary chunk it drops) would go to the
// standard error, which carries the module's own notes; an error still refuses the file.
void onPngWarning(png_structp, png_const_charp) {}

struct Reader {
    const std::vector<uchar>* in;
    std::size_t at;
};

void onRead(png_structp p, png_bytep data, png_size_t len) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(p));
    if (len > r->in->size() - r->at) png_error(p, "the file is cut short");
    std::memcpy(data, r->in->data() + r->at, len);
    r->at += len;
}

// The pixels as the loaders give them: grey; red, green, blue (alpha where the file has an alpha
// channel or a transparent palette entry or RGB colour); fewer than 8 bits widened to 8 and
// palettes expanded. False when the library refuses the file.
bool decodeInto(png_structp p, png_infop info, png_infop end, Reader& r, cv::Mat& img,
                std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(p))) return false;
    png_set_read_fn(p, &r, onRead);
    png_read_info(p, info);
    png_uint_32 w = 0, h = 0;
    int bits = 0, type = 0;
    png_get_IHDR(p, info, &w, &h, &bits, &type, nullptr, nullptr, nullptr);
    png_bytep trans = nullptr;
    int transCount = 0;
    png_color_16p transColour = nullptr;
    int ch = 1;
    if (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_PALETTE)
        ch = png_get_tRNS(p, info, &trans, &transCount, &transColour) && transCount > 0 ? 4 : 3;
    else if (type == PNG_COLOR_TYPE_GRAY_ALPHA || type == PNG_COLOR_TYPE_RGB_ALPHA)
        ch = 4;
    // (A grey file's transparent grey stays a grey; the loader makes it the alpha.)
    if (ch < 4)
        png_set_strip_alpha(p);
    else
        png_set_tRNS_to_alpha(p);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(p);
    if (!(type & PNG_COLOR_MASK_COLOR) && bits < 8) png_set_expand_gray_1_2_4_to_8(p);
    if (!(type & PNG_COLOR_MASK_COLOR) && ch > 1) png_set_gray_to_rgb(p);
    if (bits == 16) png_set_swap(p);
    png_set_interlace_handling(p);
    png_read_update_info(p, info);
    const int depth = bits == 16 ? CV_16U : CV_8U;
    img.create(static_cast<int>(h), static_cast<int>(w), CV_MAKETYPE(depth, ch));
    if (png_get_rowbytes(p, info) != img.cols * img.elemSize()) return false;
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = img.ptr(static_cast<int>(y));
    png_read_image(p, rows.data());
    png_read_end(p, end);
    return true;
}

cv::Mat decode(const std::vector<uchar>& bytes) {
    struct Read {
        png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
        png_infop info = p ? png_create_info_struct(p) : nullptr;
        png_infop end = p ? png_create_info_struct(p) : nullptr;
        ~Read() { png_destroy_read_struct(&p, info ? &info : nullptr, end ? &end : nullptr); }
    } read;
    Reader r{&bytes, 0};
    cv::Mat img;
    std::vector<png_bytep> rows;
    if (!read.info || !read.end || !decodeInto(read.p, read.info, read.end, r, img, rows)) return {};
    return img;
}

// Row `y` as the file holds it before filtering: 16-bit samples big-endian, and samples of fewer
// than 8 bits packed.
void fileRow(const cv::Mat& rows, int y, int bits, std::vector<uchar>& out) {
    const uchar* r = rows.ptr(y);
    if (bits < 8) {
        out.assign((static_cast<std::size_t>(rows.cols) * bits + 7) / 8, 0);
        for (int x = 0; x < rows.cols; ++x) {
            const std::size_t at = static_cast<std::size_t>(x) * bits;
            out[at / 8] |= static_cast<uchar>(r[x] << (8 - bits - at % 8));
        }
        return;
    }
    out.assign(r, r + rows.cols * rows.elemSize());
    if (bits == 16)
        for (std::size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// `cur` filtered below `prev` (empty for the first row) as libpng filters by default, appended
// with its filter byte: of the five filters the one whose bytes, read as signed, add up to the
// least; palettes and samples of fewer than 8 bits (`filters` false) are not filtered.
void appendFiltered(const std::vector<uchar>& cur, const std::vector<uchar>& prev, std::size_t bpp,
                    bool filters, std::vector<uchar>& out) {
    const std::size_t n = cur.size();
    // The predictions of the filters none, sub, up, average and Paeth for byte `i`.
    auto predict = [&](std::size_t i, int p[5]) {
        const int a = i >= bpp ? cur[i - bpp] : 0, b = prev.empty() ? 0 : prev[i];
        const int c = i >= bpp && !prev.empty() ? prev[i - bpp] : 0;
        p[0] = 0, p[1] = a, p[2] = b, p[3] = (a + b) / 2, p[4] = paeth(a, b, c);
    };
    int best = 0, p[5];
    if (filters) {
        unsigned long sum[5] = {0, 0, 0, 0, 0};
        for (std::size_t i = 0; i < n; ++i) {
            predict(i, p);
            for (int f = 0; f < 5; ++f) {
                const uchar d = static_cast<uchar>(cur[i] - p[f]);
                sum[f] += d < 128 ? d : 256 - d;
            }
        }
        for (int f = 1; f < 5; ++f)
            if (sum[f] < sum[best]) best = f;
    }
    const std::size_t at = out.size();
    out.resize(at + 1 + n);
    out[at] = static_cast<uchar>(best);
    for (std::size_t i = 0; i < n; ++i) {
        predict(i, p);
        out[at + 1 + i] = static_cast<uchar>(cur[i] - p[best]);
    }
}

// The zlib stream's length for `data` at level 6 with `strategy`, `window` coming before it.
std::size_t codedSize(const std::vector<uchar>& window, const std::vector<uchar>& data, int strategy) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15, 8, strategy) != Z_OK) return 0;
    if (!window.empty()) deflateSetDictionary(&z, window.data(), static_cast<uInt>(window.size()));
    uchar out[16384];
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = out;
        z.avail_out = sizeof out;
        rc = deflate(&z, Z_FINISH);
    }
    const std::size_t n = z.total_out;
    deflateEnd(&z);
    return n;
}

// Whether libpng's default coding (zlib level 6 with its strategy) codes what the rows hold
// smaller than run-length coding, which is several times faster: graphics and smooth pictures
// repeat strings that runs cannot code, by a tenth to a third of the file, while on photographs
// runs do as well or better. A small picture is tried whole. Of a larger one, single filtered
// rows spread over the picture are tried, each coded after the two rows above it so that what
// repeats from row to row counts as in the file, and the default coding must be clearly smaller.
bool matchesPayOff(const cv::Mat& rows, int bits, bool filters) {
    const std::size_t bpp = std::max(1, rows.channels() * bits / 8);
    const std::size_t rowBytes = (static_cast<std::size_t>(rows.cols) * rows.channels() * bits + 7) / 8;
    const bool whole = rowBytes * rows.rows <= 65536;
    const int tried = whole ? 1 : std::min(16, rows.rows), above = 2;
    std::size_t matched = 0, runs = 0;
    bool outOfMemory = false;
#pragma omp parallel for schedule(dynamic) reduction(+ : matched, runs) reduction(|| : outOfMemory)
    for (int s = 0; s < tried; ++s) {
        // Rows `first` to `last`, coded after those from `from` on.
        int first = 0, last = rows.rows - 1;
        if (!whole) first = last = static_cast<int>(static_cast<long long>(last) * (2 * s + 1) / (2 * tried));
        const int from = std::max(0, first - above);
        try {
            std::vector<uchar> cur, prev, window, row;
            if (from > 0) fileRow(rows, from - 1, bits, prev);
            for (int k = from; k <= last; ++k) {
                fileRow(rows, k, bits, cur);
                appendFiltered(cur, prev, bpp, filters, k < first ? window : row);
                prev.swap(cur);
            }
            matched += codedSize(window, row, filters ? Z_FILTERED : Z_DEFAULT_STRATEGY);
            runs += codedSize(window, row, Z_RLE);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;  // (an exception cannot leave the parallel loop)
        }
    }
    if (outOfMemory) throw std::bad_alloc();
    return whole ? matched < runs : matched < runs - runs / 20;
}

// Rows of `rows` (8 or 16 bits, 1 to 4 channels, or 8-bit indices packed to `bits`) as a PNG.
bool encode(const cv::Mat& rows, int type, int bits, const std::vector<cv::Vec4b>* palette,
            std::vector<uchar>& out, const png_color_16* key = nullptr) {
    // Run-length coding of the filtered rows: on photographs about five times faster than the
    // library's default and the file no larger; graphics keep the default.
    const bool runs = !matchesPayOff(rows, bits, type != PNG_COLOR_TYPE_PALETTE && bits >= 8);
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (p == nullptr) return false;
    png_infop info = png_create_info_struct(p);
    Writer w{&out};
    if (info == nullptr || setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(p, &w, onWrite, onFlush);
    if (runs) png_set_compression_strategy(p, Z_RLE);
    png_set_IHDR(p, info, static_cast<png_uint_32>(rows.cols), static_cast<png_uint_32>(rows.rows), bits,
                 type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
        std::vector<png_color> plte;
        std::vector<png_byte> trns;
        for (const cv::Vec4b& e : *palette) {
            plte.push_back(png_color{e[0], e[1], e[2]});
            trns.push_back(e[3]);
        }
        png_set_PLTE(p, info, plte.data(), static_cast<int>(plte.size()));
        while (!trns.empty() && trns.back() == 255) trns.pop_back();
        if (!trns.empty()) png_set_tRNS(p, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    }
    if (key) png_set_tRNS(p, info, nullptr, 0, const_cast<png_color_16*>(key));
    png_write_info(p, info);
    if (bits < 8) png_set_packing(p);
    if (bits == 16) png_set_swap(p);
    for (int y = 0; y < rows.rows; ++y) png_write_row(p, const_cast<png_bytep>(rows.ptr(y)));
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return true;
}

// The encoder's chunks with the file's chunks put back: colour space after the header, the rest
// of what stood before the image data just before it, what followed it just before the end.
std::vector<uchar> withChunks(const std::vector<uchar>& coded, const Source& src) {
    std::vector<uchar> out(coded.begin(), coded.begin() + 8);
    bool data = false;
    for (std::size_t i = 8; i + 12 <= coded.size();) {
        const std::size_t len = be32(&coded[i]);
        const uchar* c = &coded[i];
        if (chunkIs(c, "IDAT") && !data) {
            out.insert(out.end(), src.pngBeforeData.begin(), src.pngBeforeData.end());
            data = true;
        }
        if (chunkIs(c, "IEND")) out.insert(out.end(), src.pngAfterData.begin(), src.pngAfterData.end());
        out.insert(out.end(), c, c + 12 + len);
        if (chunkIs(c, "IHDR"))
            out.insert(out.end(), src.pngBeforePalette.begin(), src.pngBeforePalette.end());
        i += 12 + len;
    }
    return out;
}

// Whether the transparent colour can still carry the alpha of grey or RGB with alpha: the alpha
// is 0 or full, and no opaque pixel has the key's colour. The colour of a transparent pixel does
// not count: it is not seen, and a run's 16-bit samples come back from the window's planes
// rounded (full scale two steps lower), so an exact match would lose the key after any run.
template <typename T>
bool keyMarksAlpha(const cv::Mat& img, const int key[3]) {
    const int ch = img.channels(), colours = ch - 1;
    const int full = img.depth() == CV_16U ? 65535 : 255;
    for (int y = 0; y < img.rows; ++y) {
        const T* r = img.ptr<T>(y);
        for (int x = 0; x < img.cols; ++x, r += ch) {
            if (r[colours] == 0) continue;
            bool isKey = true;
            for (int c = 0; c < colours; ++c) isKey = isKey && r[c] == key[c];
            if (isKey || r[colours] != full) return false;
        }
    }
    return true;
}

}  // namespace

int loadPng(const std::vector<uchar>& bytes, cv::Mat& img, Source& src) {
    src = Source();
    src.format = Format::Png;
    int bits = 0, type = 0;
    const int rc = walk(bytes, src, bits, type);
    if (rc != 0) return rc;
    img = decode(bytes);
    if (img.empty()) return refuse(1, "the picture data is damaged");
    src.colour = type == 3 ? Colour::Palette : (type == 0 || type == 4 ? Colour::Grey : Colour::Rgb);
    src.fileBits = bits;
    if (!src.pngKey.empty() && (img.channels() == 1 || img.channels() == 3)) {
        // The decoder reads a grey file's transparent colour as opaque: it becomes the alpha
        // that the record cannot carry and the save puts back.
        const double scale = bits < 8 ? 255.0 / ((1 << bits) - 1) : 1.0;
        cv::Scalar key;
        for (int c = 0; c < img.channels(); ++c) key[c] = src.pngKey[img.channels() == 1 ? 0 : c] * scale;
        cv::Mat opaque;
        cv::inRange(img, key, key, opaque);  // 255 where the colour is the key
        cv::bitwise_not(opaque, opaque);
        if (img.depth() == CV_16U) opaque.convertTo(opaque, CV_16U, 257.0);
        std::vector<cv::Mat> parts(img.channels() == 1 ? 3 : 1, img);
        if (img.channels() == 3) cv::split(img, parts);
        parts.push_back(opaque);
        cv::merge(parts, img);
    }
    return 0;
}

bool savePng(const cv::Mat& picture, const Source* src, std::vector<uchar>& out, std::string& note) {
    // The file's transparent colour, written again instead of the alpha while the alpha still
    // says exactly "transparent where the colour is the key".
    cv::Mat img = picture;
    png_color_16 key{};
    bool keyed = false;
    int keyScale = 1;  // widening of a grey file of fewer than 8 bits
    if (src && !src->pngKey.empty() && (img.channels() == 2 || img.channels() == 4) &&
        (img.depth() == CV_16U) == (src->fileBits == 16)) {
        if (src->colour == Colour::Grey && src->fileBits < 8) keyScale = 255 / ((1 << src->fileBits) - 1);
        int k[3];
        for (int c = 0; c < 3; ++c) k[c] = src->pngKey[src->pngKey.size() == 3 ? c : 0] * keyScale;
        keyed = img.depth() == CV_16U ? keyMarksAlpha<uint16_t>(img, k) : keyMarksAlpha<uchar>(img, k);
        if (keyed) {
            cv::Mat colours, alpha;
            if (img.channels() == 2)
                cv::extractChannel(img, colours, 0);
            else
                cv::cvtColor(img, colours, cv::COLOR_RGBA2RGB);
            // The transparent pixels take the key exactly.
            cv::extractChannel(img, alpha, img.channels() - 1);
            colours.setTo(cv::Scalar(k[0], k[1], k[2]), alpha == 0);
            img = colours;
            key.gray = static_cast<png_uint_16>(k[0]);
            key.red = static_cast<png_uint_16>(k[0]);
            key.green = static_cast<png_uint_16>(k[1]);
            key.blue = static_cast<png_uint_16>(k[2]);
        } else {
            if (!note.empty()) note += "; ";
            note +=
                "the transparent colour no longer marks exactly the transparent pixels: the file was saved "
                "with an alpha channel";
        }
    }
    const png_color_16* keyOut = keyed ? &key : nullptr;
    const int ch = img.channels();
    const bool sixteen = img.depth() == CV_16U;
    std::vector<uchar> coded;
    bool done = false;
    if (src && src->colour == Colour::Palette && !sixteen && ch >= 3) {
        const cv::Mat idx = paletteIndices(img, src->palette);
        if (!idx.empty()) {
            if (!encode(idx, PNG_COLOR_TYPE_PALETTE, src->fileBits, &src->palette, coded)) return false;
            done = true;
        } else {
            note = "the result has colours outside the file's palette: it was saved as RGB";
        }
    }
    if (!done && src && src->colour == Colour::Grey && !sixteen && ch == 1 && src->fileBits < 8) {
        // Fewer than 8 bits were widened by 255 / (2^bits - 1) on loading; the file keeps its
        // depth when every sample is still one of those steps.
        const int step = 255 / ((1 << src->fileBits) - 1);
        if (allStepsOf(img, step)) {
            cv::Mat low;
            img.convertTo(low, CV_8U, 1.0 / step);
            png_color_16 lowKey = key;
            lowKey.gray = static_cast<png_uint_16>(key.gray / step);
            if (!encode(low, PNG_COLOR_TYPE_GRAY, src->fileBits, nullptr, coded, keyed ? &lowKey : nullptr))
                return false;
            done = true;
        } else {
            note = "the result has grey levels between the file's: it was saved with 8 bits a sample";
            if (keyed) note += " and its transparent grey widened";
        }
    }
    if (!done) {
        // Colours that are all grey are stored as grey, the smallest type that holds them whole;
        // not under an RGB colour profile (a grey file cannot carry one) or an RGB transparent colour.
        const bool asGrey = ch >= 3 && !keyed && (src == nullptr || src->icc.empty()) && isGrey(img);
        const cv::Mat stored = asGrey ? greyOf(img) : img;
        static const int types[] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                    PNG_COLOR_TYPE_RGB_ALPHA};
        if (!encode(stored, types[stored.channels()], sixteen ? 16 : 8, nullptr, coded, keyOut)) return false;
    }
    out = src ? withChunks(coded, *src) : coded;
    return true;
}

}  // namespace nxio
