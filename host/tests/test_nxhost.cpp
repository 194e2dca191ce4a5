// nxhost hands the host planes over upright, as a host editor shows the photograph: a program
// that leaves them untouched gets back what nxhost handed over, which it writes out.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <tiffio.h>

extern char** environ;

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

// Colour of palette entry i: 16-bit entries v * 257, which stand for the 8-bit v exactly.
cv::Vec3b paletteColour(int i) { return {static_cast<uchar>(17 * i), static_cast<uchar>(255 - 16 * i), 90}; }

// A 4-bit palette TIFF of w x h pixels, pixel (x, y) of entry (x + 2 y) % 16, under `orientation`.
void writePalette4(const std::string& path, int w, int h, int orientation) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 4);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<uint16_t> map[3];
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) map[c].push_back(static_cast<uint16_t>(paletteColour(i)[c] * 257));
    TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
    std::vector<uchar> row((w + 1) / 2);
    for (int y = 0; y < h; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < w; ++x) row[x / 2] |= static_cast<uchar>(((x + 2 * y) % 16) << (x % 2 ? 0 : 4));
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    }
    TIFFClose(t);
}

}  // namespace

// OpenCV reads no 4-bit TIFF; the stand-in reads it as the program's image module does, upright.
TEST(Host, AFourBitPaletteTiffIsHandedOverInItsColoursAndUpright) {
    char dir[] = "/tmp/nxhost-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    struct Case {
        int orientation;
        int seenW, seenH;
        // Stored pixel (x, y) of the 5 x 3 file for a seen pixel (sx, sy).
        int (*storedX)(int sx, int sy);
        int (*storedY)(int sx, int sy);
    } cases[] = {
        {1, 5, 3, [](int sx, int) { return sx; }, [](int, int sy) { return sy; }},
        // Orientation 8: seen turned a quarter anticlockwise, the stored top right corner at
        // the seen top left.
        {8, 3, 5, [](int, int sy) { return 4 - sy; }, [](int sx, int) { return sx; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        const std::string in = std::string(dir) + "/p" + std::to_string(c.orientation) + ".tiff";
        const std::string out = std::string(dir) + "/o" + std::to_string(c.orientation) + ".png";
        writePalette4(in, 5, 3, c.orientation);
        ASSERT_TRUE(cv::imread(in, cv::IMREAD_UNCHANGED).empty()) << "OpenCV reads 4-bit TIFFs now";
        const std::string cmd = std::string(NXHOST_EXE) + " --program /bin/true --write-always '" + in +
                                "' '" + out + "' > /dev/null 2>&1";
        (void)!std::system(cmd.c_str());
        const cv::Mat seen = cv::imread(out, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(seen.empty());
        ASSERT_EQ(seen.cols, c.seenW);
        ASSERT_EQ(seen.rows, c.seenH);
        for (int sy = 0; sy < c.seenH; ++sy)
            for (int sx = 0; sx < c.seenW; ++sx) {
                const cv::Vec3b rgb = paletteColour((c.storedX(sx, sy) + 2 * c.storedY(sx, sy)) % 16);
                EXPECT_EQ(seen.at<cv::Vec3b>(sy, sx), cv::Vec3b(rgb[2], rgb[1], rgb[0])) << sx << "," << sy;
            }
    }
    (void)!std::system((std::string("rm -rf '") + dir + "'").c_str());
}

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

namespace {

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// The kernel stops nxhost with SIGXFSZ once a file it writes reaches the size limit: a kill in
// the middle of writing the output, at a place known in advance.
TEST(Host, AnOutputWriteCutByAKillLeavesTheEarlierFile) {
    char dir[] = "/tmp/nxhost-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string in = std::string(dir) + "/in.png", out = std::string(dir) + "/out.png";
    // Noise does not compress: its PNG is larger than the limit, while the channel's objects
    // (two bytes a sample and plane) stay below it.
    cv::Mat noise(200, 200, CV_8UC3);
    cv::randu(noise, 0, 256);
    ASSERT_TRUE(cv::imwrite(in, noise));
    const long limit = 100000;
    ASSERT_TRUE(cv::imwrite(out, cv::Mat(10, 10, CV_8UC3, cv::Scalar(1, 2, 3))));
    const std::string earlier = fileBytes(out);
    const std::string user = "nxtest_cut_" + std::to_string(::getpid());

    // Everything the child needs is made before the fork.
    std::vector<std::string> env = {"USER=" + user};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "USER=", 5) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> args = {NXHOST_EXE, "--program", "/bin/true", "--write-always", in, out};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const rlimit size = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)}, core = {0, 0};
    const pid_t child = ::fork();
    if (child == 0) {
        ::setrlimit(RLIMIT_FSIZE, &size);
        ::setrlimit(RLIMIT_CORE, &core);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGXFSZ) << "the write was not cut: status " << st;
    const std::string now = fileBytes(out);
    EXPECT_TRUE(now == earlier) << "the earlier file of " << earlier.size() << " bytes is now " << now.size()
                                << " bytes";
    EXPECT_FALSE(cv::imread(out).empty());
    // Nor is a half-written file left beside it.
    std::vector<std::string> left;
    if (DIR* d = ::opendir(dir)) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') left.emplace_back(e->d_name);
        ::closedir(d);
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in.png", "out.png"}));
    (void)!std::system((std::string("rm -rf '") + dir + "' /tmp/boost_interprocess_" + user).c_str());
}
