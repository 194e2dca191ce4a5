/*
 * Runs the plug-in's dialog: it builds the widgets, connects them to the image data and the filter
 * module, and runs the chosen effect for the preview, for Apply and for OK. The constructor sets
 * up images, module and widgets and selects a filter; doPreProcessing() must follow, as it sets
 * m_windowReady, which presets and view refreshes wait for. Selecting a filter rebuilds its panel,
 * puts its kind of mask in place, loads its presets and leads to a preview run. Calls that may
 * throw go through guarded(). The host reads the outcome from resultCode: 0 for a written result,
 * 1 for a cancelled or refused start, -1 for no result.
 */
#include "MyMainWindow.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <cstdlib>
#include <cstring>

#include "NXEffectInterface.h"
#include "NXEffect.h"
#include "NXFiltersAndEffectsModule.h"
#include "NXPrompt.h"
#include "NxLocale.h"
#include "NxPreferencesDialog.h"
#include "NxPresets.h"
#include "PresetItem.h"
#include "NxUpdateManager.h"
#include "NxViews.h"
#include "ParamHistory.h"
#include "nxhostparams.h"
#include "nxpaths.h"
#include "nxsettings.h"
#include "nxtrace.h"

namespace {

// Hosts of the web actions; settings so that a distributor can point them elsewhere.
QString webHost(const char* key, const char* fallback) { return QSettings().value(key, fallback).toString(); }

// The stored last-used row; a row the list does not have selects the first.
int storedFilterRow(const QListWidget* list) {
    // An empty list, like a null one, gives an upper limit of -1, so callers look at count()
    // before they use the row.
    return nxSettingInt("LastUsedFilterIndex", 0, 0, list ? list->count() - 1 : -1);
}

// The stored brush size within the sizes the brush panels offer; it sizes the brush cursor.
int storedBrushSize() {
    bool ok = false;
    // Read as 64 bits so that a huge stored number is held to 255 instead of wrapping round; text
    // that is no number gives 100.
    const qlonglong size = QSettings().value("brushSize", 100).toLongLong(&ok);
    return ok ? int(qBound(1LL, size, 255LL)) : 100;
}

}  // namespace

// Runs f and turns whatever it throws into a trace entry and a message. It returns true only when
// f came back normally. The result says nothing about the engine's return code, so callers that
// need one capture a variable and set it to a failure value beforehand.
bool MyMainWindow::guarded(const char* where, const std::function<void()>& f) {
    QString text;
    try {
        f();
        return true;
    } catch (const char* t) {
        text = QString::fromLocal8Bit(t ? t : "");
    } catch (const std::exception& e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = tr("Unknown failure");
    }
    nxTrace(where, text);
    // The failed call may have been started under the busy cursor, and it no longer gets to the
    // point that restores it.
    idle();
    // The failed call never sent its last progress report.
    m_progressShown = false;
    if (m_progressBar) m_progressBar->hide();
    NXPrompt::current()->richMessage(NXPrompt::Critical, tr("Nuvex Vistrel"),
                                     nxRichText(tr("Image Proc Error"), text.toHtmlEscaped()));
    return false;
}

// Takes the host's three planes and builds a window that is ready for doPreProcessing(). It throws
// when the view image cannot be allocated or the image data refuses the planes.
MyMainWindow::MyMainWindow(uchar* plane0, uchar* plane1, uchar* plane2, int rowBytes, int width, int height,
                           int layoutCode, piParam* host)
    : QDialog(nullptr) {
    nxTrace("NQ-MainWindow::MainWindow()", "begin");
    // Stands until a run, Apply or Cancel sets another value, so a window that ends in any other
    // way reports no result.
    resultCode = -1;
    m_brushSize = storedBrushSize();
    m_imageData = new MyImageData(this);
    m_viewImages[0] = new QImage(width, height, QImage::Format_ARGB32);
    if (m_viewImages[0]->isNull()) {
        // The destructor does not run for an object whose constructor throws, so what has been
        // allocated so far is released by hand, here and in the handler below.
        delete m_viewImages[0];
        m_viewImages[0] = nullptr;
        delete m_imageData;
        m_imageData = nullptr;
        throw "Memory allocation failure - Image size too big";
    }
    try {
        m_imageData->setup(plane0, plane1, plane2, rowBytes, layoutCode, width, height, m_viewImages[0]);
    } catch (...) {
        delete m_imageData;
        m_imageData = nullptr;
        delete m_viewImages[0];
        m_viewImages[0] = nullptr;
        throw;
    }
    m_planes[0] = plane0;
    m_planes[1] = plane1;
    m_planes[2] = plane2;
    m_rowBytes = rowBytes;
    m_layoutCode = layoutCode;
    m_width = width;
    m_height = height;
    // 100000 of 100000 is the finished state. The pointer is converted to NxProgressSink first,
    // because the address of that base can differ from that of the window.
    m_progress = {100000, 100000, progProc, static_cast<NxProgressSink*>(this), 0};
    NXProgress progress = m_progress;
    m_module = new NXFiltersAndEffectsModule(this, filtersPath(), pluginsPath(), masksPath(), &progress);
    m_filterModule = m_module;
    m_filterMap = m_filterModule->getFilterMap();
    // The module has to be known to the image data before init(), which connects the two and lays
    // out the window.
    m_imageData->setModule(m_filterModule);
    init(host);
    const int row = storedFilterRow(filterList);
    // Both flags are read by filterItemSelected(), so they are set before the first selection.
    m_maskReady = false;
    m_trimapInitialised = false;
    if (filterList->count() > 0) {
        // Until m_windowReady is set, a selection loads the presets without applying one and
        // starts no run. setCurrentRow() just moves the highlight; the selection itself is the
        // call before it.
        guarded("NQ-MainWindow::MainWindow(), select", [&]() { filterAtIndexSelected(row); });
        filterList->setCurrentRow(row);
    }
    nxTrace("NQ-MainWindow::mainWindow()  - end", static_cast<void*>(this));
}

// The order matters: createMenu() needs the actions and the menu button, setupConnections() needs
// the widgets and the group buttons, and readSettings() changes widgets that must exist by then.
void MyMainWindow::init(piParam* host) {
    m_resizeTimer = new QTimer(this);
    m_resizeTimer->setSingleShot(true);
    setupUI(m_viewImages[0], m_imageData->m_image_p);
    createActions();
    createMenu();
    nxTrace("NQ-MainWindow::MainWindow()", "Setup Connections begin");
    setupConnections();
    nxTrace("NQ-MainWindow::MainWindow()", "Setup Connections end");
    setWindowFlags(Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::CustomizeWindowHint);
    setWindowTitle(tr("Nuvex Vistrel"));
    readSettings();
    // Without a window manager nothing maximises the window; start it at the screen's size.
    if (!QSettings().contains("geometry") && screen()) resize(screen()->availableGeometry().size());
    m_undoButton->setEnabled(false);
    m_redoButton->setEnabled(false);
    m_brushValue = 0;
    m_gradientEndValue = 255;
    setMouseMode(0);
    firstCanvas()->setMyCursor(0, -1);
    // 3 is the After view, the same number as the button's id in m_previewGroup; the button was
    // checked in setupUI() to match.
    m_viewModes[0] = m_viewModes[1] = 3;
    initWithParameters(host);
    firstCanvas()->setZoom(0.0);
    zoomChanged();
    m_singleViewButton->setEnabled(false);
    m_views[1] = nullptr;
    m_presets->setMainWindow(this);
    m_presets->setImageData(m_imageData);
    setPresetsFolder();
    // In the Japanese locale there is no update manager, so code that calls it tests the pointer
    // first.
    if (!nxIsJapaneseLocale()) {
        m_updateManager = new NxUpdateManager(this);
        connect(m_updateManager, &NxUpdateManager::closeAsCancelled, this, &MyMainWindow::cancelClicked);
    }
    nxTrace("NQ-MainWindow::mainWindow()  - end", static_cast<void*>(this));
}

MyMainWindow::~MyMainWindow() {
    // A snapshot owns the copy of the parameter groups made in captureSnapshot(), so the groups
    // are freed here.
    for (auto& s : m_snapshots) nxDeleteGroups(s.groups);
    m_snapshots.clear();
    // Frees the current groups if saveCurrentSettings() made them; groups borrowed from the module
    // are left to it. This has to come before the module is deleted.
    setCurrentGroups({}, false);
    // Nothing may paint from the view images or reach the module once they go.
    for (NxImage* c : shownCanvases()) c->m_image = nullptr;
    // m_filterModule points to the same object and is just cleared, never deleted a second time.
    delete m_module;
    m_module = nullptr;
    m_filterModule = nullptr;
    delete m_imageData;
    m_imageData = nullptr;
    delete m_updateManager;
    m_updateManager = nullptr;
    // A view goes before the image it paints from, and the second view before the first.
    for (int i = 1; i >= 0; --i) {
        delete m_views[i];
        m_views[i] = nullptr;
        delete m_viewImages[i];
        m_viewImages[i] = nullptr;
    }
}

QString MyMainWindow::filtersPath() { return NXPaths::filtersDir(); }
QString MyMainWindow::pluginsPath() { return NXPaths::pluginsDir(); }
QString MyMainWindow::masksPath() { return NXPaths::masksDir(); }
void MyMainWindow::setPresetsFolder() { m_presetsRoot = NxPresets::userPresetsRoot(); }
QFont MyMainWindow::getFont() {
    QFont f;
    f.setPointSize(10);
    return f;
}

void MyMainWindow::initWithParameters(piParam* host) {
    // Copied byte for byte, so piParam must stay a plain structure without members that manage
    // memory. A null host leaves hostParams as it was.
    if (host) std::memcpy(&hostParams, host, sizeof(hostParams));
}

// Seeds the generator with the millisecond part of the clock, 0 to 999; the parameters passed in
// are not used.
void MyMainWindow::randParams(piParam*) { std::srand(unsigned(QTime::currentTime().msec())); }

// The button is checkable by itself; that one of a row is checked at a time comes from the
// QButtonGroup it is added to. The event filter lets eventFilter() hold back its tool tip.
QToolButton* MyMainWindow::makeViewButton(const QString& text, const QString& tip, const QString& whatsThis,
                                          const QString& shortcut, int width) {
    auto* b = new QToolButton(this);
    b->installEventFilter(this);
    b->setText(text);
    b->setToolTip(tip);
    b->setWhatsThis(whatsThis);
    b->setShortcut(QKeySequence(shortcut));
    b->setCheckable(true);
    b->setFixedSize(width, 24);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Which view the image shows must be plain at a glance.
    b->setStyleSheet(
        "QToolButton:checked { background-color: palette(highlight); color: palette(highlighted-text);"
        " font-weight: bold; border: 1px solid palette(highlight); border-radius: 3px; }");
    return b;
}

