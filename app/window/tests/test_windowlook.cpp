// What the user sees: whole names and labels, tool states and the active view told apart, and
// the final apply shown while it runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>

#include "NxFilterGroupWidgets.h"
#include "NxPresets.h"
#include "windowbench.h"

namespace {

// Sum of alpha and the colour of the most opaque pixel of an icon state.
struct IconInk {
    long alpha = 0;
    // Soft edges with low alpha lose colour precision in premultiplied pixmaps, so the most opaque
    // pixel gives the sample that can be compared exactly.
    QColor ink;
};

IconInk inkOf(const QIcon& icon, QIcon::Mode mode) {
    const QImage im = icon.pixmap(QSize(22, 22), mode).toImage().convertToFormat(QImage::Format_ARGB32);
    IconInk r;
    // Starting below zero lets even a fully transparent first pixel set the ink, so the colour
    // stays invalid only for an empty pixmap. Among equally opaque pixels the first one found is
    // kept.
    int best = -1;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x) {
            const QRgb p = im.pixel(x, y);
            r.alpha += qAlpha(p);
            if (qAlpha(p) > best) {
                best = qAlpha(p);
                r.ink = QColor(qRed(p), qGreen(p), qBlue(p));
            }
        }
    return r;
}

// Renders the widget and averages each channel over its pixels, cutting off fractions. If half the
// pixels have red 200 and half 100, the red of the result is 150. Background and label both count,
// so a filled button differs clearly from a plain one.
QColor meanColour(QWidget* w) {
    const QImage im = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    double s[3] = {0, 0, 0};
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x) {
            const QRgb p = im.pixel(x, y);
            s[0] += qRed(p), s[1] += qGreen(p), s[2] += qBlue(p);
        }
    const double n = double(im.width()) * im.height();
    return QColor(int(s[0] / n), int(s[1] / n), int(s[2] / n));
}

// The style elides a tool button's label that is wider than the button inside its frame.
bool wholeText(QToolButton* b) {
    // The frame takes its width from both sides: a 60 pixel button with a frame of 2 leaves 56
    // pixels for the label.
    const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
    return b->fontMetrics().horizontalAdvance(b->text()) <= b->width() - 2 * frame;
}

// The room a combo box draws its current text in.
int textRoom(QComboBox* c) {
    QStyleOptionComboBox opt;
    opt.initFrom(c);
    opt.rect = c->rect();
    return c->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, c).width();
}

}  // namespace

TEST(WindowLook, EffectNamesAndListChoicesShowWhole) {
    WindowBench b(160, 120, -1000, {}, NX_REAL_FILTERS);
    MyMainWindow& w = *b.window;
    w.show();
    // Pending layout and resize events are handled first, so the widths read below are those on
    // screen.
    QApplication::processEvents();
    QListWidget* list = w.filterList;
    // Both long names must be in the list, or the scroll bar check would pass merely because every
    // name is short.
    ASSERT_FALSE(list->findItems("xF Add Vignette - Use Saved Mask", Qt::MatchExactly).isEmpty());
    ASSERT_FALSE(list->findItems("Filter - Graduated Neutral Density", Qt::MatchExactly).isEmpty());
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);  // nothing runs past the list's edge
    EXPECT_EQ(w.m_presets->presetList()->width(), list->width());

    // This effect is chosen because its panel has combo boxes. The assertion after the search
    // keeps the loop from passing with nothing to check.
    w.filterAtIndexSelected(
        list->row(list->findItems("xF Add Vignette - Use Saved Mask", Qt::MatchExactly)[0]));
    const auto combos = w.findChildren<NxFilterGroupCombo*>();
    ASSERT_FALSE(combos.isEmpty());
    for (NxFilterGroupCombo* c : combos) {
        EXPECT_EQ(c->itemText(0), "Current Mask");
        for (int i = 0; i < c->count(); ++i)
            EXPECT_LE(c->fontMetrics().horizontalAdvance(c->itemText(i)), textRoom(c));
    }
}

