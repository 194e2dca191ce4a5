/*
 * Turns a filter's parameter groups into a panel of collapsible widgets and keeps widgets and
 * records in step. dynamicAddGroups reads the module's live groups and files most value widgets in
 * m_widgetMap under group key plus parameter key. A user's change then goes from the widget's
 * signal through writeRecord into the live record, and doFilter runs the filter and reports its
 * status. Values set elsewhere come the other way through the updateWidget overloads, which touch
 * the widgets and leave the records to their caller. Each build starts with resetUI, since the
 * widget list, the map and the flags describe one panel at a time.
 */
#include "NXFilterUI.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QColor>
#include <QDesktopServices>
#include <QDial>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOption>
#include <QTextEdit>
#include <QUrl>

#include "NXEffect.h"
#include "NXEffectInterface.h"
#include "NXFiltersAndEffectsModule.h"
#include "NXPrompt.h"
#include "NXVisualFeedbackFrame.h"
#include "NxFilterGroupWidgets.h"
#include "NxMaskingToolWidget.h"
#include "NxSlider.h"
#include "NxSmartBrushWidget.h"

namespace {

// Side in pixels of the square buffer a plug-in draws its feedback into. doVisualFeedback also
// uses it as the upper limit for the size the plug-in reports back, so buffer and limit must stay
// the same number.
const int kFeedbackSide = 101;

// The text is escaped before it goes into the markup, so a "<" or "&" in a translation shows as
// itself instead of being read as a tag or entity.
QString underlined(const QString& text) {
    return QStringLiteral("<a style=\"text-decoration:underline;\">%1</a>").arg(text.toHtmlEscaped());
}

}  // namespace

// The module must not be null: the methods here use it without a check.
NXFilterUI::NXFilterUI(NXFiltersAndEffectsModule* module) : QObject(nullptr), m_module(module) {}

NXFilterUI::~NXFilterUI() { resetUI(); }

// The list holds plain pointers, good only until the next resetUI. Widgets already destroyed
// elsewhere, for instance along with their parent frame, have left a null QPointer behind and are
// skipped.
QList<QWidget*> NXFilterUI::widgets() const {
    QList<QWidget*> list;
    for (const QPointer<QWidget>& w : m_widgets)
        if (w) list.append(w.data());
    return list;
}

// ---- construction --------------------------------------------------------------------------

void NXFilterUI::generateFilterUI(QFrame* frame, QVBoxLayout* layout, int width) {
    // The old panel goes first, even when the layout is null, so a second call replaces the
    // widgets rather than adding a second set below them.
    resetUI();
    m_panelLayout = layout;
    m_panelWidth = width;
    if (!layout) return;
    addInfoWidgets(layout);
    // With tuning switched off the panel ends here, holding just the notice that addInfoWidgets
    // has placed.
    if (!m_module->scriptObject()->getAllowTuning()) return;
    dynamicAddGroups(frame, layout);
}

// Brings the object back to the state before a build. Deleting through QPointer makes the order
// harmless: a widget that already went with its parent reads as null, and deleting null does
// nothing. The button groups were created without a parent, so nothing else would delete them.
void NXFilterUI::resetUI() {
    // Makes the first expansion in the next panel ignore m_lastExpanded, which refers to a header
    // of the panel being removed.
    m_firstExpansion = true;
    m_feedbackFlag = false;
    m_previewFlag = false;
    m_widgetMap.clear();
    for (const QPointer<QWidget>& w : m_widgets) delete w.data();
    m_widgets.clear();
    for (const QPointer<QObject>& g : m_buttonGroups) delete g.data();
    m_buttonGroups.clear();
    m_colorToolOpen = false;
}

// Appends a row without margins to the layout and returns it for the caller to fill. The layout
// takes the row over in addLayout, so the caller must not delete it.
QBoxLayout* NXFilterUI::addRow(QVBoxLayout* layout, Qt::Alignment alignment, bool vertical) {
    // The cast gives both branches a common type; QVBoxLayout* and QHBoxLayout* do not convert to
    // each other.
    QBoxLayout* row = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setAlignment(alignment);
    m_rowLayouts.append(row);
    layout->addLayout(row);
    return row;
}

