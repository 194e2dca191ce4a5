// The two mask-tool panels: the numbered requests each control sends, and what the window's
// mirrored state changes. Also the panels' icons, as the program's resources provide them.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QIcon>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <memory>

#include "NxMaskingToolWidget.h"
#include "FilterTestSupport.h"
#include "NxSlider.h"
#include "NxSmartBrushWidget.h"

namespace {

// A panel's traffic as (id, value) pairs in the order sent. Several tests depend on that order, so
// this is a list and not a map; repeated ids are kept as well.
typedef QList<QPair<int, double>> Requests;

// Every (id, value) a panel sent, in order.
template <typename Panel>
class RequestLog {
public:
    // Recording starts here, so a test creates the log before the action it wants to see. Whatever
    // the panel did earlier is not in it.
    explicit RequestLog(Panel* panel) : m_spy(panel, &Panel::updated), m_panel(panel) {}
    // Drains the log: it returns what has come in since the previous call and then clears the spy.
    // Each expectation therefore covers only the actions between two calls, and a call whose
    // result is ignored serves to drop requests a test does not care about.
    Requests take() {
        Requests out;
        for (const QList<QVariant>& args : m_spy) {
            // The first signal argument must be the panel itself; the id and the value follow it.
            EXPECT_EQ(args.at(0).value<QWidget*>(), m_panel);
            out.append(qMakePair(args.at(1).toInt(), args.at(2).toDouble()));
        }
        m_spy.clear();
        return out;
    }

private:
    QSignalSpy m_spy;
    Panel* m_panel;
};

// Gives a braced list a type, because EXPECT_EQ cannot deduce one from bare braces.
Requests req(std::initializer_list<QPair<int, double>> list) { return Requests(list); }

}  // namespace

TEST(NxMaskingToolWidget, BrushButtonsAndSizeSendTheirIds) {
    NxMaskingToolWidget panel(nullptr);
    RequestLog<NxMaskingToolWidget> log(&panel);
    panel.keepButton()->click();
    EXPECT_EQ(log.take(), req({{0, 0}}));
    panel.cutButton()->click();
    EXPECT_EQ(log.take(), req({{1, 0}}));
    EXPECT_TRUE(panel.cutButton()->isChecked());
    EXPECT_FALSE(panel.keepButton()->isChecked());

    // Dragging previews the size (18) on every move and commits it (8) on release.
    dragSlider(panel.sizeSlider(), 57);
    // A drag must yield at least one preview and the commit, hence the minimum of two. The number
    // of previews is left open, but the commit has to come last.
    const Requests sent = log.take();
    ASSERT_GE(sent.size(), 2);
    EXPECT_EQ(sent.last(), qMakePair(8, 57.0));
    // The bound i + 1 < size leaves out the last entry, which is the commit checked above.
    for (int i = 0; i + 1 < sent.size(); ++i) EXPECT_EQ(sent[i], qMakePair(18, 57.0));
}

TEST(NxMaskingToolWidget, MirroredStateChangesOnlyItsControlsAndSendsNothing) {
    NxMaskingToolWidget panel(nullptr);
    RequestLog<NxMaskingToolWidget> log(&panel);
    panel.updateTool(0, 1.0);
    EXPECT_TRUE(panel.keepButton()->isChecked());
    panel.updateTool(1, 1.0);  // the exclusive group unchecks KEEP
    EXPECT_TRUE(panel.cutButton()->isChecked());
    EXPECT_FALSE(panel.keepButton()->isChecked());
    panel.updateTool(1, 0.0);  // the checked button of an exclusive group stays
    EXPECT_TRUE(panel.cutButton()->isChecked());
    panel.updateTool(8, 99.6);
    EXPECT_DOUBLE_EQ(panel.sizeSlider()->value(), 99.6);
    // The label drops the fraction instead of rounding: 99.6 reads 99, while the slider keeps the
    // exact value.
    EXPECT_EQ(panel.sizeSlider()->valueText(), QStringLiteral("99"));
    // None of these ids may touch this panel. The value 200 differs from the slider's 99.6, so an
    // id wrongly taken for the size would show in the check below.
    for (int id : {2, 3, 4, 5, 6, 7, 9, 11, 18, 40}) panel.updateTool(id, 200);
    EXPECT_TRUE(panel.cutButton()->isChecked());
    EXPECT_DOUBLE_EQ(panel.sizeSlider()->value(), 99.6);
    EXPECT_TRUE(log.take().isEmpty());
}

