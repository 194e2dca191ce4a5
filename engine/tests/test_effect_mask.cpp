#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <algorithm>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imagefile.h"
#include "nxtest_records.h"

using namespace nxtest;

namespace {
std::string lastTrace() { return getErrMsg(); }
}  // namespace

TEST(MaskAdjust, DefaultsCopyAndContrastMinusOneInverts) {
    NXPImage in = makeRecord(IMTYPE_8U, 256, 1, 1, [](int, int x, int) { return x; }), out{};
    Releaser rel{{&in, &out}};
    ASSERT_EQ(nxMaskAdjust(nullptr, &in, &out, 0, 0, 255, 0, 0, 0, 1), 1);
    for (int x = 0; x < 256; ++x) ASSERT_EQ(sample(out, 0, x, 0), x);
    ASSERT_EQ(nxMaskAdjust(nullptr, &in, &out, 0, 0, 255, 0, 0, 0, -1), 1);
    for (int x = 0; x < 256; ++x) ASSERT_EQ(sample(out, 0, x, 0), std::min(255, 256 - x)) << x;
}

TEST(MaskAdjust, ToneStageClipsAndTruncates) {
    NXPImage in = makeRecord(IMTYPE_8U, 256, 1, 1, [](int, int x, int) { return x; }), out{};
    Releaser rel{{&in, &out}};
    // Out-of-range clips act as 0 and 255; brightness 10 shifts; contrast 0.5 halves about 128.
    ASSERT_EQ(nxMaskAdjust(nullptr, &in, &out, 10, -10, 300, 0, 0, 0, 0.5f), 1);
    for (int x : {0, 1, 127, 128, 200, 255}) {
        const float t = (x - 128.0f) * 0.5f + 138.0f;
        EXPECT_EQ(sample(out, 0, x, 0), static_cast<int>(t)) << x;
    }
    ASSERT_EQ(nxMaskAdjust(nullptr, &in, &out, 0, 100, 150, 0, 0, 0, 2), 1);
    EXPECT_EQ(sample(out, 0, 0, 0), 100);
    EXPECT_EQ(sample(out, 0, 255, 0), 150);
}

TEST(MaskAdjust, RefusalsCarryTheirTexts) {
    NXPImage in = constRecord(IMTYPE_8U, 8, 8, 1, 5), three = constRecord(IMTYPE_8U, 8, 8, 3, 5), out{};
    Releaser rel{{&in, &three, &out}};
    struct Case {
        NXPImage* in;
        int lo, hi;
        float vig, str, feather;
        const char* text;
    } cases[] = {
        {nullptr, 0, 255, 0, 0, 0, "nxMaskAdjust: !maskIn_p || !maskOut_p"},
        {&three, 0, 255, 0, 0, 0, "nxMaskAdjust - maskIn_p->type!=IMTYPE_G8BU  || maskIn_p->numPlane!= 1"},
        {&in, 200, 100, 0, 0, 0, "nxMaskAdjust - clipLow > clipHigh"},
        {&in, 0, 255, 1.5f, 0, 0, "nxMaskAdjust - vignette<0 || vignette>1"},
        {&in, 0, 255, 0, -0.1f, 0, "nxMaskAdjust - vStrength<0 || vStrength>1"},
        {&in, 0, 255, 0, 0, 31, "nxMaskAdjust - feather<0 || feather>30"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nxMaskAdjust(nullptr, c.in, &out, 0, c.lo, c.hi, c.vig, c.str, c.feather, 1), -6);
        EXPECT_NE(lastTrace().find(std::string(c.text) + "TIME END"), std::string::npos) << c.text;
    }
    in.origImInfo.dec = 0;  // a caller's bad scale must not divide by zero
    EXPECT_EQ(nxMaskAdjust(nullptr, &in, &out, 0, 0, 255, 0, 0, 5, 1), -6);
}

