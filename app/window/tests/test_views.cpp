// The canvas, the navigator and the window's zoom, split and keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QToolButton>
#include <cstring>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <memory>

#include "MyMainWindow.h"
#include "NxImage.h"
#include "NxLocale.h"
#include <QAction>
#include <QMenu>
#include "NxViews.h"
#include "PresetItem.h"
#include "windowbench.h"

// Drives the image canvas, the navigator thumbnail and the main window through direct calls and
// synthetic mouse and key events, then reads their members to check the outcome. Canvas cases put
// an NxImage over a local QImage declared before it, so the image outlives the canvas that points
// at it. Window cases go through WindowBench, which holds the window and the host planes. Order
// matters in the set-up: the canvas gets its size before its zoom and its zoom before a hand-set
// origin, and stored settings or a locale go in before the code that reads them.
TEST(Canvas, FitZoomOriginAndScaleFactor) {
    // In these rows the fit is 1/n with a whole n. 1000 pixels into 400 would need 0.4, so the fit
    // drops to 1/3; the 333 by 233 picture is then centred at (400 - 333) / 2 = 33 and (400 - 233)
    // / 2 = 83. The 200 by 100 image stays at 1 instead of growing to 2. The last column is that
    // n.
    struct Case {
        int iw, ih, cw, ch;
        double fit;
        QPoint origin;
        int dec;
    } cases[] = {{800, 600, 400, 400, 0.5, {0, 50}, 2},
                 {1000, 700, 400, 400, 1.0 / 3, {33, 83}, 3},
                 {200, 100, 400, 400, 1.0, {100, 150}, 1}};
    for (const Case& c : cases) {
        QImage image(c.iw, c.ih, QImage::Format_ARGB32);
        NxImage canvas(&image, nullptr);
        canvas.resize(c.cw, c.ch);
        EXPECT_DOUBLE_EQ(canvas.getFitZoom(), c.fit) << c.iw;
        // Zero is not a scale here: it asks for the fit zoom, and the origin is centred in the
        // same call.
        canvas.setZoom(0.0);
        EXPECT_DOUBLE_EQ(canvas.m_zoom, c.fit) << c.iw;
        EXPECT_EQ(canvas.m_origin, c.origin) << c.iw;
        EXPECT_EQ(canvas.getViewImageDec(), c.dec) << c.iw;
    }
}

TEST(Canvas, ZoomIsClampedAndNearZoomEmitsNothing) {
    QImage image(800, 600, QImage::Format_ARGB32);
    NxImage canvas(&image, nullptr);
    canvas.resize(400, 400);
    canvas.setZoom(10.0);
    EXPECT_DOUBLE_EQ(canvas.m_zoom, 4.0);
    // The spy is attached after the first setZoom, so the change to 4.0 is not counted. The next
    // request is only 0.0005 away from the current zoom and must not announce a new view
    // rectangle.
    QSignalSpy spy(&canvas, &NxImage::viewRectChanged);
    canvas.setZoom(4.0005);
    EXPECT_EQ(spy.count(), 0);
}

