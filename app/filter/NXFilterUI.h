#pragma once
// The generated parameter panel of the current filter: collapsible groups of sliders, lists,
// buttons, feedback frames and mask-tool panels built from the declared groups, the writes of
// their values into the records with a rerun, the run status messages and the refresh of its
// widgets when values change elsewhere. It reaches the window only through the module.

#include <QBoxLayout>
#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "NXVisualFeedbackFrame.h"
#include "NxFilterGroupWidgets.h"

class NXFiltersAndEffectsModule;
class NxSlider;
class QFrame;
class QImage;

class NXFilterUI : public QObject {
    Q_OBJECT
public:
    explicit NXFilterUI(NXFiltersAndEffectsModule* module);
    ~NXFilterUI() override;

    void generateFilterUI(QFrame* frame, QVBoxLayout* layout, int width);
    void resetUI();
    void addInfoWidgets(QVBoxLayout* layout);
    void dynamicAddGroups(QFrame* frame, QVBoxLayout* layout);
    void addAdjustmentsTitle(QVBoxLayout* layout);

    // A run asked for by the panel: a running filter is cancelled first.
    void doFilter();
    // Reports a run's status once: a warning for the failure codes, nothing for 13, the end of
    // a cancellation for 14.
    void handlePluginError(int status);
    void doVisualFeedback();
    void doMaskPreviews(QImage* image, QString name);
    void doSelectMask();
    void updateWidget(QString group, QString param, QString type, double value);
    void updateWidget(QString group, QString param, QString type, QString format, QString choice);
    void updateWidget(QString group, QString param, QString type, double value, int toolId);
    // A centre parameter's button shows its name alone, as built.
    void showCentreName(const QString& group, const QString& param, const QString& name);
    // Every slider, list and checkbox back to its declared default; then a run when rerun.
    void handleGlobalUndo(bool rerun);

    // The warning text for a status, empty when the status is not reported.
    static QString statusMessage(int status);

    // What the panel shows, for the window's tests and tools.
    QList<QWidget*> widgets() const;
    QWidget* widgetFor(const QString& key) const { return m_widgetMap.value(key).data(); }
    QStringList widgetKeys() const { return m_widgetMap.keys(); }
    NXVisualFeedbackFrame* feedbackFrame() const { return m_feedbackFrame.data(); }
    bool colorToolOpen() const { return m_colorToolOpen; }
    int panelWidth() const { return m_panelWidth; }

public slots:
    void handleURLClicked();
    void handleEmailClicked();
    void filterSliderChanged(NxSlider* slider);
    void filterComboParamSelected(QString aChoice, NxFilterGroupCombo* aComboBox);
    void trackExpandedGroup(NxFilterGroupButton* btn);
    void handleGroupCollapse(NxFilterGroupButton* btn);
    void handleRadioBtn(NXFilterRadioButton* aButton);
    void handleColorPickerBtn();
    void handleColorSelected(QColor aColor);
    void handleColorToolCancel();
    void handleMaskSelectBtn();
    void handleCenterSelectBtn();
    void handleMaskWidgetSignal(QWidget* aWidget, int aId, int aValue);
    void handleSmartBrushWidgetSignal(QWidget* aWidget, int aId, double aValue);

private:
    // Writes one widget's value into its record through change; false when the group or
    // the record is no longer declared.
    template <typename Change>
    bool writeRecord(const QString& group, const QString& name, Change change);
    QBoxLayout* addRow(QVBoxLayout* layout, Qt::Alignment alignment, bool vertical = false);
    // Registers a parameter's widget: owned by the panel, shown and hidden with its group.
    void track(QWidget* widget, NxFilterGroupButton* header);

    NXFiltersAndEffectsModule* m_module;
    // The window deletes its panel frame before asking for the next panel, so every widget
    // (and layout) the panel refers to may already be gone.
    QPointer<NxFilterGroupButton> m_lastExpanded;
    bool m_firstExpansion = true;
    QList<QPointer<QWidget>> m_widgets;
    QMap<QString, QPointer<QWidget>> m_widgetMap;
    QList<QPointer<QBoxLayout>> m_rowLayouts;
    QList<QPointer<QObject>> m_buttonGroups;
    QPointer<QVBoxLayout> m_panelLayout;
    int m_panelWidth = 0;
    bool m_feedbackFlag = false;
    bool m_previewFlag = false;
    QPointer<NXVisualFeedbackFrame> m_feedbackFrame;
    QString m_centreGroup;
    QString m_centreParam;
    QString m_colourGroup;
    bool m_colorToolOpen = false;
};
