#pragma once
// The filter panel object the module talks to: its run request, the report of a run's status,
// the reset to declared defaults and the widget updates. Widgets are built into the window's
// frame; until a panel is built the widget requests have nothing to update.

#include <QObject>
#include <QString>

class NXFiltersAndEffectsModule;
class QFrame;
class QImage;
class QVBoxLayout;

class NXFilterUI : public QObject {
    Q_OBJECT
public:
    explicit NXFilterUI(NXFiltersAndEffectsModule* module);
    ~NXFilterUI() override;

    void generateFilterUI(QFrame* frame, QVBoxLayout* layout, int width);
    // A run asked for by the panel: a running filter is cancelled first.
    void doFilter();
    // Reports a run's status once: a warning for the failure codes, nothing for 13, the end of
    // a cancellation for 14.
    void handlePluginError(int status);
    void doVisualFeedback();
    void doMaskPreviews(QImage* image, QString name);
    void updateWidget(QString group, QString param, QString type, double value);
    void updateWidget(QString group, QString param, QString type, QString format, QString choice);
    void updateWidget(QString group, QString param, QString type, double value, int toolId);
    // Every slider, list and checkbox back to its declared default; then a run when rerun.
    void handleGlobalUndo(bool rerun);

    // The warning text for a status, empty when the status is not reported.
    static QString statusMessage(int status);

private:
    NXFiltersAndEffectsModule* m_module;
};
