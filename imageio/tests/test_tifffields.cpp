// A load and an unchanged save of a TIFF keep the fields that describe the file rather than the
// pixels: rows per strip as the file stores them (not as libtiff's reading chops them), the page
// number, the ink set, the other program's XMP packet byte for byte, and the byte order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <tiffio.h>

#include <exiv2/exiv2.hpp>

#include <opencv2/core.hpp>

#include "iotest.h"

using iotest::Folder;

namespace {

// An XMP packet as another program writes it: its own toolkit name and padding.
const std::string kOtherXmp =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.6-c140 79.160451, "
    "2017/05/06-01:08:21        \">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "   xmp:CreatorTool=\"Arbitro 2.1\">\n"
    "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Referee</rdf:li></rdf:Alt></dc:title>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n" +
    std::string(300, ' ') + "\n<?xpacket end=\"w\"?>";

// One TIFF as the test images hold them. Rows per strip 0: the whole picture in one strip.
struct FileCase {
    const char* mirrors;
    int width, height, samples, bits;
    uint16_t photometric, compression;
    uint32_t rowsPerStrip;
    bool bigEndian;
    int pageNumber;  // page of 1, or -1 for none
    int inkSet;      // -1 for none
    bool xmp;
    uint16_t extra = 0;  // kind of the extra sample of 2 or 4 samples
    // Subfile type, colorimetry, transfer function, halftone hints, target printer, clip path.
    bool printing = false;
};

// Samples of a case: a pattern that changes along both axes (bilevel: stripes); an unassociated
// alpha that fades down the picture, an associated one opaque (no colour may lie above it).
cv::Mat pixelsOf(const FileCase& c) {
    auto sample = [&](int x, int y, int k) {
        if (c.bits == 1) return (x / 7 + y / 5) % 2;
        if (k == c.samples - 1 && c.extra) return c.extra == EXTRASAMPLE_UNASSALPHA ? 255 - y : 255;
        return (x * 3 + y * 5 + k * 40) % 256;
    };
    cv::Mat px(c.height, c.width, CV_MAKETYPE(CV_8U, c.samples));
    for (int y = 0; y < px.rows; ++y)
        for (int x = 0; x < px.cols; ++x)
            for (int k = 0; k < c.samples; ++k)
                px.ptr(y)[x * c.samples + k] = static_cast<uchar>(sample(x, y, k));
    return px;
}

// A row as stored: one sample a byte, or 1-bit samples packed, first pixel in the high bit.
std::vector<uchar> storedRow(const cv::Mat& px, int y, int bits) {
    if (bits == 8) return std::vector<uchar>(px.ptr(y), px.ptr(y) + px.cols * px.channels());
    std::vector<uchar> row((px.cols + 7) / 8, 0);
    for (int x = 0; x < px.cols; ++x)
        if (px.at<uchar>(y, x)) row[x / 8] |= static_cast<uchar>(0x80 >> (x % 8));
    return row;
}

void writeCase(const std::string& path, const FileCase& c, const cv::Mat& px,
               const std::string& packet = kOtherXmp) {
    TIFF* t = TIFFOpen(path.c_str(), c.bigEndian ? "wb" : "wl");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, c.width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, c.height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, c.compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, c.rowsPerStrip ? c.rowsPerStrip : uint32_t(c.height));
    if (c.extra) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &c.extra);
    TIFFSetField(t, TIFFTAG_DOCUMENTNAME, c.mirrors);
    if (c.pageNumber >= 0) TIFFSetField(t, TIFFTAG_PAGENUMBER, c.pageNumber, 1);
    if (c.inkSet >= 0) TIFFSetField(t, TIFFTAG_INKSET, c.inkSet);
    if (c.printing) {
        const float white[] = {0.3127f, 0.329f}, primaries[] = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f};
        const uchar path[] = {0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_WHITEPOINT, white);
        TIFFSetField(t, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
        TIFFSetField(t, TIFFTAG_HALFTONEHINTS, 12, 243);
        TIFFSetField(t, TIFFTAG_TARGETPRINTER, "Press 4");
        TIFFSetField(t, TIFFTAG_CLIPPATH, static_cast<uint32_t>(sizeof path), path);
        TIFFSetField(t, TIFFTAG_XCLIPPATHUNITS, 1000u);
        TIFFSetField(t, TIFFTAG_YCLIPPATHUNITS, 800u);
        std::vector<uint16_t> curve(256);
        for (int k = 0; k < 256; ++k) curve[k] = static_cast<uint16_t>(65535 * std::pow(k / 255.0, 2.2));
        TIFFSetField(t, TIFFTAG_TRANSFERFUNCTION, curve.data(), curve.data(), curve.data());
    }
    if (c.xmp) TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<uint32_t>(packet.size()), packet.data());
    for (int y = 0; y < c.height; ++y) {
        std::vector<uchar> row = storedRow(px, y, c.bits);
        TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFWriteDirectory(t);
    TIFFClose(t);
}