// Builds the window from the inside out: single controls first, then the rows and panels that hold
// them, then the splitter and the outer layout. Widgets that get the window as event filter have
// their tool tips governed by the ENABLE_TOOLTIP setting.
void MyMainWindow::setupUI(QImage* viewImage, QImage* navigatorImage) {
    nxTrace("NQ-MainWindow::setupUI()", "begin");
    const bool ja = nxIsJapaneseLocale();
    m_views[0] = new ImageView(viewImage, this);
    m_views[0]->setWhatsThis(tr("The Preview area displays the original and processed preview of the image. The "
                                "view tabs offer multiple ways to view your image in the Preview area."));
    m_navigator = new NavView(navigatorImage, this);
    m_navigator->installEventFilter(this);
    m_navigator->setToolTip(tr("Preview Navigator"));
    m_navigator->setWhatsThis(tr("The Preview Navigator displays the region of the preview currently being focused "
                                 "on, and it is used to pan the preview image by moving the red navigation "
                                 "rectangle."));
    m_presets = new NxPresets(viewImage, this);
    m_presets->setWhatsThis(
        tr("The Presets displays a list of pre-defined parameter settings that can be easily recalled and applied."));
    m_presets->setBackgroundRole(QPalette::Window);

    m_okButton = new QPushButton(tr("OK"), this);
    m_okButton->installEventFilter(this);
    m_okButton->setFixedSize(92, 27);
    m_okButton->setIcon(QIcon(":/resources/ok.png"));
    m_okButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_okButton->setToolTip(tr("(Ctrl-Enter) Close Nuvex plug-in and apply the result."));
    m_okButton->setShortcut(QKeySequence(tr("Ctrl+Return")));
    // A push button in a QDialog is an auto default button and would take Return for itself.
    // Return has another use here: it selects the highlighted effect.
    m_okButton->setAutoDefault(false);
    m_cancelButton = new QPushButton(tr("Cancel"), this);
    m_cancelButton->installEventFilter(this);
    m_cancelButton->setFixedSize(92, 27);
    m_cancelButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_cancelButton->setToolTip(tr("(Esc) Cancel Nuvex plug-in and do not save changes."));
    m_cancelButton->setShortcut(QKeySequence(tr("Esc")));
    m_cancelButton->setIcon(QIcon(":/resources/cancel.png"));
    m_cancelButton->setAutoDefault(false);
    m_menuButton = new QToolButton(this);
    m_menuButton->setText(tr("Menu..."));
    m_menuButton->installEventFilter(this);
    m_menuButton->setFixedSize(92, 25);
    m_menuButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_menuButton->setToolTip(tr("More options"));
    m_menuButton->setShortcut(QKeySequence(tr("O")));
    m_menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_menuButton->setIcon(QIcon(":/resources/menu.png"));
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_logo = new QLabel(this);
    m_logo->setMaximumSize(60, 24);
    m_logo->setPixmap(QPixmap(":/resources/nxlogo.png"));
    auto* logoRow = new QHBoxLayout;
    logoRow->setContentsMargins(0, 0, 1, 2);
    logoRow->addWidget(m_logo, 0, Qt::AlignRight);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setMinimumWidth(200);
    m_progressBar->hide();
    m_statusLabel = new QLabel(this);
    m_bottomBar = new QFrame(this);
    m_bottomBar->setFrameShape(QFrame::StyledPanel);
    m_bottomBar->setMinimumWidth(640);
    m_bottomBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* bottom = new QHBoxLayout(m_bottomBar);
    bottom->setContentsMargins(12, 3, 12, 3);
    bottom->addWidget(m_menuButton);
    bottom->addStretch();
    bottom->addWidget(m_progressBar);
    bottom->addWidget(m_statusLabel);
    bottom->addStretch();
    bottom->addWidget(m_cancelButton);
    bottom->addWidget(m_okButton);

    createZoomButtons();
    createSnapToolButtons();

    m_beforeButton = makeViewButton(tr("Before"), tr("(1) Preview of already applied adjustments before the latest "
                                                     "processing."),
                                    tr("Displays Preview of already applied adjustments before the latest processing"),
                                    tr("Ctrl+1"), ja ? 110 : 72);
    m_beforeButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_beforeButton->setIcon(QIcon(":resources/Original.png"));
    m_afterButton = makeViewButton(tr("After"), tr("(1) Image view after the latest processing."),
                                   tr("Displays the preview of the processed images"), tr("Ctrl+2"), ja ? 92 : 72);
    m_afterButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_afterButton->setIcon(QIcon(":resources/Preview.png"));
    m_afterButton->setChecked(true);
    createMaskViewButton();
    m_maskViewButton->hide();
    // The ids are the view modes themselves: 0 for Before, 2 for the mask and 3 for After. The
    // click handler receives them as numbers, and the tests of m_viewModes and checkedId() rely on
    // them.
    m_previewGroup = new QButtonGroup(this);
    m_previewGroup->addButton(m_beforeButton, 0);
    m_previewGroup->addButton(m_maskViewButton, 2);
    m_previewGroup->addButton(m_afterButton, 3);
    auto* previewRow = new QHBoxLayout;
    previewRow->setSpacing(0);
    previewRow->setAlignment(Qt::AlignLeft);
    previewRow->addWidget(m_beforeButton);
    previewRow->addWidget(m_afterButton);
    previewRow->addWidget(m_maskViewButton);
    previewRow->addStretch();

    m_singleViewButton = new QToolButton(this);
    m_singleViewButton->setIcon(QIcon(":/resources/window.png"));
    m_singleViewButton->setText(tr("Single"));
    m_singleViewButton->installEventFilter(this);
    m_singleViewButton->setToolTip(tr("Switch from split screen preview \nback to one screen view."));
    m_singleViewButton->setShortcut(QKeySequence("8"));
    m_singleViewButton->setCheckable(true);
    m_singleViewButton->setAutoRaise(true);
    m_splitViewButton = new QToolButton(this);
    m_splitViewButton->setIcon(QIcon(":/resources/window_split_hor.png"));
    m_splitViewButton->setText(tr("Split"));
    m_splitViewButton->installEventFilter(this);
    m_splitViewButton->setToolTip(tr("Split the preview to two side-by-side views."));
    m_splitViewButton->setShortcut(QKeySequence("9"));
    m_splitViewButton->setCheckable(true);
    m_splitViewButton->setAutoRaise(true);
    // Labelled, so the two layouts are told apart without hovering.
    for (QToolButton* b : {m_singleViewButton, m_splitViewButton}) {
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setIconSize(QSize(18, 18));
        // The width comes from the size hint, so the text, the icon and the button style must be
        // set before this line.
        b->setFixedSize(b->sizeHint().width(), 24);
    }
    // The id is what doSplitView() receives: 0 for one view, 1 for two.
    m_splitGroup = new QButtonGroup(this);
    m_splitGroup->addButton(m_singleViewButton, 0);
    m_splitGroup->addButton(m_splitViewButton, 1);
    auto* splitRow = new QHBoxLayout;
    splitRow->setSpacing(0);
    splitRow->setAlignment(Qt::AlignRight);
    splitRow->addWidget(m_singleViewButton);
    splitRow->addWidget(m_splitViewButton);

    createPreview2Buttons();
    m_viewBarRow = new QHBoxLayout;
    m_viewBarRow->addLayout(previewRow);
    m_viewBarRow->addLayout(m_preview2Row);
    m_viewBarRow->addStretch();
    m_viewBarRow->addLayout(splitRow);
    m_viewBarRow->addSpacing(7);
    m_viewBarRow->addLayout(logoRow);

    m_previewFrame = new QFrame(this);
    m_previewFrame->setFrameShape(QFrame::StyledPanel);
    m_previewGrid = new QGridLayout(m_previewFrame);
    m_previewGrid->setContentsMargins(0, 0, 0, 0);
    m_previewGrid->addWidget(m_views[0], 0, 0);

    m_centerPanel = new QFrame(this);
    auto* center = new QVBoxLayout(m_centerPanel);
    center->setContentsMargins(0, 0, 0, 0);
    center->setSpacing(0);
    center->addLayout(m_viewBarRow);
    center->addWidget(m_previewFrame);

    auto* navColumn = new QVBoxLayout;
    navColumn->setSpacing(0);
    navColumn->addWidget(m_navigator);
    navColumn->addWidget(m_zoomFrame);

    m_leftPanel = new QFrame(this);
    m_leftPanel->setMinimumHeight(500);
    m_leftPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_leftPanel->setFrameShape(QFrame::StyledPanel);
    auto* left = new QVBoxLayout(m_leftPanel);
    left->setContentsMargins(9, 7, 9, 0);
    left->addWidget(m_presets);

    m_paramArea = new QScrollArea(this);
    m_paramArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_paramArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_paramArea->setWidgetResizable(true);
    m_paramArea->setAlignment(Qt::AlignTop);
    m_paramArea->setWhatsThis(tr("Displays the parameter controls that users can use to adjust the various effects."));
    // A stable holder for the parameter panel: filterItemSelected() throws away its layout and
    // sets a new one for each filter, while the scroll area keeps the same widget.
    m_panelHolder = new QWidget;
    m_panelHolder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    m_paramArea->setWidget(m_panelHolder);

    m_resetAllButton = new QPushButton(tr("Reset All"), this);
    m_resetAllButton->setFont(getFont());
    m_resetAllButton->installEventFilter(this);
    m_resetAllButton->setFixedHeight(25);
    m_resetAllButton->setToolTip(tr("(Ctrl-Alt-R) Reset all parameters to their default values."));
    m_resetAllButton->setShortcut(QKeySequence(tr("Ctrl+Alt+R")));
    m_resetAllButton->setIcon(QIcon(":/resources/resetall.png"));
    m_resetAllButton->setAutoDefault(false);
    m_applyButton = new QPushButton(tr("Apply"), this);
    m_applyButton->setFont(getFont());
    m_applyButton->installEventFilter(this);
    m_applyButton->setFixedHeight(25);
    m_applyButton->setToolTip(tr("(Ctrl-Alt-A) Permanently apply the effect to your image"));
    m_applyButton->setShortcut(QKeySequence(tr("Ctrl+Alt+A")));
    m_applyButton->setIcon(QIcon(":/resources/checks.png"));
    m_applyButton->setAutoDefault(false);
    auto* applyRow = new QHBoxLayout;
    applyRow->setContentsMargins(0, 3, 0, 3);
    applyRow->addWidget(m_resetAllButton);
    applyRow->addWidget(m_applyButton);

    // createFilterItems() makes both the list and its layout, so it comes first. showFilters()
    // also sets the width of the preset list, which is why m_presets must exist by now.
    createFilterItems();
    showFilters();
    m_presets->insertFilterLayout(m_filterListLayout);

    m_rightPanel = new QFrame(this);
    m_rightPanel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_rightPanel->setFrameShape(QFrame::StyledPanel);
    m_rightPanel->setMaximumWidth(262);
    auto* right = new QVBoxLayout(m_rightPanel);
    right->setContentsMargins(9, 7, 9, 0);
    right->setSpacing(1);
    right->addLayout(navColumn);
    right->addSpacing(5);
    right->addWidget(m_snapFrame);
    right->addSpacing(7);
    right->addWidget(m_paramArea);
    right->addLayout(applyRow);

    m_splitter = new QSplitter(this);
    m_splitter->addWidget(m_leftPanel);
    m_splitter->addWidget(m_centerPanel);
    m_splitter->addWidget(m_rightPanel);
    // Extra width goes to the centre panel; the side panels keep theirs when the window grows.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setStretchFactor(2, 0);
    m_leftArrow = new QToolButton(this);
    m_leftArrow->setArrowType(Qt::LeftArrow);
    m_leftArrow->setMaximumWidth(12);
    m_leftArrow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_rightArrow = new QToolButton(this);
    m_rightArrow->setArrowType(Qt::RightArrow);
    m_rightArrow->setMaximumWidth(12);
    m_rightArrow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* splitterRow = new QHBoxLayout;
    splitterRow->setSpacing(2);
    splitterRow->addWidget(m_leftArrow);
    splitterRow->addWidget(m_splitter);
    splitterRow->addWidget(m_rightArrow);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(2);
    top->addLayout(splitterRow);
    top->addWidget(m_bottomBar);
    nxTrace("NQ-MainWindow::setupUI()", "end");
}