// Adds the block above the groups. It carries the notice when the script forbids tuning and is
// otherwise an empty layout followed by one pixel of space.
void NXFilterUI::addInfoWidgets(QVBoxLayout* layout) {
    QVBoxLayout* info = new QVBoxLayout;
    info->setContentsMargins(0, 0, 0, 0);
    info->setAlignment(Qt::AlignLeft);
    m_rowLayouts.append(info);
    if (!m_module->scriptObject()->getAllowTuning()) {
        QLabel* notice = new QLabel;
        m_widgets.append(notice);
        notice->setText(underlined(tr("Fine tuning not available for this filter!")));
        info->addWidget(notice);
        layout->addSpacing(2);
    }
    layout->addLayout(info);
    layout->addSpacing(1);
}

// The title is listed in m_widgets, so resetUI removes it, but it is handed to no header and
// therefore does not fold away with a group.
void NXFilterUI::addAdjustmentsTitle(QVBoxLayout* layout) {
    QLabel* title = new QLabel;
    m_widgets.append(title);
    title->setText(underlined(tr("Filter Fine Tuning")));
    addRow(layout, Qt::AlignHCenter)->addWidget(title);
    layout->addSpacing(4);
}

// Registers a widget twice: in m_widgets, so that resetUI deletes it, and with its group's header,
// so that it opens and closes with the group. The header itself is listed separately, before its
// contents.
void NXFilterUI::track(QWidget* widget, NxFilterGroupButton* header) {
    m_widgets.append(widget);
    header->add(widget);
}

namespace {

// A group title too long for its header takes a smaller font before the style would cut it.
void fitHeaderText(QToolButton* header) {
    // Text, icon size and fixed width must be set before this call, as the room is computed from
    // them. With a width of 200, an icon of 10 and a frame of 2 the text gets 200 - 10 - 4 - 4 - 4
    // = 178 pixels.
    const int frame = header->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, header);
    const int room = header->width() - header->iconSize().width() - 4 - 2 * frame - 4;
    QFont font = header->font();
    // Stops at 6 points even if the text is still too long. A font sized in pixels reports a point
    // size of -1, so the loop does not run and the font stays.
    while (font.pointSize() > 6 && QFontMetrics(font).horizontalAdvance(header->text()) > room)
        font.setPointSize(font.pointSize() - 1);
    if (font != header->font()) header->setFont(font);
}

// A button as wide as its text needs, from narrowest up to widest: a centre button's text names
// the point, whose digits grow with the image. A text longer still takes a smaller font before
// the style would cut it; a shorter one gets the button's own font back.
void fitButtonText(QPushButton* button, int narrowest, int widest) {
    // Needed because the function is called again on the same button: without the reset, a font
    // shrunk for an earlier long text would be the starting point for the next one.
    button->setFont(QFont());  // the font it inherits, as a short text has it
    QFont font = button->font();
    const QString text = button->text();
    // What the style adds around a text, measured on one wider than any minimum it keeps.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    // Some styles reserve extra space around an auto-default button, so the flag has to be set for
    // the measured width to match the drawn one.
    if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    const QSize wide(1000, QFontMetrics(font).height());
    // If the style answers 1024 for contents 1000 wide, the chrome is 24. It is measured once and
    // reused while the font shrinks below.
    const int chrome =
        button->style()->sizeFromContents(QStyle::CT_PushButton, &option, wide, button).width() -
        wide.width();
    // For a 200 pixel panel the callers pass 181 and 200: a text needing 170 gets 181, one needing
    // 190 gets 190, and one needing 260 gets 200 and then a smaller font.
    const int width = qBound(narrowest, chrome + QFontMetrics(font).horizontalAdvance(text), widest);
    button->setFixedWidth(width);
    while (font.pointSize() > 6 && chrome + QFontMetrics(font).horizontalAdvance(text) > width)
        font.setPointSize(font.pointSize() - 1);
    if (font != button->font()) button->setFont(font);
}

}  // namespace

