#pragma once
// The labelled slider of the filter and mask-tool panels: a name, the value as text and a
// horizontal slider mapping a real range onto whole positions (1 or 100 per unit, chosen by
// the number format). sliderMoved tells of every change, sliderChanged of a committed value.

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QSlider;

class NxSlider : public QWidget {
    Q_OBJECT
public:
    NxSlider(QWidget* parent, QString name, QString tooltip, double minimum, double maximum,
             double defaultValue, QString format, bool tracking);

    // Sets the value from outside, clamped into the range; emits nothing.
    void updateSlider(double value);
    void setupUi(QWidget* widget, QString name);
    // Only the whole-units flag follows the new format; range and shown value stay.
    void setFormat(QString format);

    double value() const { return m_value; }
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    double defaultValue() const { return m_default; }
    QString format() const { return m_format; }
    QString tooltipText() const { return m_tooltip; }
    int stepsPerUnit() const { return m_stepsPerUnit; }
    QString name() const { return m_name; }
    QString group() const { return m_group; }
    void setGroup(const QString& group) { m_group = group; }
    // The shown name only; the name the owner reads stays.
    void setNameText(const QString& text);
    QString nameText() const;
    QString valueText() const;

    // The conversions between values and slider positions.
    int positionOf(double value) const;
    double valueOf(int position) const;
    double clamp(double value) const;
    QString textOf(double value) const;

signals:
    void sliderChanged(NxSlider* slider);
    void sliderMoved(NxSlider* slider);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private slots:
    void setValue(int value);
    void doSliderReleased();
    void doActionTriggered(int action);
    void doValueChanged(QString valStr);
    void doEditFinished();
    void doSliderPressed();

private:
    // A name too long for the row is cut with an ellipsis instead of running under the value.
    void fitNameText();
    void setValueText(const QString& text);

    QSlider* m_slider = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_valueLabel = nullptr;
    QString m_tooltip;
    double m_min;
    double m_max;
    double m_value;
    double m_default;
    QString m_format;
    bool m_tracking;
    bool m_wholeUnits;
    int m_stepsPerUnit;
    QString m_name;
    QString m_group;
    QString m_nameText;
    QHBoxLayout* m_row = nullptr;
};
