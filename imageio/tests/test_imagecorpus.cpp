// A seeded corpus of photographs, written in code with the codecs' own libraries and Exiv2, taken
// through a stand-alone run's OK path (load, the three host planes and back, save over the file)
// and read back: what each file held besides its pixels must still be there, files that cannot
// be written back whole are refused with the file untouched, and damaged or oversized files are
// refused before they cost time or memory.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <exiv2/exiv2.hpp>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "iotest.h"
#include "nximageioinfo.h"
#include "nxsamples.h"

using iotest::bytesOf;
using iotest::Folder;
using iotest::writeFile;

namespace {

using Bytes = std::vector<uchar>;

// Both conversions go by iterator range, so zero bytes inside an image or profile survive and the
// lengths stay equal. That lets the tests compare binary data as strings.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A photograph-like picture: smooth noise over a gradient, the same for the same seed.
cv::Mat photo(unsigned seed, int w, int h, int channels, int depth) {
    // The generator is seeded on each call and shares nothing with other calls, so a test can
    // build the same picture twice and failures repeat exactly.
    cv::RNG rng(seed);
    cv::Mat m(h, w, CV_8UC(channels));
    // The upper bound of a uniform fill is exclusive, so the noise covers 0 to 255. The blur after
    // it removes pixel-to-pixel jumps, its kernel size derived from the sigma of 3 because the
    // given size is zero.
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 3.0);
    cv::Mat ramp(h, w, CV_8UC(channels));
    // Dividing x by the channel count first gives the column, so the samples of one pixel get the
    // same ramp value. With a width of 96 the last column gets 95 * 255 / 96 = 252, which always
    // fits a byte.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * channels; ++x) ramp.ptr(y)[x] = static_cast<uchar>((x / channels * 255) / w);
    cv::addWeighted(m, 0.5, ramp, 0.5, 0, m);
    // A factor of 257 stretches 0..255 onto 0..65535 exactly, as 255 * 257 = 65535. Both bytes of
    // such a sample are equal, so it reads the same in either byte order; the TIFF test sets a
    // sample of 1000 by hand for that reason or another value check.
    if (depth == CV_16U) m.convertTo(m, CV_16U, 257.0);
    return m;
}

// Colour profiles from Little CMS; `padding` bytes of a private tag make a profile too large for
// one JPEG segment.
Bytes profile(bool grey, std::size_t padding = 0) {
    cmsHPROFILE p;
    if (grey) {
        cmsToneCurve* g = cmsBuildGamma(nullptr, 1.8);
        p = cmsCreateGrayProfile(cmsD50_xyY(), g);
        // The profile holds its own copy of the curve, so the curve is released here and the
        // profile stays usable until it is closed below.
        cmsFreeToneCurve(g);
    } else {
        p = cmsCreate_sRGBProfile();
    }
    if (padding) {
        const Bytes pad(padding, 0x5a);
        // A raw tag is stored byte for byte without Little CMS interpreting it, so the padding
        // grows the profile and leaves its colour description alone.
        cmsWriteRawTag(p, static_cast<cmsTagSignature>(0x6e787069), pad.data(),
                       static_cast<cmsUInt32Number>(pad.size()));
    }
    cmsUInt32Number n = 0;
    // With a null buffer the call only reports the size needed. The second call then fills a
    // buffer of exactly that size, so the order of the two matters.
    cmsSaveProfileToMem(p, nullptr, &n);
    Bytes out(n);
    cmsSaveProfileToMem(p, out.data(), &n);
    cmsCloseProfile(p);
    return out;
}

// The camera's tags, written into a file in memory by Exiv2 (with a profile and a thumbnail for
// JPEG).
Bytes withExif(const Bytes& file, const Bytes& icc = {}, const Bytes& thumbnail = {}) {
    Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(file.data(), static_cast<long>(file.size()));
    img->readMetadata();
    // The edit starts from the tags the file already has, which is why the metadata is read first.
    // Setting back an empty collection with only the new tags would drop the others.
    Exiv2::ExifData exif = img->exifData();
    // Orientation 6 stands for a picture stored on its side. The TIFF test depends on this value:
    // it expects width and height exchanged after the load. The cast picks the 16-bit type the tag
    // is stored with.
    exif["Exif.Image.Orientation"] = uint16_t(6);
    exif["Exif.Image.Model"] = "NX-7 Test Camera";
    exif["Exif.Photo.ExposureTime"] = Exiv2::Rational(1, 250);
    // The thumbnail goes into the local tag collection, so it has to be set before that collection
    // is handed to the image below.
    if (!thumbnail.empty())
        Exiv2::ExifThumb(exif).setJpegThumbnail(thumbnail.data(), static_cast<long>(thumbnail.size()));
    img->setExifData(exif);
    if (!icc.empty()) {
        Exiv2::DataBuf buf(icc.data(), static_cast<long>(icc.size()));
        img->setIccProfile(buf);
    }
    img->writeMetadata();
    // The reference belongs to the image object, and writing may leave the read position anywhere.
    // Hence the seek to the start, and the copy into a vector of its own before the image object
    // goes away.
    Exiv2::BasicIo& io = img->io();
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf all = io.read(io.size());
    return Bytes(all.pData_, all.pData_ + all.size_);
}

// Orientation, model and exposure time as Exiv2 reads them back from a file.
std::string cameraTags(const std::string& path) {
    Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(path);
    img->readMetadata();
    const Exiv2::ExifData& e = img->exifData();
    // A tag that is absent reads as "-" instead of throwing, so a file that lost only its model
    // gives "6 - 1/250" and the failed comparison shows which tag went.
    auto get = [&](const char* key) {
        const auto it = e.findKey(Exiv2::ExifKey(key));
        return it == e.end() ? std::string("-") : it->toString();
    };
    return get("Exif.Image.Orientation") + " " + get("Exif.Image.Model") + " " +
           get("Exif.Photo.ExposureTime");
}
// The form cameraTags gives to the three values set in withExif. The two have to change together.
const char* const kCameraTags = "6 NX-7 Test Camera 1/250";

// A picture and its extras for writePng. The test tables fill it by position, so a reordered or
// inserted field changes the meaning of those tables.
struct PngFixture {
    cv::Mat pixels;  // grey, RGB or RGBA in file order; palette indices when `palette` is set
    // The depth written to the file. Below 8 the pixels still hold one index per byte, and
    // writePng has libpng pack them.
    int bits = 8;
    std::vector<png_color> palette;
    // One alpha value per palette entry from entry 0 on. The list may be shorter than the palette,
    // as entries past its end count as opaque: {128} makes only entry 0 half transparent.
    std::vector<png_byte> paletteAlpha;
    Bytes icc;
    std::map<std::string, std::string> text;
    bool dpi300 = false;
};

// libpng requires that its error handler does not return, so this jumps back to the setjmp of the
// function that called libpng. Both callers set that jump target before their first reading or
// writing call.
void onPngError(png_structp p, png_const_charp) { png_longjmp(p, 1); }
// Counts through the error pointer given when the struct was created, which must therefore point
// to an int. readPng passes one; writePng passes null and leaves the default warning handler in
// place.
void onPngWarning(png_structp p, png_const_charp) { ++*static_cast<int*>(png_get_error_ptr(p)); }
void onPngWrite(png_structp p, png_bytep d, png_size_t n) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
    out->insert(out->end(), d, d + n);
}

