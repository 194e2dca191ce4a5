// What the record of three channels cannot carry is kept by the module and written back: the
// transparency of PNG and TIFF files, the depth of bilevel and palette TIFF files, and only
// those tags of the source that read back. Refusals say why, and a file too large for any
// accepted picture is refused before it is read.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <png.h>
#include <tiffio.h>

#include <opencv2/core.hpp>

#include "iotest.h"
#include "jpegtest.h"
#include "nxsamples.h"

using iotest::bytesOf;
using iotest::Folder;
using iotest::writeFile;

namespace {

using Bytes = std::vector<uchar>;

// The shared test images beside the clone; empty when absent.
std::string corpus(const char* sub) {
    // The directory comes from NXIO_SHARED_DIR, a macro set by the build. An unreadable or absent
    // directory gives an empty string rather than a failure, so that a test can skip itself
    // instead of failing on a machine without the images.
    const std::string dir = std::string(NXIO_SHARED_DIR) + "/corpus/" + sub;
    return access(dir.c_str(), R_OK) == 0 ? dir : std::string();
}

// Names come in the order readdir gives them, which is not sorted. The length must exceed the
// suffix, so a file called just ".png" is passed over, and a directory that cannot be opened gives
// an empty list.
std::vector<std::string> filesIn(const std::string& dir, const char* suffix) {
    std::vector<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > std::strlen(suffix) &&
                n.compare(n.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
                out.push_back(dir + "/" + n);
        }
        closedir(d);
    }
    return out;
}

// Loads `path`, lets `edit` change the record's pixels, and saves over the file; the save's
// result (-1 for a refusal) and what it said on the standard error.
int loadEditSave(const std::string& path, const std::function<void(ImageIOInfo&)>& edit,
                 std::string* note = nullptr) {
    // The record passes from load through the edit to save with the same path, so the save finds
    // the source file still in place and can take from it what the record does not hold. An empty
    // `edit` tests a plain OK with nothing changed. The -2 of a failed load differs from both 0
    // and the -1 of a refusal, so a caller expecting either fails as well.
    ImageIOInfo info{};
    std::string why;
    if (iotest::load(path, info, &why) != 0) {
        ADD_FAILURE() << path << ": " << why;
        return -2;
    }
    if (edit) edit(info);
    // Capturing starts after the load, so `note` holds what the save said and nothing of the load.
    // GoogleTest allows one capture of the standard error at a time: a caller must not have one
    // running when it calls this.
    testing::internal::CaptureStderr();
    const int rc = iotest::save(path, info);
    const std::string said = testing::internal::GetCapturedStderr();
    if (note) *note = said;
    return rc;
}

// ---- PNG

void onPngError(png_structp p, png_const_charp) { png_longjmp(p, 1); }
// libpng hands over the coded file in pieces of varying length. They are appended to the vector
// given to png_set_write_fn, which therefore has to stay in place until png_write_end has
// returned.
void onPngWrite(png_structp p, png_bytep d, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
    out->insert(out->end(), d, d + n);
}

// Grey (1 channel) or RGB (3 channels) of `bits`, with the transparent colour `key` (grey, or
// red, green, blue) when given.
Bytes keyedPng(const cv::Mat& px, int bits, const std::vector<png_uint_16>& key) {
    // `px` holds one sample per element, below 8 bits too: a 4-bit grey of 6 is a byte of value 6.
    // A key for RGB needs three entries, one for grey is enough, and an empty key leaves the file
    // without a transparent colour.
    Bytes out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, nullptr);
    png_infop info = png_create_info_struct(p);
    // An error inside libpng ends in onPngError, which must not return and jumps back here with a
    // non-zero value. The jump target has to be set before the first call that can fail, and this
    // function must still be running when the jump comes.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return {};
    }
    png_set_write_fn(p, &out, onPngWrite, nullptr);
    const bool grey = px.channels() == 1;
    png_set_IHDR(p, info, px.cols, px.rows, bits, grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color_16 k{};
    // The transparent colour has to be set before png_write_info, which writes the chunks that
    // precede the pixels. Set later, it would not reach the file.
    if (!key.empty()) {
        k.gray = key[0];
        if (!grey) {
            k.red = key[0];
            k.green = key[1];
            k.blue = key[2];
        }
        png_set_tRNS(p, info, nullptr, 0, &k);
    }
    png_write_info(p, info);
    // Both settings change how the rows that follow are read from memory. Packing squeezes one
    // sample a byte into the file's 1, 2 or 4 bits. Swapping turns the little-endian 16-bit
    // samples of the matrix into PNG's big-endian order; without it 40000 (0x9C40) would be stored
    // as 0x409C, or 16540.
    if (bits < 8) png_set_packing(p);
    if (bits == 16) png_set_swap(p);
    for (int y = 0; y < px.rows; ++y) png_write_row(p, const_cast<png_bytep>(px.ptr(y)));
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return out;
}

// What libpng reads of a file: colour type and depth, the transparent colour, and every pixel
// as 8-bit red, green, blue and alpha (transparency applied).
struct PngLook {
    // A type of -1 means the file could not be opened and -2 that libpng gave up on it. Real
    // colour types start at 0, so `type >= 0` is the test for a picture that was read.
    int type = -1, bits = 0;
    bool key = false;
    png_color_16 keyValue{};
    std::vector<uchar> rgba;
};

PngLook lookAt(const std::string& path) {
    PngLook r;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return r;
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, nullptr);
    png_infop info = png_create_info_struct(p);
    // Errors while reading come back here, whether in the header or in a row. Both the libpng
    // structures and the file are released on this path, since the code at the end of the function
    // is then not reached.
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        std::fclose(f);
        r.type = -2;
        return r;
    }
    png_init_io(p, f);
    png_read_info(p, info);
    r.type = png_get_color_type(p, info);
    r.bits = png_get_bit_depth(p, info);
    png_bytep trans = nullptr;
    int n = 0;
    png_color_16p value = nullptr;
    // The key and the type are taken before the transformations below are applied, so they
    // describe the file and not the expanded rows. A palette file uses the same chunk for a list
    // of alphas, one per entry, and so does not count as having a transparent colour.
    if (png_get_tRNS(p, info, &trans, &n, &value) && r.type != PNG_COLOR_TYPE_PALETTE && value) {
        r.key = true;
        r.keyValue = *value;
    }
    // Together these bring whatever the file holds to four bytes a pixel. Expanding turns palettes
    // and low depths into 8-bit samples and the transparent colour into an alpha. Samples of 16
    // bits then lose their low byte, grey is repeated three times, and pictures that still have no
    // alpha get an opaque 0xFF. The buffer below is sized for exactly this form.
    png_set_expand(p);
    png_set_strip_16(p);
    png_set_gray_to_rgb(p);
    png_set_add_alpha(p, 0xFF, PNG_FILLER_AFTER);
    // An interlaced file is read in seven passes over the same rows, each adding pixels to what
    // the earlier ones left in the buffer; other files take one pass. The call has to come before
    // png_read_update_info, which fixes the row layout.
    const int passes = png_set_interlace_handling(p);
    png_read_update_info(p, info);
    const png_uint_32 w = png_get_image_width(p, info), h = png_get_image_height(p, info);
    r.rgba.resize(std::size_t(w) * h * 4);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y) png_read_row(p, &r.rgba[std::size_t(y) * w * 4], nullptr);
    png_destroy_read_struct(&p, &info, nullptr);
    std::fclose(f);
    return r;
}

// Alpha values of an 8-bit RGBA buffer.
std::vector<uchar> alphaOf(const std::vector<uchar>& rgba) {
    // The result has one value a pixel in row order, so that two files can be compared in their
    // transparency alone, where their colours are meant to differ.
    std::vector<uchar> a;
    for (std::size_t i = 3; i < rgba.size(); i += 4) a.push_back(rgba[i]);
    return a;
}

// ---- TIFF

struct TiffSpec {
    cv::Mat px;  // samples as stored: grey, grey and alpha, or palette indices (8-bit, one a pixel)
    // The depth has to suit `px`: 16 needs 16-bit elements, anything lower 8-bit ones. Below 8
    // bits each element still holds one sample, and packedRow joins them.
    int bits = 8;
    uint16_t photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_ADOBE_DEFLATE;
    // Three runs of 2^bits entries, the reds first, then the greens, then the blues, in 16-bit
    // values. writeTiff divides the length by three to find where the runs start. Empty means no
    // palette is written.
    std::vector<uint16_t> colormap;
    uint32_t privateTag = 0;  // a private ASCII tag of this number, value "x"
};

// Indices or samples below 8 bits packed, first pixel in the high bits.
std::vector<uchar> packedRow(const cv::Mat& px, int y, int bits) {
    // With 2 bits a sample, `per` is 4 and the sample at x = 5 goes to byte 1, shifted left by 8 -
    // 2 * (1 + 1) = 4, just after the one at x = 4, which is shifted by 6. A value that does not
    // fit its bits would spill into the pixel before it.
    const int per = 8 / bits;
    // The length is rounded up to whole bytes: 21 samples of 1 bit take 3 bytes, and the 3 bits
    // left over at the end stay zero.
    std::vector<uchar> row((px.cols + per - 1) / per, 0);
    for (int x = 0; x < px.cols; ++x)
        row[x / per] |= static_cast<uchar>(px.at<uchar>(y, x) << (8 - bits * (x % per + 1)));
    return row;
}

// The fixture is an ordinary one-page TIFF of interleaved samples in strips of 8 rows. A picture
// of 16 rows thus has two strips and one of 32 rows four, which matters to the tests that damage
// the first strip.
void writeTiff(const std::string& path, const TiffSpec& s) {
    static const TIFFFieldInfo privateField[] = {
        {65000, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("NxPrivate")}};
    TIFF* t = TIFFOpen(path.c_str(), "w");
    // A failed assertion leaves this function but not the test that called it, which goes on
    // without the fixture.
    ASSERT_NE(t, nullptr);
    // libtiff accepts a value for a tag it does not know only after the tag has been described to
    // it, so this must come before the TIFFSetField of 65000 below. The field takes a plain
    // string, with no count passed along.
    if (s.privateTag) TIFFMergeFieldInfo(t, privateField, 1);
    const int ch = s.px.channels();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.px.cols);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.px.rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, ch);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 8);
    // The second sample has to be declared as an alpha, and as one the grey is not multiplied by.
    // Undeclared, a reader would have an extra sample of no known meaning.
    if (ch == 2) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (!s.colormap.empty()) {
        const std::size_t n = s.colormap.size() / 3;
        TIFFSetField(t, TIFFTAG_COLORMAP, s.colormap.data(), s.colormap.data() + n,
                     s.colormap.data() + 2 * n);
    }
    if (s.privateTag) TIFFSetField(t, 65000, "x");
    for (int y = 0; y < s.px.rows; ++y) {
        // Each row is copied into a buffer of its own because TIFFWriteScanline takes a buffer
        // that is not const. The copy covers cols * elemSize bytes, so padding between the
        // matrix's rows does not get into the file.
        std::vector<uchar> row =
            s.bits < 8 ? packedRow(s.px, y, s.bits)
                       : std::vector<uchar>(s.px.ptr(y), s.px.ptr(y) + s.px.cols * s.px.elemSize());
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    TIFFWriteDirectory(t);
    TIFFClose(t);
}

