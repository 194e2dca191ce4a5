/*
 * Lets tests drive a real NxPresets panel and look at what it asked of its surroundings. The fakes
 * log calls in public members and answer from other public members, which a test sets before
 * acting. PanelTest ties them together: SetUp prepares folders, settings and prompt, then builds
 * the panel and hands it the fakes, and load() fills its list from the user folder. Nothing here
 * opens a window or waits for input by itself.
 */
#pragma once
// Stand-ins for what the preset panel needs of the window, its image data, the filter module
// and the prompt, and a fixture with private user and bundled presets folders.
#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include "NXFilterModuleInterace.h"
#include "NXPrompt.h"
#include "NxPresets.h"
#include "NxSavePresetDialog.h"
#include "PresetItem.h"

// Records every box and answers questions and dialogs as the test says.
class ScriptedPrompt : public NXPrompt {
public:
    QStringList messages;  // texts of every box, in order
    QStringList questions;
    bool answerYes = true;
    QString openAnswer, saveAnswer;
    // Fills the dialog of call n (from 0) and says whether to press OK; no entry: Cancel.
    QVector<std::function<bool(NxSavePresetDialog*)>> dialogs;
    int dialogCalls = 0;

    // Plain and rich boxes share one list, and their kind and title are not kept.
    void message(Kind, const QString&, const QString& text) override { messages << text; }
    void richMessage(Kind, const QString&, const QString& html) override { messages << html; }
    QString openFileName(const QString&, const QString&, const QString&) override { return openAnswer; }
    QString saveFileName(const QString&, const QString&, const QString&) override { return saveAnswer; }
    bool richQuestion(const QString&, const QString& html) override {
        questions << html;
        return answerYes;
    }
    QStringList yesByDefault;  // the questions asked with Yes as the default button
    bool richQuestionDefaultYes(const QString& title, const QString& html) override {
        yesByDefault << html;
        // Passing the question on puts it in both lists, so questions holds all of them in order
        // and yesByDefault only picks some out.
        return richQuestion(title, html);
    }
    int runDialog(QDialog* dialog) override {
        // Every call uses up a number, also one for a dialog of another type, so entries in
        // dialogs must be placed by call order.
        const int n = dialogCalls++;
        auto* save = qobject_cast<NxSavePresetDialog*>(dialog);
        // The order of these tests matters: the script runs only with a dialog of the right type
        // and an entry for this call.
        if (save == nullptr || n >= dialogs.size() || !dialogs[n](save)) return QDialog::Rejected;
        // The dialog is never executed, so nothing blocks. Pressing OK goes through its own
        // okClicked, and result() tells whether that accepted the input.
        save->okClicked();
        return save->result();
    }
};

// A module that only answers what presets ask: snapshots of its groups and parameter kinds,
// and records the values put into it.
class FakeModule : public NXFilterModuleInterace {
public:
    QMap<QString, NXFilterParamGroup> groups;
    QStringList updates;  // "group|param|value" in call order

    int setupFilter(QFileInfo) override { return 1; }
    int doFilter(QFileInfo) override { return 1; }
    // Stays empty even when groups is filled; only the snapshot below shows the test's groups.
    QMap<QString, NXFilterParamGroup*> uiGroups() override { return {}; }
    // Allocates new copies on each call and keeps no pointer to them, so they are the caller's to
    // delete.
    QMap<QString, NXFilterParamGroup*> uiGroupsSnapshot() override {
        QMap<QString, NXFilterParamGroup*> copies;
        for (auto g = groups.constBegin(); g != groups.constEnd(); ++g)
            copies.insert(g.key(), new NXFilterParamGroup(g.value()));
        return copies;
    }
    QMap<QString, QFileInfo> getFilterMap() override { return {}; }
    void updateParamValue(QString g, QString p, double v) override {
        // A number is written in its short form with up to six significant digits: 500.0 is logged
        // as "1G|Amount|500".
        updates << QString("%1|%2|%3").arg(g, p).arg(v);
    }
    // Changes made through the indexed form leave no trace in updates.
    void updateParamValue(QString, QString, int, double) override {}
    void updateParamValue(QString g, QString p, QString v) override {
        updates << QString("%1|%2|%3").arg(g, p, v);
    }
    void setupImageIO(QVector<NXPImage*>, QVector<NXPImage*>, QVector<NXPImage*>) override {}
    NXFilterInfo filterInfo() override { return {}; }
    void getFilterUI(QFrame*, QVBoxLayout*, int) override {}
    void updateUIGroups(QMap<QString, NXFilterParamGroup*>) override {}
    QString getParamType(QString g, QString p) override {
        // An unknown group yields a default one without parameters, so it ends in "mismatch" just
        // like an unknown parameter.
        for (const NXFilterParamDetails& d : groups.value(g).params)
            if (d.name == p) return d.type;
        return "mismatch";
    }
    void setProgressBar(NXProgress*) override {}
    void setMaskQImage(QImage*, QString) override {}
};

class FakeWindow : public NxPresetHost {
public:
    FakeModule module;
    QString filterName = "Lens - Creative Blur";
    QString filterFile = "/filters/CreativeBlur.js";
    QStringList applied, appliedSilent;  // preset names
    QVector<QPair<long, long>> progress;
    int forwardedKeys = 0;
    QVector<bool> panning;  // every switch of the space-bar panning