TEST(Canvas, PanStepsRoundHalvesUp) {
    QImage image(800, 600, QImage::Format_ARGB32);
    NxImage canvas(&image, nullptr);
    canvas.resize(400, 400);
    canvas.setZoom(2.0);
    // At zoom 2 the picture is 1600 by 1200 in a 400 by 400 widget, so (-400, -400) leaves room to
    // move either way and no edge can stop the drag. It is set after setZoom, which places the
    // origin itself.
    canvas.m_origin = QPoint(-400, -400);
    canvas.m_mouseMode = 4;
    const QPoint start(200, 200);
    QMouseEvent press(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &press);
    // One widget pixel right at zoom 2 is half an image pixel: qRound(0.5) = 1 moves it.
    QMouseEvent right(QEvent::MouseMove, start + QPoint(1, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &right);
    // One image pixel is two widget pixels at zoom 2, so the origin goes from -400 to -398. The
    // step back rounds to nothing, which is why a pixel right and a pixel left do not cancel out.
    EXPECT_EQ(canvas.m_origin.x(), -398);
    QMouseEvent left(QEvent::MouseMove, start, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &left);
    EXPECT_EQ(canvas.m_origin.x(), -398);  // qRound(-0.5) = 0
}

TEST(Canvas, SmallSelectionIsNullAndStrokeSendsMarker) {
    QImage image(800, 600, QImage::Format_ARGB32);
    NxImage canvas(&image, nullptr);
    canvas.resize(800, 600);
    canvas.setZoom(1.0);
    QSignalSpy roi(&canvas, &NxImage::setRoi);
    // The corners come in swapped. Put in order they span x 100 to 102, three pixels, by 101 rows:
    // one thin side is enough to make the selection null, yet setRoi is still emitted once so that
    // listeners learn of it.
    canvas.setSelection(QRect(QPoint(102, 10), QPoint(100, 110)));
    ASSERT_EQ(roi.count(), 1);
    EXPECT_TRUE(canvas.m_selection.isNull());
    // Both axes are reversed here, as in a drag up and to the left; the stored rectangle must have
    // its corners in order.
    canvas.setSelection(QRect(QPoint(150, 120), QPoint(100, 10)));
    EXPECT_EQ(canvas.m_selection, QRect(QPoint(100, 10), QPoint(150, 120)));

    canvas.m_mouseMode = 9;
    canvas.m_lineWidth = 3;
    canvas.m_autoCompute = 1;
    QSignalSpy lines(&canvas, &NxImage::drawAlphaLine);
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPoint(50, 50), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &press);
    QApplication::sendEvent(&canvas, &release);
    // A press and release on one spot already give two emissions. The first carries the line width
    // 3, the second -2 in the same argument, so a receiver has to tell the end marker from a real
    // width before using it.
    ASSERT_EQ(lines.count(), 2);
    EXPECT_EQ(lines[0][2].toInt(), 3);
    EXPECT_EQ(lines[1][2].toInt(), -2);
}

// The scale is the smaller of 240/w and 180/h: 4000 by 3000 gives 0.06 on both sides, 1000 by 2000
// gives 180/2000 = 0.09. One side of the thumbnail is expected a pixel above the plain product:
// 181 for 3000 x 0.06 = 180, and 91 for 1000 x 0.09 = 90.
TEST(Navigator, ScaleAndThumbnailSize) {
    struct Case {
        int w, h;
        double scale;
        QSize thumb;
    } cases[] = {{4000, 3000, 0.06, {240, 181}}, {1000, 2000, 0.09, {91, 180}}};
    for (const Case& c : cases) {
        QImage image(c.w, c.h, QImage::Format_ARGB32);
        // A QImage made from a size has undefined pixels, and the thumbnail is read right after
        // construction, so the fill has to come before the NavView.
        image.fill(Qt::gray);
        NavView nav(&image, nullptr);
        EXPECT_NEAR(nav.m_scale, c.scale, 1e-12);
        EXPECT_EQ(nav.m_thumb->size(), c.thumb);
    }
}

