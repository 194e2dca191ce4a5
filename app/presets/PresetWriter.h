#pragma once
// Writes one preset record as a new "nxp" file.

#include <QString>
#include <QXmlStreamWriter>

class NxPresets;
class PresetItem;

class PresetWriter {
public:
    explicit PresetWriter(NxPresets* panel);

    // Replaces any file at path; false (with a line on standard error) when it was not written.
    bool writeXmlFile(const QString& path, PresetItem* record);
    void writeNuvexPluginElement(PresetItem* record);

    // The preset element's name: blanks become "_"; anything else that is not allowed in an
    // XML name becomes "_" too, so every name gives a readable file.
    static QString presetElementName(const QString& presetName);

private:
    NxPresets* m_panel;
    QXmlStreamWriter m_writer;
};
