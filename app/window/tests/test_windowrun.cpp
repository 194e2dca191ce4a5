// The real program, plug-in and engine through the host stand-in, in every run mode.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <QFile>
#include <QTemporaryDir>

#include "apptesthelpers.h"
#include "windowfakes.h"

namespace {

// Detail everywhere, so a blur changes every region it reaches.
cv::Mat photo() {
    cv::Mat m(120, 160, CV_8UC3);
    cv::RNG rng(7);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

class WindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        m_user = uniqueChannelUser("win");
        m_in = m_dir.path().toStdString() + "/in.png";
        m_out = m_dir.path().toStdString() + "/out.png";
        cv::imwrite(m_in, photo());
        QDir().mkpath(m_dir.path() + "/config/NuvexLabs");
    }
    void TearDown() override { removeChannelFolder(m_user); }

    // Rows of the test filters: 0 "Filter - Warmth", 1 "Lens - Creative Blur", 2 "Zz - Broken".
    void lastUsed(int row) {
        QFile f(m_dir.path() + "/config/NuvexLabs/nuvexvistrel.conf");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("[General]\nLastUsedFilterIndex=%1\n").arg(row).toUtf8());
    }

    // A filter script `name` in `dir`, stored scrambled, whose doFilter prepares "customblur"
    // and then runs `body`.
    static bool writeFilter(const QTemporaryDir& dir, const QString& name, const QString& body) {
        return writeFilterScript(dir.path() + "/" + name + ".js",
                                 "NX.filtername = \"" + name +
                                     "\";\nNX.effectsused = [\"customblur\"];\n"
                                     "function setupFilter() { NX.addUIGroup(\"G\", \"\"); }\n"
                                     "function doFilter() {\n    NX.prepareEffect(\"customblur\");\n    " +
                                     body + "\n}\n");
    }

    // The row of a shipped filter.
    static int shippedRow(const QString& name) { return shippedFilterNames().indexOf(name); }

    RunResult host(std::vector<std::string> args, std::map<std::string, std::string> env,
                   const char* program = NX_PROGRAM) {
        return hostOn(m_in, m_out, std::move(args), std::move(env), program);
    }
    RunResult hostOn(const std::string& in, const std::string& out, std::vector<std::string> args,
                     std::map<std::string, std::string> env, const char* program = NX_PROGRAM) {
        std::vector<std::string> argv = {NX_HOST_EXE, "--program", program,
                                         "--timeout", "120",       "--write-always"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(in);
        argv.push_back(out);
        QFile::remove(QString::fromStdString(out));
        env["USER"] = m_user;
        env["HOME"] = m_dir.path().toStdString();
        env["XDG_CONFIG_HOME"] = m_dir.path().toStdString() + "/config";
        env["XDG_DATA_HOME"] = m_dir.path().toStdString() + "/data";
        env["XDG_RUNTIME_DIR"] = m_dir.path().toStdString();
        if (!env.count("QT_QPA_PLATFORM")) env["QT_QPA_PLATFORM"] = "offscreen";
        if (!env.count("NX_FILTERS_DIR")) env["NX_FILTERS_DIR"] = NX_WINDOW_TEST_FILTERS;
        env["NX_PRESETS_DIR"] = m_dir.path().toStdString() + "/presets";
        return runProgram(argv, env);
    }

    double meanDiff(const cv::Rect& r) {
        cv::Mat a = cv::imread(m_in), b = cv::imread(m_out);
        EXPECT_EQ(a.size(), b.size());
        if (a.size() != b.size()) return -1;
        cv::Mat d;
        cv::absdiff(a(r), b(r), d);
        const cv::Scalar s = cv::mean(d);
        return (s[0] + s[1] + s[2]) / 3;
    }

    QTemporaryDir m_dir;
    std::string m_user, m_in, m_out;
};

}  // namespace

TEST_F(WindowRun, ModeZeroBlursAroundTheFocusCentre) {
    lastUsed(1);
    RunResult r = host({"--mode", "0"}, {});
    ASSERT_EQ(r.field("status"), "0") << r.output;
    EXPECT_GT(meanDiff(cv::Rect(0, 0, 20, 20)), 10.0);
    EXPECT_LT(meanDiff(cv::Rect(76, 56, 8, 8)), 0.5);
}