// The slots are passed as SLOT() strings, which are looked up while the program runs: a renamed
// slot still compiles, but its menu entry stops working.
void MyMainWindow::createActions() {
    auto make = [this](const QString& text, const char* slot) {
        auto* a = new QAction(text, this);
        connect(a, SIGNAL(triggered()), this, slot);
        return a;
    };
    m_prefAction = make(tr("Preferences..."), SLOT(doPreferences()));
    // The same condition guards the entry in createMenu(); with the Japanese locale no update
    // manager exists for it to call.
    if (!nxIsJapaneseLocale()) m_updateAction = make(tr("Check for Updates..."), SLOT(checkForUpdate()));
    m_saveMaskAction = make(tr("Save Mask ..."), SLOT(doSaveAlpha()));
    m_saveMaskAction->setShortcut(QKeySequence("Ctrl+S"));
    m_loadMaskAction = make(tr("Load Mask ..."), SLOT(doLoadAlpha()));
    m_loadMaskAction->setShortcut(QKeySequence("Ctrl+L"));
    // Qt's own action: it switches to the mode in which a click shows the What's This text given
    // to the widgets in setupUI().
    m_whatsThisAction = QWhatsThis::createAction(this);
    m_guideAction = make(tr("Users Guide..."), SLOT(getUserGuide()));
    m_supportAction = make(tr("Tech Support..."), SLOT(goToSupportUrl()));
    m_productAction = make(tr("Product Info..."), SLOT(goToProductUrl()));
    m_galleryAction = make(tr("Gallery ..."), SLOT(goToGalleryUrl()));
    m_forumAction = make(tr("MyNuvex ..."), SLOT(goToForumUrl()));
    m_tutorialAction = make(tr("Tutorials ..."), SLOT(goToTutorialUrl()));
    m_aboutAction = make(tr("About..."), SLOT(doAbout()));
}

void MyMainWindow::createMenu() {
    m_menu = new QMenu(this);
    m_menu->addAction(m_prefAction);
    if (!nxIsJapaneseLocale() && m_updateAction) m_menu->addAction(m_updateAction);
    m_menu->addSeparator();
    m_menu->addAction(m_saveMaskAction);
    m_menu->addAction(m_loadMaskAction);
    m_menu->addSeparator();
    m_menu->addAction(m_whatsThisAction);
    m_menu->addAction(m_guideAction);
    m_menu->addAction(m_supportAction);
    m_menu->addAction(m_productAction);
    m_menu->addAction(m_galleryAction);
    m_menu->addAction(m_forumAction);
    m_menu->addAction(m_tutorialAction);
    m_menu->addAction(m_aboutAction);
    m_menuButton->setMenu(m_menu);
}

// Connects the widgets, the first canvas, the image data and the module. Requests that can reach
// the engine are wrapped in guarded(), because an exception must not leave a slot.
void MyMainWindow::setupConnections() {
    NxImage* canvas = firstCanvas();
    MyImageData* d = m_imageData;
    connect(m_okButton, &QPushButton::clicked, this, &MyMainWindow::okClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &MyMainWindow::cancelClicked);
    // buttonClicked also has a form that carries the button; the string picks the one with the id,
    // which is the view mode.
    connect(m_previewGroup, SIGNAL(buttonClicked(int)), this, SLOT(previewButtonClicked(int)));
    connect(m_undoButton, &QToolButton::clicked, this, &MyMainWindow::undoToolButtonClicked);
    connect(m_redoButton, &QToolButton::clicked, this, &MyMainWindow::redoToolButtonClicked);
    connect(m_snapButton, &QToolButton::clicked, this, &MyMainWindow::captureSnapshot);
    connect(m_prevButton, &QToolButton::clicked, this, &MyMainWindow::gotoPrevSnap);
    connect(m_nextButton, &QToolButton::clicked, this, &MyMainWindow::gotoNextSnap);
    // Every signal that reaches the engine through the image data is guarded where it arrives:
    // a failure is shown to the user and never travels through the event loop.
    connect(m_views[0], &ImageView::requestUpdate, d, [this](QRect& r) {
        guarded("NQ-MyImageData::requestUpdate()", [&]() { m_imageData->requestUpdate(r); });
    });
    // The region goes to the image data first and then to the navigator, so both work on the same
    // part of the image.
    connect(canvas, &NxImage::setRoi, d, &MyImageData::setRoi);
    connect(canvas, &NxImage::setRoi, m_navigator, &NavView::setRoi);
    connect(canvas, &NxImage::viewRectChanged, m_navigator, &NavView::displayImageRect);
    connect(canvas, &NxImage::viewRectChanged, this, &MyMainWindow::viewRectChanged);
    connect(d, &MyImageData::updateView, this, QOverload<QRect&>::of(&MyMainWindow::updateView));
    connect(d, &MyImageData::updateActiveView, this, &MyMainWindow::updateActiveView);
    connect(this, &MyMainWindow::requestUpdate, d, [this](QRect& r) {
        guarded("NQ-MyImageData::requestUpdate()", [&]() { m_imageData->requestUpdate(r); });
    });
    connect(this, &MyMainWindow::modeChange, d, [this](QRect& r, int mode) {
        guarded("NQ-MyImageData::modeChange()", [&]() { m_imageData->modeChange(r, mode); });
    });
    connect(d, &MyImageData::modeChanged, this, &MyMainWindow::doModeChanged);
    connect(m_navigator, &NavView::moveOrig, canvas, &NxImage::updateOrigPositionWithOffset);
    connect(zoomInButton, &QPushButton::clicked, this, &MyMainWindow::zoomIn);
    connect(zoomOutButton, &QPushButton::clicked, this, &MyMainWindow::zoomOut);
    connect(zoomFitButton, &QPushButton::clicked, this, &MyMainWindow::zoomFit);
    connect(zoom100Button, &QPushButton::clicked, this, &MyMainWindow::zoom100);
    connect(d, &MyImageData::paramHistoryStatusChange, this, &MyMainWindow::setEnableUndoReDo);
    connect(this, &MyMainWindow::requestUndoRedo, d, [this](int cmd) {
        guarded("NQ-MyImageData::paramHistoryRequest()", [&]() { m_imageData->paramHistoryRequest(cmd); });
    });
    connect(d, &MyImageData::trimapHistoryStatusChange, this, &MyMainWindow::setEnableTrimapUndoReDo);
    connect(this, &MyMainWindow::requestTrimapUndoRedo, d, [this](int cmd) {
        guarded("NQ-MyImageData::trimapHistoryRequest()", [&]() { m_imageData->trimapHistoryRequest(cmd); });
    });
    connect(m_navigator, &NavView::panningCompleted, this, &MyMainWindow::doViewChanged);
    connect(canvas, &NxImage::viewChanged, this, &MyMainWindow::doViewChanged);
    connect(m_resetAllButton, &QPushButton::clicked, this, &MyMainWindow::doResetAll);
    connect(m_applyButton, &QPushButton::clicked, this, &MyMainWindow::doApplyEffect);
    connect(m_leftArrow, &QToolButton::clicked, this, &MyMainWindow::moveLeftSplitter);
    connect(m_rightArrow, &QToolButton::clicked, this, &MyMainWindow::moveRightSplitter);
    connect(m_resizeTimer, &QTimer::timeout, this, &MyMainWindow::handleResizeTimerEvent);
    connect(canvas, &NxImage::mousePressedOnImage, this, &MyMainWindow::doDisplayOriginal);
    connect(canvas, &NxImage::drawAlphaLine, this, &MyMainWindow::drawAlphaLine);
    connect(canvas, &NxImage::drawAlphaFlood, this, &MyMainWindow::drawAlphaFlood);
    connect(m_preview2Group, SIGNAL(buttonClicked(int)), this, SLOT(preview2ButtonClicked(int)));
    connect(m_splitGroup, SIGNAL(buttonClicked(int)), this, SLOT(doSplitView(int)));
    // The window's compute signal and the image data's method share a name; the window emits the
    // signal and the method does the work under guarded().
    connect(this, &MyMainWindow::compute, d,
            [this](int cmd) { guarded("NQ-MyImageData::compute()", [&]() { m_imageData->compute(cmd); }); });
    connect(d, &MyImageData::computeStarted, this, &MyMainWindow::computeStarted);
    connect(d, &MyImageData::computeCompleted, this, &MyMainWindow::computeCompleted);
    connect(d, &MyImageData::computeFailed, this, &MyMainWindow::computeFailed);
    connect(canvas, &NxImage::brushModeChanged, this, &MyMainWindow::doBrushModeChange);
    connect(m_module, &NXFiltersAndEffectsModule::filterProcessingDone, d, [this](int code) {
        guarded("NQ-MyImageData::handleFilterDone()", [&]() { m_imageData->handleFilterDone(code); });
        // The panel's run has ended; a run that showed nothing must not leave the cursor busy.
        if (!m_imageData->runInProgress()) idle();
    });
    connect(m_module, &NXFiltersAndEffectsModule::filterUIUpdated, this, &MyMainWindow::handleFilterUIChanged);
    connect(m_module, &NXFiltersAndEffectsModule::updateProgressBar, this, &MyMainWindow::updateProgressBar);
    connect(m_module, &NXFiltersAndEffectsModule::showUserInfo, this, &MyMainWindow::showUserInfo);
    connect(m_module, &NXFiltersAndEffectsModule::filterUISignaled, this, &MyMainWindow::onFilterUISignaled);
    connect(m_module, &NXFiltersAndEffectsModule::filterGroupClicked, this, &MyMainWindow::onFilterUIGroupChanged);
    connect(m_module, &NXFiltersAndEffectsModule::selectCenter, this, &MyMainWindow::onSelectCenter);
    connect(d, &MyImageData::filterDone, this, &MyMainWindow::onFilterDone);
    connect(canvas, &NxImage::positionSelected, this, &MyMainWindow::onPositionSelected);
    connect(canvas, &NxImage::drawGradientLine, this, &MyMainWindow::onDrawGradientLine);
    connect(canvas, &NxImage::starMaskUpdated, d, [this]() {
        guarded("NQ-MyImageData::onStarMaskUpdated()", [&]() { m_imageData->onStarMaskUpdated(); });
        // The stroke is in the mask now: a hint asking for one must not stay.
        provideMaskTip();
    });
}

