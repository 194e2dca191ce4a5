// The labelled slider: the value/position mapping chosen by the format, clamping, the value
// text, and which interactions announce a move or a committed value.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>

#include "FilterTestSupport.h"
#include "NxSlider.h"

namespace {

// The slider gets no parent, so the returned pointer is its sole owner and each test or loop pass
// starts with a new one.
std::unique_ptr<NxSlider> makeSlider(double min, double max, double def, const char* format) {
    return std::unique_ptr<NxSlider>(
        new NxSlider(nullptr, QStringLiteral("Amount"), QStringLiteral("tip"), min, max, def, format, true));
}

// Positions are checked on this child in whole steps, while NxSlider itself reports values in
// units. The pointer dies with its slider.
QSlider* inner(NxSlider* s) { return s->findChild<QSlider*>(); }

}  // namespace

// The two-decimal, one-decimal and bare "%f" formats all give 100 positions per unit, and the
// ".0f" formats give one. So position 150 under "%3.1f" is 150 / 100 = 1.5, and its text still has
// two decimals, "1.50".
TEST(NxSlider, DraggingMapsThePositionThroughTheFormatsStepsPerUnit) {
    struct Case {
        double min, max;
        const char* format;
        int position;
        int rangeMin, rangeMax;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, "%5.2f", 37, 0, 100, 0.37, "0.37"},
        {-100, 100, "%3.0f", -5, -100, 100, -5, "-5"},
        {0, 2, "%3.1f", 150, 0, 200, 1.5, "1.50"},
        {0, 10, "%f", 250, 0, 1000, 2.5, "2.50"},  // too short to name whole units
        {0, 255, "%1.0f", 255, 0, 255, 255, "255"},
    };
    for (const Case& c : cases) {
        auto s = makeSlider(c.min, c.max, c.min, c.format);
        EXPECT_EQ(inner(s.get())->minimum(), c.rangeMin) << c.format;
        EXPECT_EQ(inner(s.get())->maximum(), c.rangeMax) << c.format;
        QSignalSpy moved(s.get(), &NxSlider::sliderMoved);
        QSignalSpy changed(s.get(), &NxSlider::sliderChanged);
        dragSlider(s.get(), c.position);
        EXPECT_DOUBLE_EQ(s->value(), c.value) << c.format;
        EXPECT_EQ(s->valueText(), QString::fromLatin1(c.text)) << c.format;
        // How many moves a drag announces is left open; only the committed value is counted
        // exactly.
        EXPECT_GE(moved.count(), 1) << c.format;
        ASSERT_EQ(changed.count(), 1) << c.format;  // once, on release
        EXPECT_EQ(changed.at(0).at(0).value<NxSlider*>(), s.get());
    }
}

// At 100 steps per unit -0.555 becomes -55.5 and then -55, where rounding down would give -56.
// Likewise 0.999 becomes 99.9 and then 99, not 100.
TEST(NxSlider, PositionsTruncateTowardZeroAndTextsTruncateWholeUnits) {
    auto hundredths = makeSlider(-1, 1, 0, "%5.2f");
    EXPECT_EQ(hundredths->positionOf(-0.555), -55);
    EXPECT_EQ(hundredths->positionOf(0.999), 99);
    EXPECT_EQ(hundredths->textOf(0.5), QStringLiteral("0.50"));
    auto whole = makeSlider(0, 10, 0, "%3.0f");
    EXPECT_EQ(whole->positionOf(2.9), 2);
    EXPECT_EQ(whole->textOf(2.9), QStringLiteral("2"));
}

TEST(NxSlider, UpdateSliderClampsAndEmitsNothing) {
    struct Case {
        double in, value;
        int position;
        const char* text;
    };
    // Only the position and the text lose the fraction: 42.7 stays 42.7 as the value but shows as
    // 42. NaN ends at the minimum 0, not at the default 10.
    const Case cases[] = {{150, 100, 100, "100"}, {-3, 0, 0, "0"}, {42.7, 42.7, 42, "42"}, {NAN, 0, 0, "0"}};
    for (const Case& c : cases) {
        // The default 10 matches no expected value, so an update that was ignored would fail in
        // each row.
        auto s = makeSlider(0, 100, 10, "%3.0f");
        QSignalSpy moved(s.get(), &NxSlider::sliderMoved);
        QSignalSpy changed(s.get(), &NxSlider::sliderChanged);
        s->updateSlider(c.in);
        EXPECT_DOUBLE_EQ(s->value(), c.value) << c.in;
        EXPECT_EQ(inner(s.get())->value(), c.position) << c.in;
        EXPECT_EQ(s->valueText(), QString::fromLatin1(c.text)) << c.in;
        EXPECT_EQ(moved.count(), 0);
        EXPECT_EQ(changed.count(), 0);
    }
}