    // Logs the row's text at the time of the call, so the entry stays valid when the row is
    // deleted later.
    void applyPreset(QListWidgetItem* item) override { applied << item->text(); }
    void applyPresetSilent(QListWidgetItem* item) override { appliedSilent << item->text(); }
    void handleKeyPressEvent(QKeyEvent*) override { ++forwardedKeys; }
    void doProgressProc(long current, long total) override { progress.append({current, total}); }
    QString currentFilterName() const override { return filterName; }
    QString currentFilterFile() const override { return filterFile; }
    // Points at a member, so the module lives as long as the window and must not be deleted by its
    // user.
    NXFilterModuleInterace* filterModule() override { return &module; }
    void setSpaceBarPanning(bool on) override { panning << on; }
};

class FakeImageData : public NxPresetImageSource {
public:
    // For this size nxThumbDecimation gives 13.
    QRect rect = QRect(0, 0, 3000, 2000);
    QVector<int> thumbDecs;
    int restored = 0;
    QStringList rendered;  // preset names, in run order
    QStringList failFor;   // preset names whose run fails
    QString lastFilterFile;

    QRect inRect() const override { return rect; }
    void setupIOImagesThumb(int, int, int dec) override { thumbDecs << dec; }
    int doFilterForThumb(QFileInfo file, PresetItem* preset, QPixmap* out) override {
        lastFilterFile = file.filePath();
        // Logged before the failure test, so rendered includes the runs that failed.
        rendered << preset->m_name;
        // A listed preset returns 6 and leaves the pixmap untouched; the others return 1.
        if (failFor.contains(preset->m_name)) return 6;
        // The red part comes from the name's hash, so thumbnails of different presets usually
        // differ in colour.
        out->fill(QColor(qHash(preset->m_name) & 0xff, 90, 160));
        return 1;
    }
    void setupIOImages() override { ++restored; }
};

inline void writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // ASSERT_TRUE needs a function returning void and leaves only this one: after a failure the
    // calling test goes on.
    ASSERT_TRUE(f.open(QFile::WriteOnly | QFile::Truncate));
    f.write(text);
}

// A missing file and an empty one both give an empty array, so a test that must tell them apart
// has to check existence itself.
inline QByteArray readText(const QString& path) {
    QFile f(path);
    return f.open(QFile::ReadOnly) ? f.readAll() : QByteArray();
}

// One preset file with the given presets ("Name" or "Name|Mod") for a filter.
inline QByteArray presetFile(const QString& filter, const QStringList& presets,
                             const QString& version = "1.2.0") {
    // Texts are inserted as they are, so a name with "&", "<" or a double quote must arrive
    // already escaped.
    QByteArray x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><NuvexLabs>\n<NuvexVistrel Version=\"" +
                   version.toUtf8() + "\" FILTER=\"" + filter.toUtf8() + "\">\n";
    for (const QString& p : presets) {
        const QStringList parts = p.split('|');
        // "My Look|1" gives NAME "My Look" and Mod "1"; without the bar Mod is "0". Every preset
        // has the element name P, since the reader takes any.
        x += "<P NAME=\"" + parts[0].toUtf8() + "\" Mod=\"" + (parts.size() > 1 ? parts[1] : "0").toUtf8() +
             "\"><Parameters PARAM_GROUP=\"1G\" Amount=\"500\"/></P>\n";
    }
    return x + "</NuvexVistrel></NuvexLabs></root>\n";
}

// Private user and bundled roots, a panel wired to the fakes, and a scripted prompt.
class PanelTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString userRoot, bundledRoot;
    ScriptedPrompt prompt;
    FakeWindow window;
    FakeImageData imageData;
    QImage viewImage{400, 300, QImage::Format_ARGB32};
    NxPresets* panel = nullptr;

    void SetUp() override {
        userRoot = dir.path() + "/user";
        bundledRoot = dir.path() + "/bundled";
        QDir().mkpath(userRoot);
        QDir().mkpath(bundledRoot);
        // Folders, settings and prompt are in place before the panel exists, so its constructor
        // already meets them.
        qputenv("NX_USER_PRESETS_DIR", userRoot.toLocal8Bit());
        qputenv("NX_PRESETS_DIR", bundledRoot.toLocal8Bit());
        QSettings().clear();
        NXPrompt::install(&prompt);
        // A new QImage has undefined pixels until it is filled.
        viewImage.fill(Qt::darkGreen);
        panel = new NxPresets(&viewImage, nullptr);
        panel->setMainWindow(&window);
        panel->setImageData(&imageData);
    }
    void TearDown() override {
        // The panel goes first, while the fakes it points to and the installed prompt still exist;
        // they are members and outlive TearDown.
        delete panel;
        NXPrompt::install(nullptr);
        // QSettings persists between runs, so it is emptied here as well as in SetUp.
        QSettings().clear();
    }

    QString userFolder() const { return NxPresets::userPresetsFolder(window.filterName); }
    int load() { return panel->loadPresets(userFolder(), "NuvexVistrel", window.filterName); }
    QStringList rowNames(bool visibleOnly = false) const {
        QStringList names;
        for (int i = 0; i < panel->presetList()->count(); ++i)
            if (!visibleOnly || !panel->presetList()->item(i)->isHidden())
                names << panel->presetList()->item(i)->text();
        return names;
    }
    // The cast holds only for rows created as PresetItem. An index outside the list gives null.
    PresetItem* row(int i) const { return static_cast<PresetItem*>(panel->presetList()->item(i)); }
};
