// Shows the preset panel of one filter's shipped presets with their thumbnails, for a look
// by eye: presets_shot PHOTO [FILTER], the save dialog: presets_shot --save-dialog, or one of the
// panel's questions: presets_shot --ask overwrite|replace|export|export-failed. The thumbnails come
// from a stand-in renderer that tints and softens a small copy of the photograph by the preset's values.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTextEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include "NxPresets.h"
#include "PresetItem.h"
#include "PresetsTestSupport.h"

namespace {

// Stored values are thousandths, so 500 gives 0.5. The first group holding the name wins, and a
// missing parameter counts as 0.
double valueOf(const PresetItem* p, const QString& name) {
    for (const auto& g : p->m_paramValues)
        for (auto it = g.constBegin(); it != g.constEnd(); ++it)
            if (it.key() == name) return it.value().toDouble() / 1000.0;
    return 0.0;
}

// Works in two steps: setupIOImagesThumb makes the small copy, and the preset runs after it tint
// that copy. A run before any setup would have only a null image.
class TintRenderer : public FakeImageData {
public:
    QImage photo;
    QImage small;
    void setupIOImagesThumb(int, int, int dec) override {
        // The sides are divided separately with whole numbers: 3000 x 2000 at 13 gives 230 x 153.
        // dec must not be 0.
        small = photo.scaled(photo.width() / dec, photo.height() / dec, Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    }
    int doFilterForThumb(QFileInfo, PresetItem* preset, QPixmap* out) override {
        const double warmth = valueOf(preset, "Warmth");
        // The loop writes whole QRgb values, so the format must have 32 bits per pixel. Writing to
        // img leaves small unchanged for the next preset.
        QImage img = small.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < img.height(); ++y) {
            QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) {
                // A warmth of 50 gives 45: red rises by 45, green by 11 and blue falls by 45. A
                // negative warmth cools the picture.
                const int d = static_cast<int>(warmth * 0.9);
                line[x] = qRgb(qBound(0, qRed(line[x]) + d, 255), qBound(0, qGreen(line[x]) + d / 4, 255),
                               qBound(0, qBlue(line[x]) - d, 255));
            }
        }
        *out = QPixmap::fromImage(img.scaled(240, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        return 1;
    }
};

// The program's own boxes, with the save dialog filled in and the file dialog answered.
class ShotPrompt : public NXPrompt {
public:
    // Keeps the prompt that was current before, without owning it, so the boxes and questions
    // forwarded to it really appear.
    explicit ShotPrompt(NXPrompt* qt) : m_qt(qt) {}
    QString exportTo;
    void message(Kind k, const QString& t, const QString& x) override { m_qt->message(k, t, x); }
    QString openFileName(const QString&, const QString&, const QString&) override { return QString(); }
    QString saveFileName(const QString&, const QString&, const QString&) override { return exportTo; }
    void richMessage(Kind k, const QString& t, const QString& h) override { m_qt->richMessage(k, t, h); }
    bool richQuestion(const QString& t, const QString& h) override { return m_qt->richQuestion(t, h); }
    bool richQuestionDefaultYes(const QString& t, const QString& h) override {
        return m_qt->richQuestionDefaultYes(t, h);
    }
    int runDialog(QDialog* dialog) override {
        auto* save = qobject_cast<NxSavePresetDialog*>(dialog);
        if (!save) return QDialog::Rejected;
        // The dialog is filled and confirmed without being shown, so the question that follows the
        // save is what the user gets to see.
        save->nameEdit->setText("My Look");
        save->okClicked();
        return save->result();
    }

private:
    NXPrompt* m_qt;
};

// presets_shot --ask overwrite|replace|export|export-failed: the question or box the panel
// shows for that case, over a private folder.
int showQuestion(QApplication& app, const QString& which) {
    QTemporaryDir dir;
    qputenv("NX_USER_PRESETS_DIR", (dir.path() + "/user").toLocal8Bit());
    qputenv("NX_PRESETS_DIR", (dir.path() + "/shipped").toLocal8Bit());
    FakeWindow window;
    FakeImageData images;
    QImage view(400, 300, QImage::Format_ARGB32);
    // Declared after the window and the images, so it is destroyed before the objects it points
    // to.
    NxPresets panel(&view, nullptr);
    panel.setMainWindow(&window);
    panel.setImageData(&images);
    const QString folder = NxPresets::userPresetsFolder(window.filterName);
    // Here the stored preset has the very name the prompt will save. Otherwise it is "My_Look",
    // another name in a file called the same, which sets up the replace case.
    if (which == "overwrite")
        writeText(folder + "/My_Look.nxp", presetFile(window.filterName, {"My Look|1"}));
    else
        writeText(folder + "/My_Look.nxp", presetFile(window.filterName, {"My_Look|1"}));
    panel.loadPresets(folder, "NuvexVistrel", window.filterName);
    // The current prompt must be fetched before the new one is installed; the other way round
    // ShotPrompt would forward to itself without end.
    ShotPrompt prompt(NXPrompt::current());
    NXPrompt::install(&prompt);
    // Started before the panel is asked to act, because a question holds up the call below until
    // it is closed. After 30 seconds the program is told to quit.
    QTimer::singleShot(30000, &app, &QApplication::quit);
    if (which.startsWith("export")) {
        panel.presetList()->setCurrentRow(0);
        // "export" aims at the folder that already holds My_Look.nxp. The failing case names a
        // folder nothing here creates, so no file can be opened in it.
        prompt.exportTo = which == "export" ? folder + "/My_Look" : dir.path() + "/missing/My_Look";
        // Calls the slot by its name, so a renamed slot is noticed only when this runs, not when
        // it is compiled.
        QMetaObject::invokeMethod(&panel, "doExportPreset");
    } else {
        QMetaObject::invokeMethod(&panel, "doSavePreset");
    }
    // prompt is about to go out of scope and must not stay installed.
    NXPrompt::install(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Set before the first QSettings, so the values stored below are kept apart from those of
    // other programs.
    QCoreApplication::setOrganizationName("NuvexLabsShot");
    QCoreApplication::setApplicationName("presets_shot");
    // Without a case name after it, "--ask" falls through and is taken for the path of a photo.
    if (argc > 2 && QString(argv[1]) == "--ask") return showQuestion(app, argv[2]);
    if (argc > 1 && QString(argv[1]) == "--save-dialog") {
        NxSavePresetDialog dialog;
        dialog.nameEdit->setText("Sunset Glow");
        dialog.authorEdit->setText("Jo Ray");
        dialog.alsoGoodForChecks[3]->setChecked(true);
        dialog.descriptionEdit->setPlainText("Warm evening light over the flowers.");
        dialog.show();
        QTimer::singleShot(30000, &app, &QApplication::quit);
        return app.exec();
    }
    const QString filter = argc > 2 ? argv[2] : "Filter - Warmth";
    // Stored before the panel is built, so that the values are there whenever it reads them.
    QSettings().setValue("SHOW_PRESET_PREVIEW_AT_STARTUP", true);
    QSettings().setValue("THUMBVIEW_ON", true);
    // No program style here: the light row colours suit Qt's own.
    QSettings().setValue("USE_NUVEX_STYLE", false);

    TintRenderer renderer;
    // Without a usable path the load fails and the photo stays null, which leaves an empty
    // rectangle and view.
    renderer.photo.load(argc > 1 ? argv[1] : "");
    renderer.rect = renderer.photo.rect();
    FakeWindow window;
    window.filterName = filter;
    QImage view = renderer.photo.convertToFormat(QImage::Format_ARGB32);

    QWidget top;
    top.setWindowTitle("Presets");
    QHBoxLayout* row = new QHBoxLayout(&top);
    // A child of top, which deletes it. top is declared after the window, the renderer and the
    // view, so the panel goes before them.
    NxPresets* panel = new NxPresets(&view, &top);
    panel->setMainWindow(&window);
    panel->setImageData(&renderer);
    QVBoxLayout* filters = new QVBoxLayout;
    QListWidget* filterList = new QListWidget;
    filterList->setFixedSize(240, 150);
    filterList->addItems({"Filter - Single Tone", "Filter - UV Haze", filter, "Lens - Creative Blur"});
    // Row 2 is the filter whose presets are shown.
    filterList->setCurrentRow(2);
    filters->addWidget(filterList);
    panel->insertFilterLayout(filters);
    row->addWidget(panel);
    QLabel* preview = new QLabel;
    preview->setPixmap(
        QPixmap::fromImage(view.scaled(640, 400, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    row->addWidget(preview);

    // The rows must exist before updatePresetThumbs, which has nothing to render in an empty list.
    const int count = panel->loadPresets(NxPresets::userPresetsFolder(filter), "NuvexVistrel", filter);
    panel->updatePresetThumbs();
    top.resize(940, 720);
    top.show();
    // Hover the last preset, so the view shows its thumbnail instead of the photograph.
    if (count > 0) panel->doPresetEntered(panel->presetList()->item(count - 1));
    // Closes the program after 30 seconds, so a run started by a script ends by itself.
    QTimer::singleShot(30000, &app, &QApplication::quit);
    return app.exec();
}