TEST(NxSmartBrushWidget, BrushSizeSendsItsSizeThenTheSoftnessOfTheMode) {
    NxSmartBrushWidget panel(nullptr);
    RequestLog<NxSmartBrushWidget> log(&panel);
    dragSlider(panel.sizeSlider(), 102);
    // The softness follows the size here: 102 / 255 = 0.4. The size has to be sent first.
    EXPECT_EQ(log.take(), req({{8, 102}, {11, 0.4}}));
    panel.gradientBox()->setChecked(true);
    // Drops the requests the mode switch itself sends, so that the next check sees only the drag.
    log.take();
    dragSlider(panel.sizeSlider(), 102);
    // In gradient mode the same size of 102 gives softness 1.0, so the size no longer matters to
    // it.
    EXPECT_EQ(log.take(), req({{8, 102}, {11, 1.0}}));
}

TEST(NxSmartBrushWidget, ShortcutsMoveTheirSliderAndSendTheirValue) {
    struct Case {
        // Row 0 belongs to the depth slider, row 1 to the end slider and row 2 to the size slider;
        // their ids are 9, 10 and 8.
        int row, button;
        int id;
        double value;
    };
    const Case cases[] = {{2, 0, 8, 5}, {2, 4, 8, 255}, {0, 2, 9, 128}, {0, 1, 9, 64}, {1, 3, 10, 192}};
    for (const Case& c : cases) {
        // A new panel for each case keeps one shortcut's slider position from carrying over into
        // the next.
        NxSmartBrushWidget panel(nullptr);
        RequestLog<NxSmartBrushWidget> log(&panel);
        panel.shortcuts(c.row).at(c.button)->click();
        // Exactly one request is expected. Unlike a drag, a size shortcut is not followed by a
        // softness request (id 11).
        EXPECT_EQ(log.take(), req({{c.id, c.value}})) << c.row << "/" << c.button;
        NxSlider* slider = c.row == 0   ? panel.depthSlider()
                           : c.row == 1 ? panel.endSlider()
                                        : panel.sizeSlider();
        EXPECT_DOUBLE_EQ(slider->value(), c.value);
    }
}

TEST(NxSmartBrushWidget, GradientModeSwitchesControlsAndStrength) {
    NxSmartBrushWidget panel(nullptr);
    // isVisible() is false for any child of a window that is not shown, so without this the
    // visibility checks would say nothing about the mode.
    panel.show();
    EXPECT_FALSE(panel.endSlider()->isVisible());
    EXPECT_TRUE(panel.pickButton()->isVisible());
    EXPECT_FALSE(panel.softnessSlider()->isVisible());
    RequestLog<NxSmartBrushWidget> log(&panel);
    // Moves the end slider off 255 so that its reset can be seen. The log is already recording, so
    // the next take() also proves that this call sends nothing.
    panel.endSlider()->updateSlider(30);

    panel.gradientBox()->setChecked(true);
    EXPECT_EQ(log.take(), req({{16, 1.0}, {11, 1.0}}));  // no 10 for the end slider's reset
    EXPECT_DOUBLE_EQ(panel.endSlider()->value(), 255);
    EXPECT_TRUE(panel.endSlider()->isVisible());
    EXPECT_TRUE(panel.shortcuts(1).at(0)->isVisible());
    EXPECT_FALSE(panel.pickButton()->isVisible());
    EXPECT_EQ(panel.depthSlider()->nameText(), QStringLiteral("Gradient Starting Value"));

    panel.gradientBox()->setChecked(false);
    EXPECT_EQ(log.take(), req({{16, 0.0}, {11, 0.5}}));
    EXPECT_FALSE(panel.endSlider()->isVisible());
    EXPECT_TRUE(panel.pickButton()->isVisible());
    EXPECT_EQ(panel.depthSlider()->nameText(), QStringLiteral("Depth Value (Near to Far)"));
    EXPECT_FALSE(panel.softnessSlider()->isVisible());
}