// Returning 1 tells libtiff that the message has been dealt with, so it does not go on to the
// global handlers, which would print it. The tests thus count messages without putting them on the
// standard error.
int onTiffMessage(TIFF*, void* count, const char*, const char*, va_list) {
    ++*static_cast<int*>(count);
    return 1;
}

// What libtiff reads of a file: its layout, its samples unpacked to one value each, and how
// many warnings and errors reading it gave.
struct TiffLook {
    // A file that could not be opened leaves bits and samples at 0, photometric at -1 and `values`
    // empty, which no fixture matches.
    int bits = 0, samples = 0, photometric = -1, compression = 0, messages = 0;
    std::vector<unsigned> values;  // row after row, sample after sample
};

// This reader works on strips of interleaved samples. The unpacking loop takes w * samples values
// from a buffer of one scanline, which would hold a single plane in a planar file, and libtiff
// does not read scanlines from tiles. Tests with tiled or planar sources thus also depend on the
// save writing interleaved strips.
TiffLook lookAtTiff(const std::string& path) {
    TiffLook r;
    TIFFOpenOptions* o = TIFFOpenOptionsAlloc();
    // The handlers are attached before the file is opened, so complaints about the directory,
    // which is read while opening, are counted along with those about the pixels.
    TIFFOpenOptionsSetWarningHandlerExtR(o, onTiffMessage, &r.messages);
    TIFFOpenOptionsSetErrorHandlerExtR(o, onTiffMessage, &r.messages);
    TIFF* t = TIFFOpenExt(path.c_str(), "r", o);
    TIFFOpenOptionsFree(o);
    if (!t) return r;
    uint16_t v = 0;
    uint32_t w = 0, h = 0;
    // The defaulted form is needed for tags a file may leave out: a TIFF without them has 1 bit a
    // sample and one sample a pixel. Photometric has no default, so it is asked for plainly below
    // and stays -1 when absent.
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &v);
    r.bits = v;
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &v);
    r.samples = v;
    if (TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &v)) r.photometric = v;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &v);
    r.compression = v;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uchar> row(TIFFScanlineSize(t));
    for (uint32_t y = 0; y < h; ++y) {
        if (TIFFReadScanline(t, row.data(), y, 0) != 1) {
            // A row that fails to decode adds one to the count even if libtiff gave its own
            // message, and ends the reading. `values` is then too short, so the comparison with
            // the expected samples fails as well.
            ++r.messages;
            break;
        }
        // Below 8 bits, the byte is found first and then the position within it, counted from the
        // high end. For sample 3 of 4 bits: byte 3 * 4 / 8 = 1, shift 8 - 4 * (1 + 1) = 0, mask
        // 15, so the low half of the second byte. It undoes what packedRow does.
        for (uint32_t i = 0; i < w * r.samples; ++i) {
            if (r.bits == 16)
                r.values.push_back(reinterpret_cast<uint16_t*>(row.data())[i]);
            else if (r.bits == 8)
                r.values.push_back(row[i]);
            else
                r.values.push_back((row[i * r.bits / 8] >> (8 - r.bits * (i % (8 / r.bits) + 1))) &
                                   ((1 << r.bits) - 1));
        }
    }
    TIFFClose(t);
    return r;
}

// The order is that of TiffLook::values, row after row and sample after sample, so that a
// fixture's matrix and a file read back can be compared as whole vectors. Elements of low-depth
// fixtures are single samples already and need no unpacking.
std::vector<unsigned> valuesOf(const cv::Mat& m) {
    std::vector<unsigned> out;
    for (int y = 0; y < m.rows; ++y)
        for (int i = 0; i < m.cols * m.channels(); ++i)
            out.push_back(m.depth() == CV_16U ? m.ptr<uint16_t>(y)[i] : m.ptr<uchar>(y)[i]);
    return out;
}

// The red, green and blue the record holds at pixel `i`.
cv::Vec3i rgbAt(const ImageIOInfo& info, int x, int y) {
    // Rows are stepped by rowBytes and not by 3 * width, since a row may be longer than its
    // pixels. This reads the 8-bit buffer, so the record must be one of 8 bits a sample.
    const uchar* row = info.pixels8 + std::size_t(y) * info.rowBytes;
    return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
}

}  // namespace

TEST(ImageSaveKeeps, GreyAndRgbPngsKeepTheirTransparentColour) {
    Folder d;
    // 8 x 4 pictures whose left half is the transparent colour.
    struct Case {
        const char* what;
        int channels, bits;
        std::vector<png_uint_16> key;
        int keyScale;  // the key's sample in the record's units
    } cases[] = {{"grey 8", 1, 8, {90}, 1},
                 {"grey 4", 1, 4, {6}, 17},
                 {"grey 16", 1, 16, {40000}, 1},
                 {"rgb 8", 3, 8, {10, 20, 30}, 1}};
    // Each case runs twice from the same fixture: first saved unchanged, where the key has to
    // survive, then with one opaque pixel painted in the key's colour, where the key would make
    // that pixel transparent and an alpha channel has to take over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int depth = c.bits == 16 ? CV_16U : CV_8U;
        cv::Mat px(4, 8, CV_MAKETYPE(depth, c.channels));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                for (int k = 0; k < c.channels; ++k) {
                    // The 4-bit case takes its values modulo 15 to stay within the depth. There
                    // the right half meets the key as well, where x + y is 5, because 5 + 1 = 6.
                    // For this reason the expected transparency is read from the file before the
                    // save and not worked out from x. Pixel (7, 0), edited later, has the value 8
                    // and is opaque.
                    const int v = x < 4 ? c.key[k] : (x + y + k + 1) % (c.bits == 4 ? 15 : 200);
                    if (depth == CV_16U)
                        px.ptr<uint16_t>(y)[x * c.channels + k] = static_cast<uint16_t>(v);
                    else
                        px.ptr<uchar>(y)[x * c.channels + k] = static_cast<uchar>(v);
                }
        const std::string f =
            d / (std::string("k") + std::to_string(c.bits) + std::to_string(c.channels) + ".png");
        // The fixture is coded twice within one expression, once for its address and once for its
        // length. That works because the same input gives the same bytes and both temporaries live
        // until writeFile has returned.
        writeFile(f, std::string(reinterpret_cast<const char*>(keyedPng(px, c.bits, c.key).data()),
                                 keyedPng(px, c.bits, c.key).size()));
        const PngLook before = lookAt(f);
        ASSERT_TRUE(before.key);
        // Saved as loaded: the same colour type, depth, transparent colour and pixels.
        std::string note;
        EXPECT_EQ(loadEditSave(f, {}, &note), 0);
        PngLook after = lookAt(f);
        EXPECT_EQ(after.type, before.type);
        EXPECT_EQ(after.bits, before.bits);
        EXPECT_TRUE(after.key) << "the transparent colour was dropped";
        EXPECT_EQ(after.keyValue.gray, before.keyValue.gray);
        EXPECT_EQ(after.keyValue.red, before.keyValue.red);
        EXPECT_EQ(after.keyValue.blue, before.keyValue.blue);
        // lookAt reduces samples to 8 bits, so for the 16-bit case this compares the high bytes of
        // the pixels; the full 16 bits are checked for the key alone, by the lines above.
        EXPECT_EQ(after.rgba, before.rgba);
        EXPECT_EQ(note, "");
        // An opaque pixel given the transparent colour: the alpha is written instead of the key,
        // so that what was transparent stays so and nothing else becomes so.
        writeFile(f, std::string(reinterpret_cast<const char*>(keyedPng(px, c.bits, c.key).data()),
                                 keyedPng(px, c.bits, c.key).size()));
        const bool sixteen = c.bits == 16;
        EXPECT_EQ(loadEditSave(
                      f,
                      [&](ImageIOInfo& info) {
                          for (int k = 0; k < 3; ++k) {
                              // The record holds 4-bit greys widened to 8 bits, so the key has to
                              // be widened in the same way to hit the same colour: 6 * 17 = 102,
                              // which is 6 * 255 / 15. A grey key is repeated in red, green and
                              // blue.
                              const int v = c.key[c.channels == 1 ? 0 : k] * c.keyScale;
                              if (sixteen)
                                  info.pixels16[3 * 7 + k] = static_cast<uint16_t>(v);
                              else
                                  info.pixels8[3 * 7 + k] = static_cast<uchar>(v);
                          }
                      },
                      &note),
                  0);
        after = lookAt(f);
        EXPECT_FALSE(after.key);
        // The alpha bit of the colour type is tested rather than one type, so grey with alpha and
        // RGB with alpha are both accepted. What matters is that the mask still equals the one
        // before the save, with the repainted pixel opaque.
        EXPECT_TRUE(after.type & PNG_COLOR_MASK_ALPHA) << after.type;
        EXPECT_EQ(alphaOf(after.rgba), alphaOf(before.rgba));
        EXPECT_NE(note.find("the transparent colour no longer marks exactly the transparent pixels"),
                  std::string::npos)
            << note;
    }
}

