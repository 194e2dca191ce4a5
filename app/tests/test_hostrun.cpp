// The run for the host end to end: the host stand-in creates the channels and starts the real
// program entry, built with a stand-in window (see fakewindow.cpp).
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <QTemporaryDir>

#include "apptesthelpers.h"
#include "nxhostrecords.h"

namespace {

// Samples 0, 1, 2, ... 89 over a 6 x 5 image, three channels.
cv::Mat fixture() {
    cv::Mat m(5, 6, CV_8UC3);
    for (int y = 0; y < m.rows; ++y)
        for (int x = 0; x < m.cols; ++x)
            for (int c = 0; c < 3; ++c)
                m.at<cv::Vec3b>(y, x)[c] = static_cast<uchar>(3 * (y * m.cols + x) + c);
    m.at<cv::Vec3b>(4, 5) = cv::Vec3b(255, 254, 128);
    return m;
}

class HostRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_user = uniqueChannelUser("host");
        m_in = m_dir.path().toStdString() + "/in.png";
        m_out = m_dir.path().toStdString() + "/out.png";
        cv::imwrite(m_in, fixture());
    }
    void TearDown() override { removeChannelFolder(m_user); }

    RunResult host(std::vector<std::string> args, std::map<std::string, std::string> env,
                   const char* program = NX_FAKE_PROGRAM) {
        std::vector<std::string> argv = {NX_HOST_EXE, "--program", program, "--timeout", "120"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(m_in);
        argv.push_back(m_out);
        env["USER"] = m_user;
        env["HOME"] = m_dir.path().toStdString();
        env["XDG_CONFIG_HOME"] = m_dir.path().toStdString() + "/config";
        env["XDG_RUNTIME_DIR"] = m_dir.path().toStdString();
        env["QT_QPA_PLATFORM"] = "offscreen";
        return runProgram(argv, env);
    }

    QTemporaryDir m_dir;
    std::string m_user, m_in, m_out;
};

const std::vector<std::string> kRecord = {"--row",  "3",       "--name", "Filter - Warmth", "--value",
                                          "0=12.5", "--value", "7=-3",   "--text",          "1=POS(50, 25)"};

void expectRecordAsSent(const RunResult& r) {
    EXPECT_EQ(r.field("filterRow"), "3");
    EXPECT_EQ(r.field("effectName"), "Filter - Warmth");
    EXPECT_EQ(r.field("value0"), "12.5");
    EXPECT_EQ(r.field("value7"), "-3");
    EXPECT_EQ(r.field("text1"), "POS(50, 25)");
}

}  // namespace

