// Filter scripts as hostile input: a corpus of scripts that never end, grow without bound or
// are no script files at all. Each must leave the program running, its filter invalid (15),
// and the sound filters beside it working.
#include <sys/stat.h>

#include <QThread>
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
