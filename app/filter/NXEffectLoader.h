#pragma once
// Loads the effect plug-ins of the plug-ins folder and maps every effect name they report to
// the plug-in that serves it. Plug-ins stay loaded until the process ends.

#include <QMap>
#include <QObject>
#include <QString>

class NXEffectInterface;
class NXFiltersAndEffectsModule;

class NXEffectLoader : public QObject {
    Q_OBJECT
public:
    explicit NXEffectLoader(NXFiltersAndEffectsModule* module);
    ~NXEffectLoader() override;

    void loadPlugins();
    // The plug-in registered under effect lower-cased, or null.
    NXEffectInterface* getPluginForEffect(const QString& effect) const;

private:
    QMap<QString, NXEffectInterface*> m_effectMap;
    NXFiltersAndEffectsModule* m_module;
};