TEST_F(HostRunTest, RunModeZeroAppliesAndHandsTheRecordBack) {
    std::vector<std::string> args = kRecord;
    args.insert(args.end(), {"--mode", "0"});
    const RunResult r = host(args, {});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(r.field("exit"), "0");
    EXPECT_EQ(r.field("status"), "0");
    EXPECT_EQ(r.field("lockWord"), "0");
    EXPECT_EQ(r.field("left"), "<none>") << r.output;
    // The window's copy of the record went back: sent values plus the window's marks.
    expectRecordAsSent(r);
    EXPECT_EQ(r.field("value24"), "4242.5");
    EXPECT_EQ(r.field("text3"), "fake");

    // The window inverted the planes in place: 8-bit v enters as 128 v, leaves as
    // (32768 - 128 v) >> 7 = 256 - v, and 0 (full scale 32768) as 255.
    const cv::Mat in = fixture();
    const cv::Mat out = cv::imread(m_out, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(out.size(), in.size());
    for (int y = 0; y < in.rows; ++y)
        for (int x = 0; x < in.cols; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = in.at<cv::Vec3b>(y, x)[c];
                ASSERT_EQ(out.at<cv::Vec3b>(y, x)[c], v == 0 ? 255 : 256 - v) << x << "," << y << "," << c;
            }
}

TEST_F(HostRunTest, CancelLeavesTheRecordAsTheHostWroteIt) {
    std::vector<std::string> args = kRecord;
    args.insert(args.end(), {"--mode", "1"});
    const RunResult r = host(args, {{"NXFAKE_ACTION", "cancel"}});
    EXPECT_EQ(r.field("exit"), "0") << r.output;
    EXPECT_EQ(r.field("status"), "1");
    EXPECT_EQ(r.field("message"), "");
    EXPECT_EQ(r.field("lockWord"), "0");
    EXPECT_EQ(r.field("left"), "<none>");
    expectRecordAsSent(r);
    EXPECT_EQ(r.field("value24"), "0");
    EXPECT_EQ(r.field("text3"), "");
}

TEST_F(HostRunTest, FailuresReachTheHostAsStatusAndText) {
    const std::string longText(300, 'L');
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        const char* exit;
        const char* message;
        const char* report;  // expected on the error stream, or null
    } cases[] = {
        {"guard byte",
         {"--corrupt-guard", "1"},
         {},
         "-1",
         "IPC memory verify fail",
         "IPC Memory Verify Failed - Error Code: 2005"},
        {"depth code",
         {"--depth", "3"},
         {},
         "-1",
         "Unsupported image type",
         "Unsupported image type - Error Code: 2006\n3\n"},
        {"window result",
         {"--mode", "0"},
         {{"NXFAKE_ACTION", "fail"}},
         "0",
         "unknown error from GUI",
         nullptr},
        {"text thrown",
         {"--mode", "0"},
         {{"NXFAKE_ACTION", "throw-text"}, {"NXFAKE_TEXT", longText}},
         "-1",
         nullptr,
         nullptr},
        {"other thrown",
         {"--mode", "1"},
         {{"NXFAKE_ACTION", "throw-int"}},
         "-1",
         "unknown throw from GUI",
         "Unknown Exception from GUI - Error Code: 2007"},
        {"short plane", {"--short-plane"}, {}, "-1", "IPC plane too small", nullptr},
        {"empty size", {"--record-size", "0", "5"}, {}, "-1", "Invalid image size", nullptr},
        {"width beyond rows", {"--record-size", "7", "5"}, {}, "-1", "Invalid image size", nullptr},
        {"profile size", {"--record-icc", "2"}, {}, "-1", "IPC profile size out of range", nullptr},
        {"record object", {"--short-record"}, {}, "-1", "IPC parameter record too small", nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = kRecord;
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = host(args, c.env);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.field("exit"), c.exit) << r.output;
        EXPECT_EQ(r.field("status"), "2");
        EXPECT_EQ(r.field("message"), c.message ? std::string(c.message) : longText.substr(0, 257));
        EXPECT_EQ(r.field("lockWord"), "0");
        if (c.report) {
            EXPECT_TRUE(r.has(c.report)) << r.output;
        }
        expectRecordAsSent(r);
        EXPECT_EQ(r.field("value24"), "0");
    }
}

TEST_F(HostRunTest, EveryNameGoesExceptThoseNeverOpened) {
    // The guard check stops before the profile channel is opened: only its names stay.
    const RunResult guard = host({"--corrupt-guard", "0"}, {});
    std::vector<std::string> left;
    std::istringstream lines(guard.output);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("left ", 0) == 0) left.push_back(l.substr(5));
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"__nuvexVistrel_srcIcc", "__nuvexVistrel_srcIccInfo"}));

    const RunResult depth = host({"--depth", "3"}, {});
    EXPECT_FALSE(depth.has("left ")) << depth.output;
}

TEST_F(HostRunTest, ALockWhoseOwnerIsGoneIsTakenOverToTellTheHost) {
    const RunResult r = host({"--stale-lock"}, {{"NXIPC_LOCK_TIMEOUT", "600"}});
    EXPECT_EQ(r.field("exit"), "-1") << r.output;
    EXPECT_EQ(r.field("status"), "2");
    EXPECT_EQ(r.field("message"), "IPC lock owner gone");
    // Written under the lock it took over, and released after.
    EXPECT_EQ(r.field("lockWord"), "0");
}

TEST_F(HostRunTest, ARecordWhoseLockIsHeldIsNotWritten) {
    std::vector<std::string> args = kRecord;
    args.push_back("--hold-lock");
    const RunResult held = host(args, {{"NXIPC_LOCK_TIMEOUT", "0.3"}});
    EXPECT_EQ(held.field("exit"), "-1") << held.output;
    // The host's own "never written" mark, not a status written beside the lock's owner.
    EXPECT_EQ(held.field("status"), "255");
    EXPECT_EQ(held.field("message"), "");
    EXPECT_TRUE(held.has("IPC lock not available")) << held.output;
    expectRecordAsSent(held);
}

