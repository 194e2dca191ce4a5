#pragma once
// Reads "nxp" files written for one program and one filter; every preset read becomes a row
// of the preset panel's list.

#include <QString>
#include <QXmlStreamReader>

class NxPresets;
class PresetItem;
class QListWidget;

class PresetReader : public QXmlStreamReader {
public:
    PresetReader(const QString& pluginName, const QString& filterName, NxPresets* panel);
    // A reader that takes only files whose "FILTER" is empty or missing.
    PresetReader(const QString& pluginName, NxPresets* panel);

    // Appends one row per preset of the file; returns how many.
    int readFile(const QString& path);
    int readNuvexPresetElement(const QString& path);
    void readNuvexPresetParamElements(PresetItem* record);
    // Reads only the first group of a preset.
    void readNuvexPresetParamElement(PresetItem* record);
    // The last file read was refused for its format version.
    bool incompatible() const { return m_incompatible; }

private:
    QListWidget* m_presetList_p;
    NxPresets* m_panel_p;
    QString m_pluginName;
    QString m_filterName;
    bool m_incompatible = false;
};
