#pragma once
// The filters-and-effects module: hosts the script engine every filter runs in, discovers the
// filter scripts and effect plug-ins, keeps the filter state (none, ready, processing,
// cancelling) and runs a filter's effect steps through the plug-ins.

#include <QFileInfo>
#include <QObject>
#include <QScriptEngine>
#include <QScriptValue>
#include <QString>
#include <QVector>

#include "NXEffect.h"
#include "NXFilterModuleInterace.h"

class NXEffectInterface;
class NXEffectLoader;
class NXFilterLoader;
class NXFilterUI;
class NXScriptWatchdog;
class QWidget;

// Where the centre stands as a whole: the pixel centre, the points recorded and the centre
// records, so that runs and undos placing other points can put it back exactly.
struct NxCentreState {
    int x = 0, y = 0;
    NXCenterHistory history;
    QMap<QPair<QString, QString>, QPointF> records;  // x and y by group key and parameter key
};

// Progress callback of every effect step; context is the module. 0 asks the engine to stop.
int feProgProc(int current, int total, void* context);

class NXFiltersAndEffectsModule : public QObject, public NXFilterModuleInterace {
    Q_OBJECT
public:
    enum FEState { FE_NONE = 0, FE_READY = 1, FE_PROCESSING = 2, FE_CANCELLING = 3 };
    enum FEEvent { FE_SETUP = 0, FE_RUN_START = 1, FE_RUN_END = 2, FE_RUN_REQUEST = 3, FE_CANCELLED = 4 };

    NXFiltersAndEffectsModule(QWidget* parent, QString filtersPath, QString pluginsPath, QString masksPath,
                              NXProgress* progress);
    ~NXFiltersAndEffectsModule() override;

    int setupFilter(QFileInfo file) override;
    int doFilter(QFileInfo file) override;
    QMap<QString, NXFilterParamGroup*> uiGroups() override;
    QMap<QString, NXFilterParamGroup*> uiGroupsSnapshot() override;
    QMap<QString, QFileInfo> getFilterMap() override;
    void updateParamValue(QString group, QString param, double value) override;
    void updateParamValue(QString group, QString param, int toolId, double value) override;
    void updateParamValue(QString group, QString param, QString value) override;
    void setupImageIO(QVector<NXPImage*> images, QVector<NXPImage*> masks,
                      QVector<NXPImage*> outputs) override;
    NXFilterInfo filterInfo() override;
    void getFilterUI(QFrame* frame, QVBoxLayout* layout, int width) override;
    void updateUIGroups(QMap<QString, NXFilterParamGroup*> groups) override;
    QString getParamType(QString group, QString param) override;
    void setProgressBar(NXProgress* progress) override;
    void setMaskQImage(QImage* mask, QString name) override;

    // Filter state.
    void updateFEState(int event);
    int feState() const { return m_feState; }

    QString filterName() const;
    QVector<NXPImage*> inputImages() const { return m_inputImages; }
    QVector<NXPImage*> inputMasks() const { return m_inputMasks; }
    QVector<NXPImage*> outputImages() const { return m_outputImages; }
    NXEffectInterface* getPluginForEffect(QString effect) const;
    // The effect's plug-in parameter map with that effect's keys reset to their defaults.
    QMap<QString, float>* effectDLLParams(QString effect);
    void globalUndo(bool rerun);
    QWidget* clientWidget() const { return m_clientWidget; }

    void loadFilters();
    void loadPlugins();
    // A script file larger than this is not read (the shipped ones hold a few kilobytes).
    static constexpr int kMaxScriptBytes = 1 << 20;
    int evaluateFilter(QFileInfo file);
    // Bounds every evaluation of script text (time and memory, see NXScriptWatchdog).
    NXScriptWatchdog* scriptWatchdog() const { return m_watchdog; }
    // Why the current filter's script was stopped; empty when it was not (set up afresh).
    QString scriptStopReason() const { return m_stopReason; }
    void createQtScriptObject();

