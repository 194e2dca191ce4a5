// The run for the host end to end: the host stand-in creates the channels and starts the real
// program entry, built with a stand-in window (see fakewindow.cpp).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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
        // Each run's picture is its own: none from an earlier run may stand in for it.
        ::unlink(m_out.c_str());
        return runProgram(argv, hostEnv(env));
    }
    // What a run of this test's user sees besides `env`.
    std::map<std::string, std::string> hostEnv(std::map<std::string, std::string> env) const {
        env["USER"] = m_user;
        env["HOME"] = m_dir.path().toStdString();
        env["XDG_CONFIG_HOME"] = m_dir.path().toStdString() + "/config";
        env["XDG_RUNTIME_DIR"] = m_dir.path().toStdString();
        env["QT_QPA_PLATFORM"] = "offscreen";
        if (env.count("PATH") == 0) env["PATH"] = "/usr/bin:/bin";
        return env;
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

void writeScript(const std::string& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
}

// Starts argv with exactly `env`, not waiting for it.
pid_t spawnWith(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    std::vector<std::string> a(argv), e;
    for (const auto& kv : env) e.push_back(kv.first + "=" + kv.second);
    std::vector<char*> args, envp;
    for (auto& x : a) args.push_back(&x[0]);
    for (auto& x : e) envp.push_back(&x[0]);
    args.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    return ::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) == 0 ? pid : -1;
}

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

    // A host that hands over no id, as an older plug-in, is served when the record names no
    // process or this program's parent; a record made by any other process is another run's.
    const std::string gone = std::to_string(exitedPid());
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* refusal;  // nullptr: served
    } older[] = {
        {"record without an id", {"--record-host", "0"}, nullptr},
        {"record with the host's own id", {}, nullptr},
        {"record of another live process",
         {"--record-host", "1"},
         "the host channel was made by process 1, not by the process that started this run"},
        {"record of a process that has ended", {"--record-host", gone}, "which has ended"},
    };
    for (const auto& c : older) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = kRecord;
        args.insert(args.end(), {"--mode", "0", "--no-host-id", "--write-always"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = host(args, {});
        const cv::Mat out = cv::imread(m_out, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(out.size(), fixture().size()) << r.output;
        if (c.refusal == nullptr) {
            EXPECT_EQ(r.field("status"), "0") << r.output;
            EXPECT_EQ(r.field("left"), "<none>");
            EXPECT_EQ(out.at<cv::Vec3b>(0, 1)[0], 256 - 3);
        } else {
            EXPECT_EQ(r.field("exit"), "-1") << r.output;
            EXPECT_TRUE(r.has(c.refusal)) << r.output;
            EXPECT_EQ(r.field("status"), "255");
            EXPECT_EQ(leftNames(r), kAllNames);
            EXPECT_EQ(cv::norm(out, fixture(), cv::NORM_INF), 0.0);
        }
    }
}

TEST_F(HostRunTest, AHostIdLeftInTheEnvironmentNeverStopsAnOlderHost) {
    // An older host passes its environment on as it is, with whatever id an earlier program left
    // there: the process that started the program and made the record is served all the same.
    const std::string gone = std::to_string(exitedPid());
    const struct {
        const char* what;
        std::string id;
        std::vector<std::string> args;
    } cases[] = {
        {"id of a process that has ended", gone, {}},
        {"id of a process that has ended, record without an id", gone, {"--record-host", "0"}},
        {"id of a live process that is not the host", "1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string report =
            m_dir.path().toStdString() + "/report-" + c.id + std::to_string(c.args.size()) + ".txt";
        std::vector<std::string> args = kRecord;
        args.insert(args.end(), {"--mode", "0", "--no-host-id"});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = host(args, {{"NXIPC_HOST_PID", c.id}, {"NXFAKE_REPORT", report}});
        EXPECT_EQ(r.field("status"), "0") << r.output;
        EXPECT_EQ(r.field("left"), "<none>");
        const cv::Mat out = cv::imread(m_out, cv::IMREAD_UNCHANGED);
        ASSERT_EQ(out.size(), fixture().size());
        EXPECT_EQ(out.at<cv::Vec3b>(0, 1)[0], 256 - 3);
        // Nothing the program starts inherits the variable.
        EXPECT_NE(readFile(report).find("hostPidEnv <none>\n"), std::string::npos) << readFile(report);
    }
    // Nor does it inherit the id of a host that hands one over.
    const std::string report = m_dir.path().toStdString() + "/report-own.txt";
    const RunResult own = host({"--mode", "0"}, {{"NXFAKE_REPORT", report}});
    EXPECT_EQ(own.field("status"), "0") << own.output;
    EXPECT_NE(readFile(report).find("hostPidEnv <none>\n"), std::string::npos) << readFile(report);
}

TEST_F(HostRunTest, AHostThatDidNotStartTheProgramItselfIsToldWhatWasFound) {
    // A wrapper that runs the program as its child instead of becoming it.
    const std::string wrapper = m_dir.path().toStdString() + "/wrapper.sh";
    writeScript(wrapper, std::string("\"") + NX_FAKE_PROGRAM + "\"\nexit $?\n");
    std::vector<std::string> args = kRecord;
    args.insert(args.end(), {"--mode", "0", "--write-always"});
    const RunResult r = host(args, {}, wrapper.c_str());
    EXPECT_EQ(r.field("exit"), "-1") << r.output;
    EXPECT_TRUE(r.has("is running but did not start this program itself: its parent is process")) << r.output;
    EXPECT_FALSE(r.has("has ended")) << r.output;
    EXPECT_EQ(r.field("status"), "255");
    EXPECT_EQ(leftNames(r), kAllNames);
}

TEST_F(HostRunTest, AProgramStartedBeforeTheChannelNeverServesIt) {
    // A program whose host died before the next host took its turn: it is still starting when
    // the next run makes its channel. Both hosts are older ones, so no id tells them apart.
    const std::string dir = m_dir.path().toStdString();
    const std::string orphan = dir + "/orphan.sh", next = dir + "/next.sh";
    writeScript(orphan,
                "echo $$ > \"$NXT_DIR/orphan.pid\"\n"
                "while [ ! -e \"$NXT_DIR/go\" ]; do sleep 0.01; done\n"
                "exec \"$NXT_PROGRAM\" 2> \"$NXT_DIR/orphan.err\"\n");
    // The next run's program waits until the early one has ended (a zombie counts as ended).
    writeScript(next,
                "touch \"$NXT_DIR/go\"\n"
                "p=$(cat \"$NXT_DIR/orphan.pid\")\n"
                "while [ -e /proc/$p ] && [ \"$(cut -d' ' -f3 /proc/$p/stat)\" != Z ]; do sleep 0.01; done\n"
                "exec \"$NXT_PROGRAM\"\n");
    const std::map<std::string, std::string> env = {{"NXT_DIR", dir}, {"NXT_PROGRAM", NX_FAKE_PROGRAM}};
    const pid_t early = spawnWith({"/bin/sh", orphan}, hostEnv(env));
    ASSERT_GT(early, 0);
    // Well past the coarse clock of the process start.
    ::usleep(100000);
    std::vector<std::string> args = kRecord;
    args.insert(args.end(), {"--mode", "0", "--no-host-id", "--record-host", "0"});
    const RunResult r = host(args, env, next.c_str());
    int st = 0;
    ASSERT_EQ(::waitpid(early, &st, 0), early);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 255) << st;
    EXPECT_NE(readFile(dir + "/orphan.err").find("the host channel was made after this program started"),
              std::string::npos)
        << readFile(dir + "/orphan.err");
    // The next run got its own picture, inverted once.
    EXPECT_EQ(r.field("status"), "0") << r.output;
    EXPECT_EQ(r.field("left"), "<none>");
    const cv::Mat out = cv::imread(m_out, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(out.size(), fixture().size());
    EXPECT_EQ(out.at<cv::Vec3b>(0, 1)[0], 256 - 3);
}

TEST_F(HostRunTest, AProgramWhoseHostDiesEndsAndTouchesNothing) {
    // With its id or without (an older host), and whether the program comes to look before or
    // after its host has gone.
    for (const bool withId : {true, false}) {
        SCOPED_TRACE(withId ? "host with an id" : "older host");
        removeChannelFolder(m_user);
        // The orphaned program becomes this process's child, so its end can be waited for.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        std::vector<std::string> args = kRecord;
        args.insert(args.end(), {"--mode", "0", "--die-after-start"});
        if (!withId) args.push_back("--no-host-id");
        const RunResult r = host(args, {});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        int st = 0, orphans = 0, ended = 0;
        while (::waitpid(-1, &st, 0) > 0) {
            ++orphans;
            if (WIFEXITED(st) ? WEXITSTATUS(st) == 255 : WTERMSIG(st) == SIGKILL) ++ended;
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        EXPECT_EQ(orphans, 1);
        EXPECT_EQ(ended, 1);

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
}
