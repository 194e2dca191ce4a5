// What a user meets first: the After view at start, the keep and cut mask in a mask file, the
// window's keys after a click in a list, the hints of the status line and the depth label.
#include <gtest/gtest.h>

#include <cstring>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "MyMainWindow.h"
#include "NXScriptWatchdog.h"
#include "NxPresets.h"
#include "NxSlider.h"
#include "NxSmartBrushWidget.h"
#include "PresetItem.h"
#include "nxpaths.h"
#include "windowbench.h"

namespace {

// Share of sampled pixels where the first view differs from the photograph.
double changedShare(MyMainWindow& w) {
    const QImage* source = w.m_imageData->m_image_p;
    const QImage* view = w.m_viewImages[0];
    int changed = 0, all = 0;
    for (int y = 0; y < source->height(); y += 7)
        for (int x = 0; x < source->width(); x += 5, ++all)
            changed += view->pixel(x, y) != source->pixel(x, y);
    return double(changed) / all;
}

int rowOf(MyMainWindow& w, const QString& name) {
    const QList<QListWidgetItem*> rows = w.filterList->findItems(name, Qt::MatchExactly);
    return rows.isEmpty() ? -1 : w.filterList->row(rows.first());
}

}  // namespace

// The After view is lit from the start, so it must show the last used filter's result and not
// the photograph; the filter list stays where the last used filter put it.
TEST(WindowStart, TheFirstAfterViewShowsTheLastUsedFiltersResult) {
    WindowBench b(160, 120, 0);  // "Filter - Warmth" brightens every pixel
    MyMainWindow& w = *b.window;
    EXPECT_EQ(changedShare(w), 0.0);
    ASSERT_TRUE(w.doPreProcessing(1));
    EXPECT_EQ(w.m_currentFilterName, "Filter - Warmth");
    EXPECT_TRUE(w.m_afterButton->isChecked());
    EXPECT_GT(changedShare(w), 0.9);
    EXPECT_EQ(w.m_imageData->m_viewMode, 3);
}

// Keep and cut strokes are the mask itself (the alpha image): Save Mask writes them, in the
// mask file's coding (CUT black), and Load Mask gives them back, also to the strokes that follow.
TEST(WindowMasks, SaveMaskOfKeepAndCutStrokesWritesThePaintedMask) {
    WindowBench b(96, 64, -1000, {}, NX_REAL_FILTERS);
    MyMainWindow& w = *b.window;
    const int row = rowOf(w, "xF Add Vignette - Use Saved Mask");
    ASSERT_GE(row, 0);
    w.filterAtIndexSelected(row);
    ASSERT_TRUE(w.m_hasMaskTools);
    ASSERT_EQ(w.m_maskToolType, "masktools");
    MyImageData& data = *w.m_imageData;
    QRect all(0, 0, 96, 64);
    data.setInRectDec(all, 1);
    // A KEEP stroke across the top, a CUT stroke across the bottom, radius 2.
    QPoint k0(10, 10), k1(80, 10), c0(10, 50), c1(80, 50);
    data.drawAlphaLine(k0, k1, 2, 1, 10);
    data.drawAlphaLine(c0, c1, 2, 0, 10);
    data.onStarMaskUpdated();
    ASSERT_EQ(data.m_alpha_p->pixelIndex(40, 10), 255);
    ASSERT_EQ(data.m_alpha_p->pixelIndex(40, 50), 1);

    b.prompt.saveName = b.dir.path() + "/painted.tiff";
    w.doSaveAlpha();
    EXPECT_TRUE(b.prompt.texts.isEmpty()) << b.prompt.texts.join("\n").toStdString();
    const QImage stored(b.prompt.saveName);
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(qGray(stored.pixel(40, 10)), 255);  // kept
    EXPECT_EQ(qGray(stored.pixel(40, 50)), 0);    // cut, stored black
    EXPECT_EQ(qGray(stored.pixel(40, 30)), 127);  // not painted

    // A fresh, unpainted mask; loading the file brings the strokes back.
    data.m_brush_p->fill(127);
    data.m_alpha_p->fill(127);
    b.prompt.openName = b.prompt.saveName;
    w.doLoadAlpha();
    EXPECT_EQ(data.m_alpha_p->pixelIndex(40, 10), 255);
    EXPECT_EQ(data.m_alpha_p->pixelIndex(40, 50), 1);
    EXPECT_EQ(data.m_alpha_p->pixelIndex(40, 30), 127);
    // The next stroke goes on from the loaded mask instead of wiping it.
    QPoint m0(40, 30), m1(41, 30);
    data.drawAlphaLine(m0, m1, 1, 1, 10);
    data.onStarMaskUpdated();
    EXPECT_EQ(data.m_alpha_p->pixelIndex(40, 30), 255);
    EXPECT_EQ(data.m_alpha_p->pixelIndex(40, 10), 255);
    EXPECT_EQ(data.m_alpha_p->pixelIndex(40, 50), 1);
}