void MyMainWindow::readSettings() {
    QSettings s;
    if (s.contains("geometry") && restoreGeometry(s.value("geometry").toByteArray()) && screen()) {
        // A stored place on a screen that is gone (or from an edited file) must still show the
        // window whole, on the screen under its centre or else the primary one.
        QScreen* under = QGuiApplication::screenAt(geometry().center());
        const QRect avail = (under ? under : QGuiApplication::primaryScreen())->availableGeometry();
        QRect g = geometry();
        // The size is cut to the screen first, so that the upper limits below cannot fall under
        // the lower ones. On a screen from 0 to 1919, a window 1200 wide stored at 1500 may start
        // at 1919 + 1 - 1200 = 720 at most and is moved there.
        g.setSize(g.size().boundedTo(avail.size()));
        g.moveLeft(qBound(avail.left(), g.left(), avail.right() + 1 - g.width()));
        g.moveTop(qBound(avail.top(), g.top(), avail.bottom() + 1 - g.height()));
        if (g != geometry()) setGeometry(g);
    }
    if (nxSettingFlag("rightPanelHidden", false)) moveRightSplitter();
    m_leftPanelHidden = nxSettingFlag("leftPanelHidden", true);
    moveLeftSplitter();
    m_brushSize = storedBrushSize();
    // The cursor gets half the brush size: 100 gives 49 and 255 gives 127.
    firstCanvas()->setLineWidth((m_brushSize - 1) / 2);
    const QVariant bg = s.value("BG_COLOR", QColor(100, 100, 100, 255));
    const QColor c = bg.value<QColor>();
    // A stored value that is no colour gives black instead of the default grey; the default serves
    // when nothing is stored.
    m_imageData->m_overlayColor[0] = uchar(c.isValid() ? c.red() : 0);
    m_imageData->m_overlayColor[1] = uchar(c.isValid() ? c.green() : 0);
    m_imageData->m_overlayColor[2] = uchar(c.isValid() ? c.blue() : 0);
}

// Called on OK and on Cancel before the window closes, while geometry and panels are still as the
// user left them.
void MyMainWindow::writeSettings() {
    QSettings s;
    s.setValue("geometry", saveGeometry());
    s.setValue("rightPanelHidden", m_rightPanelHidden);
    s.setValue("leftPanelHidden", m_splitter->widget(0)->isVisible());
    s.setValue("brushSize", m_brushSize);
    QListWidgetItem* current = filterList->currentItem();
    s.setValue("LAST_USED_FILTER", current ? current->text() : QString());
    // This number is what the next start reads; with no current row the -1 is stored as 0. The
    // name above is stored beside it and is not read back by storedFilterRow().
    s.setValue("LastUsedFilterIndex", qMax(0, filterList->currentRow()));
}

void MyMainWindow::provideTip(int id) {
    static const char* const tips[9] = {
        QT_TR_NOOP("Selected effect needs a depth map, please create a map."),
        QT_TR_NOOP("Existing depth map will be used, you may adjust/re-create map."),
        QT_TR_NOOP("Selected effect does not require a depth map, existing map is retained but will be ignored when "
                   "applying this effect"),
        "",
        QT_TR_NOOP("Selected effect has been applied, you may continue to apply more effects to this result."),
        QT_TR_NOOP("All sliders/adjustments have been set to effect's default settings."),
        QT_TR_NOOP("Existing depth map mask has been cleared, you may create a new map now."),
        "Draw a gradient by drawing a line on the mask. Gradient will use the selected starting & ending values.",
        "Click on a point on the depth-map/mask to choose a depth-value."};
    // An unknown id leaves the current hint in place.
    if (id < 0 || id > 8) return;
    // The ids 3, 7 and 8 are not marked for translation and are shown as they stand; a new text in
    // the table must fit this test too.
    const bool translated = id != 3 && id != 7 && id != 8;
    updateStatusTip(translated ? tr(tips[id]) : QString::fromLatin1(tips[id]), true);
}