// Builds one header per group and, under it, the widgets for each record. The maps iterate in
// string order of their keys, so a group key starting with "10" comes before one starting with
// "2". The groups stay the module's; their names, ranges and current values are only read here.
void NXFilterUI::dynamicAddGroups(QFrame* frame, QVBoxLayout* layout) {
    const QMap<QString, NXFilterParamGroup*> groups = m_module->uiGroups();
    NXEffect* script = m_module->scriptObject();
    const int buttonWidth = static_cast<int>(m_panelWidth / 1.1);
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
        const NXFilterParamGroup* group = g.value();
        // A key may map to a null group; it gets no header.
        if (!group) continue;
        const QString groupKey = g.key();

        NxFilterGroupButton* header = new NxFilterGroupButton(frame);
        m_widgets.append(header);
        header->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        header->setArrowType(Qt::RightArrow);
        header->setText(group->name);
        header->setName(groupKey);
        header->setIconSize(QSize(10, 10));
        header->setFixedWidth(m_panelWidth);
        header->setFixedHeight(20);
        // Has to follow the text, icon size and width calls above, which it measures.
        fitHeaderText(header);
        header->setCheckable(true);
        header->setToolTip(group->tooltip);
        connect(header, SIGNAL(clicked(bool)), header, SLOT(doClicked(bool)));
        connect(header, &NxFilterGroupButton::expanded, this, &NXFilterUI::trackExpandedGroup);
        connect(header, &NxFilterGroupButton::collapsed, this, &NXFilterUI::handleGroupCollapse);
        header->setChecked(false);
        layout->addSpacing(4);
        addRow(layout, Qt::AlignJustify)->addWidget(header);

        for (auto p = group->params.constBegin(); p != group->params.constEnd(); ++p) {
            const NXFilterParamDetails& rec = p.value();
            // The key under which updateWidget later looks the widget up: group key "1Tone" and
            // parameter key "2Gain" give "1Tone2Gain".
            const QString mapKey = groupKey + p.key();
            QList<QWidget*> built;
            if (rec.type == QLatin1String("slider")) {
                NxSlider* slider = new NxSlider(frame, rec.name, rec.tooltip, rec.minValue, rec.maxValue,
                                                rec.currentValue, rec.format, true);
                slider->setGroup(groupKey);
                slider->updateSlider(rec.currentValue);
                addRow(layout, Qt::AlignJustify)->addWidget(slider);
                m_widgetMap.insert(mapKey, slider);
                // Connected after the starting value is set, so that filling in the panel cannot
                // start a filter run.
                connect(slider, &NxSlider::sliderChanged, this, &NXFilterUI::filterSliderChanged);
                built << slider;
            } else if (rec.type == QLatin1String("list") && rec.format == QLatin1String("combobox")) {
                QLabel* label = new QLabel(rec.name);
                NxFilterGroupCombo* combo = new NxFilterGroupCombo(frame);
                combo->setGroup(groupKey);
                combo->setName(rec.name);
                label->setBuddy(combo);
                combo->setEditable(false);
                for (int i = 0; i < rec.choiceList.size(); ++i) combo->addItem(rec.choiceList.at(i), i);
                // Half the panel, or as wide as the longest choice needs beside its label.
                const int room = m_panelWidth - label->sizeHint().width() - 6;
                // With a panel of 200 and a label of 60 the room is 134: a combo asking for 150
                // gets 134, and one asking for 80 gets half the panel, 100.
                combo->setFixedWidth(qMax(m_panelWidth / 2, qMin(combo->sizeHint().width(), room)));
                // The items carry their index as data, so the choice is searched by its displayed
                // text. A current choice that is not in the list gives -1 and leaves the combo
                // without a selection.
                combo->setCurrentIndex(
                    combo->findData(rec.currentChoice, Qt::DisplayRole, Qt::MatchCaseSensitive));
                QBoxLayout* row = addRow(layout, Qt::AlignLeft);
                row->addWidget(label);
                row->addWidget(combo);
                // The parameter key is asked from the script by name, the same lookup writeRecord
                // makes, so the widget is filed under the key its changes are written to.
                m_widgetMap.insert(groupKey + script->getKeyForParam(rec.name), combo);
                // textActivated fires for a user's pick but not for setCurrentIndex, so refreshing
                // the combo from code does not rerun the filter.
                connect(combo, &QComboBox::textActivated, combo, &NxFilterGroupCombo::comboActivated);
                connect(combo, &NxFilterGroupCombo::choiceMade, this, &NXFilterUI::filterComboParamSelected);
                built << label << combo;
            } else if (rec.type == QLatin1String("list") && rec.format == QLatin1String("radio button")) {
                QLabel* label = new QLabel(rec.name);
                layout->addWidget(label);
                built << label;
                // Has no parent, so it must be listed in m_buttonGroups for resetUI to delete it.
                QButtonGroup* buttons = new QButtonGroup;
                buttons->setExclusive(true);
                m_buttonGroups.append(buttons);
                const QString key = groupKey + script->getKeyForParam(rec.name);
                for (const QString& choice : rec.choiceList) {
                    NXFilterRadioButton* button = new NXFilterRadioButton(nullptr);
                    button->setText(choice);
                    button->setGroup(groupKey);
                    button->setName(rec.name);
                    buttons->addButton(button);
                    button->setChecked(choice == rec.currentChoice);
                    label->setBuddy(button);
                    layout->addWidget(button);
                    // Each button replaces the one before under the same key, so the map ends up
                    // with the last. updateWidget needs just one of them, as it reaches the others
                    // through the button group.
                    m_widgetMap.insert(key, button);
                    // A release anywhere in the group is delivered to each of its buttons;
                    // handleRadioBtn then lets only a checked one write its choice.
                    connect(buttons, SIGNAL(buttonReleased(QAbstractButton*)), button,
                            SLOT(btnClicked(QAbstractButton*)));
                    connect(button, &NXFilterRadioButton::radioBtnClicked, this, &NXFilterUI::handleRadioBtn);
                    built << button;
                }
            } else if (rec.type == QLatin1String("colorpicker") || rec.type == QLatin1String("fileselect")) {
                // Colour and mask-file buttons differ in text and slot only. Neither enters
                // m_widgetMap, so updateWidget does not reach them.
                const bool colour = rec.type == QLatin1String("colorpicker");
                QPushButton* button =
                    new QPushButton(colour ? tr("Select Color ...") : tr("Select Saved Mask ..."));
                button->setToolTip(colour ? tr("Opens the Color Tool")
                                          : tr("Pick an already created & saved mask"));
                button->setFixedWidth(buttonWidth);
                addRow(layout, Qt::AlignCenter)->addWidget(button);
                if (colour) {
                    connect(button, &QPushButton::clicked, this, &NXFilterUI::handleColorPickerBtn);
                    // There is one colour group for the whole panel: if several groups declare a
                    // picker, the last one built receives the colour.
                    m_colourGroup = groupKey;
                } else {
                    connect(button, &QPushButton::clicked, this, &NXFilterUI::handleMaskSelectBtn);
                }
                built << button;
            } else if (rec.type == QLatin1String("centerselect")) {
                QPushButton* button = new QPushButton(rec.name, frame);
                button->setToolTip(tr("Click to select effect's positioning"));
                fitButtonText(button, buttonWidth, m_panelWidth);
                addRow(layout, Qt::AlignCenter)->addWidget(button);
                m_widgetMap.insert(mapKey, button);
                connect(button, &QPushButton::clicked, this, &NXFilterUI::handleCenterSelectBtn);
                // Remembered for handleCenterSelectBtn and for the button's text in updateWidget.
                // As with the colour group, the last centre button built is the one kept.
                m_centreGroup = groupKey;
                m_centreParam = rec.name;
                built << button;
            } else if (rec.type == QLatin1String("dial")) {
                // Built and tracked only: nothing the dial could set is declared for it.
                QDial* dial = new QDial;
                dial->setToolTip(tr("Select center point of the selection"));
                addRow(layout, Qt::AlignCenter)->addWidget(dial);
                m_widgetMap.insert(mapKey, dial);
                built << dial;
            } else if (rec.type == QLatin1String("visualfeedback")) {
                NXVisualFeedbackFrame* feedback = new NXVisualFeedbackFrame(frame, 33, 33);
                layout->addWidget(feedback);
                // doVisualFeedback draws into this frame after a run. The flag and the pointer are
                // both tested there, since the frame can be destroyed while the flag is still set.
                m_feedbackFrame = feedback;
                m_feedbackFlag = true;
                built << feedback;
            } else if (rec.type == QLatin1String("maskpreview")) {
                const int side = static_cast<int>(m_panelWidth * 0.75);
                NXVisualFeedbackFrame* preview = new NXVisualFeedbackFrame(frame, side, side);
                preview->setGroup(groupKey);
                preview->setName(p.key());
                addRow(layout, Qt::AlignCenter)->addWidget(preview);
                // Filed under a fixed word instead of the usual key, because doMaskPreviews gets
                // no group or parameter to build a key from.
                m_widgetMap.insert(QStringLiteral("maskpreview"), preview);
                m_previewFlag = true;
                built << preview;
            } else if (rec.type == QLatin1String("masktools")) {
                NxMaskingToolWidget* tools = new NxMaskingToolWidget(frame);
                tools->setGroup(groupKey);
                // The mask tools take the parameter key as their name, where sliders and lists
                // take the plain parameter name. It is passed on to the module as it stands,
                // without the lookup writeRecord does.
                tools->setName(p.key());
                layout->addWidget(tools);
                m_widgetMap.insert(mapKey, tools);
                connect(tools, &NxMaskingToolWidget::updated, this, &NXFilterUI::handleMaskWidgetSignal);
                built << tools;
            } else if (rec.type == QLatin1String("smartmasktool")) {
                // For this type the tooltip is not a hover text: it is shown as a read-only
                // instruction box above the brush.
                if (!rec.tooltip.isEmpty()) {
                    QTextEdit* text = new QTextEdit;
                    text->setPlainText(rec.tooltip);
                    text->setReadOnly(true);
                    text->setFixedWidth(m_panelWidth);
                    text->setFixedHeight(90);
                    // A text box asks to grow by default; the panel's free space belongs below it.
                    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
                    layout->addWidget(text);
                    built << text;
                }
                NxSmartBrushWidget* brush = new NxSmartBrushWidget(frame);
                brush->setGroup(groupKey);
                brush->setName(p.key());
                layout->addWidget(brush);
                m_widgetMap.insert(mapKey, brush);
                connect(brush, &NxSmartBrushWidget::updated, this, &NXFilterUI::handleSmartBrushWidgetSignal);
                built << brush;
            }
            // Groups start closed, matching the unchecked header. A record of a type not handled
            // above leaves the list empty and simply does not appear.
            for (QWidget* w : built) {
                track(w, header);
                w->setVisible(false);
            }
        }
    }
}