    // Text forms of updateParamValue.
    void updateColorValues(QString group, QString param, QString text);
    void updateCenterPoint(QString group, QString param, QString text);
    void updateFocalPlane(QString group, QString param, QString text);

    // Emitters for the panel and the progress callback.
    void userInfo(QString message) { emit showUserInfo(message); }
    void handleProgressBar(int portion, int total) { emit updateProgressBar(portion, total); }
    void filterWidgetsUpdated() { emit filterUIUpdated(); }
    void filterDone(int errorCode) { emit filterProcessingDone(errorCode); }
    void emitSelectCenter(QString group, QString param) { emit selectCenter(group, param); }
    void emitFilterGroupClicked(QString group, bool opened) { emit filterGroupClicked(group, opened); }
    void filterWidgetsSignaled(int id, double value, QString group, QString param) {
        emit filterUISignaled(id, value, group, param);
    }

    QString filtersPath() const { return m_filtersPath; }
    QString pluginsPath() const { return m_pluginsPath; }
    QString masksPath() const { return m_masksPath; }
    QFileInfo currentFilterFile() const { return m_currentFilterFile; }
    NXEffect* scriptObject() const { return m_effect; }
    NXFilterUI* filterUI() const { return m_filterUI; }
    NXFilterLoader* filterLoader() const { return m_filterLoader; }
    QScriptEngine* scriptEngine() { return &m_engine; }
    int centerPointX() const { return m_centerX; }
    int centerPointY() const { return m_centerY; }
    void setCenterPoint(int x, int y) {
        m_centerX = x;
        m_centerY = y;
    }
    int focalPlaneValue() const { return m_focalPlane; }
    NxCentreState centreState();
    void restoreCentreState(const NxCentreState& state);

signals:
    void filterProcessingDone(int errorCode);
    void filterUIUpdated();
    void filterUISignaled(int aId, double aValue, QString aGroup, QString aParam);
    void filterGroupClicked(QString aGroup, bool aOpened);
    void selectCenter(QString aGroup, QString aParam);
    void updateProgressBar(int aPortion, int aTotal);
    void showUserInfo(QString aMessage);

private:
    // Finds the live record addressed by group key and parameter key or name.
    NXFilterParamGroup* resolveTarget(const QString& group, const QString& param, QString* key);
    // Finds the live record addressed by group key and parameter name only.
    NXFilterParamGroup* resolveByName(const QString& group, const QString& param, QString* key);
    // Makes value the current value of the record resolveTarget finds, held to a slider's range
    // (value then holds what was stored); false when there is none.
    bool storeCurrentValue(const QString& group, const QString& param, double* value, QString* key,
                           QString* type);
    void showScriptError(const QFileInfo& file, const QScriptValue& error);
    void showScriptStopped(const QFileInfo& file);
    QScriptValue evaluateBounded(const QString& program);

    NXEffectLoader* m_effectLoader = nullptr;
    NXFilterLoader* m_filterLoader = nullptr;
    NXEffect* m_effect = nullptr;
    NXFilterUI* m_filterUI = nullptr;
    QScriptEngine m_engine;
    NXScriptWatchdog* m_watchdog;
    QScriptValue m_scriptObjectValue;
    QScriptValue m_lastResult;
    QFileInfo m_currentFilterFile;
    QWidget* m_clientWidget = nullptr;
    QVector<NXPImage*> m_inputImages;
    QVector<NXPImage*> m_inputMasks;
    QVector<NXPImage*> m_outputImages;
    NXProgressCallback m_progressCallback = nullptr;
    void* m_progressContext = nullptr;
    QString m_filtersPath;
    QString m_pluginsPath;
    QString m_masksPath;
    int m_feState = FE_NONE;
    int m_centerY = 0;
    int m_centerX = 0;
    int m_focalPlane = 0;
    // A run asked for while one was running: it runs once the running one has stopped.
    bool m_rerunPending = false;
    // The filter's script was stopped by the watchdog since it was set up.
    bool m_scriptStopped = false;
    QString m_stopReason;
};
