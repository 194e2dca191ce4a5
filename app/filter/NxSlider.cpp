/*
 * Puts a fractional value on top of QSlider, which only knows integers: m_value holds the value,
 * and the handle stands at that value times m_stepsPerUnit. User input is clamped, shown as text
 * and reported, as sliderMoved while it changes and as sliderChanged once it is settled. Values
 * from the program come in through updateSlider, which reports nothing. The name shares its row
 * with the value text and is refitted when the width or the length of that text changes.
 */
#include "NxSlider.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <climits>
#include <cmath>

namespace {

// The format's fourth character decides: "%3.0f" counts whole units, "%5.2f" hundredths.
bool wholeUnitsOf(const QString& format) { return format.size() > 3 && format.at(3) == QLatin1Char('0'); }

// Truncation toward zero that saturates instead of overflowing.
int truncSaturated(double v) {
    // Converting NaN or a number outside int's range is undefined in C++, so those cases are
    // answered before the cast.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

const int kLabelPoints = 10;

void useSmallFont(QLabel* label) {
    QFont font = label->font();
    font.setPointSize(kLabelPoints);
    label->setFont(font);
}

}  // namespace

NxSlider::NxSlider(QWidget* parent, QString name, QString tooltip, double minimum, double maximum,
                   double defaultValue, QString format, bool tracking)
    : QWidget(parent),
      m_tooltip(tooltip),
      m_min(minimum),
      m_max(maximum),
      m_value(defaultValue),
      m_default(defaultValue),
      m_format(format),
      m_tracking(tracking),
      m_wholeUnits(wholeUnitsOf(format)),
      m_stepsPerUnit(m_wholeUnits ? 1 : 100),
      m_name(name) {
    setupUi(this, name);
    if (!tooltip.isEmpty()) setToolTip(tooltip);
    connect(m_slider, &QSlider::sliderMoved, this, &NxSlider::setValue);
    connect(m_slider, &QSlider::sliderReleased, this, &NxSlider::doSliderReleased);
    connect(m_slider, &QSlider::actionTriggered, this, &NxSlider::doActionTriggered);
    connect(m_slider, &QSlider::sliderPressed, this, &NxSlider::doSliderPressed);
    m_slider->installEventFilter(this);
}

void NxSlider::setupUi(QWidget* widget, QString name) {
    if (widget->objectName().isEmpty()) widget->setObjectName(QStringLiteral("NxSlider"));
    m_slider = new QSlider(Qt::Horizontal, widget);
    // The range is in steps: 10 to 255 stays 10 to 255 in whole units and becomes 1000 to 25500 in
    // hundredths.
    m_slider->setRange(positionOf(m_min), positionOf(m_max));
    m_slider->setTracking(m_tracking);

    m_nameLabel = new QLabel(widget);
    useSmallFont(m_nameLabel);
    // The full name is kept apart because the label may come to hold a shortened one.
    m_nameText = name;
    m_nameLabel->setText(name);
    m_nameLabel->setBuddy(m_slider);
    // Lets the label shrink below its text; otherwise the text's own width would keep the row from
    // narrowing.
    m_nameLabel->setMinimumWidth(1);

    m_valueLabel = new QLabel(widget);
    useSmallFont(m_valueLabel);
    m_valueLabel->setAlignment(Qt::AlignRight);
    m_valueLabel->setFocusPolicy(Qt::StrongFocus);

    QHBoxLayout* row = new QHBoxLayout;
    m_row = row;
    // The name takes the room the value leaves, with one spacing between them.
    row->addWidget(m_nameLabel, 1);
    row->addWidget(m_valueLabel);
    QVBoxLayout* column = new QVBoxLayout;
    column->setSpacing(1);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(row);
    column->addWidget(m_slider);
    widget->setLayout(column);
}

// Changes only how the value is written; the step scale and the slider's range stay as
// constructed.
void NxSlider::setFormat(QString format) {
    m_format = format;
    m_wholeUnits = wholeUnitsOf(format);
}

void NxSlider::setNameText(const QString& text) {
    m_nameText = text;
    fitNameText();
}

QString NxSlider::nameText() const { return m_nameText; }

void NxSlider::fitNameText() {
    const int spacing = qMax(0, m_row->spacing());
    // The size hint already fits the new text, while the label's actual width waits for the
    // layout. With a width of 160, a hint of 24 and a spacing of 6, the name has 130 pixels.
    const int valueWidth = m_valueLabel->text().isEmpty() ? 0 : m_valueLabel->sizeHint().width() + spacing;
    const int room = width() - valueWidth;
    // A name a little too long for its row takes one point less before it is cut short.
    QFont font = m_nameLabel->font();
    // Starts again from the full size, so that a name made smaller earlier grows back when the row
    // widens.
    font.setPointSize(kLabelPoints);
    if (room > 0 && QFontMetrics(font).horizontalAdvance(m_nameText) > room)
        font.setPointSize(kLabelPoints - 1);
    m_nameLabel->setFont(font);
    const QString shown =
        room > 0 ? QFontMetrics(font).elidedText(m_nameText, Qt::ElideRight, room) : m_nameText;
    m_nameLabel->setText(shown);
    m_nameLabel->setToolTip(shown == m_nameText ? QString() : m_nameText);
}

void NxSlider::setValueText(const QString& text) {
    // Texts of equal length skip the refit, as from 1.23 to 1.24; going from 9.99 to 10.00 adds a
    // character and refits.
    const bool widthChanges = m_valueLabel->text().size() != text.size();
    m_valueLabel->setText(text);
    if (widthChanges) fitNameText();
}

void NxSlider::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitNameText();
}

