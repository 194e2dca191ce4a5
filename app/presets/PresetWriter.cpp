#include "PresetWriter.h"

#include <cstdio>

#include <QFile>

#include "PresetItem.h"

namespace {

bool isNameStart(QChar c) { return c.isLetter() || c == '_' || c == ':'; }
bool isNameChar(QChar c) { return isNameStart(c) || c.isDigit() || c == '-' || c == '.' || c.isMark(); }

void reportWriteError(const QString& path, const QFile& file) {
    std::fprintf(stderr, "Error: Cannot write file %s: %s\n", path.toLocal8Bit().constData(),
                 file.errorString().toLocal8Bit().constData());
}

}  // namespace

PresetWriter::PresetWriter(NxPresets* panel) : m_panel(panel) {}

QString PresetWriter::presetElementName(const QString& presetName) {
    QString name = presetName;
    name.replace(' ', '_');
    for (int i = 0; i < name.size(); ++i)
        if (!(i == 0 ? isNameStart(name[i]) : isNameChar(name[i]))) {
            // A leading digit, "-" or "." stays visible behind a "_".
            if (i == 0 && isNameChar(name[i]))
                name.prepend('_');
            else
                name[i] = '_';
        }
    if (name.isEmpty()) name = "_";
    return name;
}

bool PresetWriter::writeXmlFile(const QString& path, PresetItem* record) {
    QFile file(path);
    if (!file.open(QFile::WriteOnly | QFile::Truncate | QFile::Text)) {
        reportWriteError(path, file);
        return false;
    }
    m_writer.setDevice(&file);
    m_writer.setAutoFormatting(true);
    m_writer.writeStartDocument();
    m_writer.writeStartElement("root");
    m_writer.writeStartElement("NuvexLabs");
    writeNuvexPluginElement(record);
    m_writer.writeEndDocument();
    const bool streamFailed = m_writer.hasError();
    m_writer.setDevice(nullptr);
    file.close();
    if (streamFailed || file.error() != QFile::NoError) {
        reportWriteError(path, file);
        return false;
    }
    return true;
}

void PresetWriter::writeNuvexPluginElement(PresetItem* record) {
    m_writer.writeStartElement("NuvexVistrel");
    m_writer.writeAttribute("Version", QString("%1.%2.%3").arg(1).arg(2).arg(0));
    m_writer.writeAttribute("FILTER", record->m_filterName);
    m_writer.writeStartElement(presetElementName(record->m_name));
    record->writeAttributesNew(&m_writer);
    record->writeParameters(&m_writer);
    m_writer.writeEndElement();
    m_writer.writeEndElement();
}
