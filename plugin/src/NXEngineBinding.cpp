/*
 * Works out which engine path to use and gives it to a QLibrary, asking the dynamic loader before
 * the file system so that a binding joins an engine already mapped. The search runs anew for each
 * binding. A failed load raises nothing, so callers check isLoaded before they resolve an export.
 */
#include "NXEngineBinding.h"

#include <dlfcn.h>
#include <link.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// The engine's load name.
const QString BOKEHDLL = QStringLiteral("nxeffects");
const char* const kEngineSoname = "libnxeffects.so";

QString loadedEnginePath() {
    // RTLD_NOLOAD yields a handle only for a library already mapped, yet still adds a reference,
    // which the dlclose below gives back.
    void* handle = dlopen(kEngineSoname, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) return QString();
    QString path;
    struct link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0] == '/')
        path = QFile::decodeName(map->l_name);
    dlclose(handle);
    return path;
}

QString pluginFolder() {
    Dl_info info;
    // The function's own address identifies the shared object that holds it; a name that is not an
    // absolute path is refused.
    if (!dladdr(reinterpret_cast<void*>(&pluginFolder), &info) || !info.dli_fname || info.dli_fname[0] != '/')
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}
}  // namespace

NXEngineBinding::NXEngineBinding() : m_library(new QLibrary) {
    m_library->setFileName(engineFile());
    m_library->load();
}

NXEngineBinding::~NXEngineBinding() { delete m_library; }

bool NXEngineBinding::isLoaded() const { return m_library->isLoaded(); }

QString NXEngineBinding::engineFile() {
    const QString loaded = loadedEnginePath();
    if (!loaded.isEmpty()) return loaded;
    const QString folder = pluginFolder();
    if (!folder.isEmpty()) {
        const QDir dir(folder);
        for (const QString& candidate : {dir.filePath(QString::fromLatin1(kEngineSoname)),
                                         dir.filePath(QStringLiteral("../lib/") + kEngineSoname)}) {
            const QFileInfo file(candidate);
            if (file.isFile()) return file.canonicalFilePath();
        }
    }
    return BOKEHDLL;
}