TEST(ImageSaveKeeps, SixteenBitTransparentColoursSurviveARun) {
    // A stand-alone run hands the pixels to the window as planes of 0..32768, the engine holds
    // them below 32768, and they come back rounded: an odd transparent grey returns one step off
    // and full scale two steps lower, so the transparent pixels no longer show the key exactly.
    Folder d;
    // The RGB key joins an odd value, a very small one and full scale, so its three channels come
    // back from the planes with different errors and still have to be recognised as one key.
    struct Case {
        const char* what;
        int channels;
        std::vector<png_uint_16> key;
    } cases[] = {{"grey", 1, {1001}}, {"rgb", 3, {1001, 3, 65535}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The opaque greys start at 997 + 2 * 3 = 1003, two steps above the key of 1001. A match
        // made too loose in order to forgive the rounding would take some of them for transparent,
        // and the comparison of the alphas would show it.
        cv::Mat px(4, 8, CV_16UC(c.channels));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x)
                for (int k = 0; k < c.channels; ++k)
                    px.ptr<uint16_t>(y)[x * c.channels + k] =
                        static_cast<uint16_t>(x < 3 ? c.key[k] : 997 + 2 * x + 7 * y + k);
        const Bytes file = keyedPng(px, 16, c.key);
        const std::string f = d / (std::string(c.what) + ".png");
        writeFile(f, std::string(file.begin(), file.end()));
        const PngLook before = lookAt(f);
        std::string note;
        // Set once a sample comes back from the planes with another value. If the conversions were
        // exact for these pixels, the test would pass without having tried the case it is for, so
        // it requires this to be true at the end.
        bool moved = false;
        EXPECT_EQ(loadEditSave(
                      f,
                      [&](ImageIOInfo& info) {
                          for (int y = 0; y < info.height; ++y) {
                              // rowBytes counts bytes for 16-bit pictures too, so the row is found
                              // through a byte pointer and only then read as 16-bit samples.
                              // Adding rowBytes to pixels16 directly would step twice as far.
                              auto* row = reinterpret_cast<uint16_t*>(
                                  reinterpret_cast<uchar*>(info.pixels16) + std::size_t(y) * info.rowBytes);
                              for (int i = 0; i < 3 * info.width; ++i) {
                                  // The minimum stands for the engine's limit: full scale becomes
                                  // 32768 as a plane value and is held at 32767 before it is
                                  // turned back. The other samples are affected by the
                                  // conversions' rounding alone.
                                  const uint16_t back =
                                      nxPlaneToSample16(std::min<uint16_t>(nxSample16ToPlane(row[i]), 32767));
                                  moved = moved || back != row[i];
                                  row[i] = back;
                              }
                          }
                      },
                      &note),
                  0);
        EXPECT_TRUE(moved) << "the fixture does not show the planes' rounding";
        const PngLook after = lookAt(f);
        EXPECT_EQ(after.type, before.type);
        EXPECT_EQ(after.bits, 16);
        EXPECT_TRUE(after.key) << "the transparent colour was replaced by an alpha channel";
        EXPECT_EQ(after.keyValue.gray, before.keyValue.gray);
        EXPECT_EQ(after.keyValue.red, before.keyValue.red);
        EXPECT_EQ(after.keyValue.green, before.keyValue.green);
        EXPECT_EQ(after.keyValue.blue, before.keyValue.blue);
        // The alphas are compared and not the colours, because the round trip through the planes
        // has changed the samples themselves.
        EXPECT_EQ(alphaOf(after.rgba), alphaOf(before.rgba));
        EXPECT_EQ(note, "");
    }
}

TEST(ImageSaveKeeps, AGreyPngThatGainsColoursKeepsItsTransparency) {
    // Grey, its left half the transparent grey 90; the result gets a red pixel in the right half.
    Folder d;
    // The right half starts at 20 * 4 = 80 and goes 80 to 83, then 100 and up, so it misses 90.
    // The key therefore marks exactly the left half before the edit.
    cv::Mat px(4, 8, CV_8U);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) px.at<uchar>(y, x) = static_cast<uchar>(x < 4 ? 90 : 20 * x + y);
    const Bytes file = keyedPng(px, 8, {90});
    const std::string f = d / "grey.png";
    struct Case {
        const char* what;
        bool greyKeyInTheRightHalf;
        int type;
        bool key;
        const char* note;
    } cases[] = {{"the key still marks the transparent pixels", false, PNG_COLOR_TYPE_RGB, true,
                  "the result has colours: the grey file was saved as RGB\n"},
                 {"an opaque pixel turned the transparent grey", true, PNG_COLOR_TYPE_RGB_ALPHA, false,
                  "the result has colours: the grey file was saved as RGB; the transparent colour no longer "
                  "marks exactly the transparent pixels: the file was saved with an alpha channel\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(f, std::string(file.begin(), file.end()));
        const PngLook before = lookAt(f);
        std::string note;
        EXPECT_EQ(loadEditSave(
                      f,
                      [&](ImageIOInfo& info) {
                          // Pixels 6 and 7 of the first row lie in the opaque half. Making pixel 6
                          // red means the result no longer fits a grey file. In the second case
                          // pixel 7 also takes the transparent grey, and then the key cannot tell
                          // it from the left half.
                          uchar* p = info.pixels8 + 3 * 6;
                          p[0] = 255, p[1] = 0, p[2] = 0;
                          if (c.greyKeyInTheRightHalf) std::memset(info.pixels8 + 3 * 7, 90, 3);
                      },
                      &note),
                  0);
        const PngLook after = lookAt(f);
        EXPECT_EQ(after.type, c.type);
        EXPECT_EQ(after.key, c.key);
        // A grey key has to be rewritten for the new colour type: the single value 90 becomes the
        // colour (90, 90, 90).
        if (c.key) {
            EXPECT_EQ(after.keyValue.red, 90);
            EXPECT_EQ(after.keyValue.green, 90);
            EXPECT_EQ(after.keyValue.blue, 90);
        }
        EXPECT_EQ(alphaOf(after.rgba), alphaOf(before.rgba));
        EXPECT_NE(note.find(c.note), std::string::npos) << note;
    }
}

TEST(ImageSaveKeeps, EveryPictureOfThePngSuiteComesBackAsItWas) {
    const std::string dir = corpus("png");
    if (dir.empty()) GTEST_SKIP() << "the PNG suite is not beside the source tree";
    Folder d;
    int keyed = 0;
    for (const std::string& src : filesIn(dir, ".png")) {
        SCOPED_TRACE(src);
        const std::string f = d / "copy.png";
        writeFile(f, bytesOf(src));
        const PngLook before = lookAt(f);
        // A picture libpng itself cannot read ends the test here, since there is nothing to
        // compare the saved copy with. The directory is thus expected to hold readable files.
        ASSERT_GE(before.type, 0);
        // The count makes sure, after the loop, that the transparent colour was tried at all. With
        // no keyed file in the directory the comparisons of `key` would hold without proving
        // anything.
        keyed += before.key;
        ASSERT_EQ(loadEditSave(f, {}), 0);
        const PngLook after = lookAt(f);
        EXPECT_EQ(after.type, before.type);
        EXPECT_EQ(after.key, before.key);
        EXPECT_EQ(after.rgba, before.rgba) << "transparency or colours changed";
    }
    EXPECT_GT(keyed, 0) << "the suite has no file with a transparent colour";
}

TEST(ImageSaveKeeps, GreyTiffWithAlphaKeepsItsAlphaAndDepth) {
    Folder d;
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        TiffSpec s;
        s.bits = bits;
        s.px.create(6, 10, CV_MAKETYPE(bits == 16 ? CV_16U : CV_8U, 2));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 10; ++x) {
                // The first three columns are fully transparent yet mostly keep a grey above zero,
                // so a save that blanked the colours under an alpha of 0 would be noticed. The
                // grey reaches 9 * 1000 + 5 * 37 = 9185; divided by 40 that is 229, which still
                // fits 8 bits.
                const int grey = 1000 * x + 37 * y, alpha = x < 3 ? 0 : (x * 25) % 256;
                if (bits == 16) {
                    s.px.ptr<uint16_t>(y)[2 * x] = static_cast<uint16_t>(grey + 20000);
                    // Multiplying by 257 spreads an 8-bit alpha over 16 bits with both ends kept:
                    // 0 stays 0 and 255 would become 65535.
                    s.px.ptr<uint16_t>(y)[2 * x + 1] = static_cast<uint16_t>(alpha * 257);
                } else {
                    s.px.ptr<uchar>(y)[2 * x] = static_cast<uchar>(grey / 40);
                    s.px.ptr<uchar>(y)[2 * x + 1] = static_cast<uchar>(alpha);
                }
            }
        const std::string f = d / ("ga" + std::to_string(bits) + ".tif");
        writeTiff(f, s);
        ImageIOInfo info{};
        ASSERT_EQ(iotest::load(f, info), 0);
        ASSERT_EQ(info.bitsPerSample, bits);
        // The grey handed out as red, green and blue, at the file's depth.
        const unsigned first = bits == 16 ? info.pixels16[3 * 4] : info.pixels8[3 * 4];
        EXPECT_EQ(first, valuesOf(s.px)[2 * 4]);
        EXPECT_EQ(loadEditSave(f, {}), 0);
        const TiffLook back = lookAtTiff(f);
        EXPECT_EQ(back.samples, 2) << "the alpha was dropped";
        EXPECT_EQ(back.bits, bits);
        EXPECT_EQ(back.values, valuesOf(s.px));
        EXPECT_EQ(back.messages, 0);
    }
}

// Red, green, blue and perhaps alpha (of the kind given) in strips, planes or tiles.
void writeRgbaTiff(const std::string& path, const cv::Mat& px, uint16_t extra, bool planar, bool tiled) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    const int bits = px.depth() == CV_16U ? 16 : 8, bytes = bits / 8;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, px.cols);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, px.rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    const int ch = px.channels();
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, ch);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    if (ch == 4) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    // A planar file is written as `ch` planes of one sample a pixel, an interleaved one as a
    // single plane of `ch` samples. With these two numbers the same loops serve both: `s` picks
    // the plane, and `per` is how many samples are copied at once.
    const int planes = planar ? ch : 1, per = planar ? 1 : ch;
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        // TIFF wants tile sides that are multiples of 16, and tiles at the right and bottom edge
        // are stored whole. The buffer is reused from tile to tile, so beyond the picture's edge
        // an edge tile holds what the one before left there; those samples are not part of the
        // picture.
        std::vector<uchar> tile(16 * 16 * per * bytes, 0);
        for (int s = 0; s < planes; ++s)
            for (int y0 = 0; y0 < px.rows; y0 += 16)
                for (int x0 = 0; x0 < px.cols; x0 += 16) {
                    // The copy stops at the picture's edge. With 37 columns the third tile starts
                    // at x = 32 and takes 5 columns from the matrix, where running on to 16 would
                    // read beyond the row.
                    for (int y = 0; y < 16 && y0 + y < px.rows; ++y)
                        for (int x = 0; x < 16 && x0 + x < px.cols; ++x)
                            std::memcpy(&tile[((y * 16 + x) * per) * bytes],
                                        px.ptr(y0 + y) + ((x0 + x) * ch + s) * bytes, per * bytes);
                    TIFFWriteTile(t, tile.data(), x0, y0, 0, static_cast<uint16_t>(s));
                }
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
        std::vector<uchar> row(px.cols * per * bytes);
        // The planes are written one after another, each from its first row to its last, so a
        // strip is complete before the next one is begun.
        for (int s = 0; s < planes; ++s)
            for (int y = 0; y < px.rows; ++y) {
                for (int x = 0; x < px.cols; ++x)
                    std::memcpy(&row[x * per * bytes], px.ptr(y) + (x * ch + s) * bytes, per * bytes);
                TIFFWriteScanline(t, row.data(), y, static_cast<uint16_t>(s));
            }
    }
    TIFFWriteDirectory(t);
    TIFFClose(t);
}