TEST(Window, ZoomLadderLabelAndButtons) {
    WindowBench b(2000, 1500);
    NxImage* canvas = b.window->firstCanvas();
    canvas->resize(200, 150);  // fit 1/10
    // 1/9 is set directly as a starting point between the fit of 1/10 and the first expected stop.
    // The first zoomIn goes straight to 1/6, nine steps reach 4, and the tenth has to stay there.
    canvas->m_zoom = 1.0 / 9;
    std::vector<double> seen;
    for (int i = 0; i < 10; ++i) {
        b.window->zoomIn();
        seen.push_back(canvas->m_zoom);
    }
    const std::vector<double> expected = {1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3, 1.0 / 2, 1, 2, 3, 4, 4};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 1e-9) << i;
    EXPECT_FALSE(b.window->zoomInButton->isEnabled());
    EXPECT_EQ(b.window->zoomLabel->text(), "400.0%");

    // The number is padded to five characters with one decimal, so 50 % keeps a leading space and
    // the label's text does not change length between 10 % and 999.9 %.
    struct Label {
        double zoom;
        const char* text;
    } labels[] = {{1.0, "100.0%"}, {0.5, " 50.0%"}, {1.0 / 6, " 16.7%"}, {1.0 / 3, " 33.3%"}};
    for (const Label& l : labels) {
        // Writing m_zoom bypasses setZoom, so the label and buttons only follow once zoomChanged
        // is called by hand.
        canvas->m_zoom = l.zoom;
        b.window->zoomChanged();
        EXPECT_EQ(b.window->zoomLabel->text(), l.text);
    }
    canvas->m_zoom = 1.0;
    b.window->zoomChanged();
    EXPECT_FALSE(b.window->zoom100Button->isEnabled());
}

// Splitting shares the first canvas's 1000 pixels as 500 and 500, and going back to one view must
// return all of them. While split, an offset given to either canvas is meant to move both, so the
// test pans the second and looks at the first.
TEST(Window, SplitHalvesTheCanvasAndViewsPanTogether) {
    WindowBench b(3000, 2000);
    b.window->m_windowReady = true;
    NxImage* first = b.window->firstCanvas();
    first->resize(1000, 600);
    first->setZoom(1.0);
    b.window->doSplitView(1);
    ASSERT_EQ(b.window->m_viewCount, 2);
    NxImage* second = b.window->m_views[1]->canvas();
    EXPECT_EQ(first->width(), 500);
    EXPECT_EQ(second->width(), 500);
    EXPECT_EQ(b.window->m_viewModes[0], 0);  // Before beside the result
    EXPECT_EQ(b.window->m_viewImages[0]->pixel(1500, 1000), b.window->m_imageData->m_image_p->pixel(1500, 1000));
    QPoint offset(40, 30);
    second->updateOrigPositionWithOffset(offset);
    EXPECT_EQ(first->m_origin, second->m_origin);
    // Equal origins alone would also be seen if neither canvas had moved from (0, 0).
    EXPECT_NE(first->m_origin, QPoint(0, 0));
    b.window->doSplitView(0);
    EXPECT_EQ(b.window->m_viewCount, 1);
    // The slot is null again after the split is undone, so the pointer kept in second must not be
    // used from here on.
    EXPECT_EQ(b.window->m_views[1], nullptr);
    EXPECT_EQ(first->width(), 1000);
}

// A press moves the size by 5 and the result is then limited on one side: "[" gives 16 - 5 = 11
// but holds 14 - 5 = 9 at 10, and "]" holds 98 + 5 = 103 at 100. That limit also pulls a larger
// brush down, so "]" at 150 lands on 100.
TEST(Window, BracketKeysStepTheBrushSize) {
    WindowBench b;
    struct Case {
        int key, from, to;
    } cases[] = {{Qt::Key_BracketLeft, 12, 10},
                 {Qt::Key_BracketLeft, 14, 10},
                 {Qt::Key_BracketLeft, 15, 10},
                 {Qt::Key_BracketLeft, 16, 11},
                 {Qt::Key_BracketRight, 98, 100},
                 {Qt::Key_BracketRight, 95, 100},
                 {Qt::Key_BracketRight, 90, 95},
                 // "[" has no upper stop: the smart brush's sizes reach 255.
                 {Qt::Key_BracketLeft, 150, 145},
                 {Qt::Key_BracketLeft, 255, 250},
                 {Qt::Key_BracketRight, 150, 100}};
    for (const Case& c : cases) {
        b.window->setBrushSize(c.from);
        QKeyEvent key(QEvent::KeyPress, c.key, Qt::NoModifier);
        b.window->handleKeyPressEvent(&key);
        EXPECT_EQ(b.window->m_brushSize, c.to) << c.from;
        // The canvas keeps a half width, not the size: 10 gives 4, 11 gives 5 and 100 gives 49, by
        // integer division.
        EXPECT_EQ(b.window->firstCanvas()->m_lineWidth, (c.to - 1) / 2);
    }
}

