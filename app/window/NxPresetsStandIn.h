#pragma once
// The preset panel as the window uses it. The presets subsystem provides NxPresets; until it is
// part of the build this small panel stands in: it lists presets of the same value map but
// reads no files.
#if __has_include("NxPresets.h")
#include "NxPresets.h"
#define NX_HAVE_PRESET_PANEL 1
#else
#include <QLayout>
#include <QListWidget>
#include <QMap>
#include <QVBoxLayout>
#include <QWidget>

class MyMainWindow;
class MyImageData;

class PresetItem : public QListWidgetItem {
public:
    explicit PresetItem(QListWidget* list = nullptr) : QListWidgetItem(list, 32) {}
    QMap<QString, QMap<QString, QString>> m_paramValues;
};

class NxPresets : public QWidget {
public:
    NxPresets(QImage*, QWidget* parent) : QWidget(parent) {
        m_layout = new QVBoxLayout(this);
        m_presetList_p = new QListWidget(this);
        m_layout->addWidget(m_presetList_p, 1);
    }
    void insertFilterLayout(QLayout* layout) { m_layout->insertLayout(0, layout); }
    int loadPresets(QString folder, QString, QString) {
        m_presetList_p->clear();
        m_presetsFolder = folder;
        return 0;
    }
    int updatePresetThumbs() { return 1; }
    QVBoxLayout* m_layout;
    QListWidget* m_presetList_p;
    QString m_presetsFolder;
    MyMainWindow* m_mainWindow_p = nullptr;
    MyImageData* m_imageData_p = nullptr;
};
#endif
