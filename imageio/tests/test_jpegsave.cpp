// What a JPEG save keeps of the file it replaces besides the pixels: the EXIF block byte for
// byte (maker notes point into it by offsets), the chroma sampling, and a quality no lower than
// the file's own.
#include <gtest/gtest.h>

#include <dirent.h>

#include <map>
#include <string>
#include <vector>

#include <exiv2/exiv2.hpp>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "iotest.h"
#include "jpegtest.h"
#include "nximageioinfo.h"

extern "C" int nxImageLoad(const char* path, ImageIOInfo* info, char** argv, int flags);
extern "C" int nxImageSave(const char* path, ImageIOInfo* info, int flags);

using iotest::bytesOf;
using iotest::Folder;
using iotest::writeFile;
using jpegtest::le16;
using jpegtest::le32;

namespace {

// A stand-alone run's OK path without a change: load, save over the file.
int loadAndSave(const std::string& path) {
    ImageIOInfo info{};
    if (nxImageLoad(path.c_str(), &info, nullptr, 0) != 0) return -1;
    return nxImageSave(path.c_str(), &info, 0);
}

// Stripes of pure red, green, blue and white, four pixels wide, across and down: colour edges
// everywhere, where halved chroma shows most.
cv::Mat colourEdges() {
    const cv::Vec3b colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    cv::Mat m(48, 64, CV_8UC3);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x) m.at<cv::Vec3b>(y, x) = colours[(x / 4 + y / 8) % 4];
    return m;
}

// Every EXIF value as Exiv2 reads it, by key (and place, for repeated keys), but the thumbnail's.
std::map<std::string, std::string> exifValues(const std::string& path) {
    Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(path);
    img->readMetadata();
    std::map<std::string, std::string> out;
    for (const Exiv2::Exifdatum& d : img->exifData())
        if (d.groupName() != "Thumbnail") out[d.key() + "#" + std::to_string(d.idx())] = d.toString();
    return out;
}

long thumbnailSize(const std::string& path) {
    Exiv2::Image::AutoPtr img = Exiv2::ImageFactory::open(path);
    img->readMetadata();
    return Exiv2::ExifThumbC(img->exifData()).copy().size_;
}

// An EXIF block as a camera of an unknown make writes it: its maker note is a directory whose
// values lie at offsets from the start of the block, after a gap, and a thumbnail follows.
struct MakerNoteExif {
    std::string block;
    static constexpr const char* serial = "NXCAM-SERIAL-042";
    MakerNoteExif(const std::string& thumbnail) {
        jpegtest::LeTiff t;
        t.ifd(8, {{0x010F, 2, 6, 200}, {0x0112, 3, 1, 1}, {0x8769, 4, 1, 100}}, 400);
        t.at(200, std::string("Nxcam\0", 6));
        t.ifd(100, {{0x927C, 7, 58, 260}}, 0);
        t.ifd(260, {{0x0001, 2, 17, 290}, {0x0002, 4, 2, 310}}, 0);
        t.at(290, std::string(serial) + '\0');
        t.at(310, jpegtest::LeTiff::u32(0x11223344) + jpegtest::LeTiff::u32(0x55667788));
        t.ifd(400, {{0x0103, 3, 1, 6}, {0x0201, 4, 1, 460}, {0x0202, 4, 1, thumbnail.size()}}, 0);
        t.at(460, thumbnail);
        block = t.b;
    }
};

// The maker note's serial and two numbers, found by following the offsets of a saved block.
std::string makerNoteOf(const std::string& b) {
    auto entry = [&](std::size_t ifd, unsigned tag) -> std::size_t {
        if (ifd + 2 > b.size()) return 0;
        for (unsigned k = 0; k < le16(b, ifd); ++k) {
            const std::size_t e = ifd + 2 + 12 * k;
            if (e + 12 <= b.size() && le16(b, e) == tag) return e;
        }
        return 0;
    };
    const std::size_t exifIfd = entry(8, 0x8769);
    if (!exifIfd) return "no EXIF directory";
    const std::size_t note = entry(le32(b, exifIfd + 8), 0x927C);
    if (!note) return "no maker note";
    const std::size_t at = le32(b, note + 8);
    const std::size_t serial = entry(at, 0x0001), numbers = entry(at, 0x0002);
    if (!serial || !numbers) return "no maker note directory";
    const std::size_t s = le32(b, serial + 8), n = le32(b, numbers + 8);
    if (s + 16 > b.size() || n + 8 > b.size()) return "offsets outside the block";
    char hex[32];
    std::snprintf(hex, sizeof hex, " %08lx %08lx", le32(b, n), le32(b, n + 4));
    return b.substr(s, 16) + hex;
}