TEST(NxSmartBrushWidget, ADepthPickIsOneRoundTripThroughTheWindow) {
    NxSmartBrushWidget panel(nullptr);
    RequestLog<NxSmartBrushWidget> log(&panel);
    panel.gradientBox()->setChecked(true);
    log.take();
    panel.pickButton()->click();
    // The pick request goes out first, then the panel leaves gradient mode by itself: mode 0.0 and
    // softness 0.5, the same pair as when the box is unchecked by hand.
    EXPECT_EQ(log.take(), req({{17, 0}, {16, 0.0}, {11, 0.5}}));
    panel.pickButton()->click();  // already pending
    EXPECT_TRUE(log.take().isEmpty());

    panel.updateTool(9, 200);
    // The window's answer to a pending pick is sent back as a request with the same id and value,
    // and this ends the pick. The next value for id 9 must not be echoed, or window and panel
    // could keep answering each other.
    EXPECT_EQ(log.take(), req({{9, 200}}));
    EXPECT_DOUBLE_EQ(panel.depthSlider()->value(), 200);
    panel.updateTool(9, 150);  // no pick pending: the slider only follows
    EXPECT_TRUE(log.take().isEmpty());
    EXPECT_DOUBLE_EQ(panel.depthSlider()->value(), 150);
}

TEST(NxSmartBrushWidget, MirroredStateAndTheHistoryButtons) {
    NxSmartBrushWidget panel(nullptr);
    RequestLog<NxSmartBrushWidget> log(&panel);
    EXPECT_FALSE(panel.undoButton()->isEnabled());
    EXPECT_FALSE(panel.redoButton()->isEnabled());
    // For ids 6 and 7 the value is an on/off flag for the button. In the other direction the same
    // ids are the undo and redo requests, sent with value 0.
    panel.updateTool(6, 1);
    panel.updateTool(7, 1);
    EXPECT_TRUE(panel.undoButton()->isEnabled());
    EXPECT_TRUE(panel.redoButton()->isEnabled());
    panel.undoButton()->click();
    panel.redoButton()->click();
    EXPECT_EQ(log.take(), req({{6, 0}, {7, 0}}));
    panel.updateTool(6, 0);
    EXPECT_FALSE(panel.undoButton()->isEnabled());

    panel.updateTool(8, 40);
    panel.updateTool(11, 0.75);
    panel.updateTool(10, 12);  // the end slider follows only the user
    EXPECT_DOUBLE_EQ(panel.sizeSlider()->value(), 40);
    EXPECT_DOUBLE_EQ(panel.softnessSlider()->value(), 0.75);
    EXPECT_DOUBLE_EQ(panel.endSlider()->value(), 255);
    EXPECT_TRUE(log.take().isEmpty());

    // Puts the depth slider at 128; the request this sends is dropped by the next line.
    panel.shortcuts(0).at(2)->click();
    log.take();
    panel.resetButton()->click();
    // Reset carries the current depth value, here the 128 set by the shortcut.
    EXPECT_EQ(log.take(), req({{14, 128}}));
}

TEST(PanelIcons, EveryIconLoadsUnderBothSpellingsOfItsPath) {
    for (const char* name :
         {"brush_green", "brush_red", "set_green", "fgcolor_picker", "bgcolor_picker", "undo", "redo"}) {
        const QString slash = QStringLiteral(":/resources/%1.png").arg(name);
        const QString bare = QStringLiteral(":resources/%1.png").arg(name);
        QFile a(slash), b(bare);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly)) << name;
        ASSERT_TRUE(b.open(QIODevice::ReadOnly)) << name;
        // Comparing the bytes shows that both spellings reach the same resource, not merely that
        // both exist.
        EXPECT_EQ(a.readAll(), b.readAll()) << name;
        // Asking for a pixmap makes Qt decode the image, which merely constructing the icon would
        // not prove.
        EXPECT_FALSE(QIcon(bare).pixmap(16, 16).isNull()) << name;
    }
    NxMaskingToolWidget panel(nullptr);
    EXPECT_FALSE(panel.keepButton()->icon().isNull());
}