// Numbers are held to 1..255 and text that is no number falls back to 100. "2147483648" is one
// above the largest 32-bit int and must still end at 255, so a conversion that fails on overflow
// and takes the fallback would break this row.
TEST(Window, StoredBrushSizeStaysWithinThePanelsSizes) {
    WindowBench b;
    struct Case {
        const char* stored;
        int size;
    } cases[] = {{"300", 255},   {"0", 1},       {"-7", 1},           {"1", 1},           {"255", 255},
                 {"20000", 255}, {"60000", 255}, {"2147483647", 255}, {"-2147483648", 1}, {"2147483648", 255},
                 {"big", 100}};
    for (const Case& c : cases) {
        QSettings().setValue("brushSize", c.stored);
        b.window->readSettings();
        ASSERT_EQ(b.window->m_brushSize, c.size) << c.stored;
        EXPECT_EQ(b.window->firstCanvas()->m_lineWidth, (c.size - 1) / 2) << c.stored;
    }
    // The keep brush's cursor is then at most the largest brush at the largest zoom.
    b.window->firstCanvas()->m_zoom = 4.0;
    b.window->onFilterUISignaled(0, 0, QString(), QString());
    EXPECT_LE(b.window->firstCanvas()->cursor().pixmap().width(), 4 * 255 + 4);
}

// The bench has three filters, rows 0 to 2. A stored row of -3 or 7 must fall back to 0, while 2,
// the last valid row, is kept. The filter name is compared too, so the list and the current filter
// cannot drift apart.
TEST(Window, StoredFilterRowIsGuarded) {
    for (int stored : {-3, 2, 7}) {
        WindowBench b(640, 480, stored);
        const int expected = stored == 2 ? 2 : 0;
        EXPECT_EQ(b.window->filterList->currentRow(), expected) << stored;
        EXPECT_EQ(b.window->m_currentFilterName, b.window->filterList->item(expected)->text()) << stored;
    }
}

TEST(Window, SnapshotButtonsAndLabels) {
    WindowBench b;
    MyMainWindow& w = *b.window;
    w.captureSnapshot();
    EXPECT_EQ(w.m_snapButton->text(), "Snap-1");
    // Straight after a capture the previous button is on even with a single snapshot. It goes off
    // only once gotoPrevSnap has landed on the first one, as checked further down.
    EXPECT_TRUE(w.m_prevButton->isEnabled());
    EXPECT_FALSE(w.m_nextButton->isEnabled());
    w.captureSnapshot();
    EXPECT_EQ(w.m_snapButton->text(), "Snap-2");
    w.gotoPrevSnap();
    EXPECT_EQ(w.m_snapButton->text(), "Snap-1");
    EXPECT_FALSE(w.m_prevButton->isEnabled());
    EXPECT_TRUE(w.m_nextButton->isEnabled());
    w.gotoNextSnap();
    EXPECT_EQ(w.m_snapButton->text(), "Snap-2");
    EXPECT_FALSE(w.m_nextButton->isEnabled());
    while (w.m_snapshots.size() < 99) w.captureSnapshot();
    EXPECT_FALSE(w.m_snapButton->isEnabled());
    EXPECT_EQ(w.m_snapButton->text(), "Snap-99");
}