bool MyMainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Returning true swallows the event, so no tip appears. The setting is read at each tool tip
    // event, so a change takes effect at once.
    if (event->type() == QEvent::ToolTip && !nxSettingFlag("ENABLE_TOOLTIP", true)) return true;
    // A click on an effect leaves the focus in the list, which would swallow the window's keys.
    // Return too is the window's there: the list lets it pass on to the preset panel that holds
    // it, which would apply a preset instead of selecting the effect.
    if (watched == filterList && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (nxIsWindowKey(key) || key->key() == Qt::Key_Return) {
            // The window handles the key itself and the list never sees it. For Return,
            // keyPressEvent() finds the list focused and selects its current row.
            keyPressEvent(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool MyMainWindow::event(QEvent* event) { return QWidget::event(event); }

void MyMainWindow::doPreferences() {
    NxPreferencesDialog dialog;
    NXPrompt::current()->runDialog(&dialog);
}

void MyMainWindow::checkForUpdate() {
    if (m_updateManager) m_updateManager->doUpdate(false);
}

// Opens the guide for the locale in the desktop's browser. There are two ways to fail: no file at
// all, which names the missing path, and no program to show it, which gives the path so the user
// can open it by hand.
void MyMainWindow::getUserGuide() {
    const QString docs = NXPaths::dataDir() + "/Docs/";
    // The English guide stands in should the Japanese one be missing.
    QString guide = docs + "UsersGuide_jp.html";
    if (!nxIsJapaneseLocale() || !QFileInfo::exists(guide)) guide = docs + "UsersGuide.html";
    const QString shown = QDir::toNativeSeparators(guide).toHtmlEscaped();
    if (!QFileInfo::exists(guide)) {
        NXPrompt::current()->richMessage(
            NXPrompt::Warning, tr("Users Guide"),
            nxRichText(tr("Users Guide Not Found"), tr("There is no file %1.").arg(shown)));
        return;
    }
    // openUrl() returns whether the request could be passed on, so the message below comes up just
    // when the desktop refused it.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(guide))) return;
    NXPrompt::current()->richMessage(
        NXPrompt::Information, tr("Users Guide"),
        nxRichText(
            tr("No Viewer For The Users Guide"),
            tr("This desktop has no program that shows web pages. Open the guide in a web browser:<br>%1")
                .arg(shown)));
}

void MyMainWindow::goToSupportUrl() {
    // The path is appended to the host as it stands, so a host stored in the settings has to come
    // without a slash at its end. The same holds for the other web actions.
    QDesktopServices::openUrl(nxIsJapaneseLocale() ? QUrl(webHost("JP_SUPPORT_URL", "http://support.example.jp") + "/")
                                                   : QUrl(webHost("WEB_URL", "http://www.nuvexlabs.com") + "/support"));
}

void MyMainWindow::goToProductUrl() {
    QDesktopServices::openUrl(
        nxIsJapaneseLocale() ? QUrl(webHost("JP_PRODUCT_URL", "http://www.example.co.jp") + "/products/jisya/nuvex/index.htm")
                             : QUrl(webHost("WEB_URL", "http://www.nuvexlabs.com") + "/vistrel"));
}

void MyMainWindow::goToTutorialUrl() {
    QDesktopServices::openUrl(nxIsJapaneseLocale()
                                  ? QUrl(webHost("JP_WEB_URL", "http://www.example.jp") + "/nuvex/tutorial.html")
                                  : QUrl(webHost("WEB_URL", "http://www.nuvexlabs.com") + "/tutorials/vistrel/"));
}

void MyMainWindow::goToGalleryUrl() {
    QDesktopServices::openUrl(QUrl(webHost("GALLERY_URL", "http://gallery.nuvexlabs.com") + "/keyword/vistrel"));
}

void MyMainWindow::goToForumUrl() {
    QDesktopServices::openUrl(QUrl(webHost("WEB_URL", "http://www.nuvexlabs.com") + "/forum/"));
}

void MyMainWindow::doAbout() {
    NXPrompt::current()->about(tr("About Nuvex Vistrel"),
                               tr("<h3>Nuvex Vistrel V1.2.0</h3><p>Copyright (C) Nuvex Labs. All rights reserved."));
}

void MyMainWindow::doChangeBGColor() {
    const QColor c = NXPrompt::current()->pickColor(Qt::gray, tr("Overlay Colour"));
    // An invalid colour means the choice was cancelled: the overlay and the stored setting stay as
    // they are.
    if (c.isValid()) {
        m_imageData->m_overlayColor[0] = uchar(c.red());
        m_imageData->m_overlayColor[1] = uchar(c.green());
        m_imageData->m_overlayColor[2] = uchar(c.blue());
        QSettings().setValue("BG_COLOR", c);
        // A refresh is asked for when either view shows mode 3; the second group counts only while
        // the window is split.
        if (m_previewGroup->checkedId() == 3 || (m_viewCount == 2 && m_preview2Group->checkedId() == 3)) {
            QRect all(0, 0, m_imageData->m_image_p->width(), m_imageData->m_image_p->height());
            emit requestUpdate(all);
        }
    }
    // The focus goes back to the window so that its single-key commands work again.
    setFocus(Qt::OtherFocusReason);
}

// ---- run modes, final apply and exit ---------------------------------------------------------

bool MyMainWindow::doPreProcessing(int runMode) {
    // Completes the start in one of three ways. Mode 1 shows the last used filter, mode 2 shows
    // the filter and values passed by the host, and any other mode leaves the host's values for
    // okClicked() to apply. False means the image data could not be prepared and the window has
    // closed itself.
    nxTrace("NQ-MainWindow::doPreProcessing()", "begin");
    if (runMode != 0 && !nxIsJapaneseLocale() && m_updateManager) m_updateManager->doUpdate(true);
    if (!m_imageData->doPreProc()) {
        resultCode = 1;
        // Must be set before close(), as closeEvent() ignores any other request to close.
        m_closing = true;
        close();
        return false;
    }
    if (runMode == 1) {
        useHostParams = false;
        if (filterList->count() > 0) {
            m_filterReady = false;
            const int row = storedFilterRow(filterList);
            guarded("NQ-MainWindow::doPreProcessing()", [&]() { filterAtIndexSelected(row); });
            // Set here as well, because a selection that threw part way may have left it false,
            // and callDoFilter() would then do nothing.
            m_filterReady = true;
            // The After view is lit from the start: it must show the selected filter's result,
            // not the photograph.
            callDoFilter();
        }
    } else if (runMode == 2) {
        useHostParams = false;
        m_filterReady = false;
        // A row the list does not have is ignored by filterAtIndexSelected(), and the filter
        // chosen in the constructor remains.
        guarded("NQ-MainWindow::doPreProcessing()", [&]() { filterAtIndexSelected(hostParams.filterRow); });
        m_filterReady = true;
        // After the selection, since that builds a new panel: values set earlier would go to the
        // old one.
        updateFEWithParams();
        guarded("NQ-MainWindow::doPreProcessing()", [&]() { m_imageData->doFilter(m_currentFilterFile); });
    } else {
        useHostParams = true;
    }
    // The state shown at start is the first history entry, as after a selection, so that the
    // first change can be undone.
    if (runMode != 0 && filterList->count() > 0) {
        // Request 0 empties the parameter history and request 1 adds the current state, so Undo
        // cannot lead back to steps of the start-up.
        emit requestUndoRedo(0);
        emit requestUndoRedo(1);
    }
    // Set last: with the flag on, the selections above would have applied the first preset or
    // reset the parameters, and in mode 2 the host's values would have had to compete with that.
    m_windowReady = true;
    nxTrace("NQ-MainWindow::doPreProcessing()", "end");
    return true;
}

void MyMainWindow::updateFEWithParams() {
    // The host's values go to the filter first and are then read back into hostParams, so the host
    // learns the values really used.
    nxUpdateFEWithParams(hostParams, m_filterModule);
    // What the filter held to its declarations goes back to the host as applied.
    nxHoldHostValues(&hostParams, m_filterModule);
}

void MyMainWindow::saveCurrentSettings() {
    // These groups are made for the window, hence the ownership flag; the same call also writes
    // the panel's values to hostParams.
    setCurrentGroups(
        nxSaveCurrentSettings(&hostParams, m_filterModule, filterList->currentRow(), m_currentFilterName),
        true);
}

// Replaces the current groups and frees the old ones if the window owned them. Groups from
// uiGroups() belong to the module and come with owned false; passing true for them would delete
// them under the module's panel. The groups passed in must not be the owned ones already in place.
void MyMainWindow::setCurrentGroups(const QMap<QString, NXFilterParamGroup*>& groups, bool owned) {
    if (m_ownsCurrentGroups) qDeleteAll(currentGroups);
    currentGroups = groups;
    m_ownsCurrentGroups = owned;
}

// Puts the result into the host's planes and closes the window. A download the user wants to keep,
// or a run still going on, makes it return with nothing changed. The view images are given up
// before the full-size run, so from then on the window can only close.
void MyMainWindow::okClicked() {
    nxTrace("NQ-MainWindow::okClicked()", "begin");
    if (!isOKToExit()) return;
    if (m_imageData->runInProgress()) return;
    busy();
    // A pending resize must not start a preview run while the window paints its progress.
    if (m_resizeTimer) m_resizeTimer->stop();
    // The full-size run and the copy take seconds on a large image: the window stays up with the
    // busy cursor and the progress bar until the result is in place.
    if (!m_effectApplied) showFinalProgress(tr("Applying the effect to the whole image ..."), 0);
    // Either the host's values go into the filter, or the panel's values go into hostParams for
    // the host to keep.
    if (useHostParams)
        updateFEWithParams();
    else
        saveCurrentSettings();
    m_imageData->setupIOImagesForFinalApply(true);
    // Nothing paints from the view images once they are released.
    for (NxImage* c : shownCanvases()) c->m_image = nullptr;
    // Their memory is free for the full-size run.
    for (int i = 0; i < m_viewCount; ++i) {
        delete m_viewImages[i];
        m_viewImages[i] = nullptr;
    }
    // The image data was given the first view image in the constructor; the pointer would dangle
    // after the deletion above.
    m_imageData->m_viewImage_p = nullptr;
    if (!m_effectApplied) {
        // Starts as a failure, so a run that throws cannot be taken for a good one.
        int code = NXFS_FUNC_FAILED;
        const bool ran = guarded("NQ-MainWindow::okClicked()", [&]() { code = m_imageData->runModule(m_currentFilterFile); });
        if (ran && code == 1) showFinalProgress(tr("Writing the result into the image ..."), 100000);
        // A failed run leaves the host's image as it was.
        if (ran && code == 1 && m_imageData->copyNXPImageOutToIn()) {
            resultCode = 0;
        } else {
            nxTrace("NQ-MyImageData::doFilter() - Error ", code);
            resultCode = -1;
            // A filter whose script had to be stopped tells the host why.
            if (m_module) failureText = m_module->scriptStopReason().toStdString();
        }
    } else {
        // Apply has already written the result into the planes, and no preview has run since; a
        // second run would apply the effect twice.
        resultCode = 0;
    }
    idle();
    writeSettings();
    m_closing = true;
    close();
}

void MyMainWindow::showFinalProgress(const QString& text, int value) {
    if (!isVisible()) return;  // run mode 0: nobody is looking
    updateStatusTip(text, true);
    // With m_progressShown set, doProgressProc() has the bar in use, and its range and value are
    // left alone.
    if (!m_progressShown) {
        m_progressBar->setRange(0, 100000);
        m_progressBar->setValue(value);
        m_progressBar->show();
    }
    // Lets the window paint, but holds back clicks and keys, so OK or Cancel cannot be pressed
    // again in the middle of the final run.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The settings are stored on Cancel too, so the window's place and the chosen filter survive even
// though the image is not changed.
void MyMainWindow::cancelClicked() {
    if (!isOKToExit()) return;
    writeSettings();
    resultCode = 1;
    m_closing = true;
    close();
}

// Tells whether the window may close. With no manager or no download under way the answer is yes
// at once; otherwise the user is asked, and a yes also stops the download.
bool MyMainWindow::isOKToExit() {
    if (!m_updateManager || !m_updateManager->m_downloading) return true;
    // A download that ends while this is asked takes the question with it; the window stays, so
    // what the end of the download offers can be answered.
    if (!NXPrompt::current()->confirmUntil("Downloading updates",
                                           tr("The plug-in is downloading updates, exiting the plug-in now "
                                              "will abort the download.\nDo you want "
                                              "to stop the download and exit the plug-in now?"),
                                           false, m_updateManager, SIGNAL(downloadStopped())))
        return false;
    m_updateManager->autoUpd_cancelled();
    return true;
}

// A close request is accepted only after m_closing was set, which the OK, Cancel and failed start
// paths here do before they call close(). A request from the window manager alone is ignored, so
// resultCode is decided first.
void MyMainWindow::closeEvent(QCloseEvent* event) {
    if (m_closing)
        event->accept();
    else
        event->ignore();
}

// Receives the window's own keys, also those eventFilter() takes away from the effect list.
void MyMainWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Equal:
        case Qt::Key_Plus:
            zoomIn();
            return;
        case Qt::Key_Minus:
            zoomOut();
            return;
        case Qt::Key_BracketLeft:
        case Qt::Key_BracketRight: {
            // Only "]" stops at 100; "[" steps down from any size the panels allow.
            const bool smaller = event->key() == Qt::Key_BracketLeft;
            // Steps of 5, with 10 as the smallest: 100 goes down to 95, while 15 and 14 both go to
            // 10. Upwards 90 gives 95, and 98 gives 100.
            const int size =
                smaller ? (m_brushSize - 5 <= 9 ? 10 : m_brushSize - 5) : qMin(m_brushSize + 5, 100);
            // Code 8 carries the brush size to the filter's panel, and setBrushSize() follows for
            // the window's own side; the two have to stay equal.
            m_filterModule->updateParamValue(m_maskToolGroup, m_maskToolParam, 8, size);
            setBrushSize(size);
            return;
        }
        case Qt::Key_Return:
            if (filterList->hasFocus()) {
                guarded("NQ-MainWindow::keyPressEvent()", [&]() { filterAtIndexSelected(filterList->currentRow()); });
                return;
            }
            break;
        case Qt::Key_S:
            // Goes through the button, so the key does nothing while the button is disabled, as it
            // is once 99 snapshots exist.
            m_snapButton->click();
            return;
        default:
            break;
    }
    // QWidget and not QDialog gets the rest, so the dialog's own treatment of Return and Esc does
    // not come into play; Esc works as the shortcut of the Cancel button.
    QWidget::keyPressEvent(event);
}

void MyMainWindow::keyReleaseEvent(QKeyEvent* event) { QWidget::keyReleaseEvent(event); }

void MyMainWindow::handleKeyPressEvent(QKeyEvent* event) { keyPressEvent(event); }

// While the space bar is held, the mouse pans and the first view shows Before in place of After;
// the release undoes both. It returns whether the key was used, so false leaves it to the caller.
bool MyMainWindow::spaceKey(bool pressed) {
    if (!spaceKeyEnabled) return false;
    if (pressed) {
        // A held key repeats its press. Only the first one may save the tool, or the panning mode
        // would be saved over the tool to return to.
        if (!m_spaceHeld) {
            if (m_viewModes[0] == 3) m_beforeButton->click();
            saveToolState();
            setMouseMode(4);
            if (m_filterModule->filterInfo().zoomSupport != 3)
                updateStatusTip(tr("Pan image by moving the mouse while holding down the space bar. "), false);
            for (NxImage* c : shownCanvases()) c->setMyCursor(4, -1);
        }
    } else {
        if (m_viewModes[0] == 0 && m_viewCount == 1) m_afterButton->click();
        restoreToolState();
    }
    m_spaceHeld = pressed;
    return true;
}

// ---- filter list and selection ---------------------------------------------------------------

void MyMainWindow::createFilterItems() {
    auto* label = new QLabel("E F F E C T S", this);
    filterList = new QListWidget(this);
    filterList->setSpacing(3);
    filterList->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    filterList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    filterList->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    filterList->setMouseTracking(true);
    filterList->setMinimumSize(200, 100);
    filterList->setFixedWidth(240);
    filterList->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    filterList->setToolTip(tr("Displays all installed effects. Click on an effect to select it."));
    filterList->installEventFilter(this);
    label->setBuddy(filterList);
    m_filterListLayout = new QVBoxLayout;
    m_filterListLayout->addWidget(label);
    m_filterListLayout->addWidget(filterList);
    // itemClicked comes from a mouse click and not from a change of the current row. Code that
    // moves the highlight with setCurrentRow() or setCurrentItem() therefore has to select the
    // filter itself.
    connect(filterList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        guarded("NQ-MainWindow::filterItemSelected()", [&]() { filterItemSelected(item); });
    });
}

void MyMainWindow::showFilters() {
    // The row's text is the map's key; filterItemSelected() finds the filter's file by it, so the
    // text must not be altered for display.
    for (auto it = m_filterMap.begin(); it != m_filterMap.end(); ++it) filterList->addItem(it.key());
    fitFilterListWidth();
}

// Makes the list wide enough for its longest name, 240 at the least, and gives the preset list the
// same width. With a spacing of 3, a frame of 1 and a scroll bar of 16, a name 230 wide needs 230
// + 6 + 12 + 2 + 16 = 266; one 150 wide needs 186 and gets 240.
void MyMainWindow::fitFilterListWidth() {
    const QFontMetrics fm(filterList->font());
    int text = 0;
    for (int i = 0; i < filterList->count(); ++i)
        text = qMax(text, fm.horizontalAdvance(filterList->item(i)->text()));
    // Item padding and spacing, the frame, and the vertical scroll bar the list may show.
    const int needed = text + 2 * filterList->spacing() + 12 + 2 * filterList->frameWidth() +
                       filterList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, filterList);
    const int width = qMax(240, needed);
    filterList->setFixedWidth(width);
    if (m_presets && m_presets->presetList()) m_presets->presetList()->setFixedWidth(width);
}