// A filter that computes its mask keeps the trimap save: the depth map of the smart brush.
TEST(WindowMasks, SaveMaskOfADepthFilterWritesTheDepthMap) {
    WindowBench b(96, 64, -1000, {}, NX_REAL_FILTERS);
    MyMainWindow& w = *b.window;
    const int row = rowOf(w, "Bokeh - Selective");
    ASSERT_GE(row, 0);
    w.filterAtIndexSelected(row);
    ASSERT_EQ(w.m_maskToolType, "smartmasktool");
    MyImageData& data = *w.m_imageData;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) data.m_trimap_p->scanLine(y)[x] = uchar(x < 48 ? 40 : 200);
    data.m_alpha_p->fill(255);
    b.prompt.saveName = b.dir.path() + "/depth.tiff";
    w.doSaveAlpha();
    const QImage stored(b.prompt.saveName);
    ASSERT_FALSE(stored.isNull());
    EXPECT_EQ(qGray(stored.pixel(10, 10)), 40);
    EXPECT_EQ(qGray(stored.pixel(90, 10)), 200);
}

// A click on a preset or an effect leaves the focus in its list; the window's keys still work
// there: S takes a snapshot, + zooms in.
TEST(WindowKeys, SnapshotAndZoomKeysWorkAfterAClickInAList) {
    WindowBench b(640, 480, 0);
    MyMainWindow& w = *b.window;
    w.show();
    ASSERT_TRUE(w.doPreProcessing(1));
    QListWidget* presets = w.m_presets->presetList();
    auto* preset = new PresetItem(presets, PresetItem::PresetItemType);
    preset->setText("Snap Me");
    preset->m_paramValues["Warmth"]["Brightness"] = "500";
    QApplication::setActiveWindow(&w);
    for (QListWidget* list : {presets, w.filterList}) {
        const QRect cell = list->visualItemRect(list->item(0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
        list->setFocus(Qt::MouseFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), list);
        const int snapshots = w.m_snapshots.size();
        QTest::keyClick(list, Qt::Key_S);
        EXPECT_EQ(w.m_snapshots.size(), snapshots + 1) << list->objectName().toStdString();
        const double zoom = w.firstCanvas()->m_zoom;
        QTest::keyClick(list, Qt::Key_Plus);
        EXPECT_GT(w.firstCanvas()->m_zoom, zoom);
        w.firstCanvas()->setZoom(0.0);
    }
}

// Return in the effect list selects the highlighted effect, as a click on it would.
TEST(WindowKeys, ReturnInTheEffectListSelectsTheHighlightedEffect) {
    WindowBench b(160, 120, 0);
    MyMainWindow& w = *b.window;
    w.show();
    ASSERT_TRUE(w.doPreProcessing(1));
    ASSERT_EQ(w.m_currentFilterName, "Filter - Warmth");
    QApplication::setActiveWindow(&w);
    const int other = rowOf(w, "Lens - Creative Blur");
    ASSERT_GE(other, 0);
    w.filterList->setFocus(Qt::OtherFocusReason);
    w.filterList->setCurrentRow(other);
    ASSERT_EQ(QApplication::focusWidget(), w.filterList);
    ASSERT_EQ(w.m_currentFilterName, "Filter - Warmth");
    QTest::keyClick(w.filterList, Qt::Key_Return);
    EXPECT_EQ(w.m_currentFilterName, "Lens - Creative Blur");
    // Away from the list Return selects nothing.
    w.filterList->setCurrentRow(rowOf(w, "Filter - Warmth"));
    w.firstCanvas()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(w.firstCanvas(), Qt::Key_Return);
    EXPECT_EQ(w.m_currentFilterName, "Lens - Creative Blur");
}

// The first change after start can be undone, as after a selection: the start records the
// state it shows as the first history entry.
TEST(WindowStart, TheFirstChangeAfterStartCanBeUndone) {
    for (int runMode : {1, 2}) {
        WindowBench b(160, 120, 0);
        MyMainWindow& w = *b.window;
        b.record.filterRow = rowOf(w, "Filter - Warmth");
        w.show();
        ASSERT_TRUE(w.doPreProcessing(runMode));
        ASSERT_EQ(w.m_currentFilterName, "Filter - Warmth");
        EXPECT_FALSE(w.m_undoButton->isEnabled()) << runMode;
        const QList<NxSlider*> sliders = w.m_panelHolder->findChildren<NxSlider*>();
        ASSERT_EQ(sliders.size(), 1);
        NxSlider* slider = sliders.first();
        const double shown = slider->value();
        QSlider* handle = slider->findChild<QSlider*>();
        ASSERT_NE(handle, nullptr);
        handle->setSliderDown(true);
        handle->setValue(slider->positionOf(shown + 0.25));
        handle->setSliderDown(false);
        ASSERT_NE(slider->value(), shown);
        EXPECT_TRUE(w.m_undoButton->isEnabled()) << runMode;
        w.m_undoButton->click();
        EXPECT_NEAR(slider->value(), shown, 1e-6) << runMode;
        EXPECT_FALSE(w.m_undoButton->isEnabled()) << runMode;
        EXPECT_TRUE(w.m_redoButton->isEnabled()) << runMode;
    }
}

// The status line after a selection says what the effect needs: a depth map it cannot do
// without, one it can, or a keep and cut mask not painted yet.
TEST(WindowHints, SelectionSaysWhatTheEffectNeeds) {
    WindowBench b(96, 64, -1000, {}, NX_REAL_FILTERS);
    MyMainWindow& w = *b.window;
    struct Case {
        const char* filter;
        const char* starts;
    } cases[] = {{"Bokeh - Selective", "Selected effect needs a depth map"},
                 {"Filter - Fog", "Selected effect works without a depth map"},
                 {"xF Add Vignette - Use Saved Mask", "No mask yet: paint Add (KEEP)"},
                 {"Filter - Warmth", ""}};
    for (const Case& c : cases) {
        const int row = rowOf(w, c.filter);
        ASSERT_GE(row, 0) << c.filter;
        w.filterAtIndexSelected(row);
        const QString tip = w.m_statusLabel->text();
        if (*c.starts)
            EXPECT_TRUE(tip.startsWith(c.starts)) << c.filter << ": " << tip.toStdString();
        else
            EXPECT_TRUE(tip.isEmpty()) << c.filter << ": " << tip.toStdString();
    }
    // Once strokes make a mask, the keep and cut hint is not shown again.
    const int row = rowOf(w, "xF Add Vignette - Use Saved Mask");
    w.filterAtIndexSelected(row);
    w.m_imageData->m_alpha_p->scanLine(5)[5] = 255;
    w.filterAtIndexSelected(row);
    EXPECT_FALSE(w.m_statusLabel->text().startsWith("No mask yet")) << w.m_statusLabel->text().toStdString();
}

// The depth slider's name shows whole beside every value, three digits included.
TEST(WindowLook, DepthValueLabelShowsWholeAtThreeDigits) {
    NxSmartBrushWidget panel(nullptr);
    panel.show();
    QApplication::processEvents();
    NxSlider* depth = panel.depthSlider();
    for (double v : {0.0, 64.0, 128.0, 255.0}) {
        depth->updateSlider(v);
        QApplication::processEvents();
        const QLabel* name = nullptr;
        for (QLabel* l : depth->findChildren<QLabel*>())
            if (l->text().startsWith("Depth")) name = l;
        ASSERT_NE(name, nullptr) << v;
        EXPECT_EQ(name->text(), "Depth Value (Near to Far)") << v;
        EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(name->text())) << v;
    }
}