TEST(NxSlider, KeysAndGrooveClicksCommitTheNewValueOnce) {
    struct Case {
        const char* what;
        int key;  // 0: a page step as from a click on the groove
        double start, value;
    };
    // Brackets and the page step move ten positions, the arrow one. "[" from 5 would reach -5 and
    // is held at 0; "]" at 100 changes nothing yet still commits once.
    const Case cases[] = {
        {"] at the maximum", Qt::Key_BracketRight, 100, 100},
        {"]", Qt::Key_BracketRight, 50, 60},
        {"[", Qt::Key_BracketLeft, 5, 0},
        {"End", Qt::Key_End, 20, 100},
        {"Home", Qt::Key_Home, 20, 0},
        {"Right arrow", Qt::Key_Right, 20, 21},
        {"groove click", 0, 20, 30},
    };
    for (const Case& c : cases) {
        auto s = makeSlider(0, 100, 0, "%3.0f");
        // Set before the spy exists, so the count covers only the key or page step.
        s->updateSlider(c.start);
        QSignalSpy changed(s.get(), &NxSlider::sliderChanged);
        if (c.key)
            QTest::keyClick(inner(s.get()), static_cast<Qt::Key>(c.key));
        else
            inner(s.get())->triggerAction(QAbstractSlider::SliderPageStepAdd);
        EXPECT_DOUBLE_EQ(s->value(), c.value) << c.what;
        EXPECT_EQ(s->valueText(), QString::number(static_cast<int>(c.value))) << c.what;
        EXPECT_EQ(changed.count(), 1) << c.what;
    }
}

TEST(NxSlider, BracketsMoveATenthWithHundredths) {
    auto s = makeSlider(0, 1, 0, "%5.2f");
    s->updateSlider(0.5);
    // The bracket again moves ten positions, here from 50 to 40, which is 0.1 of a unit at 100
    // steps per unit.
    QTest::keyClick(inner(s.get()), Qt::Key_BracketLeft);
    EXPECT_DOUBLE_EQ(s->value(), 0.4);
    EXPECT_EQ(s->valueText(), QStringLiteral("0.40"));
}

TEST(NxSlider, TheWheelChangesNothing) {
    auto s = makeSlider(0, 100, 0, "%3.0f");
    // Starting mid-range lets a step in either direction show; at an end it could be clamped away
    // unseen.
    s->updateSlider(50);
    QSignalSpy moved(s.get(), &NxSlider::sliderMoved);
    QSignalSpy changed(s.get(), &NxSlider::sliderChanged);
    QSlider* q = inner(s.get());
    // An angle delta of 120 is one ordinary wheel notch, which a plain QSlider would act on.
    QWheelEvent wheel(QPointF(5, 5), q->mapToGlobal(QPoint(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(q, &wheel);
    EXPECT_EQ(q->value(), 50);
    EXPECT_DOUBLE_EQ(s->value(), 50);
    EXPECT_EQ(moved.count() + changed.count(), 0);
}

TEST(NxSlider, DoubleClickReturnsToTheConstructionDefault) {
    auto s = makeSlider(0, 100, 25, "%3.0f");
    s->updateSlider(80);
    dragSlider(s.get(), 60);
    // Created after the drag, which commits a value of its own, so the single signal counted is
    // the double click's.
    QSignalSpy changed(s.get(), &NxSlider::sliderChanged);
    QTest::mouseDClick(s.get(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(s->value(), 25);
    EXPECT_EQ(inner(s.get())->value(), 25);
    EXPECT_EQ(s->valueText(), QStringLiteral("25"));
    EXPECT_EQ(changed.count(), 1);
}

// With the bounds reversed, 7 is both above the maximum 5 and below the minimum 10, and the
// minimum wins. std::clamp would be undefined for such bounds.
TEST(NxSlider, AReversedRangeKeepsTheMinimum) {
    auto s = makeSlider(10, 5, 7, "%3.0f");
    s->updateSlider(7);
    EXPECT_DOUBLE_EQ(s->value(), 10);
}

TEST(NxSlider, ANameTooLongForTheRowIsCutBeforeTheValue) {
    NxSlider s(nullptr, QStringLiteral("Depth Value (Near to Far) of the brush"), QString(), 0, 255, 0,
               "%3.0f", true);
    s.setFixedWidth(200);
    s.show();
    s.updateSlider(128);
    // The new width reaches the labels through queued layout events, so these must run before any
    // text or geometry is read.
    QApplication::processEvents();
    // Children come back in the order they were added, so the indexes below rely on the name label
    // preceding the value label.
    QList<QLabel*> labels = s.findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    QLabel* name = labels[0];
    QLabel* value = labels[1];
    EXPECT_EQ(value->text(), QStringLiteral("128"));
    // U+2026 is the ellipsis that marks a cut name.
    EXPECT_TRUE(name->text().endsWith(QChar(0x2026))) << name->text().toStdString();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), value->geometry().left());
    // The full name is kept apart from the label's text, which is what lets the wider row below
    // restore it.
    EXPECT_EQ(s.nameText(), QStringLiteral("Depth Value (Near to Far) of the brush"));

    s.setFixedWidth(600);  // room again: the whole name shows
    QApplication::processEvents();
    EXPECT_EQ(name->text(), s.nameText());
}