TEST_F(HostRunTest, SizesChangedByTheHostAfterTheCheckAreNotUsed) {
    std::vector<std::string> args = kRecord;
    args.insert(args.end(), {"--mode", "0"});
    const RunResult r = host(args, {{"NXFAKE_ACTION", "host-resizes"}});
    EXPECT_EQ(r.field("exit"), "0") << r.output;
    EXPECT_EQ(r.field("status"), "0");
    // The window worked on the checked 6 x 5 planes: every sample inverted, nothing beyond.
    const cv::Mat in = fixture();
    const cv::Mat out = cv::imread(m_out, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_EQ(out.at<cv::Vec3b>(4, 5)[0], 256 - 255);
}

TEST_F(HostRunTest, WithoutAHostTheProgramSaysSo) {
    const RunResult noHost = runProgram({NX_FAKE_PROGRAM}, {{"USER", m_user},
                                                            {"QT_QPA_PLATFORM", "offscreen"},
                                                            {"XDG_CONFIG_HOME", m_dir.path().toStdString()}});
    EXPECT_EQ(noHost.exitCode, -1);
    EXPECT_TRUE(noHost.has("no host channel")) << noHost.output;
}

namespace {

const std::vector<std::string> kAllNames = {"__nuvexVistrel_param",  "__nuvexVistrel_paramInfo",
                                            "__nuvexVistrel_plane0", "__nuvexVistrel_plane0Info",
                                            "__nuvexVistrel_plane1", "__nuvexVistrel_plane1Info",
                                            "__nuvexVistrel_plane2", "__nuvexVistrel_plane2Info",
                                            "__nuvexVistrel_srcIcc", "__nuvexVistrel_srcIccInfo"};

std::vector<std::string> leftNames(const RunResult& r) {
    std::vector<std::string> left;
    std::istringstream lines(r.output);
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("left ", 0) == 0) left.push_back(l.substr(5));
    std::sort(left.begin(), left.end());
    return left;
}

}  // namespace

TEST_F(HostRunTest, AProgramHandedAnotherRunsObjectsLeavesThemAsTheyAre) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* action;
        const char* refusal;
    } cases[] = {
        // The record carries another host's id than the one the program was handed.
        {"record of another host", {"--record-host", "1"}, "ok", "another run's objects"},
        // The names were made anew while the program opened them.
        {"names made anew", {}, "another-run", "taken over by another run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = kRecord;
        args.insert(args.end(), {"--mode", "0", "--write-always"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = host(args, {{"NXFAKE_ACTION", c.action}});
        EXPECT_EQ(r.field("exit"), "-1") << r.output;
        EXPECT_TRUE(r.has(c.refusal)) << r.output;
        // No status, no lock, no name removed, the planes as the host wrote them.
        EXPECT_EQ(r.field("status"), "255");
        EXPECT_EQ(r.field("message"), "");
        EXPECT_EQ(r.field("lockWord"), "0");
        EXPECT_EQ(leftNames(r), kAllNames);
        const cv::Mat out = cv::imread(m_out, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(out.size(), fixture().size());
        EXPECT_EQ(cv::norm(out, fixture(), cv::NORM_INF), 0.0);
    }

    // A host that hands over no id, as an older plug-in, is served as before.
    std::vector<std::string> args = kRecord;
    args.insert(args.end(), {"--mode", "0", "--no-host-id", "--record-host", "1"});
    const RunResult old = host(args, {});
    EXPECT_EQ(old.field("status"), "0") << old.output;
    EXPECT_EQ(old.field("left"), "<none>");
    EXPECT_EQ(cv::imread(m_out, cv::IMREAD_UNCHANGED).at<cv::Vec3b>(0, 1)[0], 256 - 3);
}

TEST_F(HostRunTest, AProgramWhoseHostDiesEndsAndTouchesNothing) {
    // The orphaned program becomes this process's child, so its end can be waited for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    std::vector<std::string> args = kRecord;
    args.insert(args.end(), {"--mode", "0", "--die-after-start"});
    const RunResult r = host(args, {});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    int st = 0, orphans = 0;
    while (::waitpid(-1, &st, 0) > 0) ++orphans;
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(orphans, 1);

    const std::string dir = "/tmp/boost_interprocess_" + m_user + "/Nuvex_IPC/";
    std::vector<std::string> left;
    for (const std::string& n : kAllNames)
        if (::access((dir + n).c_str(), F_OK) == 0) left.push_back(n);
    EXPECT_EQ(left, kAllNames);
    // The host's "never written" mark, and the first plane (red) as the host wrote it: the
    // fixture's red of pixels (0, 0) and (1, 0) is 2 and 5, handed over as 128 times that.
    std::ifstream param(dir + NX_IPC_PARAM, std::ios::binary);
    IPCParams rec{};
    param.read(reinterpret_cast<char*>(&rec), sizeof(rec));
    EXPECT_EQ(rec.status, 255);
    std::ifstream plane(dir + NX_IPC_PLANE0, std::ios::binary);
    std::uint16_t samples[2] = {1, 1};
    plane.read(reinterpret_cast<char*>(samples), sizeof(samples));
    EXPECT_EQ(samples[0], 2 * 128);
    EXPECT_EQ(samples[1], 5 * 128);
}