// ---- runs and their reports ----------------------------------------------------------------

void NXFilterUI::doFilter() {
    m_module->updateFEState(NXFiltersAndEffectsModule::FE_RUN_REQUEST);
    m_module->filterWidgetsUpdated();
    const int status = m_module->doFilter(m_module->currentFilterFile());
    // Refused while a run is under way: that run reports its own end, and its output record is
    // still being written, so this request must not announce a result.
    if (status == NXFS_FILTER_NOT_READY && m_module->feState() >= NXFiltersAndEffectsModule::FE_PROCESSING)
        return;
    // A not-ready status with no run under way gets this far too, and is reported like other
    // outcomes.
    m_module->filterDone(status);
    doVisualFeedback();
}

// Codes without a text of their own, success and cancellation among them, give an empty string,
// which handlePluginError takes as a sign to show no prompt.
QString NXFilterUI::statusMessage(int status) {
    switch (status) {
        case NXFS_PLUGIN_NOT_FOUND:
            return tr("Effect Plugin not found");
        case NXFS_LIB_NOT_LOADABLE:
            return tr("Unable to load Image Proc DLL");
        case NXFS_FUNC_NOT_FOUND:
            return tr("Unable to resolve Image Proc function");
        case NXFS_FUNC_FAILED:
            return tr("Error occurred in Image Proc function");
        case NXFS_OUT_OF_MEMORY:
            return tr("Image Proc DLL - No Memory");
        case NXFS_SCRIPT_ERROR:
            return tr("Error detected while processing filter");
        default:
            return QString();
    }
}