TEST(ImageSaveKeeps, RgbaTiffsHandOutStraightColoursAndKeepTheirKindOfAlpha) {
    // Straight colours whatever the layout and the kind of alpha: an unassociated alpha's colours
    // come out as they are, not multiplied by the alpha, an associated alpha's divided by it (as
    // viewers show them), planes of 16 bits as planes, and an OK writes every sample back as it
    // was.
    Folder d;
    int n = 0;
    for (int bits : {8, 16})
        for (uint16_t extra : {EXTRASAMPLE_UNASSALPHA, EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNSPECIFIED})
            for (int layout = 0; layout < 3; ++layout) {
                const bool planar = layout == 1, tiled = layout == 2;
                SCOPED_TRACE(std::to_string(bits) + " bits, " +
                             (extra == EXTRASAMPLE_UNASSALPHA   ? "unassociated"
                              : extra == EXTRASAMPLE_ASSOCALPHA ? "associated"
                                                                : "no alpha") +
                             ", " +
                             (planar  ? "planar"
                              : tiled ? "tiled"
                                      : "strips"));
                const int full = bits == 16 ? 65535 : 255;
                // EXTRASAMPLE_UNSPECIFIED serves here as the mark for a picture of three channels.
                // No extra sample is declared in that case, and the check of the kind of alpha at
                // the end of the loop is skipped.
                const int ch = extra == EXTRASAMPLE_UNSPECIFIED ? 3 : 4;
                // A size of 37 x 21 is no multiple of the 16-pixel tiles, nor are its 21 rows one
                // of the 4-row strips, so the last tiles and the last strip are partly filled in
                // these layouts.
                cv::Mat px(21, 37, CV_MAKETYPE(bits == 16 ? CV_16U : CV_8U, ch));
                for (int y = 0; y < px.rows; ++y)
                    for (int x = 0; x < px.cols; ++x) {
                        // Alpha from 0 to full across; an associated colour is no more than its alpha.
                        const int a = full * x / (px.cols - 1);
                        const int v[4] = {full, full / 2 + y, full / 5, a};
                        for (int k = 0; k < ch; ++k) {
                            // Colour and alpha are scaled by the same fraction x / 36, both
                            // rounded down, so no stored colour exceeds its alpha. At x = 18 with
                            // 8 bits the alpha is 255 * 18 / 36 = 127, and full red is stored as
                            // 127 too.
                            const int s =
                                k < 3 && extra == EXTRASAMPLE_ASSOCALPHA ? v[k] * x / (px.cols - 1) : v[k];
                            if (bits == 16)
                                px.ptr<uint16_t>(y)[ch * x + k] = static_cast<uint16_t>(s);
                            else
                                px.ptr<uchar>(y)[ch * x + k] = static_cast<uchar>(s);
                        }
                    }
                const std::string f = d / ("rgba" + std::to_string(n++) + ".tif");
                writeRgbaTiff(f, px, extra, planar, tiled);
                ImageIOInfo info{};
                ASSERT_EQ(iotest::load(f, info), 0);
                ASSERT_EQ(info.bitsPerSample, bits);
                // The points are chosen for the tiled layout: columns 0 and 1 lie in the first
                // tile, 18 in the second and 36, the last one, in the third, while row 20 is the
                // last row and lies in the second row of tiles.
                for (int y : {0, 20})
                    for (int x : {0, 1, 18, 36})
                        for (int k = 0; k < 3; ++k) {
                            const unsigned got =
                                bits == 16 ? reinterpret_cast<const uint16_t*>(
                                                 reinterpret_cast<uchar*>(info.pixels16) +
                                                 std::size_t(y) * info.rowBytes)[3 * x + k]
                                           : info.pixels8[std::size_t(y) * info.rowBytes + 3 * x + k];
                            const unsigned stored =
                                bits == 16 ? px.ptr<uint16_t>(y)[ch * x + k] : px.ptr<uchar>(y)[ch * x + k];
                            // The division is done in integers before the result becomes a double,
                            // so `a` is exactly the alpha stored in the file. At x = 1, y = 0 with
                            // 8 bits the alpha is 7 and green is stored as 127 / 36 = 3, which
                            // gives 3 * 255 / 7 = 109 rather than the 127 it was made from. An
                            // alpha of 0 has no straight colour and counts as black.
                            const double a = full * x / (px.cols - 1);
                            const unsigned want = extra != EXTRASAMPLE_ASSOCALPHA ? stored
                                                  : a == 0
                                                      ? 0
                                                      : static_cast<unsigned>(std::lround(stored * full / a));
                            EXPECT_EQ(got, want) << "x " << x << ", y " << y << ", channel " << k;
                        }
                // An exact return is possible for associated alpha although the straight colours
                // are rounded: green 109 at alpha 7 gives 109 * 7 / 255 = 2.99, which rounds to
                // the stored 3. In the fully transparent column the stored colours are 0, so
                // nothing is lost there either.
                EXPECT_EQ(loadEditSave(f, {}), 0);
                const TiffLook back = lookAtTiff(f);
                EXPECT_EQ(back.samples, ch);
                EXPECT_EQ(back.bits, bits);
                EXPECT_EQ(back.values, valuesOf(px));
                EXPECT_EQ(back.messages, 0);
                if (ch == 3) continue;
                // lookAtTiff tells that there is a fourth sample but not of which kind, so the
                // file is opened once more. `kinds` points into libtiff's own memory and has to be
                // looked at before TIFFClose.
                TIFF* t = TIFFOpen(f.c_str(), "r");
                ASSERT_NE(t, nullptr);
                uint16_t count = 0, *kinds = nullptr;
                ASSERT_EQ(TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &kinds), 1);
                ASSERT_EQ(count, 1);
                EXPECT_EQ(kinds[0], extra);
                TIFFClose(t);
            }
}

TEST(ImageSaveKeeps, BilevelTiffStaysBilevelWhileEverySampleIsBlackOrWhite) {
    Folder d;
    struct Case {
        const char* what;
        uint16_t photometric, compression;
    } cases[] = {{"white is zero, fax group 4", PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4},
                 {"black is zero, packbits", PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TiffSpec s;
        s.bits = 1;
        s.photometric = c.photometric;
        s.compression = c.compression;
        s.px.create(16, 21, CV_8U);
        // Pixel 0 of the first row gets the sample 1 and pixel 1 the sample 0, which the checks
        // below rely on. A row of 21 pixels does not fill its third byte.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 21; ++x) s.px.at<uchar>(y, x) = static_cast<uchar>((x * x + y) % 3 == 0);
        const std::string f = d / "fax.tif";
        writeTiff(f, s);
        // Sample 1 is black where white is zero.
        ImageIOInfo info{};
        ASSERT_EQ(iotest::load(f, info), 0);
        // `ink` is the 8-bit level that a stored 1 loads as: 0 where white is zero, 255 where
        // black is zero. The expectations and the edit are written in terms of it, so the same
        // lines serve both cases.
        const int ink = c.photometric == PHOTOMETRIC_MINISWHITE ? 0 : 255;
        EXPECT_EQ(rgbAt(info, 0, 0), cv::Vec3i(ink, ink, ink));
        EXPECT_EQ(rgbAt(info, 1, 0), cv::Vec3i(255 - ink, 255 - ink, 255 - ink));
        // Unchanged, and with one pixel turned from white to black: still 1 bit and the file's
        // coding.
        for (bool turn : {false, true}) {
            // The file is written anew for each round, since the save before has replaced it.
            writeTiff(f, s);
            std::string note;
            EXPECT_EQ(loadEditSave(
                          f,
                          [&](ImageIOInfo& i) {
                              // Giving pixel 1 the level of `ink` turns its stored sample from 0
                              // into 1, whichever way round the photometric has it. That is white
                              // to black in the first case and black to white in the second.
                              if (turn) std::memset(i.pixels8 + 3, ink, 3);
                          },
                          &note),
                      0);
            cv::Mat want = s.px.clone();
            want.at<uchar>(0, 1) = turn ? 1 : 0;
            const TiffLook back = lookAtTiff(f);
            EXPECT_EQ(back.bits, 1) << "a bilevel picture was saved with 8 bits a sample";
            EXPECT_EQ(back.photometric, c.photometric);
            EXPECT_EQ(back.compression, c.compression);
            EXPECT_EQ(back.values, valuesOf(want));
            EXPECT_EQ(note, "");
        }
        // A grey level between: 8 bits, and the save says so.
        writeTiff(f, s);
        std::string note;
        EXPECT_EQ(loadEditSave(
                      f, [](ImageIOInfo& i) { std::memset(i.pixels8, 128, 3); }, &note),
                  0);
        // One grey sample is enough to give up the 1-bit form for the whole picture. The
        // photometric stays as it was: where white is zero, the level 128 is stored as its
        // opposite, 255 - 128 = 127.
        const TiffLook back = lookAtTiff(f);
        EXPECT_EQ(back.bits, 8);
        ASSERT_FALSE(back.values.empty());
        EXPECT_EQ(back.values[0], c.photometric == PHOTOMETRIC_MINISWHITE ? 127u : 128u);
        EXPECT_NE(note.find("grey levels between black and white"), std::string::npos) << note;
    }
}

TEST(ImageSaveKeeps, GreyTiffsOfTwoAndFourBitsLoadWidenedAndKeepTheirDepth) {
    Folder d;
    for (int bits : {2, 4}) {
        for (uint16_t photometric : {PHOTOMETRIC_MINISBLACK, PHOTOMETRIC_MINISWHITE}) {
            SCOPED_TRACE(std::to_string(bits) +
                         (photometric == PHOTOMETRIC_MINISWHITE ? " white is zero" : ""));
            const int top = (1 << bits) - 1;
            TiffSpec s;
            s.bits = bits;
            s.photometric = photometric;
            s.px.create(3, 11, CV_8U);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 11; ++x)
                    s.px.at<uchar>(y, x) = static_cast<uchar>((x + 2 * y) % (top + 1));
            const std::string f = d / "low.tif";
            writeTiff(f, s);
            ImageIOInfo info{};
            testing::internal::CaptureStderr();
            ASSERT_EQ(iotest::load(f, info), 0);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            // Sample v is grey v x 255 / top, or its opposite where white is zero.
            for (int x : {0, 1, 5, 10}) {
                // In row 1 the sample is x + 2, modulo the number of levels. With 4 bits and x = 5
                // it is 7, which loads as 7 * 255 / 15 = 119, or as 8 * 17 = 136 where white is
                // zero. The division leaves no remainder, since 255 is a multiple of both 3 and
                // 15.
                const int v = s.px.at<uchar>(1, x),
                          g = (photometric == PHOTOMETRIC_MINISWHITE ? top - v : v) * 255 / top;
                EXPECT_EQ(rgbAt(info, x, 1), cv::Vec3i(g, g, g)) << x;
            }
            EXPECT_EQ(loadEditSave(f, {}), 0);
            const TiffLook back = lookAtTiff(f);
            EXPECT_EQ(back.bits, bits);
            EXPECT_EQ(back.photometric, photometric);
            EXPECT_EQ(back.values, valuesOf(s.px));
        }
    }
}

