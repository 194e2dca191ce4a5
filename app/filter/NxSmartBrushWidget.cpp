/*
 * Builds the depth-brush panel and translates between its controls and numbered messages. Clicks
 * and committed slider values leave through updated; updateTool brings the window's state back in.
 * Ids 6 (undo), 7 (redo), 8 (size), 9 (depth) and 11 (softness) travel both ways, while 10
 * (gradient end), 14 (reset), 16 (gradient mode) and 17 (depth pick) only go out.
 * NxSlider::updateSlider emits nothing, so mirroring a value does not echo it, except that a 9
 * answering a pending pick is sent on.
 */
#include "NxSmartBrushWidget.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QToolButton>

#include "NxPanelButtons.h"
#include "NxSlider.h"

namespace {

// The depth slider carries one of these two names, depending on the gradient box;
// onUseGradientBrush swaps them.
const char* kDepthName = "Depth Value (Near to Far)";
const char* kGradientStartName = "Gradient Starting Value";

// The format also sets the slider's resolution: "%3.0f" gives whole steps, "%5.2f" a hundred per
// unit, so softness 0.5 sits halfway at step 50 of 100. The tip goes on the whole widget and
// NxSlider's own tooltip stays empty. The width of 200 fits the 216 wide box with its margins of 4
// on either side.
NxSlider* brushSlider(QWidget* parent, const QString& name, double min, double max, double def,
                      const char* format, const QString& tip) {
    NxSlider* s = new NxSlider(parent, name, QString(), min, max, def, QString::fromLatin1(format), true);
    s->setToolTip(tip);
    s->setFixedWidth(200);
    return s;
}

}  // namespace

