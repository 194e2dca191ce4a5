// Filter scripts as hostile input: a corpus of scripts that never end, grow without bound or
// are no script files at all. Each must leave the program running, its filter invalid (15),
// and the sound filters beside it working.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <cstdio>
#include <functional>
#include <random>

#include "FilterTestSupport.h"
#include "NXEffect.h"
#include "NXScriptWatchdog.h"

namespace {

const char* kGoodScript = R"(NX.filtername = "Good";
NX.effectsused = ["add"];
function setupFilter() {
    NX.addUIGroup("G", "");
    NX.addParameter("G", "Level", "slider", "");
    NX.setParameter("G", "Level", 0, 100, 5, "%3.0f");
}
function doFilter() { NX.prepareEffect("add"); NX.setValue("Level", NX.value("G", "Level")); NX.applyFinalEffect(); }
)";

// Bodies that never end by themselves.
const char* const kEndless[] = {
    "while (true) {}",
    "for (;;);",
    "var i = 0; do { i++; } while (true);",
    "function spin() { while (1); } spin();",
    "for (;;) { try { while (true) {} } catch (e) {} }",
    "var a = []; for (;;) a.push(a.length);",
    "var s = 'x'; for (;;) s = s + s.length;",
    "var o = {}; for (var k = 0; ; k++) o['k' + k] = [k, k, k];",
};

enum Place { kTop, kSetup, kDo };

// One hostile filter: the endless body at one place, sound code around it.
QString hostileScript(const char* body, Place place, std::mt19937& rng) {
    const QString pad = QStringLiteral("var pad%1 = %2;\n").arg(rng() % 1000).arg(rng() % 97);
    QString s = pad + "NX.filtername = \"Hostile\";\nNX.effectsused = [\"add\"];\n";
    if (place == kTop) s += QString::fromLatin1(body) + "\n";
    s += "function setupFilter() {\n    NX.addUIGroup(\"G\", \"\");\n";
    if (place == kSetup) s += "    " + QString::fromLatin1(body) + "\n";
    s += "}\nfunction doFilter() {\n    NX.prepareEffect(\"add\");\n";
    if (place == kDo) s += "    " + QString::fromLatin1(body) + "\n";
    s += "    NX.applyFinalEffect();\n}\n" + pad;
    return s;
}

class ScriptLimits : public ModuleFixture {
protected:
    void SetUp() override {
        ModuleFixture::SetUp();
        // Tight limits keep the corpus quick; the stopping is the same at the defaults.
        NXScriptWatchdog::setDefaultLimits(100, 64LL << 20);
        addScript("good.js", kGoodScript);
    }
    void TearDown() override {
        NXScriptWatchdog::setDefaultLimits(NXScriptWatchdog::kDefaultTimeLimitMs,
                                           NXScriptWatchdog::kDefaultMemoryLimitBytes);
        NXScriptWatchdog::setDefaultRunLimits(NXScriptWatchdog::kDefaultPluginCallLimit,
                                              NXScriptWatchdog::kDefaultRunTimeLimitMs);
    }
    // The sound filter still sets up and runs once the hostile one was met.
    void expectGoodStillRuns(NXFiltersAndEffectsModule* m, const std::string& what) {
        TestImage in(IMTYPE_16S, 4, 3, 3, 7), mask(IMTYPE_8U, 4, 3, 1, 0), out(IMTYPE_16S, 4, 3, 3, 0);
        setImages(&in, &mask, &out);
        ASSERT_EQ(m->setupFilter(m->getFilterMap().value("Good")), 1) << what;
        EXPECT_EQ(m->doFilter(QFileInfo()), 1) << what;
        EXPECT_EQ(out.at(0, 1, 1), 7 + 5) << what;
    }
    int stopBoxes() const {
        int n = 0;
        for (const PromptRecord& r : m_prompt.records)
            if (r.title == "QtScript" && r.text.contains("the script ")) ++n;
        return n;
    }
};

}  // namespace

TEST_F(ScriptLimits, EndlessScriptsAreStoppedAndTheirFilterIsInvalid) {
    std::mt19937 rng(20261227);
    for (const char* body : kEndless)
        for (Place place : {kTop, kSetup, kDo}) {
            const std::string what = std::string(body) + " at " + std::to_string(place);
            QTemporaryDir dir;
            writeScript(dir.path(), "good.js", kGoodScript);
            writeScript(dir.path(), "hostile.js", hostileScript(body, place, rng));
            m_prompt.records.clear();
            resetFakeLog();
            NXFiltersAndEffectsModule m(nullptr, dir.path(), fakePluginsDir(), "/masks", nullptr);
            const QFileInfo hostile = m.getFilterMap().value("Hostile");
            if (place == kTop) {
                // Stopped while the filters were discovered: never registered.
                EXPECT_FALSE(hostile.exists()) << what;
                EXPECT_EQ(stopBoxes(), 1) << what;
            } else if (place == kSetup) {
                ASSERT_TRUE(hostile.exists()) << what;
                EXPECT_EQ(m.setupFilter(hostile), 15) << what;
                EXPECT_EQ(stopBoxes(), 1) << what;
                EXPECT_EQ(m.doFilter(QFileInfo()), 13) << what;  // never became ready
            } else {
                ASSERT_TRUE(hostile.exists()) << what;
                ASSERT_EQ(m.setupFilter(hostile), 1) << what;
                TestImage in(IMTYPE_16S, 4, 3, 3, 7), mask(IMTYPE_8U, 4, 3, 1, 0),
                    out(IMTYPE_16S, 4, 3, 3, 0);
                m.setupImageIO({in.get()}, {mask.get()}, {out.get()});
                EXPECT_EQ(m.doFilter(QFileInfo()), 15) << what;
                EXPECT_TRUE(fakeLog()->calls.isEmpty()) << what;
                // The box says why, in the watchdog's words.
                ASSERT_FALSE(m_prompt.records.isEmpty()) << what;
                EXPECT_EQ(m_prompt.records.last().kind, NXPrompt::Warning) << what;
                EXPECT_EQ(m_prompt.records.last().title, "Hostile") << what;
                EXPECT_EQ(m_prompt.records.last().text,
                          "Error detected while processing filter: " + m.scriptWatchdog()->reason())
                    << what;
                EXPECT_TRUE(m.scriptWatchdog()->reason().startsWith("the script ")) << what;
                // Invalid until set up again: the next run is refused at once, not stopped again.
                EXPECT_EQ(m.doFilter(QFileInfo()), 15) << what;
                EXPECT_EQ(m.feState(), 1) << what;
            }
            // Same module, the sound filter: unharmed.
            TestImage in(IMTYPE_16S, 4, 3, 3, 7), mask(IMTYPE_8U, 4, 3, 1, 0), out(IMTYPE_16S, 4, 3, 3, 0);
            m.setupImageIO({in.get()}, {mask.get()}, {out.get()});
            ASSERT_EQ(m.setupFilter(m.getFilterMap().value("Good")), 1) << what;
            EXPECT_EQ(m.doFilter(QFileInfo()), 1) << what;
            EXPECT_EQ(out.at(0, 1, 1), 7 + 5) << what;
        }
}

