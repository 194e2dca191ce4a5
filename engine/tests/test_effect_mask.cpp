#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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
        const std::string path = (dir / name).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return path;
    };
    std::vector<unsigned char> good;
    cv::Mat picture(30, 40, CV_8UC1);
    cv::randu(picture, 0, 255);
    cv::imencode(".jpg", picture, good);
    const std::string ok = file("ok.jpg", good);
    std::vector<unsigned char> bmp, pgm;
    cv::imencode(".bmp", picture, bmp);
    cv::imencode(".pgm", picture, pgm);
    std::vector<unsigned char> hugeBmp = bmp;
    for (int at : {18, 22}) {  // width and height, 30000 each
        hugeBmp[at] = 0x30, hugeBmp[at + 1] = 0x75, hugeBmp[at + 2] = 0, hugeBmp[at + 3] = 0;
    }
    const std::string pgmHeader = "P5\n# claims 900 megapixels\n30000 30000\n255\n";
    std::vector<unsigned char> hugePgm(pgmHeader.begin(), pgmHeader.end());
    hugePgm.resize(hugePgm.size() + 1200, 0);
    struct Case {
        std::string path;
        int expected;
    };
    const Case cases[] = {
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
    };
    for (int type : {0, 1}) {
        for (const Case& c : cases) {
            // Colour loads of the largest claims only once refused: three planes of 900 megapixels.
            if (type == 1 && c.path.find("huge") != std::string::npos) continue;
            NXPImage ref =
                type ? constRecord(IMTYPE_16S, 40, 30, 3, 0) : constRecord(IMTYPE_8U, 40, 30, 1, 0);
            NXPImage out{};
            Releaser rel{{&ref, &out}};
            EXPECT_EQ(nxCustomMaskLoad(nullptr, &ref, &out, c.path.c_str(), type), c.expected)
                << c.path << " " << type;
            // Refused like a file that cannot be decoded: the empty image fails the resize.
            if (c.expected == -6)
                EXPECT_NE(lastTrace().find("NXC Error Code-v -212\n"), std::string::npos) << c.path;
        }
    }
    std::filesystem::remove_all(dir);
}
