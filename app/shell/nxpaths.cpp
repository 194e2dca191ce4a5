/*
 * Each folder comes from its environment variable or, failing that, is built from another
 * function's result, so moving one root moves what hangs below it: NX_DATA_DIR=/opt/x/ makes
 * filtersDir() /opt/x/filters unless NX_FILTERS_DIR is set too.
 */
#include "nxpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString fromEnv(const char* name, const QString& fallback) {
    // An empty variable counts as unset. The fallback is returned as given, so callers clean their
    // own "..".
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? fallback : QDir::cleanPath(QString::fromLocal8Bit(v));
}

}  // namespace

namespace NXPaths {

QString appDir() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    // Without an application object applicationDirPath() cannot be used, so the executable's link
    // is resolved instead.
    return QFileInfo(QFileInfo("/proc/self/exe").canonicalFilePath()).absolutePath();
}

QString libDir() { return fromEnv("NX_LIB_DIR", QDir::cleanPath(appDir() + "/../lib")); }

QString qtPluginsDir() { return fromEnv("NX_QT_PLUGIN_DIR", libDir() + "/qtplugins"); }

QString dataDir() { return fromEnv("NX_DATA_DIR", QDir::cleanPath(appDir() + "/../share/nuvexvistrel")); }

QString filtersDir() { return fromEnv("NX_FILTERS_DIR", dataDir() + "/filters"); }

QString presetsDir() { return fromEnv("NX_PRESETS_DIR", dataDir() + "/presets"); }

QString masksDir() { return fromEnv("NX_MASKS_DIR", dataDir() + "/masks"); }

QString pluginsDir() { return fromEnv("NX_PLUGINS_DIR", QDir::cleanPath(appDir() + "/../plugins")); }

QString userMasksDir() {
    return fromEnv("NX_USER_MASKS_DIR",
                   QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/masks");
}

}  // namespace NXPaths
