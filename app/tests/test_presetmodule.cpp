// A preset saved from a filter's live values, written, read back and applied through the real
// filter module gives the filter the same values again.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include "NXFilterLoader.h"
#include "NXFiltersAndEffectsModule.h"
#include "NXPrompt.h"
#include "NxPresetLinks.h"
#include "NxPresets.h"
#include "PresetItem.h"
#include "PresetReader.h"
#include "PresetWriter.h"

namespace {

// Keeps the text of plain messages so the test can prove that none appeared. Its file dialog
// answers with an empty name at once, so nothing waits for a user.
class QuietPrompt : public NXPrompt {
public:
    QStringList boxes;
    void message(Kind, const QString&, const QString& text) override { boxes << text; }
    QString openFileName(const QString&, const QString&, const QString&) override { return QString(); }
};

// Aperture and Mask differ in the third argument of addUIGroup: Mask passes false, and its Feather
// value is the one the test expects a preset to leave alone.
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

// Returns a copy of the details, so call it again after a change. Keys carry a number in front:
// the first group is "1Aperture" with "0Blur Amount", "1Shape" and "2Tint", while the second
// group's first parameter is "10Feather". The group has to exist, because the looked-up pointer is
// dereferenced.
NXFilterParamDetails live(NXFiltersAndEffectsModule& m, const QString& group, const QString& key) {
    return m.uiGroups().value(group)->params.value(key);
}

}  // namespace

TEST(PresetThroughModule, SavedValuesComeBackWhenApplied) {
    QuietPrompt prompt;
    NXPrompt::install(&prompt);
    QTemporaryDir filters, plugins, presets;
    {
        // The inner scope closes the file, which flushes it to disk before the module looks in the
        // folder.
        QFile f(filters.path() + "/probe.js");
        ASSERT_TRUE(f.open(QFile::WriteOnly));
        f.write(NXFilterLoader::encryptDecrypt(kScript).toLatin1());
    }
    NXFiltersAndEffectsModule module(nullptr, filters.path(), plugins.path(), "/masks", nullptr);
    // The map is keyed by the NX.filtername set in the script, not by the file name probe.js.
    const QFileInfo script = module.getFilterMap().value("Preset Probe");
    ASSERT_EQ(module.setupFilter(script), 1);
    ASSERT_EQ(module.uiGroups().keys(), (QStringList{"1Aperture", "2Mask"}));

    // Updates take the numbered group key but the plain parameter name; reading through live()
    // needs the numbered parameter key as well.
    module.updateParamValue("1Aperture", "Blur Amount", 0.25);
    module.updateParamValue("1Aperture", "Shape", QString("Hexagon"));
    module.updateParamValue("1Aperture", "Tint", QString("RGB(255, 128, 0)"));
    module.updateParamValue("2Mask", "Feather", 40.0);

    PresetItem saved(nullptr, PresetItem::PresetItemType);
    saved.m_name = "Probe";
    saved.m_filterName = "Preset Probe";
    saved.setParamsMap(module.uiGroupsSnapshot());
    const QString path = presets.path() + "/Probe.nxp";
    ASSERT_TRUE(PresetWriter(nullptr).writeXmlFile(path, &saved));
    // The groups that setParamsMap left in the item are freed here by the test, after the writer
    // has used them. Clearing the list leaves no dangling pointers behind.
    qDeleteAll(saved.m_paramGroups);
    saved.m_paramGroups.clear();

    // The user moves on; the preset brings the saved values back, and only those.
    module.updateParamValue("1Aperture", "Blur Amount", 0.9);
    module.updateParamValue("1Aperture", "Shape", QString("Circle"));
    module.updateParamValue("1Aperture", "Tint", QString("RGB(1, 2, 3)"));
    module.updateParamValue("2Mask", "Feather", 70.0);

    NxPresets panel(nullptr, nullptr);
    PresetReader reader("NuvexVistrel", "Preset Probe", &panel);
    ASSERT_EQ(reader.readFile(path), 1);
    nxApplyPresetValues(static_cast<PresetItem*>(panel.presetList()->item(0)), &module);

    EXPECT_FLOAT_EQ(live(module, "1Aperture", "0Blur Amount").currentValue, 0.25f);
    EXPECT_EQ(live(module, "1Aperture", "1Shape").currentChoice, "Hexagon");
    // A colour has no field of its own: red, green and blue sit in minValue, maxValue and
    // currentValue, so "RGB(255, 128, 0)" reads back as 255, 128, 0.
    const NXFilterParamDetails tint = live(module, "1Aperture", "2Tint");
    EXPECT_EQ(QVector<float>({tint.minValue, tint.maxValue, tint.currentValue}),
              QVector<float>({255, 128, 0}));
    EXPECT_FLOAT_EQ(live(module, "2Mask", "10Feather").currentValue, 70.0f);  // not kept in presets
    EXPECT_TRUE(prompt.boxes.isEmpty()) << prompt.boxes.join("|").toStdString();
    NXPrompt::install(nullptr);
}
