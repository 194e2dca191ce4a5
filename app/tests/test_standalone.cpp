// The stand-alone run end to end: the program entry with a stand-in window, started on an image
// file, loading and saving it through the module nxImageIO.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QTemporaryDir>

#include "apptesthelpers.h"

namespace {

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class StandAloneTest : public ::testing::Test {
protected:
    RunResult run(const std::string& file, std::map<std::string, std::string> env, bool withFile = true) {
        std::vector<std::string> argv = {NX_FAKE_PROGRAM, "-open"};
        if (withFile) argv.push_back(file);
        env["HOME"] = m_dir.path().toStdString();
        env["XDG_CONFIG_HOME"] = m_dir.path().toStdString() + "/config";
        env["XDG_RUNTIME_DIR"] = m_dir.path().toStdString();
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["NXFAKE_REPORT"] = report();
        if (!env.count("NXFAKE_TRANSFORM")) env["NXFAKE_TRANSFORM"] = "none";
        return runProgram(argv, env);
    }
    std::string path(const char* name) const { return m_dir.path().toStdString() + "/" + name; }
    std::string report() const { return path("window.txt"); }
    // "key rest" lines of what the window was given.
    std::map<std::string, std::string> windowSaw() const {
        std::map<std::string, std::string> m;
        std::istringstream in(fileBytes(report()));
        for (std::string l; std::getline(in, l);) {
            const std::size_t sp = l.find(' ');
            m[l.substr(0, sp)] = sp == std::string::npos ? "" : l.substr(sp + 1);
        }
        return m;
    }

    QTemporaryDir m_dir;
};

// First pixel red 255, green 0, blue 1; the others count up.
cv::Mat fixture8() {
    cv::Mat m(4, 5, CV_8UC3);
    for (int i = 0; i < 4 * 5 * 3; ++i) m.data[i] = static_cast<uchar>(i * 4);
    m.at<cv::Vec3b>(0, 0) = cv::Vec3b(1, 0, 255);  // stored blue, green, red
    return m;
}

}  // namespace

TEST_F(StandAloneTest, EightBitRoundTripAndCancel) {
    const std::string file = path("photo.png");
    cv::imwrite(file, fixture8());

    RunResult r = run(file, {});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto saw = windowSaw();
    EXPECT_EQ(saw["mode"], "1");
    EXPECT_EQ(saw["rowBytes"], "10");
    EXPECT_EQ(saw["size"], "5 4");
    EXPECT_EQ(saw["name"], "Bokeh - Center Focus");
    EXPECT_EQ(saw["plane0"].substr(0, 6), "32640 ");
    EXPECT_EQ(saw["plane1"].substr(0, 2), "0 ");
    EXPECT_EQ(saw["plane2"].substr(0, 4), "128 ");
    const cv::Mat back = cv::imread(file, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(back, fixture8(), cv::NORM_INF), 0.0);

    // Cancel: the file stays byte for byte.
    cv::imwrite(file, fixture8());
    const std::string original = fileBytes(file);
    r = run(file, {{"NXFAKE_ACTION", "cancel"}, {"NXFAKE_TRANSFORM", "invert"}});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(fileBytes(file), original);
}

TEST_F(StandAloneTest, SixteenBitSamplesUseTheWholeScale) {
    const std::string file = path("photo.tif");
    cv::Mat m(2, 3, CV_16UC3, cv::Scalar(0, 0, 0));
    m.at<cv::Vec3w>(0, 0) = cv::Vec3w(40000, 65535, 1000);  // blue, green, red
    m.at<cv::Vec3w>(1, 2) = cv::Vec3w(32768, 32767, 1);
    ASSERT_TRUE(cv::imwrite(file, m));
    const RunResult r = run(file, {});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto saw = windowSaw();
    EXPECT_EQ(saw["mode"], "3");
    EXPECT_EQ(saw["plane0"].substr(0, 4), "500 ");
    EXPECT_EQ(saw["plane1"].substr(0, 6), "32768 ");
    EXPECT_EQ(saw["plane2"].substr(0, 6), "20000 ");
    const cv::Mat back = cv::imread(file, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), CV_16UC3);
    EXPECT_EQ(back.at<cv::Vec3w>(0, 0), cv::Vec3w(39999, 65535, 1000));
    EXPECT_LE(cv::norm(back, m, cv::NORM_INF), 1.0);
}

// A JPEG segment: marker, big-endian length, payload.
std::string segment(unsigned char marker, const std::string& payload) {
    const std::size_t len = payload.size() + 2;
    return std::string("\xFF", 1) + static_cast<char>(marker) + static_cast<char>(len >> 8) +
           static_cast<char>(len & 0xFF) + payload;
}