void NXFilterUI::handlePluginError(int status) {
    if (status == NXFS_OK) {
        doVisualFeedback();
        return;
    }
    // A cancelled run changes the module's state and shows no message, since it is not an error.
    if (status == NXFS_CANCELLED) {
        m_module->updateFEState(NXFiltersAndEffectsModule::FE_CANCELLED);
        return;
    }
    const QString msg = statusMessage(status);
    if (!msg.isEmpty()) nxPromptMessage(NXPrompt::Warning, m_module->filterName(), msg);
}

void NXFilterUI::doVisualFeedback() {
    if (!m_feedbackFlag || !m_feedbackFrame || m_feedbackFrame->height() < 1) return;
    QImage image(kFeedbackSide, kFeedbackSide, QImage::Format_RGB32);
    // The plug-in may draw less than the buffer; what it leaves must not show old memory.
    image.fill(Qt::black);
    // The record points into the image's own pixels, so the plug-in draws straight into it. The
    // image must stay alive and uncopied until the call returns, because a shared QImage would
    // detach on its next write.
    NXQtImage record;
    record.bits = image.bits();
    record.bytesPerLine = image.bytesPerLine();
    record.width = kFeedbackSide;
    record.height = kFeedbackSide;
    record.qImType = IMTYPE_QIMAGE_8UBGRA;
    NXEffectInterface* plugin = m_module->getPluginForEffect(m_module->scriptObject()->currentEffect());
    if (!plugin) return;
    if (plugin->uiFeedbackImage(&record, NXUIFB_APERTURE) == NXFS_OK) {
        // The plug-in may change the size in the record. It is limited to the buffer before use:
        // 150 becomes 101 and -3 becomes 0, and a zero side leads to a null image instead of a
        // copy.
        const int w = qBound(0, record.width, kFeedbackSide);
        const int h = qBound(0, record.height, kFeedbackSide);
        QImage drawn = w > 0 && h > 0 ? image.copy(0, 0, w, h) : QImage();
        m_feedbackFrame->setImage(&drawn);
        m_feedbackFrame->update();
    } else {
        m_feedbackFrame->hide();
    }
}

