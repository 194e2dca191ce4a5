#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "iotest.h"
#include "nximageioinfo.h"

using iotest::bytesOf;
using iotest::Folder;
using iotest::writeFile;

namespace {

// A small photo-like picture encoded as `ext`.
std::string encoded(const std::string& ext, int depth) {
    cv::Mat img(48, 64, CV_8UC3);
    cv::randu(img, 0, 255);
    cv::GaussianBlur(img, img, cv::Size(0, 0), 2.0);
    if (depth == CV_16U) img.convertTo(img, CV_16U, 257.0);
    std::vector<uchar> b;
    EXPECT_TRUE(cv::imencode(ext, img, b));
    return std::string(b.begin(), b.end());
}

// "loaded" or the reason of the refusal, and the file left byte for byte as it was.
std::string loadLeavingItAlone(const std::string& path) {
    const std::string before = bytesOf(path);
    const std::string rc = iotest::loadRefusal(path);
    EXPECT_EQ(bytesOf(path), before) << path;
    return rc;
}

bool says(const std::string& why, const std::string& part) { return why.find(part) != std::string::npos; }

}  // namespace

TEST(ImageLoad, WholeFilesLoadAndDamagedOnesAreRefused) {
    Folder d;
    struct Format {
        const char* ext;
        int depth;
    } formats[] = {{".jpg", CV_8U}, {".png", CV_8U}, {".png", CV_16U}, {".tif", CV_8U}, {".tif", CV_16U}};
    int k = 0;
    for (const Format& f : formats) {
        const std::string whole = encoded(f.ext, f.depth);
        const std::string name = d / ("f" + std::to_string(k++) + f.ext);
        SCOPED_TRACE(name);
        writeFile(name, whole);
        EXPECT_EQ(loadLeavingItAlone(name), "loaded");
        // Cut at a quarter, a half, and just before the end; a flipped first byte.
        for (std::size_t keep : {whole.size() / 4, whole.size() / 2, whole.size() - 2}) {
            writeFile(name, whole.substr(0, keep));
            EXPECT_PRED2(says, loadLeavingItAlone(name), "the file is cut short")
                << keep << " of " << whole.size();
        }
        std::string flipped = whole;
        flipped[0] = static_cast<char>(~flipped[0]);
        writeFile(name, flipped);
        EXPECT_EQ(loadLeavingItAlone(name), "the file is not a TIFF, PNG or JPEG picture");
        // More pixels than allowed.
        writeFile(name, whole);
        setenv("NXIMAGEIO_MAX_SAMPLES", "1000", 1);
        EXPECT_EQ(loadLeavingItAlone(name), "the picture is larger than the limit of 1000 samples");
        unsetenv("NXIMAGEIO_MAX_SAMPLES");
    }
}

TEST(ImageLoad, OnlyRegularFilesAreRead) {
    Folder d;
    writeFile(d / "empty.png", "");
    EXPECT_EQ(loadLeavingItAlone(d / "empty.png"), "the file is empty");
    ASSERT_EQ(mkdir((d / "dir.png").c_str(), 0755), 0);
    EXPECT_EQ(iotest::loadRefusal(d / "dir.png"), "it is a folder, not a picture file");
    // A FIFO nobody writes to would block a reader for ever.
    ASSERT_EQ(mkfifo((d / "pipe.png").c_str(), 0644), 0);
    EXPECT_EQ(iotest::loadRefusal(d / "pipe.png"), "it is not a regular file");
    EXPECT_EQ(iotest::loadRefusal(d / "missing.png"), "the file does not exist");
    // Without a file name there is nothing to say why about.
    ImageIOInfo info{};
    EXPECT_EQ(nxImageLoad(nullptr, &info, nullptr, 0), 1);
}

TEST(ImageLoad, AHugeDeclaredJpegIsRefusedBeforeDecoding) {
    // A small JPEG whose frame header claims 30000 x 30000 pixels.
    Folder d;
    std::string j = encoded(".jpg", CV_8U);
    std::size_t sof = std::string::npos;
    for (std::size_t i = 2; i + 9 < j.size(); ++i)
        if (static_cast<uchar>(j[i]) == 0xFF && static_cast<uchar>(j[i + 1]) == 0xC0) {
            sof = i;
            break;
        }
    ASSERT_NE(sof, std::string::npos);
    for (int o : {5, 7}) {
        j[sof + o] = static_cast<char>(30000 >> 8);
        j[sof + o + 1] = static_cast<char>(30000 & 0xFF);
    }
    writeFile(d / "huge.jpg", j);
    EXPECT_EQ(loadLeavingItAlone(d / "huge.jpg"),
              "the picture is larger than the limit of 300 million samples (100 megapixels in colour)");
}
