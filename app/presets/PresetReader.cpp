/*
 * Loads one preset file into rows of a list. readFile takes in the bytes and has refusal measure
 * them as plain text, then pulls XML tokens up to the plug-in element, whose filter and version
 * decide whether anything is taken. From there readNuvexPresetElement makes the records and
 * readNuvexPresetParamElements feeds them their groups. These methods share the one stream
 * position inherited from QXmlStreamReader, so each must start on the token where its caller
 * stands. The outcome of the last file stays in the member flags until the next readFile.
 */
#include "PresetReader.h"

#include <cstdio>
#include <cstring>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "NXPrompt.h"
#include "NxPresets.h"
#include "PresetItem.h"

PresetReader::PresetReader(const QString& pluginName, const QString& filterName, NxPresets* panel)
    : m_presetList_p(panel ? panel->presetList() : nullptr),
      m_panel_p(panel),
      m_pluginName(pluginName),
      m_filterName(filterName) {}

// The null filter name compares equal to an empty string, which is how a missing attribute and an
// empty one both pass the filter test in readFile.
PresetReader::PresetReader(const QString& pluginName, NxPresets* panel)
    : PresetReader(pluginName, QString(), panel) {}

namespace {

void reportCannotRead(const QString& path, const QString& reason) {
    std::fprintf(stderr, "Error: Cannot read file %s: %s\n", path.toLocal8Bit().constData(),
                 reason.toLocal8Bit().constData());
}

void reportCannotParse(const QString& path, const QString& reason) {
    std::fprintf(stderr, "Error: Failed to parse file %s: %s\n", path.toLocal8Bit().constData(),
                 reason.toLocal8Bit().constData());
}

// Gives the index just after the terminator: a "-->" found at 10 gives 13. An unterminated section
// gives the size of b, which ends the scan in refusal.
int skipPast(const QByteArray& b, int from, const char* end) {
    const int at = b.indexOf(end, from);
    return at < 0 ? b.size() : at + static_cast<int>(std::strlen(end));
}

// Where the markup begun before `from` ends: the first ">" outside quoted texts (and, with
// brackets, outside an internal subset). equals, when given, counts the "=" outside quotes.
int tagEnd(const QByteArray& b, int from, bool brackets, int* equals) {
    int depth = 0;
    char quote = 0;
    int i = from;
    for (; i < b.size(); ++i) {
        const char c = b[i];
        // Inside a value only the quote that opened it counts, so the ">" and "=" in a="x>y=z" are
        // passed over and an apostrophe may stand within double quotes.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (brackets && c == '[') {
            ++depth;
        } else if (brackets && c == ']') {
            --depth;
        } else if (c == '=' && equals) {
            ++*equals;
        } else if (c == '>' && depth <= 0) {
            break;
        }
    }
    // Without a closing ">" this is the size of b. Callers add one, so their index can pass the
    // end and must be tested before it is used.
    return i;
}

bool isNameEnd(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/' || c == '>'; }

}  // namespace

QString PresetReader::refusal(const QByteArray& b, const QString& pluginName) {
    if (b.size() > kMaxFileBytes)
        return QStringLiteral("the file is larger than %1 bytes").arg(kMaxFileBytes);
    // One pass over the markup, as the reader will see it: comments, character data sections,
    // processing instructions and declarations are passed over, quoted values too.
    const QByteArray plugin = pluginName.toUtf8();
    bool pluginSeen = false;
    int presets = 0;
    int i = b.indexOf('<');
    while (i >= 0 && i < b.size()) {
        // Comments and character data begin with "<!" too, so they are tested before the general
        // declaration branch, which would end them at their first ">".
        if (b.mid(i, 4) == "<!--") {
            i = skipPast(b, i + 4, "-->");
        } else if (b.mid(i, 9) == "<![CDATA[") {
            i = skipPast(b, i + 9, "]]>");
        } else if (b.mid(i, 2) == "<?") {
            i = skipPast(b, i + 2, "?>");
        } else if (b.mid(i, 2) == "<!" || b.mid(i, 2) == "</") {
            // A declaration may hold an internal subset in brackets.
            i = tagEnd(b, i + 1, true, nullptr) + 1;
        } else {
            int j = i + 1;
            while (j < b.size() && !isNameEnd(b[j])) ++j;
            const QByteArray name = b.mid(i + 1, j - i - 1);
            // One "=" outside quotes stands for one attribute: <P NAME="a=b" Mod="0"> counts 2.
            int attributes = 0;
            j = tagEnd(b, j, false, &attributes);
            if (attributes > kMaxAttributesPerElement)
                return QStringLiteral("an element has more than %1 attributes").arg(kMaxAttributesPerElement);
            // Every start after the plug-in element's may become a preset, except a group.
            if (!pluginSeen && name.startsWith(plugin))
                pluginSeen = true;
            else if (pluginSeen && name != "Parameters" && ++presets > kMaxPresetsPerFile)
                return QStringLiteral("the file holds more than %1 presets").arg(kMaxPresetsPerFile);
            i = j + 1;
        }
        if (i < b.size()) i = b.indexOf('<', i);
    }
    return QString();
}

