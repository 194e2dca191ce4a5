/*
 * Fills a list with the presets of one filter, applies the row picked by click or key through the
 * host window, draws thumbnails, and saves, imports, exports and deletes preset files. loadPresets
 * comes first: it sets the folder and file names, and its filtered form the filter name, that the
 * file operations rely on. Rows are PresetItem objects owned by the list widget, and their
 * thumbnail pixmaps are freed here before the rows go. Deleted and replaced rows are hidden until
 * the next clear, so loops over the list still meet them. Rendering a thumbnail borrows the live
 * filter module, so NxLiveValues captures the user's values first and puts them back after each
 * run. A preset file is written to or removed only after isUserPreset or a question to the user
 * has allowed it.
 */
#include "NxPresets.h"

#include <algorithm>
#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QVector>

#include "NXFilterModuleInterace.h"
#include "NXPrompt.h"
#include "NxLiveValues.h"
#include "NxSavePresetDialog.h"
#include "PresetItem.h"
#include "PresetReader.h"
#include "PresetThumb.h"
#include "PresetWriter.h"
#include "nxpaths.h"
#include "nxsettings.h"

namespace {

// Import, the last-used load and the re-reading of a file pass this plugin name to the reader; the
// two loadPresets overloads take theirs from the caller.
const char* const kPluginElement = "NuvexVistrel";
// One fixed name, so each save of the current settings replaces the one before. The extension
// matters: presetFileNames lists *.nxp files and nothing else.
const char* const kLastUsedFile = "LastUsedFilterSettings.nxp";
const char* const kUserCategory = "MyNuvex";

// The translation context is NxPresets here, while retranslateUi uses Presets. A text moved from
// one to the other needs its translation moved too.
QString trP(const char* text) { return QCoreApplication::translate("NxPresets", text); }

// The text is taken as HTML, so a file name put into it has to be escaped first, as the save and
// export questions do.
void box(const QString& html) { NXPrompt::current()->richMessage(NXPrompt::Warning, QString(), html); }

// ISO form, so the stored date reads the same whatever the system's language.
QString today() { return QDate::currentDate().toString(Qt::ISODate); }

// A new user preset as the save operations make it.
void markAsUserPreset(PresetItem* item, const QString& name) {
    // The row's text is for display; lookups by name compare m_name, so the two are set together.
    item->setText(name);
    item->m_name = name;
    item->m_creationDate = today();
    // The flag is half of what isUserPreset asks for. The other half is the file's place, so the
    // preset counts as the user's own once m_filePath lies below the user root.
    item->m_modifiable = true;
    item->m_myRating = 1;
    item->m_sharedRating = 1;
    item->m_category = kUserCategory;
}

// Compares by text after making both paths absolute and folding "." and "..", so "/p/presets/../x"
// does not count as inside "/p/presets". The root itself is not inside itself.
bool isInside(const QString& path, const QString& root) {
    if (root.isEmpty()) return false;
    const QString cleanRoot = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    const QString cleanPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The added slash keeps a sibling out: "/p/presets2/a.nxp" starts with "/p/presets" but not
    // with "/p/presets/".
    return cleanPath.startsWith(cleanRoot + "/");
}

void reportNoFolder(const QString& name) {
    std::fprintf(stderr, "Error: Cannot write file %s: no presets folder\n", name.toLocal8Bit().constData());
}

}  // namespace

// ---------------------------------------------------------------- folders

QString NxPresets::bundledPresetsRoot() { return NXPaths::presetsDir(); }

// The environment variable wins over the standard location. It is read at each call, so listing,
// saving and the check in isUserPreset agree on the root.
QString NxPresets::userPresetsRoot() {
    const QByteArray env = qgetenv("NX_USER_PRESETS_DIR");
    if (!env.isEmpty()) return QDir::cleanPath(QString::fromLocal8Bit(env));
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/presets";
}

// Makes one folder name of a filter's display name: "Blur/Sharpen" becomes "Blur_Sharpen" instead
// of a folder within a folder. An empty result means that no folder can be named.
QString NxPresets::presetsFolderName(const QString& filterName) {
    QString name = filterName;
    for (QChar& c : name)
        if (c == '/' || c == '\\' || c.category() == QChar::Other_Control) c = '_';
    // Starts true so that an empty name, for which the loop does not run, is refused along with
    // the dots.
    bool onlyDots = true;
    for (QChar c : name) onlyDots = onlyDots && c == '.';
    if (onlyDots) return QString();  // "", "." and ".." name no folder below the root
    return name;
}

// Empty when either part is missing. Callers test for that, because a path built from an empty
// root would point to the top of the file system.
QString NxPresets::filterPresetsFolder(const QString& root, const QString& filterName) {
    const QString name = presetsFolderName(filterName);
    if (name.isEmpty() || root.isEmpty()) return QString();
    return root + QDir::separator() + name;
}

// Unlike filterPresetsFolder this creates the folder on disk when it is absent, parents included.
// The path is returned even if that failed.
QString NxPresets::userPresetsFolder(const QString& filterName) {
    const QString folder = filterPresetsFolder(userPresetsRoot(), filterName);
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        QDir().mkpath(folder);  // a failure shows as an empty list
    return folder;
}

// Decides whether a preset may be deleted or overwritten. The flag comes from the file and proves
// little, so the file must also lie below the user root, first by its path text and then with
// links resolved.
bool NxPresets::isUserPreset(const PresetItem* item) {
    if (item == nullptr || !item->m_modifiable) return false;
    const QString root = userPresetsRoot();
    if (!isInside(item->m_filePath, root)) return false;
    // The lexical check alone would let a linked folder inside the root reach elsewhere.
    const QString parent = QFileInfo(item->m_filePath).absolutePath();
    // The folder is resolved, not the file, so the answer does not depend on whether the file
    // still exists.
    const QString canonParent = QFileInfo(parent).canonicalFilePath();
    const QString canonRoot = QFileInfo(root).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, such as a folder removed since
    // loading; the check by text, already passed, then decides.
    if (canonParent.isEmpty() || canonRoot.isEmpty()) return true;
    // Equality lets in a preset lying directly in the root, not in a filter's folder.
    return canonParent == canonRoot || canonParent.startsWith(canonRoot + "/");
}

// ---------------------------------------------------------------- construction