// A value goes through as a number only where the module has a slider of that name: "2500" is in
// thousandths and arrives as 2.5. Lists, unknown parameters and unknown groups pass their text
// unchanged, so "Gone" keeps "-1000". Parameters are matched by their name field, not by the
// prefixed map key.
TEST(Window, PresetValuesBySliderOrText) {
    WindowBench b;
    FakeModule module;
    auto* g = new NXFilterParamGroup;
    NXFilterParamDetails slider;
    slider.name = "Amount";
    slider.type = "slider";
    g->params["0Amount"] = slider;
    NXFilterParamDetails list;
    list.name = "Shape";
    list.type = "list";
    g->params["1Shape"] = list;
    module.groups["1Blur"] = g;
    // The fake is declared after the bench and so is destroyed before it. The window must have its
    // own module back by then, or it would be left pointing at a dead object.
    NXFilterModuleInterace* real = b.window->m_filterModule;
    b.window->m_filterModule = &module;
    PresetItem item(nullptr, 32);
    item.m_paramValues["1Blur"]["Amount"] = "2500";
    item.m_paramValues["1Blur"]["Shape"] = "Round";
    item.m_paramValues["1Blur"]["Gone"] = "-1000";
    item.m_paramValues["2Colour"]["Tint"] = "RGB(1, 2, 3)";
    b.window->updateFEWithPresetParams(&item);
    b.window->m_filterModule = real;
    // Calls come in key order, not in the order of insertion: "Gone" was added after "Shape" but
    // is sent before it.
    const QStringList expected = {"1Blur|Amount|2.5", "1Blur|Gone|-1000", "1Blur|Shape|Round",
                                  "2Colour|Tint|RGB(1, 2, 3)"};
    EXPECT_EQ(module.calls, expected);
    delete g;
}

TEST(Window, OkAfterAFailedRunLeavesTheHostPlanes) {
    // OK straight away, and OK after a failed Apply: that Apply must not count as applied.
    for (bool applyFirst : {false, true}) {
        WindowBench b(64, 48);
        const auto before = b.planes.planes[1];
        b.window->filterAtIndexSelected(2);  // the filter whose effect fails
        b.window->m_windowReady = true;
        if (applyFirst) {
            b.window->doApplyEffect();
            EXPECT_FALSE(b.window->m_effectApplied);
            EXPECT_EQ(b.window->resultCode, -1);
        }
        // With no effect applied, OK has to run the filter itself. That run fails as well, so the
        // code stays -1 and the plane keeps its samples in both rounds.
        b.window->okClicked();
        EXPECT_EQ(b.window->resultCode, -1) << applyFirst;  // not success with the planes unchanged
        EXPECT_EQ(b.planes.planes[1], before) << applyFirst;
        EXPECT_EQ(b.window->m_viewImages[0], nullptr);
        // Nothing may paint from the released image.
        EXPECT_EQ(b.window->firstCanvas()->m_image, nullptr);
    }
}

TEST(Window, RunRefusedByABlockRestoresTheCursor) {
    WindowBench b;
    // Clears any cursor left from start-up, so a busy shape seen at the end can only come from the
    // refused run.
    b.window->unsetCursor();
    EXPECT_FALSE(b.window->m_imageData->runInProgress());
    b.window->m_imageData->m_blockFilter = true;
    // Zero means the run was refused. This early way out must undo the busy cursor just as a
    // finished run does.
    EXPECT_EQ(b.window->callDoFilter(), 0);
    EXPECT_NE(b.window->cursor().shape(), Qt::BusyCursor);
    b.window->m_imageData->m_blockFilter = false;
}

TEST(Window, SplitShowsTheSourceBesideTheResultAfterTheRuns) {
    WindowBench b(480, 360);
    b.window->show();
    b.window->m_windowReady = true;
    b.window->filterAtIndexSelected(1);
    // The waits let the event loop deliver timers and queued work, so the pixels are compared
    // after the runs and not before them.
    QTest::qWait(200);
    b.window->m_splitViewButton->click();
    QTest::qWait(1500);
    ASSERT_EQ(b.window->m_viewCount, 2);
    const QImage* source = b.window->m_imageData->m_image_p;
    int same0 = 0, same1 = 0;
    for (int y = 0; y < 360; y += 23)
        for (int x = 0; x < 480; x += 29) {
            same0 += b.window->m_viewImages[0]->pixel(x, y) == source->pixel(x, y);
            same1 += b.window->m_viewImages[1]->pixel(x, y) == source->pixel(x, y);
        }
    // The grid has 16 rows and 17 columns, 272 samples. Over 250 must equal the source in the
    // first view, while the blurred second view may match in fewer than 80, which flat areas can
    // reach by chance.
    EXPECT_GT(same0, 250);
    EXPECT_LT(same1, 80);
}

