// A PNG load keeps libpng's warnings off the standard error, which carries the module's own notes.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

#include <png.h>
#include <zlib.h>

#include "iotest.h"

using iotest::bytesOf;
using iotest::Folder;
using iotest::writeFile;

namespace {

std::string be32Of(unsigned long v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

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
