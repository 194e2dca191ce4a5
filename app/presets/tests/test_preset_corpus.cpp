// Preset records as outside input, applied to every shipped filter's declarations through the
// real filter module: whatever a preset file says, each value lands inside what its parameter
// declares.
#include <sys/resource.h>

#include <QRandomGenerator>

#include "NXFiltersAndEffectsModule.h"
#include "PresetReader.h"
#include "PresetWriter.h"
#include "PresetsTestSupport.h"

namespace {

long maxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Slider texts are the value times 1000; these are what hostile or damaged files hold.
const char* const kHostileSliderTexts[] = {
    "100000",     "1000000000", "-1000000000",          "1e300", "-1e300", "nan",        "NaN",     "inf",
    "-inf",       "1e-320",     "99999999999999999999", "",      "abc",    "0x7fffffff", "  250  ", "-0",
    "2147483648",
};

void expectHeld(NXFiltersAndEffectsModule& m, const QString& filter, const std::string& what) {
    for (auto g = m.uiGroups().constBegin(); g != m.uiGroups().constEnd(); ++g)
        for (const NXFilterParamDetails& d : g.value()->params) {
            const std::string at = what + " " + filter.toStdString() + " / " + d.name.toStdString();
            if (d.type == "slider") {
                EXPECT_FALSE(std::isnan(d.currentValue)) << at;
                EXPECT_GE(d.currentValue, std::fmin(d.minValue, d.maxValue)) << at;
                EXPECT_LE(d.currentValue, std::fmax(d.minValue, d.maxValue)) << at;
            } else if (d.type == "list" && !d.choiceList.isEmpty()) {
                EXPECT_TRUE(d.choiceList.contains(d.currentChoice))
                    << at << " = " << d.currentChoice.toStdString();
            }
        }
}

}  // namespace

TEST_F(PanelTest, PresetCorpusAppliedToEveryShippedFilterStaysInsideTheDeclarations) {
    NXFiltersAndEffectsModule module(nullptr, NX_FILTERS_BUILD_DIR, dir.path() + "/no-plugins", "/masks",
                                     nullptr);
    const QMap<QString, QFileInfo> filters = module.getFilterMap();
    ASSERT_GE(filters.size(), 29);
    QRandomGenerator rng(20261227);
    const long before = maxRssKb();
    int applied = 0;
    for (auto f = filters.constBegin(); f != filters.constEnd(); ++f) {
        ASSERT_EQ(module.setupFilter(f.value()), 1) << f.key().toStdString();
        for (int round = 0; round < 6; ++round) {
            // A record naming every parameter of the filter, each with a hostile text.
            PresetItem item(nullptr, PresetItem::PresetItemType);
            item.m_name = QString("corpus %1").arg(round);
            item.m_filterName = f.key();
            for (auto g = module.uiGroups().constBegin(); g != module.uiGroups().constEnd(); ++g)
                for (const NXFilterParamDetails& d : g.value()->params) {
                    QString text;
                    if (d.type == "slider") {
                        const int n = int(sizeof(kHostileSliderTexts) / sizeof(*kHostileSliderTexts));
                        text = round == 0 ? "100000" : kHostileSliderTexts[rng.bounded(n)];
                    } else if (d.type == "list") {
                        const QStringList junk = {"",
                                                  "none",
                                                  d.defaultChoice.toUpper(),
                                                  d.defaultChoice + " ",
                                                  QString(300, 'x'),
                                                  QString::fromUtf8("\xc3\xa9\xe4\xb8\xad")};
                        text = junk[rng.bounded(junk.size())];
                    } else {
                        const QStringList junk = {"RGB(99999999, -5, x)", "POS(1e6, nan)", "FOCUS(1e30)",
                                                  "junk"};
                        text = junk[rng.bounded(junk.size())];
                    }
                    item.m_paramValues[g.key()][d.name] = text;
                }
            // Half go through a file first, as a preset does on its way from disk.
            if (round % 2) {
                const QString path = dir.path() + "/corpus.nxp";
                PresetWriter writer(nullptr);
                ASSERT_TRUE(writer.writeXmlFile(path, &item));
                panel->clearPresets();
                PresetReader reader("NuvexVistrel", f.key(), panel);
                ASSERT_EQ(reader.readFile(path), 1);
                item.m_paramValues = row(0)->m_paramValues;
            }
            nxApplyPresetValues(&item, &module);
            expectHeld(module, f.key(), "round " + std::to_string(round));
            ++applied;
        }
    }
    EXPECT_EQ(applied, 6 * filters.size());
    // Holding the values costs nothing worth measuring; the bound only catches a runaway.
    EXPECT_LT(maxRssKb() - before, 300 * 1024);
}