TEST(Window, JapaneseLocaleHasNoUpdateCheckAndWiderViewButtons) {
    // The override goes in before the bench because the menu and the button widths are already
    // settled when the constructor returns. The inner block destroys that window before the locale
    // is put back for the second one.
    nxSetLocaleOverride("ja_JP");
    {
        WindowBench b;
        EXPECT_EQ(b.window->m_updateManager, nullptr);
        EXPECT_EQ(b.window->m_updateAction, nullptr);
        QStringList entries;
        for (QAction* a : b.window->m_menu->actions()) entries << a->text();
        EXPECT_EQ(entries.value(0), "Preferences...");
        EXPECT_TRUE(entries.value(1).isEmpty());  // the separator
        EXPECT_EQ(entries.value(2), "Save Mask ...");
        EXPECT_EQ(b.window->m_beforeButton->width(), 110);
        EXPECT_EQ(b.window->m_afterButton->width(), 92);
        EXPECT_EQ(b.window->m_okButton->width(), 92);
    }
    nxSetLocaleOverride(QString());
    WindowBench b;
    EXPECT_NE(b.window->m_updateManager, nullptr);
    EXPECT_EQ(b.window->m_menu->actions().value(1)->text(), "Check for Updates...");
    EXPECT_EQ(b.window->m_beforeButton->width(), 72);
}

// Holding space switches the canvas to panning (mode 4) and the view to Before (mode 0); letting
// go restores both earlier modes. The return value says whether the key was taken, so with
// spaceKeyEnabled off it must be false.
TEST(Window, SpaceBarPansAndRestores) {
    WindowBench b;
    MyMainWindow& w = *b.window;
    w.m_windowReady = true;
    ASSERT_EQ(w.m_viewModes[0], 3);
    EXPECT_TRUE(w.spaceKey(true));
    EXPECT_EQ(w.firstCanvas()->m_mouseMode, 4);
    EXPECT_EQ(w.m_viewModes[0], 0);
    EXPECT_TRUE(w.spaceKey(false));
    EXPECT_EQ(w.firstCanvas()->m_mouseMode, 0);
    EXPECT_EQ(w.m_viewModes[0], 3);
    w.spaceKeyEnabled = false;
    EXPECT_FALSE(w.spaceKey(true));
}

TEST(Window, SpaceBarComesBackToTheMaskTool) {
    WindowBench b;
    MyMainWindow& w = *b.window;
    w.m_windowReady = true;
    w.m_maskPanelState = 2;
    w.onFilterUISignaled(0, 0, QString(), QString());  // keep brush
    EXPECT_EQ(w.firstCanvas()->m_mouseMode, 10);
    w.spaceKey(true);
    EXPECT_EQ(w.firstCanvas()->m_mouseMode, 4);
    w.spaceKey(false);
    EXPECT_EQ(w.firstCanvas()->m_mouseMode, 10);
    // Restoring the mouse mode alone would not be enough: without the trimap code the next stroke
    // could mark the wrong area, and the status line would no longer tell the user what the brush
    // does.
    EXPECT_EQ(w.firstCanvas()->m_trimapCode, 1);
    EXPECT_EQ(w.m_statusLabel->text(), "Brush over the area that you want to keep. ");
    w.m_maskPanelState = 1;  // the smart brush drawing a gradient line
    w.onFilterUISignaled(16, 1, QString(), QString());
    EXPECT_EQ(w.firstCanvas()->m_mouseMode, 12);
    w.spaceKey(true);
    w.spaceKey(false);
    EXPECT_EQ(w.m_currentTool, 7);
    EXPECT_EQ(w.firstCanvas()->m_mouseMode, 12);
}

