#include "PresetReader.h"

#include <cstdio>

#include <QCoreApplication>
#include <QFile>

#include "NXPrompt.h"
#include "NxPresets.h"
#include "PresetItem.h"

PresetReader::PresetReader(const QString& pluginName, const QString& filterName, NxPresets* panel)
    : m_presetList_p(panel ? panel->presetList() : nullptr),
      m_panel_p(panel),
      m_pluginName(pluginName),
      m_filterName(filterName) {}

PresetReader::PresetReader(const QString& pluginName, NxPresets* panel)
    : PresetReader(pluginName, QString(), panel) {}

int PresetReader::readFile(const QString& path) {
    m_incompatible = false;
    QFile file(path);
    if (!file.open(QFile::ReadOnly | QFile::Text)) {
        std::fprintf(stderr, "Error: Cannot read file %s: %s\n", path.toLocal8Bit().constData(),
                     file.errorString().toLocal8Bit().constData());
        return 0;
    }
    setDevice(&file);
    int count = 0;
    while (!atEnd()) {
        readNext();
        if (!isStartElement() || !name().startsWith(m_pluginName)) continue;
        const QString version = attributes().value("Version").toString();
        const QString filter = attributes().value("FILTER").toString();
        if (filter != m_filterName) break;  // another filter's file: take nothing
        const int major = (!version.isEmpty() && version[0].isDigit()) ? version[0].digitValue() : 0;
        if (major < 1) {
            m_incompatible = true;
            NXPrompt::current()->richMessage(
                NXPrompt::Warning, QString(),
                QCoreApplication::translate("PresetReader", "<p>Cannot import preset. ") + "\n" +
                    QCoreApplication::translate("PresetReader",
                                                "The preset format is not compatible with the plug-in."));
            setDevice(nullptr);
            file.close();
            return 0;
        }
        count = readNuvexPresetElement(path);
        break;
    }
    if (error() != NoError)
        std::fprintf(stderr, "Error: Failed to parse file %s: %s\n", path.toLocal8Bit().constData(),
                     errorString().toLocal8Bit().constData());
    else if (file.error() != QFile::NoError)
        std::fprintf(stderr, "Error: Cannot read file %s: %s\n", path.toLocal8Bit().constData(),
                     file.errorString().toLocal8Bit().constData());
    setDevice(nullptr);
    file.close();
    return count;
}

int PresetReader::readNuvexPresetElement(const QString& path) {
    int count = 0;
    readNext();
    while (!atEnd()) {
        if (isStartElement()) {
            PresetItem* record = new PresetItem(m_presetList_p, PresetItem::PresetItemType);
            record->readAttributesNew(attributes());
            record->setText(record->m_name);
            readNuvexPresetParamElements(record);
            record->m_filePath = path;
            ++count;
        }
        readNext();
    }
    return count;
}

void PresetReader::readNuvexPresetParamElements(PresetItem* record) {
    while (!atEnd() && !isEndElement()) {
        if (isStartElement() && name() == QLatin1String("Parameters")) {
            record->readParameters(attributes());
            readNext();
        }
        readNext();
    }
}

void PresetReader::readNuvexPresetParamElement(PresetItem* record) {
    readNext();
    while (!atEnd() && !isEndElement()) {
        if (isStartElement() && name() == QLatin1String("Parameters")) {
            record->readParameters(attributes());
            return;
        }
        readNext();
    }
}
