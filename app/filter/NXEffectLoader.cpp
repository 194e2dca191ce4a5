/*
 * Opens the plug-in files of one folder through Qt and answers lookups from effect name to plug-in
 * instance. Lookups return null until loadPlugins has filled the map.
 */
#include "NXEffectLoader.h"

#include <QDir>
#include <QPluginLoader>

#include "NXEffectInterface.h"
#include "NXFiltersAndEffectsModule.h"

NXEffectLoader::NXEffectLoader(NXFiltersAndEffectsModule* module) : QObject(nullptr), m_module(module) {}

NXEffectLoader::~NXEffectLoader() { m_effectMap.clear(); }

void NXEffectLoader::loadPlugins() {
    const QDir dir(m_module->pluginsPath());
    const QStringList names = dir.entryList(QDir::Files);
    for (const QString& name : names) {
        if (!name.contains(QLatin1String("plugin"), Qt::CaseInsensitive)) continue;
        // The loader object goes; the library and its root instance stay for the process.
        QPluginLoader loader(dir.absoluteFilePath(name));
        QObject* instance = loader.instance();
        // Null both when the library failed to load and when its instance has another interface;
        // either way the file is skipped.
        NXEffectInterface* plugin = qobject_cast<NXEffectInterface*>(instance);
        if (!plugin) {
            (void)loader.errorString();
            continue;
        }
        // Lookups use lower case, so only names reported in lower case are found. A name reported
        // twice goes to the plug-in loaded last.
        for (const QString& effect : plugin->effectNames()) m_effectMap.insert(effect, plugin);
    }
}

NXEffectInterface* NXEffectLoader::getPluginForEffect(const QString& effect) const {
    return m_effectMap.value(effect.toLower(), nullptr);
}