TEST(MaskAdjust, SourceNoPlaneCanHoldIsRefusedBeforeAnyWork) {
    NXPImage in = constRecord(IMTYPE_8U, 40, 32, 1, 200), out{};
    Releaser rel{{&in, &out}};
    const char* text = "nxMaskAdjust - origImInfo describes a source no plane can hold";
    for (NXROI src : {NXROI{1, 0, 0, 2147483647, 32}, NXROI{1, 0, 0, 2147483647, 1},
                      NXROI{1, 0, 0, 40, 2147483647}, NXROI{1, 0, 0, 100000, 100000}}) {
        in.origImInfo = src;
        getErrMsg();
        EXPECT_EQ(nxMaskAdjust(nullptr, &in, &out, 0, 0, 255, 1, 1, 0, 1), -6)
            << src.width << "x" << src.height;
        EXPECT_NE(lastTrace().find(text), std::string::npos) << src.width << "x" << src.height;
        EXPECT_EQ(out.numPlane, 0);  // refused before the output was prepared
    }
    // The same size at dec 4096 is a 524288 x 8 source in this record's pixels: drawn.
    in.origImInfo = NXROI{4096, 0, 0, 2147483647, 32768};
    EXPECT_EQ(nxMaskAdjust(nullptr, &in, &out, 0, 0, 255, 0, 0, 0, 1), 1);
}

TEST(MaskAdjust, FeatherThresholdFollowsTheDecimation) {
    // A single bright pixel spreads only when the feather in this record's pixels reaches 0.65.
    NXPImage in =
        makeRecord(IMTYPE_8U, 9, 9, 1, [](int, int x, int y) { return x == 4 && y == 4 ? 255 : 0; });
    NXPImage out{};
    Releaser rel{{&in, &out}};
    ASSERT_EQ(nxMaskAdjust(nullptr, &in, &out, 0, 0, 255, 0, 0, 0.6f, 2), 1);  // contrast 2, no feather
    EXPECT_EQ(sample(out, 0, 3, 4), 0);
    ASSERT_EQ(nxMaskAdjust(nullptr, &in, &out, 0, 0, 255, 0, 0, 0.65f, 2), 1);
    EXPECT_GT(sample(out, 0, 3, 4), 0);
    in.origImInfo.dec = 2;  // 1.2 / 2 = 0.6: no feather
    ASSERT_EQ(nxMaskAdjust(nullptr, &in, &out, 0, 0, 255, 0, 0, 1.2f, 2), 1);
    EXPECT_EQ(sample(out, 0, 3, 4), 0);
}

TEST(MaskAdjust, WideVignetteStretchesAndMerges) {
    // 3000 x 2000 source at dec 10: R = (150*v + 100*v)*0.5 with v = 1 -> 125: the wide branch.
    NXPImage in = makeRecord(IMTYPE_8U, 300, 200, 1, [](int, int x, int y) {
        return (x > 140 && x < 160 && y > 90 && y < 110) ? 200 : 0;
    });
    in.origImInfo = NXROI{10, 0, 0, 3000, 2000};
    NXPImage out{};
    Releaser rel{{&in, &out}};
    ASSERT_EQ(nxMaskAdjust(nullptr, &in, &out, 0, 0, 255, 1, 0.5f, 0, 1), 1);
    // Merged by maximum: the mask itself survives, and the blur reaches its corners' surroundings.
    EXPECT_EQ(sample(out, 0, 150, 100), 200);
    EXPECT_GT(sample(out, 0, 170, 100), 0);
    EXPECT_LE(sample(out, 0, 170, 100), 100);  // the blur spans 0..200*0.5
    NXPImage zero = constRecord(IMTYPE_8U, 300, 200, 1, 0);
    zero.origImInfo = in.origImInfo;
    Releaser relz{{&zero}};
    EXPECT_EQ(nxMaskAdjust(nullptr, &zero, &out, 0, 0, 255, 1, 0.5f, 0, 1), -6);
    EXPECT_NE(lastTrace().find("nxMaskAdjust - maxV<0.5"), std::string::npos);
}

