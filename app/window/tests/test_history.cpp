// Parameter history, snapshots, presets applied to the filter and preferences.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QSignalSpy>
#include <QToolButton>

#include "MyImageData.h"
#include "NxPreferencesDialog.h"
#include "ParamHistory.h"
#include "windowfakes.h"

namespace {

NXFilterParamGroup* sliderGroup(float value) {
    auto* g = new NXFilterParamGroup;
    g->name = "Blur";
    NXFilterParamDetails d;
    d.name = "Amount";
    d.type = "slider";
    d.currentValue = value;
    g->params["0Amount"] = d;
    return g;
}

struct HistoryBench {
    HistoryBench() : planes(32, 24), view(32, 24, QImage::Format_ARGB32) {
        host.view = &view;
        data.setup(planes.p(0), planes.p(1), planes.p(2), 64, 0x10, 32, 24, &view);
        data.setModule(&module);
        module.groups["1Blur"] = sliderGroup(0.1f);
    }
    ~HistoryBench() { qDeleteAll(module.groups); }
    void set(float v) { module.groups["1Blur"]->params["0Amount"].currentValue = v; }
    float value() { return module.groups["1Blur"]->params["0Amount"].currentValue; }
    HostPlanes planes;
    QImage view;
    FakeHost host;
    FakeModule module;
    MyImageData data{&host};
};

}  // namespace

TEST(ParamHistory, StatusBitsFollowUndoAndRedo) {
    HistoryBench b;
    QSignalSpy status(&b.data, &MyImageData::paramHistoryStatusChange);
    b.data.paramHistoryRequest(1);  // the first preset's state
    EXPECT_EQ(status.last()[0].toInt(), 0);
    b.set(0.5f);
    b.data.paramHistoryRequest(1);
    EXPECT_EQ(status.last()[0].toInt(), 1);
    b.data.paramHistoryRequest(2);
    EXPECT_EQ(status.last()[0].toInt(), 2);
    EXPECT_FLOAT_EQ(b.value(), 0.1f);
    EXPECT_EQ(b.module.runs, 1);
    b.data.paramHistoryRequest(3);
    EXPECT_EQ(status.last()[0].toInt(), 1);
    EXPECT_FLOAT_EQ(b.value(), 0.5f);
    b.data.paramHistoryRequest(2);
    b.set(0.7f);
    b.data.paramHistoryRequest(1);  // a new change drops the redo entry
    EXPECT_EQ(status.last()[0].toInt(), 1);
    b.data.paramHistoryRequest(9);
    EXPECT_EQ(status.last()[0].toInt(), 1);
    b.data.paramHistoryRequest(0);
    EXPECT_EQ(status.last()[0].toInt(), 0);
}

TEST(ParamHistory, AtCapacityTheOldestStateGoes) {
    HistoryBench b;
    ParamHistory* h = b.data.m_history_p;
    for (int i = 0; i < h->capacity() + 5; ++i) {
        b.set(float(i));
        b.data.paramHistoryRequest(1);
    }
    EXPECT_EQ(h->undoCount(), h->capacity());
    // The newest state is kept: one undo shows the state before it.
    b.data.paramHistoryRequest(2);
    EXPECT_FLOAT_EQ(b.value(), float(h->capacity() + 3));
    while (h->undo()) {
    }
    EXPECT_FLOAT_EQ(b.value(), 5.0f);
}

TEST(Preferences, DefaultsOkAndCancel) {
    SettingsGuard settings;
    {
        NxPreferencesDialog d;
        EXPECT_TRUE(d.m_tooltipBox->isChecked());
        EXPECT_FALSE(d.m_autoUpdateBox->isChecked());
        EXPECT_TRUE(d.m_styleBox->isChecked());
        EXPECT_FALSE(d.m_presetPreviewBox->isChecked());
        d.reject();
    }
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
    QSettings().setValue("ENABLE_TOOLTIP", 2);
    {
        NxPreferencesDialog d;
        EXPECT_FALSE(d.m_tooltipBox->isChecked());
        d.m_presetPreviewBox->setChecked(true);
        d.okClicked();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    QSettings s;
    EXPECT_EQ(s.value("ENABLE_TOOLTIP").toInt(), 0);
    EXPECT_EQ(s.value("ENABLE_AUTOUPD").toInt(), 0);
    EXPECT_EQ(s.value("USE_NUVEX_STYLE").toInt(), 1);
    EXPECT_TRUE(s.value("SHOW_PRESET_PREVIEW_AT_STARTUP").toBool());
}
