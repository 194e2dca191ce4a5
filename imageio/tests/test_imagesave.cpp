#include <gtest/gtest.h>

#include <dirent.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <tiffio.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "iotest.h"
#include "nximageioinfo.h"

using iotest::bytesOf;
using iotest::Folder;
using iotest::writeFile;

namespace {

// A 4 x 3 image of 8-bit samples.
struct Pixels {
    std::vector<unsigned char> data = std::vector<unsigned char>(4 * 3 * 3, 200);
    ImageIOInfo info{};
    Pixels() {
        info.pixels8 = data.data();
        info.rowBytes = 12;
        info.width = 4;
        info.height = 3;
        info.bitsPerSample = 8;
    }
};

// The names in a folder, "." and ".." aside.
std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> out;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.insert(e->d_name);
        closedir(d);
    }
    return out;
}

// Whether `s` is well-formed UTF-8 (no sequence cut short, no stray continuation byte).
bool isUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

// The names that appear in a folder (created, linked or renamed away) while it is watched.
struct Watch {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    explicit Watch(const std::string& dir) { inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MOVED_FROM); }
    ~Watch() { close(fd); }
    std::set<std::string> names() const {
        std::set<std::string> out;
        alignas(inotify_event) char buf[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if (e->len) out.insert(e->name);
                p += sizeof(inotify_event) + e->len;
            }
        return out;
    }
};

// A record of `px` (8-bit RGB), which it must outlive.
ImageIOInfo recordOf(cv::Mat& px) {
    ImageIOInfo info{};
    info.pixels8 = px.data;
    info.rowBytes = static_cast<int>(px.step[0]);
    info.width = px.cols;
    info.height = px.rows;
    info.bitsPerSample = 8;
    return info;
}

// An RGB TIFF of `px` (8 or 16 bits) coded with `compression` and the horizontal predictor, in
// big-endian byte order when `big`.
void writePredictedTiff(const std::string& path, const cv::Mat& px, uint16_t compression, bool big) {
    TIFF* t = TIFFOpen(path.c_str(), big ? "wb" : "wl");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, px.cols);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, px.rows);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, px.depth() == CV_16U ? 16 : 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    std::vector<uchar> row(px.cols * px.elemSize());
    for (int y = 0; y < px.rows; ++y) {
        std::memcpy(row.data(), px.ptr(y), row.size());
        ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    }
    TIFFClose(t);
}

}  // namespace

// A name the file system takes is saved whatever its length: the temporary name beside it is
// shortened to fit (between UTF-8 characters), new or over the file, in every format.
TEST(ImageSave, NamesUpToTheLongestTheFolderTakesAreSaved) {
    Folder seeds;
    cv::Mat first(24, 32, CV_8UC3), second(24, 32, CV_8UC3);
    cv::randu(first, 0, 255);
    second = cv::Scalar(30, 140, 220);
    const std::string euro = "\xE2\x82\xAC";
    struct Case {
        std::string ext;
        std::string stem;
    };
    std::vector<Case> cases;
    for (const char* ext : {".png", ".tif", ".tiff", ".jpg", ".jpeg"})
        for (std::size_t length : {250, 255})
            cases.push_back({ext, std::string(length - std::strlen(ext), 'n')});
    // Three-byte characters: a temporary name of 255 bytes would end inside one.
    std::string wide = "ab";
    while (wide.size() + 3 + 4 <= 255) wide += euro;
    ASSERT_EQ(wide.size() + 4, 255u);
    cases.push_back({".png", wide});
    for (const Case& c : cases) {
        const std::string name = c.stem + c.ext;
        SCOPED_TRACE(std::to_string(name.size()) + " bytes, " + c.ext);
        for (bool over : {false, true}) {
            SCOPED_TRACE(over ? "over the file" : "a new file");
            Folder d;
            const std::string f = d / name;
            // What the program does: load a picture (here another file, or the one replaced)
            // and save the result.
            const std::string seed = over ? f : seeds / ("seed" + c.ext);
            ASSERT_TRUE(cv::imwrite(seed, first));
            ImageIOInfo loaded{};
            ASSERT_EQ(iotest::load(seed, loaded), 0);
            ImageIOInfo info = recordOf(second);
            std::set<std::string> seen;
            {
                Watch w(d.path);
                std::string why;
                ASSERT_EQ(iotest::save(f, info, &why), 0) << why;
                seen = w.names();
            }
            EXPECT_EQ(namesIn(d.path), std::set<std::string>{name});
            // The new file was named beside the target, with a name the folder took whole.
            int temporary = 0;
            for (const std::string& n : seen) {
                temporary += n.find(".nxsave-") != std::string::npos;
                EXPECT_TRUE(n == name || n.find(".nxsave-") != std::string::npos) << n;
                EXPECT_TRUE(isUtf8(n)) << n;
            }
            EXPECT_EQ(temporary, 1);
            ImageIOInfo back{};
            ASSERT_EQ(iotest::load(f, back), 0);
            ASSERT_EQ(back.width, 32);
            ASSERT_EQ(back.height, 24);
            const cv::Mat got(24, 32, CV_8UC3, back.pixels8, static_cast<std::size_t>(back.rowBytes));
            EXPECT_LE(cv::norm(got, second, cv::NORM_INF), c.ext[1] == 'j' ? 8 : 0);
        }
    }
}