TEST(CustomMaskLoad, GreyAndColourFilesAtTheReferenceSize) {
    const auto dir = std::filesystem::temp_directory_path() / "nx_custommask";
    std::filesystem::create_directories(dir);
    const std::string grey = (dir / "grey.png").string(), colour = (dir / "colour.png").string();
    cv::imwrite(grey, cv::Mat(300, 400, CV_8UC1, cv::Scalar(77)));
    cv::imwrite(colour, cv::Mat(30, 40, CV_8UC3, cv::Scalar(10, 20, 30)));

    NXPImage ref8 = constRecord(IMTYPE_8U, 40, 30, 1, 0), out{};
    ref8.origImInfo = NXROI{10, 0, 0, 400, 300};
    NXPImage ref16 = constRecord(IMTYPE_16S, 20, 15, 3, 0);
    Releaser rel{{&ref8, &ref16, &out}};
    ASSERT_EQ(nxCustomMaskLoad(nullptr, &ref8, &out, grey.c_str(), 0), 1);
    EXPECT_EQ(out.width, 40);
    EXPECT_EQ(sample(out, 0, 39, 29), 77);
    ASSERT_EQ(nxCustomMaskLoad(nullptr, &ref8, &out, grey.c_str(), 2), 1);
    EXPECT_EQ(out.width, 400);
    EXPECT_EQ(out.height, 300);
    EXPECT_EQ(out.origImInfo.dec, 10);
    ASSERT_EQ(nxCustomMaskLoad(nullptr, &ref16, &ref16, colour.c_str(), 1), 1);  // into the reference itself
    EXPECT_EQ(sample(ref16, 0, 3, 3), 10 * 128);                                 // blue first, as decoded
    EXPECT_EQ(sample(ref16, 2, 3, 3), 30 * 128);

    EXPECT_EQ(nxCustomMaskLoad(nullptr, &ref8, &out, (dir / "missing.png").c_str(), 0), -6);
    EXPECT_NE(lastTrace().find("NXC Error Code-v -212\n"), std::string::npos);
    // A reference the decoded image cannot be written into is refused, not half-filled.
    EXPECT_EQ(nxCustomMaskLoad(nullptr, &ref16, &out, grey.c_str(), 0), -6);
    EXPECT_EQ(nxCustomMaskLoad(nullptr, &ref8, &out, colour.c_str(), 1), -6);
    std::filesystem::remove_all(dir);
}