void MyMainWindow::filterAtIndexSelected(int idx) {
    if (idx < 0 || idx >= filterList->count()) return;
    filterItemSelected(filterList->item(idx));
}

// Makes an effect the current one. In order: a new empty panel, the filter's set-up and controls,
// the search for a mask tool, the mask of that kind, and the presets. Once the window is ready it
// also applies the first preset, or resets the parameters if there is none, and starts a new
// history. Loading presets deletes the old preset items, so a caller must not use one afterwards.
void MyMainWindow::filterItemSelected(QListWidgetItem* item) {
    if (!item) return;
    m_currentTool = -1;
    // Deleting the frame also deletes the old filter's controls, which are its children.
    delete m_panelFrame;
    m_panelFrame = nullptr;
    delete m_panelLayout;
    m_panelLayout = nullptr;
    m_panelLayout = new QVBoxLayout;
    m_panelLayout->setContentsMargins(3, 3, 3, 3);
    m_panelLayout->setAlignment(Qt::AlignTop);
    m_panelFrame = new QFrame(this);
    m_panelFrame->setFrameShape(QFrame::StyledPanel);
    m_panelLayout->addWidget(m_panelFrame, 0);
    // A widget that already has a layout does not take another, so the old one has to go first.
    delete m_panelHolder->layout();
    m_panelHolder->setLayout(m_panelLayout);

    m_currentFilterName = item->data(Qt::DisplayRole).toString();
    m_currentFilterFile = m_filterMap.value(m_currentFilterName, QFileInfo());
    // The info, the controls and the groups read below belong to the filter set up here.
    m_filterModule->setupFilter(m_currentFilterFile);
    const NXFilterInfo info = m_filterModule->filterInfo();
    filterList->setToolTip(info.about);
    // Held false during the zoom change, so that callDoFilter() turns away a run the changed view
    // may ask for.
    m_filterReady = false;
    if (info.zoomSupport == 3)
        zoomFit();
    else
        zoomChanged();
    m_filterReady = true;
    m_progress = {100000, 100000, progProc, static_cast<NxProgressSink*>(this), 0};
    // The module gets the address of a member, not of a local copy, so it stays valid as long as
    // the window.
    m_filterModule->setProgressBar(&m_progress);
    auto* frameLayout = new QVBoxLayout(m_panelFrame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    m_filterModule->getFilterUI(m_panelFrame, frameLayout, 210);
    if (!m_windowReady) {
        QRect r = firstCanvas()->getViewImageRect();
        m_imageData->setInRectDec(r, firstCanvas()->getViewImageDec());
    }
    setCurrentGroups(m_filterModule->uiGroups(), false);
    // Closes the mask group of the previous filter, so it has to come before the search below
    // overwrites m_maskToolGroup.
    if (m_maskPanelState > 0) onFilterUIGroupChanged(m_maskToolGroup, false);
    m_maskPanelState = 0;
    m_hasMaskTools = false;
    // Takes the first mask tool in the order of group and parameter names. The sorted map holds
    // pointers into the group's own parameters, which outlive it.
    for (auto g = currentGroups.begin(); g != currentGroups.end() && !m_hasMaskTools; ++g) {
        if (!g.value()) continue;
        QMap<QString, const NXFilterParamDetails*> byName;
        for (const auto& d : g.value()->params) byName[d.name] = &d;
        for (auto p = byName.begin(); p != byName.end(); ++p) {
            const QString type = p.value()->type;
            if (type == "masktools" || type == "smartmasktool") {
                m_maskToolGroup = g.key();
                m_maskToolParam = p.key();
                m_maskToolType = type;
                m_hasMaskTools = true;
                break;
            }
        }
    }
    // Set before the kind is chosen, and also when the filter has no mask tool, so that the image
    // data does not keep the answer of the previous filter.
    m_imageData->m_keepCutMask = m_hasMaskTools && m_maskToolType == "masktools";
    if (m_hasMaskTools) {
        // A keep and cut mask is no depth map, nor the other way round: each kind has its own.
        m_maskReady = m_imageData->useMaskKind(
            m_imageData->m_keepCutMask ? MyImageData::KeepCutMaskKind : MyImageData::DepthMapKind,
            m_maskReady);
        // The new panel starts with its own defaults; code 8 gives it the window's brush size, and
        // below 9 gives it the brush value and 11 the strength.
        m_filterModule->updateParamValue(m_maskToolGroup, m_maskToolParam, 8, m_brushSize);
        if (m_maskToolType == "smartmasktool") {
            // No map yet: all far, in the map shown and saved as in the mask the filter reads.
            if (!m_maskReady) m_imageData->resetMaskTo(255);
            m_filterModule->updateParamValue(m_maskToolGroup, m_maskToolParam, 9, m_brushValue);
            m_filterModule->updateParamValue(m_maskToolGroup, m_maskToolParam, 11, m_imageData->m_paintStrength);
        } else if (!m_trimapInitialised) {
            // Unpainted, unless a mask was loaded before: the strokes then go on from it.
            QImage* from = m_imageData->m_brush_p;
            QImage* to = m_imageData->m_alpha_p;
            // With a mask in place the alpha is copied into the brush image. Otherwise the brush
            // is filled with 127 and copied into the alpha. Both end up equal, which the first
            // stroke relies on.
            if (m_maskReady)
                std::swap(from, to);
            else
                from->fill(127);
            for (int y = 0; y < m_height; ++y) std::memcpy(to->scanLine(y), from->constScanLine(y), m_width);
            // Done once: a later selection of a keep and cut filter finds the strokes made so far.
            m_trimapInitialised = true;
        }
        // The new panel's undo and redo start disabled; the mask in place may have a history.
        updateButtonsEnable();
    }
    m_imageData->setupIOImages();
    // The user's own folder of the filter, made when missing; its name is made safe there.
    const QString folder = NxPresets::userPresetsFolder(m_currentFilterName);
    const int n = m_presets->loadPresets(folder, "NuvexVistrel", m_currentFilterName);
    if (m_windowReady) {
        m_presets->updatePresetThumbs();
        // The history is emptied before the new filter's values are set and gets its first entry
        // after them, so Undo stops at this filter's starting values instead of feeding it those
        // of the previous one.
        emit requestUndoRedo(0);
        m_imageData->setupIOImages();
        if (n >= 1)
            applyFirstPreset();
        else
            doResetAll();
        gotoPreviewMode();
        emit requestUndoRedo(1);
    }
    provideMaskTip();
}

// Remembers which parameter asked for a point and switches the mouse to mode 11; the next click
// arrives in onPositionSelected(), which writes the value there.
void MyMainWindow::onSelectCenter(QString groupName, QString paramName) {
    m_centerGroup = groupName;
    m_centerParam = paramName;
    setMouseMode(11);
    updateStatusTip(tr("Click on image to Make a selection of the focus center. "), false);
    for (NxImage* c : shownCanvases()) c->setMyCursor(11, -1);
}

// Handles a click for one of two requests: reading a depth for the brush, or placing a filter's
// point. The position is in image coordinates.
void MyMainWindow::onPositionSelected(QPoint& pos) {
    QImage* trimap = m_imageData->m_trimap_p;
    // One pixel of the depth map: its index is its grey level.
    const int g = trimap && trimap->rect().contains(pos) ? trimap->pixelIndex(pos) : 0;
    // A depth pick goes first and ends here: it changes the brush value in the panel, not the
    // picture, so no run and no history entry are needed.
    if (m_pickDepth) {
        m_pickDepth = false;
        m_filterModule->updateParamValue(m_maskToolGroup, m_maskToolParam, 9, g);
        m_currentTool = m_savedTool;
        restoreToolState();
        clearStatusTip();
        return;
    }
    // This one parameter takes a grey level of the depth map, for example FOCUS(128); a click
    // outside the map gives 0. Any other takes fractions of the image size: (250, 600) in an image
    // of 1000 x 800 gives POS(0.25, 0.75).
    if (m_centerParam == "Select Focal Plane") {
        m_filterModule->updateParamValue(m_centerGroup, m_centerParam, QString("FOCUS(%1)").arg(QString::number(g, 'g', 6)));
    } else {
        const double x = double(pos.x()) / m_width, y = double(pos.y()) / m_height;
        m_filterModule->updateParamValue(m_centerGroup, m_centerParam,
                                       QString("POS(%1, %2)").arg(QString::number(x, 'g', 6), QString::number(y, 'g', 6)));
    }
    clearStatusTip();
    guarded("NQ-MainWindow::onPositionSelected()", [&]() { m_imageData->doFilter(m_currentFilterFile); });
    // A placed point is a change Undo takes back, as a slider's is.
    emit requestUndoRedo(1);
    gotoPreviewMode();
    // One click places one point; afterwards the mouse is back in mode 0.
    setMouseMode(0);
    for (NxImage* c : shownCanvases()) c->setMyCursor(0, -1);
}

// Adds or removes the effects whose names start with the group's name.
void MyMainWindow::updateFilterList(QString group, bool checked) {
    if (!checked) {
        // From the last row to the first, because taking a row out moves up those below it.
        // takeItem() hands the item over, so it is deleted here.
        for (int r = filterList->count() - 1; r >= 0; --r)
            if (filterList->item(r)->text().startsWith(group)) delete filterList->takeItem(r);
        return;
    }
    // The group goes in front of the first row whose initial is greater than its own: "Camera"
    // lands before a row starting with "Lens". With no such row it goes to the end. r then moves
    // on with each insertion and so keeps the map's order.
    int r = filterList->count();
    for (int i = 0; i < filterList->count(); ++i) {
        const QString t = filterList->item(i)->text();
        if (!t.isEmpty() && !group.isEmpty() && t.left(1) > group.left(1)) {
            r = i;
            break;
        }
    }
    for (auto it = m_filterMap.begin(); it != m_filterMap.end(); ++it)
        if (it.key().startsWith(group)) filterList->insertItem(r++, it.key());
    fitFilterListWidth();
}

namespace {
// The place of each name is used by the four handlers below. updateFilterList() compares initials
// alone, so the categories need different ones.
const char* const kCategories[4] = {"Bokeh", "Camera", "Filter", "Lens"};
}

// When the current filter's category is hidden, its presets go as well, as they would belong to an
// effect no longer listed. The other three handlers do the same for theirs.
void MyMainWindow::onBokehChkBoxClicked(bool checked) {
    if (!checked && m_currentFilterName.startsWith(kCategories[0])) m_presets->clearPresets();
    updateFilterList(kCategories[0], checked);
}
void MyMainWindow::onCameraChkBoxClicked(bool checked) {
    if (!checked && m_currentFilterName.startsWith(kCategories[1])) m_presets->clearPresets();
    updateFilterList(kCategories[1], checked);
}
void MyMainWindow::onFilterChkBoxClicked(bool checked) {
    if (!checked && m_currentFilterName.startsWith(kCategories[2])) m_presets->clearPresets();
    updateFilterList(kCategories[2], checked);
}
void MyMainWindow::onLensChkBoxClicked(bool checked) {
    if (!checked && m_currentFilterName.startsWith(kCategories[3])) m_presets->clearPresets();
    updateFilterList(kCategories[3], checked);
}

// ---- window-driven runs and progress ---------------------------------------------------------

void MyMainWindow::busy() { setCursor(Qt::BusyCursor); }
// The window's cursor is set and unset, not stacked, so one call ends any number of busy() calls.
void MyMainWindow::idle() { unsetCursor(); }

// Runs the current filter for the preview. It returns 1 without a run while a selection is under
// way, -1 when the run threw, and otherwise the code of doFilter().
int MyMainWindow::callDoFilter() {
    if (!m_filterReady) return 1;
    busy();
    int rc = 0;
    if (!guarded("NQ-MainWindow::callDoFilter()", [&]() { rc = m_imageData->doFilter(m_currentFilterFile); })) rc = -1;
    // Only a run still under way restores the cursor when it ends: a failed or completed run,
    // or one refused by a block, leaves no one else to.
    if (rc != 0 || !m_imageData->runInProgress()) idle();
    return rc;
}

void MyMainWindow::handleFilterUIChanged() {
    // The cursor stays busy until the module's run ends; the handlers of filterProcessingDone and
    // filterDone call idle().
    busy();
    emit requestUndoRedo(1);
}

void MyMainWindow::onFilterDone() {
    idle();
    // The preview now shows something newer than the last Apply, so OK has to run the filter on
    // the full image again.
    m_effectApplied = false;
}

void MyMainWindow::doViewChanged() {
    nxTrace("NQ-MainWindow::doViewChanged()", "begin");
    // A moved or zoomed view needs a run only if the result is on show, in the first view or, when
    // split, in the second.
    if (m_windowReady && (m_viewModes[0] == 3 || (m_viewCount == 2 && m_viewModes[1] == 3))) callDoFilter();
    nxTrace("NQ-MainWindow::doViewChanged() - end", m_windowReady);
}

void MyMainWindow::evaluateFilterForZooming() {
    if (m_filterModule && m_filterModule->filterInfo().zoomSupport == 3)
        for (QPushButton* b : {zoomOutButton, zoomInButton, zoomFitButton, zoom100Button}) b->setEnabled(false);
}

// Runs the filter on the full image and writes the result into it, with the window staying open
// for further effects. Afterwards the image data is set up for previews again, whether the run
// worked or not.
void MyMainWindow::doApplyEffect() {
    if (m_imageData->runInProgress()) return;
    busy();
    m_imageData->setupIOImagesForFinalApply(false);
    // Keeps the failure code if the run throws, as guarded() then returns without setting it.
    int rc = NXFS_FUNC_FAILED;
    guarded("NQ-MainWindow::doApplyEffect()", [&]() { rc = m_imageData->runModule(m_currentFilterFile); });
    // Only a result that reached the image counts as applied, so OK after a failed Apply runs
    // the filter again instead of reporting the unchanged planes as done.
    m_effectApplied = rc == 1 && m_imageData->copyNXPImageOutToIn();
    if (m_effectApplied) {
        resultCode = 0;
    } else {
        nxTrace("NQ-MyImageData::doFilter() - Error ", rc);
        resultCode = -1;
        // A run that worked but whose result could not be copied counts as failed too, so the hint
        // that the effect was applied does not appear.
        rc = rc == 1 ? -1 : rc;
        // The full-size output of a failed run is of no use and large.
        m_imageData->releaseFinalOutput();
    }
    m_imageData->setupIOImages();
    m_module->globalUndo(false);
    // The mask history is made anew after the image has taken on the result.
    m_imageData->recreateMaskHist();
    doProgressProc(100000, 100000);
    if (rc == 1) provideTip(4);
    idle();
}

// Shows one progress report. The first report of a run sets the range and shows the bar, and the
// one that reaches the maximum hides it, so a run has to end with a final report. Exceptions stop
// here, because the caller may be an engine in the middle of its work.
void MyMainWindow::doProgressProc(long cur, long max) {
    try {
        if (!m_progressShown) {
            m_progressShown = true;
            m_progressBar->setRange(0, int(max));
            m_progressBar->show();
        }
        m_progressBar->setValue(int(cur));
        // Timers and repaints are served during a run, user input is not. A timer that fires here
        // can reach the window's own slots, which is why okClicked() stops the resize timer first.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (cur >= max) {
            m_progressShown = false;
            m_progressBar->hide();
        }
    } catch (...) {
    }
}

