#pragma once
// A stand-in effect plug-in for the filter engine's tests. Effects:
//   "add"   output = image 0 + Level (+ mask 0 when WithMask is not 0), 16-bit planes;
//   "sum"   output = sum of all input images;
//   "fail"  returns 6 and leaves the output alone;
//   "MixedCase" is reported with capitals and so can never be found.
// Every effect walks its progress range in four reports and returns 14 when told to stop.
// Each loaded copy keeps a log of its calls, reachable through fakePluginLog().

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include "NXEffectInterface.h"

struct FakeCall {
    QString effect;
    NXProgress progress;
    QVector<NXPImage*> images;
    QVector<NXPImage*> masks;
    QVector<NXPImage*> outputs;
    QMap<QString, float> params;  // the parameter map as the call saw it
    QVector<int> reports;         // positions reported through the callback
};

struct FakeLog {
    QVector<FakeCall> calls;
    int deAllocs = 0;
    QStringList maskFiles;
    QString tag;  // set by the test to tell copies apart
    // Feedback image: what the caller's buffer said, what to draw (clipped to the buffer,
    // every drawn pixel 0xFF102030) and the result to give.
    int feedbackCalls = 0;
    int bufferWidth = 0, bufferHeight = 0, bufferBytesPerLine = 0;
    int feedbackWidth = 0, feedbackHeight = 0;
    int feedbackResult = 1;
};

extern "C" FakeLog* fakePluginLog();

class FakeEffectPlugin : public QObject, public NXEffectInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID NXEffectInterface_iid)
    Q_INTERFACES(NXEffectInterface)
public:
    QStringList effectNames() override;
    QMap<QString, float>* libParamsMap(const QString& effectName) override;
    void updateParamValue(const QString& name, double value) override;
    int applyEffect(const QString& effectName, NXEffectPluginIO* io) override;
    QString errorString() override;
    void deAlloc(NXPImage* image) override;
    int uiFeedbackImage(NXQtImage* image, NXUIFeedbackImageType type) override;
    bool hasAdjustableMaskOutput(const QString& effectName) override;
    void setMaskFilename(const QString& path) override;

private:
    QMap<QString, float> m_params;
};
