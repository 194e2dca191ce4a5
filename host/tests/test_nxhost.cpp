// nxhost hands the host planes over upright, as a host editor shows the photograph: a program
// that leaves them untouched gets back what nxhost handed over, which it writes out.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>

namespace {

std::string le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(unsigned long v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A JPEG of `stored` with an EXIF block holding only the orientation.
std::string jpegTurned(const cv::Mat& stored, int orientation) {
    std::vector<uchar> jpeg;
    cv::imencode(".jpg", stored, jpeg, {cv::IMWRITE_JPEG_QUALITY, 100});
    const std::string exif = std::string("Exif\0\0", 6) + "II" + le16(42) + le32(8) + le16(1) + le16(274) +
                             le16(3) + le32(1) + le32(static_cast<unsigned long>(orientation)) + le32(0);
    const std::size_t len = exif.size() + 2;
    const std::string app1 =
        std::string("\xFF\xE1") + static_cast<char>(len >> 8) + static_cast<char>(len & 0xFF);
    const std::string all(jpeg.begin(), jpeg.end());
    return all.substr(0, 2) + app1 + exif + all.substr(2);
}

}  // namespace

TEST(Host, ATurnedPhotographIsHandedOverAndWrittenUpright) {
    char dir[] = "/tmp/nxhost-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string in = std::string(dir) + "/turned.jpg", out = std::string(dir) + "/out.png";
    // Stored a quarter turn anticlockwise (orientation 6): 40 wide and 24 high when seen, its
    // seen top left corner white, in the stored picture's bottom left.
    cv::Mat stored(40, 24, CV_8UC3, cv::Scalar(30, 90, 160));
    stored(cv::Rect(0, 32, 8, 8)).setTo(cv::Scalar(255, 255, 255));
    std::ofstream(in, std::ios::binary) << jpegTurned(stored, 6);
    const std::string cmd = std::string(NXHOST_EXE) + " --program /bin/true --write-always '" + in + "' '" +
                            out + "' > /dev/null 2>&1";
    (void)!std::system(cmd.c_str());
    const cv::Mat seen = cv::imread(out, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.cols, 40);
    EXPECT_EQ(seen.rows, 24);
    EXPECT_GT(seen.at<cv::Vec3b>(2, 2)[0], 200) << "the white corner is not at the top left";
    EXPECT_LT(seen.at<cv::Vec3b>(21, 37)[0], 100);
    (void)!std::system((std::string("rm -rf '") + dir + "'").c_str());
}