void MyMainWindow::updateProgressBar(int portion, int total) { doProgressProc(portion, total); }

// Shows the progress of the analysis before the window appears. It returns 0 once the user has
// cancelled and 1 otherwise. The dialog is made on the first report that is not yet complete and
// may serve several phases.
int MyMainWindow::doPreProgressProc(long cur, long max, bool closeIt) {
    if (m_preDialog && m_preDialog->wasCanceled()) {
        delete m_preDialog;
        m_preDialog = nullptr;
        return 0;
    }
    // A completed phase keeps the dialog unless closeIt is set. After 100 of 100 with closeIt
    // false, a report of 10 of 40 changes the range to 0 to 40, and the one after it moves the bar
    // again.
    if (cur >= max) {
        if (!m_preDialog || !closeIt) {
            m_prePhaseEnded = true;
            return 1;
        }
        delete m_preDialog;
        m_preDialog = nullptr;
        return 1;
    }
    if (!m_preDialog) {
        m_preDialog = new QProgressDialog;
        m_preDialog->setWindowFlags(Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        m_preDialog->setWindowTitle("Nuvex Plug-in Pre-processing");
        m_preDialog->setLabelText("The plug-in is analyzing the image ...");
        m_preDialog->setFixedWidth(480);
        m_preDialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_preDialog->setRange(0, int(max));
        m_preDialog->setModal(true);
        m_preDialog->show();
        m_preDialog->raise();
    }
    if (!m_prePhaseEnded) {
        m_preDialog->setValue(int(cur));
    } else {
        m_preDialog->setRange(0, int(max));
        m_prePhaseEnded = false;
    }
    return 1;
}

void MyMainWindow::showUserInfo(QString text) { updateStatusTip(text, true); }

// With show false the text changes but a hidden label stays hidden.
void MyMainWindow::updateStatusTip(QString text, bool show) {
    m_statusLabel->setText(text);
    fitStatusText();
    if (show) m_statusLabel->setVisible(true);
}

// Fits the hint into what the bottom bar has left, at 12 points down to 9, and wraps it if that is
// still too wide.
void MyMainWindow::fitStatusText() {
    if (!m_statusLabel || !m_bottomBar) return;
    const QString text = m_statusLabel->text();
    // What the bar keeps for the menu, the progress bar and the OK and Cancel buttons.
    const QLayout* bar = m_bottomBar->layout();
    const int spacing = bar ? qMax(0, bar->spacing()) : 6;
    const int margins = bar ? bar->contentsMargins().left() + bar->contentsMargins().right() : 0;
    // With 1000 inside the bar, margins of 24, three buttons of 92 and a spacing of 6, the room is
    // 1000 - 24 - 276 - 36 = 664; a visible progress bar of 200 leaves 458.
    int room = m_bottomBar->contentsRect().width() - margins - m_menuButton->width() - m_cancelButton->width() -
               m_okButton->width() - 6 * spacing;
    if (m_progressBar->isVisible()) room -= m_progressBar->width() + spacing;
    QFont f;
    f.setItalic(true);
    int points = 12;
    f.setPointSize(points);
    while (points > 9 && QFontMetrics(f).horizontalAdvance(text) > room) f.setPointSize(--points);
    m_statusLabel->setFont(f);
    // Still too long at the smallest size: two lines instead of a hint cut in mid-sentence.
    const bool wrap = QFontMetrics(f).horizontalAdvance(text) > room;
    m_statusLabel->setWordWrap(wrap);
    // Never below 100, so that a very narrow bar, where the room may even be negative, still gives
    // a usable width for wrapping.
    const int width = qMax(room, 100);
    // Both limits are equal when the text wraps, which fixes the width; for a text on one line
    // they are opened again, or the next hint would inherit them.
    m_statusLabel->setMinimumWidth(wrap ? width : 0);
    m_statusLabel->setMaximumWidth(wrap ? width : QWIDGETSIZE_MAX);
    // The bar grows to the lines the hint takes.
    m_statusLabel->setMinimumHeight(
        wrap ? QFontMetrics(f).boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, text).height() : 0);
}

void MyMainWindow::clearStatusTip() { m_statusLabel->clear(); }

void MyMainWindow::doRandParams() {
    nxTrace("NQ-MainWindow::doRandParams()", "begin");
    nxTrace("NQ-MainWindow::doRandParams()", "end");
}

void MyMainWindow::doSliderChange(NxSlider*) {
    nxTrace("NQ-MainWindow::doSliderChange()", "begin");
    nxTrace("NQ-MainWindow::doSliderChange()", "end");
}

// ---- parameter history and snapshots ---------------------------------------------------------

void MyMainWindow::undoToolButtonClicked() { emit requestUndoRedo(2); }
void MyMainWindow::redoToolButtonClicked() { emit requestUndoRedo(3); }

// The status is a pair of bits: 1 means Undo is possible, 2 means Redo is, and 3 means both.
void MyMainWindow::setEnableUndoReDo(int histStatus) {
    m_histStatus = histStatus;
    updateParamUndoRedoButtons();
}

void MyMainWindow::updateParamUndoRedoButtons() {
    m_undoButton->setEnabled(m_histStatus & 1);
    m_redoButton->setEnabled(m_histStatus & 2);
    firstCanvas()->m_mouseMode = m_mouseMode;
}

