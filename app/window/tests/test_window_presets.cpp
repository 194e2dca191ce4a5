// Presets applied by the window without a click: the preset's filter becomes the current
// filter before its values go in.
#include <gtest/gtest.h>

#include <QListWidget>
#include <memory>

#include "MyMainWindow.h"
#include "NxPresets.h"
#include "PresetItem.h"
#include "PresetWriter.h"
#include "windowbench.h"

namespace {

// A window over a small image with the test filters: 0 "Filter - Warmth", 1 "Lens - Creative
// Blur", 2 "Zz - Broken"; the first is selected.
struct PresetWindow : WindowBench {
    PresetWindow() : WindowBench(64, 48) {}
    float live(const QString& group, const QString& name) {
        const NXFilterParamGroup* g = window->m_filterModule->uiGroups().value(group, nullptr);
        if (!g) return -12345;
        for (const NXFilterParamDetails& d : g->params)
            if (d.name == name) return d.currentValue;
        return -12345;
    }
};

PresetItem* blurPreset(const QString& filter) {
    auto* item = new PresetItem(nullptr, PresetItem::PresetItemType);
    item->m_name = "Wide";
    item->m_filterName = filter;
    item->m_paramValues["1Blur"]["Amount"] = "250";
    item->m_paramValues["1Blur"]["Aperture Size"] = "500000";  // declared 11..201
    return item;
}

}  // namespace

// The preset's filter becomes the current one before its values go in, so that neither they
// nor the run that follows land in whatever filter was current.
TEST(WindowPresets, SilentPresetSelectsItsFilterFirst) {
    PresetWindow b;
    MyMainWindow& w = *b.window;
    ASSERT_EQ(w.m_currentFilterName, "Filter - Warmth");
    std::unique_ptr<PresetItem> item(blurPreset("Lens - Creative Blur"));
    w.applyPresetSilent(item.get());
    EXPECT_EQ(w.m_currentFilterName, "Lens - Creative Blur");
    EXPECT_EQ(w.m_currentFilterFile.fileName(), "CreativeBlur.js");
    EXPECT_EQ(w.filterList->currentItem()->text(), "Lens - Creative Blur");
    EXPECT_FLOAT_EQ(b.live("1Blur", "Amount"), 0.25f);
    EXPECT_FLOAT_EQ(b.live("1Blur", "Aperture Size"), 201.0f);

    // A filter the program does not have: nothing is applied anywhere.
    std::unique_ptr<PresetItem> stray(blurPreset("Lens - Nowhere"));
    stray->m_paramValues["1Blur"]["Amount"] = "900";
    w.applyPresetSilent(stray.get());
    EXPECT_EQ(w.m_currentFilterName, "Lens - Creative Blur");
    EXPECT_FLOAT_EQ(b.live("1Blur", "Amount"), 0.25f);
}

// Through the panel: the last-used settings of another filter come back into that filter, and
// the row they were read from goes with the list the selection reloads.
TEST(WindowPresets, LastUsedSettingsComeBackIntoTheirFilter) {
    PresetWindow b;
    MyMainWindow& w = *b.window;
    const QString folder = b.dir.path() + "/last";
    QDir().mkpath(folder);
    std::unique_ptr<PresetItem> item(blurPreset("Lens - Creative Blur"));
    PresetWriter writer(nullptr);
    ASSERT_TRUE(writer.writeXmlFile(folder + "/LastUsedFilterSettings.nxp", item.get()));
    QSettings().setValue("LAST_USED_FILTER", "Lens - Creative Blur");
    w.m_presets->applySavedSettingsPreset(folder);
    EXPECT_EQ(w.m_currentFilterName, "Lens - Creative Blur");
    EXPECT_FLOAT_EQ(b.live("1Blur", "Amount"), 0.25f);
    EXPECT_FLOAT_EQ(b.live("1Blur", "Aperture Size"), 201.0f);
}
