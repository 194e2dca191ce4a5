/*
 * Builds the brush panel and translates between its controls and numbered requests. Brush clicks
 * go out as 0 or 1, a brush size as 18 while it moves and as 8 once it is settled; updateTool
 * takes 0, 1 and 8 back in. The way in does not echo: the button group's idClicked answers to
 * clicks and not to setChecked, and NxSlider::updateSlider sends no signal, so the window can
 * mirror its state from inside a handler of updated.
 */
#include "NxMaskingToolWidget.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QGroupBox>
#include <QToolButton>
#include <cmath>

#include "NxPanelButtons.h"
#include "NxSlider.h"

namespace {

QToolButton* brushButton(QWidget* parent, const QString& text, const char* icon, const QString& tip,
                         const QString& shortcut) {
    QToolButton* b = nxPanelToolButton(parent, text, QString::fromLatin1(icon), QSize(20, 16), tip, shortcut,
                                       Qt::ToolButtonTextBesideIcon);
    // The exclusive group below can only keep one brush down if the buttons are checkable.
    b->setCheckable(true);
    // 72 wide unless the platform's font needs more room for the text.
    b->setFixedSize(qMax(72, b->sizeHint().width()), 22);
    return b;
}

// Toward zero: a size of 42.7 goes out as 42. The cast cannot overflow here, since the slider
// holds its value within 10 to 255.
int truncated(double v) { return static_cast<int>(std::trunc(v)); }

}  // namespace

NxMaskingToolWidget::NxMaskingToolWidget(QWidget* parent) : QWidget(parent) {
    m_keep = brushButton(this, tr("Add"), ":/resources/brush_green.png", tr("(Q) KEEP brush"), tr("Q"));
    m_cut = brushButton(this, tr("Remove"), ":/resources/brush_red.png", tr("(W) CUT brush"), tr("W"));
    QHBoxLayout* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(0, 0, 0, 2);
    buttonRow->addWidget(m_keep);
    buttonRow->addWidget(m_cut);

    m_size = new NxSlider(this, tr("Brush Size"), QString(), 10, 255, 10, QStringLiteral("%3.0f"), true);
    m_size->setToolTip(tr("Use this slider to adjust the size of the brush."));
    m_size->setFixedWidth(160);
    QVBoxLayout* sliderLayout = new QVBoxLayout;
    sliderLayout->setContentsMargins(4, 1, 4, 1);
    sliderLayout->setAlignment(Qt::AlignCenter);
    sliderLayout->addSpacing(1);
    sliderLayout->addWidget(m_size);

    QGroupBox* box = new QGroupBox(tr("Brushes"), this);
    box->setFixedWidth(216);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    box->setToolTip(QString());
    QVBoxLayout* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 2);
    boxLayout->setSpacing(2);
    boxLayout->addLayout(buttonRow);
    boxLayout->addLayout(sliderLayout);

    // The ids given here are the request numbers that updated sends and updateTool takes.
    m_buttons = new QButtonGroup(this);
    m_buttons->setExclusive(true);
    m_buttons->addButton(m_keep, 0);
    m_buttons->addButton(m_cut, 1);

    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(box);

    connect(m_buttons, &QButtonGroup::idClicked, this, &NxMaskingToolWidget::onToolButtonClicked);
    connect(m_size, &NxSlider::sliderChanged, this, &NxMaskingToolWidget::onSliderChanged);
    connect(m_size, &NxSlider::sliderMoved, this, &NxMaskingToolWidget::onSliderMoved);
}

// The buttons read value as a flag, the size as a number. An exclusive group refuses to uncheck
// its checked button, so (0, 0) leaves KEEP down until (1, 1) checks CUT, which releases KEEP.
void NxMaskingToolWidget::updateTool(int id, double value) {
    switch (id) {
        case 0:
            m_keep->setChecked(value != 0);
            break;
        case 1:
            m_cut->setChecked(value != 0);
            break;
        case 8:
            m_size->updateSlider(value);
            break;
        default:
            break;
    }
}

void NxMaskingToolWidget::onToolButtonClicked(int id) {
    if (id == 0 || id == 1) emit updated(this, id, 0);
}

void NxMaskingToolWidget::onSliderChanged(NxSlider* slider_p) {
    if (slider_p == m_size) emit updated(this, 8, truncated(m_size->value()));
}

// A keyboard step reports twice: 18 from the move, then 8 from the change that follows it.
void NxMaskingToolWidget::onSliderMoved(NxSlider* slider_p) {
    if (slider_p == m_size) emit updated(this, 18, truncated(m_size->value()));
}

void NxMaskingToolWidget::onUndoClicked() { emit updated(this, 6, 0); }

void NxMaskingToolWidget::onRedoClicked() { emit updated(this, 7, 0); }

void NxMaskingToolWidget::onResetClicked() { emit updated(this, 13, 0); }

void NxMaskingToolWidget::onComputeClicked() { emit updated(this, 15, 0); }
