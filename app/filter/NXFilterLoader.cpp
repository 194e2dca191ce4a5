/*
 * Runs each script file found under the filters folder to learn its filter's name, and keeps a map
 * from that name to the file. The scan works through the module's shared script object, so it
 * overwrites the filter name held there.
 */
#include "NXFilterLoader.h"

#include <QDirIterator>

#include "NXEffect.h"
#include "NXFiltersAndEffectsModule.h"
#include "NXScriptScramble.h"

NXFilterLoader::NXFilterLoader(NXFiltersAndEffectsModule* module) : QObject(nullptr), m_module(module) {}

NXFilterLoader::~NXFilterLoader() { m_filterMap.clear(); }

QString NXFilterLoader::encryptDecrypt(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        unsigned char v = c.unicode() <= 0xff ? static_cast<unsigned char>(c.unicode()) : 0;
        nxScrambleBytes(&v, 1);
        out.append(QChar(static_cast<ushort>(v)));
    }
    return out;
}

QFileInfo NXFilterLoader::getScriptFileFor(const QString& name) const {
    return m_filterMap.value(name, QFileInfo());
}

void NXFilterLoader::loadValidFilters() {
    QDirIterator it(m_module->filtersPath(), QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo file = it.fileInfo();
        // The suffix test is case-sensitive: a file ending in JS is passed over.
        if (file.fileName().isEmpty() || file.suffix() != QLatin1String("js")) continue;
        // A file registers only under the name its own script sets.
        m_module->scriptObject()->setFiltName(QString());
        if (m_module->evaluateFilter(file) != 1) continue;
        const QString name = m_module->filterName();
        if (name.isEmpty()) continue;
        // When two scripts set the same name, the one visited later replaces the other.
        m_filterMap.insert(name, file);
    }
}