// Shows the caller's image in the mask preview frame. Does nothing if the panel has no such frame
// or it has since been destroyed.
void NXFilterUI::doMaskPreviews(QImage* image, QString name) {
    (void)name;
    if (!m_previewFlag || !image) return;
    NXVisualFeedbackFrame* preview =
        qobject_cast<NXVisualFeedbackFrame*>(m_widgetMap.value(QStringLiteral("maskpreview")).data());
    if (!preview) return;
    preview->setImage(image);
    preview->update();
}

// ---- values written from the widgets -------------------------------------------------------

template <typename Change>
bool NXFilterUI::writeRecord(const QString& group, const QString& name, Change change) {
    NXFilterParamGroup* g = m_module->uiGroups().value(group, nullptr);
    if (!g) return false;
    const QString key = m_module->scriptObject()->getKeyForParam(name);
    if (!g->params.contains(key)) return false;
    // The change is made on a copy, and insert then replaces the record under the same key.
    NXFilterParamDetails rec = g->params.value(key);
    change(rec);
    g->params.insert(key, rec);
    return true;
}

void NXFilterUI::filterSliderChanged(NxSlider* slider) {
    if (!slider) return;
    const float v = static_cast<float>(slider->value());
    if (writeRecord(slider->group(), slider->name(), [v](NXFilterParamDetails& r) { r.currentValue = v; }))
        doFilter();
}

void NXFilterUI::filterComboParamSelected(QString aChoice, NxFilterGroupCombo* aComboBox) {
    if (!aComboBox) return;
    // The choice is stored before the mask dialog opens. If the user then picks no file, the
    // record keeps the new choice but no run follows.
    if (!writeRecord(aComboBox->group(), aComboBox->name(),
                     [&aChoice](NXFilterParamDetails& r) { r.currentChoice = aChoice; }))
        return;
    if (aChoice == QLatin1String("Load Mask"))
        doSelectMask();
    else
        doFilter();
}

void NXFilterUI::handleRadioBtn(NXFilterRadioButton* aButton) {
    // Buttons that are not checked hear the release as well; without this test they would write
    // their own text over the choice just made.
    if (!aButton || !aButton->isChecked()) return;
    const QString choice = aButton->text();
    if (writeRecord(aButton->group(), aButton->name(),
                    [&choice](NXFilterParamDetails& r) { r.currentChoice = choice; }))
        doFilter();
}

// ---- open group tracking -------------------------------------------------------------------

void NXFilterUI::trackExpandedGroup(NxFilterGroupButton* btn) {
    if (!btn) return;
    if (m_firstExpansion) {
        m_firstExpansion = false;
    } else if (m_lastExpanded && m_lastExpanded != btn) {
        // setChecked does not emit clicked, so the header's own click slot is not run. Hiding the
        // widgets and reporting the closing must therefore be done here.
        m_lastExpanded->showHideGroupWidgets(false);
        m_lastExpanded->setChecked(false);
        m_module->emitFilterGroupClicked(m_lastExpanded->getName(), false);
    }
    m_lastExpanded = btn;
    m_module->emitFilterGroupClicked(btn->getName(), true);
}