NxSmartBrushWidget::NxSmartBrushWidget(QWidget* parent) : QWidget(parent) {
    QGroupBox* brushBox = new QGroupBox(tr("Nuvex Smart Brush"), this);
    brushBox->setFixedWidth(216);
    brushBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_depth = brushSlider(brushBox, tr(kDepthName), 0, 255, 0, "%3.0f",
                          tr("Use this slider to select a relative distance for the depth map."));
    m_end = brushSlider(brushBox, tr("Gradient Ending Value"), 0, 255, 255, "%3.0f",
                        tr("Set the ending value for the gradient"));
    m_size = brushSlider(brushBox, tr("Brush Size"), 3, 255, 128, "%3.0f",
                         tr("Use smaller brush size for precision and larger sizes for convenience "
                            "while erasing etc."));
    m_softness = brushSlider(brushBox, tr("Brush Softness"), 0, 1, 0.5, "%5.2f",
                             tr("Use this slider to adjust the smoothness of the mask edges"));

    m_pick = new QToolButton(brushBox);
    m_pick->setIcon(QIcon(QStringLiteral(":/resources/fgcolor_picker.png")));
    m_pick->setIconSize(QSize(16, 16));
    m_pick->setToolButtonStyle(Qt::ToolButtonIconOnly);

    m_gradient = new QCheckBox(tr("Use Gradient Brush"), brushBox);

    // Shortcut rows; the size row starts at 5, the smallest useful brush.
    typedef void (NxSmartBrushWidget::*Slot)();
    // Rows are depth, gradient end and brush size, the order in which m_rows and shortcuts()
    // number them; showEndRow relies on the end row being 1. A column here must match the same
    // column of texts.
    const Slot handlers[3][5] = {
        {&NxSmartBrushWidget::depthValue0Clicked, &NxSmartBrushWidget::depthValue64Clicked,
         &NxSmartBrushWidget::depthValue128Clicked, &NxSmartBrushWidget::depthValue192Clicked,
         &NxSmartBrushWidget::depthValue255Clicked},
        {&NxSmartBrushWidget::endValue0Clicked, &NxSmartBrushWidget::endValue64Clicked,
         &NxSmartBrushWidget::endValue128Clicked, &NxSmartBrushWidget::endValue192Clicked,
         &NxSmartBrushWidget::endValue255Clicked},
        {&NxSmartBrushWidget::brushSize0Clicked, &NxSmartBrushWidget::brushSize64Clicked,
         &NxSmartBrushWidget::brushSize128Clicked, &NxSmartBrushWidget::brushSize192Clicked,
         &NxSmartBrushWidget::brushSize255Clicked}};
    // Labels only: the value a button sends is fixed in its handler, so a change needs both
    // places.
    const QStringList texts[3] = {{tr(" 0 "), tr(" 64"), tr("128"), tr("192"), tr("255")},
                                  {tr(" 0 "), tr(" 64"), tr("128"), tr("192"), tr("255")},
                                  {tr(" 5 "), tr(" 64"), tr("128"), tr("192"), tr("255")}};
    QHBoxLayout* rowLayouts[3];
    for (int r = 0; r < 3; ++r) {
        rowLayouts[r] = new QHBoxLayout;
        rowLayouts[r]->setContentsMargins(4, 1, 4, 1);
        rowLayouts[r]->setAlignment(Qt::AlignCenter);
        QList<QToolButton*> row;
        for (int i = 0; i < 5; ++i) {
            QToolButton* b = new QToolButton(brushBox);
            b->setText(texts[r].at(i));
            connect(b, &QToolButton::clicked, this, handlers[r][i]);
            rowLayouts[r]->addWidget(b);
            row.append(b);
        }
        // The pick button shares the depth row's layout but is not put in the list, so
        // shortcuts(0) still holds just the five value buttons.
        if (r == 0) rowLayouts[r]->addWidget(m_pick);
        rowLayouts[r]->addStretch();
        m_rows.append(row);
    }

    QVBoxLayout* brushLayout = new QVBoxLayout(brushBox);
    brushLayout->setContentsMargins(4, 1, 4, 1);
    brushLayout->setAlignment(Qt::AlignCenter);
    brushLayout->addSpacing(5);
    brushLayout->addWidget(m_gradient);
    brushLayout->addWidget(m_depth);
    brushLayout->addLayout(rowLayouts[0]);
    brushLayout->addSpacing(7);
    brushLayout->addWidget(m_end);
    brushLayout->addLayout(rowLayouts[1]);
    brushLayout->addSpacing(7);
    brushLayout->addWidget(m_size);
    brushLayout->addLayout(rowLayouts[2]);
    brushLayout->addSpacing(10);
    brushLayout->addWidget(m_softness);
    brushLayout->addSpacing(7);

    QGroupBox* buttonBox = new QGroupBox(this);
    buttonBox->setFixedWidth(216);
    m_undo = nxPanelToolButton(buttonBox, tr("Undo"), QStringLiteral(":/resources/undo.png"), QSize(20, 16),
                               tr("(Ctrl-Z) Undo"), tr("Ctrl+Z"), Qt::ToolButtonIconOnly);
    m_redo = nxPanelToolButton(buttonBox, tr("Redo"), QStringLiteral(":/resources/redo.png"), QSize(20, 16),
                               tr("(Ctrl-Shift-Z) Redo"), tr("Ctrl+Shift+Z"), Qt::ToolButtonIconOnly);
    m_reset = new QPushButton(QIcon(QStringLiteral(":/resources/set_green.png")), tr("Reset"), buttonBox);
    m_reset->setIconSize(QSize(16, 16));
    m_reset->setFixedSize(70, 22);
    QHBoxLayout* buttonLayout = new QHBoxLayout(buttonBox);
    buttonLayout->setContentsMargins(3, 1, 2, 1);
    buttonLayout->addWidget(m_undo);
    buttonLayout->addWidget(m_redo);
    buttonLayout->addSpacing(5);
    buttonLayout->addWidget(m_reset);
    buttonLayout->addStretch();

    QVBoxLayout* layout = new QVBoxLayout(this);
    // Keeps the panel between its layout's minimum and maximum size, so its limits follow when the
    // gradient end row is shown or hidden.
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(buttonBox);
    layout->addSpacing(5);
    layout->addWidget(brushBox);

    connect(m_undo, &QToolButton::clicked, this, &NxSmartBrushWidget::onUndoClicked);
    connect(m_redo, &QToolButton::clicked, this, &NxSmartBrushWidget::onRedoClicked);
    connect(m_reset, &QPushButton::clicked, this, &NxSmartBrushWidget::onResetClicked);
    connect(m_pick, &QToolButton::clicked, this, &NxSmartBrushWidget::pickDepthValueClicked);
    // sliderMoved is left unconnected: while a handle is being dragged nothing is sent, only the
    // committed value.
    for (NxSlider* s : {m_depth, m_end, m_size, m_softness})
        connect(s, &NxSlider::sliderChanged, this, &NxSmartBrushWidget::onSliderChanged);
    connect(m_gradient, &QCheckBox::stateChanged, this, &NxSmartBrushWidget::onUseGradientBrush);

    // Both stay grey until the window reports through ids 6 and 7 that there is something to undo
    // or redo.
    m_undo->setEnabled(false);
    m_redo->setEnabled(false);
    // Matches the gradient box, which starts unchecked and so has not triggered
    // onUseGradientBrush.
    showEndRow(false);
    // Softness follows the window through id 11 but is never offered to the user.
    m_softness->setVisible(false);
}

// A layout cannot be hidden as such, so the end slider and its shortcut buttons are switched one
// by one.
void NxSmartBrushWidget::showEndRow(bool visible) {
    m_end->setVisible(visible);
    for (QToolButton* b : m_rows.value(1)) b->setVisible(visible);
}

// For 6 and 7 the value is a flag, where anything but 0 enables the button; for 8, 9 and 11 it is
// the value to show. Other ids are ignored.
void NxSmartBrushWidget::updateTool(int id, double value) {
    switch (id) {
        case 6:
            m_undo->setEnabled(value != 0);
            break;
        case 7:
            m_redo->setEnabled(value != 0);
            break;
        case 8:
            m_size->updateSlider(value);
            break;
        case 9:
            m_depth->updateSlider(value);
            // With a pick pending, this 9 is the picked depth and is sent out like a user's
            // choice; otherwise it only moves the slider. The flag is cleared before the emit, so
            // a receiver that answers with another 9 does not start a loop.
            if (m_pickPending) {
                m_pickPending = false;
                emit updated(this, 9, value);
            }
            break;
        case 11:
            m_softness->updateSlider(value);
            break;
        default:
            break;
    }
}

