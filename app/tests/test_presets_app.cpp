// Presets in the whole program: the shipped ones (one folder per filter of the host table, files
// the reader takes for that filter, only groups and parameters that filter has), and a preset
// of a filter's live values going through the real filter module and back.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QSet>
#include <QTemporaryDir>

#include "NXFilterLoader.h"
#include "NXFiltersAndEffectsModule.h"
#include "NXPrompt.h"
#include "NxPresetLinks.h"
#include "NxPresets.h"
#include "PresetItem.h"
#include "PresetReader.h"
#include "PresetWriter.h"
#include "nxhostparams.h"
#include "nxpaths.h"

namespace {

// Both kinds of message go into one list, so a single emptiness check covers plain and rich text
// alike.
class RecordingPrompt : public NXPrompt {
public:
    QStringList boxes;
    void message(Kind, const QString&, const QString& text) override { boxes << text; }
    void richMessage(Kind, const QString&, const QString& html) override { boxes << html; }
    QString openFileName(const QString&, const QString&, const QString&) override { return QString(); }
};

// One parameter of each sort that the round trip handles differently: a slider number, a list
// choice and a colour. The defaults 0.1 and "Circle" differ from the values saved later, so a
// filter merely reset to its defaults would fail the test.
const char* const kScript = R"(NX.filtername = "Preset Probe";
function setupFilter() {
    NX.addUIGroup("Aperture", "");
    NX.addParameter("Aperture", "Blur Amount", "slider", "");
    NX.setParameter("Aperture", "Blur Amount", 0, 1, 0.1, "%3.2f");
    NX.addParameter("Aperture", "Shape", "list", "");
    NX.setParameter("Aperture", "Shape", ["Circle", "Hexagon"], "Circle", "combobox");
    NX.addParameter("Aperture", "Tint", "colorpicker", "");
    NX.addUIGroup("Mask", "", false);
    NX.addParameter("Mask", "Feather", "slider", "");
    NX.setParameter("Mask", "Feather", 0, 100, 10, "%3.0f");
}
function doFilter() {}
)";

// Reads the module's present state at the moment of the call. An unknown parameter key gives
// default details and no error, so a wrong key shows up as a failed comparison.
NXFilterParamDetails live(NXFiltersAndEffectsModule& m, const QString& group, const QString& key) {
    return m.uiGroups().value(group)->params.value(key);
}

}  // namespace

