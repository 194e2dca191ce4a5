// PNG saves code graphics with zlib's matches and photographs with its faster run-length coding,
// losslessly either way; a PNG load keeps libpng's warnings off the standard error, which carries
// the module's own notes.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "iotest.h"

using iotest::bytesOf;
using iotest::Folder;
using iotest::writeFile;

namespace {

unsigned long be32(const std::string& b, std::size_t at) {
    return (static_cast<unsigned long>(static_cast<unsigned char>(b[at])) << 24) |
           (static_cast<unsigned char>(b[at + 1]) << 16) | (static_cast<unsigned char>(b[at + 2]) << 8) |
           static_cast<unsigned char>(b[at + 3]);
}
std::string be32Of(unsigned long v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

// The image data of a PNG: its IDAT chunks' contents, one zlib stream.
std::string imageData(const std::string& png) {
    std::string z;
    for (std::size_t i = 8; i + 12 <= png.size();) {
        const std::size_t len = be32(png, i);
        if (png.compare(i + 4, 4, "IDAT") == 0) z += png.substr(i + 8, len);
        i += 12 + len;
    }
    return z;
}

std::string inflated(const std::string& z) {
    std::string out;
    z_stream s{};
    EXPECT_EQ(inflateInit(&s), Z_OK);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(z.data()));
    s.avail_in = static_cast<uInt>(z.size());
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        s.next_out = reinterpret_cast<Bytef*>(buf);
        s.avail_out = sizeof buf;
        rc = inflate(&s, Z_NO_FLUSH);
        out.append(buf, sizeof buf - s.avail_out);
    }
    inflateEnd(&s);
    EXPECT_EQ(rc, Z_STREAM_END);
    return out;
}

// What zlib's level 6 with its default strategy makes of `data`.
std::size_t level6(const std::string& data) {
    uLongf n = compressBound(data.size());
    std::vector<Bytef> out(n);
    EXPECT_EQ(compress2(out.data(), &n, reinterpret_cast<const Bytef*>(data.data()), data.size(), 6), Z_OK);
    return n;
}

// 16 x 16 tiles of colours from a fixed sequence, repeated over the picture: rows repeat strings
// every tile across and down, with hardly a run of one byte.
cv::Mat tiled(int w, int h) {
    cv::Mat tile(16, 16, CV_8UC3);
    unsigned v = 12345;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                tile.at<cv::Vec3b>(y, x)[c] = static_cast<uchar>((v = v * 1103515245 + 12345) >> 16);
    cv::Mat out(h, w, CV_8UC3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.at<cv::Vec3b>(y, x) = tile.at<cv::Vec3b>(y % 16, x % 16);
    return out;
}

// A photograph's kind of content: a smooth gradient under sensor noise.
cv::Mat noisy(int w, int h) {
    cv::Mat out(h, w, CV_8UC3), noise(h, w, CV_32FC3);
    cv::randn(noise, 0, 6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                out.at<cv::Vec3b>(y, x)[c] = cv::saturate_cast<uchar>(40 + 150.0 * x / w + 40.0 * y / h +
                                                                      20 * c + noise.at<cv::Vec3f>(y, x)[c]);
    return out;
}

}  // namespace

// A graphic's file is no larger than zlib's level 6 makes of the file's own filtered rows; a
// photograph's kind of picture is coded the fast way (run-length: the zlib header's level field
// says "fastest", RFC 1950). Either way the pixels come back exactly.
TEST(ImageSave, PngGraphicsAreCodedWithMatchesAndPhotographsWithRuns) {
    struct Case {
        const char* what;
        cv::Mat px;
        bool graphic;
    } cases[] = {
        {"tiles, 400 x 300 (tried on rows spread over it)", tiled(400, 300), true},
        {"tiles, 100 x 60 (tried whole)", tiled(100, 60), true},
        {"a noisy gradient, 400 x 300", noisy(400, 300), false},
    };
    Folder d;
    int n = 0;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string seed = d / ("seed" + std::to_string(n) + ".png");
        const std::string f = d / ("saved" + std::to_string(n++) + ".png");
        cv::Mat bgr;
        cv::cvtColor(c.px, bgr, cv::COLOR_RGB2BGR);
        ASSERT_TRUE(cv::imwrite(seed, bgr));
        ImageIOInfo info{};
        ASSERT_EQ(iotest::load(seed, info), 0);
        ASSERT_EQ(iotest::save(f, info), 0);
        const std::string z = imageData(bytesOf(f));
        ASSERT_GT(z.size(), 2u);
        const int level = static_cast<unsigned char>(z[1]) >> 6;
        if (c.graphic) {
            const std::size_t reference = level6(inflated(z));
            EXPECT_LE(z.size(), reference + reference / 20) << "zlib's level 6: " << reference;
            EXPECT_EQ(level, 2) << "not the default coding";
        } else {
            EXPECT_EQ(level, 0) << "not the fastest coding";
        }
        ImageIOInfo back{};
        ASSERT_EQ(iotest::load(f, back), 0);
        const cv::Mat got(back.height, back.width, CV_8UC3, back.pixels8,
                          static_cast<std::size_t>(back.rowBytes));
        EXPECT_EQ(cv::norm(got, c.px, cv::NORM_INF), 0);
    }
}