// Back from two views to one, the view shows the result again and the lit button says so
// (the split had lit Before for the left view).
TEST(WindowViews, BackToOneViewLightsAfterOverTheResult) {
    WindowBench b(160, 120, 0);  // "Filter - Warmth" brightens every pixel
    MyMainWindow& w = *b.window;
    ASSERT_TRUE(w.doPreProcessing(1));
    w.doSplitView(1);
    ASSERT_EQ(w.m_viewCount, 2);
    EXPECT_TRUE(w.m_beforeButton->isChecked());
    w.doSplitView(0);
    QApplication::processEvents();
    ASSERT_EQ(w.m_viewCount, 1);
    EXPECT_EQ(w.m_viewModes[0], 3);
    EXPECT_GT(changedShare(w), 0.9);
    EXPECT_TRUE(w.m_afterButton->isChecked());
    EXPECT_FALSE(w.m_beforeButton->isChecked());
}

// In a narrow window the hint of the status line still shows whole (smaller, on two lines if
// need be) between the menu and the Cancel button, instead of being cut in mid-sentence.
TEST(WindowHints, TheHintShowsWholeInANarrowWindow) {
    WindowBench b(96, 64, -1000, {}, NX_REAL_FILTERS);
    MyMainWindow& w = *b.window;
    w.show();
    for (int width : {1400, 900, 700}) {
        w.resize(width, 700);
        w.filterAtIndexSelected(rowOf(w, "xF Add Vignette - Use Saved Mask"));
        QApplication::processEvents();
        QLabel* l = w.m_statusLabel;
        const QString tip = l->text();
        ASSERT_TRUE(tip.startsWith("No mask yet")) << tip.toStdString();
        ASSERT_TRUE(tip.endsWith('.')) << tip.toStdString();
        const QRect need = l->fontMetrics().boundingRect(QRect(0, 0, l->width(), 1000),
                                                         l->wordWrap() ? Qt::TextWordWrap : 0, tip);
        EXPECT_LE(need.width(), l->width()) << width;
        EXPECT_LE(need.height(), l->height()) << width;
        EXPECT_LT(l->geometry().right(), w.m_cancelButton->geometry().left()) << width;
        EXPECT_GE(l->font().pointSize(), 9) << width;
    }
}

