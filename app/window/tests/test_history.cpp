// Parameter history, snapshots, presets applied to the filter and preferences.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "MyImageData.h"
#include "NxPreferencesDialog.h"
#include "NXEffect.h"
#include "ParamHistory.h"
#include "windowbench.h"
#include "windowfakes.h"

namespace {

// One group with a single slider value, allocated here and owned by the caller; the bench's
// destructor deletes it.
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

// Image data wired to a fake host and a fake module, with no window. The data member stands last,
// so it is built after the host it points to and destroyed before the planes, view and module it
// was given.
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

// Walks the request codes: 1 records, 2 undoes, 3 redoes, 0 leaves nothing to undo or redo, and
// the unknown 9 leaves the status as it was. With 0.1 and 0.5 recorded the status is 1; undo
// leaves one entry on each stack, so it becomes 2.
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
    // Restoring a state reruns the filter once; the two recordings before it ran nothing.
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

// With a capacity of 1000, the values 0 to 1004 are recorded and 0 to 4 fall out, so the stack
// holds 5 to 1004.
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
    // The newest value is capacity + 4, so one undo shows capacity + 3.
    EXPECT_FLOAT_EQ(b.value(), float(h->capacity() + 3));
    // undo() returns 0 once a single entry is left, which ends the loop on the oldest state kept.
    while (h->undo()) {
    }
    EXPECT_FLOAT_EQ(b.value(), 5.0f);
}

// The two newest recorded points in percent, newest first ("x,y x,y").
static std::string recordedPoints(MyMainWindow& w) {
    NXEffect* nx = w.m_module->scriptObject();
    return QString("%1,%2 %3,%4")
        .arg(nx->previousCenterPtX(0))
        .arg(nx->previousCenterPtY(0))
        .arg(nx->previousCenterPtX(1))
        .arg(nx->previousCenterPtY(1))
        .toStdString();
}

// The text of the filter's centre button.
static std::string centreButton(MyMainWindow& w, const CentreFilter& c) {
    // Matched by its beginning, since the text goes on with the position, as in " : (48,48)". With
    // no such button the result is empty and the caller's comparison fails.
    for (QPushButton* p : w.m_panelFrame->findChildren<QPushButton*>())
        if (p->text().startsWith(c.param)) return p->text().toStdString();
    return std::string();
}