TEST_F(WindowRun, ShippedCreativeBlurInModeZero) {
    const int row = shippedRow("Lens - Creative Blur");
    ASSERT_GE(row, 0);
    lastUsed(row);
    RunResult r = host({"--mode", "0"}, {{"NX_FILTERS_DIR", NX_REAL_FILTERS}});
    ASSERT_EQ(r.field("status"), "0") << r.output;
    EXPECT_EQ(r.field("exit"), "0") << r.output;
    EXPECT_GT(meanDiff(cv::Rect(0, 0, 20, 20)), 5.0);
    EXPECT_LT(meanDiff(cv::Rect(78, 58, 4, 4)), 0.5);
}

TEST_F(WindowRun, ShownModesApplyOnOk) {
    lastUsed(1);
    RunResult ok = host({"--mode", "1"}, {{"NXAUTO_ACTION", "ok"}}, NX_AUTOCLICK_PROGRAM);
    ASSERT_EQ(ok.field("status"), "0") << ok.output;
    EXPECT_GT(meanDiff(cv::Rect(0, 0, 20, 20)), 10.0);
    // The program ends normally after its plug-in drew an aperture.
    EXPECT_EQ(ok.field("exit"), "0") << ok.output;

    RunResult two = host({"--mode", "2", "--row", "1", "--name", "Lens - Creative Blur"},
                         {{"NXAUTO_ACTION", "ok"}}, NX_AUTOCLICK_PROGRAM);
    ASSERT_EQ(two.field("status"), "0") << two.output;
    EXPECT_GT(meanDiff(cv::Rect(0, 0, 20, 20)), 10.0);
}

// Runs of one user started together take turns on the channel: each gets its own picture back,
// filtered once, exactly as the run makes it alone.
TEST_F(WindowRun, HostRunsStartedTogetherEachGetTheirOwnPictureBack) {
    lastUsed(0);
    enum { kRuns = 3 };
    std::string in[kRuns], out[kRuns];
    cv::Mat alone[kRuns];
    for (int i = 0; i < kRuns; ++i) {
        // Sizes of their own, so that a picture of another run cannot pass for this one's.
        cv::Mat m(24 + 8 * i, 32, CV_8UC3);
        cv::RNG(100 + i).fill(m, cv::RNG::UNIFORM, 0, 256);
        in[i] = m_dir.path().toStdString() + "/in" + std::to_string(i) + ".png";
        out[i] = m_dir.path().toStdString() + "/out" + std::to_string(i) + ".png";
        cv::imwrite(in[i], m);
        const RunResult r = hostOn(in[i], out[i], {"--mode", "0"}, {});
        ASSERT_EQ(r.field("status"), "0") << r.output;
        alone[i] = cv::imread(out[i], cv::IMREAD_UNCHANGED);
        ASSERT_EQ(alone[i].size(), m.size());
        // Warmth changes the picture: one applied twice would show.
        ASSERT_GT(cv::norm(alone[i], m, cv::NORM_INF), 0.0);
    }
    for (int round = 0; round < 2; ++round) {
        RunResult together[kRuns];
        std::vector<std::thread> runs;
        for (int i = 0; i < kRuns; ++i)
            runs.emplace_back([&, i] { together[i] = hostOn(in[i], out[i], {"--mode", "0"}, {}); });
        for (std::thread& t : runs) t.join();
        for (int i = 0; i < kRuns; ++i) {
            SCOPED_TRACE("round " + std::to_string(round) + ", run " + std::to_string(i));
            EXPECT_EQ(together[i].exitCode, 0) << together[i].output;
            EXPECT_EQ(together[i].field("status"), "0") << together[i].output;
            const cv::Mat got = cv::imread(out[i], cv::IMREAD_UNCHANGED);
            ASSERT_EQ(got.size(), alone[i].size());
            EXPECT_EQ(cv::norm(got, alone[i], cv::NORM_INF), 0.0);
        }
    }
}