void NXFilterUI::handleGroupCollapse(NxFilterGroupButton* btn) {
    if (btn) m_module->emitFilterGroupClicked(btn->getName(), false);
}

// ---- colour tool, saved mask, centre point -------------------------------------------------

void NXFilterUI::handleColorPickerBtn() {
    // Drops a second click while the colour dialog is still open.
    if (m_colorToolOpen) return;
    m_colorToolOpen = true;
    const QColor picked = NXPrompt::current()->pickColor(QColor(Qt::white), tr("Select Color"));
    // A dismissed dialog returns an invalid colour; the record is then left alone and no run
    // starts.
    if (picked.isValid()) handleColorSelected(picked);
    // However the dialog closed, the tool may be opened again.
    handleColorToolCancel();
}

void NXFilterUI::handleColorSelected(QColor aColor) {
    NXFilterParamGroup* g = m_module->uiGroups().value(m_colourGroup, nullptr);
    if (!g) {
        m_colorToolOpen = false;
        return;
    }
    // The colour goes to the group's parameter named "Tool", whatever the picker's own record is
    // called. If the group has none, nothing is stored but the filter still runs.
    const QString key = m_module->scriptObject()->getKeyForParam(QStringLiteral("Tool"));
    if (g->params.contains(key)) {
        NXFilterParamDetails rec = g->params.value(key);
        // Red, green and blue go into the minimum, maximum and current fields, which for a colour
        // are not a range. Each channel is scaled by the same factor: 0 stays 0 and 255 becomes
        // about 32764.95.
        rec.minValue = static_cast<float>(aColor.red() * 128.49);
        rec.maxValue = static_cast<float>(aColor.green() * 128.49);
        rec.currentValue = static_cast<float>(aColor.blue() * 128.49);
        g->params.insert(key, rec);
    }
    doFilter();
}

void NXFilterUI::handleColorToolCancel() { m_colorToolOpen = false; }

void NXFilterUI::handleMaskSelectBtn() { doSelectMask(); }

void NXFilterUI::doSelectMask() {
    const QString path = NXPrompt::current()->openFileName(tr("Select 8-bit Mask"), m_module->masksPath(),
                                                           QStringLiteral("*.*"));
    // Looked up after the dialog closes, so the file name goes to the plug-in of the effect that
    // is current then. With no plug-in or no file chosen, nothing is set and no run starts.
    NXEffectInterface* plugin = m_module->getPluginForEffect(m_module->scriptObject()->currentEffect());
    if (!plugin || path.isEmpty()) return;
    plugin->setMaskFilename(path);
    doFilter();
}

void NXFilterUI::handleCenterSelectBtn() { m_module->emitSelectCenter(m_centreGroup, m_centreParam); }

void NXFilterUI::handleURLClicked() {
    // The address comes from a filter script: only a web page may be opened from it.
    const QUrl url(m_module->filterInfo().url);
    // QUrl keeps schemes in lower case, so "HTTPS" in the script matches too. An address written
    // without a scheme has an empty one and is not opened.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(url);
}

void NXFilterUI::handleEmailClicked() {
    // The whole script text is the address; it cannot add a subject, body or attachment.
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    // As a path, a "?" in the text is percent-encoded instead of starting a query.
    mail.setPath(m_module->filterInfo().email);
    QDesktopServices::openUrl(mail);
}

// ---- mask-tool forwarding ------------------------------------------------------------------

void NXFilterUI::handleMaskWidgetSignal(QWidget* aWidget, int aId, int aValue) {
    NxMaskingToolWidget* tools = qobject_cast<NxMaskingToolWidget*>(aWidget);
    if (tools)
        m_module->filterWidgetsSignaled(aId, static_cast<double>(aValue), tools->getGroup(),
                                        tools->getName());
}

void NXFilterUI::handleSmartBrushWidgetSignal(QWidget* aWidget, int aId, double aValue) {
    NxSmartBrushWidget* brush = qobject_cast<NxSmartBrushWidget*>(aWidget);
    if (brush) m_module->filterWidgetsSignaled(aId, aValue, brush->getGroup(), brush->getName());
}

// ---- refreshing widgets from values set elsewhere ------------------------------------------