TEST(ImageSaveKeeps, PaletteTiffsOfEveryDepthLoadInTheirColoursAndSaveAsPalettes) {
    Folder d;
    for (int bits : {1, 2, 4, 8}) {
        SCOPED_TRACE(bits);
        const int entries = 1 << bits;
        TiffSpec s;
        s.bits = bits;
        s.photometric = PHOTOMETRIC_PALETTE;
        s.colormap.resize(3 * entries);
        // Entry k: red 4000 k + 300, green 65535 - 3000 k, blue 9000 (k % 7), 16 bits.
        for (int k = 0; k < entries; ++k) {
            // The remainders keep the entries within 16 bits for the larger palettes: red would
            // pass 65535 from k = 17 on. Red, green and blue follow different rules, so exchanged
            // channels would show as wrong colours.
            s.colormap[k] = static_cast<uint16_t>((4000 * k + 300) % 65536);
            s.colormap[entries + k] = static_cast<uint16_t>(65535 - (3000 * k) % 65536);
            s.colormap[2 * entries + k] = static_cast<uint16_t>(9000 * (k % 7));
        }
        s.px.create(5, 13, CV_8U);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 13; ++x) s.px.at<uchar>(y, x) = static_cast<uchar>((3 * x + y) % entries);
        const std::string f = d / ("p" + std::to_string(bits) + ".tif");
        writeTiff(f, s);
        ImageIOInfo info{};
        testing::internal::CaptureStderr();
        // The result is kept in a variable so that the capture is closed before the assertion on
        // it. An assertion that left the test with the capture still open would break the next
        // test that starts one.
        const int rc = iotest::load(f, info);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "")
            << "the decoder's messages reached the standard error";
        ASSERT_EQ(rc, 0);
        for (int x : {0, 1, 5, 12}) {
            // For entry 1 the colour (4300, 62535, 9000) loads as (16, 244, 35). The test works
            // the colour out from the palette it wrote, so it covers the unpacking of the index as
            // well as the lookup.
            const int k = s.px.at<uchar>(2, x);
            // 16-bit entries taken to 8 bits by their high byte.
            EXPECT_EQ(rgbAt(info, x, 2), cv::Vec3i(s.colormap[k] >> 8, s.colormap[entries + k] >> 8,
                                                   s.colormap[2 * entries + k] >> 8))
                << x;
        }
        EXPECT_EQ(loadEditSave(f, {}), 0);
        const TiffLook back = lookAtTiff(f);
        EXPECT_EQ(back.photometric, PHOTOMETRIC_PALETTE);
        EXPECT_EQ(back.bits, bits);
        // The indices have to come back and not only the colours they stand for, so a palette that
        // was rebuilt in another order would fail here.
        EXPECT_EQ(back.values, valuesOf(s.px));
    }
}

TEST(ImageSaveKeeps, OnlyTagsThatReadBackAreCopied) {
    Folder d;
    TiffSpec s;
    s.px = cv::Mat(4, 6, CV_8U, cv::Scalar(77));
    s.privateTag = 65000;
    const std::string f = d / "tag0.tif";
    writeTiff(f, s);
    // The private entry made a damaged one: tag 0, type 0, no values.
    std::string b = bytesOf(f);
    // The helpers below read numbers low byte first. libtiff writes in the byte order of the
    // machine, so on a big-endian one the test stops here instead of patching the wrong bytes.
    ASSERT_EQ(b.substr(0, 2), "II");
    // Both helpers read from `b` by reference, so they follow whatever file was last put in it,
    // and they do no range check of their own.
    auto u16 = [&](std::size_t o) { return unsigned(uchar(b[o])) | unsigned(uchar(b[o + 1])) << 8; };
    auto u32 = [&](std::size_t o) { return u16(o) | u16(o + 2) << 16; };
    // This lambda replaces `b` with the file it is given, because the helpers read from there;
    // offsets taken from the earlier content do not hold afterwards. It walks the first directory,
    // whose offset is at byte 4: a 2-byte count, then entries of 12 bytes that begin with the tag
    // and the type. Entry 1 thus has its tag at ifd + 14 and its type at ifd + 16.
    auto entries = [&](const std::string& file) {
        b = file;
        std::vector<std::pair<unsigned, unsigned>> tags;  // tag, type
        const std::size_t ifd = u32(4);
        for (unsigned k = 0; k < u16(ifd); ++k)
            tags.emplace_back(u16(ifd + 2 + 12 * k), u16(ifd + 4 + 12 * k));
        return tags;
    };
    const std::size_t ifd = u32(4);
    bool patched = false;
    for (unsigned k = 0; k < u16(ifd); ++k) {
        const std::size_t e = ifd + 2 + 12 * k;
        if (u16(e) == 65000) {
            // The entry is blanked but the directory's count is left alone, so the reader still
            // meets it as one of the entries and the others stay where they are.
            std::memset(&b[e], 0, 12);
            patched = true;
        }
    }
    // If the private tag had not reached the file, nothing would have been damaged and the checks
    // below would pass for the wrong reason.
    ASSERT_TRUE(patched);
    writeFile(f, b);
    EXPECT_EQ(loadEditSave(f, {}), 0);
    for (const auto& t : entries(bytesOf(f))) {
        EXPECT_NE(t.first, 0u) << "the damaged tag 0 was copied";
        EXPECT_GE(t.second, 1u) << "an entry of no type was written, tag " << t.first;
    }
    const TiffLook back = lookAtTiff(f);
    EXPECT_EQ(back.messages, 0) << "the saved file reads badly";
    EXPECT_EQ(back.values, valuesOf(s.px));
}

TEST(ImageLoadRefuses, RefusalsSayWhyInTheUsersWords) {
    Folder d;
    // An ISO media file of the HEIC brand.
    const std::string heic = std::string("\0\0\0\x18", 4) + "ftypheic" + std::string("\0\0\0\0mif1heic", 12);
    writeFile(d / "phone.jpg", heic + std::string(100, '\0'));
    // A TIFF of 64-bit floating-point samples.
    {
        TIFF* t = TIFFOpen((d / "float.tif").c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 64);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        const double row[4] = {0.0, 0.25, 0.5, 1.0};
        for (int y = 0; y < 2; ++y) TIFFWriteScanline(t, const_cast<double*>(row), y, 0);
        TIFFWriteDirectory(t);
        TIFFClose(t);
    }
    // RGB TIFFs of five samples a pixel and of two, which the decoder refuses with messages of
    // its own.
    TiffSpec rgb;
    rgb.photometric = PHOTOMETRIC_RGB;
    rgb.px = cv::Mat(4, 6, CV_8UC(5));
    rgb.px.setTo(7);
    writeTiff(d / "rgb5.tif", rgb);
    // Two samples are one too few for RGB, and writeTiff also declares the second of two as an
    // alpha, which leaves a single colour sample where three are due.
    rgb.px = cv::Mat(4, 6, CV_8UC2, cv::Scalar::all(7));
    writeTiff(d / "rgb2.tif", rgb);
    // JPEGs that end after their start marker, or one byte later.
    writeFile(d / "two.jpg", "\xFF\xD8");
    writeFile(d / "three.jpg", "\xFF\xD8\xFF");
    struct Case {
        const char* name;
        const char* why;
    } cases[] = {
        {"phone.jpg", "HEIC photographs are not supported"},
        {"float.tif", "the picture has 64-bit floating-point samples, which are not supported"},
        {"rgb5.tif", "the picture has 5 samples a pixel; only red, green, blue and alpha are supported"},
        {"rgb2.tif", "the picture data is damaged or uses a coding that is not supported"},
        {"two.jpg", "the file is cut short: it holds only the start of a JPEG picture"},
        {"three.jpg", "the file is cut short: it holds only the start of a JPEG picture"}};
    for (const Case& c : cases) {
        // The capture closes around each single refusal, so that a decoder's own message is
        // charged to the file that caused it. The reason has to be returned to the caller and not
        // printed.
        testing::internal::CaptureStderr();
        EXPECT_EQ(iotest::loadRefusal(d / c.name), c.why);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
    }
    // A save to a name of no format the module writes.
    std::vector<uchar> px(3 * 2 * 2, 9);
    ImageIOInfo info{};
    info.pixels8 = px.data();
    info.rowBytes = 6;
    info.width = info.height = 2;
    info.bitsPerSample = 8;
    std::string why;
    EXPECT_EQ(iotest::save(d / "out.bmp", info, &why), -1);
    EXPECT_EQ(why, "only files named .tif, .tiff, .png, .jpg or .jpeg can be written");
}