// The entries of the first directory as stored: by tag, the type, count and value bytes (those
// at an offset read from there), in the file's byte order.
std::map<unsigned, std::string> entriesOf(const std::string& path) {
    const std::string b = iotest::bytesOf(path);
    std::map<unsigned, std::string> out;
    if (b.size() < 8) return out;
    const bool le = b[0] == 'I';
    auto u = [&](std::size_t o, int n) {
        unsigned long v = 0;
        for (int k = 0; k < n; ++k)
            v |= static_cast<unsigned long>(uchar(b[o + (le ? k : n - 1 - k)])) << (8 * k);
        return v;
    };
    static const unsigned typeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    const std::size_t ifd = u(4, 4);
    if (ifd + 2 > b.size()) return out;
    for (unsigned k = 0; k < u(ifd, 2) && ifd + 14 + 12 * k <= b.size(); ++k) {
        const std::size_t e = ifd + 2 + 12 * k;
        const unsigned type = u(e + 2, 2);
        const std::size_t bytes = (type < 14 ? typeSize[type] : 0) * u(e + 4, 4);
        const std::size_t at = bytes <= 4 ? e + 8 : u(e + 8, 4);
        out[u(e, 2)] = b.substr(e + 2, 6) + (at + bytes <= b.size() ? b.substr(at, bytes) : "(outside)");
    }
    return out;
}

// The fields as the file stores them (no strip chopping), and its rows as stored.
struct Stored {
    bool opened = false, bigEndian = false;
    uint32_t rowsPerStrip = 0;
    int pageNumber = -1, pages = -1, inkSet = -1;
    std::string xmp;
    std::vector<std::vector<uchar>> rows;
};

Stored storedIn(const std::string& path) {
    Stored s;
    TIFF* t = TIFFOpen(path.c_str(), "rc");
    if (!t) return s;
    s.opened = true;
    s.bigEndian = TIFFIsBigEndian(t) != 0;
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &s.rowsPerStrip);
    uint16_t page = 0, pages = 0, ink = 0;
    if (TIFFGetField(t, TIFFTAG_PAGENUMBER, &page, &pages)) {
        s.pageNumber = page;
        s.pages = pages;
    }
    if (TIFFGetField(t, TIFFTAG_INKSET, &ink)) s.inkSet = ink;
    uint32_t n = 0;
    void* data = nullptr;
    if (TIFFGetField(t, TIFFTAG_XMLPACKET, &n, &data) && data)
        s.xmp.assign(static_cast<const char*>(data), n);
    uint32_t h = 0;
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uchar> row(static_cast<std::size_t>(TIFFScanlineSize(t)));
    for (uint32_t y = 0; y < h && TIFFReadScanline(t, row.data(), y, 0) == 1; ++y) s.rows.push_back(row);
    TIFFClose(t);
    return s;
}