void NXFilterUI::updateWidget(QString group, QString param, QString type, double value) {
    QWidget* w = m_widgetMap.value(group + param).data();
    if (!w) return;
    if (type == QLatin1String("slider")) {
        if (NxSlider* slider = qobject_cast<NxSlider*>(w)) slider->updateSlider(value);
    } else if (type == QLatin1String("centerselect")) {
        if (QPushButton* button = qobject_cast<QPushButton*>(w)) {
            // The value argument is not used for a centre button. Its text is built from the point
            // the module holds, for example "Centre : (120,80)".
            button->setText(QStringLiteral("%1 : (%2,%3)")
                                .arg(m_centreParam)
                                .arg(m_module->centerPointX())
                                .arg(m_module->centerPointY()));
            fitButtonText(button, static_cast<int>(m_panelWidth / 1.1), m_panelWidth);
        }
    }
}

// Puts a plain name back on a centre button in place of the coordinates. The button is refitted
// because the new text may need less width or allow the larger font again.
void NXFilterUI::showCentreName(const QString& group, const QString& param, const QString& name) {
    QPushButton* button = qobject_cast<QPushButton*>(m_widgetMap.value(group + param).data());
    if (!button || button->text() == name) return;
    button->setText(name);
    fitButtonText(button, static_cast<int>(m_panelWidth / 1.1), m_panelWidth);
}

void NXFilterUI::updateWidget(QString group, QString param, QString type, QString format, QString choice) {
    QWidget* w = m_widgetMap.value(group + param).data();
    if (!w || type != QLatin1String("list")) return;
    if (format == QLatin1String("combobox")) {
        if (QComboBox* combo = qobject_cast<QComboBox*>(w))
            combo->setCurrentIndex(combo->findData(choice, Qt::DisplayRole, Qt::MatchCaseSensitive));
    } else if (format == QLatin1String("radio button")) {
        NXFilterRadioButton* entry = qobject_cast<NXFilterRadioButton*>(w);
        // The qualified call is needed because the radio button class has a group() of its own,
        // returning the parameter group's key and hiding the Qt method.
        QButtonGroup* buttons = entry ? entry->QAbstractButton::group() : nullptr;
        if (!buttons) return;
        // A choice none of the buttons shows leaves the checked one as it is.
        for (QAbstractButton* b : buttons->buttons())
            if (b->text() == choice) b->setChecked(true);
    }
}

// For widgets that bundle several tools under one parameter; toolId picks the tool whose value is
// shown.
void NXFilterUI::updateWidget(QString group, QString param, QString type, double value, int toolId) {
    QWidget* w = m_widgetMap.value(group + param).data();
    if (!w) return;
    if (type == QLatin1String("masktools")) {
        if (NxMaskingToolWidget* tools = qobject_cast<NxMaskingToolWidget*>(w))
            tools->updateTool(toolId, value);
    } else if (type == QLatin1String("smartmasktool")) {
        if (NxSmartBrushWidget* brush = qobject_cast<NxSmartBrushWidget*>(w))
            brush->updateTool(toolId, value);
    }
}

// Sets sliders, checkboxes and lists back to their declared defaults, in the records and in their
// widgets. Other types, such as colours and centre points, keep their values. The filter runs at
// most once, after the last record; with rerun false no run is started here.
void NXFilterUI::handleGlobalUndo(bool rerun) {
    const QMap<QString, NXFilterParamGroup*> groups = m_module->uiGroups();
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
        NXFilterParamGroup* group = g.value();
        if (!group) continue;
        // Each record is reset under its own key: a name declared again elsewhere must not
        // plant a copy of this record in the wrong place.
        const QMap<QString, NXFilterParamDetails> params = group->params;
        for (auto p = params.constBegin(); p != params.constEnd(); ++p) {
            NXFilterParamDetails rec = p.value();
            if (rec.type == QLatin1String("slider") || rec.type == QLatin1String("checkbox")) {
                rec.currentValue = rec.defaultValue;
                group->params.insert(p.key(), rec);
                // The map key is passed on directly, giving the same group-plus-parameter key the
                // slider was filed under. A checkbox has no widget in the panel, so for it this
                // call does nothing.
                updateWidget(g.key(), p.key(), rec.type, rec.defaultValue);
            } else if (rec.type == QLatin1String("list")) {
                rec.currentChoice = rec.defaultChoice;
                group->params.insert(p.key(), rec);
                updateWidget(g.key(), p.key(), rec.type, rec.format, rec.defaultChoice);
            }
        }
    }
    if (rerun) doFilter();
}