namespace {

void onError(png_structp p, png_const_charp) { png_longjmp(p, 1); }
void onWrite(png_structp p, png_bytep d, png_size_t n) {
    static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
}
void onFlush(png_structp) {}
struct Source {
    const std::string* bytes;
    std::size_t at = 0;
};
void onRead(png_structp p, png_bytep d, png_size_t n) {
    auto* s = static_cast<Source*>(png_get_io_ptr(p));
    if (n > s->bytes->size() - s->at) png_error(p, "cut short");
    std::memcpy(d, s->bytes->data() + s->at, n);
    s->at += n;
}
void onWarning(png_structp p, png_const_charp text) {
    static_cast<std::vector<std::string>*>(png_get_error_ptr(p))->push_back(text);
}

// An 8 x 8 grey PNG with an iCCP chunk after its header, holding `profile`.
std::string greyPngWithProfile(const std::string& profile) {
    std::string png;
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, nullptr);
    png_infop info = png_create_info_struct(p);
    if (setjmp(png_jmpbuf(p))) {
        png_destroy_write_struct(&p, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return {};
    }
    png_set_write_fn(p, &png, onWrite, onFlush);
    png_set_IHDR(p, info, 8, 8, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(p, info);
    std::vector<png_byte> row(8);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) row[x] = static_cast<png_byte>(16 * (x + y));
        png_write_row(p, row.data());
    }
    png_write_end(p, info);
    png_destroy_write_struct(&p, &info);
    uLongf n = compressBound(profile.size());
    std::vector<Bytef> z(n);
    EXPECT_EQ(compress2(z.data(), &n, reinterpret_cast<const Bytef*>(profile.data()), profile.size(), 9),
              Z_OK);
    const std::string body =
        std::string("iCCPgrey", 8) + std::string(2, '\0') + std::string(z.begin(), z.begin() + n);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return png.substr(0, 33) + be32Of(body.size() - 4) + body + be32Of(crc) + png.substr(33);
}

// The warnings libpng gives reading `png` with no handler of the module's between.
std::vector<std::string> libpngWarnings(const std::string& png) {
    std::vector<std::string> warnings;
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, &warnings, onError, onWarning);
    png_infop info = png_create_info_struct(p);
    Source s{&png};
    if (setjmp(png_jmpbuf(p)) == 0) {
        png_set_read_fn(p, &s, onRead);
        png_read_info(p, info);
    } else {
        ADD_FAILURE() << "libpng refused the fixture";
    }
    png_destroy_read_struct(&p, &info, nullptr);
    return warnings;
}

}  // namespace

// libpng warns of a colour profile whose header gives another length than it has (as of several
// wallpapers' profiles); the load keeps the standard error for the module's own notes.
TEST(ImageLoad, APngWhoseProfileLibpngWarnsAboutLoadsWithoutAWord) {
    std::string profile(132, '\0');
    profile.replace(0, 4, be32Of(200));  // the header's length, though 132 bytes follow
    profile.replace(12, 12, "mntrGRAYXYZ ");
    profile.replace(36, 4, "acsp");
    const std::string png = greyPngWithProfile(profile);
    const std::vector<std::string> warnings = libpngWarnings(png);
    ASSERT_FALSE(warnings.empty()) << "libpng does not warn of the fixture";
    EXPECT_NE(warnings[0].find("iCCP"), std::string::npos) << warnings[0];
    Folder d;
    const std::string f = d / "profiled.png";
    writeFile(f, png);
    ImageIOInfo info{};
    testing::internal::CaptureStderr();
    const int rc = iotest::load(f, info);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(info.width, 8);
    EXPECT_EQ(info.pixels8[3 * 9], 32);  // (1, 1)
    // The module's own note of the save still comes.
    info.pixels8[0] = 255;
    testing::internal::CaptureStderr();
    EXPECT_EQ(iotest::save(f, info), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("nxImageSave: " + f + ": the result has colours", 0), 0u) << said;
    EXPECT_EQ(said.find("libpng"), std::string::npos) << said;
}