// Encodes the fixture in memory. An error in libpng lands in the setjmp branch, which marks the
// test as failed and returns no bytes; ADD_FAILURE is used because the ASSERT macros need a
// function returning void.
Bytes writePng(const PngFixture& s) {
    Bytes out;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, nullptr);
    png_infop info = png_create_info_struct(p);
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return {};
    }
    png_set_write_fn(p, &out, onPngWrite, nullptr);
    const int ch = s.pixels.channels();
    // The palette is tested first because a picture of indices has one channel too and would
    // otherwise pass as grey. Whatever is not one or three channels ends up as RGBA, so fixtures
    // with alpha need four.
    const int type = !s.palette.empty() ? PNG_COLOR_TYPE_PALETTE
                     : ch == 1          ? PNG_COLOR_TYPE_GRAY
                     : ch == 3          ? PNG_COLOR_TYPE_RGB
                                        : PNG_COLOR_TYPE_RGB_ALPHA;
    png_set_IHDR(p, info, s.pixels.cols, s.pixels.rows, s.bits, type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(p, info, s.palette.data(), static_cast<int>(s.palette.size()));
    if (!s.paletteAlpha.empty())
        png_set_tRNS(p, info, s.paletteAlpha.data(), static_cast<int>(s.paletteAlpha.size()), nullptr);
    if (!s.icc.empty())
        png_set_iCCP(p, info, "fixture", 0, s.icc.data(), static_cast<png_uint_32>(s.icc.size()));
    // The chunk counts pixels per metre: 300 per inch / 0.0254 = 11811.02, stored as 11811. The
    // PNG test compares with the same number.
    if (s.dpi300) png_set_pHYs(p, info, 11811, 11811, PNG_RESOLUTION_METER);
    std::vector<png_text> texts;
    for (const auto& t : s.text) {
        png_text e{};
        // One key is written compressed and the others plain, so a single fixture covers both
        // kinds of text chunk.
        e.compression = t.first == "Comment" ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
        e.key = const_cast<char*>(t.first.c_str());
        e.text = const_cast<char*>(t.second.c_str());
        texts.push_back(e);
    }
    if (!texts.empty()) png_set_text(p, info, texts.data(), static_cast<int>(texts.size()));
    png_write_info(p, info);
    // Row transformations are set after the header is written, as libpng expects. Packing turns
    // one index per byte into the file's depth, for example two 4-bit indices per byte.
    if (s.bits < 8) png_set_packing(p);
    // PNG stores 16-bit samples with the high byte first, while the matrix holds them in the
    // machine's order. The swap is right for a little-endian host.
    if (s.bits == 16) png_set_swap(p);
    for (int y = 0; y < s.pixels.rows; ++y) png_write_row(p, const_cast<png_bytep>(s.pixels.ptr(y)));
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    return out;
}

// A whole chunk: length, type, data and CRC.
Bytes chunk(const char* type, const Bytes& data) {
    // The length counts the data alone, but the CRC covers type and data, hence the start at byte
    // 4. Both are big-endian. With 24 data bytes the length field is 0, 0, 0, 24 and the whole
    // chunk takes 36 bytes.
    const std::size_t n = data.size();
    Bytes c = {uchar(n >> 24), uchar(n >> 16), uchar(n >> 8), uchar(n)};
    c.insert(c.end(), type, type + 4);
    c.insert(c.end(), data.begin(), data.end());
    const uLong crc = crc32(0, c.data() + 4, static_cast<uInt>(c.size() - 4));
    for (int s = 24; s >= 0; s -= 8) c.push_back(static_cast<uchar>(crc >> s));
    return c;
}

// What libpng reads back of a file.
struct PngRead {
    // The type stays -1 when the file cannot be opened and becomes -2 when libpng gives up on it.
    // Neither equals a real colour type, so a test that compares the type fails in both cases.
    int type = -1, bits = 0, warnings = 0;
    std::vector<png_color> palette;
    Bytes icc;
    std::map<std::string, std::string> text;
    png_uint_32 xppm = 0;
};

PngRead readPng(const std::string& path) {
    PngRead r;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return r;
    // The address of the warning count travels as the error pointer, which is how onPngWarning
    // finds it.
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.warnings, onPngError, onPngWarning);
    png_infop info = png_create_info_struct(p);
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_read_struct(&p, &info, nullptr);
        std::fclose(f);
        r.type = -2;
        return r;
    }
    png_init_io(p, f);
    // Reads the file through to its end without changing samples, so text placed after the picture
    // data is found too, and warnings about late chunks are counted.
    png_read_png(p, info, PNG_TRANSFORM_IDENTITY, nullptr);
    r.type = png_get_color_type(p, info);
    r.bits = png_get_bit_depth(p, info);
    png_colorp plte = nullptr;
    int n = 0;
    // The palette, like the profile and the texts below, is memory owned by the info struct. Each
    // is copied into the result before the struct is destroyed.
    if (png_get_PLTE(p, info, &plte, &n)) r.palette.assign(plte, plte + n);
    png_charp name = nullptr;
    int method = 0;
    png_bytep icc = nullptr;
    png_uint_32 len = 0;
    if (png_get_iCCP(p, info, &name, &method, &icc, &len)) r.icc.assign(icc, icc + len);
    png_textp text = nullptr;
    const int count = png_get_text(p, info, &text, nullptr);
    // A key that occurs twice keeps the last text only, as the map holds one value per key.
    for (int k = 0; k < count; ++k) r.text[text[k].key] = std::string(text[k].text, text[k].text_length);
    png_uint_32 y = 0;
    int unit = 0;
    // The result is ignored on purpose of the default: without the chunk the value stays 0, which
    // the PNG test expects for a file with no resolution.
    png_get_pHYs(p, info, &r.xppm, &y, &unit);
    png_destroy_read_struct(&p, &info, nullptr);
    std::fclose(f);
    return r;
}

// A picture and its tags for writeTiff. As with the PNG fixture, the test tables fill it by
// position.
struct TiffFixture {
    cv::Mat pixels;  // grey or RGB in file order, 8 or 16 bits; palette indices with `colormap`
    // Three runs of equal length: all reds, then all greens, then all blues. For 8-bit indices
    // that is 3 * 256 = 768 values.
    std::vector<uint16_t> colormap;
    Bytes icc;
    bool dpi300 = false;
    int pages = 1;
    // Takes effect only for one channel without a colour map. It changes the tag and not the
    // samples, so the same stored numbers mean the opposite brightness.
    bool whiteIsZero = false;
};

// Writes the same picture once per page. It returns void so that ASSERT_NE can be used; a failure
// there leaves this function but not the calling test.
void writeTiff(const std::string& path, const TiffFixture& s) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (int page = 0; page < s.pages; ++page) {
        const int ch = s.pixels.channels();
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.pixels.cols);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.pixels.rows);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.pixels.depth() == CV_16U ? 16 : 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, ch);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                     !s.colormap.empty() ? PHOTOMETRIC_PALETTE
                     : ch == 1           ? (s.whiteIsZero ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK)
                                         : PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // Several strips per picture: 32 rows give two strips of 16, and 24 rows give one of 16
        // and one of 8.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 16);
        if (!s.colormap.empty()) {
            // libtiff takes the three colour runs as separate pointers, each with 2 to the power
            // of the sample depth entries; 768 / 3 = 256 suits 8 bits.
            const std::size_t n = s.colormap.size() / 3;
            TIFFSetField(t, TIFFTAG_COLORMAP, s.colormap.data(), s.colormap.data() + n,
                         s.colormap.data() + 2 * n);
        }
        if (s.dpi300) {
            TIFFSetField(t, TIFFTAG_XRESOLUTION, 300.0f);
            TIFFSetField(t, TIFFTAG_YRESOLUTION, 300.0f);
            TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        }
        if (!s.icc.empty())
            TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(s.icc.size()), s.icc.data());
        if (s.pages > 1) TIFFSetField(t, TIFFTAG_PAGENUMBER, page, s.pages);
        for (int y = 0; y < s.pixels.rows; ++y)
            TIFFWriteScanline(t, const_cast<uchar*>(s.pixels.ptr(y)), y, 0);
        // Closes the current page and starts an empty one, which is why every tag is set again
        // inside the loop.
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

