#pragma once
// JPEG fixtures for the image module's tests, written and read with libjpeg itself: a chosen
// quality and chroma sampling, the coding a file holds, and EXIF blocks built byte by byte.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include <opencv2/core.hpp>

namespace jpegtest {

// Grey or red-green-blue 8-bit pixels coded baseline at `quality`, the first component sampled
// `h` x `v` times as often as the others; `tweak` may change the coding before it starts.
inline std::string writeJpeg(const cv::Mat& img, int quality, int h = 1, int v = 1,
                             const std::function<void(jpeg_compress_struct&)>& tweak = {}) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = static_cast<JDIMENSION>(img.cols);
    c.image_height = static_cast<JDIMENSION>(img.rows);
    c.input_components = img.channels();
    c.in_color_space = img.channels() == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.comp_info[0].h_samp_factor = h;
    c.comp_info[0].v_samp_factor = v;
    if (tweak) tweak(c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uchar*>(img.ptr(static_cast<int>(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char*>(mem), size);
    free(mem);
    return out;
}

// libjpeg's own tables (0 luminance, 1 chrominance) at `quality`, in natural order.
inline std::vector<int> libjpegTable(int quality, int which) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    c.in_color_space = JCS_RGB;
    c.input_components = 3;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    std::vector<int> t(c.quant_tbl_ptrs[which]->quantval, c.quant_tbl_ptrs[which]->quantval + DCTSIZE2);
    jpeg_destroy_compress(&c);
    return t;
}

// How a file is coded: each component's sampling factors and quantisation table.
struct Coding {
    std::vector<std::pair<int, int>> sampling;
    std::vector<std::vector<int>> tables;
};

inline Coding codingOf(const std::string& file) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const uchar*>(file.data()), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&d, TRUE);
    Coding k;
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& ci = d.comp_info[c];
        k.sampling.emplace_back(ci.h_samp_factor, ci.v_samp_factor);
        const JQUANT_TBL* q = d.quant_tbl_ptrs[ci.quant_tbl_no];
        k.tables.emplace_back(q->quantval, q->quantval + DCTSIZE2);
    }
    jpeg_destroy_decompress(&d);
    return k;
}

// A JPEG with an APP1 segment holding `payload` right after its start marker.
inline std::string withApp1(const std::string& jpeg, const std::string& payload) {
    const std::size_t len = payload.size() + 2;
    std::string seg = "\xFF\xE1";
    seg += static_cast<char>(len >> 8);
    seg += static_cast<char>(len & 0xFF);
    return jpeg.substr(0, 2) + seg + payload + jpeg.substr(2);
}

// The APP1 "Exif" segment's TIFF structure (after "Exif\0\0") of a JPEG, or empty.
inline std::string exifOf(const std::string& jpeg) {
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && static_cast<uchar>(jpeg[i]) == 0xFF) {
        const uchar m = static_cast<uchar>(jpeg[i + 1]);
        const std::size_t len = (static_cast<uchar>(jpeg[i + 2]) << 8) | static_cast<uchar>(jpeg[i + 3]);
        if (m == 0xDA) break;
        if (m == 0xE1 && jpeg.compare(i + 4, 6, std::string("Exif\0\0", 6)) == 0)
            return jpeg.substr(i + 10, len - 8);
        i += 2 + len;
    }
    return {};
}

// Little-endian TIFF structure written by hand: values and directories at chosen places.
struct LeTiff {
    std::string b = std::string("II*\0\x08\0\0\0", 8);
    void at(std::size_t o, const std::string& bytes) {
        if (b.size() < o + bytes.size()) b.resize(o + bytes.size(), '\0');
        b.replace(o, bytes.size(), bytes);
    }
    static std::string u16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
    static std::string u32(unsigned long v) { return u16(v & 0xFFFF) + u16(v >> 16); }
    struct Entry {
        unsigned tag, type;
        unsigned long count, value;  // the value itself when it fits four bytes, else its offset
    };
    // A directory at `o` and the offset of the next one.
    void ifd(std::size_t o, const std::vector<Entry>& entries, unsigned long next) {
        std::string d = u16(static_cast<unsigned>(entries.size()));
        for (const Entry& e : entries) d += u16(e.tag) + u16(e.type) + u32(e.count) + u32(e.value);
        at(o, d + u32(next));
    }
};

inline unsigned le16(const std::string& b, std::size_t o) {
    return static_cast<uchar>(b[o]) | (static_cast<uchar>(b[o + 1]) << 8);
}
inline unsigned long le32(const std::string& b, std::size_t o) {
    return le16(b, o) | (static_cast<unsigned long>(le16(b, o + 2)) << 16);
}

}  // namespace jpegtest