namespace {

struct LoadCase {
    std::string path;
    int expected;
};

std::string writeFile(const std::filesystem::path& dir, const std::string& name,
                      const std::vector<unsigned char>& bytes) {
    const std::string path = (dir / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Each file loaded as a grey mask and as a colour aperture gives its expected result; a refused
// file fails like one that cannot be decoded (the empty image fails the resize). Colour loads of
// the files named "huge" are left out unless `colourHuge`.
void expectLoads(const std::vector<LoadCase>& cases, bool colourHuge) {
    for (int type : {0, 1}) {
        for (const LoadCase& c : cases) {
            if (type == 1 && !colourHuge && c.path.find("huge") != std::string::npos) continue;
            NXPImage ref =
                type ? constRecord(IMTYPE_16S, 40, 30, 3, 0) : constRecord(IMTYPE_8U, 40, 30, 1, 0);
            NXPImage out{};
            Releaser rel{{&ref, &out}};
            EXPECT_EQ(nxCustomMaskLoad(nullptr, &ref, &out, c.path.c_str(), type), c.expected)
                << c.path << " " << type;
            if (c.expected == -6) {
                EXPECT_NE(lastTrace().find("NXC Error Code-v -212\n"), std::string::npos) << c.path;
            }
        }
    }
}

// A small grey JPEG whose frame header claims `w` x `h`; cut to `keep` of its bytes when below 1.
std::vector<unsigned char> jpegClaiming(int w, int h, double keep = 1.0) {
    std::vector<unsigned char> b;
    cv::imencode(".jpg", cv::Mat(8, 8, CV_8UC1, cv::Scalar(90)), b);
    for (std::size_t i = 2; i + 9 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xC0) {
            b[i + 5] = static_cast<unsigned char>(h >> 8), b[i + 6] = static_cast<unsigned char>(h);
            b[i + 7] = static_cast<unsigned char>(w >> 8), b[i + 8] = static_cast<unsigned char>(w);
            break;
        }
    b.resize(static_cast<std::size_t>(b.size() * keep));
    return b;
}

// A PNG header of `w` x `h` followed at once by its end chunk (no pixel data at all).
std::vector<unsigned char> pngClaiming(unsigned w, unsigned h) {
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                    0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    for (unsigned v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
    const unsigned char tail[] = {8, 0, 0, 0, 0,   0,   0,   0,   0,  // depth, types, CRC (not checked here)
                                  0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    b.insert(b.end(), std::begin(tail), std::end(tail));
    return b;
}

}  // namespace

TEST(CustomMaskLoad, OversizedOrTruncatedFilesAreRefusedBeforeDecoding) {
    const auto dir = std::filesystem::temp_directory_path() / "nx_custommask_hostile";
    std::filesystem::create_directories(dir);
    auto file = [&](const std::string& name, const std::vector<unsigned char>& bytes) {
        return writeFile(dir, name, bytes);
    };
    std::vector<unsigned char> good;
    cv::Mat picture(30, 40, CV_8UC1);
    cv::randu(picture, 0, 255);
    cv::imencode(".jpg", picture, good);
    const std::string ok = file("ok.jpg", good);
    std::vector<unsigned char> bmp, pgm, tif;
    cv::imencode(".bmp", picture, bmp);
    cv::imencode(".pgm", picture, pgm);
    cv::imencode(".tif", picture, tif);
    std::vector<unsigned char> hugeBmp = bmp;
    for (int at : {18, 22}) {  // width and height, 30000 each
        hugeBmp[at] = 0x30, hugeBmp[at + 1] = 0x75, hugeBmp[at + 2] = 0, hugeBmp[at + 3] = 0;
    }
    const std::string pgmHeader = "P5\n# claims 900 megapixels\n30000 30000\n255\n";
    std::vector<unsigned char> hugePgm(pgmHeader.begin(), pgmHeader.end());
    hugePgm.resize(hugePgm.size() + 1200, 0);
    const std::vector<LoadCase> cases = {
        {ok, 1},
        {file("huge.jpg", jpegClaiming(30000, 30000)), -6},  // a few hundred bytes declaring 900 megapixels
        {file("huge.png", pngClaiming(30000, 30000)), -6},
        {file("cut.jpg", std::vector<unsigned char>(good.begin(), good.begin() + good.size() * 2 / 3)), -6},
        {file("wide.jpg", jpegClaiming(20000, 6000)), -6},  // 120 megapixels
        {file("ok.bmp", bmp), 1},
        {file("cut.bmp", std::vector<unsigned char>(bmp.begin(), bmp.end() - 100)), -6},
        {file("huge.bmp", hugeBmp), -6},
        {file("ok.pgm", pgm), 1},
        {file("cut.pgm", std::vector<unsigned char>(pgm.begin(), pgm.end() - 100)), -6},
        {file("huge.pgm", hugePgm), -6},
        {file("ok.tif", tif), 1},
        {file("cut.tif", std::vector<unsigned char>(tif.begin(), tif.begin() + tif.size() / 2)), -6},
    };
    expectLoads(cases, false);  // colour loads of 900-megapixel claims only once refused
    std::filesystem::remove_all(dir);
}

namespace {

std::vector<unsigned char> encoded(const std::string& ext, const cv::Mat& m,
                                   const std::vector<int>& params = {}) {
    std::vector<unsigned char> b;
    cv::imencode(ext, m, b, params);
    return b;
}

std::size_t find(const std::vector<unsigned char>& b, const std::string& what) {
    const auto at = std::search(b.begin(), b.end(), what.begin(), what.end());
    return at == b.end() ? std::string::npos : static_cast<std::size_t>(at - b.begin());
}

void putBE32(std::vector<unsigned char>& b, std::size_t at, unsigned long v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<unsigned char>(v >> (24 - 8 * k));
}

std::vector<unsigned char> bytesOf(const std::string& s, std::size_t padding = 0) {
    std::vector<unsigned char> b(s.begin(), s.end());
    b.resize(b.size() + padding, 0);
    return b;
}

// Small files of every further format OpenCV reads here, 64 x 48 pixels each (smaller
// ones have too few resolution levels for the JPEG 2000 encoder).
struct FurtherFormats {
    cv::Mat grey = cv::Mat(48, 64, CV_8UC1), colour = cv::Mat(48, 64, CV_8UC3),
            hdr = cv::Mat(48, 64, CV_32FC3);
    std::vector<unsigned char> vp8, vp8l, jp2, j2k, ras, rgbe, pfm, pam;
    FurtherFormats() {
        cv::randu(grey, 0, 255);
        cv::randu(colour, 0, 255);
        cv::randu(hdr, 0.0f, 1.0f);
        vp8 = encoded(".webp", colour, {cv::IMWRITE_WEBP_QUALITY, 90});
        vp8l = encoded(".webp", colour, {cv::IMWRITE_WEBP_QUALITY, 101});
        jp2 = encoded(".jp2", colour);
        // The bare codestream is the content of the file's codestream box.
        const std::size_t box = find(jp2, "jp2c") - 4;
        const std::size_t len = (jp2[box] << 24) | (jp2[box + 1] << 16) | (jp2[box + 2] << 8) | jp2[box + 3];
        j2k.assign(jp2.begin() + box + 8, jp2.begin() + box + len);
        ras = encoded(".ras", colour);
        rgbe = encoded(".hdr", hdr);
        pfm = encoded(".pfm", hdr);
        pam = encoded(".pam", colour);
    }
    // A codestream whose size marker (and single tile) claims `w` x `h`.
    static std::vector<unsigned char> claiming(std::vector<unsigned char> b, std::size_t stream, unsigned w,
                                               unsigned h) {
        putBE32(b, stream + 8, w), putBE32(b, stream + 12, h);
        putBE32(b, stream + 24, w), putBE32(b, stream + 28, h);
        return b;
    }
};

}  // namespace

// Each format's declared size is read exactly: the file passes at its own pixel count as the
// limit and fails one pixel below it.
TEST(CustomMaskLoad, FurtherFormatsDeclaredSizeIsRead) {
    const FurtherFormats f;
    ASSERT_EQ(f.vp8[15], ' ');  // "VP8 " and "VP8L" were written
    ASSERT_EQ(f.vp8l[15], 'L');
    ASSERT_EQ(f.j2k[0], 0xFF);
    const std::pair<const char*, const std::vector<unsigned char>*> files[] = {
        {"vp8", &f.vp8}, {"vp8l", &f.vp8l}, {"jp2", &f.jp2}, {"j2k", &f.j2k},
        {"ras", &f.ras}, {"hdr", &f.rgbe},  {"pfm", &f.pfm}, {"pam", &f.pam},
    };
    for (const auto& [name, bytes] : files) {
        EXPECT_TRUE(nx::completeRaster(*bytes, 64 * 48)) << name;
        EXPECT_FALSE(nx::completeRaster(*bytes, 64 * 48 - 1)) << name;
    }
    // A box placing the DICOM mark at 128 would hand the file to that reader instead.
    for (const char* mark : {"DICM", "DICX"}) {
        std::vector<unsigned char> b(f.jp2.begin(), f.jp2.begin() + 12),
            box = bytesOf("....xml ", 128 - 12 - 8);
        box.insert(box.end(), mark, mark + 4);
        putBE32(box, 0, box.size());
        b.insert(b.end(), box.begin(), box.end());
        b.insert(b.end(), f.jp2.begin() + 12, f.jp2.end());
        EXPECT_EQ(nx::completeRaster(b, 64 * 48), mark[3] == 'X') << mark;
    }
}

TEST(CustomMaskLoad, FurtherFormatsOversizedTruncatedOrUncheckedAreRefused) {
    const auto dir = std::filesystem::temp_directory_path() / "nx_custommask_further";
    std::filesystem::create_directories(dir);
    auto file = [&](const std::string& name, const std::vector<unsigned char>& bytes) {
        return writeFile(dir, name, bytes);
    };
    const FurtherFormats f;
    auto cut = [](const std::vector<unsigned char>& b, std::size_t by) {
        return std::vector<unsigned char>(b.begin(), b.end() - by);
    };
    // Lossy frame of 16383 x 16383, lossless frame of 16384 x 16384, extended canvas of 30000 x 30000.
    std::vector<unsigned char> hugeVp8 = f.vp8, hugeVp8l = f.vp8l;
    hugeVp8[26] = hugeVp8[28] = 0xFF, hugeVp8[27] = hugeVp8[29] = 0x3F;
    hugeVp8l[21] = hugeVp8l[22] = hugeVp8l[23] = 0xFF, hugeVp8l[24] = 0x0F;
    std::vector<unsigned char> canvas = bytesOf("RIFF....WEBPVP8X");
    const unsigned char extended[] = {10, 0, 0, 0, 0, 0, 0, 0, 0x2F, 0x75, 0, 0x2F, 0x75, 0};  // 29999 + 1
    canvas.insert(canvas.end(), std::begin(extended), std::end(extended));
    canvas.insert(canvas.end(), f.vp8.begin() + 12, f.vp8.end());
    const std::size_t riff = canvas.size() - 8;
    for (int k = 0; k < 4; ++k) canvas[4 + k] = static_cast<unsigned char>(riff >> (8 * k));
    std::vector<unsigned char> hugeRas = f.ras;
    putBE32(hugeRas, 4, 30000), putBE32(hugeRas, 8, 30000);
    const std::size_t stream = find(f.jp2, "jp2c") + 4;
    const std::vector<LoadCase> cases = {
        {file("ok.webp", f.vp8), 1},
        {file("okl.webp", f.vp8l), 1},
        {file("ok.jp2", f.jp2), 1},
        {file("ok.j2k", f.j2k), 1},
        {file("ok.ras", f.ras), 1},
        {file("ok.hdr", f.rgbe), 1},
        {file("ok.pfm", f.pfm), 1},
        {file("ok.pam", f.pam), 1},
        {file("huge.webp", hugeVp8), -6},
        {file("hugel.webp", hugeVp8l), -6},
        {file("hugex.webp", canvas), -6},
        {file("huge.jp2", FurtherFormats::claiming(f.jp2, stream, 30000, 30000)), -6},
        {file("huge.j2k", FurtherFormats::claiming(f.j2k, 0, 30000, 30000)), -6},
        {file("huge.ras", hugeRas), -6},
        {file("huge.hdr", bytesOf("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 30000 +X 30000\n", 64)), -6},
        // A reader that takes the line after the format line as the resolution sees this one.
        {file("huge2.hdr", bytesOf("#?RGBE\nFORMAT=32-bit_rle_rgbe\n-Y 30000 +X 30000\n\n-Y 48 +X 64\n", 64)),
         -6},
        {file("huge.pfm", bytesOf("Pf\n30000 30000\n-1.0\n", 1200)), -6},
        {file("cut.webp", cut(f.vp8, 20)), -6},
        {file("cut.jp2", cut(f.jp2, 40)), -6},
        {file("cut.j2k", cut(f.j2k, 40)), -6},
        {file("cut.ras", cut(f.ras, 100)), -6},
        {file("huge.pam", bytesOf("P7\nWIDTH 30000\nHEIGHT 30000\nDEPTH 1\nMAXVAL 255\nENDHDR\n", 1200)), -6},
        {file("cut.pfm", cut(f.pfm, 100)), -6},
        {file("cut.pam", cut(f.pam, 100)), -6},
        // Formats no check reads are refused although their decoder would read them.
        {file("grey.exr", encoded(".exr", f.hdr)), -6},
        {file("text.txt", bytesOf("not an image at all\n")), -6},
    };
    expectLoads(cases, true);
    std::filesystem::remove_all(dir);
}

namespace {

long residentKb() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f && std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    if (f) std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs body in a forked child, ended after `seconds`: its exit code (or minus the signal) and
// how many megabytes its peak resident size rose above the parent's at the fork.
std::pair<int, long> inChild(const std::function<int()>& body, unsigned seconds) {
    const long before = residentKb();
    const pid_t pid = fork();
    if (pid == 0) {
        alarm(seconds);
        _exit(body());
    }
    int status = 0;
    struct rusage use {};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid) return {-1000, 0};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), (use.ru_maxrss - before) / 1024};
}

// A grey load of the file in a child: 0 when refused with `text` in the trace, 1 when refused
// otherwise, 2 when it loaded.
int childLoad(const std::string& path, const std::string& text) {
    NXPImage ref = constRecord(IMTYPE_8U, 40, 30, 1, 0), out{};
    Releaser rel{{&ref, &out}};
    getErrMsg();
    const int rc = nxCustomMaskLoad(nullptr, &ref, &out, path.c_str(), 0);
    const std::string trace = lastTrace();
    if (rc == 1) return 2;
    return trace.find(text) != std::string::npos ? 0 : 1;
}

}  // namespace

// The file's size is looked at before anything is read: a file larger than any accepted
// picture can need is refused at once, the limit named in the trace, with little memory.
TEST(CustomMaskLoad, FileLargerThanAnyAcceptedPictureIsNotRead) {
    const auto dir = std::filesystem::temp_directory_path() / "nx_custommask_size";
    std::filesystem::create_directories(dir);
    std::vector<unsigned char> good;
    cv::imencode(".jpg", cv::Mat(30, 40, CV_8UC1, cv::Scalar(60)), good);
    // 3 GB, sparse: the JPEG's bytes at its start, nothing stored after them.
    const std::string big = writeFile(dir, "sparse.jpg", good);
    ASSERT_EQ(truncate(big.c_str(), 3000LL << 20), 0);
    // 100 megapixels of four 32-bit samples and 64 MiB.
    const long long limit = 100000000LL * 16 + 64LL * 1024 * 1024;
    EXPECT_EQ(nx::maxImageFileBytes(100e6), static_cast<double>(limit));
    const auto r = inChild(
        [&]() {
            return childLoad(big, "nxCustomMaskLoad - file larger than " + std::to_string(limit) + " bytes");
        },
        60);
    EXPECT_EQ(r.first, 0);
    EXPECT_LT(r.second, 64);
    // Whatever signature starts it, and through a link as well.
    const std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'},
                                     tif = {'I', 'I', 42, 0, 8, 0, 0, 0};
    std::vector<std::string> huge = {writeFile(dir, "sparse.png", png), writeFile(dir, "sparse.tif", tif)};
    for (const std::string& f : huge) ASSERT_EQ(truncate(f.c_str(), 3000LL << 20), 0);
    huge.push_back((dir / "link.png").string());
    ASSERT_EQ(symlink(huge[0].c_str(), huge.back().c_str()), 0);
    for (const std::string& f : huge) {
        const auto h = inChild(
            [&]() {
                return childLoad(f,
                                 "nxCustomMaskLoad - file larger than " + std::to_string(limit) + " bytes");
            },
            60);
        EXPECT_EQ(h.first, 0) << f;
        EXPECT_LT(h.second, 64) << f;
    }
    // Nor is what is no regular file read: a pipe nobody writes to, a device that never ends.
    const std::string pipe = (dir / "pipe.png").string(), zero = (dir / "zero.png").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    for (const std::string& f : {pipe, zero}) {
        const auto h = inChild([&]() { return childLoad(f, "NXC Error Code-v -212"); }, 20);
        EXPECT_EQ(h.first, 0) << f;
        EXPECT_LT(h.second, 64) << f;
    }

    // The limit itself: a file of exactly that size is read, one byte more is not.
    const std::string small = writeFile(dir, "small.jpg", good);
    std::vector<unsigned char> bytes;
    bool tooLarge = true;
    EXPECT_TRUE(nx::readRegularFile(small.c_str(), bytes, static_cast<double>(good.size()), &tooLarge));
    EXPECT_FALSE(tooLarge);
    EXPECT_EQ(bytes, good);
    EXPECT_FALSE(nx::readRegularFile(small.c_str(), bytes, static_cast<double>(good.size() - 1), &tooLarge));
    EXPECT_TRUE(tooLarge);
    std::filesystem::remove_all(dir);
}

// A JPEG whose coded data ends before the picture does is refused as the decoder's warnings
// would have it: a few hundred bytes declaring 10000 x 10000 (the scan holds one block), and a
// progressive file cut inside its scans; whole baseline and progressive files still load.
TEST(CustomMaskLoad, JpegWhoseScanDataEndsEarlyIsRefused) {
    const auto dir = std::filesystem::temp_directory_path() / "nx_custommask_scan";
    std::filesystem::create_directories(dir);
    cv::Mat picture(300, 400, CV_8UC1);
    cv::randu(picture, 0, 255);
    std::vector<unsigned char> baseline, progressive;
    cv::imencode(".jpg", picture, baseline);
    cv::imencode(".jpg", picture, progressive, {cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    // Cut in the middle, then closed with an end-of-image marker so the structure is whole.
    std::vector<unsigned char> cutProgressive(progressive.begin(),
                                              progressive.begin() + progressive.size() / 2);
    cutProgressive.push_back(0xFF);
    cutProgressive.push_back(0xD9);
    const std::vector<unsigned char> claiming = jpegClaiming(10000, 10000);
    ASSERT_LT(claiming.size(), 1000u);
    expectLoads({{writeFile(dir, "baseline.jpg", baseline), 1},
                 {writeFile(dir, "progressive.jpg", progressive), 1},
                 {writeFile(dir, "cutprogressive.jpg", cutProgressive), -6}},
                true);
    const std::string path = writeFile(dir, "claims10k.jpg", claiming);
    const auto r = inChild([&]() { return childLoad(path, "NXC Error Code-v -212"); }, 60);
    EXPECT_EQ(r.first, 0);
    EXPECT_LT(r.second, 64);
    std::filesystem::remove_all(dir);
}

namespace {

// A little-endian TIFF of 8-bit grey: the tags (all of one LONG value) and then `data`, to
// which the tag 273 or 324 (offsets) points.
std::vector<unsigned char> tiffOf(std::vector<std::pair<unsigned, unsigned long>> tags,
                                  const std::vector<unsigned char>& data) {
    std::vector<unsigned char> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put = [&](unsigned long v, int bytes) {
        for (int k = 0; k < bytes; ++k) b.push_back(static_cast<unsigned char>(v >> (8 * k)));
    };
    tags.push_back({258, 8});  // bits
    tags.push_back({262, 1});  // black is zero
    tags.push_back({277, 1});  // one sample
    std::sort(tags.begin(), tags.end());
    const unsigned long dataAt = 8 + 2 + 12 * tags.size() + 4;
    put(tags.size(), 2);
    for (const auto& t : tags) {
        put(t.first, 2), put(4, 2), put(1, 4);
        put(t.first == 273 || t.first == 324 ? dataAt : t.second, 4);
    }
    put(0, 4);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// The file with every strip's byte count cut to a third: the structure stays whole, the coded
// data of each strip ends early.
std::vector<unsigned char> stripsCut(std::vector<unsigned char> b) {
    auto u16 = [&](std::size_t o) { return static_cast<unsigned>(b[o] | (b[o + 1] << 8)); };
    auto u32 = [&](std::size_t o) { return static_cast<unsigned long>(u16(o) | (u16(o + 2) << 16)); };
    const std::size_t ifd = u32(4);
    for (unsigned k = 0; k < u16(ifd); ++k) {
        const std::size_t e = ifd + 2 + 12 * k;
        if (u16(e) != 279) continue;
        const unsigned size = u16(e + 2) == 3 ? 2 : 4;
        const unsigned long n = u32(e + 4);
        const std::size_t at = n * size <= 4 ? e + 8 : u32(e + 8);
        for (unsigned long i = 0; i < n; ++i) {
            const std::size_t o = at + i * size;
            const unsigned long cut = (size == 2 ? u16(o) : u32(o)) / 3;
            for (unsigned j = 0; j < size; ++j) b[o + j] = static_cast<unsigned char>(cut >> (8 * j));
        }
    }
    return b;
}

}  // namespace

// A TIFF's tiles are sized as its pictures are (the decoder holds one tile whole, whatever the
// picture's size: a 200-byte file asked for 485 MB), and its coded strips must decode whole (a
// strip cut short loaded as a success).
TEST(CustomMaskLoad, TiffTilesAndCodedStripsAreChecked) {
    const auto dir = std::filesystem::temp_directory_path() / "nx_custommask_tiff";
    std::filesystem::create_directories(dir);
    cv::Mat picture(300, 400, CV_8UC1);
    cv::randu(picture, 0, 255);
    const std::vector<unsigned char> lzw = encoded(".tif", picture, {cv::IMWRITE_TIFF_COMPRESSION, 5}),
                                     deflate = encoded(".tif", picture, {cv::IMWRITE_TIFF_COMPRESSION, 8});
    // 16 x 16 in one tile of its size; the same picture claiming a tile of 11520 x 11520.
    const std::vector<unsigned char> tiles(256, 77);
    const std::vector<unsigned char> tiled =
        tiffOf({{256, 16}, {257, 16}, {259, 1}, {322, 16}, {323, 16}, {324, 0}, {325, 256}}, tiles);
    const std::vector<unsigned char> hugeTile =
        tiffOf({{256, 16}, {257, 16}, {259, 1}, {322, 11520}, {323, 11520}, {324, 0}, {325, 256}}, tiles);
    expectLoads({{writeFile(dir, "lzw.tif", lzw), 1},
                 {writeFile(dir, "deflate.tif", deflate), 1},
                 {writeFile(dir, "cutlzw.tif", stripsCut(lzw)), -6},
                 {writeFile(dir, "cutdeflate.tif", stripsCut(deflate)), -6}},
                true);
    // (OpenCV reads no tiled grey file; the checks pass the sound one.)
    EXPECT_TRUE(nx::completeImage(tiled, 100e6));
    EXPECT_FALSE(nx::completeImage(hugeTile, 100e6));
    const std::string path = writeFile(dir, "hugetile.tif", hugeTile);
    const auto r = inChild([&]() { return childLoad(path, "NXC Error Code-v -212"); }, 60);
    EXPECT_EQ(r.first, 0);
    EXPECT_LT(r.second, 64);
    std::filesystem::remove_all(dir);
}