// A keep and cut mask loaded for one filter is no depth map for the next: the depth filter
// starts from an empty map (all far, the map saved as the map the filter reads) and says so,
// while a depth map made before stays.
TEST(WindowMasks, AKeepAndCutMaskIsNoDepthMapForTheNextFilter) {
    WindowBench b(96, 64, -1000, {}, NX_REAL_FILTERS);
    MyMainWindow& w = *b.window;
    MyImageData& data = *w.m_imageData;
    QImage file(96, 64, QImage::Format_Grayscale8);
    file.fill(0);
    for (int y = 0; y < 32; ++y) std::memset(file.scanLine(y), 255, 96);
    b.prompt.openName = b.dir.path() + "/keepcut.tiff";
    ASSERT_TRUE(file.save(b.prompt.openName));

    w.filterAtIndexSelected(rowOf(w, "xF Add Vignette - Use Saved Mask"));
    data.m_trimap_p->fill(200);  // what the trimap held before
    w.doLoadAlpha();
    ASSERT_EQ(data.m_alpha_p->pixelIndex(40, 10), 255);
    w.filterAtIndexSelected(rowOf(w, "Bokeh - Selective"));
    EXPECT_FALSE(w.m_maskReady);
    EXPECT_EQ(data.m_trimap_p->pixelIndex(40, 10), 255);
    EXPECT_EQ(data.m_trimap_p->pixelIndex(40, 50), 255);
    EXPECT_EQ(*data.m_trimap_p, *data.m_alpha_p);
    EXPECT_TRUE(w.m_statusLabel->text().startsWith("Selected effect needs a depth map"))
        << w.m_statusLabel->text().toStdString();

    // A depth map in place (as its computation leaves it) outlives a visit to the keep and cut
    // filter that loads nothing.
    data.m_trimap_p->fill(90);
    w.computeCompleted(4);
    w.filterAtIndexSelected(rowOf(w, "xF Add Vignette - Use Saved Mask"));
    w.filterAtIndexSelected(rowOf(w, "Bokeh - Selective"));
    EXPECT_TRUE(w.m_maskReady);
    EXPECT_EQ(data.m_trimap_p->pixelIndex(40, 10), 90);
}

