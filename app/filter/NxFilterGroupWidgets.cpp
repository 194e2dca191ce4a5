/*
 * Turns plain Qt events into signals that also carry the widget they came from, so that one
 * receiver can serve many widgets and read the group key and name from the sender.
 */
#include "NxFilterGroupWidgets.h"

NxFilterGroupButton::NxFilterGroupButton(QWidget* parent) : QToolButton(parent) {}

void NxFilterGroupButton::add(QWidget* widget) { m_widgets.append(widget); }

void NxFilterGroupButton::showHideGroupWidgets(bool visible) {
    for (QWidget* w : m_widgets)
        if (w) w->setVisible(visible);
    // The arrow points down at an open group, right at a closed one.
    setArrowType(visible ? Qt::DownArrow : Qt::RightArrow);
}

void NxFilterGroupButton::doClicked(bool checked) {
    // Visibility changes first, so a receiver of expanded or collapsed already finds the group's
    // widgets shown or hidden.
    showHideGroupWidgets(checked);
    emitSignals(checked);
}

void NxFilterGroupButton::emitSignals(bool checked) {
    if (checked)
        emit expanded(this);
    else
        emit collapsed(this);
}

NxFilterGroupCombo::NxFilterGroupCombo(QWidget* parent) : QComboBox(parent) {}

void NxFilterGroupCombo::comboActivated(QString aChoice) { emit choiceMade(aChoice, this); }

NXFilterRadioButton::NXFilterRadioButton(QWidget* parent) : QRadioButton(parent) {}

void NXFilterRadioButton::btnClicked(QAbstractButton* button) {
    (void)button;
    emit radioBtnClicked(this);
}