TEST_F(WindowRun, CancelLeavesThePlanes) {
    lastUsed(1);
    RunResult cancel = host({"--mode", "1"}, {{"NXAUTO_ACTION", "cancel"}}, NX_AUTOCLICK_PROGRAM);
    ASSERT_EQ(cancel.field("status"), "1") << cancel.output;
    EXPECT_EQ(cancel.field("exit"), "0") << cancel.output;
    EXPECT_EQ(meanDiff(cv::Rect(0, 0, 160, 120)), 0.0);
}

TEST_F(WindowRun, FailingEffectReportsFailureAndKeepsThePlanes) {
    lastUsed(2);
    RunResult r = host({"--mode", "0"}, {});
    EXPECT_EQ(r.field("status"), "2") << r.output;
    EXPECT_TRUE(r.has("unknown error from GUI"));
    EXPECT_EQ(meanDiff(cv::Rect(0, 0, 160, 120)), 0.0);
}

// A filter whose script never ends is stopped at the shipped limit, and the host hears why
// instead of an unknown error; its planes stay as they were.
TEST_F(WindowRun, StoppedScriptTellsTheHostWhy) {
    QTemporaryDir filters;
    ASSERT_TRUE(writeFilter(filters, "Endless", "for (;;) {}"));
    lastUsed(0);
    RunResult r = host({"--mode", "0"}, {{"NX_FILTERS_DIR", filters.path().toStdString()}});
    EXPECT_EQ(r.field("status"), "2") << r.output;
    EXPECT_TRUE(r.has("the script ran longer than 2000 ms")) << r.output;
    EXPECT_FALSE(r.has("unknown error from GUI")) << r.output;
    EXPECT_EQ(meanDiff(cv::Rect(0, 0, 160, 120)), 0.0);
}

// A filter script that calls deleteLater on the script object, in the shown window: the
// object offers no such call (it pulled the object from under the module, which ended the
// program by a signal or a double free), the run applies and the program ends normally.
TEST_F(WindowRun, ScriptCannotDeleteTheScriptObject) {
    QTemporaryDir filters;
    ASSERT_TRUE(
        writeFilter(filters, "Drop", "try { NX.deleteLater(); } catch (e) {}\n    NX.applyFinalEffect();"));
    lastUsed(0);
    RunResult r =
        host({"--mode", "1"}, {{"NX_FILTERS_DIR", filters.path().toStdString()}, {"NXAUTO_ACTION", "ok"}},
             NX_AUTOCLICK_PROGRAM);
    EXPECT_EQ(r.field("exit"), "0") << r.output;
    EXPECT_EQ(r.field("status"), "0") << r.output;
}

// Empty values count as unset, as they do for Qt.
const std::map<std::string, std::string> kNoDisplay = {
    {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};

TEST_F(WindowRun, WithoutADisplayOnlyAHostRunInModeZeroGoesOn) {
    lastUsed(1);
    RunResult zero = host({"--mode", "0"}, kNoDisplay);
    ASSERT_EQ(zero.field("status"), "0") << zero.output;
    EXPECT_EQ(zero.field("exit"), "0") << zero.output;
    EXPECT_GT(meanDiff(cv::Rect(0, 0, 20, 20)), 10.0);

    // One line that says what is missing and a code of its own, not Qt's abort.
    RunResult shown = host({"--mode", "1"}, kNoDisplay);
    EXPECT_EQ(shown.field("exit"), "3") << shown.output;
    EXPECT_NE(shown.field("status"), "0");
    EXPECT_TRUE(
        shown.has("nuvexvistrel: no display (DISPLAY and WAYLAND_DISPLAY are not set): it needs a display, "
                  "or a host editor that applies a filter without the window\n"))
        << shown.output;
    EXPECT_FALSE(shown.has("Reinstalling")) << shown.output;

    std::map<std::string, std::string> env = kNoDisplay;
    env["HOME"] = m_dir.path().toStdString();
    env["USER"] = m_user;
    RunResult alone = runProgram({NX_PROGRAM, "-open", m_in}, env);
    EXPECT_EQ(alone.exitCode, 3) << alone.output;
    EXPECT_TRUE(alone.has("it needs a display")) << alone.output;
}