TEST_F(ScriptLimits, MemoryGrowthIsStoppedBeforeTime) {
    NXScriptWatchdog::setDefaultLimits(60000, 64LL << 20);
    addScript(
        "grow.js",
        "NX.filtername = \"Grow\";\nvar a = []; for (var i = 0;; i++) a.push([i, i, i, i, i, i, i, i]);\n");
    NXFiltersAndEffectsModule* m = makeModule();
    EXPECT_FALSE(m->getFilterMap().contains("Grow"));
    ASSERT_EQ(stopBoxes(), 1);
    for (const PromptRecord& r : m_prompt.records) {
        if (r.title == "QtScript") {
            EXPECT_TRUE(r.text.endsWith("the script used more than 64 MiB")) << r.text.toStdString();
        }
    }
    expectGoodStillRuns(m, "after growth");
}

TEST_F(ScriptLimits, OnlyRegularScriptFilesOfScriptSizeAreRead) {
    const QString dir = m_filters.path();
    // A link to a device that never ends, a pipe nobody writes, a script too big to be one.
    ASSERT_TRUE(QFile::link("/dev/zero", dir + "/zero.js"));
    ASSERT_EQ(mkfifo(QFile::encodeName(dir + "/pipe.js").constData(), 0600), 0);
    QByteArray big = NXFilterLoader::encryptDecrypt("NX.filtername = \"Big\";\n").toLatin1();
    big.append(QByteArray(NXFiltersAndEffectsModule::kMaxScriptBytes, ' '));
    QFile f(dir + "/big.js");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(big);
    f.close();
    // A link to a sound script is read as that script.
    ASSERT_TRUE(QFile::link(dir + "/good.js", dir + "/alias.js"));

    NXFiltersAndEffectsModule* m = makeModule();
    const QMap<QString, QFileInfo> map = m->getFilterMap();
    EXPECT_EQ(map.keys(), QStringList{"Good"});
    EXPECT_EQ(stopBoxes(), 0);
    expectGoodStillRuns(m, "beside devices");
}

// The limits are the script's own: an effect that works long (here its progress callbacks take
// 240 ms a step) or a box the user takes long to close are not stopped.
TEST_F(ScriptLimits, TimeInEffectsAndBoxesIsNotTheScripts) {
    addScript("slow.js", R"(NX.filtername = "Slow";
NX.effectsused = ["add", "add"];
function setupFilter() { NX.addUIGroup("G", ""); }
function doFilter() {
    NX.prepareEffect("add"); NX.setValue("Level", 1); NX.applyEffect();
    NX.prepareEffect("add"); NX.useOutputOf(1); NX.setValue("Level", 2); NX.applyFinalEffect();
}
)");
    addScript("asks.js", R"(NX.filtername = "Asks";
function setupFilter() { NX.addUIGroup("G", ""); }
function doFilter() { NX.prepareEffect("add"); NX.setValue("NoSuchValue", 1); NX.applyFinalEffect(); }
)");
    NXFiltersAndEffectsModule* m = makeModule();
    QObject::connect(m, &NXFiltersAndEffectsModule::updateProgressBar, [](int, int) { QThread::msleep(60); });
    TestImage in(IMTYPE_16S, 4, 3, 3, 7), mask(IMTYPE_8U, 4, 3, 1, 0), out(IMTYPE_16S, 4, 3, 3, 0);
    setImages(&in, &mask, &out);
    ASSERT_EQ(m->setupFilter(m->getFilterMap().value("Slow")), 1);
    EXPECT_EQ(m->doFilter(QFileInfo()), 1);
    EXPECT_FALSE(m->scriptWatchdog()->tripped());
    EXPECT_EQ(out.at(0, 1, 1), 7 + 1 + 2);

    struct SlowPrompt : RecordingPrompt {
        void message(Kind kind, const QString& title, const QString& text) override {
            QThread::msleep(250);  // the user reads the box
            RecordingPrompt::message(kind, title, text);
        }
    } slow;
    ASSERT_EQ(m->setupFilter(m->getFilterMap().value("Asks")), 1);
    EXPECT_EQ(m->doFilter(QFileInfo()), 15);  // the mismatch, not a stop
    EXPECT_FALSE(m->scriptWatchdog()->tripped());
    ASSERT_FALSE(slow.records.isEmpty());
    EXPECT_TRUE(slow.records[0].text.endsWith("NoSuchValue not found !"));
}

// What a script itself hands on is held too: a slider default outside its declared range, and
// values that are no numbers.
TEST_F(ScriptLimits, ScriptValuesAreHeldToo) {
    addScript("odd.js", R"(NX.filtername = "Odd";
NX.effectsused = ["add"];
function setupFilter() {
    NX.addUIGroup("G", "");
    NX.addParameter("G", "Radius", "slider", "");
    NX.setParameter("G", "Radius", 0.5, 5, 100, "%3.1f");
    NX.addParameter("G", "Lost", "slider", "");
    NX.setParameter("G", "Lost", 2, 8, NaN, "%3.1f");
    NX.addParameter("G", "Tint", "colorpicker", "");
    NX.setParameter("G", "Tint", 11, 22, 33, "");
}
function doFilter() {
    NX.prepareEffect("add");
    NX.setValue("Level", 0 / 0);
    NX.setValue("WithMask", 1 / 0);
    NX.applyFinalEffect();
}
)");
    NXFiltersAndEffectsModule* m = makeModule();
    ASSERT_EQ(m->setupFilter(m->getFilterMap().value("Odd")), 1);
    const QMap<QString, NXFilterParamDetails> params = m->uiGroups().value("1G")->params;
    EXPECT_EQ(params.value("0Radius").defaultValue, 5.0f);
    EXPECT_EQ(params.value("0Radius").currentValue, 5.0f);
    EXPECT_EQ(params.value("1Lost").currentValue, 2.0f);
    EXPECT_EQ(params.value("2Tint").currentValue, 33.0f);  // a colour's numbers are no range
    TestImage in(IMTYPE_16S, 4, 3, 3, 7), mask(IMTYPE_8U, 4, 3, 1, 50), out(IMTYPE_16S, 4, 3, 3, 0);
    setImages(&in, &mask, &out);
    resetFakeLog();
    EXPECT_EQ(m->doFilter(QFileInfo()), 1);
    ASSERT_EQ(fakeLog()->calls.size(), 1);
    // Both keep the effect's defaults: no level, no mask.
    EXPECT_EQ(fakeLog()->calls[0].params.value("Level"), 0.0f);
    EXPECT_EQ(fakeLog()->calls[0].params.value("WithMask"), 0.0f);
    EXPECT_EQ(out.at(0, 1, 1), 7);
}

namespace {

// A filter whose doFilter runs `body` after preparing the "add" effect.
QString loopScript(const QString& name, const QString& body) {
    return "NX.filtername = \"" + name +
           "\";\nNX.effectsused = [\"add\"];\nvar done = 0;\n"
           "function setupFilter() { NX.addUIGroup(\"G\", \"\"); }\n"
           "function doFilter() {\n    NX.prepareEffect(\"add\");\n    " +
           body + "\n    NX.applyFinalEffect();\n}\n";
}

int scriptGlobal(NXFiltersAndEffectsModule* m, const char* name) {
    return m->scriptEngine()->globalObject().property(QLatin1String(name)).toInt32();
}

qint64 residentNow() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f && std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    if (f) std::fclose(f);
    return static_cast<qint64>(resident) * sysconf(_SC_PAGESIZE);
}