// The program keeps its result after saving it (to show it, or save it again): a save reads the
// record's pixels and leaves them as they were, whatever the file's coding does with its rows.
TEST(ImageSave, ASaveLeavesTheRecordsPixelsAsTheyWere) {
    Folder d;
    struct Case {
        const char* name;
        int depth;
        std::function<void(const std::string&, const cv::Mat&)> write;
    } cases[] = {
        {"seed.png", CV_8U, [](const std::string& f, const cv::Mat& px) { cv::imwrite(f, px); }},
        {"seed.jpg", CV_8U, [](const std::string& f, const cv::Mat& px) { cv::imwrite(f, px); }},
        {"lzw.tif", CV_8U,
         [](const std::string& f, const cv::Mat& px) { writePredictedTiff(f, px, COMPRESSION_LZW, false); }},
        {"deflate16.tif", CV_16U,
         [](const std::string& f, const cv::Mat& px) {
             writePredictedTiff(f, px, COMPRESSION_ADOBE_DEFLATE, true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat px(20, 24, CV_MAKETYPE(c.depth, 3));
        cv::randu(px, 0, c.depth == CV_16U ? 65535 : 255);
        c.write(d / c.name, px);
        ImageIOInfo info{};
        ASSERT_EQ(iotest::load(d / c.name, info), 0);
        const std::size_t bytes = static_cast<std::size_t>(info.rowBytes) * info.height;
        unsigned char* data =
            c.depth == CV_16U ? reinterpret_cast<unsigned char*>(info.pixels16) : info.pixels8;
        // A result unlike the file's pixels, saved over it.
        for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
        const std::vector<unsigned char> result(data, data + bytes);
        std::string why;
        ASSERT_EQ(iotest::save(d / c.name, info, &why), 0) << why;
        EXPECT_TRUE(std::equal(result.begin(), result.end(), data)) << "the record's pixels changed";
    }
}

// A refused save says what became of the file: left as it was only when there was one.
TEST(ImageSave, ARefusedSaveSaysWhatBecameOfTheFile) {
    Folder d;
    cv::Mat noise(64, 64, CV_8UC3);
    cv::randu(noise, 0, 255);
    ImageIOInfo seeded{};
    ASSERT_TRUE(cv::imwrite(d / "seed.png", noise));
    ASSERT_EQ(iotest::load(d / "seed.png", seeded), 0);
    writeFile(d / "a file", "not a folder");
    ASSERT_EQ(mkdir((d / "locked").c_str(), 0555), 0);
    // Files may grow to 4 KB: the noise, some 12 KB coded, cannot be written.
    struct rlimit kept {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
    auto limited = [&](bool on) {
        struct rlimit l = kept;
        if (on) l.rlim_cur = 4096;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &l), 0);
    };
    // (Past the limit a write fails instead of ending the process.)
    const auto keptSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct Case {
        const char* what;
        std::string path;
        bool existing, limit;
        std::string why;
    };
    std::vector<Case> cases = {
        {"a folder that does not exist", d / "missing/out.png", false, false,
         "the file's folder does not exist; nothing was written"},
        {"a folder that is a file", d / "a file/out.png", false, false,
         "the file's folder does not exist; nothing was written"},
        {"a new file that cannot be written", d / "new.png", false, true,
         "the file could not be written (File too large); nothing was written"},
        {"a file that cannot be replaced", d / "old.png", true, true,
         "the file could not be written (File too large); it was left as it was"},
    };
    // (Root writes any folder.)
    if (geteuid() != 0)
        cases.push_back({"a folder that cannot be written", d / "locked/out.png", false, false,
                         "the file's folder cannot be written; nothing was written"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.existing) writeFile(c.path, "original bytes");
        ImageIOInfo info = recordOf(noise);
        std::string why;
        if (c.limit) limited(true);
        const int rc = iotest::save(c.path, info, &why);
        if (c.limit) limited(false);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(why, c.why);
        struct stat st {};
        if (c.existing)
            EXPECT_EQ(bytesOf(c.path), "original bytes");
        else
            EXPECT_NE(stat(c.path.c_str(), &st), 0);
    }
    std::signal(SIGXFSZ, keptSignal);
    EXPECT_EQ(namesIn(d.path), (std::set<std::string>{"seed.png", "a file", "locked", "old.png"}));
    chmod((d / "locked").c_str(), 0755);
}

TEST(ImageSave, NothingAlreadyBesideTheTargetIsFollowedOrRemoved) {
    Folder d;
    writeFile(d / "victim.txt", "keep me");
    ASSERT_EQ(symlink((d / "victim.txt").c_str(), (d / "photo.nxsave.png").c_str()), 0);
    ASSERT_EQ(mkdir((d / "other.nxsave.png").c_str(), 0755), 0);
    Pixels px;
    EXPECT_EQ(nxImageSave((d / "photo.png").c_str(), &px.info, 0), 0);
    EXPECT_EQ(nxImageSave((d / "other.png").c_str(), &px.info, 0), 0);
    EXPECT_EQ(bytesOf(d / "victim.txt"), "keep me");
    struct stat st {};
    EXPECT_EQ(lstat((d / "photo.nxsave.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(stat((d / "other.nxsave.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The saved file is whole and no temporary is left beside it.
    ImageIOInfo back{};
    EXPECT_EQ(nxImageLoad((d / "photo.png").c_str(), &back, nullptr, 0), 0);
    EXPECT_EQ(back.width, 4);
    EXPECT_EQ(std::system(("ls '" + d.path + "' | grep -q 'nxsave-'").c_str()) == 0, false);
}

TEST(ImageSave, TargetsThatMayNotBeReplacedStayByteIdentical) {
    Folder d;
    Pixels px;
    struct Case {
        const char* name;
        mode_t mode;
        int want;
    } cases[] = {{"readonly.png", 0444, -1}, {"kept.png", 0640, 0}};
    for (const Case& c : cases) {
        const std::string f = d / c.name;
        writeFile(f, "original bytes");
        ASSERT_EQ(chmod(f.c_str(), c.mode), 0);
        std::string why;
        EXPECT_EQ(iotest::save(f, px.info, &why), c.want) << c.name;
        if (c.want != 0) EXPECT_EQ(why, "the file is read-only or another user's; it was left as it is");
        struct stat st {};
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;  // the mode stays either way
        // Refused: byte for byte the old file; saved: the new image.
        EXPECT_EQ(bytesOf(f) == "original bytes", c.want != 0) << c.name;
    }
    // Another user's file (only root can make one here).
    if (geteuid() == 0) {
        const std::string f = d / "theirs.png";
        writeFile(f, "original bytes");
        ASSERT_EQ(chown(f.c_str(), 65534, 65534), 0);
        EXPECT_EQ(iotest::save(f, px.info), -1);
        EXPECT_EQ(bytesOf(f), "original bytes");
    }
    // A folder of the name is refused.
    ASSERT_EQ(mkdir((d / "dir.png").c_str(), 0755), 0);
    std::string why;
    EXPECT_EQ(iotest::save(d / "dir.png", px.info, &why), -1);
    EXPECT_EQ(why, "the file to replace is not a regular file; nothing was written");
    // Through a link the real file is written and the link stays a link.
    writeFile(d / "real.png", "x");
    ASSERT_EQ(symlink((d / "real.png").c_str(), (d / "link.png").c_str()), 0);
    EXPECT_EQ(nxImageSave((d / "link.png").c_str(), &px.info, 0), 0);
    struct stat st {};
    EXPECT_EQ(lstat((d / "link.png").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(bytesOf(d / "real.png"), "x");
    // The real file may lack an extension and sit in a folder whose name has a dot.
    ASSERT_EQ(mkdir((d / "my.photos").c_str(), 0755), 0);
    writeFile(d / "my.photos/IMG_0001", "x");
    ASSERT_EQ(symlink((d / "my.photos/IMG_0001").c_str(), (d / "shot.png").c_str()), 0);
    EXPECT_EQ(nxImageSave((d / "shot.png").c_str(), &px.info, 0), 0);
    EXPECT_NE(bytesOf(d / "my.photos/IMG_0001"), "x");
    EXPECT_NE(std::system(("ls -a '" + d.path + "/my.photos' | grep -q 'nxsave-'").c_str()), 0);
}

TEST(ImageSave, RowsTooShortForTheWidthAreRefusedBeforeAnySampleIsRead) {
    Folder d;
    const std::string f = d / "photo.png";
    writeFile(f, "original bytes");
    for (int rowBytes : {11, 0, -12}) {
        Pixels px;
        px.info.rowBytes = rowBytes;
        std::string why;
        EXPECT_EQ(iotest::save(f, px.info, &why), -1) << rowBytes;
        EXPECT_EQ(why, "the picture to save does not describe its rows; nothing was written");
        EXPECT_EQ(bytesOf(f), "original bytes") << rowBytes;
    }
    Pixels wide;
    wide.info.bitsPerSample = 16;  // 16-bit rows need 24 bytes here
    wide.info.pixels16 = reinterpret_cast<unsigned short*>(wide.data.data());
    EXPECT_EQ(iotest::save(f, wide.info), -1);
    EXPECT_EQ(bytesOf(f), "original bytes");
}