TEST(WindowLook, SnapshotLabelsAndLayoutButtonsShowWhole) {
    WindowBench b;
    MyMainWindow& w = *b.window;
    w.show();
    // Twelve captures bring the label to two digits, "Snap-12", which needs more room than the
    // single-digit labels before it.
    for (int i = 0; i < 12; ++i) w.captureSnapshot();
    ASSERT_EQ(w.m_snapButton->text(), "Snap-12");
    // Lays the frame out at once instead of on a later event, so the button widths already allow
    // for the new text.
    w.m_snapFrame->layout()->activate();
    for (QToolButton* t : {w.m_undoButton, w.m_redoButton, w.m_snapButton, w.m_prevButton, w.m_nextButton})
        EXPECT_TRUE(wholeText(t)) << t->text().toStdString() << " " << t->width() << " < "
                                  << t->sizeHint().width();
    for (QToolButton* t : {w.m_singleViewButton, w.m_splitViewButton}) {
        EXPECT_FALSE(t->text().isEmpty());
        EXPECT_EQ(t->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
        EXPECT_TRUE(wholeText(t)) << t->text().toStdString();
    }
}

// Both icon states are rendered at the same size, so their alpha sums can be compared directly as
// amounts of ink.
TEST(WindowLook, DisabledZoomToolsAreFaintAndEnabledOnesInTheTextColour) {
    WindowBench b;
    MyMainWindow& w = *b.window;
    for (QPushButton* z : {w.zoomOutButton, w.zoomInButton, w.zoomFitButton, w.zoom100Button}) {
        const IconInk on = inkOf(z->icon(), QIcon::Normal), off = inkOf(z->icon(), QIcon::Disabled);
        ASSERT_GT(on.alpha, 0) << z->objectName().toStdString();
        // Faint means less than half the ink: with a sum of 1000 when enabled, the disabled icon
        // must stay below 500.
        EXPECT_LT(off.alpha * 2, on.alpha) << z->objectName().toStdString();
        EXPECT_EQ(on.ink, z->palette().color(QPalette::Active, QPalette::ButtonText))
            << z->objectName().toStdString();
    }
}

TEST(WindowLook, TheCheckedViewButtonStandsOut) {
    WindowBench b;
    MyMainWindow& w = *b.window;
    w.show();
    ASSERT_TRUE(w.m_afterButton->isChecked());
    const QColor after = meanColour(w.m_afterButton), before = meanColour(w.m_beforeButton);
    // The distance adds the absolute differences of the three channels. Mean colours of (200, 200,
    // 200) and (150, 150, 150) are 150 apart and would pass the limit of 120.
    const int distance = std::abs(after.red() - before.red()) + std::abs(after.green() - before.green()) +
                         std::abs(after.blue() - before.blue());
    EXPECT_GT(distance, 120);
    w.m_beforeButton->click();
    const QColor before2 = meanColour(w.m_beforeButton);
    // The newly checked button is compared with the colour the other one had while it was checked.
    // The tolerance of 30 leaves room for the two labels covering different pixels.
    EXPECT_LT(std::abs(before2.red() - after.red()) + std::abs(before2.green() - after.green()) +
                  std::abs(before2.blue() - after.blue()),
              30);  // the same mark moves with the choice
}

TEST(WindowLook, OkShowsTheFinalRunUntilTheResultIsWritten) {
    FakeBench b;
    MyMainWindow& w = *b.window;
    w.show();
    w.m_windowReady = true;
    // These start out false, so the test also fails if the hook never runs.
    bool shown = false, bar = false, busyCursor = false;
    QString status;
    // The window is closed by the time okClicked() returns, so its look during the run can only be
    // recorded from inside the run. The checks wait until the call is over.
    b.module.onRun = [&]() {
        shown = w.isVisible();
        bar = w.m_progressBar->isVisible();
        busyCursor = w.cursor().shape() == Qt::BusyCursor;
        status = w.m_statusLabel->text();
    };
    w.okClicked();
    EXPECT_EQ(b.module.runs, 1);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(bar);
    EXPECT_TRUE(busyCursor);
    EXPECT_TRUE(status.contains("whole image")) << status.toStdString();
    EXPECT_FALSE(w.isVisible());  // and then the window closes
}

// Every shipped effect's group titles show whole in the settings panel, the longest ones
// ("Graduated Color Adjustments", "Neutral Density Adjustments") included.
TEST(WindowLook, GroupTitlesOfEveryEffectShowWhole) {
    WindowBench b(160, 120, -1000, {}, NX_REAL_FILTERS);
    MyMainWindow& w = *b.window;
    w.show();
    QApplication::processEvents();
    ASSERT_GE(w.filterList->count(), 29);
    int titles = 0;
    for (int row = 0; row < w.filterList->count(); ++row) {
        w.filterAtIndexSelected(row);
        // Lets the panel of the newly selected effect be laid out before its buttons are measured.
        QApplication::processEvents();
        for (NxFilterGroupButton* g : w.m_panelHolder->findChildren<NxFilterGroupButton*>()) {
            // A hidden button has no title on screen and its width may not be laid out, so it is
            // neither measured nor counted.
            if (!g->isVisible()) continue;
            ++titles;
            // The title is drawn beside the group's arrow, inside the button's frame.
            const int frame = g->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, g);
            // The arrow, a gap of 4 and both frame sides are taken from the width. A 200 pixel
            // button with a 16 pixel icon and a frame of 2 leaves 176 for the title.
            EXPECT_LE(g->fontMetrics().horizontalAdvance(g->text()),
                      g->width() - g->iconSize().width() - 4 - 2 * frame)
                << w.filterList->item(row)->text().toStdString() << ": " << g->text().toStdString();
            // Titles may not be made to fit by shrinking them below 6 points. A font sized in
            // pixels reports -1 and would fail as well.
            EXPECT_GE(g->font().pointSize(), 6);
        }
    }
    // Guards against a loop that found few or no visible groups, in which case the width checks
    // would have proved little.
    EXPECT_GT(titles, 29);
}