// A placed centre is a change of its own: after Reset All put the centres in the middle, Undo
// gives the placed ones back, to the filter and on the button, and Redo the middle again.
TEST(ParamHistory, UndoAfterResetAllGivesThePlacedCentresBack) {
    for (const CentreFilter& c : kCentreFilters) {
        SCOPED_TRACE(c.filter);
        WindowBench b(300, 200, -1000, {{"THUMBVIEW_ON", false}}, NX_REAL_FILTERS);
        MyMainWindow& w = *b.window;
        ASSERT_TRUE(w.doPreProcessing(1));
        const QList<QListWidgetItem*> rows = w.filterList->findItems(c.filter, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        w.filterAtIndexSelected(w.filterList->row(rows.first()));
        // Each placement takes two calls: the first names the parameter, the second delivers the
        // point in image pixels. Two placements fill both recorded points with values away from
        // the middle.
        for (QPoint at : {QPoint(240, 150), QPoint(48, 48)}) {
            w.onSelectCenter(c.group, c.param);
            w.onPositionSelected(at);
        }
        const auto points = [&]() { return recordedPoints(w); };
        const auto button = [&]() { return centreButton(w, c); };
        // In a 300 x 200 picture (48,48) is 16% and 24%, and (240,150) is 80% and 75%; the later
        // placement comes first.
        ASSERT_EQ(points(), "16,24 80,75");

        w.doResetAll();
        EXPECT_EQ(points(), "50,50 50,50");
        EXPECT_EQ(w.m_module->centerPointX(), 150);

        // The first undo only reaches the equal twin, still in the middle; the second reaches the
        // placed points.
        w.undoToolButtonClicked();  // Reset All leaves two equal entries
        w.undoToolButtonClicked();
        EXPECT_EQ(points(), "16,24 80,75");
        EXPECT_EQ(w.m_module->centerPointX(), 48);
        EXPECT_EQ(w.m_module->centerPointY(), 48);
        EXPECT_EQ(button(), std::string(c.param) + " : (48,48)");

        // A single redo is enough here, because both of the reset's entries hold the middle.
        w.redoToolButtonClicked();
        EXPECT_EQ(points(), "50,50 50,50");
        EXPECT_EQ(button(), std::string(c.param) + " : (150,100)");
        EXPECT_TRUE(b.prompt.texts.isEmpty()) << b.prompt.texts.join("\n").toStdString();
    }
}

// A snapshot holds the centre its filter had: going back to it puts the placed points back, to
// the filter and on the button; a snapshot of another filter leaves the centre alone.
TEST(ParamHistory, ASnapshotGivesItsPlacedCentreBack) {
    // A failed ASSERT returns from this lambda only, not from the test that called it, and it
    // needs the lambda to return void.
    const auto select = [](MyMainWindow& w, const char* filter) {
        const QList<QListWidgetItem*> rows = w.filterList->findItems(filter, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        w.filterAtIndexSelected(w.filterList->row(rows.first()));
    };
    const auto pick = [](MyMainWindow& w, const CentreFilter& c, std::initializer_list<QPoint> at) {
        for (QPoint p : at) {
            w.onSelectCenter(c.group, c.param);
            w.onPositionSelected(p);
        }
    };
    for (const CentreFilter& c : kCentreFilters) {
        SCOPED_TRACE(c.filter);
        WindowBench b(300, 200, -1000, {{"THUMBVIEW_ON", false}}, NX_REAL_FILTERS);
        MyMainWindow& w = *b.window;
        ASSERT_TRUE(w.doPreProcessing(1));
        select(w, c.filter);
        pick(w, c, {QPoint(240, 150), QPoint(48, 48)});
        const auto points = [&]() { return recordedPoints(w); };
        const auto button = [&]() { return centreButton(w, c); };
        w.captureSnapshot();
        // Moves the centre after the snapshot was taken, so going back has something to change:
        // (270,180) is 90% and 90%, (150,20) is 50% and 10%.
        pick(w, c, {QPoint(150, 20), QPoint(270, 180)});
        ASSERT_EQ(points(), "90,90 50,10");

        w.gotoPrevSnap();
        EXPECT_EQ(points(), "16,24 80,75");
        EXPECT_EQ(w.m_module->centerPointX(), 48);
        EXPECT_EQ(w.m_module->centerPointY(), 48);
        EXPECT_EQ(button(), std::string(c.param) + " : (48,48)");

        // The other centre filter's snapshot: its values may apply, its centre does not.
        const CentreFilter& other = &c == &kCentreFilters[0] ? kCentreFilters[1] : kCentreFilters[0];
        select(w, other.filter);
        pick(w, other, {QPoint(30, 180), QPoint(210, 60)});
        w.gotoPrevSnap();
        // These are the points just placed for this filter, (210,60) as 70% and 30% and (30,180)
        // as 10% and 90%, not the 16,24 held by the snapshot.
        EXPECT_EQ(points(), "70,30 10,90");
        EXPECT_EQ(w.m_module->centerPointX(), 210);
        EXPECT_TRUE(b.prompt.texts.isEmpty()) << b.prompt.texts.join("\n").toStdString();
    }
}

// Opens the dialog twice, first on empty settings and then on a stored value. The guard comes
// first so that it outlives both dialogs and every settings access in the test.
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
    // Cancelling writes nothing, not even the defaults the boxes showed.
    EXPECT_TRUE(QSettings().allKeys().isEmpty());
    // A stored 2 reads as an unchecked box, and OK then saves it as 0.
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
    // This box was not touched, yet its default is written: a missing key would read as 0 here.
    EXPECT_EQ(s.value("USE_NUVEX_STYLE").toInt(), 1);
    EXPECT_TRUE(s.value("SHOW_PRESET_PREVIEW_AT_STARTUP").toBool());
}