NxPresets::NxPresets(QImage* viewImage, QWidget* parent) : QWidget(parent) {
    // Both settings are read before setupUi, which takes the button's word and the view's first
    // state from them.
    m_thumbViewOn = nxSettingFlag("THUMBVIEW_ON", true);
    m_showThumbsAtStartup = nxSettingFlag("SHOW_PRESET_PREVIEW_AT_STARTUP", false);
    m_thumb_p = new PresetThumb(viewImage, this);
    m_thumb_p->setToolTip(trP("Preset Thumbnail View"));
    m_thumb_p->setWhatsThis(trP(
        "The preset thumbnail view displays a thumbnail view of the effect of a preset when the preset is "
        "applied."));
    // Needs m_thumb_p, which it puts into the layout, and must run before setupConnections, which
    // uses the widgets made here.
    setupUi();
    setupConnections();
}

NxPresets::~NxPresets() {
    // The list is a child widget and is destroyed, rows and all, after this body ends. The pixmaps
    // have to go while the rows can still be reached.
    for (int i = 0; i < m_presetList_p->count(); ++i) {
        PresetItem* item = static_cast<PresetItem*>(m_presetList_p->item(i));
        delete item->m_thumbnail_p;
        item->m_thumbnail_p = nullptr;
    }
}

void NxPresets::setupUi() {
    m_presetList_p = new QListWidget(this);
    m_presetList_p->setSpacing(3);
    m_presetList_p->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_presetList_p->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_presetList_p->setMinimumSize(200, 100);
    // Overrides the minimum width of 200 set above; of that call the minimum height of 100 remains
    // in force.
    m_presetList_p->setFixedWidth(240);
    // Without tracking the list emits itemEntered only while a mouse button is held, and hovering
    // would no longer show a preset's thumbnail.
    m_presetList_p->setMouseTracking(true);
    m_presetList_p->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    m_presetList_p->setToolTip(trP("Displays all installed presets. Click on a preset to apply it."));

    QFont small;
    small.setPointSize(9);
    m_thumbToggleButton_p = new QPushButton(this);
    m_thumbToggleButton_p->setFixedSize(42, 21);
    m_thumbToggleButton_p->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_thumbToggleButton_p->setFont(small);
    m_thumbToggleButton_p->setText(m_thumbViewOn ? trP("Hide") : trP("Show"));

    QHBoxLayout* toggleRow = new QHBoxLayout;
    toggleRow->setSizeConstraint(QLayout::SetMaximumSize);
    toggleRow->setContentsMargins(0, 0, 0, 0);
    toggleRow->setAlignment(Qt::AlignLeft);
    toggleRow->addStretch();
    toggleRow->addWidget(m_thumbToggleButton_p);

    QVBoxLayout* thumbBlock = new QVBoxLayout;
    thumbBlock->setSpacing(0);
    thumbBlock->setContentsMargins(0, 0, 0, 0);
    thumbBlock->addWidget(m_thumb_p);
    thumbBlock->addLayout(toggleRow);

    // On a Japanese system the buttons carry their words alone.
    const bool withIcons = QLocale::system().name() != QLatin1String("ja_JP");
    const char* const icons[4] = {":/resources/presetAdd.png", ":/resources/presetDelete.png",
                                  ":/resources/presetImport.png", ":/resources/presetExport.png"};
    // Runs parallel to the icon list, by address, so the loop can fill the four members. Both must
    // keep the same order.
    QPushButton** buttons[4] = {&m_saveButton_p, &m_deleteButton_p, &m_importButton_p, &m_exportButton_p};
    QHBoxLayout* buttonRow = new QHBoxLayout;
    buttonRow->setSizeConstraint(QLayout::SetMaximumSize);
    buttonRow->setContentsMargins(0, 2, 0, 5);
    buttonRow->setSpacing(2);
    for (int i = 0; i < 4; ++i) {
        QPushButton* b = new QPushButton(this);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Four buttons of at most 58 pixels and three gaps of 2 make 238, just within the 240 of
        // the list above.
        b->setMaximumSize(58, 24);
        QFont buttonFont = small;
        buttonFont.setPointSize(8);  // four words and icons in the 240-pixel column
        b->setFont(buttonFont);
        if (withIcons) {
            // At 16 pixels the icon leaves too little of the 58-pixel button for its word.
            b->setIcon(QIcon(icons[i]));
            b->setIconSize(QSize(11, 11));
        }
        *buttons[i] = b;
        buttonRow->addWidget(b);
    }
    // Nothing is selected yet; doPresetClicked enables it once a preset of the user's own is
    // current.
    m_deleteButton_p->setEnabled(false);

    QLabel* header = new QLabel("P R E S E T S", this);

    m_mainLayout_p = new QVBoxLayout;
    m_mainLayout_p->setContentsMargins(0, 0, 0, 0);
    m_mainLayout_p->setSpacing(5);
    // The thumbnail block has to stay first, since insertFilterLayout counts on index 1 being the
    // place right below it.
    m_mainLayout_p->addLayout(thumbBlock);
    m_mainLayout_p->addWidget(header);
    m_mainLayout_p->addWidget(m_presetList_p);
    m_mainLayout_p->addLayout(buttonRow);
    setLayout(m_mainLayout_p);

    // The four buttons have no text until this call.
    retranslateUi();

    // The startup setting outranks the stored toggle: when it is off the view starts hidden even
    // if it was showing last time. Only the member changes here, the stored toggle keeps its
    // value.
    if (!m_showThumbsAtStartup) {
        m_thumb_p->hide();
        m_thumbToggleButton_p->setText(trP("Show"));
        m_thumbViewOn = false;
    } else if (!m_thumbViewOn) {
        // The startup setting allows the view but the user had it hidden. m_thumbViewOn is false
        // already.
        m_thumb_p->hide();
        m_thumbToggleButton_p->setText(trP("Show"));
    }
}

void NxPresets::setupConnections() {
    // With the focus in the list, key presses go to the list and not to this widget, so they have
    // to be caught there.
    m_presetList_p->installEventFilter(this);
    connect(m_presetList_p, &QListWidget::itemClicked, this, &NxPresets::doPresetClicked);
    connect(m_presetList_p, &QListWidget::itemEntered, this, &NxPresets::doPresetEntered);
    connect(m_thumbToggleButton_p, &QPushButton::clicked, this, &NxPresets::doToggleThumbview);
    connect(m_saveButton_p, &QPushButton::clicked, this, &NxPresets::doSavePreset);
    connect(m_deleteButton_p, &QPushButton::clicked, this, &NxPresets::doDeletePreset);
    connect(m_importButton_p, &QPushButton::clicked, this, &NxPresets::doImportPreset);
    connect(m_exportButton_p, &QPushButton::clicked, this, &NxPresets::doExportPreset);
}