TEST(ImageSaveKeeps, AnUnchangedTiffSaveKeepsTheFieldsThatDescribeTheFile) {
    // Mirrors of the TIFF test images: uncompressed single strips over 8 KB (which libtiff's
    // reading chops into strips of 8 KB), big-endian files, page numbers, an ink set and the XMP
    // packet of another program.
    const FileCase cases[] = {
        {"rgb-3c-8b in one strip (tiffcp -c none -r 151)", 157, 151, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE,
         0, true, 0, -1, false},
        {"32bpp-None", 162, 20, 4, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, 64, false, -1, -1, false,
         EXTRASAMPLE_ASSOCALPHA},
        {"grey and alpha, one uncompressed strip", 150, 120, 2, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE,
         0, false, -1, -1, false, EXTRASAMPLE_UNASSALPHA},
        {"minisblack-1c-8b", 157, 151, 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, 52, true, 0, -1,
         false},
        {"rgb-3c-8b", 157, 151, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, 17, true, 0, -1, false},
        {"testfax4", 245, 336, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, 0, false, 0, -1, false},
        {"custom_dir_EXIF_GPS", 1, 1, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, 1, false, -1, 34, false},
        {"tiff_Arbitro", 64, 48, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, 16, false, -1, -1, true},
        {"fields for printing", 40, 30, 3, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, 8, true, 2, 1,
         false, 0, true},
    };
    Folder d;
    int n = 0;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.mirrors);
        const std::string f = d / ("f" + std::to_string(n++) + ".tif");
        const cv::Mat px = pixelsOf(c);
        writeCase(f, c, px);
        const Stored before = storedIn(f);
        const std::map<unsigned, std::string> entries = entriesOf(f);
        ASSERT_TRUE(before.opened);
        ASSERT_EQ(before.rowsPerStrip, c.rowsPerStrip ? c.rowsPerStrip : uint32_t(c.height));
        ImageIOInfo info{};
        std::string why;
        ASSERT_EQ(iotest::load(f, info, &why), 0) << why;
        ASSERT_EQ(iotest::save(f, info, &why), 0) << why;
        const Stored after = storedIn(f);
        ASSERT_TRUE(after.opened);
        EXPECT_EQ(after.rowsPerStrip, before.rowsPerStrip);
        EXPECT_EQ(after.pageNumber, c.pageNumber);
        EXPECT_EQ(after.pages, c.pageNumber >= 0 ? 1 : -1);
        EXPECT_EQ(after.inkSet, c.inkSet);
        EXPECT_EQ(after.xmp, c.xmp ? kOtherXmp : std::string());
        EXPECT_EQ(after.bigEndian, c.bigEndian);
        EXPECT_EQ(after.rows.size(), std::size_t(c.height));
        EXPECT_TRUE(after.rows == before.rows) << "the samples changed";
        // Every other entry as it was, but where the strips lie.
        std::map<unsigned, std::string> now = entriesOf(f);
        for (const unsigned layout : {TIFFTAG_STRIPOFFSETS, TIFFTAG_STRIPBYTECOUNTS}) {
            EXPECT_EQ(now.erase(layout), 1u);
            EXPECT_EQ(entries.count(layout), 1u);
        }
        for (const auto& e : entries) {
            if (e.first == TIFFTAG_STRIPOFFSETS || e.first == TIFFTAG_STRIPBYTECOUNTS) continue;
            EXPECT_EQ(now[e.first], e.second) << "tag " << e.first;
        }
        EXPECT_EQ(now.size(), entries.size() - 2) << "entries were added";
    }
}

// A grey picture whose XMP packet states its colour type and depth, with a page number.
const std::string kGreyXmp =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.6-c140\">\n"
    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    "  <rdf:Description rdf:about=\"\"\n"
    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
    "    xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
    "   xmp:CreatorTool=\"Arbitro 2.1\"\n"
    "   tiff:PhotometricInterpretation=\"1\"\n"
    "   tiff:SamplesPerPixel=\"1\">\n"
    "   <tiff:BitsPerSample><rdf:Seq><rdf:li>8</rdf:li></rdf:Seq></tiff:BitsPerSample>\n"
    "  </rdf:Description>\n"
    " </rdf:RDF>\n"
    "</x:xmpmeta>\n" +
    std::string(200, ' ') + "\n<?xpacket end=\"w\"?>";

// An 8 x 4 grey picture with a page number and `packet`.
void writeGrey(const std::string& f, const std::string& packet) {
    TIFF* t = TIFFOpen(f.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 4);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, 0, 1);
    TIFFSetField(t, TIFFTAG_XMLPACKET, static_cast<uint32_t>(packet.size()), packet.data());
    const uchar row[8] = {0, 30, 60, 90, 120, 150, 180, 210};
    for (uint32_t y = 0; y < 4; ++y) TIFFWriteScanline(t, const_cast<uchar*>(row), y, 0);
    TIFFWriteDirectory(t);
    TIFFClose(t);
}