// The qualities at which libjpeg writes exactly these tables.
std::vector<int> qualitiesOf(const jpegtest::Coding& k) {
    std::vector<int> out;
    for (int q = 1; q <= 100; ++q) {
        bool same = jpegtest::libjpegTable(q, 0) == k.tables[0];
        if (k.tables.size() > 1) same = same && jpegtest::libjpegTable(q, 1) == k.tables[1];
        if (same) out.push_back(q);
    }
    return out;
}

std::string corpusDir() { return std::string(NXIO_SHARED_DIR) + "/corpus/camera"; }

}  // namespace

TEST(ImageSave, JpegMakerNoteOffsetsStillPointAtTheirValuesAndTheThumbnailIsGone) {
    Folder d;
    const std::string f = d / "camera.jpg";
    const std::string thumbnail = jpegtest::writeJpeg(colourEdges()(cv::Rect(0, 0, 16, 12)).clone(), 80);
    const MakerNoteExif exif(thumbnail);
    writeFile(f, jpegtest::withApp1(jpegtest::writeJpeg(colourEdges(), 90),
                                    std::string("Exif\0\0", 6) + exif.block));
    const std::string before = makerNoteOf(exif.block);
    ASSERT_EQ(before, std::string(MakerNoteExif::serial) + " 11223344 55667788");
    ASSERT_EQ(thumbnailSize(f), static_cast<long>(thumbnail.size()));

    ASSERT_EQ(loadAndSave(f), 0);
    const std::string after = jpegtest::exifOf(bytesOf(f));
    EXPECT_EQ(makerNoteOf(after), before);
    EXPECT_EQ(thumbnailSize(f), 0) << "the thumbnail still shows the picture before the change";
    // Every byte stays where it was; only the first directory's link to the thumbnail's is cut.
    ASSERT_EQ(after.size(), exif.block.size());
    const std::size_t link = 8 + 2 + 3 * 12;
    EXPECT_EQ(after.substr(0, link), exif.block.substr(0, link));
    EXPECT_EQ(le32(after, link), 0u);
    EXPECT_EQ(after.substr(link + 4), exif.block.substr(link + 4));
}

TEST(ImageSave, JpegCameraMakerNotesReadBackTheSame) {
    DIR* dir = opendir(corpusDir().c_str());
    if (dir == nullptr) GTEST_SKIP() << "no camera photographs at " << corpusDir();
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        const std::string n = e->d_name;
        if (n.size() > 4 &&
            (n.compare(n.size() - 4, 4, ".jpg") == 0 || n.compare(n.size() - 5, 5, ".jpeg") == 0))
            names.push_back(n);
    }
    closedir(dir);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Folder d;
    int compared = 0, withMakerNotes = 0;
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        const std::string f = d / n;
        writeFile(f, bytesOf(corpusDir() + "/" + n));
        std::map<std::string, std::string> before;
        try {
            before = exifValues(f);
        } catch (const std::exception&) {
            continue;  // EXIF that Exiv2 itself cannot read
        }
        if (before.empty() || loadAndSave(f) != 0) continue;
        const std::map<std::string, std::string> after = exifValues(f);
        bool maker = false;
        for (const auto& v : before) {
            const std::string group = v.first.substr(5, v.first.find('.', 5) - 5);
            maker = maker || Exiv2::ExifTags::isMakerGroup(group);
            const auto it = after.find(v.first);
            if (it == after.end())
                ADD_FAILURE() << v.first << " lost";
            else if (v.second.size() < 200)
                EXPECT_EQ(it->second, v.second) << v.first;
            else
                EXPECT_TRUE(it->second == v.second) << v.first << " changed";
        }
        EXPECT_EQ(after.size(), before.size());
        ++compared;
        withMakerNotes += maker;
    }
    EXPECT_GT(withMakerNotes, 0) << compared << " photographs compared, none with maker notes";
}