// The number shown counts from 1, the index from 0: the first snapshot reads Snap-1.
void MyMainWindow::setSnapText() { m_snapButton->setText(tr("Snap-") + QString::number(m_currentSnapshot + 1)); }

// Stores the current parameters, the filter's name and its centre at the end of the list,
// whichever snapshot was shown before, and makes the new one current. At 99 snapshots the button
// is disabled and further calls do nothing.
void MyMainWindow::captureSnapshot() {
    if (m_snapshots.size() >= 99) return;
    Snapshot snap;
    // A copy that belongs to the snapshot: later changes in the panel do not reach it, and the
    // destructor frees it.
    snap.groups = m_filterModule->uiGroupsSnapshot();
    snap.filter = m_currentFilterName;
    if (m_module) snap.centre = m_module->centreState();
    m_snapshots.append(snap);
    if (m_snapshots.size() >= 99) m_snapButton->setEnabled(false);
    m_currentSnapshot = m_snapshots.size() - 1;
    setSnapText();
    // Also enabled with a single snapshot, because gotoPrevSnap() then applies that one again.
    m_prevButton->setEnabled(m_currentSnapshot >= 1 || m_snapshots.size() == 1);
    m_nextButton->setEnabled(false);
}

// Puts the stored values into the current filter's panel, runs it and records the step, so Undo
// leads back to the values before. The filter itself is not switched. The index must be within the
// list.
void MyMainWindow::applySnapshot(int index) {
    const Snapshot& snap = m_snapshots[index];
    m_filterModule->updateUIGroups(snap.groups);
    // Another filter's centre means nothing here.
    if (m_module && snap.filter == m_currentFilterName) m_module->restoreCentreState(snap.centre);
    callDoFilter();
    emit requestUndoRedo(1);
}

void MyMainWindow::gotoNextSnap() {
    if (m_currentSnapshot + 1 >= m_snapshots.size()) return;
    ++m_currentSnapshot;
    if (m_currentSnapshot == m_snapshots.size() - 1) m_nextButton->setEnabled(false);
    m_prevButton->setEnabled(true);
    setSnapText();
    applySnapshot(m_currentSnapshot);
}

// With several snapshots it goes one back and stops at the first: from index 2 to 1 to 0, where
// the button is disabled.
void MyMainWindow::gotoPrevSnap() {
    if (m_snapshots.isEmpty()) return;
    if (m_snapshots.size() == 1) {
        applySnapshot(0);
        return;
    }
    if (m_currentSnapshot < 1) return;
    // The index moves before the buttons and the text are brought up to date, since setSnapText()
    // reads it.
    --m_currentSnapshot;
    if (m_currentSnapshot == 0) m_prevButton->setEnabled(false);
    m_nextButton->setEnabled(true);
    setSnapText();
    applySnapshot(m_currentSnapshot);
}

void MyMainWindow::issueSnapshotCmd() {
    emit paramsChanged();
    emit requestUndoRedo(1);
    // Leaves the Before view, in which a changed parameter would not be seen.
    if (m_viewModes[0] == 0) m_afterButton->click();
}

// Returns the mask, the picked points and the parameters to their starting values. The masks come
// first, so that the filter's input is set up from the cleared ones before globalUndo() resets the
// parameters.
void MyMainWindow::doResetAll() {
    nxTrace("NQ-MainWindow::doResetAll()", "begin");
    const bool depthMap = m_hasMaskTools && m_maskToolType == "smartmasktool";
    if (depthMap) {
        // The depth map starts again as on the filter's first selection, and with its group open
        // as the group's first opening seeds it: the view, the file and the filter get one map.
        m_imageData->resetMaskTo(255);
        // The history is emptied and begins again with the reset map, so Undo does not bring back
        // the map just cleared.
        m_imageData->trimapHistoryRequest(0);
        m_imageData->trimapHistoryRequest(1);
        // Cleared ahead of the seed, so the test at the end tells whether a map has become ready
        // since then and picks the hint for it.
        m_maskReady = false;
        if (m_maskPanelState == 1)
            guarded("NQ-MainWindow::doResetAll(), seed", [&]() { m_imageData->initMask(); });
        // After the seed, so that the filter gets the map as it now stands.
        m_filterModule->setMaskQImage(m_imageData->m_trimap_p, m_maskToolGroup);
    } else if (m_hasMaskTools) {
        // The cleared keep and cut mask is 255 in the alpha and 0 in the trimap; the two are not
        // meant to be equal here.
        m_imageData->m_alpha_p->fill(255);
        m_imageData->m_trimap_p->fill(0);
        // Keep and cut strokes go on from the brush image: from the reset mask, not from the
        // strokes it cleared.
        if (m_imageData->m_keepCutMask && m_imageData->m_brush_p) m_imageData->m_brush_p->fill(255);
        m_filterModule->setMaskQImage(m_imageData->m_trimap_p, m_maskToolGroup);
        m_maskReady = false;
    }
    m_imageData->setupIOImages();
    // Ahead of globalUndo(), so the middle is already recorded when the parameters are reset.
    resetFocusPoints();
    guarded("NQ-MainWindow::doResetAll()", [&]() { m_module->globalUndo(true); });
    emit requestUndoRedo(1);
    if (depthMap) {
        if (m_maskPanelState == 1 && m_maskReady)
            provideTip(6);
        else
            provideMaskTip();
    }
    nxTrace("NQ-MainWindow::doResetAll()", "end");
}

namespace {

// The most recent points a filter reads (a dual focus reads two): what Reset All puts back.
const int kFocusPoints = 2;

// The filters that read the point picked before the newest besides it.
bool readsTwoPoints(const QString& filter) { return filter == QLatin1String("Lens - Dual Focus"); }

// The same form as onPositionSelected() writes, with six significant digits: 0.5 and 0.25 give
// POS(0.5, 0.25).
QString positionText(double x, double y) {
    return QString("POS(%1, %2)").arg(x, 0, 'g', 6).arg(y, 0, 'g', 6);
}

}  // namespace

// Looks through the groups for parameters of the type centerselect and writes the middle of the
// image to each of them twice.
void MyMainWindow::resetFocusPoints() {
    // The middle, recorded as often as a filter reads points: where every filter starts, and a
    // dual focus sees no two points picked and takes its own pair.
    const QMap<QString, NXFilterParamGroup*> groups = m_filterModule->uiGroups();
    for (auto g = groups.constBegin(); g != groups.constEnd(); ++g) {
        if (!g.value()) continue;
        // A copy, because updateParamValue() may change the group's own parameters while the loop
        // walks over them.
        const QMap<QString, NXFilterParamDetails> params = g.value()->params;
        for (const NXFilterParamDetails& d : params) {
            if (d.type != QLatin1String("centerselect")) continue;
            for (int i = 0; i < kFocusPoints; ++i)
                m_filterModule->updateParamValue(g.key(), d.name, positionText(0.5, 0.5));
        }
    }
}

// Gives the picked points in the form updateParamValue() takes: two for the dual focus filter, one
// for others. The list is empty without a module, a script object or an image size.
QStringList MyMainWindow::focusPointTexts() {
    if (!m_module || !m_module->scriptObject() || m_width < 1 || m_height < 1) return QStringList();
    NXEffect* nx = m_module->scriptObject();
    // As they were placed, not in the whole percent the scripts read; the middle where none was.
    QStringList texts;
    for (int i = 0; i < (readsTwoPoints(m_currentFilterName) ? 2 : 1); ++i) {
        const QPointF p = nx->previousCenterFraction(i);
        texts << positionText(p.x(), p.y());
    }
    return texts;
}

// ---- presets ---------------------------------------------------------------------------------

void MyMainWindow::updateFEWithPresetParams(PresetItem* item) {
    if (item) nxApplyPresetValues(item, m_filterModule);
}

// The values go in first, then the filter runs and After is shown; the history entry comes last,
// so that it holds the preset's values.
void MyMainWindow::applyPreset(QListWidgetItem* item) {
    nxTrace("NQ-MainWindow::applyPreset()", "begin");
    updateFEWithPresetParams(static_cast<PresetItem*>(item));
    callDoFilter();
    gotoPreviewMode();
    emit requestUndoRedo(1);
    nxTrace("NQ-MainWindow::applyPreset()", "end");
}

// Serves a fresh selection. Unlike applyPreset() it neither switches the view nor records a step,
// as filterItemSelected() does both once it returns.
void MyMainWindow::applyFirstPreset() {
    QListWidget* list = m_presets->presetList();
    if (!list || list->count() < 1) return;
    // The cast is not checked, so the preset list must hold nothing but PresetItem rows.
    auto* item = static_cast<PresetItem*>(list->item(0));
    updateFEWithPresetParams(item);
    list->setCurrentItem(item);
    callDoFilter();
}

int MyMainWindow::loadPresetsForFilter(QString filter) {
    // Reads from the common presets root, where a selection reads from the filter's own folder
    // below it.
    return m_presets->loadPresets(m_presetsRoot, "NuvexVistrel", filter);
}

// Applies a preset that may belong to another filter, selecting that filter first if needed. In a
// visible window this ends in a preview; with host parameters and no window on show, the full
// image is processed directly.
void MyMainWindow::applyPresetSilent(QListWidgetItem* item) {
    if (!item) return;
    auto* preset = static_cast<PresetItem*>(item);
    // The preset's filter becomes the current filter: its own, or the one its list was loaded
    // for (a preset read from a file does not name it). Selecting a filter reloads the preset
    // list, which deletes the item, so its values are kept apart first.
    PresetItem values(nullptr, PresetItem::PresetItemType);
    values.m_paramValues = preset->m_paramValues;
    const QString filter =
        !preset->m_filterName.isEmpty() ? preset->m_filterName : m_presets->loadedFilterName();
    // The filter is selected before the values are set, because the selection builds a new panel
    // and may apply that filter's first preset; the values below then replace those.
    if (!filter.isEmpty() && filter != m_currentFilterName) {
        const QList<QListWidgetItem*> rows = filterList->findItems(filter, Qt::MatchExactly);
        if (rows.isEmpty()) return;  // a preset of a filter this program does not have
        QListWidgetItem* row = rows.first();
        filterList->setCurrentItem(row);
        filterItemSelected(row);
    }
    updateFEWithPresetParams(&values);
    if (useHostParams && !isVisible()) {
        m_imageData->setupIOImagesForFinalApply(false);
        // Stays 0, which is not a success, if the run throws.
        int rc = 0;
        guarded("NQ-MainWindow::applyPresetSilent()", [&]() { rc = m_imageData->runModule(m_currentFilterFile); });
        if (rc == 1) m_imageData->copyNXPImageOutToIn();
        // Lets okClicked() skip its own run, which would apply the effect a second time.
        m_effectApplied = rc == 1;
        return;
    }
    callDoFilter();
    gotoPreviewMode();
    emit requestUndoRedo(1);
}
