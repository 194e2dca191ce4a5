#pragma once
// The preset panel: the thumbnail view, the window's filter list, the list of the current
// filter's presets and the Save, Delete, Import and Export buttons.

#include <QString>
#include <QStringList>
#include <QWidget>

#include "NxPresetLinks.h"

class NxLiveValues;
class PresetItem;
class PresetThumb;
class QAction;
class QFrame;
class QImage;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

class NxPresets : public QWidget {
    Q_OBJECT
public:
    NxPresets(QImage* viewImage, QWidget* parent);
    ~NxPresets() override;

    void setMainWindow(NxPresetHost* window) { m_mainWindow_p = window; }
    void setImageData(NxPresetImageSource* imageData) { m_imageData_p = imageData; }
    QListWidget* presetList() const { return m_presetList_p; }
    PresetThumb* thumbView() const { return m_thumb_p; }
    QString presetsFolder() const { return m_presetsFolder; }
    QStringList presetFiles() const { return m_presetFiles; }

    void insertFilterLayout(QVBoxLayout* layout);

    // The presets of filterName in presetsPath, in file-name order; when presetsPath is the
    // user's own folder of that filter, the presets shipped for it are read in the same order
    // among them. Returns how many rows were added.
    int loadPresets(const QString& presetsPath, const QString& pluginName, const QString& filterName);
    // Appends the presets of presetsPath whose file names no filter.
    int loadPresets(const QString& presetsPath, const QString& pluginName);
    // Empties the list, releasing the rows' thumbnails.
    void clearPresets();

    void saveCurrentSettingsPreset(const QString& presetsPath);
    void applySavedSettingsPreset(const QString& presetsPath);

    // The read-only presets shipped with the program, and the user's own writable ones.
    static QString bundledPresetsRoot();
    static QString userPresetsRoot();
    // A filter's folder name: its display name with "/", "\" and control characters turned
    // into "_"; empty for a name that would not stay inside the root ("", ".", "..").
    static QString presetsFolderName(const QString& filterName);
    // root, "/", the folder name; empty when the name is refused.
    static QString filterPresetsFolder(const QString& root, const QString& filterName);
    // The user's folder of a filter, created when missing; what the window loads and saves.
    static QString userPresetsFolder(const QString& filterName);
    // A preset the user may delete or overwrite: marked so, and its file in the user's folder.
    static bool isUserPreset(const PresetItem* item);

    bool thumbViewOn() const { return m_thumbViewOn; }
    bool thumbsStale() const { return m_thumbsStale; }

    void createActions();
    void createMenu();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void retranslateUi();
    void setupUi();
    void setupConnections();

public slots:
    virtual void updatePresets(bool force);
    virtual int updatePresetThumbs();
    virtual void setupInfoBox();
    virtual void clearInfoBox();
    virtual void displayPresetInfo(PresetItem* preset);
    // 1 when the item got a thumbnail.
    virtual int updatePresetThumb(PresetItem* item);

signals:
    void preProcDone();

private slots:
    void popupPresetMenu();
    void doSavePreset();
    void doDeletePreset();
    void doToggle();
    void doImportPreset();
    void doImportFromInternet();
    void doExportPreset();
    void doPresetClicked(QListWidgetItem* presetItem);
    void doToggleThumbview();
    void handleComputeClicked();

public slots:
    void doPresetEntered(QListWidgetItem* presetItem);
    void doUpdate();

private:
    static QStringList presetFileNames(const QString& folder);
    // Reads every preset of a file into a list of its own; how many, -1 when the file does not
    // read to its end. filter: the file's "FILTER".
    int readWholeFile(const QString& path, QListWidget* into, QString* filter) const;
    // The file at path is item's and holds item alone.
    bool holdsOnly(const QString& path, const PresetItem* item) const;
    // Takes the preset out of its file (the file goes when it held nothing else).
    bool removeFromFile(PresetItem* preset);
    // One thumbnail run on the images already handed over, live put back after it; the pixmap
    // is attached on 1.
    int renderThumb(PresetItem* item, NxLiveValues& live);
    int thumbDecimation() const;

    QListWidget* m_presetList_p = nullptr;
    QWidget* m_menuAnchor_p = nullptr;
    QPushButton* m_saveButton_p = nullptr;
    QPushButton* m_deleteButton_p = nullptr;
    QPushButton* m_importButton_p = nullptr;
    QPushButton* m_exportButton_p = nullptr;
    QVBoxLayout* m_mainLayout_p = nullptr;
    QAction* m_saveAction_p = nullptr;
    QAction* m_deleteAction_p = nullptr;
    QAction* m_importAction_p = nullptr;
    QAction* m_exportAction_p = nullptr;
    QMenu* m_presetMenu_p = nullptr;
    NxPresetHost* m_mainWindow_p = nullptr;
    NxPresetImageSource* m_imageData_p = nullptr;
    QString m_presetsFolder;
    QStringList m_presetFiles;
    PresetThumb* m_thumb_p = nullptr;
    QPushButton* m_thumbToggleButton_p = nullptr;
    bool m_thumbViewOn = true;
    bool m_thumbsStale = true;
    bool m_thumbsRequested = false;
    bool m_showThumbsAtStartup = false;
    QLabel* m_infoTitleLabel_p = nullptr;
    QFrame* m_infoFrame_p = nullptr;
    QLabel* m_nameCaption_p = nullptr;
    QLabel* m_nameLabel_p = nullptr;
    QLabel* m_authorCaption_p = nullptr;
    QLabel* m_authorLabel_p = nullptr;
    QLabel* m_categoryCaption_p = nullptr;
    QLabel* m_categoryLabel_p = nullptr;
    QLabel* m_descriptionCaption_p = nullptr;
    QTextEdit* m_descriptionEdit_p = nullptr;
    // The filter the last three-text load was for.
    QString m_loadedFilterName;

public:
    QString loadedFilterName() const { return m_loadedFilterName; }
};
