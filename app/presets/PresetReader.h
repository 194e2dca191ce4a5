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
    // What one preset file may hold. A file beyond any of these is refused before it is parsed:
    // the XML reader's work grows with the square of one element's attribute count, and every
    // preset becomes a row of the list. The shipped files hold one preset in about 1 KB.
    static constexpr int kMaxFileBytes = 1 << 20;
    static constexpr int kMaxAttributesPerElement = 256;
    static constexpr int kMaxPresetsPerFile = 1000;

    // Why bytes (a preset file's content) are refused before parsing; empty when they are not.
    static QString refusal(const QByteArray& bytes, const QString& pluginName);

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
    // The last file was read to its end without an error or a refusal.
    bool readCleanly() const { return m_clean; }
    // The "FILTER" of the last file's plug-in element (null when it had none).
    QString fileFilter() const { return m_fileFilter; }
    // Builds its records in list instead of the panel's list.
    void setList(QListWidget* list) { m_presetList_p = list; }
    // Refuses an unsupported format version without the message box (a file looked into, not
    // one the user asked to read).
    void setSilent(bool silent) { m_silent = silent; }

private:
    QListWidget* m_presetList_p;
    NxPresets* m_panel_p;
    QString m_pluginName;
    QString m_filterName;
    bool m_incompatible = false;
    bool m_clean = false;
    bool m_silent = false;
    QString m_fileFilter;
};