QString NxSlider::valueText() const { return m_valueLabel->text(); }

int NxSlider::positionOf(double value) const { return truncSaturated(m_stepsPerUnit * value); }

double NxSlider::valueOf(int position) const { return static_cast<double>(position) / m_stepsPerUnit; }

double NxSlider::clamp(double value) const {
    // NaN would survive both comparisons and reach the position conversion.
    if (std::isnan(value)) return m_min;
    // The lower bound is applied last, so it wins if the bounds are crossed.
    if (value > m_max) value = m_max;
    if (value < m_min) value = m_min;
    return value;
}

QString NxSlider::textOf(double value) const {
    if (m_wholeUnits) return QString::number(truncSaturated(value));
    return QString::number(value, 'f', 2);
}

// Takes a handle position, not a value: 150 in hundredths becomes 1.5, shown as 1.50. It leaves
// the handle alone and reports a move even if the value is the same.
void NxSlider::setValue(int value) {
    m_value = clamp(valueOf(value));
    setValueText(textOf(m_value));
    emit sliderMoved(this);
}

void NxSlider::updateSlider(double value) {
    m_value = clamp(value);
    // Setting the position from code sends no sliderMoved.
    m_slider->setValue(positionOf(m_value));
    setValueText(textOf(m_value));
}

void NxSlider::doSliderReleased() { emit sliderChanged(this); }

void NxSlider::doActionTriggered(int action) {
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
        case QAbstractSlider::SliderSingleStepSub:
        case QAbstractSlider::SliderPageStepAdd:
        case QAbstractSlider::SliderPageStepSub:
            // QSlider emits actionTriggered after moving sliderPosition but before updating
            // value(), which would still give the old number here.
            setValue(m_slider->sliderPosition());
            emit sliderChanged(this);
            break;
        case QAbstractSlider::SliderToMinimum:
            setValue(positionOf(m_min));
            emit sliderChanged(this);
            break;
        case QAbstractSlider::SliderToMaximum:
            setValue(positionOf(m_max));
            emit sliderChanged(this);
            break;
        // Part of a movement, so no sliderChanged here; releasing the handle sends it.
        case QAbstractSlider::SliderMove:
            setValue(m_slider->sliderPosition());
            break;
        default:
            break;
    }
}

// Meant for an editable value field; the value shown here is a label, so nothing reaches them.
void NxSlider::doValueChanged(QString valStr) { m_value = valStr.toDouble(); }

void NxSlider::doEditFinished() {
    const double clamped = clamp(m_value);
    if (clamped != m_value) setValueText(QString::number(clamped, 'g', 6));
    m_value = clamped;
    m_slider->setValue(positionOf(m_value));
    emit sliderChanged(this);
}

void NxSlider::doSliderPressed() {}

void NxSlider::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_BracketLeft || event->key() == Qt::Key_BracketRight) {
        // Ten steps: 10 in whole units, 0.10 in hundredths. At 250 of 255, a right bracket asks
        // for 260 and gets 255.
        const int delta = event->key() == Qt::Key_BracketLeft ? -10 : 10;
        m_slider->setValue(m_slider->value() + delta);  // the slider keeps it within its range
        setValue(m_slider->value());
        emit sliderChanged(this);
        return;
    }
    QWidget::keyPressEvent(event);
}

void NxSlider::mouseDoubleClickEvent(QMouseEvent* event) {
    (void)event;
    // updateSlider is silent, so the return to the default is reported separately, and only as a
    // settled change.
    updateSlider(m_default);
    emit sliderChanged(this);
}

bool NxSlider::eventFilter(QObject* object, QEvent* event) {
    // A wheel turned while scrolling the panel must never change a value.
    if (object == m_slider && event->type() == QEvent::Wheel) return true;
    return QWidget::eventFilter(object, event);
}
