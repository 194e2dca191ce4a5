/*
 * Checks which events the application object lets through to a widget, and the palette and slider
 * behaviour of NxStyle. The event tests send events through QApplication::sendEvent, which passes
 * them to the application object before the target. SpaceWindow records what the window was
 * offered, EventWidget counts what still arrived, and WindowScope connects the window to the
 * application for the length of one test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QSlider>
#include <QStyleFactory>
#include <QWidget>

#include "nxapp.h"
#include "nxstyle.h"
#include "nxwindowfactory.h"

namespace {

class SpaceWindow : public NXShellWindow {
public:
    QWidget* widget() override { return nullptr; }
    bool doPreProcessing(int) override { return true; }
    void okClicked() override {}
    // Records the direction and answers with takes, so a test can play a window that uses the key
    // or one that declines it.
    bool spaceKey(bool press) override {
        calls.push_back(press);
        return takes;
    }
    bool takes = true;
    std::vector<bool> calls;
};

class EventWidget : public QWidget {
public:
    int keys = 0, tips = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++keys; }
    void keyReleaseEvent(QKeyEvent*) override { ++keys; }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::ToolTip) ++tips;
        // The base call is needed for the key counters too, since QWidget::event is what calls the
        // two key handlers.
        return QWidget::event(e);
    }
};

// The cast is unchecked: it relies on the shared test main having created an NXApp as the
// application object.
NXApp* nxApp() { return static_cast<NXApp*>(QCoreApplication::instance()); }

// Sets the application's window for one test.
struct WindowScope {
    explicit WindowScope(NXShellWindow* w) { nxApp()->window = w; }
    ~WindowScope() { nxApp()->window = nullptr; }
};

}  // namespace

TEST(NXAppEvents, SpaceGoesToTheWindowFirst) {
    SpaceWindow win;
    // Declared after the window so that it is destroyed first, which clears the application's
    // pointer while the window still exists.
    WindowScope scope(&win);
    EventWidget target;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
    QApplication::sendEvent(&target, &press);
    QApplication::sendEvent(&target, &release);
    EXPECT_EQ(win.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(target.keys, 0);

    // Not taken by the window: delivered as usual.
    win.takes = false;
    QApplication::sendEvent(&target, &press);
    EXPECT_EQ(target.keys, 1);

    // Other keys never reach the window.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(&target, &other);
    // Three calls are the press, the release and the declined press; the A key added none.
    EXPECT_EQ(win.calls.size(), 3u);
    // The widget has received the declined space press and the A key.
    EXPECT_EQ(target.keys, 2);
}

TEST(NXAppEvents, ToolTipsFollowTheSettingAtOnce) {
    SpaceWindow win;
    WindowScope scope(&win);
    EventWidget target;
    QHelpEvent tip(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
    QSettings().setValue("ENABLE_TOOLTIP", false);
    QApplication::sendEvent(&target, &tip);
    EXPECT_EQ(target.tips, 0);
    // Removing the key, rather than setting it to true, also shows that tooltips are on by
    // default, and leaves no setting behind for later tests.
    QSettings().remove("ENABLE_TOOLTIP");
    QApplication::sendEvent(&target, &tip);
    EXPECT_EQ(target.tips, 1);
}

TEST(NxStyleLook, DarkPaletteAndAbsoluteSliderClicks) {
    NxStyle style;
    QPalette pal;
    style.polish(pal);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        EXPECT_EQ(pal.color(g, QPalette::Window), QColor(50, 50, 50));
        EXPECT_EQ(pal.color(g, QPalette::Base), QColor(88, 88, 88));
        EXPECT_EQ(pal.color(g, QPalette::Light), QColor(88, 88, 88));
        EXPECT_EQ(pal.color(g, QPalette::Highlight), QColor(66, 128, 255));
    }
    // polish sets no Button brush of its own, so this colour shows that the palette was built from
    // the single base colour.
    EXPECT_EQ(pal.color(QPalette::Active, QPalette::Button), QColor(50, 50, 50));

    // Qt::LeftButton is 1 and Qt::MiddleButton is 4, together 5.
    EXPECT_EQ(style.styleHint(QStyle::SH_Slider_AbsoluteSetButtons), 5);
    // A plain Windows style serves as the reference for a hint that NxStyle passes on.
    std::unique_ptr<QStyle> windows(QStyleFactory::create("Windows"));
    EXPECT_EQ(style.styleHint(QStyle::SH_Slider_PageSetButtons),
              windows->styleHint(QStyle::SH_Slider_PageSetButtons));

    // A left click on the groove moves the handle there instead of one page.
    QSlider slider(Qt::Horizontal);
    // setStyle does not take ownership; the style is declared before the slider and therefore
    // outlives it.
    slider.setStyle(&style);
    slider.setRange(0, 100);
    slider.setPageStep(10);
    slider.resize(200, 20);
    QMouseEvent click(QEvent::MouseButtonPress, QPointF(150, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&slider, &click);
    // The click at 150 of 200 pixels lies near 75 of 100, and the wide limits leave room for the
    // handle's width. A page step from 0 would have stopped at 10.
    EXPECT_GT(slider.value(), 60);
    EXPECT_LT(slider.value(), 90);
}
