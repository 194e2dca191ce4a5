// The host record as outside input: a seeded corpus of records with hostile numbers and texts
// for every row of the host effect table, applied to the shipped filters through the real
// module and run through the real plug-in and engine.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <opencv2/core.hpp>

#include "NXFilterHarness.h"
#include "NXFilterLoader.h"
#include "NXFiltersAndEffectsModule.h"
#include "NxPresetLinks.h"
#include "PresetItem.h"
#include "nxhostparams.h"

namespace {

long maxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void setText(char* field, const QByteArray& b) {
    std::memset(field, 0, PIPARAM_TEXT_LEN);
    std::memcpy(field, b.constData(), std::min<size_t>(b.size(), PIPARAM_TEXT_LEN - 1));
}

const NXFilterParamDetails* byName(NXFiltersAndEffectsModule* m, const char* group, const char* name) {
    const NXFilterParamGroup* g = m->uiGroups().value(QString::fromLatin1(group), nullptr);
    return g ? nxLatestDeclaration(*g, QString::fromLatin1(name)) : nullptr;
}

bool inside(const NXFilterParamDetails& d) {
    return !std::isnan(d.currentValue) && d.currentValue >= std::fmin(d.minValue, d.maxValue) &&
           d.currentValue <= std::fmax(d.minValue, d.maxValue);
}

// Detail everywhere, small enough that the largest declared values run in moments.
cv::Mat picture() {
    cv::Mat m(96, 128, CV_8UC3);
    cv::RNG rng(11);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

}  // namespace

TEST(HostileRecords, HeldToTheDeclarationsRunAndComeBackAsApplied) {
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    const double inf = std::numeric_limits<double>::infinity();
    const double numbers[] = {1e6,    -1e6,        10000,
                              -10000, 1e300,       -1e300,
                              inf,    -inf,        std::numeric_limits<double>::quiet_NaN(),
                              1e-310, 2147483648.0};
    const QByteArray texts[] = {"",
                                "junk",
                                "POS(1e6, nan)",
                                "POS(-inf, 1e308)",
                                "RGB(99999999, -5, x)",
                                "FOCUS(1e30)",
                                "FOCUS(nan)",
                                QByteArray(99, 'z'),
                                "Circle ",
                                "\xff\xfe"};
    QRandomGenerator rng(20261227);
    int rowCount = 0;
    const NXHostEffectRow* rows = nxHostEffectTable(&rowCount);
    const cv::Mat photo = picture();
    const long before = maxRssKb();
    for (int r = 0; r < rowCount; ++r) {
        const NXHostEffectRow& row = rows[r];
        for (int round = 0; round < 4; ++round) {
            const std::string what = std::string(row.name) + " round " + std::to_string(round);
            ASSERT_EQ(h.setup(QString::fromLatin1(row.name)), 1) << what;
            piParam rec{};
            setText(rec.effectName, row.name);
            for (double& v : rec.value)
                v = round == 0 ? 1e6 : round == 1 ? 10000 : numbers[rng.bounded(int(std::size(numbers)))];
            for (auto& t : rec.text) setText(t, texts[rng.bounded(int(std::size(texts)))]);
            nxUpdateFEWithParams(rec, h.module());
            nxHoldHostValues(&rec, h.module());
            for (int i = 0; i < row.count; ++i) {
                const NXHostParamEntry& e = row.entries[i];
                const NXFilterParamDetails* d = byName(h.module(), e.group, e.param);
                ASSERT_NE(d, nullptr) << what << " / " << e.param;
                if (d->type == "slider") {
                    EXPECT_TRUE(inside(*d)) << what << " / " << e.param << " = " << d->currentValue;
                    // The record says what was applied, not what came in.
                    if (e.kind == NXHostParamEntry::kNumber) {
                        EXPECT_EQ(float(rec.value[e.slot]), d->currentValue) << what << " / " << e.param;
                    }
                } else if (d->type == "list") {
                    EXPECT_TRUE(d->choiceList.contains(d->currentChoice)) << what << " / " << e.param;
                    EXPECT_EQ(QString::fromLatin1(rec.text[e.slot]), d->currentChoice)
                        << what << " / " << e.param;
                } else if (d->type == "centerselect" && e.kind == NXHostParamEntry::kText &&
                           QByteArray(rec.text[e.slot]).startsWith("POS(")) {
                    EXPECT_TRUE(d->minValue >= 0 && d->minValue <= 1 && d->maxValue >= 0 && d->maxValue <= 1)
                        << what << " / " << e.param;
                }
            }
            // The first two rounds (every slot 1e6, every slot 10000) run: held, they are
            // ordinary values at the end of their ranges.
            if (round < 2) {
                const NXHarnessResult result = h.rerun(photo, 1);
                EXPECT_EQ(result.status, 1) << what;
                EXPECT_FALSE(result.output.empty()) << what;
            }
        }
    }
    // 58 runs on a small picture: far below the gigabytes one unheld value took.
    EXPECT_LT(maxRssKb() - before, 1024 * 1024);
}

// A preset of every slider at the top of a huge range and every list off its choices, run.
TEST(HostileRecords, PresetsOfExtremeValuesRunOnEveryFilter) {
    NXFilterHarness h(nxHarnessFiltersDir(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    const cv::Mat photo = picture();
    for (const QString& name : h.filterNames()) {
        ASSERT_EQ(h.setup(name), 1) << name.toStdString();
        PresetItem item(nullptr, PresetItem::PresetItemType);
        for (auto g = h.module()->uiGroups().constBegin(); g != h.module()->uiGroups().constEnd(); ++g)
            for (const NXFilterParamDetails& d : g.value()->params)
                item.m_paramValues[g.key()][d.name] = d.type == "slider" ? "1000000000" : "none of them";
        nxApplyPresetValues(&item, h.module());
        const NXHarnessResult result = h.rerun(photo, 1);
        EXPECT_EQ(result.status, 1) << name.toStdString();
    }
}

// A name declared twice resolves to its later declaration, also when the two keys' counters
// differ in length ("9x" sorts after "10x"): the record goes back with the value applied there.
TEST(HostileRecords, ANameDeclaredTwiceComesBackFromItsLaterDeclaration) {
    QTemporaryDir dir;
    QString script =
        "NX.filtername = \"xF Add Sharpening\";\nfunction setupFilter() {\n"
        "    var g = \"Sharpening Adjustments\";\n    NX.addUIGroup(g, \"\");\n";
    for (int i = 0; i < 9; ++i)
        script += QString(
                      "    NX.addParameter(g, \"F%1\", \"slider\", \"\");\n"
                      "    NX.setParameter(g, \"F%1\", 0, 1, 0, \"%3.0f\");\n")
                      .arg(i);
    script +=
        "    NX.addParameter(g, \"Sharpen Radius\", \"slider\", \"\");\n"
        "    NX.setParameter(g, \"Sharpen Radius\", 0, 1, 0.25, \"%3.1f\");\n"
        "    NX.addParameter(g, \"Sharpen Radius\", \"slider\", \"\");\n"
        "    NX.setParameter(g, \"Sharpen Radius\", 0.5, 5, 2, \"%3.1f\");\n}\n"
        "function doFilter() {}\n";
    QFile file(dir.path() + "/Sharpening.js");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(NXFilterLoader::encryptDecrypt(script).toLatin1());
    file.close();
    NXFilterHarness h(dir.path(), nxHarnessPluginsDir(), nxHarnessMasksDir());
    ASSERT_EQ(h.setup("xF Add Sharpening"), 1);
    const NXFilterParamGroup* g = h.module()->uiGroups().value("1Sharpening Adjustments", nullptr);
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->params.contains("9Sharpen Radius") && g->params.contains("10Sharpen Radius"));
    piParam rec{};
    setText(rec.effectName, "xF Add Sharpening");
    rec.value[1] = 100;
    nxUpdateFEWithParams(rec, h.module());
    nxHoldHostValues(&rec, h.module());
    EXPECT_EQ(g->params.value("10Sharpen Radius").currentValue, 5.0f);
    EXPECT_EQ(rec.value[1], 5.0);
}