// Runs body in a forked child (killed after `seconds`) and gives its exit code, or -signal,
// and how far its peak resident size rose above what the parent held at the fork.
// ownPeakGrowth: how far the child's peak rose above what it held itself when the body began
// (the child holds less than the parent: it has not touched all the parent's pages).
struct ChildRun {
    int code = -1;
    qint64 peakGrowth = 0;
    qint64 ownPeakGrowth = -1;
};
ChildRun inChild(const std::function<int()>& body, int seconds) {
    ChildRun r;
    const qint64 before = residentNow();
    int channel[2];
    if (pipe(channel) != 0) return r;
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        alarm(static_cast<unsigned>(seconds));
        const qint64 start = residentNow();
        const int code = body();
        struct rusage self {};
        getrusage(RUSAGE_SELF, &self);
        const qint64 growth = static_cast<qint64>(self.ru_maxrss) * 1024 - start;
        if (write(channel[1], &growth, sizeof growth) != sizeof growth) _exit(99);
        _exit(code);
    }
    close(channel[1]);
    int status = 0;
    struct rusage use {};
    const bool waited = pid > 0 && wait4(pid, &status, 0, &use) == pid;
    qint64 growth = -1;
    if (waited && read(channel[0], &growth, sizeof growth) == sizeof growth) r.ownPeakGrowth = growth;
    close(channel[0]);
    if (!waited) return r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    r.peakGrowth = static_cast<qint64>(use.ru_maxrss) * 1024 - before;
    return r;
}

// In a child: the filter of `script` (named `name`, a loopScript) runs on a small picture whose
// output planes hold 9. 0 when it was stopped for `reason` (or, when it was not stopped, the
// script left `reason` as the error it caught in `caught`) and the planes stayed as they were.
int stoppedFor(const QString& name, const QString& script, const QString& reason) {
    QTemporaryDir dir;
    writeScript(dir.path(), "stopped.js", script);
    NXFiltersAndEffectsModule m(nullptr, dir.path(), fakePluginsDir(), "/masks", nullptr);
    TestImage in(IMTYPE_16S, 4, 3, 3, 7), mask(IMTYPE_8U, 4, 3, 1, 0), out(IMTYPE_16S, 4, 3, 3, 9);
    m.setupImageIO({in.get()}, {mask.get()}, {out.get()});
    if (m.setupFilter(m.getFilterMap().value(name)) != 1) return 3;
    if (m.doFilter(QFileInfo()) != 15) return 4;
    const QString answer =
        m.scriptWatchdog()->tripped()
            ? m.scriptWatchdog()->reason()
            : m.scriptEngine()->globalObject().property(QStringLiteral("caught")).toString();
    std::fprintf(stderr, "%s\n", qPrintable(answer));
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                if (out.at(p, x, y) != 9) return 6;
    return answer == reason ? 0 : 5;
}

// `body` with the error it throws kept in `caught`, as "name: message".
QString catching(const QString& body) {
    return "try {\n    " + body + "\n    } catch (e) { caught = e.name + ': ' + e.message; throw e; }";
}

// In a child: the same body in an engine without guards, its NX the script object as the
// engine makes it. 0 when it threw `reason`.
int bareEngineThrows(NXFiltersAndEffectsModule* m, const QString& body, const QString& reason) {
    QScriptEngine bare;
    bare.globalObject().setProperty(QStringLiteral("NX"), bare.newQObject(m->scriptObject()));
    bare.evaluate("var caught = '';\n" + catching(body));
    const QString answer = bare.globalObject().property(QStringLiteral("caught")).toString();
    std::fprintf(stderr, "bare engine: %s\n", qPrintable(answer));
    return answer == reason ? 0 : 5;
}

}  // namespace

// Time inside the engine's built-ins counts and is checked at every call: loops whose every
// round is one slow built-in call are stopped after a few rounds (the engine alone would look
// at its events only after 1024 rounds, so these loops would run to their end, for seconds).
TEST_F(ScriptLimits, TimeInBuiltinsIsTheScripts) {
    const char* const bodies[] = {
        "for (var i = 0; i < 200; ++i) { new Array(300001).join('x'); ++done; }",
        "var a = []; for (var i = 0; i < 20000; ++i) a.push(Math.random());\n"
        "    for (var j = 0; j < 400; ++j) { a.sort(); ++done; }",
        "for (var i = 0; i < 200; ++i) { try { new Array(300001).join('x'); } catch (e) {} ++done; }",
        // 100 KB strings kept: time stops it long before memory would.
        "var kept = []; for (var i = 0; i < 300; ++i) { kept.push(new Array(100001).join('x')); ++done; }",
    };
    for (const char* body : bodies) {
        for (int size : {4, 1600}) {
            QTemporaryDir dir;
            writeScript(dir.path(), "slow.js", loopScript("Slow", body));
            NXFiltersAndEffectsModule m(nullptr, dir.path(), fakePluginsDir(), "/masks", nullptr);
            TestImage in(IMTYPE_16S, size, size * 5 / 8 + 1, 3, 7),
                mask(IMTYPE_8U, size, size * 5 / 8 + 1, 1, 0), out(IMTYPE_16S, size, size * 5 / 8 + 1, 3, 0);
            m.setupImageIO({in.get()}, {mask.get()}, {out.get()});
            ASSERT_EQ(m.setupFilter(m.getFilterMap().value("Slow")), 1) << body;
            EXPECT_EQ(m.doFilter(QFileInfo()), 15) << body;
            EXPECT_EQ(m.scriptWatchdog()->reason(), "the script ran longer than 100 ms") << body;
            EXPECT_LT(scriptGlobal(&m, "done"), 40) << body;
        }
    }
}

// One built-in call asked for work that alone would take minutes or gigabytes is refused at
// once, at the shipped limits, with little memory.
TEST_F(ScriptLimits, OversizedBuiltinWorkIsRefusedAtOnce) {
    NXScriptWatchdog::setDefaultLimits(NXScriptWatchdog::kDefaultTimeLimitMs,
                                       NXScriptWatchdog::kDefaultMemoryLimitBytes);
    struct Case {
        const char* body;
        const char* reason;
    } cases[] = {
        {"new Array(100000001).join('ab');",
         "the script asked a built-in to work on 100000001 elements, more than 524288"},
        {"for (;;) new Array(3000001).join('x');",
         "the script asked a built-in to work on 3000001 elements, more than 524288"},
        {"var s = new Array(1 << 18).join('x'); var a = []; for (var i = 0; i < 100; ++i) a.push(s); "
         "a.join('');",
         "the script asked a built-in for a string of more than 16777216 characters"},
        {"var a = []; for (var i = 0; i < 70000; ++i) a.push(i); for (;;) a.sort();",
         "the script asked a built-in to work on 70000 elements, more than 65536"},
    };
    for (const Case& c : cases) {
        const ChildRun r =
            inChild([&]() { return stoppedFor("Big", loopScript("Big", c.body), c.reason); }, 30);
        EXPECT_EQ(r.code, 0) << c.body;
        EXPECT_LT(r.peakGrowth, 96LL << 20) << c.body;
    }
}