// Works from the host table towards the disk: for a table row it gathers the allowed names, reads
// the presets in that filter's folder and compares the two. The last loop goes the other way, from
// folders to the table, to catch a folder that matches no row.
TEST(BundledPresets, EveryHostFilterHasDistinctPresetsOfItsOwnParameters) {
    RecordingPrompt prompt;
    NXPrompt::install(&prompt);
    const QString root = NXPaths::presetsDir();
    int rowCount = 0;
    const NXHostEffectRow* rows = nxHostEffectTable(&rowCount);
    QSet<QString> filters;
    for (int r = 0; r < rowCount; ++r) {
        const QString filter = QString::fromLatin1(rows[r].name);
        filters << filter;
        // The same parameter name may occur in two groups, so names are kept apart by group.
        QMap<QString, QSet<QString>> known;  // group key -> parameter names of the host table
        QSet<QString> texts;                 // group key + name of the text entries
        for (int e = 0; e < rows[r].count; ++e) {
            const NXHostParamEntry& entry = rows[r].entries[e];
            known[QString::fromLatin1(entry.group)] << QString::fromLatin1(entry.param);
            // Entries of any kind but kNumber may hold text. They are remembered by group and name
            // joined, the same form that the value check below builds from a preset.
            if (entry.kind != NXHostParamEntry::kNumber)
                texts << QString::fromLatin1(entry.group) + QString::fromLatin1(entry.param);
        }

        const QString folder = NxPresets::filterPresetsFolder(root, filter);
        const QStringList files = QDir(folder).entryList({"*.nxp"}, QDir::Files);
        EXPECT_GE(files.size(), 3) << filter.toStdString();
        // A new panel for each filter starts with an empty list, so rows of one filter never mix
        // with those of the next.
        NxPresets panel(nullptr, nullptr);
        PresetReader reader("NuvexVistrel", filter, &panel);
        QSet<QString> looks;
        for (const QString& file : files) {
            // A return value of 1 is not enough: the reader must also print nothing to stderr. The
            // capture has to be ended before the next file starts a new one.
            testing::internal::CaptureStderr();
            EXPECT_EQ(reader.readFile(folder + "/" + file), 1) << file.toStdString();
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << file.toStdString();
            // The row read last is at the end of the list, so count() - 1 finds the item of the
            // current file.
            const auto* item =
                static_cast<PresetItem*>(panel.presetList()->item(panel.presetList()->count() - 1));
            // Shipped presets must come out of the reader marked as not modifiable.
            EXPECT_FALSE(item->m_modifiable) << file.toStdString();
            EXPECT_FALSE(item->m_paramValues.isEmpty()) << file.toStdString();
            // Collects the whole content of one preset as a single string, for comparison with the
            // other presets of the filter.
            QString look;
            for (auto g = item->m_paramValues.constBegin(); g != item->m_paramValues.constEnd(); ++g)
                for (auto p = g.value().constBegin(); p != g.value().constEnd(); ++p) {
                    // For a group the table lacks, value() gives an empty set, so an unknown group
                    // fails here just as an unknown parameter does.
                    EXPECT_TRUE(known.value(g.key()).contains(p.key()))
                        << file.toStdString() << ": " << g.key().toStdString() << " / "
                        << p.key().toStdString();
                    // A number for a slider; a list's choice is its text.
                    bool number = false;
                    // toInt takes whole numbers only: "12" passes for any parameter, while "0.5"
                    // or "Hexagon" passes only where the table has a text entry.
                    p.value().toInt(&number);
                    EXPECT_TRUE(number || texts.contains(g.key() + p.key()))
                        << file.toStdString() << ": " << p.key().toStdString();
                    look += g.key() + p.key() + p.value();
                }
            looks << look;
        }
        // Equal strings collapse in the set. Three files of which two hold the same values give 2
        // looks against 3 files, and the check fails.
        EXPECT_EQ(looks.size(), files.size()) << filter.toStdString() << ": two presets look the same";
    }
    // No folder for a filter the table does not know.
    for (const QString& folder : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(filters.contains(folder)) << folder.toStdString();
    // The prompt was installed before the first read, so this covers the files of all filters.
    EXPECT_TRUE(prompt.boxes.isEmpty());
    NXPrompt::install(nullptr);
}

TEST(PresetThroughModule, SavedValuesComeBackWhenApplied) {
    RecordingPrompt prompt;
    NXPrompt::install(&prompt);
    QTemporaryDir filters, plugins, presets;
    {
        // QFile closes at the end of this block, so the script is complete on disk when the module
        // is built.
        QFile f(filters.path() + "/probe.js");
        ASSERT_TRUE(f.open(QFile::WriteOnly));
        // The script goes through encryptDecrypt before it is stored, as the module does not get
        // plain script text here. Latin-1 keeps one byte per character of the result.
        f.write(NXFilterLoader::encryptDecrypt(kScript).toLatin1());
    }
    NXFiltersAndEffectsModule module(nullptr, filters.path(), plugins.path(), "/masks", nullptr);
    const QFileInfo script = module.getFilterMap().value("Preset Probe");
    ASSERT_EQ(module.setupFilter(script), 1);
    // Later lookups depend on these exact keys, so the test stops here if the numbering differs.
    ASSERT_EQ(module.uiGroups().keys(), (QStringList{"1Aperture", "2Mask"}));

    // These values differ from the defaults and from the ones set after saving. Blur Amount goes
    // 0.1, 0.25, 0.9, so a final 0.25 can only have come from the preset.
    module.updateParamValue("1Aperture", "Blur Amount", 0.25);
    module.updateParamValue("1Aperture", "Shape", QString("Hexagon"));
    module.updateParamValue("1Aperture", "Tint", QString("RGB(255, 128, 0)"));
    module.updateParamValue("2Mask", "Feather", 40.0);

    PresetItem saved(nullptr, PresetItem::PresetItemType);
    saved.m_name = "Probe";
    saved.m_filterName = "Preset Probe";
    // The item is filled from a snapshot taken now; the later updates to the module must not reach
    // the file.
    saved.setParamsMap(module.uiGroupsSnapshot());
    const QString path = presets.path() + "/Probe.nxp";
    ASSERT_TRUE(PresetWriter(nullptr).writeXmlFile(path, &saved));
    qDeleteAll(saved.m_paramGroups);
    saved.m_paramGroups.clear();

    // The user moves on; the preset brings the saved values back, and only those.
    module.updateParamValue("1Aperture", "Blur Amount", 0.9);
    module.updateParamValue("1Aperture", "Shape", QString("Circle"));
    module.updateParamValue("1Aperture", "Tint", QString("RGB(1, 2, 3)"));
    module.updateParamValue("2Mask", "Feather", 70.0);

    NxPresets panel(nullptr, nullptr);
    // The reader is given the same filter name that was stored in the item, and it puts what it
    // reads into the panel.
    PresetReader reader("NuvexVistrel", "Preset Probe", &panel);
    ASSERT_EQ(reader.readFile(path), 1);
    // The panel was empty before the read, so row 0 is the preset just loaded. Applying is a
    // separate step: reading alone only fills the list.
    nxApplyPresetValues(static_cast<PresetItem*>(panel.presetList()->item(0)), &module);

    EXPECT_FLOAT_EQ(live(module, "1Aperture", "0Blur Amount").currentValue, 0.25f);
    EXPECT_EQ(live(module, "1Aperture", "1Shape").currentChoice, "Hexagon");
    // Checks the three colour parts together, since they are spread over fields that hold a range
    // and a value for a slider.
    const NXFilterParamDetails tint = live(module, "1Aperture", "2Tint");
    EXPECT_EQ(QVector<float>({tint.minValue, tint.maxValue, tint.currentValue}),
              QVector<float>({255, 128, 0}));
    EXPECT_FLOAT_EQ(live(module, "2Mask", "10Feather").currentValue, 70.0f);  // not kept in presets
    EXPECT_TRUE(prompt.boxes.isEmpty()) << prompt.boxes.join("|").toStdString();
    // The prompt lives on this test's stack, so it is taken out before it goes out of scope.
    NXPrompt::install(nullptr);
}