struct TiffRead {
    // The photometric value stays -1 and the page count 0 when the file cannot be opened, so the
    // comparisons in the tests fail instead of passing on defaults.
    int photometric = -1, bits = 0, pages = 0, warnings = 0;
    float xres = 0;
    Bytes icc;
    std::vector<uint16_t> red;
    std::vector<unsigned> firstSamples;  // of the first pixel, as stored
};

// Returning 1 tells libtiff that the warning is dealt with, so it is counted here and not passed
// on to the global handler.
int onTiffWarning(TIFF*, void* count, const char*, const char*, va_list) {
    ++*static_cast<int*>(count);
    return 1;
}

TiffRead readTiff(const std::string& path) {
    TiffRead r;
    // The handler is attached through the open options so that warnings given during the open
    // itself are counted as well. The options can be freed right after the open, whether or not it
    // succeeded.
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetWarningHandlerExtR(options, onTiffWarning, &r.warnings);
    TIFF* t = TIFFOpenExt(path.c_str(), "r", options);
    TIFFOpenOptionsFree(options);
    if (!t) return r;
    uint16_t v = 0;
    if (TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &v)) r.photometric = v;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &v);
    r.bits = v;
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &r.xres);
    uint32_t n = 0;
    void* icc = nullptr;
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &n, &icc))
        r.icc.assign(static_cast<uchar*>(icc), static_cast<uchar*>(icc) + n);
    uint16_t *red = nullptr, *g = nullptr, *b = nullptr;
    // The colour map has one entry per possible index, 1 << 8 = 256 for 8 bits, and belongs to the
    // open file, so the red run is copied out before the close.
    if (r.photometric == PHOTOMETRIC_PALETTE && TIFFGetField(t, TIFFTAG_COLORMAP, &red, &g, &b))
        r.red.assign(red, red + (1u << r.bits));
    uint16_t spp = 1;
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    std::vector<uchar> row(TIFFScanlineSize(t));
    // Only the first row is decoded. Its leading samples are taken as 16-bit or 8-bit numbers
    // without undoing white-is-zero, so a test sees what the file stores.
    if (TIFFReadScanline(t, row.data(), 0, 0) == 1)
        for (int c = 0; c < spp; ++c)
            r.firstSamples.push_back(r.bits == 16 ? reinterpret_cast<uint16_t*>(row.data())[c] : row[c]);
    r.pages = TIFFNumberOfDirectories(t);
    TIFFClose(t);
    return r;
}

// A stand-alone run's OK path: load, into the host planes, `edit` on them, back, save over the
// file. The result is the save's, or -1 when the load failed; `note` gets what the save said on
// the standard error.
int okPath(const std::string& path, const std::function<void(std::vector<std::uint16_t>*)>& edit = {},
           ImageIOInfo* loaded = nullptr, std::string* note = nullptr) {
    // A save that refuses by throwing also comes back as -1, through iotest::save, so a caller
    // sees the same value for a refused load and a refused save.
    ImageIOInfo info{};
    if (iotest::load(path, info) != 0) return -1;
    if (loaded) *loaded = info;
    std::vector<std::uint16_t> planes[3];
    // One sample per pixel in each plane. The cast to size_t comes before the multiplication, so
    // the product is not formed in int.
    for (auto& p : planes) p.resize(std::size_t(info.width) * info.height);
    nxPixelsToPlanes(info, planes[0].data(), planes[1].data(), planes[2].data());
    if (edit) edit(planes);
    nxPlanesToPixels(planes[0].data(), planes[1].data(), planes[2].data(), info);
    // Captures the standard error only around the save, so messages of the load stay out of the
    // note. The capture has to be ended before the return, and captures cannot be nested.
    if (note) testing::internal::CaptureStderr();
    const int rc = iotest::save(path, info);
    if (note) *note = testing::internal::GetCapturedStderr();
    return rc;
}

// Whether the save said it left out a grey profile that an RGB file cannot carry.
bool droppedGreyProfile(const std::string& note) {
    // Matches words of the message the save prints. If that message is reworded, this text has to
    // follow, or the cases that expect a dropped profile fail.
    return note.find("saved as RGB without its grey colour profile") != std::string::npos;
}

// What libjpeg reads back of a file: its components, its colour profile and how many warnings
// the decoding gave.
struct JpegRead {
    // The component count becomes -1 when libjpeg reports a fatal error, which no test expects as
    // a valid count.
    int components = 0, warnings = 0;
    Bytes icc;
};

// The error manager has to stay the first member: libjpeg hands back a pointer to it, and the
// error handler casts that pointer to the whole struct to reach the jump buffer.
struct JpegFailure {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

JpegRead readJpeg(const std::string& path) {
    JpegRead r;
    const std::string file = bytesOf(path);
    jpeg_decompress_struct c;
    JpegFailure f;
    c.err = jpeg_std_error(&f.mgr);
    // The standard handler would end the test process, so this one jumps back to the setjmp in
    // readJpeg.
    f.mgr.error_exit = [](j_common_ptr p) { std::longjmp(reinterpret_cast<JpegFailure*>(p->err)->jump, 1); };
    // A negative level marks a warning about damaged data; other levels are trace messages.
    // Warnings are counted and nothing is printed.
    f.mgr.emit_message = [](j_common_ptr p, int level) {
        if (level < 0) ++p->err->num_warnings;
    };
    jpeg_create_decompress(&c);
    if (setjmp(f.jump)) {
        jpeg_destroy_decompress(&c);
        r.components = -1;
        return r;
    }
    jpeg_mem_src(&c, reinterpret_cast<const uchar*>(file.data()), static_cast<unsigned long>(file.size()));
    // libjpeg drops APP2 segments unless told to keep them, so this must come before the header is
    // read. Without it the profile lookup below would find nothing.
    jpeg_save_markers(&c, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&c, TRUE);
    JOCTET* icc = nullptr;
    unsigned len = 0;
    if (jpeg_read_icc_profile(&c, &icc, &len)) r.icc.assign(icc, icc + len);
    // The profile was put together in memory from malloc, which the caller frees. With no profile
    // the pointer is still null, and freeing null does nothing.
    std::free(icc);
    jpeg_start_decompress(&c);
    r.components = c.output_components;
    std::vector<uchar> row(std::size_t(c.output_width) * c.output_components);
    // The rows themselves are thrown away. Decoding them all is what brings out warnings about
    // damaged scan data.
    while (c.output_scanline < c.output_height) {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&c, &p, 1);
    }
    jpeg_finish_decompress(&c);
    // Taken after the finish, since reading up to the end marker can still give warnings.
    r.warnings = static_cast<int>(f.mgr.num_warnings);
    jpeg_destroy_decompress(&c);
    return r;
}

// Makes the first pixel pure red: a grey picture gains a colour, a palette one leaves its palette.
void redPixel(std::vector<std::uint16_t>* planes) {
    // Touches only the first sample of each plane, so the planes must not be empty. One coloured
    // pixel is enough for the tests to expect a file that holds colour.
    planes[0][0] = 32640;
    planes[1][0] = 0;
    planes[2][0] = 0;
}

std::string profileOfLoad(const std::string& path) {
    ImageIOInfo info{};
    // A failed load gives the text "no load" and a file without a profile gives an empty string,
    // so a test expecting no profile cannot pass on a file that did not load.
    if (iotest::load(path, info) != 0) return "no load";
    return info.iccSize > 0 && info.iccProfile
               ? std::string(reinterpret_cast<char*>(info.iccProfile), info.iccSize)
               : std::string();
}

}  // namespace

