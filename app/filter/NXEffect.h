#pragma once
// The object filter scripts see as the global NX: the filter's properties, its parameter
// declarations and value reads, and the effect steps it chains through the plug-ins.

#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointF>
#include <QScriptable>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include "NXFilterParams.h"
#include "nxtypes.h"

// The points recorded so far, newest first: the percentages the scripts read and, beside each,
// the fractions of the input it was given as.
struct NXCenterHistory {
    QVector<QPair<int, int>> percents;  // (y percent, x percent)
    QVector<QPointF> fractions;
};

class NXEffectInterface;
class NXFiltersAndEffectsModule;

class NXEffect : public QObject, public QScriptable {
    Q_OBJECT
    Q_PROPERTY(QString filtername READ getFiltName WRITE setFiltName)
    Q_PROPERTY(QString provider READ getFiltProvider WRITE setFiltProvider)
    Q_PROPERTY(QString about READ getAboutFilt WRITE setAboutFilt)
    Q_PROPERTY(int formatsupport READ getFormatSupport WRITE setFormatSupport)
    Q_PROPERTY(QStringList effectsused READ getEffectsUsed WRITE setEffectsUsed)
    Q_PROPERTY(QStringList genres READ getGenres WRITE setGenres)
    Q_PROPERTY(bool allowtuning READ getAllowTuning WRITE setAllowTuning)
    Q_PROPERTY(QString url READ getProviderURL WRITE setProviderURL)
    Q_PROPERTY(QString email READ getProviderEmailAddr WRITE setProviderEmailAddr)
    Q_PROPERTY(bool needsInputMask READ getNeedsInputMask WRITE setNeedsInputMask)
    Q_PROPERTY(int zoomsupport READ getZoomSupport WRITE setZoomSupport)

public:
    explicit NXEffect(NXFiltersAndEffectsModule* module);
    ~NXEffect() override;

    // Property accessors.
    QString getFiltName() const { return m_filtName; }
    void setFiltName(const QString& v) { m_filtName = v; }
    QString getFiltProvider() const { return m_provider; }
    void setFiltProvider(const QString& v) { m_provider = v; }
    QString getAboutFilt() const { return m_about; }
    void setAboutFilt(const QString& v) { m_about = v; }
    int getFormatSupport() const { return m_formatSupport; }
    void setFormatSupport(int v) { m_formatSupport = v; }
    QStringList getEffectsUsed() const { return m_effectsUsed; }
    void setEffectsUsed(const QStringList& v) { m_effectsUsed = v; }
    QStringList getGenres() const { return m_genres; }
    void setGenres(const QStringList& v) { m_genres = v; }
    bool getAllowTuning() const { return m_allowTuning; }
    void setAllowTuning(bool v) { m_allowTuning = v; }
    QString getProviderURL() const { return m_url; }
    void setProviderURL(const QString& v) { m_url = v; }
    QString getProviderEmailAddr() const { return m_email; }
    void setProviderEmailAddr(const QString& v) { m_email = v; }
    bool getNeedsInputMask() const { return m_needsInputMask; }
    void setNeedsInputMask(bool v) { m_needsInputMask = v; }
    int getZoomSupport() const { return m_zoomSupport; }
    void setZoomSupport(int v) { m_zoomSupport = v; }

