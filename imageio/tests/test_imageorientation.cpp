// Photographs stored turned or mirrored under an EXIF or TIFF orientation: handed out upright,
// and saved so that a reader that applies the orientation shows the result upright.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tiffio.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "iotest.h"
#include "jpegtest.h"
#include "nximageioinfo.h"
#include "nxsamples.h"

extern "C" int nxImageLoad(const char* path, ImageIOInfo* info, char** argv, int flags);
extern "C" int nxImageSave(const char* path, ImageIOInfo* info, int flags);

using iotest::bytesOf;
using iotest::Folder;
using iotest::writeFile;

namespace {

// Where the upright pixel (x, y) lies in the stored pixels of width w and height h, by the EXIF
// meaning of each value: which side of the picture the stored first row and column show.
cv::Point storedAt(int orientation, int x, int y, int w, int h) {
    switch (orientation) {
        case 2:  // first row top, first column right
            return {w - 1 - x, y};
        case 3:  // first row bottom, first column right
            return {w - 1 - x, h - 1 - y};
        case 4:  // first row bottom, first column left
            return {x, h - 1 - y};
        case 5:  // first row left, first column top
            return {y, x};
        case 6:  // first row right, first column top
            return {y, h - 1 - x};
        case 7:  // first row right, first column bottom
            return {w - 1 - y, h - 1 - x};
        case 8:  // first row left, first column bottom
            return {w - 1 - y, x};
        default:
            return {x, y};
    }
}

bool sideways(int orientation) { return orientation >= 5; }

// The upright picture seen from pixels stored under `orientation`.
cv::Mat uprightOf(const cv::Mat& stored, int orientation) {
    const int w = sideways(orientation) ? stored.rows : stored.cols;
    const int h = sideways(orientation) ? stored.cols : stored.rows;
    cv::Mat up(h, w, stored.type());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const cv::Point s = storedAt(orientation, x, y, stored.cols, stored.rows);
            up.at<cv::Vec3b>(y, x) = stored.at<cv::Vec3b>(s);
        }
    return up;
}

// The pixels to store under `orientation` so that the picture is seen as `up`.
cv::Mat storedOf(const cv::Mat& up, int orientation) {
    const int w = sideways(orientation) ? up.rows : up.cols;
    const int h = sideways(orientation) ? up.cols : up.rows;
    cv::Mat stored(h, w, up.type());
    for (int y = 0; y < up.rows; ++y)
        for (int x = 0; x < up.cols; ++x)
            stored.at<cv::Vec3b>(storedAt(orientation, x, y, w, h)) = up.at<cv::Vec3b>(y, x);
    return stored;
}

// A 24 x 16 upright picture, red rising to the right, green downwards: each of the eight
// orientations gives another stored picture.
cv::Mat reference() {
    cv::Mat up(16, 24, CV_8UC3);
    for (int y = 0; y < up.rows; ++y)
        for (int x = 0; x < up.cols; ++x)
            up.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>(40 + 6 * x), static_cast<uchar>(50 + 8 * y), 90);
    return up;
}

// An APP1 payload holding only the orientation.
std::string exifOrientation(int orientation) {
    jpegtest::LeTiff t;
    t.ifd(8, {{274, 3, 1, static_cast<unsigned long>(orientation)}}, 0);
    return std::string("Exif\0\0", 6) + t.b;
}

void writeTiff(const std::string& path, const cv::Mat& rgb, int orientation) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, rgb.cols);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, rgb.rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    for (int y = 0; y < rgb.rows; ++y) TIFFWriteScanline(t, const_cast<uchar*>(rgb.ptr(y)), y, 0);
    TIFFClose(t);
}

// A TIFF reader that applies the orientation: the stored rows by libtiff, turned by the tag.
cv::Mat readTiffUpright(const std::string& path, int* orientation) {
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr) return {};
    uint32_t w = 0, h = 0;
    uint16_t o = 1;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &o);
    cv::Mat stored(static_cast<int>(h), static_cast<int>(w), CV_8UC3);
    for (uint32_t y = 0; y < h; ++y) TIFFReadScanline(t, stored.ptr(static_cast<int>(y)), y, 0);
    TIFFClose(t);
    *orientation = o;
    return uprightOf(stored, o);
}

cv::Mat handedOut(const ImageIOInfo& info) {
    return cv::Mat(info.height, info.width, CV_8UC3, info.pixels8, static_cast<std::size_t>(info.rowBytes))
        .clone();
}

// Whites the upright picture's top left corner, 4 x 4 pixels, in the host planes.
void markTopLeft(ImageIOInfo& info) {
    std::vector<std::uint16_t> planes[3];
    for (auto& p : planes) p.resize(std::size_t(info.width) * info.height);
    nxPixelsToPlanes(info, planes[0].data(), planes[1].data(), planes[2].data());
    for (auto& p : planes)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) p[std::size_t(y) * info.width + x] = 32640;
    nxPlanesToPixels(planes[0].data(), planes[1].data(), planes[2].data(), info);
}

double largestDifference(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    double most = 0;
    cv::minMaxLoc(diff.reshape(1), nullptr, &most);
    return most;
}

}  // namespace