// Loads `f`, makes its first pixel red when `coloured`, and saves over it; the save's result
// (-1 for a refusal, -2 a failed load) and what it said on the standard error.
int loadSave(const std::string& f, bool coloured, std::string& said) {
    ImageIOInfo info{};
    std::string why;
    if (iotest::load(f, info, &why) != 0) {
        ADD_FAILURE() << why;
        return -2;
    }
    if (coloured && info.bitsPerSample == 8) {
        info.pixels8[0] = 255;
        info.pixels8[1] = info.pixels8[2] = 0;
    }
    testing::internal::CaptureStderr();
    const int rc = iotest::save(f, info, &why);
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 0) << why;
    return rc;
}

TEST(ImageSaveKeeps, TheXmpPacketFollowsTheColourTypeASaveCouldNotKeep) {
    Folder d;
    for (const bool coloured : {false, true}) {
        SCOPED_TRACE(coloured ? "a pixel made red" : "unchanged");
        const std::string f = d / (coloured ? "red.tif" : "grey.tif");
        writeGrey(f, kGreyXmp);
        std::string said;
        ASSERT_EQ(loadSave(f, coloured, said), 0);
        const Stored after = storedIn(f);
        EXPECT_EQ(after.pageNumber, 0);
        EXPECT_EQ(after.pages, 1);
        if (!coloured) {
            EXPECT_EQ(after.xmp, kGreyXmp);
            continue;
        }
        Exiv2::XmpData xmp;
        ASSERT_EQ(Exiv2::XmpParser::decode(xmp, after.xmp), 0);
        EXPECT_EQ(xmp["Xmp.tiff.PhotometricInterpretation"].toString(), "2");
        EXPECT_EQ(xmp["Xmp.tiff.SamplesPerPixel"].toString(), "3");
        EXPECT_EQ(xmp["Xmp.tiff.BitsPerSample"].count(), 3);
        EXPECT_EQ(xmp["Xmp.tiff.BitsPerSample"].toString(), "8, 8, 8");
        EXPECT_EQ(xmp["Xmp.xmp.CreatorTool"].toString(), "Arbitro 2.1");
    }
}

// A packet the metadata reader cannot parse: a byte of `packet` at the first `at` changed.
std::string broken(const std::string& packet, const char* at, char to) {
    std::string b = packet;
    b[b.find(at)] = to;
    return b;
}

TEST(ImageSaveKeeps, AnXmpPacketThatCannotBeParsedIsWrittenBackAsTheFileHeldIt) {
    const FileCase arbitro = {"tiff_Arbitro",  64, 48,    3,  8,  PHOTOMETRIC_RGB,
                              COMPRESSION_LZW, 16, false, -1, -1, true};
    const std::string greyBroken = broken(kGreyXmp, "Arbitro", '\xFF');
    struct Case {
        const char* what;
        bool grey, coloured;
        std::string packet;
        bool kept;  // else left out, which the standard error says
    } cases[] = {
        {"a NUL inside the packet", false, false, broken(kOtherXmp, "Referee", '\0'), true},
        {"a byte that is not UTF-8", false, false, broken(kOtherXmp, "Arbitro", '\xC0'), true},
        {"a grey picture's packet, saved grey", true, false, greyBroken, true},
        // It states the grey colour type, which it can no longer be made to say otherwise.
        {"a grey picture's packet, saved in colour", true, true, greyBroken, false},
    };
    Folder d;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Exiv2::XmpData parsed;
        ASSERT_NE(Exiv2::XmpParser::decode(parsed, c.packet), 0) << "the packet parses";
        const std::string f = d / ("x" + std::to_string(n++) + ".tif");
        if (c.grey)
            writeGrey(f, c.packet);
        else
            writeCase(f, arbitro, pixelsOf(arbitro), c.packet);
        std::string said;
        ASSERT_EQ(loadSave(f, c.coloured, said), 0);
        const Stored after = storedIn(f);
        ASSERT_TRUE(after.opened);
        EXPECT_EQ(after.rows.size(), std::size_t(c.grey ? 4 : arbitro.height));
        if (c.kept) {
            EXPECT_TRUE(after.xmp == c.packet) << "the packet changed";
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(after.xmp, "");
            EXPECT_NE(said.find("XMP packet cannot be parsed"), std::string::npos) << said;
            EXPECT_NE(said.find("colour type"), std::string::npos) << said;
        }
    }
}

}  // namespace