// Every plug-in call is the script's: an endless loop of calls is stopped at the call past the
// shipped limit, whichever call it makes.
TEST_F(ScriptLimits, EndlessPluginCallsAreStopped) {
    const int limit = NXScriptWatchdog::kDefaultPluginCallLimit;
    struct Case {
        const char* body;
        int effectCalls;  // calls that reached the plug-in's effect
    } cases[] = {
        {"for (var i = 0; i < 5000; ++i) { NX.applyEffect(); NX.freeOutputOf(i + 1); }", limit},
        {"for (var i = 0; i < 5000; ++i) NX.applyFinalEffect();", limit},
        // The mask file goes to the plug-in once: that call is one of the limit.
        {"for (var i = 0; i < 5000; ++i) { NX.setMaskFilename('m.png'); NX.applyEffect(); NX.freeOutputOf(i "
         "+ 1); }",
         limit - 1},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        writeScript(dir.path(), "calls.js", loopScript("Calls", c.body));
        resetFakeLog();
        NXFiltersAndEffectsModule m(nullptr, dir.path(), fakePluginsDir(), "/masks", nullptr);
        TestImage in(IMTYPE_16S, 4, 3, 3, 7), mask(IMTYPE_8U, 4, 3, 1, 0), out(IMTYPE_16S, 4, 3, 3, 0);
        m.setupImageIO({in.get()}, {mask.get()}, {out.get()});
        ASSERT_EQ(m.setupFilter(m.getFilterMap().value("Calls")), 1) << c.body;
        EXPECT_EQ(m.doFilter(QFileInfo()), 15) << c.body;
        EXPECT_EQ(m.scriptWatchdog()->reason(),
                  QString("the script made more than %1 plug-in calls").arg(limit))
            << c.body;
        EXPECT_EQ(fakeLog()->calls.size(), c.effectCalls) << c.body;
        EXPECT_EQ(m.scriptObject()->keptOutputCount(), 0) << c.body;
        EXPECT_EQ(m.scriptStopReason(), m.scriptWatchdog()->reason()) << c.body;
    }
}

// The whole evaluation's time counts the plug-in calls: a slow effect called in a loop is
// cancelled inside the call that passes the limit, and the script stopped.
TEST_F(ScriptLimits, WholeRunTimeCountsPluginCalls) {
    NXScriptWatchdog::setDefaultRunLimits(1000, 300);
    addScript("slowcalls.js",
              loopScript("SlowCalls",
                         "for (var i = 0; i < 50; ++i) { NX.applyEffect(); NX.freeOutputOf(i + 1); }"));
    NXFiltersAndEffectsModule* m = makeModule();
    // Each call reports its progress four times, 60 ms apart.
    QObject::connect(m, &NXFiltersAndEffectsModule::updateProgressBar, [](int, int) { QThread::msleep(60); });
    TestImage in(IMTYPE_16S, 4, 3, 3, 7), mask(IMTYPE_8U, 4, 3, 1, 0), out(IMTYPE_16S, 4, 3, 3, 0);
    setImages(&in, &mask, &out);
    ASSERT_EQ(m->setupFilter(m->getFilterMap().value("SlowCalls")), 1);
    resetFakeLog();
    EXPECT_EQ(m->doFilter(QFileInfo()), 15);
    NXScriptWatchdog::setDefaultRunLimits(NXScriptWatchdog::kDefaultPluginCallLimit,
                                          NXScriptWatchdog::kDefaultRunTimeLimitMs);
    EXPECT_EQ(m->scriptWatchdog()->reason(), "the filter ran longer than 300 ms, its plug-in calls included");
    EXPECT_LE(fakeLog()->calls.size(), 3);
}

// Plug-in outputs the script keeps are its memory: keeping every output of a loop is stopped
// at the limit (64 MiB here, and sixteen outputs of the input's size), not at the address space.
TEST_F(ScriptLimits, KeptOutputsCountAgainstMemory) {
    NXScriptWatchdog::setDefaultLimits(60000, 64LL << 20);
    const ChildRun r = inChild(
        [&]() {
            QTemporaryDir dir;
            // 60 outputs of 6 MiB each: 360 MiB if nothing stopped them.
            writeScript(dir.path(), "keep.js",
                        loopScript("Keep", "for (var i = 0; i < 60; ++i) NX.applyEffect();"));
            NXFiltersAndEffectsModule m(nullptr, dir.path(), fakePluginsDir(), "/masks", nullptr);
            TestImage in(IMTYPE_16S, 1024, 1024, 3, 7), mask(IMTYPE_8U, 1024, 1024, 1, 0),
                out(IMTYPE_16S, 1024, 1024, 3, 0);
            m.setupImageIO({in.get()}, {mask.get()}, {out.get()});
            if (m.setupFilter(m.getFilterMap().value("Keep")) != 1) return 3;
            resetFakeLog();
            if (m.doFilter(QFileInfo()) != 15) return 4;
            std::fprintf(stderr, "%s after %d calls\n", qPrintable(m.scriptWatchdog()->reason()),
                         fakeLog()->calls.size());
            // 64 MiB and 16 x 6 MiB: stopped at the 27th or 28th output.
            if (fakeLog()->calls.size() > 28) return 5;
            return m.scriptWatchdog()->reason() == QLatin1String("the script used more than 160 MiB") ? 0 : 6;
        },
        60);
    EXPECT_EQ(r.code, 0);
    EXPECT_LT(r.peakGrowth, 250LL << 20);
}

// The guarded built-ins answer as the engine's own: primitive `this` values, exceptions a
// script catches, callbacks and conversions.
TEST_F(ScriptLimits, GuardedBuiltinsAnswerAsBefore) {
    NXFiltersAndEffectsModule* m = makeModule();
    QScriptEngine* e = m->scriptEngine();
    const struct {
        const char* expression;
        const char* value;
    } cases[] = {
        {"'abc'.indexOf('c')", "2"},
        {"(5).toFixed(2)", "5.00"},
        {"typeof 'a'.valueOf()", "string"},
        {"true.toString()", "true"},
        {"[3, 1, 2].sort().join('-')", "1-2-3"},
        {"[3, 1, 2].sort(function (a, b) { return b - a; }).join()", "3,2,1"},
        {"[1, [2, 3]].toString()", "1,2,3"},
        {"'x' + {}", "x[object Object]"},
        {"[1, 2].map(function (x) { return x * 2; }).join(' ')", "2 4"},
        {"try { [].reduce(function () {}); 'no' } catch (err) { err instanceof TypeError }", "true"},
        {"Math.max(1, 5, 3)", "5"},
        {"Object.keys({a: 1, b: 2}).length", "2"},
        {"parseInt('42px')", "42"},
        {"JSON.stringify({a: [1]})", "{\"a\":[1]}"},
        {"JSON.stringify({a: [1, {b: 'x'}]}, null, 2)",
         "{\n  \"a\": [\n    1,\n    {\n      \"b\": \"x\"\n    }\n  ]\n}"},
        {"JSON.stringify({a: 1, b: 2, c: [3]}, function (k, v) { return k === 'b' ? undefined : v; }, '\t')",
         "{\n\t\"a\": 1,\n\t\"c\": [\n\t\t3\n\t]\n}"},
        {"JSON.stringify({a: 1, b: {a: 2, c: 3}}, ['a', 'b'])", "{\"a\":1,\"b\":{\"a\":2}}"},
        {"JSON.stringify({d: new Date(0), t: {toJSON: function (k) { return 'k=' + k; }}})",
         "{\"d\":\"1970-01-01T00:00:00.000Z\",\"t\":\"k=t\"}"},
        {"JSON.stringify([null, true, 1.5, 'q', undefined, function () {}])",
         "[null,true,1.5,\"q\",null,null]"},
        {"try { JSON.stringify([1], function () { throw new RangeError('r'); }); 'no' } catch (err) { err "
         "instanceof RangeError }",
         "true"},
        {"'a,b,c'.split(',').length", "3"},
        {"/b/.exec('abc').index", "1"},
        {"new Date(0).getTime()", "0"},
        {"/a(b)/.test('ab') && RegExp.$1 + RegExp.lastMatch", "bab"},
        {"new RegExp('a+', 'g').global && RegExp('a+').test('caa')", "true"},
        {"/x/ instanceof RegExp && /x/.constructor === RegExp && RegExp.prototype.constructor === RegExp",
         "true"},
        {"'xyz'.search('y') + 'aXbX'.match(/X/g).length + 'q(r)'.match('\\((r)\\)')[1]", "3r"},
        {"new Function('a', 'b', 'return a + b')(2, 3) + Function('return 7')()", "12"},
        {"(function () {}) instanceof Function && (function () {}).constructor === Function", "true"},
        {"try { new RegExp('('); 'no' } catch (err) { err instanceof SyntaxError }", "true"},
        {"Array.prototype.join.length", "1"},
        {"var big = []; for (var i = 0; i < 600000; ++i) big.push(i); big.pop()", "599999"},
    };
    for (const auto& c : cases) {
        const QScriptValue v = e->evaluate(QString::fromLatin1(c.expression));
        EXPECT_FALSE(e->hasUncaughtException()) << c.expression;
        e->clearExceptions();
        EXPECT_EQ(v.toString(), QString::fromLatin1(c.value)) << c.expression;
    }
}