TEST(ImageSave, JpegPhotographsKeepTheirCameraTagsProfileAndGreyness) {
    Folder d;
    // One APP2 segment carries at most 65535 - 2 - 14 = 65519 profile bytes, after its length
    // field and the 14 bytes of identifier and numbering. With 70000 bytes of padding the profile
    // needs two.
    const Bytes rgbIcc = profile(false), bigIcc = profile(false, 70000), greyIcc = profile(true);
    struct Case {
        const char* fault;
        int channels;
        const Bytes* icc;
        bool colourise;
        int channelsAfter;
        bool dropsProfile;  // a grey profile cannot describe the RGB file saved
    } cases[] = {
        {"EXIF and the profile lost: the encoder wrote a bare JPEG", 3, &rgbIcc, false, 3, false},
        {"a profile spread over two APP2 segments lost or not handed to the program", 3, &bigIcc, false, 3,
         false},
        {"a grey photograph came back as three components", 1, &greyIcc, false, 1, false},
        {"a grey photograph that gained colour must be saved as RGB without its grey profile", 1, &greyIcc,
         true, 3, true},
        {"an RGB profile dropped from a grey photograph that gained colour", 1, &rgbIcc, true, 3, false},
    };
    Bytes thumbnail;
    ASSERT_TRUE(cv::imencode(".jpg", photo(10, 16, 12, 3, CV_8U), thumbnail));
    auto thumbnailSize = [](const std::string& path) {
        Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(path);
        img->readMetadata();
        // The size is 0 when the file has no thumbnail, which is what the test expects after the
        // save.
        return Exiv2::ExifThumbC(img->exifData()).copy().size_;
    };
    unsigned seed = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string f = d / ("p" + std::to_string(seed) + ".jpg");
        Bytes coded;
        // The seed goes up with each case, after it has served for the file name, so every case
        // has its own picture and its own file.
        ASSERT_TRUE(cv::imencode(".jpg", photo(seed++, 96, 64, c.channels, CV_8U), coded));
        writeFile(f, str(withExif(coded, *c.icc, thumbnail)));
        // Checks the starting point: the program sees the whole profile and the thumbnail really
        // is in the file. Otherwise the later check for a thumbnail of size 0 would prove nothing.
        EXPECT_EQ(profileOfLoad(f), str(*c.icc));
        ASSERT_EQ(thumbnailSize(f), static_cast<long>(thumbnail.size()));
        std::string note;
        // The null pointer becomes an empty std::function, which okPath skips, so such a case
        // saves the planes unchanged.
        ASSERT_EQ(okPath(f, c.colourise ? redPixel : nullptr, nullptr, &note), 0);
        EXPECT_EQ(droppedGreyProfile(note), c.dropsProfile) << note;
        EXPECT_EQ(cameraTags(f), kCameraTags);
        EXPECT_EQ(thumbnailSize(f), 0) << "the thumbnail still shows the picture before the change";
        const std::string iccAfter = c.dropsProfile ? std::string() : str(*c.icc);
        Exiv2::Image::AutoPtr back = Exiv2::ImageFactory::open(f);
        back->readMetadata();
        EXPECT_EQ(back->iccProfileDefined(), !iccAfter.empty());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(back->iccProfile()->pData_), back->iccProfile()->size_),
                  iccAfter);
        // A second reader besides Exiv2: libjpeg joins the profile segments itself and decodes the
        // whole scan, so wrong segment numbering or damaged data shows here.
        const JpegRead read = readJpeg(f);
        EXPECT_EQ(read.components, c.channelsAfter);
        EXPECT_EQ(str(read.icc), iccAfter);
        EXPECT_EQ(read.warnings, 0);
        EXPECT_EQ(cv::imread(f, cv::IMREAD_UNCHANGED).channels(), c.channelsAfter);
        EXPECT_EQ(profileOfLoad(f), iccAfter);  // and the next run sees it as saved
    }
}