    // For the module and the panel.
    int status() const { return m_status; }
    // The module's word on a run it had to stop.
    void setStatus(int status) { m_status = status; }
    // Resets everything a newly selected filter must not inherit.
    void clear();
    // Gives a run a fresh status and step numbering, releasing what an unfinished run kept.
    void beginRun();
    // Ends a run whose script failed before its final step: the kept step outputs go now and
    // the run reports the script error, not success.
    void abandonRun();
    QMap<QString, NXFilterParamGroup*> groups() const { return m_groupMap; }
    // A value copy of the declarations; the caller owns the new groups.
    QMap<QString, NXFilterParamGroup*> groupsSnapshot();
    NXFilterInfo filterInfo();
    QString currentEffect() const { return m_currentEffect; }
    QString getDLLErrorString() const;
    QString getKeyForGroup(const QString& name) const;
    QString getKeyForParam(const QString& name) const;
    void handleGroupName(const QString& name);
    void recordLastCall(const QString& name);
    void handleFilterSyntaxError(const QString& text);
    // Number of step outputs currently kept.
    int keptOutputCount() const { return m_stepOutputs.size(); }
    // Records a point given as fractions of the input: the percentages of its pixel, as
    // recordCenterPoint takes them, and the fractions as they are.
    void recordCenterFraction(int aPtX, int aPtY, double x, double y);
    // The recorded point at that position as fractions; the middle where none was recorded,
    // as previousCenterPtX and Y read 50 there.
    QPointF previousCenterFraction(int aPosition) const;
    NXCenterHistory centerHistory() const { return m_centerHistory; }
    void setCenterHistory(const NXCenterHistory& history) { m_centerHistory = history; }

public slots:
    int applyEffect();
    int applyFinalEffect();
    void prepareEffect(QString aEffect);
    void useOutputOf(int aStepId);
    void useMaskOutputOf(int aStepId);
    void useSteps(QList<int> aSteps);
    void freeOutputOf(int aStepId);
    void addUIGroup(QString aGroupName, QString aGroupTooltip, bool aSavePreset);
    void addUIGroup(QString aGroupName, QString aGroupTooltip);
    void addParameter(QString aParentGp, QString aParamName, QString aType, QString aParamTooltip);
    void setParameter(QString aParentGp, QString aParamName, float aMin, float aMax, float aDefault,
                      QString aFormat);
    void setParameter(QString aParentGp, QString aParamName, QStringList aChoiceList, QString aDefaultChoice,
                      QString aFormat);
    void setValue(QString aDLLParam, float aValue);
    float value(QString aGroup, QString aParam);
    float colorValue(QString aGroup, QString aColor, QString aParam);
    QString choice(QString aGroup, QString aParam);
    int width();
    int height();
    int centerPtX();
    int centerPtY();
    int previousCenterPtX(int aPosition);
    int previousCenterPtY(int aPosition);
    void recordCenterPoint(int aPtX, int aPtY);
    void setCenterPoint(int aPtX, int aPtY);
    int focalPlane();
    void setMaskFilename(QString aFilename);

private:
    // The declared record a script call names, to read or change in place; nullptr after an
    // earlier failure, and when it is missing (reported, and the run fails with 15).
    NXFilterParamDetails* findParam(const QString& group, const QString& param);
    QVector<NXPImage*> stepInputs(int step) const;
    QVector<NXPImage*> stepMasks() const;
    NXPImage* keptOutput(int step) const;
    int stepPortion(int step) const;
    void releaseOutput(int step);
    void releaseStepOutputs();
    void resetStepBookkeeping();
    void prepareForReApply();
    void retireGroups();
    // The first input image's full-size width and height; false without an input image.
    bool inputSize(int* w, int* h) const;

    QString m_filtName;
    QString m_provider;
    QString m_about;
    int m_formatSupport = 0;
    QStringList m_effectsUsed;
    QStringList m_genres;
    bool m_allowTuning = true;
    QString m_url;
    QString m_email;
    bool m_needsInputMask = false;
    int m_zoomSupport = 0;

    QMap<int, NXPImage*> m_stepOutputs;
    // The plug-in whose engine allocated each kept output's planes.
    QMap<int, NXEffectInterface*> m_stepOwners;
    QMap<QString, NXFilterParamGroup*> m_groupMap;
    QMap<QString, NXFilterParamGroup*> m_snapshotMap;
    QMap<QString, float>* m_paramMap = nullptr;
    int m_step = 0;
    int m_inputStep = 0;
    int m_maskStep = 0;
    bool m_stepsChosen = false;
    QList<int> m_stepsList;
    QString m_currentEffect;
    bool m_final = false;
    NXFiltersAndEffectsModule* m_module;
    NXFilterInfo m_filterInfo;
    int m_status;
    int m_paramCounter = 0;
    QMap<QString, int> m_paramCounterMap;
    int m_groupCounter = 0;
    QMap<QString, QString> m_groupKeyMap;
    QString m_currentGroupName;
    QString m_filterFunction;
    QString m_lastCall;
    bool m_maskFilePassed = false;
    NXCenterHistory m_centerHistory;
    // Groups a newer declaration or filter replaced: the panel or the window may still point
    // at them, so they live as long as this object.
    QSet<NXFilterParamGroup*> m_retiredGroups;
};