TEST_F(StandAloneTest, ThePhotographKeepsItsMetadataProfileAndGreyness) {
    // A camera's EXIF block (little-endian, one tag: orientation 6), a colour profile of 300
    // bytes in one APP2 segment and a comment, put in after the start of image.
    const std::string exif =
        std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 32);
    std::string icc(300, '\x33');
    icc[0] = 0, icc[1] = 0, icc[2] = 0x01, icc[3] = 0x2C;  // its own size first, as profiles have
    const std::string kept[] = {segment(0xE1, exif),
                                segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + icc),
                                segment(0xFE, "taken on the pier")};
    std::vector<uchar> coded;
    ASSERT_TRUE(cv::imencode(".jpg", fixture8(), coded));
    std::string jpeg(coded.begin(), coded.end());
    jpeg.insert(2, kept[0] + kept[1] + kept[2]);
    const std::string file = path("photo.jpg");
    std::ofstream(file, std::ios::binary) << jpeg;

    RunResult r = run(file, {{"NXFAKE_TRANSFORM", "invert"}});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(windowSaw()["profile"], "300");  // the module handed the profile to the program
    const std::string saved = fileBytes(file);
    EXPECT_NE(saved, jpeg);
    for (const std::string& s : kept) EXPECT_NE(saved.find(s), std::string::npos) << "a segment was lost";

    // A grey photograph, inverted, is still grey: a sample g > 0 enters as g << 7, leaves the
    // window as 32768 - 128 g and is saved as that shifted right by 7, 256 - g.
    const std::string grey = path("grey.png");
    cv::Mat g;
    cv::cvtColor(fixture8(), g, cv::COLOR_BGR2GRAY);
    ASSERT_TRUE(cv::imwrite(grey, g));
    r = run(grey, {{"NXFAKE_TRANSFORM", "invert"}});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const cv::Mat back = cv::imread(grey, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), CV_8UC1);
    ASSERT_GT(g.at<uchar>(0, 0), 0);
    EXPECT_EQ(back.at<uchar>(0, 0), 256 - g.at<uchar>(0, 0));
}

TEST_F(StandAloneTest, FailuresAreReportedAndLeaveTheFileAlone) {
    const std::string file = path("photo.png");
    cv::imwrite(file, fixture8());
    const std::string original = fileBytes(file);

    // One argument: no path to work on.
    RunResult r = run(file, {}, false);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_TRUE(r.has("usage")) << r.output;

    struct Case {
        const char* what;
        std::string file;
        std::map<std::string, std::string> env;
        const char* report;
    } cases[] = {
        {"no module", file, {{"NX_LIB_DIR", path("nowhere")}}, "Library Not Loaded - Error Code: 2002"},
        {"no save",
         file,
         {{"NX_LIB_DIR", NX_NOSAVE_IMAGEIO_DIR}},
         "Image IO module loading failed - Error Code: 2001"},
        // The module's refusals say why.
        {"no image",
         path("missing.png"),
         {},
         "Cannot Load Image - Error Code: 2004\nthe file does not exist"},
        {"cut short", path("cut.png"), {}, "Cannot Load Image - Error Code: 2004\nthe file is cut short"},
        {"not a picture",
         path("notes.png"),
         {},
         "Cannot Load Image - Error Code: 2004\nthe file is not a TIFF, PNG or JPEG picture"},
    };
    std::ofstream(path("notes.png"), std::ios::binary) << "shopping list";
    // A photograph that lost its last half.
    const std::string cut = original.substr(0, original.size() / 2);
    std::ofstream(path("cut.png"), std::ios::binary) << cut;
    for (const Case& c : cases) {
        r = run(c.file, c.env);
        EXPECT_EQ(r.exitCode, -1) << c.what << "\n" << r.output;
        EXPECT_TRUE(r.has(c.report)) << c.what << "\n" << r.output;
        EXPECT_FALSE(std::filesystem::exists(report())) << c.what << ": no window is built";
    }
    EXPECT_EQ(fileBytes(path("cut.png")), cut);

    // A save that fails is reported, and the file keeps what it held: a read-only photograph.
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    r = run(file, {{"NXFAKE_TRANSFORM", "invert"}});
    EXPECT_EQ(r.exitCode, -1) << r.output;
    EXPECT_TRUE(
        r.has("Cannot Save Image - Error Code: 2004\nthe file is read-only or another user's; it was left as "
              "it is"))
        << r.output;
    EXPECT_EQ(fileBytes(file), original);
}