TEST(ImageSave, JpegSaveDropsTheIndexOfPicturesItDoesNotWrite) {
    // A phone's photograph: a multi-picture index after the start, a second picture after the end.
    Bytes first, second;
    ASSERT_TRUE(cv::imencode(".jpg", photo(15, 64, 48, 3, CV_8U), first));
    ASSERT_TRUE(cv::imencode(".jpg", photo(16, 32, 24, 3, CV_8U), second));
    // An APP2 segment whose length of 16 counts itself (2), the identifier (4), a little-endian
    // TIFF header (8) and a directory count of zero (2).
    const Bytes index = {0xFF, 0xE2, 0, 16, 'M', 'P', 'F', 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    // The first two bytes are the start marker, which has to stay in front. The index follows it,
    // then the rest of the first picture, then the whole second one.
    Bytes file(first.begin(), first.begin() + 2);
    file.insert(file.end(), index.begin(), index.end());
    file.insert(file.end(), first.begin() + 2, first.end());
    file.insert(file.end(), second.begin(), second.end());
    auto hasIndex = [&](const std::string& b) {
        // Searches for seven bytes, from the marker code through the length to the identifier's
        // zero. The first byte, 0xFF, is left out.
        return b.find(str(index).substr(1, 7)) != std::string::npos;
    };
    Folder d;
    const std::string f = d / "phone.jpg";
    writeFile(f, str(file));
    // Shows that the search finds the index while it is there, so that not finding it after the
    // save means something.
    ASSERT_TRUE(hasIndex(bytesOf(f)));
    ASSERT_EQ(okPath(f), 0);
    EXPECT_FALSE(hasIndex(bytesOf(f))) << "the index points at a picture the save did not write";
}

TEST(ImageSave, JpegSaveDropsTheImageResourcesThumbnailAndKeepsTheRest) {
    // Resources as an editor writes them: "8BIM", id, an empty name padded to two bytes, size,
    // data padded to even length.
    auto resource = [](unsigned id, const Bytes& data) {
        // The size field holds the unpadded length and is written with its upper two bytes zero,
        // so the data must stay below 65536 bytes. Nine bytes of data give size 9 and 12 + 9 + 1 =
        // 22 bytes in all.
        Bytes r = {'8', 'B', 'I', 'M', uchar(id >> 8),          uchar(id),
                   0,   0,   0,   0,   uchar(data.size() >> 8), uchar(data.size())};
        r.insert(r.end(), data.begin(), data.end());
        if (data.size() & 1) r.push_back(0);
        return r;
    };
    auto segment = [](const std::vector<Bytes>& resources) {
        // The length of 14 takes in the terminating zero of the 13-character identifier, which is
        // part of the segment.
        Bytes body = bytes(std::string("Photoshop 3.0", 14));
        for (const Bytes& r : resources) body.insert(body.end(), r.begin(), r.end());
        Bytes s = {0xFF, 0xED, uchar((body.size() + 2) >> 8), uchar(body.size() + 2)};
        s.insert(s.end(), body.begin(), body.end());
        return s;
    };
    // Seven bytes of data, an odd number, so a kept resource with a padding byte is covered. The
    // thumbnail's nine bytes are odd too: skipping it has to step over its padding to find the
    // next resource.
    const Bytes iptc = resource(0x0404, {0x1C, 0x02, 0x78, 0x00, 0x02, 'h', 'i'});
    const Bytes thumb = resource(0x040C, Bytes(9, 0x33));
    const Bytes resolution = resource(0x03ED, Bytes(16, 0x01));
    Bytes coded;
    ASSERT_TRUE(cv::imencode(".jpg", photo(17, 48, 32, 3, CV_8U), coded));
    // The expected segment includes its own length field. The bodies are 14 + 20 + 22 + 28 = 84
    // and 14 + 20 + 28 = 62 bytes, so the length must go from 86 to 64 for the search below to
    // succeed.
    const Bytes before = segment({iptc, thumb, resolution}), after = segment({iptc, resolution});
    Bytes file(coded.begin(), coded.begin() + 2);
    file.insert(file.end(), before.begin(), before.end());
    file.insert(file.end(), coded.begin() + 2, coded.end());
    Folder d;
    const std::string f = d / "edited.jpg";
    writeFile(f, str(file));
    ASSERT_EQ(okPath(f), 0);
    const std::string saved = bytesOf(f);
    EXPECT_NE(saved.find(str(after)), std::string::npos) << "the resources were not kept as they were";
    EXPECT_EQ(saved.find(str(thumb)), std::string::npos)
        << "the thumbnail still shows the picture before the change";
}

TEST(ImageSave, PngPhotographsKeepTextProfileResolutionAndColourType) {
    Folder d;
    const std::map<std::string, std::string> text = {
        {"Title", "Harbour at dusk"}, {"Author", "A. Photographer"}, {"Comment", "compressed text chunk"}};
    // A 16-entry palette, entry 0 half transparent, and a picture of its indices.
    std::vector<png_color> palette;
    // Each entry has a different red value, 0 to 240 in steps of 16, so a reordered palette cannot
    // compare equal.
    for (int k = 0; k < 16; ++k)
        palette.push_back(png_color{static_cast<png_byte>(k * 16), static_cast<png_byte>(255 - k * 8),
                                    static_cast<png_byte>(k * 5)});
    // Blocks of 4 x 5 pixels in which all 16 indices occur: the sum runs from 0 to 14 + 7 = 21 and
    // wraps at 16. The first pixel has index 0, the half transparent entry.
    cv::Mat indices(40, 60, CV_8U);
    for (int y = 0; y < indices.rows; ++y)
        for (int x = 0; x < indices.cols; ++x)
            indices.at<uchar>(y, x) = static_cast<uchar>((x / 4 + y / 5) % 16);
    cv::Mat greyPhoto = photo(21, 60, 40, 1, CV_16U), rgb;
    cv::cvtColor(photo(22, 60, 40, 3, CV_8U), rgb, cv::COLOR_BGR2RGB);
    // Colour files whose every pixel is grey, one with a varying alpha.
    const cv::Mat greys8 = photo(24, 60, 40, 1, CV_8U), greys16 = photo(25, 60, 40, 1, CV_16U);
    cv::Mat greyRgba, greyRgb, greyRgb16;
    cv::merge(std::vector<cv::Mat>{greys8, greys8, greys8, photo(26, 60, 40, 1, CV_8U)}, greyRgba);
    cv::merge(std::vector<cv::Mat>{greys8, greys8, greys8}, greyRgb);
    cv::merge(std::vector<cv::Mat>{greys16, greys16, greys16}, greyRgb16);

    // The expected types follow a few rules: a palette stays while the colours fit it, a new
    // colour leads to RGB, with alpha if the palette had some, and a colour file of greys shrinks
    // to grey unless an RGB profile forbids it.
    struct Case {
        const char* fault;
        PngFixture fixture;
        bool colourise;
        int typeAfter, bitsAfter;
        bool dropsProfile = false;  // a grey profile cannot describe the RGB file saved
    } cases[] = {
        {"text, profile and resolution dropped by the encoder",
         {rgb, 8, {}, {}, profile(false), text, true},
         false,
         PNG_COLOR_TYPE_RGB,
         8},
        {"a 16-bit grey photograph came back as RGB",
         {greyPhoto, 16, {}, {}, profile(true), text, true},
         false,
         PNG_COLOR_TYPE_GRAY,
         16},
        {"a palette file came back as RGB",
         {indices, 8, palette, {128}, {}, text, true},
         false,
         PNG_COLOR_TYPE_PALETTE,
         8},
        {"a 4-bit palette file lost its depth",
         {indices, 4, palette, {}, {}, text, false},
         false,
         PNG_COLOR_TYPE_PALETTE,
         4},
        {"colours outside the palette must not be forced into it",
         {indices, 8, palette, {128}, {}, text, true},
         true,
         PNG_COLOR_TYPE_RGB_ALPHA,
         8},
        {"a grey photograph that gained colour kept a grey profile, which libpng refuses on RGB",
         {photo(23, 60, 40, 1, CV_8U), 8, {}, {}, profile(true), text, true},
         true,
         PNG_COLOR_TYPE_RGB,
         8,
         true},
        {"an RGBA file of greys kept four channels where two hold it",
         {greyRgba, 8, {}, {}, {}, text, true},
         false,
         PNG_COLOR_TYPE_GRAY_ALPHA,
         8},
        {"a 16-bit RGB file of greys kept three channels where one holds it",
         {greyRgb16, 16, {}, {}, {}, text, true},
         false,
         PNG_COLOR_TYPE_GRAY,
         16},
        {"an RGB file of greys lost its RGB profile, which a grey file cannot carry",
         {greyRgb, 8, {}, {}, profile(false), text, true},
         false,
         PNG_COLOR_TYPE_RGB,
         8},
    };
    // The file names are the positions in the table. The pixel checks after the loop open p1, p6
    // and p7, so moving a case means changing those names.
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string f = d / ("p" + std::to_string(k++) + ".png");
        writeFile(f, str(writePng(c.fixture)));
        // Read before the save overwrites the file, to have the palette length as libpng sees it
        // in the original.
        const PngRead before = readPng(f);
        std::string note;
        ASSERT_EQ(okPath(f, c.colourise ? redPixel : nullptr, nullptr, &note), 0);
        EXPECT_EQ(droppedGreyProfile(note), c.dropsProfile) << note;
        const PngRead after = readPng(f);
        EXPECT_EQ(after.type, c.typeAfter);
        EXPECT_EQ(after.bits, c.bitsAfter);
        EXPECT_EQ(after.warnings, 0);
        EXPECT_EQ(after.text, text);
        const Bytes iccAfter = c.dropsProfile ? Bytes() : c.fixture.icc;
        EXPECT_EQ(after.icc, iccAfter);
        // Looks for the chunk's name in the raw bytes as well, because a reader may ignore a
        // profile it finds unfit and would then report none although the file still holds it.
        EXPECT_EQ(bytesOf(f).find("iCCP") != std::string::npos, !iccAfter.empty());
        EXPECT_EQ(profileOfLoad(f), str(iccAfter));
        EXPECT_EQ(after.xppm, c.fixture.dpi300 ? 11811u : 0u);
        if (c.typeAfter == PNG_COLOR_TYPE_PALETTE) {
            EXPECT_EQ(after.palette.size(), before.palette.size());
            // Each colour is packed into one number for a single comparison: entry 1 is 16, 247, 5
            // and gives 16 * 65536 + 247 * 256 + 5 = 1111813. The second bound keeps the loop
            // inside a palette that came back shorter.
            for (std::size_t e = 0; e < palette.size() && e < after.palette.size(); ++e)
                EXPECT_EQ(after.palette[e].red * 65536 + after.palette[e].green * 256 + after.palette[e].blue,
                          palette[e].red * 65536 + palette[e].green * 256 + palette[e].blue);
        }
    }
    // The pixels came through as well: the 16-bit files sample for sample within one step (the
    // record holds 15 bits), the 8-bit file of greys exactly, alpha and all.
    const cv::Mat back = cv::imread(d / "p1.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), CV_16UC1);
    EXPECT_LE(cv::norm(back, greyPhoto, cv::NORM_INF), 1.0);
    cv::Mat rgbaBack;
    // The file has a grey and an alpha channel, which OpenCV hands out as four. Reordered to RGBA,
    // it can be compared with the four-channel source, and a difference of 0 includes the alpha.
    cv::cvtColor(cv::imread(d / "p6.png", cv::IMREAD_UNCHANGED), rgbaBack, cv::COLOR_BGRA2RGBA);
    ASSERT_EQ(rgbaBack.type(), CV_8UC4);
    EXPECT_EQ(cv::norm(rgbaBack, greyRgba, cv::NORM_INF), 0.0);
    const cv::Mat back16 = cv::imread(d / "p7.png", cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back16.type(), CV_16UC1);
    EXPECT_LE(cv::norm(back16, greys16, cv::NORM_INF), 1.0);
}

TEST(ImageSave, PngPaletteLongerThanItsDepthAllowsIsSavedAsTheDecoderReadsIt) {
    // A 2-bit palette file whose palette chunk holds 8 entries: the decoder uses the first 4.
    PngFixture s;
    for (int k = 0; k < 4; ++k)
        s.palette.push_back(png_color{png_byte(k * 60), png_byte(200 - k * 40), png_byte(k * 20)});
    s.pixels.create(8, 12, CV_8U);
    for (int y = 0; y < s.pixels.rows; ++y)
        for (int x = 0; x < s.pixels.cols; ++x) s.pixels.at<uchar>(y, x) = static_cast<uchar>((x + y) % 4);
    s.bits = 2;
    const Bytes png = writePng(s);
    // The signature takes 8 bytes and the header chunk 25, so the palette chunk starts at byte 33.
    // Its length is 4 entries * 3 = 12, and this check guards the fixed offsets used below.
    ASSERT_EQ(str(Bytes(png.begin() + 33, png.begin() + 41)), str(Bytes{0, 0, 0, 12, 'P', 'L', 'T', 'E'}));
    Bytes entries(png.begin() + 41, png.begin() + 53);
    // Grows the 12 bytes of colour to 24, that is 8 entries. The added ones have a colour that is
    // not in the picture's palette.
    entries.resize(24, 0x7f);
    const Bytes plte = chunk("PLTE", entries);
    Bytes file(png.begin(), png.begin() + 33);
    file.insert(file.end(), plte.begin(), plte.end());
    // Skips the old palette chunk: 12 bytes of length, type and CRC plus 12 bytes of colour make
    // 24.
    file.insert(file.end(), png.begin() + 33 + 24, png.end());
    Folder d;
    const std::string f = d / "long-palette.png";
    writeFile(f, str(file));
    ASSERT_EQ(okPath(f), 0);
    const PngRead after = readPng(f);
    EXPECT_EQ(after.type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(after.bits, 2);
    EXPECT_EQ(after.palette.size(), 4u);
}

// The file carries orientation 6 as the TIFF files do, but here the load must keep 64 x 48; the
// TIFF test expects the sides exchanged.
TEST(ImageSave, PngExifWrittenByExiv2SurvivesTheSave) {
    Folder d;
    cv::Mat rgb;
    cv::cvtColor(photo(31, 64, 48, 3, CV_8U), rgb, cv::COLOR_BGR2RGB);
    PngFixture s;
    s.pixels = rgb;
    const std::string f = d / "exif.png";
    writeFile(f, str(withExif(writePng(s))));
    // Makes sure the tags are in the file before the save, so the check after it tests the save
    // and not the fixture.
    ASSERT_EQ(cameraTags(f), kCameraTags);
    ImageIOInfo loaded{};
    ASSERT_EQ(okPath(f, nullptr, &loaded), 0);
    EXPECT_EQ(cameraTags(f), kCameraTags);  // the camera's tags were dropped with the old file
    // Pixels are handed out as stored, as the kept orientation tag expects.
    EXPECT_EQ(loaded.width, 64);
    EXPECT_EQ(loaded.height, 48);
}

TEST(ImageSave, TiffPhotographsKeepResolutionProfileCameraTagsAndColourType) {
    Folder d;
    // Red fills entries 0 to 255, green 256 to 511 and blue 512 to 767, the layout writeTiff
    // splits into three pointers. The factor 257 spreads 8-bit values over 16 bits.
    std::vector<uint16_t> colormap(3 * 256);
    for (int e = 0; e < 256; ++e) {
        colormap[e] = static_cast<uint16_t>(e * 257);
        colormap[256 + e] = static_cast<uint16_t>((255 - e) * 257);
        colormap[512 + e] = static_cast<uint16_t>((e * 7 % 256) * 257);
    }
    cv::Mat indices(32, 48, CV_8U);
    for (int y = 0; y < indices.rows; ++y)
        for (int x = 0; x < indices.cols; ++x) indices.at<uchar>(y, x) = static_cast<uchar>(x * 5 + y);
    cv::Mat rgb16;
    cv::cvtColor(photo(41, 48, 32, 3, CV_16U), rgb16, cv::COLOR_BGR2RGB);
    // Samples of 65535 and 1000 in the first pixel: the host planes get 65535 * 32768 / 65535 =
    // 32768 and 1000 * 32768 / 65535 = 500.0076 -> 500, and the file gets back 32768 * 65535 /
    // 32768 = 65535 and 500 * 65535 / 32768 = 999.98 -> 1000.
    rgb16.at<cv::Vec3w>(0, 0) = cv::Vec3w(65535, 1000, 65535);
    // White-is-zero grey with a stored 1000: seen as 64535, in the planes 64535 * 32768 / 65535 =
    // 32267.99 -> 32268, back 32268 * 65535 / 32768 = 64535.02 -> 64535, stored 1000.
    cv::Mat white = photo(43, 48, 32, 1, CV_16U);
    white.at<uint16_t>(0, 0) = 1000;

    // Each case names what the file must hold after the save. The cases with first-pixel values
    // pin down scaling and orientation at a single known sample; the others leave both lists
    // empty.
    struct Case {
        const char* fault;
        TiffFixture fixture;
        int photometricAfter, bitsAfter;
        std::vector<std::uint16_t> firstPlanes;  // of the first pixel; empty: not checked
        std::vector<unsigned> firstStored;
        bool colourise = false;
        bool dropsProfile = false;  // a grey profile cannot describe the RGB file saved
    } cases[] = {
        {"resolution, profile and camera tags dropped from a 16-bit RGB file",
         {rgb16, {}, profile(false), true, 1, false},
         PHOTOMETRIC_RGB,
         16,
         {32768, 500, 32768},
         {65535, 1000, 65535}},
        {"a grey file came back as RGB",
         {photo(42, 48, 32, 1, CV_8U), {}, profile(true), true, 1, false},
         PHOTOMETRIC_MINISBLACK,
         8,
         {},
         {}},
        {"a white-is-zero 16-bit grey file was handed out or saved the wrong way up",
         {white, {}, profile(true), true, 1, true},
         PHOTOMETRIC_MINISWHITE,
         16,
         {32268, 32268, 32268},
         {1000}},
        {"a palette file came back as RGB",
         {indices, colormap, {}, true, 1, false},
         PHOTOMETRIC_PALETTE,
         8,
         {},
         {}},
        {"a grey file that gained colour kept its grey profile on RGB data",
         {photo(44, 48, 32, 1, CV_8U), {}, profile(true), true, 1, false},
         PHOTOMETRIC_RGB,
         8,
         {},
         {},
         true,
         true},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string f = d / ("p" + std::to_string(k++) + ".tif");
        writeTiff(f, c.fixture);
        // libtiff writes the picture first, and Exiv2 then adds the camera tags to the finished
        // file, including the orientation that turns it on load.
        writeFile(f, str(withExif(bytes(bytesOf(f)))));
        ImageIOInfo loaded{};
        std::vector<std::uint16_t> first(3);
        std::string note;
        // Orientation 6: the stored first pixel is the upright picture's top right one.
        const std::size_t at = static_cast<std::size_t>(c.fixture.pixels.rows) - 1;
        ASSERT_EQ(okPath(
                      f,
                      [&](std::vector<std::uint16_t>* p) {
                          // The stored picture is 48 x 32, so the upright one is 32 wide and the
                          // stored first pixel sits at index 31 of its top row. The values are
                          // taken before redPixel changes index 0, which is a different pixel.
                          first = {p[0][at], p[1][at], p[2][at]};
                          if (c.colourise) redPixel(p);
                      },
                      &loaded, &note),
                  0);
        EXPECT_EQ(droppedGreyProfile(note), c.dropsProfile) << note;
        // Handed out upright, turned by the orientation tag the file keeps.
        EXPECT_EQ(loaded.width, c.fixture.pixels.rows);
        // With the width check above: a stored 48 x 32 must be handed out as 32 x 48.
        EXPECT_EQ(loaded.height, c.fixture.pixels.cols);
        const TiffRead after = readTiff(f);
        EXPECT_EQ(after.photometric, c.photometricAfter);
        EXPECT_EQ(after.bits, c.bitsAfter);
        EXPECT_EQ(after.pages, 1);
        EXPECT_EQ(after.xres, 300.0f);
        EXPECT_EQ(after.warnings, 0);
        const Bytes iccAfter = c.dropsProfile ? Bytes() : c.fixture.icc;
        EXPECT_EQ(after.icc, iccAfter);
        // Refers to the file as loaded, before the save, so the full profile is expected even in
        // the case whose save drops it.
        EXPECT_EQ(loaded.iccSize, static_cast<int>(c.fixture.icc.size()));
        EXPECT_EQ(profileOfLoad(f), str(iccAfter));
        EXPECT_EQ(cameraTags(f), kCameraTags);
        if (c.photometricAfter == PHOTOMETRIC_PALETTE) {
            EXPECT_EQ(after.red, std::vector<uint16_t>(colormap.begin(), colormap.begin() + 256));
        }
        if (!c.firstPlanes.empty()) {
            EXPECT_EQ(first, c.firstPlanes);
            // Compared as stored: the white-is-zero file must hold 1000 again, although the planes
            // showed its opposite, 32268.
            EXPECT_EQ(after.firstSamples, c.firstStored);
        }
    }
}

TEST(ImageSave, TiffSaveDropsTheLayersAnEditorKeptBesideThePixels) {
    Folder d;
    const std::string f = d / "layers.tif";
    TiffFixture s;
    s.pixels = photo(45, 32, 24, 3, CV_8U);
    writeTiff(f, s);
    writeFile(f, str(withExif(bytes(bytesOf(f)))));
    const Exiv2::ExifKey layers(0x935c, "Image");
    auto hasLayers = [&] {
        Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(f);
        img->readMetadata();
        return img->exifData().findKey(layers) != img->exifData().end();
    };
    {
        // The braces end the image object's life before okPath rewrites the same file.
        Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(f);
        img->readMetadata();
        Exiv2::DataValue v(Exiv2::undefined);
        // The text is parsed as decimal numbers, one per byte, so the tag gets eight bytes of
        // data.
        v.read("1 2 3 4 5 6 7 8");
        img->exifData().add(layers, &v);
        img->writeMetadata();
    }
    ASSERT_TRUE(hasLayers());
    ASSERT_EQ(okPath(f), 0);
    EXPECT_FALSE(hasLayers()) << "an editor would show the old layers instead of the result";
    EXPECT_EQ(cameraTags(f), kCameraTags);
}

namespace {

// A CMYK JPEG as Adobe writes them, written by libjpeg.
Bytes cmykJpeg(int w, int h) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 4;
    // With four-component input declared as CMYK, libjpeg's defaults keep the file in CMYK rather
    // than converting it, so the file really has four components.
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uchar> row(4 * w);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < 4 * w; ++x) row[x] = static_cast<uchar>(x * 7 + y);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // libjpeg allocated the buffer, and its pointer and size are final only after the finish. The
    // bytes are copied before the buffer is freed.
    Bytes out(mem, mem + size);
    std::free(mem);
    return out;
}

// A PNG with an animation control chunk after its header: the frames that follow would be lost.
Bytes animatedPng(const Bytes& png) {
    // Two big-endian numbers: 2 frames and 0 plays, where 0 means without end. No further frames
    // are added, so this chunk alone has to be enough for the refusal.
    const Bytes acTL = chunk("acTL", {0, 0, 0, 2, 0, 0, 0, 0});
    // Byte 33 is the end of the 8-byte signature and the 25-byte header chunk, so the new chunk
    // comes before the picture data, where a reader expects it.
    Bytes out(png.begin(), png.begin() + 33);
    out.insert(out.end(), acTL.begin(), acTL.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

}  // namespace

TEST(ImageSave, FilesThatCannotBeWrittenBackWholeAreRefusedAndLeftUntouched) {
    Folder d;
    TiffFixture two;
    two.pixels = photo(51, 32, 24, 3, CV_8U);
    two.pages = 2;
    writeTiff(d / "pages.tif", two);
    PngFixture still;
    still.pixels = photo(52, 32, 24, 3, CV_8U);
    writeFile(d / "anim.png", str(animatedPng(writePng(still))));
    writeFile(d / "cmyk.jpg", str(cmykJpeg(32, 24)));
    struct Case {
        const char* fault;
        const char* name;
        const char* why;
    } cases[] = {{"the second page of a TIFF was dropped by saving the first", "pages.tif",
                  "the file has several pages, and a save would keep only the first"},
                 {"an animated PNG was saved as its first frame", "anim.png",
                  "the PNG is an animation, and a save would keep only its first frame"},
                 {"a CMYK JPEG was saved as RGB", "cmyk.jpg", "CMYK JPEG photographs are not supported"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string f = d / c.name;
        // Keeps the bytes from before the load, to show that the refusal changed nothing in the
        // file.
        const std::string original = bytesOf(f);
        // The run stops at the load, before any work is done on the picture.
        EXPECT_EQ(iotest::loadRefusal(f), c.why);
        EXPECT_EQ(bytesOf(f), original);
    }
    // Nor does a one-page image loaded elsewhere replace a multi-page TIFF.
    const std::string f = d / "pages.tif";
    const std::string original = bytesOf(f);
    TiffFixture one;
    one.pixels = two.pixels;
    writeTiff(d / "one.tif", one);
    ImageIOInfo info{};
    ASSERT_EQ(iotest::load(d / "one.tif", info), 0);
    std::string why;
    // The record comes from a one-page file, so only a look at the file being replaced can lead to
    // this refusal.
    EXPECT_EQ(iotest::save(f, info, &why), -1);
    EXPECT_EQ(why,
              "the file has several pages, which a one-page picture would replace; it was left as it is");
    EXPECT_EQ(bytesOf(f), original);
}

namespace {

// A JPEG cut inside its scan data, then ended with an end-of-image marker as a cut-and-mended
// download would be: the structure is whole, the data is not.
Bytes cutInsideTheScan(const Bytes& jpeg, double keep) {
    std::size_t sos = 0;
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            sos = i;
            break;
        }
    // The scan header's length counts its own two bytes but not the marker, so the data starts at
    // sos + 2 + length: a length of 12 puts it 14 bytes after the marker's start.
    const std::size_t data = sos + 2 + (jpeg[sos + 2] << 8 | jpeg[sos + 3]);
    // The share applies to everything after the first scan header, later scans and the old end
    // marker included. A trailing 0xFF is then removed, since it would run into the marker added
    // below.
    Bytes cut(jpeg.begin(), jpeg.begin() + data + static_cast<std::size_t>((jpeg.size() - data) * keep));
    while (!cut.empty() && cut.back() == 0xFF) cut.pop_back();
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    return cut;
}

// The frame header's size rewritten.
Bytes declaring(Bytes jpeg, int w, int h) {
    // Looks for the baseline frame header only. After the marker come two length bytes and one for
    // the precision, so the height is at i + 5 and the width at i + 7, high byte first: 17000
    // becomes 66 and 104. The caller's bytes stay as they were, since the argument is a copy.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<uchar>(h >> 8);
            jpeg[i + 6] = static_cast<uchar>(h & 0xFF);
            jpeg[i + 7] = static_cast<uchar>(w >> 8);
            jpeg[i + 8] = static_cast<uchar>(w & 0xFF);
            break;
        }
    return jpeg;
}

}  // namespace

TEST(ImageLoad, CutAndOversizedPhotographsAreRefusedBeforeTheyCostMemory) {
    Folder d;
    Bytes small;
    ASSERT_TRUE(cv::imencode(".jpg", photo(61, 256, 192, 3, CV_8U), small));
    // A tiny file: the first 16 x 16 pixels' worth of a photograph's scan, declaring 17000 x 17000.
    Bytes tiny;
    ASSERT_TRUE(cv::imencode(".jpg", photo(62, 16, 16, 3, CV_8U), tiny, {cv::IMWRITE_JPEG_QUALITY, 50}));
    struct Case {
        const char* fault;
        Bytes file;
    } cases[] = {
        {"a scan cut short and closed with an end marker loaded with grey filling the rest",
         cutInsideTheScan(small, 0.5)},
        {"a scan cut just before its end loaded as whole", cutInsideTheScan(small, 0.97)},
        {"a scan cut without an end marker loaded as whole",
         Bytes(small.begin(), small.begin() + static_cast<long>(small.size() * 2 / 3))},
        {"17000 x 17000 x 3 samples declared by a file of a few hundred bytes were decoded",
         cutInsideTheScan(declaring(tiny, 17000, 17000), 0.8)},
        {"a declared size above the limit was decoded though the file looks whole",
         declaring(small, 12000, 9000)},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        const std::string f = d / ("c" + std::to_string(k++) + ".jpg");
        writeFile(f, str(c.file));
        // The load runs in a process of its own with bounded memory. A result of 1 is an orderly
        // refusal; a load that ran out of memory by exception would end the process without output
        // and give -1.
        EXPECT_EQ(iotest::probeLoad(f), 1);
        EXPECT_EQ(bytesOf(f), str(c.file));
    }
    // And whole photographs load: baseline, progressive (several scans), with restart markers
    // in the coded data, and with stray bytes between two segments as some cameras write them;
    // cut, the progressive one is refused too.
    const cv::Mat p = photo(63, 256, 192, 3, CV_8U);
    Bytes progressive, restarts;
    ASSERT_TRUE(cv::imencode(".jpg", p, progressive, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}));
    // Restart markers stand inside the coded data, so a check for cut files must not take every
    // marker it meets there for the end of the scan.
    ASSERT_TRUE(cv::imencode(".jpg", p, restarts, {cv::IMWRITE_JPEG_RST_INTERVAL, 4}));
    Bytes stray = small;
    // The first segment's length is at bytes 4 and 5 and counts from byte 4, so the next segment
    // starts at 4 + length: 20 for a length of 16.
    const std::size_t afterApp0 = 4 + (stray[4] << 8 | stray[5]);
    ASSERT_EQ(stray[afterApp0], 0xFF);
    stray.insert(stray.begin() + static_cast<long>(afterApp0), {0x00, 0x00, 0x00});
    const Bytes whole[] = {small, progressive, restarts, stray};
    for (const Bytes& w : whole) {
        writeFile(d / "whole.jpg", str(w));
        EXPECT_EQ(iotest::probeLoad(d / "whole.jpg"), 0);
    }
    writeFile(d / "cut.jpg", str(cutInsideTheScan(progressive, 0.5)));
    EXPECT_EQ(iotest::probeLoad(d / "cut.jpg"), 1);
}