// JSON.stringify makes its whole text in one call of the engine: its text is counted value by
// value, so that a value reached many times over is refused at the character limit with little
// memory (it took 1.7 GB and crashed the process), and every value it writes is a point where
// the time is checked (a deep nesting took a time that grows with the square of its depth).
TEST_F(ScriptLimits, JsonTextIsCountedWhileItIsMade) {
    struct Case {
        const char* body;
        const char* reason;
        int timeLimitMs;
    } cases[] = {
        {"var s = new Array(1 << 19).join('x'); var a = []; for (var i = 0; i < 200; ++i) a.push(s); "
         "JSON.stringify(a);",
         "the script asked a built-in for a string of more than 16777216 characters", 60000},
        // Indentation counts: these digits alone are 3.4 million characters.
        {"var a = []; for (var i = 0; i < 500000; ++i) a.push(i); var b = [a, a, a, a, a]; "
         "JSON.stringify(b, null, 10);",
         "the script asked a built-in for a string of more than 16777216 characters", 60000},
        // What a replacer returns is counted as well.
        {"var s = new Array(1 << 19).join('x'); var a = []; for (var i = 0; i < 200; ++i) a.push(i); "
         "JSON.stringify(a, function (k, v) { return k === '' ? v : s; });",
         "the script asked a built-in for a string of more than 16777216 characters", 60000},
        {"var o = {}; for (var i = 0; i < 400000; ++i) o = {a: o}; JSON.stringify(o);",
         "the script ran longer than 100 ms", 100},
    };
    for (const Case& c : cases) {
        // The engine collects its garbage when it likes: at the shipped memory limit the memory
        // check now and then answered before the count it races with. The count is what is
        // looked at here, and the peak below still holds it to the shipped limit.
        NXScriptWatchdog::setDefaultLimits(c.timeLimitMs, 4 * NXScriptWatchdog::kDefaultMemoryLimitBytes);
        const ChildRun r =
            inChild([&]() { return stoppedFor("Json", loopScript("Json", c.body), c.reason); }, 15);
        EXPECT_EQ(r.code, 0) << c.body;
        // Within the script's own memory limit (a loaded machine collects garbage later), far
        // from the gigabytes the uncounted text took.
        EXPECT_LT(r.peakGrowth, static_cast<long long>(NXScriptWatchdog::kDefaultMemoryLimitBytes)) << c.body;
    }
}

// The engine compiles a regular expression recursively, group by group: some ten thousand
// nested groups ran it out of stack and ended the process. Such a pattern is refused before it
// is compiled, whether a string made it (the constructor, match, search, program text for the
// Function constructor) or the script's own text holds it.
TEST_F(ScriptLimits, DeeplyNestedPatternsAreRefused) {
    // The shipped limits: building the patterns must not be stopped for its time on a loaded
    // machine before the nesting is looked at.
    NXScriptWatchdog::setDefaultLimits(NXScriptWatchdog::kDefaultTimeLimitMs,
                                       NXScriptWatchdog::kDefaultMemoryLimitBytes);
    const QString deep = QString("(").repeated(20000) + "a" + QString(")").repeated(20000);
    const char* const bodies[] = {
        "new RegExp(p);",
        "'a'.match(p);",
        "'a'.search(p);",
        "if (/x/.compile) /x/.compile(p); else new RegExp(p);",
        "Function('return /' + p + '/;')();",
    };
    const QString reason = "the script holds a regular expression whose groups nest more than 1000 deep";
    for (const char* body : bodies) {
        const ChildRun r = inChild(
            [&]() {
                return stoppedFor(
                    "Deep",
                    loopScript("Deep",
                               "var p = new Array(20001).join('(') + 'a' + new Array(20001).join(')'); " +
                                   QString::fromLatin1(body)),
                    reason);
            },
            20);
        EXPECT_EQ(r.code, 0) << body;
    }
    // A literal in the script's text: refused as the filters are found; the others still load.
    // The second holds a class holding ")" in each group, the third follows a "[" of the code.
    const QString classed = QString("([)]").repeated(20000) + "a" + QString(")").repeated(20000);
    for (const QString& literal : {"/" + deep + "/", "/" + classed + "/", "'[' + /" + classed + "/"}) {
        const ChildRun r = inChild(
            [&]() {
                addScript("literal.js", "NX.filtername = \"Literal\";\nvar r = " + literal + ";\n");
                NXFiltersAndEffectsModule* m = makeModule();
                if (m->getFilterMap().contains("Literal") || !m->getFilterMap().contains("Good")) return 3;
                return stopBoxes() == 1 && m_prompt.records.last().text.endsWith(reason) ? 0 : 5;
            },
            20);
        EXPECT_EQ(r.code, 0) << literal.left(40).toStdString();
    }
    // Nesting that a sound script may use passes, and program text counts line by line.
    EXPECT_FALSE(NXScriptWatchdog::groupsNestTooDeep(
        QString("(").repeated(1000) + QString(")").repeated(1000), false));
    EXPECT_TRUE(NXScriptWatchdog::groupsNestTooDeep(QString("(").repeated(1001), false));
    EXPECT_FALSE(NXScriptWatchdog::groupsNestTooDeep(QString("\\(").repeated(5000), false));
    EXPECT_FALSE(NXScriptWatchdog::groupsNestTooDeep(QString("f(\"(\");\n").repeated(5000), true));
    EXPECT_TRUE(NXScriptWatchdog::groupsNestTooDeep(QString("f(\"(\");\n").repeated(5000), false));
    // Read as the pattern syntax reads it: a class holds no groups, "]" first in it ends it.
    EXPECT_TRUE(NXScriptWatchdog::groupsNestTooDeep(QString("([)]").repeated(1001), false));
    EXPECT_TRUE(NXScriptWatchdog::groupsNestTooDeep(QString("([]").repeated(1001), false));
    EXPECT_FALSE(NXScriptWatchdog::groupsNestTooDeep(QString("([)]").repeated(1000), false));
    EXPECT_FALSE(NXScriptWatchdog::groupsNestTooDeep(QString("[(]").repeated(5000), false));
    EXPECT_FALSE(NXScriptWatchdog::groupsNestTooDeep(QString("[\\](]").repeated(5000), false));
    EXPECT_TRUE(NXScriptWatchdog::groupsNestTooDeep(QString("(\\)").repeated(1001), false));
    // Program text: a "[" of the code before a literal hides nothing.
    EXPECT_TRUE(NXScriptWatchdog::groupsNestTooDeep("f('['); /" + QString("(").repeated(1001) + "a/;", true));
}