int PresetReader::readFile(const QString& path) {
    // The results are reset before the first early return, so a file that cannot be opened does
    // not keep the flags of the one before it.
    m_incompatible = false;
    m_clean = false;
    m_fileFilter = QString();
    // Only a regular file (a link to one too) is read, and at most one byte past the limit:
    // a device or a pipe would never end.
    const QFileInfo info(path);
    // A path that does not exist goes on to open(), whose error text then gives the reason.
    if (info.exists() && !info.isFile()) {
        reportCannotRead(path, QStringLiteral("not a regular file"));
        return 0;
    }
    QFile file(path);
    if (!file.open(QFile::ReadOnly)) {
        reportCannotRead(path, file.errorString());
        return 0;
    }
    // The extra byte tells a file at the limit from a larger one: 1048576 bytes pass, while
    // 1048577 make refusal answer without the rest being read.
    const QByteArray bytes = file.read(static_cast<qint64>(kMaxFileBytes) + 1);
    if (file.error() != QFile::NoError) {
        reportCannotRead(path, file.errorString());
        return 0;
    }
    file.close();
    const QString refused = refusal(bytes, m_pluginName);
    if (!refused.isEmpty()) {
        reportCannotParse(path, refused);
        return 0;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // The reader keeps a pointer to this local buffer, so every return below first sets the device
    // to null.
    setDevice(&buffer);
    int count = 0;
    while (!atEnd()) {
        readNext();
        if (!isStartElement() || !name().startsWith(m_pluginName)) continue;
        const QString version = attributes().value("Version").toString();
        const QString filter = attributes().value("FILTER").toString();
        // Stored before the comparison, so fileFilter() also names the filter of a file that is
        // turned away.
        m_fileFilter = filter;
        if (filter != m_filterName) {
            setDevice(nullptr);
            return 0;  // another filter's file: take nothing
        }
        // Only the first character counts: "1.2.0" gives 1, while "0.9", "v2" and an empty version
        // give 0 and are refused.
        const int major = (!version.isEmpty() && version[0].isDigit()) ? version[0].digitValue() : 0;
        if (major < 1) {
            m_incompatible = true;
            if (!m_silent)
                NXPrompt::current()->richMessage(
                    NXPrompt::Warning, QString(),
                    QCoreApplication::translate("PresetReader", "<p>Cannot import preset. ") + "\n" +
                        QCoreApplication::translate("PresetReader",
                                                    "The preset format is not compatible with the plug-in."));
            setDevice(nullptr);
            return 0;
        }
        count = readNuvexPresetElement(path);
        break;
    }
    // The error must be read before setDevice, which resets the reader's state. After an error the
    // count of records already made is still returned, so a caller that needs the whole file must
    // also ask readCleanly().
    if (error() != NoError)
        reportCannotParse(path, errorString());
    else
        m_clean = true;
    setDevice(nullptr);
    return count;
}

int PresetReader::readNuvexPresetElement(const QString& path) {
    int count = 0;
    // Steps off the plug-in element's own start tag, which would otherwise become the first
    // record.
    readNext();
    while (!atEnd()) {
        if (isStartElement()) {
            // The file was measured before; this holds whatever its encoding hid from that.
            if (count >= kMaxPresetsPerFile) {
                raiseError(QStringLiteral("the file holds more than %1 presets").arg(kMaxPresetsPerFile));
                break;
            }
            PresetItem* record = new PresetItem(m_presetList_p, PresetItem::PresetItemType);
            // attributes() belongs to the current token, so it is taken before the parameter loop
            // moves the stream on.
            record->readAttributesNew(attributes());
            record->setText(record->m_name);
            readNuvexPresetParamElements(record);
            record->m_filePath = path;
            record->m_fileIndex = count;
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
            // The first step lands on the end tag of an empty group and the second passes it. With
            // one step the loop would take that end tag for the preset's and drop the groups after
            // it. This relies on groups having no content, not even a blank.
            readNext();
        }
        readNext();
    }
}

// Leaves the stream on the first group's start tag, or on the first end tag when the preset has no
// group.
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