TEST(ImageLoad, TheSampleLimitCountsTheChannelsHeld) {
    Folder d;
    // Grey is held as red, green and blue, alpha as a fourth sample: 20 x 10 x 3 and 20 x 10 x 4.
    PngFixture grey, rgba;
    grey.pixels = photo(71, 20, 10, 1, CV_8U);
    rgba.pixels = photo(72, 20, 10, 4, CV_8U);
    struct Case {
        const char* what;
        const PngFixture* fixture;
        int samples;
    } cases[] = {{"grey", &grey, 600}, {"rgba", &rgba, 800}};
    for (const Case& c : cases) {
        const std::string f = d / (std::string(c.what) + ".png");
        writeFile(f, str(writePng(*c.fixture)));
        ImageIOInfo info{};
        // The limit is inclusive: 20 * 10 * 3 = 600 samples load under a limit of 600 and are
        // refused under 599. Both loads run in this process, so the variable has to be set anew
        // before each.
        setenv("NXIMAGEIO_MAX_SAMPLES", std::to_string(c.samples).c_str(), 1);
        EXPECT_EQ(iotest::load(f, info), 0) << c.what;
        setenv("NXIMAGEIO_MAX_SAMPLES", std::to_string(c.samples - 1).c_str(), 1);
        EXPECT_EQ(iotest::loadRefusal(f),
                  "the picture is larger than the limit of " + std::to_string(c.samples - 1) + " samples")
            << c.what;
        // The variable belongs to the whole test process and would limit later tests. The checks
        // above are EXPECT, which do not leave the loop early, so this line is reached.
        unsetenv("NXIMAGEIO_MAX_SAMPLES");
    }
}