// Serves both the first filling and later language changes, so a text set here follows the
// language.
void NxPresets::retranslateUi() {
    setWindowTitle(QCoreApplication::translate("Presets", "Presets"));
    m_saveButton_p->setText(QCoreApplication::translate("Presets", "Save"));
    m_deleteButton_p->setText(QCoreApplication::translate("Presets", "Delete"));
    m_importButton_p->setText(QCoreApplication::translate("Presets", "Import"));
    m_exportButton_p->setText(QCoreApplication::translate("Presets", "Export"));
}

void NxPresets::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt sends this event when a translator is installed or removed.
    if (event->type() == QEvent::LanguageChange) retranslateUi();
}

// Index 1 lies between the thumbnail block and the header. A second layout inserted this way would
// land above the first. The main layout takes ownership.
void NxPresets::insertFilterLayout(QVBoxLayout* layout) { m_mainLayout_p->insertLayout(1, layout, 0); }

// ---------------------------------------------------------------- clicks, hover, keys

void NxPresets::doPresetClicked(QListWidgetItem* presetItem) {
    // Null arrives when Return is pressed with no current row.
    if (presetItem == nullptr) return;
    if (m_mainWindow_p) m_mainWindow_p->applyPreset(presetItem);
    // Asks about the current row and not the argument, because the current row is what
    // doDeletePreset acts on. With no current row the answer is false and the button goes grey.
    m_deleteButton_p->setEnabled(isUserPreset(static_cast<PresetItem*>(m_presetList_p->currentItem())));
}

void NxPresets::doPresetEntered(QListWidgetItem* presetItem) {
    // Read at each call, so a change of style shows the next time a row is entered.
    const bool nuvexStyle = QSettings().value("USE_NUVEX_STYLE", true).toBool();
    const QColor normal = nuvexStyle ? QColor(88, 88, 88) : QColor(255, 255, 255);
    const QColor highlight = nuvexStyle ? QColor(150, 150, 150) : QColor(200, 200, 200);
    // No record is kept of the row last highlighted, so all are reset before one is coloured.
    // Calling with null therefore just clears the highlight.
    for (int i = 0; i < m_presetList_p->count(); ++i) m_presetList_p->item(i)->setBackground(QBrush(normal));
    if (presetItem == nullptr) return;
    presetItem->setBackground(QBrush(highlight));
    PresetItem* preset = static_cast<PresetItem*>(presetItem);
    // A preset without a thumbnail leaves the one shown before in place.
    if (preset->m_thumbnail_p && m_thumb_p) m_thumb_p->setThumb(preset->m_thumbnail_p);
}

void NxPresets::keyPressEvent(QKeyEvent* event) {
    // Focus in the list counts as the panel's own: Return there applies the current preset.
    QWidget* focus = QApplication::focusWidget();
    const bool focused = focus != nullptr && (focus == this || isAncestorOf(focus));
    if (!focused) {
        // The window gets the key and the base class does not, so it is handled once.
        if (m_mainWindow_p) m_mainWindow_p->handleKeyPressEvent(event);
        return;
    }
    if (event->key() == Qt::Key_Return) {
        // Takes the same path as a mouse click, the state of the Delete button included.
        doPresetClicked(m_presetList_p->currentItem());
        return;
    }
    QWidget::keyPressEvent(event);
}