TEST(ImageSave, TurnedPhotographsAreHandedOutAndSavedUpright) {
    Folder d;
    const cv::Mat up = reference();
    // One case a call, so that a failed case does not end the others.
    auto check = [&](const std::string& ext, int o) {
        const bool jpeg = ext == ".jpg";
        SCOPED_TRACE(ext + " orientation " + std::to_string(o));
        const std::string f = d / ("o" + std::to_string(o) + ext);
        const cv::Mat stored = storedOf(up, o);
        if (jpeg)
            writeFile(f, jpegtest::withApp1(jpegtest::writeJpeg(stored, 95), exifOrientation(o)));
        else
            writeTiff(f, stored, o);
        // What the file holds, as any decoder reads it, seen upright.
        cv::Mat want = up;
        if (jpeg) {
            cv::Mat decoded = cv::imread(f, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
            cv::cvtColor(decoded, decoded, cv::COLOR_BGR2RGB);
            want = uprightOf(decoded, o);
        }
        ImageIOInfo info{};
        ASSERT_EQ(nxImageLoad(f.c_str(), &info, nullptr, 0), 0);
        ASSERT_EQ(info.bitsPerSample, 8);
        ASSERT_EQ(info.width, up.cols) << "handed out as stored, not upright";
        ASSERT_EQ(info.height, up.rows);
        EXPECT_EQ(largestDifference(handedOut(info), want), 0);

        markTopLeft(info);
        const cv::Mat result = handedOut(info);
        ASSERT_EQ(nxImageSave(f.c_str(), &info, 0), 0);
        // Read back by readers that apply the orientation.
        cv::Mat seen;
        int kept = 0;
        if (jpeg) {
            seen = cv::imread(f, cv::IMREAD_COLOR);
            cv::cvtColor(seen, seen, cv::COLOR_BGR2RGB);
            // The value of the only entry of the first directory, as written above.
            const std::string exif = jpegtest::exifOf(bytesOf(f));
            kept = exif.size() >= 20 ? static_cast<int>(jpegtest::le16(exif, 8 + 2 + 8)) : -1;
        } else {
            seen = readTiffUpright(f, &kept);
        }
        EXPECT_EQ(kept, o) << "the file's orientation tag was not kept";
        ASSERT_EQ(seen.cols, up.cols) << "shown sideways after the save";
        ASSERT_EQ(seen.rows, up.rows);
        // One more coding at the file's quality: small errors beside the marked corner.
        EXPECT_LE(largestDifference(seen, result), jpeg ? 16 : 0);
        EXPECT_GE(seen.at<cv::Vec3b>(1, 1)[2], jpeg ? 230 : 255) << "the marked corner is elsewhere";
    };
    for (const char* ext : {".jpg", ".tif"})
        for (int o = 1; o <= 8; ++o) check(ext, o);
}

namespace {

// A file's orientation entry rewritten to another integer type of the same value: in a
// little-endian structure the value's first bytes stay where they are.
void retype(std::string& tiff, std::size_t ifd, unsigned type) {
    const unsigned count = jpegtest::le16(tiff, ifd);
    for (unsigned k = 0; k < count; ++k) {
        const std::size_t e = ifd + 2 + 12 * k;
        if (jpegtest::le16(tiff, e) != 274) continue;
        tiff.replace(e + 2, 2, jpegtest::LeTiff::u16(type));
        // A longer value's upper bytes are zero.
        tiff.replace(e + 10, 2, std::string(2, '\0'));
    }
}

}  // namespace

TEST(ImageLoad, OrientationsOfEveryIntegerTypeAndOddExifHeadersAreReadAsReadersDo) {
    // exiftool and ImageMagick turn a photograph whose orientation is a byte, a signed short, a
    // long or a signed long as they do a short; exiftool reads an EXIF block whatever number
    // follows its byte order.
    Folder d;
    const cv::Mat up = reference();
    const cv::Mat stored = storedOf(up, 6);
    struct Case {
        const char* name;
        bool jpeg;
        unsigned type;
        std::string magic;  // the EXIF block's number after "II"
    };
    const std::string fortyTwo("*\0", 2);
    const Case cases[] = {{"jpeg byte", true, 1, fortyTwo},
                          {"jpeg long", true, 4, fortyTwo},
                          {"jpeg signed short", true, 8, fortyTwo},
                          {"jpeg signed long", true, 9, fortyTwo},
                          {"jpeg magic 0", true, 3, std::string(2, '\0')},
                          {"jpeg magic big-endian", true, 3, std::string("\0*", 2)},
                          {"tiff long", false, 4, fortyTwo},
                          {"tiff signed long", false, 9, fortyTwo},
                          {"tiff byte", false, 1, fortyTwo}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string f = d / ("t" + std::to_string(n++) + (c.jpeg ? ".jpg" : ".tif"));
        cv::Mat want = up;
        if (c.jpeg) {
            std::string exif = exifOrientation(6);
            retype(exif, 6 + 8, c.type);
            exif.replace(6 + 2, 2, c.magic);
            writeFile(f, jpegtest::withApp1(jpegtest::writeJpeg(stored, 95), exif));
            cv::Mat decoded = cv::imread(f, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
            cv::cvtColor(decoded, decoded, cv::COLOR_BGR2RGB);
            want = uprightOf(decoded, 6);
        } else {
            writeTiff(f, stored, 6);
            std::string b = bytesOf(f);
            retype(b, jpegtest::le32(b, 4), c.type);
            writeFile(f, b);
        }
        ImageIOInfo info{};
        ASSERT_EQ(iotest::load(f, info), 0);
        ASSERT_EQ(info.width, up.cols) << "handed out as stored, not upright";
        EXPECT_EQ(largestDifference(handedOut(info), want), 0);
    }
}
