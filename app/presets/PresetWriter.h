#pragma once
// Writes preset records as a new "nxp" file.

#include <QList>
#include <QString>
#include <QXmlStreamWriter>

class NxPresets;
class PresetItem;

class PresetWriter {
public:
    explicit PresetWriter(NxPresets* panel);

    // Replaces any file at path; false (with a line on standard error) when it was not written.
    // The file is written beside the old one and put in its place only when complete.
    bool writeXmlFile(const QString& path, PresetItem* record);
    // Several presets of one filter in one file, in the given order.
    bool writeXmlFile(const QString& path, const QList<PresetItem*>& records, const QString& filterName);
    void writeNuvexPluginElement(PresetItem* record);

    // The preset element's name: blanks become "_", and so does every character the reader
    // does not take in a name; the reader takes the name from "NAME", not from the element.
    static QString presetElementName(const QString& presetName);
    // The attribute a parameter is written under: its name with blanks as "_". Empty when the
    // reader could not give the same name back (a "_" of its own, a character no XML name
    // holds), so that such a parameter is left out rather than read back as another.
    static QString parameterAttributeName(const QString& paramName);
    // text without the characters an XML document cannot carry (most control characters,
    // U+FFFE, U+FFFF, unpaired surrogates): what is written is what the reader reads back.
    static QString xmlText(const QString& text);

private:
    void writePluginElement(const QList<PresetItem*>& records, const QString& filterName);

    NxPresets* m_panel;
    QXmlStreamWriter m_writer;
};