// Values that answer one thing when first asked and another after (a toString, a length
// getter), lists and texts far too large for the script object, single calls that would make
// far too much, and the guard's own conversions of values nested far too deep: each is stopped
// with its reason, or answered with the engine's own error, at the shipped limits, in well
// under the memory limit, and the output planes stay as they were. Each ended the process or
// hung it. Where the engine alone answers, an engine without guards gives the same error.
TEST_F(ScriptLimits, ValuesReachTheBuiltinAsTheyWereChecked) {
    NXScriptWatchdog::setDefaultLimits(NXScriptWatchdog::kDefaultTimeLimitMs,
                                       NXScriptWatchdog::kDefaultMemoryLimitBytes);
    const QString deep = "var d = new Array(20001).join('(') + 'a' + new Array(20001).join(')');\n    ";
    // Its length answers 3 once, then 4294967295.
    const QString lying =
        "var n = 0; var o = {0: 'c', 1: 'a', 2: 'b'};\n    Object.defineProperty(o, 'length', {get: "
        "function () { return n++ == 1 ? 4294967295 : 3; }});\n    ";
    // 2^k characters, kept as two halves by the engine.
    auto doubled = [](int k) {
        return QString("var s = 'x'; for (var i = 0; i < %1; ++i) s += s;\n    ").arg(k);
    };
    const QString nested = NXScriptWatchdog::tooDeepPatternReason();
    const QString walked = "the script asked a built-in to work on 4294967295 elements, more than 524288";
    const QString listed = "the script handed the filter a list of 4294967295 elements, more than 524288";
    const QString longText = "the script asked a built-in for a string of more than 16777216 characters";
    // Arrays nested 6000 deep: the engine's own conversion gives up at 256.
    const QString nest = "var a = []; for (var i = 0; i < 6000; ++i) a = [a];\n    ";
    const QString tooDeep = "RangeError: Maximum call stack size exceeded.";
    // A group that holds a class holding ")": 20000 groups deep as the pattern syntax reads it.
    const QString classed = "var d = new Array(20001).join('([)]') + 'a' + new Array(20001).join(')');\n    ";
    // Its length always answers 4294967295, and writing it is ignored.
    const QString huge =
        "var o = {};\n    Object.defineProperty(o, 'length', {get: function () { return 4294967295; }});\n   "
        " ";
    struct Case {
        QString body;
        QString reason;
        bool bareEngineAnswers = false;  // the same error from an engine without guards
    };
    QVector<Case> cases = {
        {deep + "'a'.match({toString: function () { return d; }});", nested},
        {deep + "'a'.search({toString: function () { return d; }});", nested},
        {deep + "new RegExp(new String(d));", nested},
        {deep + "var g = function () {}; g.toString = function () { return d; }; 'a'.match(g);", nested},
        {deep + "/a/.compile({toString: function () { return d; }});", nested},
        {deep + "var k = 0; var f = {toString: function () { return k++ == 1 ? 'return /' + d + '/;' : "
                "'return 1;'; }};\n    Function(f)(); Function(f)();",
         nested},
        {"NX.useSteps(new Array(4294967295));", listed},
        {"NX.genres = new Array(4294967295);", listed},
        {"NX.addParameter('G', 'L', 'list', ''); NX.setParameter('G', 'L', new Array(4294967295), 'a', '');",
         listed},
        {doubled(25) + "NX.filtername = s;",
         "the script handed the filter a text of more than 16777216 characters"},
        {doubled(23) + "var t = {toString: function () { return s; }}; var a = [];\n    for (var i = 0; i < "
                       "200; ++i) a.push(t); a.join('');",
         longText},
        {doubled(24) + "Object.getOwnPropertyNames(new String(s));",
         "the script asked a built-in to work on 16777216 elements, more than 524288"},
        {doubled(25) + "Object.keys(new String(s));",
         "the script asked a built-in to work on 33554432 elements, more than 524288"},
        {doubled(25) + "String.prototype.split.call({toString: function () { return s; }}, '');",
         "the script asked a built-in to work on 33554432 characters, more than 16777216"},
        {"Math.max.apply(null, new Array(4294967295));", walked},
        {doubled(24) + "s.split('');", "the script asked a built-in for more than 524288 elements"},
        {"var t = new Array(150001).join('x'), r = new Array(10001).join('y'); t.replace(/(?:)/g, r);",
         longText},
        // Without a replacement, "undefined" at each of 2^24 + 1 places.
        {doubled(24) + "s.replace(/(?:)/g);", longText},
        {nest + "a.join();", tooDeep, true},
        {nest + "'' + a;", tooDeep, true},
        {nest + "String(a);", tooDeep, true},
        {nest + "'x'.concat(a);", tooDeep, true},
        {nest + "isNaN(a);", tooDeep, true},
        {nest + "[a, a].sort();", tooDeep, true},
        {nest + "new RegExp(a);", tooDeep, true},
        {nest + "var k = {}; k[a] = 1;", tooDeep, true},
        {nest + "print(a);", tooDeep, true},
        {nest + "NX.filtername = a;", tooDeep, true},
        {"Array.prototype.toLocaleString.call({length: 4294967295});", "TypeError: Type error", true},
        {huge + "Array.prototype.push.call(o, 1); Array.prototype.push.call(o, 1);", walked},
        {huge + "Array.prototype.pop.call(o); Array.prototype.pop.call(o);", walked},
        {classed + "new RegExp(d);", nested},
        {classed + "'a'.match(d);", nested},
        {classed + "Function('return /' + d + '/;')();", nested},
        {classed + "/x/.compile(d);", nested},
        {doubled(24) + "var a = []; for (var i = 0; i < 200; ++i) a.push(s); print.apply(null, a);",
         "the script asked a built-in to work on 33554432 characters, more than 16777216"},
        {doubled(24) + "Object.create(null, new String(s));",
         "the script asked a built-in to work on 16777216 elements, more than 524288"},
        {doubled(25) + "Object.defineProperties({}, new String(s));",
         "the script asked a built-in to work on 33554432 elements, more than 524288"},
        // A near miss of 2^22 + 1 characters at each of 2^22 places of 2^23.
        {"var n = 'a'; for (var i = 0; i < 22; ++i) n += n; var h = n + n; n += 'b'; h.indexOf(n);",
         QString("the script asked a built-in for a search of %1 character comparisons, more than %2")
             .arg((1LL << 44) + (1LL << 22))
             .arg(1LL << 34)},
        // Texts compared in one call: 2^16 references to one text of 2^24 characters.
        {doubled(24) + "var a = []; for (var i = 0; i < 65536; ++i) a.push(s); a.sort();",
         "the script asked a built-in to work on 33554432 characters, more than 16777216"},
        // Stopped at its time; the groups it left are let go with the module, all of them.
        {"for (var i = 0;; ++i) NX.addUIGroup('G' + i, '');", "the script ran longer than 2000 ms"},
    };
    const char* const walks[][2] = {{"join", "''"},
                                    {"indexOf", "'a'"},
                                    {"reverse", ""},
                                    {"every", "function () { return true; }"},
                                    {"filter", "function () { return true; }"},
                                    {"forEach", "function () {}"},
                                    {"map", "function (x) { return x; }"},
                                    {"reduce", "function (a, b) { return a + b; }"},
                                    {"sort", ""},
                                    {"splice", "0, 1"},
                                    {"shift", ""},
                                    {"unshift", "'z'"}};
    for (const auto& w : walks) {
        const QString args = *w[1] ? QString(", ") + w[1] : QString();
        cases.append({lying + "for (var j = 0; j < 2; ++j) Array.prototype." + w[0] + ".call(o" + args + ");",
                      qstrcmp(w[0], "sort") == 0
                          ? "the script asked a built-in to work on 4294967295 elements, more than 65536"
                          : walked});
    }
    for (const Case& c : cases) {
        QElapsedTimer clock;
        clock.start();
        // A hang guard far above what any case takes; the quadratic release of the groups
        // took 40 s.
        const ChildRun r = inChild(
            [&]() { return stoppedFor("Shape", loopScript("Shape", catching(c.body)), c.reason); }, 30);
        std::fprintf(stderr, "  %lld ms, %lld MiB\n", static_cast<long long>(clock.elapsed()),
                     static_cast<long long>(r.ownPeakGrowth >> 20));
        EXPECT_EQ(r.code, 0) << c.body.toStdString();
        EXPECT_GE(r.ownPeakGrowth, 0) << c.body.toStdString();
        EXPECT_LT(r.ownPeakGrowth, NXScriptWatchdog::kDefaultMemoryLimitBytes) << c.body.toStdString();
        if (c.bareEngineAnswers) {
            const ChildRun bare =
                inChild([&]() { return bareEngineThrows(makeModule(), c.body, c.reason); }, 30);
            EXPECT_EQ(bare.code, 0) << "bare engine: " << c.body.toStdString();
        }
    }
}