TEST(ImageLoadRefuses, ACompressionLibtiffCannotDecodeIsRefusedRatherThanLoadedBlank) {
    // An RGB TIFF whose compression value is changed to one libtiff does not decode (JPEG 2000).
    Folder d;
    TiffSpec s;
    s.compression = COMPRESSION_NONE;
    s.photometric = PHOTOMETRIC_RGB;
    s.px.create(16, 24, CV_8UC3);
    // The matrix was just created and so is one unbroken block, which lets a single index run over
    // its samples. The remainder by 251 keeps them in a byte while rows and channels do not repeat
    // in step.
    for (int i = 0; i < 16 * 24 * 3; ++i) s.px.data[i] = static_cast<uchar>((i * 7) % 251);
    const std::string f = d / "j2k.tif";
    writeTiff(f, s);
    std::string b = bytesOf(f);
    ASSERT_EQ(b.substr(0, 2), "II");
    auto u16 = [&](std::size_t o) { return unsigned(uchar(b[o])) | unsigned(uchar(b[o + 1])) << 8; };
    const std::size_t ifd = u16(4) | u16(6) << 16;
    bool patched = false;
    for (unsigned k = 0; k < u16(ifd); ++k) {
        const std::size_t e = ifd + 2 + 12 * k;
        if (u16(e) == TIFFTAG_COMPRESSION) {
            // The value of an entry starts at its byte 8, and a 16-bit value fills the first two
            // of the four bytes there, low byte first: 34712 is 0x8798, so 0x98 and then 0x87. The
            // pixel data stays uncompressed; it is the directory's claim alone that changes.
            b[e + 8] = static_cast<char>(34712 & 0xFF);
            b[e + 9] = static_cast<char>(34712 >> 8);
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    writeFile(f, b);
    // The reason has to name the compression's number, which proves that the refusal came from the
    // changed entry and not from pixels that failed to decode.
    EXPECT_EQ(iotest::loadRefusal(f), "the TIFF's compression (34712) is not supported");
}

TEST(ImageLoadRefuses, GarbledCodedDataIsRefusedRatherThanLoadedAsNoise) {
    // An LZW-coded strip of which 38 bytes are overwritten: libtiff reports the bad codes, but
    // the decoder hands out a picture.
    Folder d;
    TiffSpec s;
    s.compression = COMPRESSION_LZW;
    s.photometric = PHOTOMETRIC_RGB;
    s.px.create(16, 24, CV_8UC3);
    for (int i = 0; i < 16 * 24 * 3; ++i) s.px.data[i] = static_cast<uchar>((i * 7) % 251);
    const std::string f = d / "lzw.tif";
    writeTiff(f, s);
    // Loading the undamaged file first shows that the later refusal is due to the overwritten
    // bytes and not to the way the fixture was made.
    EXPECT_EQ(iotest::loadRefusal(f), "loaded");
    TIFF* t = TIFFOpen(f.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint64_t* offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets));
    // The offset is copied out before the file is closed, since the array belongs to libtiff and
    // goes with it.
    const uint64_t at = offsets[0];
    TIFFClose(t);
    std::string b = bytesOf(f);
    // The first two bytes stay, so the strip still opens with its LZW clear code and is taken for
    // valid data at first. The codes of all ones that follow name table entries that do not exist
    // yet. Strips have 8 rows here, so the second half of the picture is intact and a decoder has
    // something to hand out.
    for (uint64_t i = at + 2; i < at + 40; ++i) b[i] = static_cast<char>(0xFF);
    writeFile(f, b);
    EXPECT_EQ(
        iotest::loadRefusal(f),
        "the picture data is damaged or uses a coding that is not supported, and parts of it would be lost");
    // A refusal must leave the file as it was found, damaged bytes included.
    EXPECT_EQ(bytesOf(f), b);
}

TEST(ImageLoadRefuses, AFaxCodingThatLostItsLinesIsRefusedRatherThanLoadedWhite) {
    // A bilevel page coded with fax group 3, whose coded lines are then overwritten: the codec
    // only warns and fills them with white.
    Folder d;
    TiffSpec s;
    s.bits = 1;
    s.photometric = PHOTOMETRIC_MINISWHITE;
    s.compression = COMPRESSION_CCITTFAX3;
    s.px.create(32, 64, CV_8U);
    // A chequerboard of 4 x 4 blocks gives each line many runs of black and white, so a line lost
    // and filled with white differs from what was drawn.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) s.px.at<uchar>(y, x) = static_cast<uchar>((x / 4 + y / 4) % 2);
    const std::string f = d / "fax3.tif";
    writeTiff(f, s);
    EXPECT_EQ(iotest::loadRefusal(f), "loaded");
    TIFF* t = TIFFOpen(f.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets));
    ASSERT_TRUE(TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts));
    // Both values are taken while the file is open, as the arrays belong to libtiff. They describe
    // the first of four strips of 8 rows.
    const uint64_t at = offsets[0], n = counts[0];
    TIFFClose(t);
    std::string b = bytesOf(f);
    // Zero bits carry no run of pixels in this coding, so the decoder finds no lines in the rest
    // of the strip. The three other strips still decode, and the loss of one has to be enough for
    // a refusal.
    for (uint64_t i = at + 2; i < at + n; ++i) b[i] = '\0';
    writeFile(f, b);
    EXPECT_EQ(
        iotest::loadRefusal(f),
        "the picture data is damaged or uses a coding that is not supported, and parts of it would be lost");
    EXPECT_EQ(bytesOf(f), b);
}

TEST(ImageLoadRefuses, AFileLargerThanAnyAcceptedPictureIsRefusedBeforeItIsRead) {
    // 3 GB, sparse, with a JPEG's signature at its start.
    Folder d;
    const std::string f = d / "huge.jpg";
    // The file is made with plain system calls, because ftruncate can set its length without
    // writing the bytes between. It is 3 GB to anyone asking for its size but takes up next to no
    // room on the disk.
    const int fd = open(f.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const uchar start[] = {0xFF, 0xD8, 0xFF, 0xE0};
    ASSERT_EQ(write(fd, start, sizeof start), ssize_t(sizeof start));
    ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);
    close(fd);
    // The limit in the expected text counts a megabyte as 2^20 bytes: 300 million samples of 2
    // bytes, twice over, are 1,200,000,000 bytes or 1144 MB, and 64 more make 1208.
    std::string why;
    long peakKb = 0;
    // Measured without a limit on the address space, under which reading it whole would fail
    // at its allocation instead.
    EXPECT_EQ(iotest::probeLoad(f, &why, &peakKb, 0), 1);
    // 300 million samples of 16 bits, twice over, and 64 MB: 1208 MB.
    EXPECT_EQ(
        why,
        "the file is larger than 1208 MB, more than any picture within the limit of 300 million samples "
        "(100 megapixels in colour) can need");
    // Zero would mean that the memory was not measured, and the upper bound below would then hold
    // without saying anything. That bound is 200 MB, given in KB, far under the 3 GB a full read
    // would take.
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, 200 * 1024) << "the file was read before it was refused";

    // Nor is such a TIFF, which may hold several pages, replaced by a save without being seen.
    const std::string tif = d / "huge.tif";
    const int tfd = open(tif.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(tfd, 0);
    // These four bytes are the signature of a little-endian TIFF and everything after them is
    // zero. The length is passed as 4 so that the final zero byte is written too.
    ASSERT_EQ(write(tfd, "II*\0", 4), 4);
    ASSERT_EQ(ftruncate(tfd, 3LL << 30), 0);
    close(tfd);
    std::vector<uchar> px(3 * 2 * 2, 9);
    ImageIOInfo info{};
    info.pixels8 = px.data();
    info.rowBytes = 6;
    info.width = info.height = 2;
    info.bitsPerSample = 8;
    EXPECT_EQ(iotest::save(tif, info, &why), -1);
    EXPECT_EQ(why,
              "the file to replace cannot be read to see whether it has several pages; it was left as it is");
    // The size is checked on the disk, since a save that had emptied or replaced the file before
    // refusing would give the same message.
    struct stat st {};
    ASSERT_EQ(stat(tif.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 3LL << 30);
}

namespace {

// Samples of one value each (grey, or grey and alpha) written in the layout given: `bits` of
// 1, 2, 4, 8 or 16, in strips or 16 x 16 tiles, together or in planes.
void writeGreyTiff(const std::string& path, const cv::Mat& px, int bits, bool planar, bool tiled) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    const int ch = px.channels();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, px.cols);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, px.rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, ch);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    if (ch == 2) {
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // As in writeRgbaTiff, `planes` and `per` cover both arrangements. A block is one tile, or one
    // whole row when there are no tiles, so the loops below write either form, and the loop over
    // x0 runs once for strips.
    const int planes = planar ? ch : 1, per = planar ? 1 : ch;
    const int bw = tiled ? 16 : px.cols, bh = tiled ? 16 : 1;
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
    }
    // Rows within a block start on a whole byte: 16 samples of 1 bit take 2 bytes, 21 samples of 2
    // bits take 6.
    const std::size_t rowBytes = (std::size_t(bw) * per * bits + 7) / 8;
    for (int s = 0; s < planes; ++s)
        for (int y0 = 0; y0 < px.rows; y0 += bh)
            for (int x0 = 0; x0 < px.cols; x0 += bw) {
                // A new zeroed block is needed each time, because low-depth samples are joined
                // into their bytes with an OR and would mix with those of the block before.
                std::vector<uchar> block(rowBytes * bh, 0);
                for (int y = 0; y < bh && y0 + y < px.rows; ++y)
                    for (int x = 0; x < bw && x0 + x < px.cols; ++x)
                        for (int k = 0; k < per; ++k) {
                            const int c = planar ? s : k;
                            const unsigned v = bits == 16 ? px.ptr<uint16_t>(y0 + y)[(x0 + x) * ch + c]
                                                          : px.ptr<uchar>(y0 + y)[(x0 + x) * ch + c];
                            // `i` is the sample's place in the block's row. With 2 bits and i = 5
                            // it goes to byte 10 / 8 = 1, shifted by 8 - 2 - 10 % 8 = 4, so the
                            // first sample takes the high bits. At 8 bits the shift comes to 0 and
                            // the byte is simply set.
                            const std::size_t i = std::size_t(x) * per + k;
                            uchar* row = &block[y * rowBytes];
                            if (bits == 16)
                                reinterpret_cast<uint16_t*>(row)[i] = static_cast<uint16_t>(v);
                            else
                                row[i * bits / 8] |= static_cast<uchar>(v << (8 - bits - (i * bits) % 8));
                        }
                if (tiled)
                    TIFFWriteTile(t, block.data(), x0, y0, 0, static_cast<uint16_t>(s));
                else
                    TIFFWriteScanline(t, block.data(), y0, static_cast<uint16_t>(s));
            }
    TIFFWriteDirectory(t);
    TIFFClose(t);
}