// Opening the depth map group shows the photograph (Before) beside the depth map (Mask), and
// the guide says so; the next group brings the result back to the right view.
TEST(WindowViews, TheDepthGroupShowsThePhotographBesideTheDepthMapAsTheGuideSays) {
    WindowBench b(96, 64, -1000, {}, NX_REAL_FILTERS);
    MyMainWindow& w = *b.window;
    w.filterAtIndexSelected(rowOf(w, "Bokeh - Selective"));
    ASSERT_EQ(w.m_maskToolType, "smartmasktool");
    w.onFilterUIGroupChanged(w.m_maskToolGroup, true);
    ASSERT_EQ(w.m_viewCount, 2);
    EXPECT_TRUE(w.m_beforeButton->isChecked());
    EXPECT_EQ(w.m_viewModes[0], 0);
    ASSERT_NE(w.m_maskView2Button, nullptr);
    EXPECT_TRUE(w.m_maskView2Button->isChecked());
    w.onFilterUIGroupChanged(w.m_maskToolGroup, false);
    EXPECT_EQ(w.m_viewModes[1], 3);

    QFile file(NXPaths::dataDir() + "/Docs/UsersGuide.html");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString guide = QString::fromUtf8(file.readAll()).simplified();
    EXPECT_TRUE(guide.contains(
        "the photograph on the left (<b>Before</b>), the depth map on the right (<b>Mask</b>)"));
    EXPECT_FALSE(guide.contains("the result on the left"));
}

// A filter its limits stopped leaves its changes undone until it is selected again: each change
// says so in the status line, and how to start it again, without another box.
TEST(WindowHints, AFilterStoppedByItsLimitsSaysSoAtEachChange) {
    NXScriptWatchdog::setDefaultLimits(300, NXScriptWatchdog::kDefaultMemoryLimitBytes);
    struct Restore {
        ~Restore() {
            NXScriptWatchdog::setDefaultLimits(NXScriptWatchdog::kDefaultTimeLimitMs,
                                               NXScriptWatchdog::kDefaultMemoryLimitBytes);
        }
    } restore;
    QTemporaryDir filters;
    ASSERT_TRUE(
        writeFilterScript(filters.path() + "/Stopper.js",
                          "NX.filtername = \"Filter - Stopper\";\nNX.genres = [\"Filter\"];\n"
                          "NX.effectsused = [\"adjustment\"];\n"
                          "function setupFilter() {\n    NX.addUIGroup(\"G\", \"\");\n"
                          "    NX.addParameter(\"G\", \"Level\", \"slider\", \"\");\n"
                          "    NX.setParameter(\"G\", \"Level\", 0, 100, 10, \"%3.0f\");\n}\n"
                          "function doFilter() {\n    if (NX.value(\"G\", \"Level\") > 50) for (;;) {}\n"
                          "    NX.prepareEffect(\"adjustment\");\n    NX.setValue(\"brightness\", 0.5);\n"
                          "    NX.applyFinalEffect();\n}\n"));
    WindowBench b(160, 120, -1000, {}, filters.path().toUtf8());
    MyMainWindow& w = *b.window;
    w.show();
    QApplication::processEvents();
    ASSERT_TRUE(w.doPreProcessing(1));
    const int row = rowOf(w, "Filter - Stopper");
    ASSERT_GE(row, 0);
    w.filterAtIndexSelected(row);
    auto drag = [&w](double v) {
        const QList<NxSlider*> sliders = w.m_panelHolder->findChildren<NxSlider*>();
        ASSERT_EQ(sliders.size(), 1);
        QSlider* q = sliders[0]->findChild<QSlider*>();
        ASSERT_NE(q, nullptr);
        q->setSliderDown(true);
        q->setValue(sliders[0]->positionOf(v));
        q->setSliderDown(false);
        QApplication::processEvents();
    };
    b.prompt.texts.clear();
    drag(80);
    const QString reason = "the script ran longer than 300 ms";
    ASSERT_EQ(b.prompt.texts,
              QStringList{"Filter - Stopper|Error detected while processing filter: " + reason});
    const QString said = "Filter - Stopper was stopped: " + reason +
                         ". Click it in the effect list once more to start it again.";
    for (double v : {20.0, 90.0, 30.0}) {
        w.m_statusLabel->clear();
        drag(v);
        EXPECT_EQ(w.m_statusLabel->text(), said) << "at " << v;
        EXPECT_TRUE(w.m_statusLabel->isVisible()) << "at " << v;
        EXPECT_EQ(b.prompt.texts.size(), 1) << "at " << v;
    }
    // Selected once more, it runs again and no longer says it was stopped.
    w.filterAtIndexSelected(row);
    QApplication::processEvents();
    EXPECT_NE(w.m_statusLabel->text(), said);
    EXPECT_GT(changedShare(w), 0.5);
    EXPECT_EQ(b.prompt.texts.size(), 1);
}