TEST(Canvas, MaskStrokeShowsWhilePaintedAndGoesOnRelease) {
    QImage image(200, 100, QImage::Format_ARGB32);
    image.fill(qRgb(128, 128, 128));
    NxImage canvas(&image, nullptr);
    // Canvas and image have the same size and the zoom is 1, so widget and image coordinates
    // agree. Pixel (100, 50) lies midway along the stroke and (100, 20) is 30 rows above it, well
    // clear of the brush.
    canvas.resize(200, 100);
    canvas.setZoom(1.0);
    canvas.m_mouseMode = 10;
    canvas.m_trimapCode = 1;  // keep: green
    canvas.m_lineWidth = 4;
    QSignalSpy placed(&canvas, &NxImage::starMaskUpdated);
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(40, 50), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent move(QEvent::MouseMove, QPoint(160, 50), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPoint(160, 50), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&canvas, &press);
    QApplication::sendEvent(&canvas, &move);
    // Grabbed before the release is sent, while the stroke is still only an overlay. On grey,
    // green exceeding red by more than 20 can only come from that overlay.
    const QImage held = canvas.grab().toImage();
    const QRgb on = held.pixel(100, 50), off = held.pixel(100, 20);
    EXPECT_GT(qGreen(on), qRed(on) + 20);
    EXPECT_EQ(off, qRgb(128, 128, 128));
    // The image itself is never painted by the canvas.
    EXPECT_EQ(image.pixel(100, 50), qRgb(128, 128, 128));
    QApplication::sendEvent(&canvas, &release);
    EXPECT_EQ(placed.count(), 1);
    EXPECT_EQ(canvas.grab().toImage().pixel(100, 50), qRgb(128, 128, 128));
}

TEST(Window, KeepAndCutGroupOffersTheMaskView) {
    WindowBench b;
    MyMainWindow& w = *b.window;
    w.m_maskToolGroup = "1Mask Selection";
    w.m_maskToolType = "masktools";
    // isVisibleTo asks whether the button would show if the window did. Plain isVisible is false
    // for every child of a window that is not shown and would prove nothing here.
    EXPECT_FALSE(w.m_maskViewButton->isVisibleTo(&w));
    w.onFilterUIGroupChanged("1Mask Selection", true);
    EXPECT_TRUE(w.m_maskViewButton->isVisibleTo(&w));
    EXPECT_EQ(w.m_maskViewButton->shortcut(), QKeySequence("Ctrl+4"));
    EXPECT_TRUE(w.m_imageData->m_maskOverPicture);
    w.m_maskViewButton->click();
    EXPECT_EQ(w.m_viewModes[0], 5);
    EXPECT_EQ(w.m_imageData->m_viewMode, 5);
    // Strokes painted on the second view are put in place as well.
    w.m_windowReady = true;
    w.doSplitView(1);
    ASSERT_EQ(w.m_viewCount, 2);
    w.m_imageData->m_brush_p->fill(200);
    // The signal is emitted by hand in place of a real stroke. The 200 filled into the brush image
    // must turn up in the alpha image, which shows that the view added by the split is connected
    // too.
    emit w.m_views[1]->canvas()->starMaskUpdated();
    EXPECT_EQ(w.m_imageData->m_alpha_p->pixelIndex(10, 10), 200);
    w.doSplitView(0);
    // Leaving the group while its mask view is showing must also leave mode 5, since the button
    // for it disappears; the view falls back to the result, mode 3.
    w.onFilterUIGroupChanged("1Mask Selection", false);
    EXPECT_FALSE(w.m_maskViewButton->isVisibleTo(&w));
    EXPECT_FALSE(w.m_imageData->m_maskOverPicture);
    EXPECT_EQ(w.m_viewModes[0], 3);
}