// The compression, photometric, chroma sampling and rows per strip of a TIFF, and its JPEG
// tables.
struct TiffCoding {
    // The -1 values remain if the file cannot be opened, so a comparison with a real compression
    // or photometric then fails.
    int compression = -1, photometric = -1;
    uint16_t sampling[2] = {0, 0};
    uint32_t rowsPerStrip = 0;
    std::string tables;
};

TiffCoding codingOf(const std::string& path) {
    TiffCoding c;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) return c;
    uint16_t v = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &v);
    c.compression = v;
    if (TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &v)) c.photometric = v;
    // A file without this tag reports 2 by 2, the standard's default, so these numbers say
    // something about the chroma only in a YCbCr picture.
    TIFFGetFieldDefaulted(t, TIFFTAG_YCBCRSUBSAMPLING, &c.sampling[0], &c.sampling[1]);
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &c.rowsPerStrip);
    uint32_t n = 0;
    void* data = nullptr;
    // The tag belongs to libtiff's JPEG codec, so it is asked for only when that codec is in use.
    // The bytes are copied because `data` points into memory that TIFFClose releases.
    if (c.compression == COMPRESSION_JPEG && TIFFGetField(t, TIFFTAG_JPEGTABLES, &n, &data) && data)
        c.tables.assign(static_cast<const char*>(data), n);
    TIFFClose(t);
    return c;
}

// The entries of the quantisation table `id` in a JPEG stream (zig-zag order), or empty.
std::vector<int> quantTable(const std::string& stream, int id) {
    // The search is for the marker FF DB. Its 2-byte length counts itself but not the marker,
    // hence `end` at i + 2 + length. A segment may hold several tables of 65 bytes: one byte with
    // the id in its low half, then 64 entries of a byte each. A length of 67 is one table and 132
    // is two. Tables with 16-bit entries are laid out differently and are not handled.
    for (std::size_t i = 0; i + 4 < stream.size(); ++i) {
        if (static_cast<uchar>(stream[i]) != 0xFF || static_cast<uchar>(stream[i + 1]) != 0xDB) continue;
        const std::size_t end =
            i + 2 + (static_cast<uchar>(stream[i + 2]) << 8 | static_cast<uchar>(stream[i + 3]));
        for (std::size_t k = i + 4; k + 65 <= end && k + 65 <= stream.size(); k += 65)
            if ((stream[k] & 0x0F) == id) {
                std::vector<int> q;
                for (int e = 0; e < 64; ++e) q.push_back(static_cast<uchar>(stream[k + 1 + e]));
                return q;
            }
    }
    return {};
}

}  // namespace

TEST(ImageSaveKeeps, TiledAndPlanarGreyTiffsLoadAndKeepTheirAlphaAndDepth) {
    // As the contiguous ones do: grey of few bits widened by 255 / (2^bits - 1), grey with alpha
    // as red, green, blue and alpha, both written back in their depth with their alpha.
    Folder d;
    struct Case {
        int bits, samples;
        bool planar, tiled;
    } cases[] = {{8, 2, true, false}, {16, 2, true, false}, {8, 2, false, true}, {16, 2, true, true},
                 {1, 1, false, true}, {2, 1, false, true},  {4, 1, false, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.samples) + " samples" +
                     (c.planar ? ", planar" : "") + (c.tiled ? ", tiled" : ""));
        // The largest sample of the depth: 1, 3 or 15 below 8 bits, then 255 and 65535. The
        // patterns take remainders by top + 1 so that they stay within it.
        const int top = c.bits == 16 ? 65535 : (1 << std::min(c.bits, 8)) - 1;
        cv::Mat px(19, 21, CV_MAKETYPE(c.bits == 16 ? CV_16U : CV_8U, c.samples));
        for (int y = 0; y < px.rows; ++y)
            for (int x = 0; x < px.cols; ++x)
                for (int k = 0; k < c.samples; ++k) {
                    // The alpha falls from the top value while the grey rises, so the two planes
                    // differ and an exchange of them would show. For 16 bits both are multiplied
                    // by 97, which moves them off the small values an 8-bit sample could also
                    // hold.
                    const int v = k == 0 ? (x * 7 + y * 3) % (top + 1) : top - (x * 11) % (top + 1);
                    if (c.bits == 16)
                        px.ptr<uint16_t>(y)[x * c.samples + k] = static_cast<uint16_t>(v * 97 % 65536);
                    else
                        px.ptr<uchar>(y)[x * c.samples + k] = static_cast<uchar>(v);
                }
        const std::string f = d / ("g" + std::to_string(n++) + ".tif");
        writeGreyTiff(f, px, c.bits, c.planar, c.tiled);
        ImageIOInfo info{};
        std::string why;
        ASSERT_EQ(iotest::load(f, info, &why), 0) << why;
        const int wide = c.bits == 16 ? 16 : 8;
        ASSERT_EQ(info.bitsPerSample, wide);
        // One step of the file's depth in the record's 8 bits: 255 for 1 bit, 85 for 2 and 17 for
        // 4. Deeper samples are handed out as they are.
        const int step = c.bits < 8 ? 255 / top : 1;
        // Column 20 and row 17 lie in the second column and second row of tiles, which the 21 x 19
        // picture fills only in part. The green sample is read, one beyond the red, as the grey
        // has to be in all three.
        for (int y : {0, 17})
            for (int x : {0, 5, 20}) {
                const unsigned stored =
                    c.bits == 16 ? px.ptr<uint16_t>(y)[x * c.samples] : px.ptr<uchar>(y)[x * c.samples];
                const unsigned got =
                    wide == 16 ? reinterpret_cast<const uint16_t*>(reinterpret_cast<uchar*>(info.pixels16) +
                                                                   std::size_t(y) * info.rowBytes)[3 * x + 1]
                               : info.pixels8[std::size_t(y) * info.rowBytes + 3 * x + 1];
                EXPECT_EQ(got, stored * step) << "x " << x << ", y " << y;
            }
        EXPECT_EQ(loadEditSave(f, {}), 0);
        const TiffLook back = lookAtTiff(f);
        EXPECT_EQ(back.samples, c.samples) << "the alpha was dropped";
        EXPECT_EQ(back.bits, c.bits);
        EXPECT_EQ(back.values, valuesOf(px));
        EXPECT_EQ(back.messages, 0);
    }
}

TEST(ImageSaveKeeps, AssociatedAlphaIsHandedOutStraightAndWrittenBackWithNoColourAboveItsAlpha) {
    Folder d;
    // Colours multiplied by their alpha as stored; the straight ones, as viewers show them.
    const int stored[][4] = {{1, 0, 0, 1}, {100, 50, 20, 128}, {0, 0, 0, 0}, {30, 60, 90, 255}};
    // Each is the stored colour times 255 / alpha, rounded: 100 * 255 / 128 = 199.2 gives 199, and
    // 50 gives 99.6, so 100. The first pixel is the extreme one, where a stored 1 under an alpha
    // of 1 means full red. An alpha of 0 gives black.
    const int straight[][3] = {{255, 0, 0}, {199, 100, 40}, {0, 0, 0}, {30, 60, 90}};
    cv::Mat px(3, 8, CV_8UC4);
    for (int y = 0; y < px.rows; ++y)
        for (int x = 0; x < px.cols; ++x)
            for (int k = 0; k < 4; ++k) px.ptr<uchar>(y)[4 * x + k] = static_cast<uchar>(stored[x % 4][k]);
    const std::string f = d / "associated.tif";
    writeRgbaTiff(f, px, EXTRASAMPLE_ASSOCALPHA, false, false);
    ImageIOInfo info{};
    ASSERT_EQ(iotest::load(f, info), 0);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(rgbAt(info, x, 1), cv::Vec3i(straight[x][0], straight[x][1], straight[x][2]))
            << "pixel " << x;
    // A brightening: every colour doubled.
    EXPECT_EQ(loadEditSave(f,
                           [](ImageIOInfo& i) {
                               // The loop covers the three colours of each pixel; the record has
                               // no alpha in it, so the alpha stays as the file had it. Doubling
                               // is held at 255, and the red of 199 reaches that limit.
                               for (int y = 0; y < i.height; ++y)
                                   for (int x = 0; x < 3 * i.width; ++x) {
                                       uchar& v = i.pixels8[std::size_t(y) * i.rowBytes + x];
                                       v = static_cast<uchar>(std::min(255, 2 * v));
                                   }
                           }),
              0);
    const TiffLook back = lookAtTiff(f);
    ASSERT_EQ(back.samples, 4);
    ASSERT_EQ(back.values.size(), px.total() * 4);
    // A colour above its alpha has no meaning in an associated file. A save that wrote the doubled
    // straight colours without multiplying them by the alpha would break this rule at once.
    for (std::size_t i = 0; i < back.values.size(); i += 4)
        for (int k = 0; k < 3; ++k) ASSERT_LE(back.values[i + k], back.values[i + 3]) << "sample " << i;
    // (199, 100, 40) doubled to (255, 200, 80), of alpha 128: times 128 / 255, rounded.
    EXPECT_EQ(back.values[4], 128u);
    EXPECT_EQ(back.values[5], 100u);
    EXPECT_EQ(back.values[6], 40u);
    TIFF* t = TIFFOpen(f.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint16_t count = 0, *kinds = nullptr;
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &kinds), 1);
    EXPECT_EQ(kinds[0], EXTRASAMPLE_ASSOCALPHA);
    TIFFClose(t);
}