TEST(ImageSave, JpegChromaSamplingAndQualityOfTheFileAreKept) {
    Folder d;
    struct Case {
        const char* what;
        bool grey;
        int h, v, quality;
    } cases[] = {
        {"4:4:4", false, 1, 1, 95}, {"4:2:2", false, 2, 1, 90},      {"4:2:0", false, 2, 2, 75},
        {"grey", true, 1, 1, 85},   {"4:4:4 fine", false, 1, 1, 99}, {"4:2:0 coarse", false, 2, 2, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + std::string(" at quality ") + std::to_string(c.quality));
        cv::Mat img = colourEdges();
        if (c.grey) cv::cvtColor(img, img, cv::COLOR_RGB2GRAY);
        const std::string f = d / ("q" + std::to_string(c.quality) + ".jpg");
        const std::string original = jpegtest::writeJpeg(img, c.quality, c.h, c.v);
        writeFile(f, original);
        ASSERT_EQ(loadAndSave(f), 0);
        const std::string saved = bytesOf(f);
        const jpegtest::Coding was = jpegtest::codingOf(original), is = jpegtest::codingOf(saved);
        EXPECT_EQ(is.sampling, was.sampling);
        const std::vector<int> q = qualitiesOf(is);
        ASSERT_FALSE(q.empty()) << "tables libjpeg does not write at any quality";
        EXPECT_GE(q.back(), c.quality - 1) << "saved coarser than the file was";
        EXPECT_LE(q.front(), c.quality) << "saved finer than the file was";
        if (c.h != 1 || c.v != 1) continue;
        // Full chroma kept: one save costs little at the colour edges.
        const cv::Mat a =
            cv::imdecode(std::vector<uchar>(original.begin(), original.end()), cv::IMREAD_UNCHANGED);
        const cv::Mat b = cv::imdecode(std::vector<uchar>(saved.begin(), saved.end()), cv::IMREAD_UNCHANGED);
        ASSERT_EQ(a.size(), b.size());
        cv::Mat diff;
        cv::absdiff(a, b, diff);
        double most = 0;
        cv::minMaxLoc(diff.reshape(1), nullptr, &most);
        EXPECT_LE(most, 8);
    }
}

namespace {

enum class Coding { Baseline, Arithmetic, Progressive, ArithmeticProgressive, Restarts };

// `img` coded at quality 90 in one of libjpeg's codings; the same tables throughout, so that every
// coding decodes to the same pixels.
std::string codedAs(const cv::Mat& img, Coding coding) {
    return jpegtest::writeJpeg(img, 90, 2, 2, [coding](jpeg_compress_struct& c) {
        c.arith_code = coding == Coding::Arithmetic || coding == Coding::ArithmeticProgressive;
        if (coding == Coding::Progressive || coding == Coding::ArithmeticProgressive)
            jpeg_simple_progression(&c);
        if (coding == Coding::Restarts) c.restart_interval = 1;
    });
}

// The pixels a load hands out, or empty with the reason of a refusal.
std::vector<uchar> loadedPixels(const std::string& path, std::string& why) {
    ImageIOInfo info{};
    if (iotest::load(path, info, &why) != 0) return {};
    why = "loaded";
    std::vector<uchar> px;
    for (int y = 0; y < info.height; ++y)
        px.insert(px.end(), info.pixels8 + std::size_t(y) * info.rowBytes,
                  info.pixels8 + std::size_t(y) * info.rowBytes + 3 * info.width);
    return px;
}

}  // namespace

TEST(ImageLoad, JpegCodingsLoadAsTheSamePixelsAndThoseTheDecoderLacksSayWhy) {
    Folder d;
    const cv::Mat img = colourEdges();
    const std::string baseline = codedAs(img, Coding::Baseline);
    writeFile(d / "baseline.jpg", baseline);
    std::string why;
    const std::vector<uchar> reference = loadedPixels(d / "baseline.jpg", why);
    ASSERT_EQ(why, "loaded");
    // The frame header's marker and precision, rewritten in the baseline file.
    const std::size_t frame = baseline.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    auto withFrame = [&](uchar marker, uchar precision) {
        std::string b = baseline;
        b[frame + 1] = static_cast<char>(marker);
        b[frame + 4] = static_cast<char>(precision);
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"arithmetic.jpg", codedAs(img, Coding::Arithmetic), "loaded"},
        {"progressive.jpg", codedAs(img, Coding::Progressive), "loaded"},
        {"arithmetic-progressive.jpg", codedAs(img, Coding::ArithmeticProgressive), "loaded"},
        {"restarts.jpg", codedAs(img, Coding::Restarts), "loaded"},
        {"twelve.jpg", withFrame(0xC1, 12), "12-bit JPEG photographs are not supported"},
        {"sixteen.jpg", withFrame(0xC1, 16), "16-bit JPEG photographs are not supported"},
        {"lossless.jpg", withFrame(0xC3, 8), "lossless JPEG files are not supported"},
        {"hierarchical.jpg", withFrame(0xC5, 8), "hierarchical JPEG files are not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(d / c.name, c.bytes);
        testing::internal::CaptureStderr();
        const std::vector<uchar> px = loadedPixels(d / c.name, why);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(why, c.why);
        if (why == "loaded") {
            EXPECT_EQ(px, reference);
        }
    }
}
