/*
 * Writes presets as XML that PresetReader can read back. The single-record calls wrap their record
 * in a list, and writePluginElement writes that list with names and texts first passed through the
 * static helpers. Whether a name is allowed is settled by parsing a tiny document with it, and the
 * answers are kept in a table shared by the whole process. The one m_writer is attached to a file
 * only while writeXmlFile runs.
 */
#include "PresetWriter.h"

#include <cstdio>

#include <QHash>
#include <QSaveFile>

#include "PresetItem.h"

namespace {

void reportWriteError(const QString& path, const QString& reason) {
    std::fprintf(stderr, "Error: Cannot write file %s: %s\n", path.toLocal8Bit().constData(),
                 reason.toLocal8Bit().constData());
}

// Whether the XML reader takes name as an element name: asked of the reader itself, whose
// tables are older than Unicode's letters.
bool readerTakesName(const QString& name) {
    static QHash<QString, bool> known;
    auto it = known.constFind(name);
    if (it != known.constEnd()) return it.value();
    // In the place it will stand: an element name followed by an attribute.
    QXmlStreamReader probe(QByteArray("<") + name.toUtf8() + " b=\"\" " + name.toUtf8() + "=\"\"/>");
    while (!probe.atEnd()) probe.readNext();
    const bool ok = !probe.hasError() && !name.isEmpty();
    // Past 4096 names the answers are still worked out but no longer stored, which bounds the
    // table's memory.
    if (known.size() < 4096) known.insert(name, ok);
    return ok;
}

// The probe alone would not catch this: XML allows blanks after an element name and before "=", so
// "a" followed by a line feed parses without error.
bool hasXmlSpace(const QString& s) {
    for (QChar c : s)
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
    return false;
}

// Characters after the first are tried behind an "a", since a name may hold some that it may not
// start with: "7" fails alone, "a7" passes.
bool takesAt(const QString& unit, bool first) {
    return !hasXmlSpace(unit) && readerTakesName(first ? unit : "a" + unit);
}

}  // namespace

PresetWriter::PresetWriter(NxPresets* panel) : m_panel(panel) {}

QString PresetWriter::xmlText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const ushort u = c.unicode();
        // A valid pair is copied whole; a surrogate that gets past this test has no partner and is
        // dropped below.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(c).append(text[++i]);
            continue;
        }
        if (c.isSurrogate() || u == 0xfffe || u == 0xffff) continue;
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') continue;
        out.append(c);
    }
    return out;
}

// Built character by character: "50mm Look" becomes "_50mm_Look" and "A&B" becomes "A_B".
// Different presets can get the same element name.
QString PresetWriter::presetElementName(const QString& presetName) {
    const QString name = xmlText(presetName);
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        QString unit = name.mid(i, 1);
        if (name[i].isHighSurrogate() && i + 1 < name.size()) unit = name.mid(i++, 2);
        if (unit == " ") unit = "_";
        if (takesAt(unit, out.isEmpty())) {
            out += unit;
        } else if (out.isEmpty() && takesAt(unit, false)) {
            out += "_" + unit;  // a leading digit, "-" or "." stays visible behind a "_"
        } else {
            out += "_";
        }
    }
    if (out.isEmpty()) return QStringLiteral("_");
    if (!hasXmlSpace(out) && readerTakesName(out)) return out;
    // Characters the reader takes one by one but not in this company: plain letters only.
    for (QChar& c : out)
        if (c.unicode() > 0x7f) c = '_';
    return out;
}

QString PresetWriter::parameterAttributeName(const QString& paramName) {
    // The "_" stands for a blank in the file, so "Blur_Amount" could not be told from "Blur
    // Amount".
    if (paramName.contains('_') || paramName.isEmpty()) return QString();
    const QString attribute = QString(paramName).replace(' ', '_');
    // A parameter called "PARAM GROUP" would turn into the attribute that carries the group's
    // name.
    if (attribute == QLatin1String("PARAM_GROUP") || hasXmlSpace(attribute) || !readerTakesName(attribute))
        return QString();
    return attribute;
}

bool PresetWriter::writeXmlFile(const QString& path, PresetItem* record) {
    // A null record still produces a file: the plug-in element is written with an empty filter and
    // no presets.
    return writeXmlFile(path, QList<PresetItem*>{record}, record ? record->m_filterName : QString());
}

bool PresetWriter::writeXmlFile(const QString& path, const QList<PresetItem*>& records,
                                const QString& filterName) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        reportWriteError(path, file.errorString());
        return false;
    }
    m_writer.setDevice(&file);
    m_writer.setAutoFormatting(true);
    m_writer.writeStartDocument();
    m_writer.writeStartElement("root");
    m_writer.writeStartElement("NuvexLabs");
    writePluginElement(records, filterName);
    m_writer.writeEndDocument();
    const bool streamFailed = m_writer.hasError();
    // m_writer outlives the local file, so it must let go of it here.
    m_writer.setDevice(nullptr);
    if (streamFailed) {
        // After cancelWriting, commit discards the temporary file and leaves the one at path as it
        // was.
        file.cancelWriting();
        file.commit();
        reportWriteError(path, file.errorString());
        return false;
    }
    if (!file.commit()) {
        reportWriteError(path, file.errorString());
        return false;
    }
    return true;
}

void PresetWriter::writeNuvexPluginElement(PresetItem* record) {
    writePluginElement(QList<PresetItem*>{record}, record ? record->m_filterName : QString());
}

void PresetWriter::writePluginElement(const QList<PresetItem*>& records, const QString& filterName) {
    m_writer.writeStartElement("NuvexVistrel");
    // The reader looks at the first digit, so this "1" is what makes the file acceptable to it.
    m_writer.writeAttribute("Version", QString("%1.%2.%3").arg(1).arg(2).arg(0));
    m_writer.writeAttribute("FILTER", xmlText(filterName));
    for (PresetItem* record : records) {
        if (record == nullptr) continue;
        m_writer.writeStartElement(presetElementName(record->m_name));
        // Attributes can be written only while the start tag is open, so they go before the
        // parameter groups, which are child elements.
        record->writeAttributesNew(&m_writer);
        record->writeParameters(&m_writer);
        m_writer.writeEndElement();
    }
    m_writer.writeEndElement();
}