namespace {

// A smooth colour picture that codes to a realistic JPEG.
cv::Mat smoothRgb(int w, int h) {
    // The factors suit small pictures: red reaches 40 + 4 * 47 = 228 at 48 columns and would wrap
    // around past 54, and green falls to 83 at 40 rows and would go below zero past 67. A wrap
    // would put a hard edge into the picture, which JPEG codes badly. Blue restarts each time x +
    // y reaches a multiple of 30.
    cv::Mat px(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>(40 + 4 * x), static_cast<uchar>(200 - 3 * y),
                          static_cast<uchar>(90 + 2 * (x + y) % 60));
    return px;
}

// An old-style JPEG TIFF as cameras once wrote them: one whole JPEG stream (4:2:0) that the
// interchange format fields and the single strip both point at.
std::string oldStyleJpegTiff(const cv::Mat& rgb, int quality) {
    const std::string jpeg = jpegtest::writeJpeg(rgb, quality, 2, 2);
    jpegtest::LeTiff t;
    // Room is left for a header of 8 bytes, a count, 20 entries of 12 bytes and a 4-byte link, so
    // `bits` is 254 and `data` 262. The 14 entries below end well before that. An added entry must
    // keep within the 20, or the directory would run into the three depth values.
    const unsigned long bits = 8 + 2 + 20 * 12 + 4, data = bits + 8;
    // Entries are tag, type, count and value, in rising order of tag as TIFF requires. A value
    // that fits four bytes stands in the entry itself, as the two sampling factors do, packed as 2
    // | 2 << 16. The three depths need six bytes, so their entry holds an offset.
    t.ifd(8,
          {{256, 3, 1, static_cast<unsigned long>(rgb.cols)},
           {257, 3, 1, static_cast<unsigned long>(rgb.rows)},
           {258, 3, 3, bits},
           {259, 3, 1, 6},
           {262, 3, 1, 6},
           {273, 4, 1, data},
           {277, 3, 1, 3},
           {278, 3, 1, static_cast<unsigned long>(rgb.rows)},
           {279, 4, 1, static_cast<unsigned long>(jpeg.size())},
           {284, 3, 1, 1},
           {512, 3, 1, 1},
           {513, 4, 1, data},
           {514, 4, 1, static_cast<unsigned long>(jpeg.size())},
           {530, 3, 2, 2 | (2ul << 16)}},
          0);
    t.at(bits, jpegtest::LeTiff::u16(8) + jpegtest::LeTiff::u16(8) + jpegtest::LeTiff::u16(8));
    t.at(data, jpeg);
    return t.b;
}

double psnr(const cv::Mat& a, const cv::Mat& b) { return cv::PSNR(a, b); }

// The matrix first only wraps the record's 8-bit rows, with rowBytes as its step. The clone owns
// its pixels, so a picture taken here can still be compared after the file has been saved and
// loaded again.
cv::Mat handedOut(const ImageIOInfo& info) {
    return cv::Mat(info.height, info.width, CV_8UC3, info.pixels8, static_cast<std::size_t>(info.rowBytes))
        .clone();
}

}  // namespace

TEST(ImageSaveKeeps, JpegCompressedTiffsStayJpegAtTheirQualityAndSampling) {
    // Today's JPEG-in-TIFF and the old style alike come back as today's, with luma and chroma
    // sampled as in the file and tables no finer than libjpeg's at the file's quality.
    Folder d;
    const cv::Mat rgb = smoothRgb(48, 40);
    struct Case {
        const char* name;
        int quality;
        uint16_t h, v;
        uint32_t rows;  // rows per strip kept, 0: not checked
    } cases[] = {{"new.tif", 80, 2, 1, 16}, {"old.tif", 70, 2, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = d / c.name;
        if (std::string(c.name) == "old.tif") {
            writeFile(f, oldStyleJpegTiff(rgb, c.quality));
        } else {
            TIFF* t = TIFFOpen(f.c_str(), "w");
            ASSERT_NE(t, nullptr);
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, rgb.cols);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, rgb.rows);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
            TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, c.h, c.v);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
            // The codec's own settings exist only once the compression has been set, so these two
            // follow it. The RGB mode lets the rows below be given as red, green and blue while
            // libtiff turns them into the YCbCr stored in the file.
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            TIFFSetField(t, TIFFTAG_JPEGQUALITY, c.quality);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.rows);
            for (int y = 0; y < rgb.rows; ++y) TIFFWriteScanline(t, const_cast<uchar*>(rgb.ptr(y)), y, 0);
            TIFFWriteDirectory(t);
            TIFFClose(t);
        }
        const std::size_t before = iotest::bytesOf(f).size();
        ImageIOInfo info{};
        std::string why;
        ASSERT_EQ(iotest::load(f, info, &why), 0) << why;
        // JPEG is lossy, so the pixels are compared by their signal-to-noise ratio. Above 30 dB
        // small coding errors pass, while a wrong colour conversion or shifted chroma does not.
        EXPECT_GT(psnr(handedOut(info), rgb), 30) << "decoded wrongly";
        const cv::Mat first = handedOut(info);
        EXPECT_EQ(loadEditSave(f, {}), 0);
        const TiffCoding back = codingOf(f);
        EXPECT_EQ(back.compression, COMPRESSION_JPEG);
        EXPECT_EQ(back.photometric, PHOTOMETRIC_YCBCR);
        EXPECT_EQ(back.sampling[0], c.h);
        EXPECT_EQ(back.sampling[1], c.v);
        if (c.rows) EXPECT_EQ(back.rowsPerStrip, c.rows);
        // Both tables are sorted because quantTable lists its entries in zig-zag order; what is
        // compared is the set of divisors and not their places. The luma table is found in the
        // TIFF's shared JPEG tables, where the strips leave it out.
        std::vector<int> luma = quantTable(back.tables, 0), want = jpegtest::libjpegTable(c.quality, 0);
        std::sort(luma.begin(), luma.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(luma, want) << "not at the file's quality";
        // A picture coded again at its own quality should take about the same room. The factor of
        // two and the extra 1024 bytes allow for tables and tags, which weigh much in so small a
        // file.
        EXPECT_LT(iotest::bytesOf(f).size(), 2 * before + 1024) << "written far larger";
        ImageIOInfo again{};
        ASSERT_EQ(iotest::load(f, again), 0);
        // The second loading is compared with the first and not with the drawn picture, so this
        // measures what the save alone has cost.
        EXPECT_GT(psnr(handedOut(again), first), 30);
    }
}

TEST(ImageSaveKeeps, TiffsKeepTheirWebpLosslessCodingAndRowsPerStrip) {
    Folder d;
    // The alpha is 255 on the left and 100 to 119 on the right, so no pixel is fully transparent.
    // libwebp may by default change the colours under an alpha of 0, which would upset the exact
    // comparison below.
    cv::Mat rgba(20, 30, CV_8UC4);
    for (int y = 0; y < rgba.rows; ++y)
        for (int x = 0; x < rgba.cols; ++x)
            rgba.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uchar>(x * 8), static_cast<uchar>(y * 12), 77,
                                                 static_cast<uchar>(x < 15 ? 255 : 100 + y));
    // WebP lossless, and LZW of one, three and more rows than the picture has per strip.
    struct Case {
        uint16_t compression;
        uint32_t rows;
    } cases[] = {{COMPRESSION_WEBP, 20}, {COMPRESSION_LZW, 1}, {COMPRESSION_LZW, 3}, {COMPRESSION_LZW, 64}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.compression) + ", " + std::to_string(c.rows) + " rows a strip");
        const std::string f = d / ("k" + std::to_string(n++) + ".tif");
        TIFF* t = TIFFOpen(f.c_str(), "w");
        ASSERT_NE(t, nullptr);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, rgba.cols);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, rgba.rows);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
        const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
        // This setting belongs to the WebP codec, so it comes after the compression. Without it
        // the fixture would be coded lossily, and its samples would not equal `rgba` even before
        // the save.
        if (c.compression == COMPRESSION_WEBP) TIFFSetField(t, TIFFTAG_WEBP_LOSSLESS, 1);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.rows);
        for (int y = 0; y < rgba.rows; ++y) TIFFWriteScanline(t, rgba.ptr(y), y, 0);
        TIFFWriteDirectory(t);
        TIFFClose(t);
        EXPECT_EQ(loadEditSave(f, {}), 0);
        const TiffCoding back = codingOf(f);
        EXPECT_EQ(back.compression, c.compression);
        // The number has to come back as it was written, even 64 for a picture of 20 rows, and not
        // cut down to the height.
        EXPECT_EQ(back.rowsPerStrip, c.rows);
        const TiffLook look = lookAtTiff(f);
        EXPECT_EQ(look.values, valuesOf(rgba)) << "not lossless";
    }
}

TEST(ImageSaveKeeps, ACompressionThatCannotHoldTheResultIsSaidOnTheStandardError) {
    // A fax coding holds only black and white: a grey result is saved with LZW, and said so.
    Folder d;
    TiffSpec s;
    // With every sample 1 and black as zero, the page loads as plain white. The single grey pixel
    // set in the edit is then the one thing that keeps the result from being bilevel.
    s.px = cv::Mat(8, 16, CV_8U, cv::Scalar(1));
    s.bits = 1;
    s.compression = COMPRESSION_CCITTFAX4;
    const std::string f = d / "fax.tif";
    writeTiff(f, s);
    std::string note;
    EXPECT_EQ(loadEditSave(
                  f, [](ImageIOInfo& i) { i.pixels8[0] = i.pixels8[1] = i.pixels8[2] = 128; }, &note),
              0);
    EXPECT_EQ(codingOf(f).compression, COMPRESSION_LZW);
    EXPECT_NE(
        note.find("the TIFF's CCITT Group 4 compression cannot be written for this picture: it was saved "
                  "with LZW"),
        std::string::npos)
        << note;
}

TEST(ImageLoad, ATiffWhoseDirectoryLinksToItselfIsOnePage) {
    Folder d;
    TiffSpec s;
    s.px = cv::Mat(4, 6, CV_8U, cv::Scalar(90));
    const std::string f = d / "self.tif";
    writeTiff(f, s);
    std::string b = iotest::bytesOf(f);
    const unsigned long ifd = jpegtest::le32(b, 4);
    // The link to the next directory follows the count and the 12-byte entries, and is 0 in a file
    // of one page. Here it is set to the directory's own offset, so a reader that counted pages by
    // following links without remembering where it had been would not come to an end.
    const std::size_t next = ifd + 2 + 12 * jpegtest::le16(b, ifd);
    b.replace(next, 4, jpegtest::LeTiff::u32(ifd));
    writeFile(f, b);
    EXPECT_EQ(iotest::loadRefusal(f), "loaded");
    // The save has to see a single page as well. Counting the loop as further pages would make it
    // treat the file as one of several pages, which it looks for before replacing a TIFF.
    EXPECT_EQ(loadEditSave(f, {}), 0);
    EXPECT_EQ(lookAtTiff(f).values, valuesOf(s.px));
}