bool nxIsWindowKey(const QKeyEvent* event) {
    // Shift is not among the modifiers refused, since many keyboards need it to type a plus sign.
    // Ctrl+S and the like are left to their own handlers.
    if (!event || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    switch (event->key()) {
        case Qt::Key_S:
        case Qt::Key_Equal:
        case Qt::Key_Plus:
        case Qt::Key_Minus:
        case Qt::Key_BracketLeft:
        case Qt::Key_BracketRight:
            return true;
        default:
            return false;
    }
}

bool NxPresets::eventFilter(QObject* watched, QEvent* event) {
    // A click on a preset leaves the focus in the list, which would swallow the window's keys.
    if (watched == m_presetList_p && event->type() == QEvent::KeyPress && m_mainWindow_p) {
        // The cast holds because the event type was tested first.
        auto* key = static_cast<QKeyEvent*>(event);
        if (nxIsWindowKey(key)) {
            m_mainWindow_p->handleKeyPressEvent(key);
            // Returning true ends the event here, so the list does not also jump to a preset
            // beginning with that letter.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The list moves its current row when an arrow key goes down and leaves the release to its parent.
// Acting on the release means the row to apply is already the new one.
void NxPresets::keyReleaseEvent(QKeyEvent* event) {
    if (!m_presetList_p->hasFocus()) {
        // Accepted, so the release does not travel on to the parent widgets.
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && m_presetList_p->count() > 0) {
        QListWidgetItem* current = m_presetList_p->currentItem();
        if (current) {
            // The hover step comes along to move the highlight and the thumbnail, as the mouse
            // would have done on its way to the click.
            doPresetEntered(current);
            doPresetClicked(current);
        }
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// ---------------------------------------------------------------- loading

void NxPresets::clearPresets() {
    // clear() deletes the rows and with them the pointers to the pixmaps, so the pixmaps go first.
    for (int i = 0; i < m_presetList_p->count(); ++i) {
        PresetItem* item = static_cast<PresetItem*>(m_presetList_p->item(i));
        delete item->m_thumbnail_p;
        item->m_thumbnail_p = nullptr;
    }
    m_presetList_p->clear();
}

// Gives bare names without the folder, in an order that ignores case. m_presetFiles keeps them in
// this form, and the import compares against it.
QStringList NxPresets::presetFileNames(const QString& folder) {
    if (folder.isEmpty()) return QStringList();  // QDir("") would be the working folder
    return QDir(folder).entryList(QStringList() << "*.nxp", QDir::Files, QDir::Name | QDir::IgnoreCase);
}

int NxPresets::loadPresets(const QString& presetsPath, const QString& pluginName, const QString& filterName) {
    clearPresets();
    // Saving and importing write to this folder, so the load also decides where new presets go.
    m_presetsFolder = presetsPath;
    m_loadedFilterName = filterName;
    // Holds the names of this folder alone; the shipped files added below are not entered.
    m_presetFiles = presetFileNames(presetsPath);
    QVector<QPair<QString, QString>> files;  // name, folder
    for (const QString& name : m_presetFiles) files.append({name, presetsPath});
    // A filter's own folder of the user and the presets shipped for that filter are one list,
    // in file-name order; the shipped ones are never written to.
    const QString bundled = filterPresetsFolder(bundledPresetsRoot(), filterName);
    // Built with filterPresetsFolder and not userPresetsFolder, so that comparing paths creates
    // nothing on disk.
    const QString own = filterPresetsFolder(userPresetsRoot(), filterName);
    // Shipped presets join in only when the folder loaded is the user's own for this filter;
    // another folder, such as that of the last used settings, is listed by itself. The last test
    // keeps files from being read twice when both roots are the same folder.
    if (!bundled.isEmpty() && !own.isEmpty() && QDir::cleanPath(own) == QDir::cleanPath(presetsPath) &&
        QDir::cleanPath(bundled) != QDir::cleanPath(presetsPath))
        for (const QString& name : presetFileNames(bundled)) files.append({name, bundled});
    // Stable: of two files of one name the user's comes first.
    std::stable_sort(files.begin(), files.end(),
                     [](const QPair<QString, QString>& a, const QPair<QString, QString>& b) {
                         // Case is ignored, so "soft.nxp" and "Soft.nxp" compare as equal and keep
                         // the order in which they were appended.
                         return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
                     });
    // One reader serves all the files and adds the rows to this panel's list as it goes; the sum
    // below is what the caller gets.
    PresetReader reader(pluginName, filterName, this);
    int total = 0;
    for (const auto& f : files) total += reader.readFile(f.second + QDir::separator() + f.first);
    return total;
}

// Takes presets without naming a filter. It adds to the rows already listed, and
// m_loadedFilterName keeps what the last load with a filter set.
int NxPresets::loadPresets(const QString& presetsPath, const QString& pluginName) {
    m_presetsFolder = presetsPath;
    m_presetFiles = presetFileNames(presetsPath);
    PresetReader reader(pluginName, this);
    int total = 0;
    for (const QString& name : m_presetFiles)
        total += reader.readFile(presetsPath + QDir::separator() + name);
    return total;
}

// Reads a file into a list of the caller's, leaving the panel alone. Gives the number of presets,
// or -1 when the file could not be read cleanly to its end; filter is set only on success.
// holdsOnly and removeFromFile judge a file by this and not by the rows on screen, which may be
// out of date.
int NxPresets::readWholeFile(const QString& path, QListWidget* into, QString* filter) const {
    // Read with the filter the list was loaded for, and again with the file's own when that
    // differs (an imported file may carry none).
    QString wanted = m_loadedFilterName;
    // With the list loaded for "Blur" and a file naming "Glow", the first round that is not clean
    // is followed by one asking for "Glow". There is no third round.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // No panel is passed; the rows go to the list set on the next line.
        PresetReader reader(kPluginElement, wanted, nullptr);
        reader.setList(into);
        reader.setSilent(true);
        const int n = reader.readFile(path);
        if (reader.readCleanly()) {
            *filter = reader.fileFilter();
            return n;
        }
        // A second round would ask for the same thing again, or has no name to ask for.
        if (reader.fileFilter().isNull() || reader.fileFilter() == wanted) break;
        wanted = reader.fileFilter();
    }
    // Kept apart from 0, which means a file read cleanly that yielded no preset.
    return -1;
}

// Tells the save whether replacing the file loses nothing but this preset: it must be the preset's
// own file and hold one preset, of the same name. A null item gives false, so a new name that
// meets an existing file leads to a question.
bool NxPresets::holdsOnly(const QString& path, const PresetItem* item) const {
    if (item == nullptr || QDir::cleanPath(QFileInfo(item->m_filePath).absoluteFilePath()) !=
                               QDir::cleanPath(QFileInfo(path).absoluteFilePath()))
        return false;
    // A temporary list that owns the rows read and frees them on return.
    QListWidget contents;
    QString filter;
    return readWholeFile(path, &contents, &filter) == 1 &&
           static_cast<PresetItem*>(contents.item(0))->m_name == item->m_name;
}

// ---------------------------------------------------------------- thumbnails

int NxPresets::thumbDecimation() const {
    // Uses the image data unchecked; both callers have tested it for null.
    const QRect r = m_imageData_p->inRect();
    return nxThumbDecimation(r.width(), r.height());
}

// Expects the module to hold the thumbnail images already, and live to have been made before the
// first run, while the module still had the user's values. Returns the run's own result, where 1
// means a thumbnail was drawn.
int NxPresets::renderThumb(PresetItem* item, NxLiveValues& live) {
    QPixmap* pixmap = new QPixmap(240, 180);
    const QFileInfo filterFile(m_mainWindow_p ? m_mainWindow_p->currentFilterFile() : QString());
    const int result = m_imageData_p->doFilterForThumb(filterFile, item, pixmap);
    // The run put the preset into the filter: the user's values come back, and the next
    // thumbnail shows its preset on them too, not on what this one left.
    live.restore();
    if (result != 1) {
        // The new pixmap is dropped and the preset keeps its earlier thumbnail, if it had one.
        delete pixmap;
        return result;
    }
    // The old pixmap goes only now that its successor is certain.
    delete item->m_thumbnail_p;
    item->m_thumbnail_p = pixmap;
    item->setToolTip(item->m_description);
    return result;
}

int NxPresets::updatePresetThumb(PresetItem* item) {
    // 0 means nothing was tried; otherwise the result of the run is passed on.
    if (item == nullptr || m_imageData_p == nullptr) return 0;
    // Must come before the images are exchanged and the preset is run, or it would capture the
    // preset's values as the user's.
    NxLiveValues live(m_mainWindow_p ? m_mainWindow_p->filterModule() : nullptr);
    m_imageData_p->setupIOImagesThumb(240, 180, thumbDecimation());
    const int result = renderThumb(item, live);
    m_imageData_p->setupIOImages();
    return result;
}

int NxPresets::updatePresetThumbs() {
    if (!nxSettingFlag("THUMBVIEW_ON", true)) return 1;
    if (m_imageData_p == nullptr) return 1;
    // One capture serves the whole loop, because renderThumb puts the values back after each
    // preset.
    NxLiveValues live(m_mainWindow_p ? m_mainWindow_p->filterModule() : nullptr);
    m_imageData_p->setupIOImagesThumb(240, 180, thumbDecimation());
    const int n = m_presetList_p->count();
    for (int i = 0; i < n; ++i) {
        // A preset that gives no thumbnail is passed over without a step of the progress bar; the
        // others go on.
        if (renderThumb(static_cast<PresetItem*>(m_presetList_p->item(i)), live) != 1) continue;
        if (m_mainWindow_p) m_mainWindow_p->doProgressProc(i, n);
    }
    // The loop reaches n - 1 at most, and the bar hides only when current equals total. This call
    // ends it even if the last preset failed.
    if (m_mainWindow_p) m_mainWindow_p->doProgressProc(n, n);
    m_thumbsStale = false;
    return 1;
}

// Rendering runs every preset through the filter, so it waits for three things: the view is on,
// the thumbnails are out of date, and they were asked for. The argument is not used.
void NxPresets::updatePresets(bool) {
    if (m_thumbViewOn && m_thumbsStale && m_thumbsRequested) {
        updatePresetThumbs();
        m_thumbsRequested = false;
    }
}

void NxPresets::doToggleThumbview() {
    const bool wasOn = m_thumbViewOn;
    m_thumbViewOn = !m_thumbViewOn;
    if (wasOn) {
        // The button names what the next click will do, so it reads Show while the view is hidden.
        m_thumbToggleButton_p->setText(trP("Show"));
        m_thumb_p->hide();
    } else {
        m_thumbToggleButton_p->setText(trP("Hide"));
        m_thumb_p->show();
        updatePresets(true);
    }
    QSettings().setValue("THUMBVIEW_ON", m_thumbViewOn);
}

void NxPresets::doUpdate() {
    if (!isVisible()) return;
    // Marks the thumbnails as out of date without asking for new ones; unless a request is already
    // waiting, the call below does nothing.
    m_thumbsStale = true;
    updatePresets(false);
}

void NxPresets::handleComputeClicked() {
    // The request has to be noted before the call, which tests it.
    m_thumbsRequested = true;
    updatePresets(true);
}

// ---------------------------------------------------------------- saving

void NxPresets::doSavePreset() {
    // Each round opens a fresh dialog. An empty, invalid or predefined name leads to another
    // round; a cancelled dialog or a refused question ends the save with nothing changed.
    NXPrompt* prompt = NXPrompt::current();
    for (;;) {
        if (m_mainWindow_p) m_mainWindow_p->setSpaceBarPanning(false);
        NxSavePresetDialog dialog;
        const int accepted = prompt->runDialog(&dialog);
        // Switched back on before the answer is looked at, so that no way out of the loop leaves
        // it off.
        if (m_mainWindow_p) m_mainWindow_p->setSpaceBarPanning(true);
        if (accepted != QDialog::Accepted) return;

        // Trims the ends and folds inner blanks into one: "  Soft   Glow " becomes "Soft Glow".
        // The checks and comparisons below all use this form.
        const QString name = dialog.presetName.simplified();
        if (name.isEmpty()) {
            box(trP("<p>The preset name is empty. Please enter a preset name."));
            continue;
        }
        // The name becomes a file name: check it here too, not only in the text field.
        if (!NxSavePresetDialog::isValidName(name)) {
            box(
                trP("<p>The preset name must begin with a letter and hold at most 30 letters, digits, "
                    "blanks, \"_\" or \".\". Please use another name."));
            continue;
        }
        // Works on a copy, since replace changes the string itself: the preset stays "Soft Glow"
        // while its file is Soft_Glow.nxp.
        const QString fileBase = QString(name).replace(' ', '_');

        const int n = m_presetList_p->count();
        // Three meanings: n appends, a row number puts the new preset in the place of the one
        // replaced, and -1 means the name was refused.
        int insertRow = n;
        PresetItem* replaced = nullptr;
        for (int i = 0; i < n; ++i) {
            PresetItem* row = static_cast<PresetItem*>(m_presetList_p->item(i));
            if (row->m_name != name) continue;
            // Covers shipped presets and also those whose file lies outside the user root.
            if (!isUserPreset(row)) {
                box(trP("<p>The preset name you entered is a predefined preset. Please use another name."));
                insertRow = -1;
            } else if (!prompt->richQuestionDefaultYes(
                           QString(),
                           trP("<p>The preset name already exists. Do you want to overwrite it?"))) {
                return;
            } else {
                replaced = row;
                insertRow = i;
            }
            break;
        }
        // Continues the outer loop; from inside the search above, continue would only have moved
        // on to the next row.
        if (insertRow < 0) continue;
        // Names are compared, files are named apart: the file may hold another preset (A B and
        // A_B share one), several, or one the reader refused. The user agreed to lose only the
        // preset of that name, so any other file is replaced only after asking.
        const QString path =
            m_presetsFolder.isEmpty() ? QString() : m_presetsFolder + QDir::separator() + fileBase + ".nxp";
        if (!path.isEmpty() && QFileInfo::exists(path) && !holdsOnly(path, replaced) &&
            !prompt->richQuestion(QString(),
                                  trP("<p>The preset file %1 already exists. Do you want to replace it?")
                                      .arg((fileBase + ".nxp").toHtmlEscaped())))
            return;
        // Hidden and not removed, so insertRow stays valid and the new row goes in just above the
        // old one.
        if (replaced) replaced->setHidden(true);

        PresetWriter writer(this);
        PresetItem* item = new PresetItem(nullptr, PresetItem::PresetItemType);
        // The list owns the row from here on, whether or not the file gets written.
        m_presetList_p->insertItem(insertRow, item);
        markAsUserPreset(item, name);
        // Comes after the defaults, so where both set a field the dialog's value stands.
        item->setDataFromDlg(&dialog);
        NXFilterModuleInterace* module = m_mainWindow_p ? m_mainWindow_p->filterModule() : nullptr;
        // The snapshot hands over copies of the parameter groups, which this function frees at its
        // end.
        if (module) item->setParamsMap(module->uiGroupsSnapshot());
        if (m_mainWindow_p) item->m_focusPoints = m_mainWindow_p->focusPointTexts();
        item->m_filterName = m_mainWindow_p ? m_mainWindow_p->currentFilterName() : QString();
        bool written = false;
        if (m_presetsFolder.isEmpty()) {
            // m_filePath stays unset and written stays false, so the user gets the failure message
            // as well.
            reportNoFolder(fileBase + ".nxp");
        } else {
            item->m_filePath = path;
            // The file is written with this preset alone, so its place in it is 0. removeFromFile
            // looks there first.
            item->m_fileIndex = 0;
            written = writer.writeXmlFile(item->m_filePath, item);
        }
        // The file now holds this preset alone: the rows read from it before stand for nothing.
        for (int i = 0; written && i < m_presetList_p->count(); ++i) {
            PresetItem* row = static_cast<PresetItem*>(m_presetList_p->item(i));
            if (row != item && row->m_filePath == path) row->setHidden(true);
        }
        if (!written) box(nxRichText(trP("Save Preset Failed"), trP("Failed to save the preset.")));
        m_thumbsStale = true;
        updatePresetThumb(item);
        // The values now stand in the record as texts; the snapshot's copies are ours to free.
        qDeleteAll(item->m_paramGroups);
        // The map would otherwise keep pointers to groups just freed.
        item->m_paramGroups.clear();
        return;
    }
}

// ---------------------------------------------------------------- import, export, delete

void NxPresets::doImportPreset() {
    const QString path = NXPrompt::current()->openFileName("Open Preset File", QDir::homePath(), "*.nxp");
    const QString name = QFileInfo(path).fileName();
    // Means nothing while no folder is set, which is why the test below asks for the folder first.
    const QString destination = m_presetsFolder + QDir::separator() + name;
    // Never replace a preset file, listed or not.
    if (!name.isEmpty() &&
        (m_presetFiles.contains(name) || (!m_presetsFolder.isEmpty() && QFileInfo::exists(destination)))) {
        box(trP("<p>The preset file already exists."));
        return;
    }
    // An empty path is a cancelled dialog.
    if (path.isEmpty() || name == "." || name == "..") return;

    // Rows from this index on came from the imported file. The count tells whether the reader took
    // anything, and later which rows to point at the copy.
    const int firstNew = m_presetList_p->count();
    // The file's presets of the filter shown appear at once; a reader without the filter's
    // name would take none of a file the program wrote. A file naming no filter is taken too.
    PresetReader reader(kPluginElement, m_loadedFilterName, this);
    reader.readFile(path);
    bool incompatible = reader.incompatible();
    if (m_presetList_p->count() == firstNew && !m_loadedFilterName.isEmpty() &&
        reader.fileFilter().isEmpty()) {
        // Runs only if the first reader added no row and the file names no filter. A file naming
        // another filter must not get in this way.
        PresetReader unnamed(kPluginElement, this);
        unnamed.readFile(path);
        // The second reader's verdict replaces the first one's, as its reading is the one that
        // counts.
        incompatible = unnamed.incompatible();
    }
    m_thumbsStale = true;
    updatePresets(false);
    // The user was just told the file cannot be imported: do not keep a copy of it.
    if (incompatible) return;

    if (m_presetsFolder.isEmpty()) {
        // The presets stay listed, but their rows still point to the file they were read from.
        reportNoFolder(name);
        return;
    }
    QFile source(path);
    if (!source.open(QFile::ReadOnly)) {
        std::fprintf(stderr, "Error: Cannot read file %s: %s\n", path.toLocal8Bit().constData(),
                     source.errorString().toLocal8Bit().constData());
        return;
    }
    QFile target(destination);
    // NewOnly makes the opening fail if the file has appeared since the check above, so nothing is
    // overwritten.
    if (!target.open(QFile::WriteOnly | QFile::NewOnly)) {
        std::fprintf(stderr, "Error: Cannot write file %s: %s\n", destination.toLocal8Bit().constData(),
                     target.errorString().toLocal8Bit().constData());
        return;
    }
    const QByteArray bytes = source.readAll();
    const bool ok = target.write(bytes) == bytes.size();
    // Closing flushes the buffer, and a full disk may show only then. That is why the error is
    // tested after this and not just the count of bytes written.
    target.close();
    if (!ok || target.error() != QFile::NoError) {
        std::fprintf(stderr, "Error: Cannot write file %s: %s\n", destination.toLocal8Bit().constData(),
                     target.errorString().toLocal8Bit().constData());
        // Removes the partial copy, which would otherwise be listed at the next load and block
        // another import of that name.
        target.remove();
        return;
    }
    // From now on a second import of this name is refused. The copy has the same bytes, so the
    // places the rows hold within their file stay right.
    m_presetFiles << name;
    // The rows now stand for the copy: deleting one must not reach the user's original.
    for (int i = firstNew; i < m_presetList_p->count(); ++i)
        static_cast<PresetItem*>(m_presetList_p->item(i))->m_filePath = destination;
}

void NxPresets::doExportPreset() {
    const QString name = NXPrompt::current()->saveFileName(trP("Save File"), QDir::homePath(),
                                                           trP("Nuvex Preset files (*.nxp)"));
    PresetItem* preset = static_cast<PresetItem*>(m_presetList_p->currentItem());
    // An empty name is a cancelled dialog; without a current row there is nothing to write.
    if (name.isEmpty() || preset == nullptr) return;
    // A preset read from a file knows its values only as texts and not its filter.
    if (preset->m_filterName.isEmpty()) preset->m_filterName = m_loadedFilterName;
    // The extension is added here: "soft" is written as "soft.nxp".
    const QString target = name + ".nxp";
    // The dialog asked about the name it returned, not about the one written.
    if (QFileInfo::exists(target) &&
        !NXPrompt::current()->richQuestion(QString(),
                                           trP("<p>The file %1 already exists. Do you want to replace it?")
                                               .arg(QFileInfo(target).fileName().toHtmlEscaped())))
        return;
    PresetWriter writer(this);
    // The row keeps its own m_filePath, so a later delete acts on the listed preset's file and not
    // on the exported one.
    if (!writer.writeXmlFile(target, preset))
        box(nxRichText(trP("Export Preset Failed"), trP("Failed to export the preset.")));
}

void NxPresets::doDeletePreset() {
    std::fprintf(stdout, "Presets::doDeletePreset called\n");
    std::fflush(stdout);
    PresetItem* preset = static_cast<PresetItem*>(m_presetList_p->currentItem());
    if (preset == nullptr) return;
    // The Mod attribute is only the file's word: shipped files and files elsewhere stay.
    if (!isUserPreset(preset)) {
        box(nxRichText(trP("Delete Preset Failed"), trP("You cannot delete a predefined preset.")));
        return;
    }
    // The file comes before the row: if it cannot be changed, the preset stays visible and the
    // list still matches the disk.
    if (!removeFromFile(preset)) {
        box(nxRichText(trP("Delete Preset Failed"), trP("Failed to delete the file.")));
        return;
    }
    // The hidden row stays in the list until the next load clears it.
    m_presetList_p->item(m_presetList_p->currentRow())->setHidden(true);
    m_deleteButton_p->setEnabled(false);
}

// Takes one preset out of its file and gives false, with the file untouched, when it cannot tell
// which one is meant or could not keep the others.
bool NxPresets::removeFromFile(PresetItem* preset) {
    const QString path = preset->m_filePath;
    // The file is read afresh: it must still hold this preset, and read to its end, or the
    // others in it could not be kept.
    QListWidget contents;
    QString filter;
    const int n = readWholeFile(path, &contents, &filter);
    // Covers both -1, not read cleanly, and 0, no preset found.
    if (n <= 0) return false;
    int index = preset->m_fileIndex;
    const auto at = [&contents](int i) { return static_cast<PresetItem*>(contents.item(i)); };
    // The place noted at loading is believed only if the preset there still has the right name;
    // the file may have changed since.
    if (index < 0 || index >= n || at(index)->m_name != preset->m_name) {
        index = -1;
        // Looks for the name over the whole file. In a file of A, B, C a wrong place for B is put
        // right to 1; in A, B, A a search for A meets two and gives up.
        for (int i = 0; i < n; ++i)
            if (at(i)->m_name == preset->m_name) {
                if (index >= 0) return false;  // which of two of that name is not known
                index = i;
            }
        if (index < 0) return false;
    }
    // It was the file's one preset, so the file goes too and its name becomes free for an import.
    if (n == 1) {
        if (!QFile::remove(path)) return false;
        m_presetFiles.removeAll(QFileInfo(path).fileName());
    } else {
        // Only the preset asked for goes; the file keeps the others, in their order.
        QList<PresetItem*> kept;
        // These rows belong to contents, which lives until the function returns and so outlasts
        // the writing.
        for (int i = 0; i < n; ++i)
            if (i != index) kept << at(i);
        PresetWriter writer(this);
        // The filter's name found on reading is passed on, so the rewritten file still says which
        // filter it is for.
        if (!writer.writeXmlFile(path, kept, filter)) return false;
        for (int i = 0; i < m_presetList_p->count(); ++i) {
            PresetItem* row = static_cast<PresetItem*>(m_presetList_p->item(i));
            // Keeps the other rows in step with the shorter file: with A, B, C at 0, 1, 2,
            // removing B moves C to 1 and leaves A at 0.
            if (row != preset && row->m_filePath == path && row->m_fileIndex > index) --row->m_fileIndex;
        }
    }
    // Out of range on purpose, so the old place cannot match again, where another preset may now
    // stand.
    preset->m_fileIndex = -1;
    return true;
}

// ---------------------------------------------------------------- last used settings

void NxPresets::saveCurrentSettingsPreset(const QString& presetsPath) {
    PresetWriter writer(this);
    // Lives on the stack and joins no list, so the panel's rows stay as they are.
    PresetItem item(nullptr, PresetItem::PresetItemType);
    markAsUserPreset(&item, "Last Used Settings");
    NXFilterModuleInterace* module = m_mainWindow_p ? m_mainWindow_p->filterModule() : nullptr;
    if (module) item.setParamsMap(module->uiGroupsSnapshot());
    if (m_mainWindow_p) item.m_focusPoints = m_mainWindow_p->focusPointTexts();
    item.m_filterName = m_mainWindow_p ? m_mainWindow_p->currentFilterName() : QString();
    item.m_filePath = presetsPath + QDir::separator() + kLastUsedFile;
    writer.writeXmlFile(item.m_filePath, &item);
    qDeleteAll(item.m_paramGroups);  // the snapshot's copies are this record's alone
}

void NxPresets::applySavedSettingsPreset(const QString& presetsPath) {
    // The filter's name comes from the settings, so the caller must have switched to that filter
    // already for the values to fit.
    const QString filter = QSettings().value("LAST_USED_FILTER").toString();
    // Replaces the panel's rows and its folder, as any load does.
    const int count = loadPresets(presetsPath, kPluginElement, filter);
    // Row 0 is the first preset in file-name order. A count above zero means that it exists.
    if (count > 0 && m_mainWindow_p) m_mainWindow_p->applyPresetSilent(m_presetList_p->item(0));
}

// ---------------------------------------------------------------- parts nothing wires

void NxPresets::createActions() {
    // The actions share their slots with the four buttons, so menu and buttons behave alike.
    m_saveAction_p = new QAction(trP("Save..."), this);
    m_deleteAction_p = new QAction(trP("Delete..."), this);
    m_importAction_p = new QAction(trP("Import..."), this);
    m_exportAction_p = new QAction(trP("Export..."), this);
    connect(m_saveAction_p, &QAction::triggered, this, &NxPresets::doSavePreset);
    connect(m_deleteAction_p, &QAction::triggered, this, &NxPresets::doDeletePreset);
    connect(m_importAction_p, &QAction::triggered, this, &NxPresets::doImportPreset);
    connect(m_exportAction_p, &QAction::triggered, this, &NxPresets::doExportPreset);
}

void NxPresets::createMenu() {
    // The test keeps the actions from being made and connected twice. The menu itself is made anew
    // at each call.
    if (m_saveAction_p == nullptr) createActions();
    m_presetMenu_p = new QMenu(this);
    m_presetMenu_p->addAction(m_saveAction_p);
    m_presetMenu_p->addAction(m_deleteAction_p);
    m_presetMenu_p->addSeparator();
    m_presetMenu_p->addAction(m_importAction_p);
    m_presetMenu_p->addAction(m_exportAction_p);
}

void NxPresets::popupPresetMenu() {
    // Does nothing until createMenu has run.
    if (m_presetMenu_p == nullptr) return;
    QWidget* anchor = m_menuAnchor_p ? m_menuAnchor_p : m_saveButton_p;
    // Opens at the middle of the anchor, in screen coordinates: for a button of 58 by 24 that is
    // 29 right and 12 down from its corner. popup returns at once and does not wait for a choice.
    m_presetMenu_p->popup(anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height() / 2)));
}

void NxPresets::setupInfoBox() {
    // Builds the box once. m_infoFrame_p also tells clearInfoBox and displayPresetInfo whether the
    // labels exist.
    if (m_infoFrame_p) return;
    QFont font;
    font.setPointSize(10);
    m_infoTitleLabel_p = new QLabel(trP("Preset Info"), this);
    m_infoFrame_p = new QFrame(this);
    m_infoFrame_p->setFixedSize(240, 150);
    m_infoFrame_p->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    QLabel** captions[4] = {&m_nameCaption_p, &m_authorCaption_p, &m_categoryCaption_p,
                            &m_descriptionCaption_p};
    const char* const texts[4] = {"Name:", "Created By:", "Category:", "Description:"};
    // One fewer than the captions, because the description gets a text field of its own below.
    QLabel** values[3] = {&m_nameLabel_p, &m_authorLabel_p, &m_categoryLabel_p};
    for (int i = 0; i < 4; ++i) {
        *captions[i] = new QLabel(trP(texts[i]), m_infoFrame_p);
        (*captions[i])->setFont(font);
        (*captions[i])->move(6, 6 + 24 * i);
        // Captions and values share their rows, at 6, 30, 54 and 78; the fourth row has a caption
        // only.
        if (i < 3) {
            *values[i] = new QLabel(m_infoFrame_p);
            (*values[i])->setFont(font);
            (*values[i])->setGeometry(90, 6 + 24 * i, 144, 20);
        }
    }
    m_descriptionEdit_p = new QTextEdit(m_infoFrame_p);
    m_descriptionEdit_p->setFixedSize(220, 48);
    m_descriptionEdit_p->setFrameStyle(QFrame::NoFrame);
    m_descriptionEdit_p->setBackgroundRole(QPalette::Window);
    m_descriptionEdit_p->setReadOnly(true);
    m_descriptionEdit_p->setFont(font);
    // Starts below the last caption at 78 and ends at 96 + 48 = 144, inside the frame's 150.
    m_descriptionEdit_p->move(10, 96);
    // No layout holds the box; it stays out of sight.
    m_infoTitleLabel_p->hide();
    m_infoFrame_p->hide();
}

void NxPresets::clearInfoBox() {
    if (m_infoFrame_p == nullptr) return;
    m_nameLabel_p->clear();
    m_authorLabel_p->clear();
    m_categoryLabel_p->clear();
    m_descriptionEdit_p->clear();
}

void NxPresets::displayPresetInfo(PresetItem* preset) {
    // Without the box the labels are null pointers, so there is nothing to fill.
    if (m_infoFrame_p == nullptr || preset == nullptr) return;
    m_nameLabel_p->setText(preset->m_name);
    m_authorLabel_p->setText(preset->m_author);
    m_categoryLabel_p->setText(preset->m_goodFor);
    // Set as plain text, so markup in a description shows as it was typed.
    m_descriptionEdit_p->setPlainText(preset->m_description);
}

void NxPresets::doImportFromInternet() { std::fprintf(stdout, "Presets::doImportFromInternet called\n"); }

void NxPresets::doToggle() { std::fprintf(stdout, "Presets::doToggle called\n"); }

// ---------------------------------------------------------------- applying values

namespace {

// The single texts of a value: each "POS(" of a text of several points begins one.
QStringList singleTexts(const QString& value) {
    // A text with at most one point comes back unchanged, so other kinds of value pass through
    // exactly as stored.
    if (value.count(QLatin1String("POS(")) < 2) return {value};
    // Splitting drops the marker, so it is put back: "POS(1, 2) POS(3, 4)" falls into "1, 2) " and
    // "3, 4)" and comes out as "POS(1, 2)" and "POS(3, 4)", in the same order.
    QStringList texts;
    for (const QString& part : value.split(QLatin1String("POS("), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty()) texts << QLatin1String("POS(") + part.trimmed();
    return texts;
}

}  // namespace

void nxApplyPresetValues(const PresetItem* preset, NXFilterModuleInterace* module) {
    // Callers may pass a missing module or preset; nothing is changed then.
    if (preset == nullptr || module == nullptr) return;
    for (auto g = preset->m_paramValues.constBegin(); g != preset->m_paramValues.constEnd(); ++g) {
        const QMap<QString, QString>& values = g.value();
        // The earlier points of the group's centres, which go in with their centres.
        QSet<QString> earlier;
        // A name counts as an earlier point only if the centre it belongs to is in the same group.
        // One without its centre is passed on under its own name.
        for (auto p = values.constBegin(); p != values.constEnd(); ++p)
            if (values.contains(nxEarlierPointName(p.key()))) earlier.insert(nxEarlierPointName(p.key()));
        for (auto p = values.constBegin(); p != values.constEnd(); ++p) {
            if (earlier.contains(p.key())) continue;
            // The module is asked for the kind, since the stored text alone does not tell a slider
            // from other values.
            if (module->getParamType(g.key(), p.key()) == QLatin1String("slider")) {
                // The text "2500" arrives as 2.5. Text that is no number gives 0.
                module->updateParamValue(g.key(), p.key(), p.value().toDouble() / 1000.0);
                continue;
            }
            QStringList texts = singleTexts(p.value());
            // With the centre at POS(3, 4) and its earlier point at POS(1, 2), the module gets
            // POS(1, 2) and then POS(3, 4), both under the centre's name. The other order would
            // leave the older point as the current one.
            if (earlier.contains(nxEarlierPointName(p.key())))
                texts = singleTexts(values.value(nxEarlierPointName(p.key()))) + texts;
            for (const QString& text : texts) module->updateParamValue(g.key(), p.key(), text);
        }
    }
}