void NxSmartBrushWidget::onUndoClicked() { emit updated(this, 6, 0); }

void NxSmartBrushWidget::onRedoClicked() { emit updated(this, 7, 0); }

// Reset sends the current depth along and leaves the sliders as they are.
void NxSmartBrushWidget::onResetClicked() { emit updated(this, 14, m_depth->value()); }

// Finds the id by comparing the sender with the four sliders, then reads the value from the slider
// itself.
void NxSmartBrushWidget::onSliderChanged(NxSlider* slider_p) {
    if (slider_p == m_size) {
        const double size = m_size->value();
        emit updated(this, 8, size);
        // A new size also sets the softness: 51 gives 51 / 255 = 0.2 and 255 gives 1.0. The
        // gradient brush keeps 1.0 at any size.
        emit updated(this, 11, m_gradient->isChecked() ? 1.0 : size / 255.0);
    } else if (slider_p == m_depth) {
        emit updated(this, 9, m_depth->value());
    } else if (slider_p == m_softness) {
        emit updated(this, 11, m_softness->value());
    } else if (slider_p == m_end) {
        emit updated(this, 10, m_end->value());
    }
}

// Switches between plain and gradient brush: id 16 carries the mode as 0 or 1, followed by the
// softness that goes with it, 0.5 or 1.0. The depth slider serves as the gradient's start in the
// second mode, and the pick button is offered only in the first.
void NxSmartBrushWidget::onUseGradientBrush(int state) {
    (void)state;  // the box's checked state decides, whatever the signal carried
    if (!m_gradient->isChecked()) {
        showEndRow(false);
        m_depth->setNameText(QString::fromLatin1(kDepthName));
        emit updated(this, 16, 0.0);
        emit updated(this, 11, 0.5);
        m_pick->setVisible(true);
    } else {
        showEndRow(true);
        // Each time the gradient is switched on, its end starts at 255 again, whatever was set
        // before.
        m_end->updateSlider(255);
        m_depth->setNameText(QString::fromLatin1(kGradientStartName));
        emit updated(this, 16, 1.0);
        emit updated(this, 11, 1.0);
        m_pick->setVisible(false);
    }
}

// Since updateSlider is silent, the explicit emit is the only message. The values passed below all
// lie within their slider's range, so the clamped value shown equals the one sent.
void NxSmartBrushWidget::shortcut(NxSlider* slider, int id, double value) {
    slider->updateSlider(value);
    emit updated(this, id, value);
}

void NxSmartBrushWidget::depthValue0Clicked() { shortcut(m_depth, 9, 0); }
void NxSmartBrushWidget::depthValue64Clicked() { shortcut(m_depth, 9, 64); }
void NxSmartBrushWidget::depthValue128Clicked() { shortcut(m_depth, 9, 128); }
void NxSmartBrushWidget::depthValue192Clicked() { shortcut(m_depth, 9, 192); }
void NxSmartBrushWidget::depthValue255Clicked() { shortcut(m_depth, 9, 255); }
void NxSmartBrushWidget::endValue0Clicked() { shortcut(m_end, 10, 0); }
void NxSmartBrushWidget::endValue64Clicked() { shortcut(m_end, 10, 64); }
void NxSmartBrushWidget::endValue128Clicked() { shortcut(m_end, 10, 128); }
void NxSmartBrushWidget::endValue192Clicked() { shortcut(m_end, 10, 192); }
void NxSmartBrushWidget::endValue255Clicked() { shortcut(m_end, 10, 255); }
// Sends 5 despite the 0 in its name; the size slider starts at 3, so a 0 could not be shown.
void NxSmartBrushWidget::brushSize0Clicked() { shortcut(m_size, 8, 5); }
void NxSmartBrushWidget::brushSize64Clicked() { shortcut(m_size, 8, 64); }
void NxSmartBrushWidget::brushSize128Clicked() { shortcut(m_size, 8, 128); }
void NxSmartBrushWidget::brushSize192Clicked() { shortcut(m_size, 8, 192); }
void NxSmartBrushWidget::brushSize255Clicked() { shortcut(m_size, 8, 255); }

// Starts a depth pick that lasts until updateTool receives a 9; further clicks are ignored until
// then. The flag is set before the emit, so an answer arriving during the 17 already finds it.
// Unchecking the box runs onUseGradientBrush, so 16 and 11 follow the 17.
void NxSmartBrushWidget::pickDepthValueClicked() {
    if (m_pickPending) return;
    m_pickPending = true;
    emit updated(this, 17, 0);
    if (m_gradient->isChecked()) m_gradient->setChecked(false);
}