// The converted calls answer as the engine's own: an engine without guards is the reference.
// Array-likes walked, changed and written back, joins of every kind of element, split and
// replace in all their forms, apply's lists, conversions that throw.
TEST_F(ScriptLimits, ConvertedCallsAnswerAsTheEnginesOwn) {
    NXFiltersAndEffectsModule* m = makeModule();
    QScriptEngine* guarded = m->scriptEngine();
    QScriptEngine plain;
    const char* const expressions[] = {
        "Array.prototype.join.call({length: 3, 0: 'a', 2: 'c'}, '-')",
        "var o1 = {length: 3, 0: 'c', 1: 'a', 2: 'b'}; (Array.prototype.sort.call(o1) === o1) + "
        "Array.prototype.join.call(o1)",
        "var o2 = {length: 3, 0: 1, 2: 3}; Array.prototype.reverse.call(o2) === o2 && [o2[0], 1 in o2, "
        "o2[2], o2.length].join()",
        "(function () { var x = Array.prototype.shift.call(arguments); return x + ':' + arguments.length + "
        "':' + arguments[0]; })(1, 2, 3)",
        "(function () { return Array.prototype.slice.call(arguments, 1).join(); })(1, 2, 3)",
        "var o3 = {length: 2, 0: 'x', 1: 'y'}; Array.prototype.splice.call(o3, 0, 1, 'p', 'q').join() + "
        "Array.prototype.join.call(o3) + o3.length",
        "var o4 = {length: 1, 0: 'x'}; Array.prototype.unshift.call(o4, 'w') + o4[0] + o4[1] + o4.length",
        "Array.prototype.map.call('abc', function (c) { return c + c; }).join('')",
        "Array.prototype.indexOf.call({length: 2, 0: 'a', 1: 'b'}, 'b')",
        "Array.prototype.reduce.call({length: 3, 0: 1, 1: 2, 2: 3}, function (a, b) { return a + b; })",
        "Array.prototype.filter.call({length: 3, 0: 1, 2: 3}, function () { return true; }).length",
        "var c1 = [1]; c1.push(c1); c1.push(2); c1.join() + '|' + c1.toString()",
        "[1, null, undefined, {toString: function () { return 'o'; }}, [2, [3]]].join('+')",
        "[1, , 3].join({toString: function () { return '/'; }})",
        "[1234.5, 'x', {toLocaleString: function () { return 'L'; }}, null].toLocaleString()",
        "try { Array.prototype.toString.call({}); 'no' } catch (e) { e.name }",
        "'a-b-c'.split('-', 2).join() + '|' + 'abc'.split('').length + '|' + 'abc'.split().length",
        "'a1b2'.split(/(\\d)/).join() + '|' + 'abc'.split(/(?:)/, 2).join() + '|' + ''.split('').length",
        "String.prototype.split.call({toString: function () { return 'p q'; }}, {toString: function () { "
        "return ' '; }}).join()",
        "'aXbX'.replace(/X/g, '[$&]') + 'abc'.replace(/(b)/, \"$1$`$'$$\") + 'abc'.replace(/(b)/g, "
        "'$2$1$01')",
        "'abc'.replace('b', function (m, at, s) { return m + at + s; }) + 'a.b'.replace('.', '$&$&')",
        "'abab'.replace(/(a)(b)?/g, function (m, p1, p2, at) { return [p1, p2, at].join(':'); })",
        "'abc'.replace({toString: function () { return 'b'; }}, {toString: function () { return 'B'; }})",
        "'abc'.replace(/b/, {valueOf: function () { return 1; }, toString: function () { return 'T'; }})",
        "'abc'.replace(/b/)",
        "try { 'abc'.replace(/b/, function () { throw new RangeError('r'); }); 'no' } catch (e) { e "
        "instanceof RangeError }",
        "'a'.match({toString: function () { return 'a'; }})[0] + 'xay'.search({toString: function () { "
        "return 'a'; }})",
        "'x1y22'.match(/\\d+/g).join()",
        "try { 'a'.match({toString: function () { throw new RangeError('r'); }}); 'no' } catch (e) { e "
        "instanceof RangeError }",
        "new RegExp({toString: function () { return 'a+'; }}, {toString: function () { return 'g'; "
        "}}).global",
        "Math.max.apply(null, [1, 5, 3]) + (function () { return Math.max.apply(null, arguments); })(4, 9, "
        "2)",
        "Math.max.apply(null) + ':' + Math.max.apply(null, [1, , 3])",
        "try { Math.max.apply(null, {length: 2}); 'no' } catch (e) { e.name }",
        "String.fromCharCode.apply(null, [104, 105]) + String.prototype.concat.call({toString: function () { "
        "return 'o'; }}, 'k')",
        "Object.keys(new String('ab')).join() + '|' + Object.getOwnPropertyNames(new "
        "String('ab')).sort().join()",
        "new Function({toString: function () { return 'return 5'; }})() + Function('a', {toString: function "
        "() { return 'return a * 2'; }})(4)",
        "encodeURIComponent('a b\\u00e4') + escape('\\u00e4 ') + unescape('%41')",
        "JSON.parse({toString: function () { return '[1,2]'; }}).length + parseInt({toString: function () { "
        "return '12'; }})",
        "'abc'.charAt({valueOf: function () { return 1; }}) + 'abc'.slice(1) + 'abc'.substring(1, undefined)",
        "'abc'.indexOf({toString: function () { return 'c'; }}) + 'abc'.lastIndexOf('c', {valueOf: function "
        "() { return 1; }})",
        "(5).toFixed({valueOf: function () { return 2; }}) + Math.abs({valueOf: function () { return -3; }})",
        // Callbacks get the array-like itself and see their changes; a length stays as it was.
        "var p1 = {length: 2, 0: 1, 1: 2}; Array.prototype.forEach.call(p1, function (v, i, a) { a[i] = v * "
        "10; }); p1[0] + ',' + p1[1]",
        "(function () { Array.prototype.forEach.call(arguments, function (v, i, a) { a[i] = v + 1; }); "
        "return arguments[0]; })(1)",
        "var p2 = {length: 1, 0: 'x'}; Array.prototype.every.call(p2, function (v, i, a) { return a === p2; "
        "})",
        "var p3 = {length: 3, 0: 1, 1: 2, 2: 3}; Array.prototype.map.call(p3, function (v, i) { p3[i + 1] = "
        "0; return v; }).join()",
        "Array.prototype.map.call('ab', function (c, i, s) { return Object.prototype.toString.call(s); "
        "}).join()",
        "var p4 = {length: 2, 0: 1, 1: 2}; Array.prototype.reduce.call(p4, function (a, b, i, arr) { return "
        "arr === p4; })",
        "var p5 = {0: 'b', 1: 'a'}; Array.prototype.reverse.call(p5); Array.prototype.sort.call(p5); typeof "
        "p5.length + p5[0]",
        "var p6 = {length: '2', 0: 'b', 1: 'a'}; Array.prototype.sort.call(p6); typeof p6.length + p6[0]",
        "var p7 = {length: 2.5, 0: 'b', 1: 'a'}; Array.prototype.reverse.call(p7); p7.length + p7[0]",
        "var p8 = {length: 3, 0: 'a', 2: 'c'}; Array.prototype.splice.call(p8, 0, 1); [p8.length, 0 in p8, "
        "p8[1], 2 in p8].join()",
        "var p9 = {length: 2, 1: 'c'}; Array.prototype.unshift.call(p9, 'z'); [p9.length, p9[0], 1 in p9, "
        "p9[2]].join()",
        "String(Array.prototype.reverse.call('abc')) + typeof Array.prototype.reverse.call('abc')",
        "Array.prototype.shift.call('abc') + Array.prototype.indexOf.call('abc', 'c') + "
        "Array.prototype.slice.call('abc', -2).join()",
        "(function () { return Array.prototype.sort.call(arguments, function (a, b) { return b - a; })[0] + "
        "arguments[2]; })(1, 3, 2)",
        "(function (a, b) { Array.prototype.reverse.call(arguments); return a + '' + b; })(1, 2)",
        "var q6 = {length: {valueOf: function () { return 2; }}, 0: 'x', 1: 'y'}; "
        "Array.prototype.join.call(q6) + Array.prototype.map.call(q6, function (v) { return v; }).join('')",
        // Only an array is joined by toLocaleString; nesting gives up where the engine's does.
        "try { Array.prototype.toLocaleString.call({length: 3, 0: 'a'}); 'no' } catch (e) { e.name }",
        "function nest(n) { var a = []; for (var i = 0; i < n; ++i) a = [a]; try { return String(a).length; "
        "} "
        "catch (e) { return e.name; } } nest(255) + nest(256)",
        "var r1 = [1]; r1.push(r1); var r2 = {toString: function () { return [r2].join(); }}; "
        "try { String(r2); 'no' } catch (e) { e.name + r1.join() }",
        "var e1 = {length: 2, 0: 'a', 1: 'b'}; [Array.prototype.push.call(e1, 'c'), e1.length, "
        "Array.prototype.pop.call(e1), Array.prototype.pop.call(e1), e1.length, "
        "Array.prototype.pop.call({})].join()",
        "var c2 = Object.create({p: 1}, {q: {value: 2, enumerable: true}}); c2.p + c2.q + "
        "Object.keys(Object.defineProperties({}, {a: {value: 1, enumerable: true}, b: {value: 2}})).join()",
        "typeof print('printed by the test') + 'ab'.replace(/(?:)/g) + 'ab'.replace('b')",
        // A sorted array is sorted in place, holes and undefined last.
        "var s1 = [3, , 1, undefined, 'b', 10]; (s1.sort() === s1) + s1.join('|') + s1.length + (4 in s1) + "
        "(5 in s1)",
    };
    for (const char* expression : expressions) {
        const QScriptValue want = plain.evaluate(QString::fromLatin1(expression));
        ASSERT_FALSE(plain.hasUncaughtException()) << expression << ": " << want.toString().toStdString();
        const QScriptValue got = guarded->evaluate(QString::fromLatin1(expression));
        EXPECT_FALSE(guarded->hasUncaughtException()) << expression;
        guarded->clearExceptions();
        EXPECT_EQ(got.toString(), want.toString()) << expression;
    }
    // What the script object is given converts as the engine's own conversions did.
    const struct {
        const char* expression;
        const char* value;
    } handed[] = {
        {"NX.genres = ['a', {toString: function () { return 'b'; }}, null, undefined, 3]; "
         "NX.genres.join('|')",
         "a|b|null|undefined|3"},
        {"NX.genres = [, 'q']; NX.genres.join('|')", "|q"},
        {"NX.genres = 'abc'; NX.genres.length", "0"},
        {"NX.filtername = {toString: function () { return 'T'; }}; NX.filtername", "T"},
        {"NX.about = 12; NX.about", "12"},
        {"try { NX.filtername = {toString: function () { throw new RangeError('r'); }}; 'no' } catch (e) { e "
         "instanceof RangeError }",
         "true"},
    };
    for (const auto& c : handed) {
        const QScriptValue v = guarded->evaluate(QString::fromLatin1(c.expression));
        EXPECT_FALSE(guarded->hasUncaughtException()) << c.expression;
        guarded->clearExceptions();
        EXPECT_EQ(v.toString(), QString::fromLatin1(c.value)) << c.expression;
    }
    EXPECT_FALSE(m->scriptWatchdog()->tripped());
}

