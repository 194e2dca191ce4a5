// The window's engine holder conversion, its copy of the settings sent to the host, failures
// caught where signals reach the engine, Apply and run endings, and hostile stored settings.
#include <gtest/gtest.h>

#include <QFile>
#include <QHelpEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSplitter>
#include <QToolButton>
#include <functional>
#include <lcms2.h>
#include <vector>

#include "NXFilterUI.h"
#include "NXFiltersAndEffectsModule.h"
#include "NXEffectInterface.h"
#include "NxPresets.h"
#include "ParamHistory.h"
#include "nxeffects.h"
#include "windowbench.h"

namespace {

// A widget without a cursor of its own reports its parent's shape through cursor(), so the
// attribute is tested first. Only a busy cursor set on this very widget counts.
bool busy(QWidget* w) { return w->testAttribute(Qt::WA_SetCursor) && w->cursor().shape() == Qt::BusyCursor; }

}  // namespace

// The conversion call is expected to return 0 and leave the target pixels alone, yet the profile
// it looked up stays in the holder with its size. The last check compares the whole buffer with
// its fill pattern, so a single written byte would fail it.
TEST(EngineHolder, HostImageConversionLooksUpTheDisplayProfileOnly) {
    SettingsGuard settings;
    QTemporaryDir dir;
    const QString icc = dir.path() + "/display.icc";
    QFile f(icc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    // With a null buffer lcms only reports how many bytes the profile needs. The second call then
    // fills an array of exactly that size.
    cmsSaveProfileToMem(srgb, nullptr, &size);
    QByteArray profile(int(size), '\0');
    cmsSaveProfileToMem(srgb, profile.data(), &size);
    cmsCloseProfile(srgb);
    f.write(profile);
    f.close();
    // The path is stored before the holder is created, so the lookup finds it whether it takes
    // place at construction or during the call.
    QSettings().setValue("DISPLAY_ICC_FILE", icc);
    NxImProc holder;
    // The target holds 4 bytes for each of 4 by 3 pixels, 48 bytes with 16 per row. The source
    // holds 3 bytes per pixel, 36 bytes with 12 per row. These are the row sizes passed below.
    std::vector<uchar> bgra(4 * 4 * 3, 0xAB);
    std::vector<uchar> rgb(3 * 4 * 3, 0x10);
    NXPSImage ps{1, rgb.data(), 12, 4, 3};
    EXPECT_EQ(holder.PS2QImage(nullptr, &ps, bgra.data(), 16, 4, 3, 1.0f), 0);
    EXPECT_EQ(holder.m_monitorProfileSize, profile.size());
    EXPECT_NE(holder.m_monitorProfile, nullptr);
    EXPECT_EQ(bgra, std::vector<uchar>(4 * 4 * 3, 0xAB));
}

TEST(Window, SettingsSentToTheHostKeepTheSnapshotAsCurrentGroups) {
    WindowBench b;
    MyMainWindow& w = *b.window;
    w.filterAtIndexSelected(1);
    // The map is copied here, before the save, so the module's own group pointers remain at hand
    // for comparison once the window has put its copies in place.
    const auto live = w.m_filterModule->uiGroups();
    ASSERT_FALSE(live.isEmpty());
    ASSERT_EQ(w.currentGroups, live);
    w.saveCurrentSettings();
    ASSERT_EQ(w.currentGroups.keys(), live.keys());
    for (auto it = live.begin(); it != live.end(); ++it) {
        NXFilterParamGroup* kept = w.currentGroups.value(it.key());
        ASSERT_NE(kept, nullptr);
        EXPECT_NE(kept, it.value());  // the window's own copy, not the module's group
        EXPECT_EQ(kept->name, it.value()->name);
        EXPECT_EQ(kept->params.keys(), it.value()->params.keys());
    }
    // A second save and a new selection replace the copies (the window releases the old ones).
    w.saveCurrentSettings();
    // The maps hold pointers, so they compare equal only if the window has gone back to the
    // module's own groups. A copy left over from the save would fail here even with identical
    // contents.
    w.filterAtIndexSelected(0);
    EXPECT_EQ(w.currentGroups, w.m_filterModule->uiGroups());
}

// Each case gets a fresh bench, so a history entry or message from one action can't satisfy the
// checks of the next. The actions differ in how they reach the engine, but all must end alike: no
// exception, a report to the user and no busy cursor.
TEST(Window, EngineFailuresStopWhereSignalsReachTheImageData) {
    struct Case {
        const char* name;
        std::function<void(FakeBench&)> act;
    } cases[] = {{"undo",
                  [](FakeBench& b) {
                      // Two requests give the history a step to go back to. One undo then lands on
                      // the oldest entry, which is why undo must be disabled and redo enabled
                      // afterwards.
                      b.window->m_imageData->paramHistoryRequest(1);
                      b.window->m_imageData->paramHistoryRequest(1);
                      b.window->undoToolButtonClicked();
                      // The buttons follow the history although the rerun failed.
                      EXPECT_FALSE(b.window->m_undoButton->isEnabled());
                      EXPECT_TRUE(b.window->m_redoButton->isEnabled());
                  }},
                 {"redo",
                  [](FakeBench& b) {
                      b.window->m_imageData->paramHistoryRequest(1);
                      b.window->m_imageData->paramHistoryRequest(1);
                      // The hook is taken off while the history steps back to set up the redo, and
                      // put back before the click. The failure under test then comes from the redo
                      // itself and not from its preparation.
                      const auto failing = b.module.onRun;
                      b.module.onRun = nullptr;
                      b.window->m_imageData->m_history_p->undo();
                      b.module.onRun = failing;
                      b.window->redoToolButtonClicked();
                      EXPECT_TRUE(b.window->m_undoButton->isEnabled());
                      EXPECT_FALSE(b.window->m_redoButton->isEnabled());
                  }},
                 {"left panel",
                  [](FakeBench& b) {
                      // A failing ASSERT returns from the lambda only, so the loop's own checks
                      // still run for this case.
                      ASSERT_FALSE(b.window->m_leftPanelHidden);
                      b.window->moveLeftSplitter();
                  }},
                 {"overlay colour", [](FakeBench& b) {
                      b.prompt.picked = QColor(10, 20, 30);
                      b.window->doChangeBGColor();
                      // Index 1 is the green part whether red or blue comes first, so 20 is
                      // expected without relying on the channel order.
                      EXPECT_EQ(b.window->m_imageData->m_overlayColor[1], 20);
                  }}};
    for (const Case& c : cases) {
        FakeBench b;
        b.window->m_imageData->m_viewMode = 3;
        b.unconvertibleOutput();
        // Any cursor left from setting up the bench is cleared, so the check after the action
        // tells only what the action left behind.
        b.window->unsetCursor();
        EXPECT_NO_THROW(c.act(b)) << c.name;
        // At least one run proves that the action got as far as the engine. Without this, an
        // action that did nothing would also pass as not throwing.
        EXPECT_GE(b.module.runs, 1) << c.name;
        EXPECT_TRUE(b.reported()) << c.name << ": " << b.prompt.texts.join(" / ").toStdString();
        EXPECT_FALSE(busy(b.window.get())) << c.name;
        b.emptyOutput();
    }
}

// The hook allocates real planes in the first output and the module then reports failure. After
// that the window must hold no final output and must not count the effect as applied.
TEST(Window, FailedApplyReleasesTheFullSizeOutput) {
    FakeBench b;
    b.module.result = NXFS_FUNC_FAILED;
    b.module.onRun = [&b]() {
        // What an engine step leaves behind before it fails: full-size planes.
        ASSERT_GT(nxNXPImageReAlloc(b.module.outputs.value(0), IMTYPE_16S, 640, 480, 3), 0);
    };
    b.window->doApplyEffect();
    EXPECT_EQ(b.module.runs, 1);
    EXPECT_EQ(b.window->m_imageData->m_finalOut_p, nullptr);
    EXPECT_FALSE(b.window->m_effectApplied);
}

TEST(Window, RefusedPanelRequestAnnouncesNoResult) {
    WindowBench b(160, 120);
    MyMainWindow& w = *b.window;
    w.m_windowReady = true;
    w.filterAtIndexSelected(0);
    ASSERT_EQ(w.callDoFilter(), 1);  // a preview exists: its output record holds pixels
    NXFiltersAndEffectsModule* module = w.m_module;
    // The state is set by hand, with no engine work behind it, so the request below meets a run
    // that can't finish in the meantime.
    module->updateFEState(NXFiltersAndEffectsModule::FE_RUN_START);  // a run is under way
    // Magenta serves as a marker. If the refused request were shown as a result, the picture still
    // held in the output record would be drawn over it.
    w.m_viewImages[0]->fill(Qt::magenta);
    w.setCursor(Qt::BusyCursor);
    // The spy is created after the first, successful run, so its count covers the refused request
    // alone.
    QSignalSpy done(module, &NXFiltersAndEffectsModule::filterProcessingDone);
    module->filterUI()->doFilter();  // what a slider moved during the run asks for
    EXPECT_EQ(done.count(), 0);
    EXPECT_EQ(w.m_viewImages[0]->pixel(80, 60), QColor(Qt::magenta).rgb());
    // The cursor belongs to the run still under way, so refusing a second request must not clear
    // it.
    EXPECT_TRUE(busy(&w));
    EXPECT_EQ(module->feState(), int(NXFiltersAndEffectsModule::FE_CANCELLING));
    // Ends the run that was started by hand, so the module is not destroyed in the cancelling
    // state.
    module->updateFEState(NXFiltersAndEffectsModule::FE_RUN_END);
}

// The cursor is checked on two routes: a direct run that returns when finished, and a panel run
// whose start and end arrive as separate calls. An empty output must not keep either from clearing
// it.
TEST(Window, CompletedRunWithAnEmptyOutputRestoresTheCursor) {
    FakeBench b;
    MyMainWindow& w = *b.window;
    b.emptyOutput();
    EXPECT_EQ(w.callDoFilter(), 1);
    EXPECT_EQ(b.module.runs, 1);
    EXPECT_FALSE(busy(&w));
    w.handleFilterUIChanged();  // the panel's run starts
    ASSERT_TRUE(busy(&w));
    w.m_module->filterDone(1);  // and ends with nothing to show
    EXPECT_FALSE(busy(&w));
}

TEST(Window, HostileStoredSettingsFallBackToTheirDefaults) {
    // A place far off any screen and larger than it.
    QByteArray farAway;
    {
        SettingsGuard settings;
        // The bytes come from Qt's own saveGeometry, so they are well formed and only the position
        // and size in them are unusable. A malformed array would be refused by Qt and would not
        // test the window's handling.
        QWidget probe;
        probe.setGeometry(30000, 20000, 9000, 7000);
        farAway = probe.saveGeometry();
    }
    WindowBench b(64, 48, -1000,
                  {{"geometry", farAway},
                   {"rightPanelHidden", "perhaps"},
                   {"leftPanelHidden", ""},
                   {"ENABLE_TOOLTIP", QStringList{"a", "b"}},
                   {"THUMBVIEW_ON", ""},
                   {"SHOW_PRESET_PREVIEW_AT_STARTUP", "true"},
                   {"LastUsedFilterIndex", qlonglong(4294967297LL)},
                   {"BG_COLOR", "#12"}});
    MyMainWindow& w = *b.window;
    const QRect avail = w.screen()->availableGeometry();
    EXPECT_TRUE(avail.contains(w.geometry())) << w.geometry().x() << "," << w.geometry().y();
    EXPECT_FALSE(w.m_rightPanelHidden);
    EXPECT_FALSE(w.m_leftPanelHidden);
    // An event filter that returns true swallows the event. False therefore means that the tooltip
    // is let through.
    QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    EXPECT_FALSE(w.eventFilter(w.m_okButton, &tip));  // tooltips stay on
    EXPECT_TRUE(w.m_presets->thumbViewOn());
    // The stored 4294967297 is 2^32 + 1, and its low 32 bits alone would give 1. It has to be seen
    // as out of range before it is narrowed, which leads to row 0.
    EXPECT_EQ(w.filterList->currentRow(), 0);  // not row 1 from a cut-off number
    EXPECT_EQ(w.m_currentFilterName, w.filterList->item(0)->text());
    // "#12" has too few digits for a colour name Qt accepts, so the overlay keeps 0 here.
    EXPECT_EQ(w.m_imageData->m_overlayColor[0], 0);

    // The values the settings are written as still read back.
    struct Flag {
        QVariant stored;
        bool expected;
    } flags[] = {{true, true}, {false, false}, {"true", true}, {"false", false},
                 {1, true},    {0, false},     {"2", true}};
    // The same window is asked after each write, so the setting must be read when the event
    // arrives and not just at startup. The result is the inverse of the flag: a stored 0 means
    // tooltips off, so the filter returns true.
    for (const Flag& f : flags) {
        QSettings().setValue("ENABLE_TOOLTIP", f.stored);
        EXPECT_EQ(w.eventFilter(w.m_okButton, &tip), !f.expected) << f.stored.toString().toStdString();
    }
}

TEST(Window, FailedThumbnailConversionLeavesThePictureAndDoesNotThrow) {
    FakeBench b;
    b.unconvertibleOutput();
    MyImageData& d = *b.window->m_imageData;
    d.setupIOImagesThumb(240, 180, 4);
    QPixmap picture(4, 4);
    picture.fill(Qt::red);
    // Starting at -1 tells a call that threw, and so never assigned rc, from one that returned 0.
    int rc = -1;
    EXPECT_NO_THROW(rc = d.doFilterForThumb(QFileInfo(), nullptr, &picture));
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(picture.toImage().pixel(0, 0), QColor(Qt::red).rgb());
    NXPImage* out = d.m_thumbOut_p;
    out->numPlane = out->width = out->height = 0;
}
