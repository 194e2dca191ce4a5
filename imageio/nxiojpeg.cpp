// JPEG files: the marker structure checked before decoding, the pixels decoded by libjpeg with
// any loss of data refused, and the file's APPn and COM segments (EXIF, XMP, IPTC, the colour
// profile, comments) written back around the new image data.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <jpeglib.h>
// jpeglib.h must come first.
#include <jerror.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "nxioformats.h"

namespace nxio {

namespace {

bool isRestart(uchar m) { return m >= 0xD0 && m <= 0xD7; }
bool isFrame(uchar m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }
bool isKept(uchar m) { return (m >= 0xE0 && m <= 0xEF) || m == 0xFE; }
bool isAdobe(const std::vector<uchar>& s) {
    return s[1] == 0xEE && s.size() >= 9 && std::memcmp(&s[4], "Adobe", 5) == 0;
}

// Walks the markers from the start of image to its end: every segment whole, the frame header
// before the first scan and within the size limit, each scan's coded data up to the next marker,
// and the end-of-image marker in a marker's place after the last scan. The decoder alone would
// only warn about a file cut short and fill the rest with grey. `unsupported` tells a whole file
// of a coding the decoder lacks (other precisions than 8 bits, lossless, hierarchical), which it
// would refuse as damaged.
bool walk(const std::vector<uchar>& b, Source& src, int& components, bool& unsupported) {
    const std::size_t n = b.size();
    if (n < 2 || b[0] != 0xFF || b[1] != 0xD8) return fails("the file is not a JPEG picture");
    if (n < 4) return fails("the file is cut short: it holds only the start of a JPEG picture");
    std::size_t i = 2;
    bool frame = false, scan = false;
    for (;;) {
        if (i + 2 > n) return fails("the file is cut short");
        // Stray bytes between segments, which the decoder skips with a warning.
        if (b[i] != 0xFF || b[i + 1] == 0x00) {
            ++i;
            continue;
        }
        const uchar m = b[i + 1];
        if (m == 0xFF) {  // fill byte before a marker
            ++i;
            continue;
        }
        if (m == 0xD9) return (frame && scan) || fails("the file ends before its picture data");
        if (m == 0x01 || isRestart(m)) {
            i += 2;
            continue;
        }
        if (i + 4 > n) return fails("the file is cut short");
        const std::size_t len = be16(&b[i + 2]);
        if (len < 2 || i + 2 + len > n)
            return fails(len < 2 ? "the JPEG structure is damaged" : "the file is cut short");
        if (isFrame(m)) {
            if (frame || len < 8) return fails("the JPEG structure is damaged");
            unsupported = true;
            if (m == 0xC3 || m == 0xC7 || m == 0xCB || m == 0xCF)
                return fails("lossless JPEG files are not supported");
            if (m == 0xC5 || m == 0xC6 || m == 0xCD || m == 0xCE)
                return fails("hierarchical JPEG files are not supported");
            if (b[i + 4] != 8)
                return fails(std::to_string(b[i + 4]) + "-bit JPEG photographs are not supported");
            unsupported = false;
            const int h = static_cast<int>(be16(&b[i + 5])), w = static_cast<int>(be16(&b[i + 7]));
            components = b[i + 9];
            if (w == 0 || h == 0 || components == 0) return fails("the JPEG structure is damaged");
            if (!withinLimit(w, h, components)) return fails(tooLargeText());
            frame = true;
        }
        if (isKept(m)) src.jpegSegments.emplace_back(b.begin() + i, b.begin() + i + 2 + len);
        i += 2 + len;
        if (m == 0xDA) {
            if (!frame) return fails("the JPEG structure is damaged");
            scan = true;
            // Coded data: a 0xFF is followed by a stuffed zero or a restart marker until the next
            // marker.
            while (i + 1 < n && !(b[i] == 0xFF && b[i + 1] != 0 && !isRestart(b[i + 1]))) ++i;
            if (i + 1 >= n) return fails("the file is cut short");
        }
    }
}
// A multi-picture index: it points at the pictures after this one, which a save does not write.
bool isPictureIndex(const std::vector<uchar>& s) {
    return s[1] == 0xE2 && s.size() >= 8 && std::memcmp(&s[4], "MPF", 4) == 0;
}

// The colour profile split over APP2 "ICC_PROFILE" segments, numbered from 1; empty when a
// piece is missing or repeated.
std::vector<uchar> profileOf(const std::vector<std::vector<uchar>>& segments) {
    std::map<int, const std::vector<uchar>*> pieces;
    int count = 0;
    for (const auto& s : segments) {
        if (!isProfileSegment(s)) continue;
        const int seq = s[4 + 12], total = s[4 + 13];
        if (seq < 1 || seq > total || (count && total != count) || pieces.count(seq)) return {};
        count = total;
        pieces[seq] = &s;
    }
    if (count == 0 || static_cast<int>(pieces.size()) != count) return {};
    std::vector<uchar> icc;
    for (const auto& p : pieces) icc.insert(icc.end(), p.second->begin() + 4 + 14, p.second->end());
    return icc;
}

// The EXIF segment without its thumbnail, which would still show the picture before the
// change: the first directory's link to the thumbnail's is cut and every byte stays where it
// was, since maker notes point into the block by offsets that a rewritten block would break.
// The segment as it was when it has no thumbnail or its structure cannot be followed.
std::vector<uchar> withoutExifThumbnail(const std::vector<uchar>& s) {
    static const uchar exif[] = {'E', 'x', 'i', 'f', 0, 0};
    const std::size_t base = 4 + sizeof(exif);
    if (s[1] != 0xE1 || s.size() < base + 8 || std::memcmp(&s[4], exif, sizeof(exif)) != 0) return s;
    const uchar* t = &s[base];
    const std::size_t n = s.size() - base;
    const bool le = t[0] == 'I' && t[1] == 'I';
    if (!le && !(t[0] == 'M' && t[1] == 'M')) return s;
    auto u16 = [&](std::size_t o) { return tiff16(&t[o], le); };
    auto u32 = [&](std::size_t o) { return tiff32(&t[o], le); };
    if (u16(2) != 42) return s;
    const unsigned long ifd0 = u32(4);
    if (ifd0 > n || n - ifd0 < 2) return s;
    const std::size_t link = ifd0 + 2 + 12 * std::size_t(u16(ifd0));
    if (link > n || n - link < 4 || u32(link) == 0) return s;
    std::vector<uchar> out = s;
    std::memset(&out[base + link], 0, 4);
    return out;
}

// The image resources segment without its thumbnails (resources 0x0409 and 0x040C), which
// would still show the picture before the change; the segment as it was when it has none or
// holds anything but whole resources.
std::vector<uchar> withoutResourceThumbnails(const std::vector<uchar>& s) {
    static const char id[] = "Photoshop 3.0";  // with its terminating zero: 14 bytes
    if (s[1] != 0xED || s.size() < 4 + sizeof(id) || std::memcmp(&s[4], id, sizeof(id)) != 0) return s;
    std::vector<uchar> out(s.begin(), s.begin() + 4 + sizeof(id));
    bool dropped = false;
    for (std::size_t i = out.size(); i < s.size();) {
        // "8BIM", the id, a name of even length with its length byte, the size, then the data
        // padded to even length.
        if (s.size() - i < 4 + 2 + 2 + 4 || std::memcmp(&s[i], "8BIM", 4) != 0) return s;
        const std::size_t name = (s[i + 6] + 2u) & ~std::size_t(1);
        const std::size_t head = 4 + 2 + name + 4;
        if (s.size() - i < head) return s;
        const std::size_t size = be32(&s[i + head - 4]);
        if (size > s.size() - i - head) return s;
        const std::size_t whole = std::min(head + size + (size & 1), s.size() - i);
        const unsigned resource = be16(&s[i + 4]);
        if (resource == 0x0409 || resource == 0x040C)
            dropped = true;
        else
            out.insert(out.end(), s.begin() + i, s.begin() + i + whole);
        i += whole;
    }
    if (!dropped) return s;
    const std::size_t len = out.size() - 2;
    out[2] = static_cast<uchar>(len >> 8);
    out[3] = static_cast<uchar>(len & 0xFF);
    return out;
}

struct Failure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

[[noreturn]] void onError(j_common_ptr c) { std::longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1); }

// Warnings that mean lost image data end the decoding; the others (stray bytes between segments,
// unusual JFIF versions) leave the pixels whole.
void onMessage(j_common_ptr c, int level) {
    if (level >= 0) return;
    switch (c->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
            std::longjmp(reinterpret_cast<Failure*>(c->err)->jump, 1);
        default:
            break;
    }
}

// Sums of the 64 entries of libjpeg's luminance and chrominance tables at each quality 1 to 100
// (index 0 unused), as its encoder writes them.
struct TableSums {
    long luma[101] = {}, chroma[101] = {};
};

const TableSums& tableSums() {
    static TableSums sums;
    static std::once_flag once;
    std::call_once(once, [] {
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        c.in_color_space = JCS_RGB;
        c.input_components = 3;
        jpeg_set_defaults(&c);
        for (int q = 1; q <= 100; ++q) {
            jpeg_set_quality(&c, q, TRUE);
            for (int k = 0; k < DCTSIZE2; ++k) {
                sums.luma[q] += c.quant_tbl_ptrs[0]->quantval[k];
                sums.chroma[q] += c.quant_tbl_ptrs[1]->quantval[k];
            }
        }
        jpeg_destroy_compress(&c);
    });
    return sums;
}

// The lowest quality whose tables are on the whole no coarser than the file's (each table's
// entries add up to no more); 0 when a component's table is missing.
int qualityOf(const jpeg_decompress_struct& d) {
    long file[2] = {0, 0};
    const int tables = d.num_components >= 3 ? 2 : 1;
    for (int c = 0; c < tables; ++c) {
        const int no = d.comp_info[c].quant_tbl_no;
        const JQUANT_TBL* q = no >= 0 && no < NUM_QUANT_TBLS ? d.quant_tbl_ptrs[no] : nullptr;
        if (q == nullptr) return 0;
        for (int k = 0; k < DCTSIZE2; ++k) file[c] += q->quantval[k];
    }
    return qualityOfTables(file[0], tables == 1 ? -1 : file[1]);
}

// Pixels as grey, or red, green and blue, with the file's sampling factors and quality: 0, 1 when
// the data is damaged or cut short, 2 for CMYK and other models that a save could only write back
// as RGB.
int decode(const std::vector<uchar>& b, cv::Mat& img, Source& src) {
    jpeg_decompress_struct cinfo;
    Failure f;
    cinfo.err = jpeg_std_error(&f.mgr);
    f.mgr.error_exit = onError;
    f.mgr.emit_message = onMessage;
    jpeg_create_decompress(&cinfo);
    if (setjmp(f.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return refuse(1, "the picture data is damaged or cut short");
    }
    jpeg_mem_src(&cinfo, b.data(), static_cast<unsigned long>(b.size()));
    jpeg_read_header(&cinfo, TRUE);
    const J_COLOR_SPACE space = cinfo.jpeg_color_space;
    if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB) {
        jpeg_destroy_decompress(&cinfo);
        return refuse(2, space == JCS_CMYK || space == JCS_YCCK ? "CMYK JPEG photographs are not supported"
                                                                : "the JPEG's colour model is not supported");
    }
    src.jpegSampling.clear();
    for (int c = 0; c < cinfo.num_components; ++c)
        src.jpegSampling.emplace_back(cinfo.comp_info[c].h_samp_factor, cinfo.comp_info[c].v_samp_factor);
    // The tables defined before the first scan.
    src.jpegQuality = qualityOf(cinfo);
    cinfo.out_color_space = space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    img.create(static_cast<int>(cinfo.output_height), static_cast<int>(cinfo.output_width),
               CV_8UC(cinfo.output_components));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = img.ptr(static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

// The coded file grows in a vector of its own, whatever becomes of the encoding.
struct Destination {
    jpeg_destination_mgr mgr;
    std::vector<uchar>* out;
};

void onStart(j_compress_ptr c) {
    auto* d = reinterpret_cast<Destination*>(c->dest);
    d->out->resize(65536);
    d->mgr.next_output_byte = d->out->data();
    d->mgr.free_in_buffer = d->out->size();
}
boolean onFull(j_compress_ptr c) {
    auto* d = reinterpret_cast<Destination*>(c->dest);
    const std::size_t used = d->out->size();
    d->out->resize(used * 2);
    d->mgr.next_output_byte = d->out->data() + used;
    d->mgr.free_in_buffer = d->out->size() - used;
    return TRUE;
}
void onEnd(j_compress_ptr c) {
    auto* d = reinterpret_cast<Destination*>(c->dest);
    d->out->resize(d->out->size() - d->mgr.free_in_buffer);
}

// Grey or red-green-blue 8-bit rows coded baseline at `quality`, with the sampling factors given
// for each component (libjpeg's own when none are given or they do not fit).
bool encode(const cv::Mat& img, int quality, const std::vector<std::pair<int, int>>& sampling,
            std::vector<uchar>& out) {
    jpeg_compress_struct cinfo;
    Failure f;
    cinfo.err = jpeg_std_error(&f.mgr);
    f.mgr.error_exit = onError;
    jpeg_create_compress(&cinfo);
    if (setjmp(f.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    Destination dest;
    dest.mgr.init_destination = onStart;
    dest.mgr.empty_output_buffer = onFull;
    dest.mgr.term_destination = onEnd;
    dest.out = &out;
    cinfo.dest = &dest.mgr;
    cinfo.image_width = static_cast<JDIMENSION>(img.cols);
    cinfo.image_height = static_cast<JDIMENSION>(img.rows);
    cinfo.input_components = img.channels();
    cinfo.in_color_space = img.channels() == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    bool fits = static_cast<int>(sampling.size()) == cinfo.num_components;
    for (const auto& s : sampling)
        fits = fits && s.first >= 1 && s.first <= 4 && s.second >= 1 && s.second <= 4;
    if (fits)
        for (int c = 0; c < cinfo.num_components; ++c) {
            cinfo.comp_info[c].h_samp_factor = sampling[c].first;
            cinfo.comp_info[c].v_samp_factor = sampling[c].second;
        }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uchar*>(img.ptr(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

int qualityOfTables(long luma, long chroma) {
    const TableSums& sums = tableSums();
    for (int q = 1; q <= 100; ++q)
        if (sums.luma[q] <= luma && (chroma < 0 || sums.chroma[q] <= chroma)) return q;
    return 100;
}

int qualityOfStream(const std::vector<uchar>& b) {
    long sum[4] = {0, 0, 0, 0};
    bool seen[4] = {false, false, false, false};
    std::size_t i = 0;
    // The DQT segments of a whole or abbreviated stream, up to its first scan.
    while (i + 4 <= b.size()) {
        if (b[i] != 0xFF || b[i + 1] == 0xFF || b[i + 1] == 0xD8) {
            ++i;
            continue;
        }
        const uchar m = b[i + 1];
        if (m == 0xDA || m == 0xD9) break;
        const std::size_t len = be16(&b[i + 2]);
        if (len < 2 || i + 2 + len > b.size()) break;
        for (std::size_t k = i + 4; m == 0xDB && k < i + 2 + len;) {
            const int id = b[k] & 3, wide = b[k] >> 4 ? 2 : 1;
            if (k + 1 + 64 * wide > i + 2 + len) break;
            sum[id] = 0;
            for (int e = 0; e < 64; ++e)
                sum[id] += wide == 2 ? static_cast<long>(be16(&b[k + 1 + 2 * e])) : b[k + 1 + e];
            seen[id] = true;
            k += 1 + 64 * wide;
        }
        i += 2 + len;
    }
    return seen[0] ? qualityOfTables(sum[0], seen[1] ? sum[1] : -1) : 0;
}

bool isProfileSegment(const std::vector<uchar>& s) {
    static const char tag[] = "ICC_PROFILE";  // with its terminating zero: 12 bytes
    return s[1] == 0xE2 && s.size() >= 4 + 14 && std::memcmp(&s[4], tag, sizeof(tag)) == 0;
}

int loadJpeg(const std::vector<uchar>& bytes, cv::Mat& img, Source& src) {
    src = Source();
    src.format = Format::Jpeg;
    int components = 0;
    bool unsupported = false;
    if (!walk(bytes, src, components, unsupported)) return unsupported ? 2 : 1;
    const int rc = decode(bytes, img, src);
    if (rc != 0) return rc;
    src.colour = img.channels() == 1 ? Colour::Grey : Colour::Rgb;
    src.icc = profileOf(src.jpegSegments);
    return 0;
}

bool saveJpeg(const cv::Mat& img, const Source* src, std::vector<uchar>& out, std::string& /*note*/) {
    cv::Mat enc;
    switch (img.channels()) {
        case 1:
            enc = img;
            break;
        case 2:  // JPEG holds no alpha
            cv::extractChannel(img, enc, 0);
            break;
        case 3:
            enc = img;
            break;
        default:
            cv::cvtColor(img, enc, cv::COLOR_RGBA2RGB);
            break;
    }
    if (enc.depth() == CV_16U) enc.convertTo(enc, CV_8U, 1.0 / 257.0);
    // The file's own chroma sampling and no coarser tables than its own, so that a save loses as
    // little as the file already had.
    const int quality = src && src->jpegQuality > 0 ? src->jpegQuality : 95;
    const std::vector<std::pair<int, int>> none;
    std::vector<uchar> coded;
    // Sampling factors the decoder took but the encoder refuses give way to the encoder's own.
    if (!encode(enc, quality, src ? src->jpegSampling : none, coded) && !encode(enc, quality, none, coded))
        return false;
    if (src == nullptr || src->jpegSegments.empty()) {
        out.swap(coded);
        return true;
    }
    // The encoder's own APPn segments give way to the file's: its JFIF header to the file's (or
    // to none when the file had none, as camera files often do). The file's Adobe segment is
    // left out, since it describes the old coding's colour transform, and so are its
    // thumbnails and its index of further pictures.
    std::size_t i = 2;
    while (i + 4 <= coded.size() && coded[i] == 0xFF && isKept(coded[i + 1])) i += 2 + be16(&coded[i + 2]);
    if (i + 4 > coded.size()) return false;
    out.assign(coded.begin(), coded.begin() + 2);
    for (const auto& s : src->jpegSegments) {
        if (isAdobe(s) || isPictureIndex(s)) continue;
        const std::vector<uchar> kept = s[1] == 0xED ? withoutResourceThumbnails(s) : withoutExifThumbnail(s);
        out.insert(out.end(), kept.begin(), kept.end());
    }
    out.insert(out.end(), coded.begin() + i, coded.end());
    return true;
}

}  // namespace nxio