// The script object offers its own properties and slots only: QObject's deleteLater pulled it
// from under the module (a crash or a double free once the window's event loop ran), and its
// signals and objectName are no business of a script. Everything the shipped filters use on
// NX is still there.
TEST_F(ScriptLimits, ScriptObjectOffersOnlyItsOwnCalls) {
    NXFiltersAndEffectsModule* m = makeModule();
    QScriptEngine* e = m->scriptEngine();
    for (const char* name : {"deleteLater", "deleteLater()", "destroyed", "destroyed(QObject*)", "objectName",
                             "objectNameChanged"}) {
        EXPECT_EQ(e->evaluate(QString("typeof NX['%1']").arg(name)).toString(), "undefined") << name;
    }
    EXPECT_EQ(e->evaluate("try { NX.deleteLater(); 'no' } catch (err) { err.name }").toString(), "TypeError");
    QSet<QString> used;
    const QRegularExpression call(QStringLiteral("\\bNX\\.(\\w+)"));
    QDirIterator it(QStringLiteral(NX_FILTERS_SOURCE_DIR), {"*.js"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        for (auto match = call.globalMatch(QString::fromUtf8(f.readAll())); match.hasNext();)
            used.insert(match.next().captured(1));
    }
    EXPECT_GT(used.size(), 20);
    for (const QString& name : used) {
        EXPECT_NE(e->evaluate("typeof NX." + name).toString(), "undefined") << name.toStdString();
    }
    EXPECT_EQ(e->evaluate("typeof NX.setValue + typeof NX.filtername").toString(), "functionstring");
    EXPECT_FALSE(e->hasUncaughtException());
}
