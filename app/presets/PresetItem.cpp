/*
 * Carries one preset between the list row, the save dialog and the XML preset file. Reading turns
 * attributes into member fields and into m_paramValues, a map of value texts by group and
 * parameter name. Writing prefers the live groups in m_paramGroups and falls back on those texts
 * when there are none; writing a live group also refreshes its texts. The caller must have a start
 * element open for writeAttributesNew, and call writeParameters after it, because an XML stream
 * takes no more attributes once a child element has begun.
 */
#include "PresetItem.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <QIcon>
#include <QListWidget>
#include <QXmlStreamWriter>

#include "NxSavePresetDialog.h"
#include "PresetWriter.h"

const char* const kNxCommunityBaseUrl = "https://community.nuvexlabs.com/authors/";

namespace {

// Cut toward zero like a C cast, but a value outside the int range saturates and NaN gives 0,
// so no slider or colour value can make the conversion undefined.
int truncToInt(float v) {
    // NaN fails both comparisons below and would reach the cast, so it is caught first.
    if (std::isnan(v)) return 0;
    // As a float this constant rounds up to 2147483648, so the test stops exactly the values that
    // do not fit; the next float below, 2147483520, still does.
    if (v >= 2147483647.0f) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

int readInt(const QXmlStreamAttributes& a, const char* name) {
    return a.value(QLatin1String(name)).toString().toInt();  // not a number: 0
}

QString readText(const QXmlStreamAttributes& a, const char* name) {
    return a.value(QLatin1String(name)).toString();
}

}  // namespace

QString nxPresetValueText(const NXFilterParamDetails& p) {
    // A slider at 0.25 is stored as "250", and one at -0.0625 as "-62", since the cut goes toward
    // zero.
    if (p.type == QLatin1String("slider")) return QString::number(truncToInt(p.currentValue * 1000.0f));
    if (p.type == QLatin1String("list")) return p.currentChoice;
    // A colour keeps its three channels in the fields that serve other kinds as minimum, maximum
    // and current value; a centre keeps x and y in the first two.
    if (p.type == QLatin1String("colorpicker"))
        return QString("RGB(%1, %2, %3)")
            .arg(truncToInt(p.minValue))
            .arg(truncToInt(p.maxValue))
            .arg(truncToInt(p.currentValue));
    // Six significant digits, so 0.12345678 becomes 0.123457. The plain %1 form ignores the user's
    // locale, so the decimal separator stays a point in every language.
    if (p.type == QLatin1String("centerselect"))
        return QString("POS(%1, %2)")
            .arg(static_cast<double>(p.minValue), 0, 'g', 6)
            .arg(static_cast<double>(p.maxValue), 0, 'g', 6);
    return QString();
}

QString nxEarlierPointName(const QString& centreName) { return centreName + QLatin1String(" Previous"); }

PresetItem::PresetItem(QListWidget* list, int type) : QListWidgetItem(list, type) {
    // Zeroing by bytes is only valid while piParam stays a plain struct; a member such as a
    // QString would be corrupted by it.
    std::memset(&m_params, 0, sizeof(m_params));
    setIcon(QIcon(":/resources/document.png"));
}

// Neither m_thumbnail_p nor the groups in m_paramGroups are deleted here, so the thumbnail has to
// be released before the item goes.
PresetItem::~PresetItem() { m_paramValues.clear(); }

void PresetItem::setParams(const piParam* params) {
    if (params) m_params = *params;
}

// Copies the map but not the groups it points to. They must outlive their use by writeParameters,
// or be replaced with an empty map before they are destroyed.
void PresetItem::setParamsMap(QMap<QString, NXFilterParamGroup*> groups) { m_paramGroups = groups; }

void PresetItem::setDataFromDlg(const NxSavePresetDialog* dialog) {
    if (dialog == nullptr) return;
    // The preset's name is not taken over here. simplified() trims the author and collapses inner
    // blanks, so "  Studio   One " becomes "Studio One".
    m_author = dialog->author.simplified();
    m_authorId = dialog->authorId;
    // Without an id the page address already held is kept.
    if (!m_authorId.isEmpty()) m_webUrl = QLatin1String(kNxCommunityBaseUrl) + m_authorId + "/";
    m_description = dialog->description;
    m_goodFor = dialog->goodFor;
    m_alsoGoodFor = dialog->alsoGoodFor;
}

void PresetItem::writeAttributesNew(QXmlStreamWriter* w) {
    // Only what the reader gives back: texts without characters XML cannot carry.
    const auto text = [w](const char* name, const QString& value) {
        w->writeAttribute(name, PresetWriter::xmlText(value));
    };
    text("NAME", m_name);
    text("AUTHOR", m_author);
    text("AuthorID", m_authorId);
    text("WEBURL", m_webUrl);
    text("DESCRIPTION", m_description);
    w->writeAttribute("SEQNUM", QString::number(m_seqNum));
    // Whatever is written becomes the user's own copy.
    w->writeAttribute("Mod", "1");
    // The address in m_thumbUrl is not carried over; the attribute is written empty and reads back
    // as empty.
    w->writeAttribute("THUMBURL", QString());
    text("CreationDate", m_creationDate);
    text("GoodFor", m_goodFor);
    text("AlsoGoodFor", m_alsoGoodFor);
    w->writeAttribute("MyRating", QString::number(m_myRating));
    w->writeAttribute("SharedRating", QString::number(m_sharedRating));
    text("CATEGORY", m_category);
}

// Sets each field that writeAttributesNew covers, so nothing stale survives on a reused item: a
// missing text comes back empty and a missing number as 0.
void PresetItem::readAttributesNew(const QXmlStreamAttributes& a) {
    m_name = readText(a, "NAME");
    m_author = readText(a, "AUTHOR");
    m_authorId = readText(a, "AuthorID");
    m_webUrl = readText(a, "WEBURL");
    m_description = readText(a, "DESCRIPTION");
    m_seqNum = readInt(a, "SEQNUM");
    // A file without "Mod" therefore gives a preset that is not modifiable.
    m_modifiable = readInt(a, "Mod") != 0;
    m_thumbUrl = readText(a, "THUMBURL");
    m_creationDate = readText(a, "CreationDate");
    m_goodFor = readText(a, "GoodFor");
    m_alsoGoodFor = readText(a, "AlsoGoodFor");
    m_myRating = readInt(a, "MyRating");
    m_sharedRating = readInt(a, "SharedRating");
    m_category = readText(a, "CATEGORY");
}

void PresetItem::writeParameters(QXmlStreamWriter* writer) {
    if (m_paramGroups.isEmpty()) {
        // A record read from a file (or whose groups were released) writes the texts it holds.
        for (auto g = m_paramValues.constBegin(); g != m_paramValues.constEnd(); ++g) {
            writer->writeStartElement("Parameters");
            writer->writeAttribute("PARAM_GROUP", PresetWriter::xmlText(g.key()));
            for (auto p = g.value().constBegin(); p != g.value().constEnd(); ++p) {
                const QString attribute = PresetWriter::parameterAttributeName(p.key());
                if (!attribute.isEmpty()) writer->writeAttribute(attribute, PresetWriter::xmlText(p.value()));
            }
            writer->writeEndElement();
        }
        return;
    }
    for (auto g = m_paramGroups.constBegin(); g != m_paramGroups.constEnd(); ++g) {
        const NXFilterParamGroup* group = g.value();
        // Groups skipped here are left out altogether; their texts in m_paramValues are not
        // written in their place.
        if (group == nullptr || !group->savePreset) continue;
        writeParameterGroup(writer, g.key(), group);
    }
}

void PresetItem::writeParameterGroup(QXmlStreamWriter* w, const QString& groupKey,
                                     const NXFilterParamGroup* group) {
    w->writeStartElement("Parameters");
    w->writeAttribute("PARAM_GROUP", PresetWriter::xmlText(groupKey));
    QMap<QString, QString> texts;
    for (auto p = group->params.constBegin(); p != group->params.constEnd(); ++p) {
        // Has to be a reference into the map: the test below compares addresses, and a copy would
        // never match.
        const NXFilterParamDetails& d = p.value();
        // A name the reader cannot give back would make the file unreadable or come back as
        // another parameter: it is left out. A name declared twice is written once, as applied.
        const QString attribute = PresetWriter::parameterAttributeName(d.name);
        if (attribute.isEmpty() || nxLatestDeclaration(*group, d.name) != &d) continue;
        // Given the points "POS(0.5, 0.5)" and "POS(0.2, 0.3)", a centre named "Center" stores the
        // first under its own name and the second under the name for "Center Previous". Further
        // points are ignored, and each centre in the group gets the same ones.
        const bool points = d.type == QLatin1String("centerselect") && !m_focusPoints.isEmpty();
        const QString value = PresetWriter::xmlText(points ? m_focusPoints.first() : nxPresetValueText(d));
        w->writeAttribute(attribute, value);
        texts[d.name] = value;
        const QString earlier = PresetWriter::parameterAttributeName(nxEarlierPointName(d.name));
        if (points && m_focusPoints.size() > 1 && !earlier.isEmpty()) {
            const QString before = PresetWriter::xmlText(m_focusPoints.at(1));
            w->writeAttribute(earlier, before);
            texts[nxEarlierPointName(d.name)] = before;
        }
    }
    // Replaces the group's texts as a whole, so the item holds what was just written and can write
    // it again once the groups are gone.
    m_paramValues[groupKey] = texts;
    w->writeEndElement();
}

// Fills only the texts. An item that also has live groups still writes from those. A second
// element with the same PARAM_GROUP replaces the first instead of merging with it.
void PresetItem::readParameters(const QXmlStreamAttributes& attributes) {
    const QString groupKey = readText(attributes, "PARAM_GROUP");
    QMap<QString, QString> texts;
    for (const QXmlStreamAttribute& a : attributes) {
        if (a.name() == QLatin1String("PARAM_GROUP")) continue;
        // Attribute names cannot hold blanks, so underscores stand for them: "Center_Previous" is
        // kept as "Center Previous", the name nxEarlierPointName gives for "Center".
        texts[a.name().toString().replace('_', ' ')] = a.value().toString();
    }
    m_paramValues[groupKey] = texts;
}

void PresetItem::readParametersNew(const QXmlStreamAttributes& attributes) { readParameters(attributes); }

void PresetItem::readAttributes(const QXmlStreamAttributes&) {}
void PresetItem::writeAttributes(QXmlStreamWriter*) {}
void PresetItem::readAttributesOld(const QXmlStreamAttributes&) {}
void PresetItem::readAndConvertParameters(const QXmlStreamAttributes&, int) {}