TEST(ImageLoad, TiffTilesCountAgainstTheSampleLimit) {
    // A 16 x 16 picture in one tile of `tile` x `tile`: the decoder allocates the whole tile.
    Folder d;
    auto tiled = [&](int tile) {
        const std::string f = d / ("t" + std::to_string(tile) + ".tif");
        TIFF* t = TIFFOpen(f.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 16);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(t, TIFFTAG_TILEWIDTH, tile);
        TIFFSetField(t, TIFFTAG_TILELENGTH, tile);
        // One byte per sample: 16 * 16 * 3 = 768 for the small tile and 32 * 32 * 3 = 3072 for the
        // large one.
        std::vector<uchar> data(std::size_t(tile) * tile * 3, 100);
        // The picture is no larger than either tile, so tile 0 is the only one, and in the large
        // tile most samples lie outside the picture.
        TIFFWriteEncodedTile(t, 0, data.data(), static_cast<tmsize_t>(data.size()));
        TIFFWriteDirectory(t);
        TIFFClose(t);
        return f;
    };
    // 16 x 16 x 3 = 768 samples of picture under a limit of 1000; tiles of 768 and 3072 samples.
    const std::string fits = tiled(16), over = tiled(32);
    setenv("NXIMAGEIO_MAX_SAMPLES", "1000", 1);
    ImageIOInfo info{};
    EXPECT_EQ(iotest::load(fits, info), 0);
    EXPECT_EQ(iotest::loadRefusal(over), "the picture is larger than the limit of 1000 samples")
        << "a tile larger than the limit was decoded";
    unsetenv("NXIMAGEIO_MAX_SAMPLES");
    // The same file loads once the limit is lifted, so the refusal above came from the limit and
    // not from the way the file was made.
    EXPECT_EQ(iotest::load(over, info), 0);
}
