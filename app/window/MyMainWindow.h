/*
 * Declares one dialog that sits between a piParam host, a filter module and up to two image views.
 * Three abstract interfaces beside QDialog let the shell, the image data code and the preset code
 * call back into it. User input arrives through slots, work is requested through signals such as
 * compute, requestUpdate and requestUndoRedo, and state comes back through slots such as
 * computeCompleted and setEnableUndoReDo. The current filter's name, file, module and parameter
 * groups are shared state behind several of these paths, so a filter change has to keep them in
 * step.
 */
#pragma once
// The whole interactive window: filter list and presets on the left, the preview with its view
// buttons in the centre, navigator, zoom, snapshots and the parameter panel on the right, and
// the bottom bar with the menu, progress, status, Cancel and OK.
#include <QDialog>
#include <QFileInfo>
#include <QMap>
#include <QVector>
#include <functional>

#include "MyImageData.h"
#include "NXFilterParams.h"
#include "NXFiltersAndEffectsModule.h"
#include "NxImage.h"
#include "NxPresetLinks.h"
#include "nxhostrecords.h"
#include "nxwindowfactory.h"

// These types appear below only as pointers, so a declaration is enough and the header stays cheap
// to include. NxImage needs its full header because its nested types MMODE and BRUSHMODE are used
// in signatures.
class ImageView;
class NavView;
class NXFilterModuleInterace;
class NxPresets;
class NxUpdateManager;
class PresetItem;
class QAction;
class QButtonGroup;
class QFrame;
class QGroupBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QProgressDialog;
class QPushButton;
class QScrollArea;
class QSplitter;
class QTimer;
class QToolButton;
class QVBoxLayout;
class NxSlider;

// QDialog has to stay first in the base list: moc expects the QObject-derived base there, and a
// class can have only one QObject base. The interfaces after it therefore cannot derive from
// QObject themselves.
class MyMainWindow : public QDialog, public NXShellWindow, public NxImageDataHost, public NxPresetHost {
    Q_OBJECT
public:
    // One rowBytes, width, height and layoutCode describe all three planes. The pointers carry no
    // length, so the caller must pass buffers that really cover that geometry.
    MyMainWindow(uchar* plane0, uchar* plane1, uchar* plane2, int rowBytes, int width, int height, int layoutCode,
                 piParam* host);
    ~MyMainWindow() override;

    // NXShellWindow
    QWidget* widget() override { return this; }
    bool doPreProcessing(int runMode) override;
    bool spaceKey(bool pressed) override;

    // NxImageDataHost
    QWidget* hostWidget() override { return this; }
    QImage* getViewImagePtr() override;
    void repaintResult(QRect& rect, QImage* image) override;
    // Returned by value, so the caller's copy keeps naming the old file after the user switches to
    // another filter.
    QFileInfo currentFilterFileInfo() override { return m_currentFilterFile; }
    QString currentFilterNameText() override { return m_currentFilterName; }
    void updateFEWithPresetParams(PresetItem* item) override;
    void doProgressProc(long cur, long max) override;

    // NxPresetHost
    QString currentFilterName() const override { return m_currentFilterName; }
    // filePath() gives the path as it was set, which may be relative, and an empty string while no
    // file has been assigned.
    QString currentFilterFile() const override { return m_currentFilterFile.filePath(); }
    // Null until a module has been assigned, since m_filterModule starts that way.
    NXFilterModuleInterace* filterModule() override { return m_filterModule; }
    // Stores the flag and nothing more; m_spaceHeld is left as it is, so a hold already in
    // progress is not ended from here.
    void setSpaceBarPanning(bool on) override { spaceKeyEnabled = on; }
    QStringList focusPointTexts() override;
    // Every centre of the current filter back in the middle.
    void resetFocusPoints();
    void applyPresetSilent(QListWidgetItem* item) override;
    void handleKeyPressEvent(QKeyEvent* event) override;

    int doPreProgressProc(long cur, long max, bool close) override;

    void init(piParam* host);
    void setupUI(QImage* viewImage, QImage* navigatorImage);
    void createActions();
    void createMenu();
    void setupConnections();
    void readSettings();
    void writeSettings();
    void initWithParameters(piParam* host);
    QString filtersPath();
    QString pluginsPath();
    QString masksPath();
    void setPresetsFolder();
    QFont getFont();
    void provideTip(int id);
    // The status tip of the current filter's mask: what it needs and whether there is one.
    void provideMaskTip();
    // Sees events only of objects on which this window was installed as a filter. Returning true
    // swallows the event before the watched object gets it; false lets it through.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Qt dispatches to the specific handlers, such as keyPressEvent and resizeEvent, from the base
    // class's event(). Whatever is not fully handled here must go on to the base, or those
    // handlers stop being called.
    bool event(QEvent* event) override;
    void loadParams() {}
    void initWithDefaultParams() {}
    void updateSliders() {}
    void setParams(piParam*) override {}
    void randParams(piParam* host);

    bool isOKToExit();
    void updateFEWithParams();
    void saveCurrentSettings();

    void createFilterItems();
    void showFilters();
    int callDoFilter();
    void evaluateFilterForZooming();
    void updateStatusTip(QString text, bool show);
    // The hint's font for the room the bottom bar leaves it: smaller, then on two lines.
    void fitStatusText();
    void clearStatusTip();
    void updateParamUndoRedoButtons();
    void issueSnapshotCmd();
    void applyFirstPreset();
    int loadPresetsForFilter(QString filter);

    void split(int from, int to);
    void unsplit(int from, int to);
    void updateSplitButtons(int layout);
    void updateView(QRect& rect, int mode);
    void gotoPreviewMode();
    ImageView* getImageViewPtr();
    void zoomChanged();
    // The zoom buttons' states and the zoom label after the first canvas's zoom, without a run.
    void updateZoomControls();
    void createZoomButtons();
    void updateToolsEnable() {}

    void setMouseMode(NxImage::MMODE mode);
    void saveToolState();
    void restoreToolState();
    // A tool of the tool table (ids 0 to 7) on every shown canvas, the keep and cut brushes in
    // mouse mode keepCutMode; false for any other id.
    bool selectTool(int id, NxImage::MMODE keepCutMode);
    void updateButtonsEnable();
    void createSnapToolButtons();
    void createPreview2Buttons();
    void createMaskViewButton();
    void createMaskView2Button();
    void createTrimapViewButton();
    // Layout and button group are independent in Qt: the layout places the button, the group
    // handles its exclusivity and id. Both have to be updated together, which is why these three
    // helpers take them as a pair.
    void addViewButton(QHBoxLayout* layout, QButtonGroup* group, QToolButton* button, int id);
    void removeViewButton(QHBoxLayout* layout, QButtonGroup* group, QToolButton* button);
    // The id is passed again because ids belong to the group, not to the button: leaving fromGroup
    // loses the old one, and toGroup needs its own.
    void moveViewButton(QToolButton* button, QHBoxLayout* fromLayout, QButtonGroup* fromGroup, QHBoxLayout* toLayout,
                        QButtonGroup* toGroup, int id);

    void setBrush(NxImage::MMODE mode, NxImage::BRUSHMODE bm, int tmValue, int lineWidth);
    void setBrushType(int type);
    void setFillType(int type);
    void setBrushValue(int v);
    void setGradientEndValue(int v);
    void setBrushCursor(NxImage::MMODE mode, int size, double scale, QColor color);
    // The list is a fresh copy but its entries are the canvases themselves, so changes made
    // through them show at once.
    QList<NxImage*> shownCanvases();
    NxImage* firstCanvas();

    // Members (declaration order of the window's state).
    bool m_progressShown = false;
    bool m_windowReady = false;
    bool m_spaceHeld = false;
    bool m_maskReady = false;
    bool m_trimapInitialised = false;
    // -1 means no tool; it cannot clash with the tool table, whose ids run from 0 to 7.
    int m_currentTool = -1;
    int m_savedTool = -1;
    bool m_pickDepth = false;
    int m_brushSize = 100;
    int m_brushValue = 0;
    int m_gradientEndValue = 255;
    // m_views, m_viewImages and m_viewModes run in parallel: index 0 or 1 picks the same view in
    // each. The pointers start null, so test an entry before using it. A third view would mean
    // widening all three arrays.
    ImageView* m_views[2] = {nullptr, nullptr};
    QImage* m_viewImages[2] = {nullptr, nullptr};
    int m_activeView = 0;
    int m_viewCount = 1;
    int m_viewModes[2] = {3, 3};
    bool m_closing = false;
    MyImageData* m_imageData = nullptr;
    // Raw addresses without a length; any access has to be bounded by the geometry in the next
    // line, which is all zero until it is filled in.
    uchar* m_planes[3] = {nullptr, nullptr, nullptr};
    int m_rowBytes = 0, m_layoutCode = 0, m_width = 0, m_height = 0;
    // A snapshot's values, and where its filter had its centre: a placed point is part of what
    // the user snapped, which the groups alone cannot put back.
    struct Snapshot {
        // Copying a Snapshot copies the group pointers, not the groups, so both copies refer to
        // the same objects. Neither QMap nor this struct deletes them: removing a snapshot from
        // the vector frees nothing, and freeing through one copy leaves the other dangling.
        QMap<QString, NXFilterParamGroup*> groups;
        QString filter;
        NxCentreState centre;
    };
    QVector<Snapshot> m_snapshots;
    // Starts at 0 while m_snapshots is still empty, so 0 alone does not prove that a snapshot
    // exists. Check the vector's size before indexing with it.
    int m_currentSnapshot = 0;
    NavView* m_navigator = nullptr;
    NxPresets* m_presets = nullptr;
    QString m_presetsRoot;
    QTimer* m_resizeTimer = nullptr;
    NxUpdateManager* m_updateManager = nullptr;
    // A parameter is addressed by group name plus parameter name, the same pair that
    // onSelectCenter and onFilterUISignaled receive. Empty strings are the starting state.
    QString m_maskToolGroup, m_maskToolParam, m_maskToolType;
    QString m_centerGroup, m_centerParam;
    int m_maskPanelState = 0;
    bool m_hasMaskTools = false;
    bool m_effectApplied = false;
    // Kept apart from m_trimapHistStatus because there are two undo histories, each with its own
    // status slot and its own request signal.
    int m_histStatus = 0;
    int m_trimapHistStatus = 0;
    int m_mouseMode = 0, m_brushMode = 0, m_trimapCode = 0;
    int m_updateCycle = 0;
    // The preset panel turns it off while its own dialogs take keys.
    bool spaceKeyEnabled = true;

    // The widget pointers from here on start null. Qt can deliver events while the window is still
    // being built, so a handler that may run that early has to test them first.
    QPushButton *m_okButton = nullptr, *m_cancelButton = nullptr;
    QToolButton* m_menuButton = nullptr;
    QLabel* m_logo = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_statusLabel = nullptr;
    QFrame* m_bottomBar = nullptr;
    QToolButton *m_beforeButton = nullptr, *m_afterButton = nullptr;
    QButtonGroup* m_previewGroup = nullptr;
    QToolButton *m_singleViewButton = nullptr, *m_splitViewButton = nullptr;
    QButtonGroup* m_splitGroup = nullptr;
    QFrame* m_previewFrame = nullptr;
    QGridLayout* m_previewGrid = nullptr;
    QToolButton *m_undoButton = nullptr, *m_redoButton = nullptr, *m_snapButton = nullptr, *m_prevButton = nullptr,
                *m_nextButton = nullptr;
    QGroupBox* m_snapFrame = nullptr;
    QPushButton *zoomOutButton = nullptr, *zoomInButton = nullptr, *zoomFitButton = nullptr, *zoom100Button = nullptr;
    QLabel* zoomLabel = nullptr;
    QFrame* m_zoomFrame = nullptr;
    QScrollArea* m_paramArea = nullptr;
    QWidget* m_panelHolder = nullptr;
    QFrame* m_panelFrame = nullptr;
    QVBoxLayout* m_panelLayout = nullptr;
    QPushButton *m_resetAllButton = nullptr, *m_applyButton = nullptr;
    QFrame *m_leftPanel = nullptr, *m_centerPanel = nullptr, *m_rightPanel = nullptr;
    QSplitter* m_splitter = nullptr;
    QToolButton *m_leftArrow = nullptr, *m_rightArrow = nullptr;
    QToolButton* m_after2Button = nullptr;
    QHBoxLayout* m_preview2Row = nullptr;
    QButtonGroup* m_preview2Group = nullptr;
    QHBoxLayout* m_viewBarRow = nullptr;
    QToolButton *m_maskViewButton = nullptr, *m_maskView2Button = nullptr, *m_trimapViewButton = nullptr;
    QMenu* m_menu = nullptr;
    QAction *m_prefAction = nullptr, *m_updateAction = nullptr, *m_saveMaskAction = nullptr,
            *m_loadMaskAction = nullptr, *m_whatsThisAction = nullptr, *m_guideAction = nullptr,
            *m_supportAction = nullptr, *m_productAction = nullptr, *m_galleryAction = nullptr,
            *m_forumAction = nullptr, *m_tutorialAction = nullptr, *m_aboutAction = nullptr;
    QProgressDialog* m_preDialog = nullptr;
    bool m_prePhaseEnded = false;
    bool m_rightPanelHidden = false;
    bool m_leftPanelHidden = false;
    NXFiltersAndEffectsModule* m_module = nullptr;
    NXFilterModuleInterace* m_filterModule = nullptr;
    // QMap holds one entry per key and iterates in ascending, case-sensitive key order. Inserting
    // a second file under an existing key replaces the first.
    QMap<QString, QFileInfo> m_filterMap;
    QVBoxLayout* m_filterListLayout = nullptr;
    QFileInfo m_currentFilterFile;
    QString m_currentFilterName;
    // The map never deletes its values. Who must do so depends on m_ownsCurrentGroups, so the two
    // have to change together, as setCurrentGroups does by taking both.
    QMap<QString, NXFilterParamGroup*> currentGroups;
    // True while currentGroups holds the window's own copies (after saveCurrentSettings).
    bool m_ownsCurrentGroups = false;
    QListWidget* filterList = nullptr;
    bool m_filterReady = false;
    bool useHostParams = false;
    NXProgress m_progress;

public slots:
    // Both an interface override and a slot, so the shell can call it directly and a button can be
    // connected to it.
    void okClicked() override;
    void cancelClicked();
    void doPreferences();
    void checkForUpdate();
    void getUserGuide();
    void goToSupportUrl();
    void goToProductUrl();
    void goToGalleryUrl();
    void goToForumUrl();
    void goToTutorialUrl();
    void doAbout();
    void doChangeBGColor();

    void filterItemSelected(QListWidgetItem* item);
    void filterAtIndexSelected(int idx);
    void onFilterUIGroupChanged(QString grpName, bool newState);
    void onSelectCenter(QString groupName, QString paramName);
    void onPositionSelected(QPoint& pos);
    void updateFilterList(QString group, bool checked);
    void onBokehChkBoxClicked(bool checked);
    void onCameraChkBoxClicked(bool checked);
    void onFilterChkBoxClicked(bool checked);
    void onLensChkBoxClicked(bool checked);
    void handleFilterUIChanged();
    void updateProgressBar(int portion, int total);
    void showUserInfo(QString text);
    void onFilterDone();
    void doApplyEffect();
    void doViewChanged();
    void setEnableUndoReDo(int histStatus);
    void undoToolButtonClicked();
    void redoToolButtonClicked();
    void captureSnapshot();
    void gotoPrevSnap();
    void gotoNextSnap();
    void doResetAll();
    void doRandParams();
    void doSliderChange(NxSlider* slider);
    void applyPreset(QListWidgetItem* item) override;

    void toolButtonClicked(int id);
    void doDisplayOriginal(bool mousePressed);
    void previewButtonClicked(int id);
    void preview2ButtonClicked(int id);
    void displayOriginal() {}
    void doSplitView(int id);
    void setActiveView(int id);
    void doModeChanged(QRect& rect);
    void zoomIn();
    void zoomOut();
    void zoom100();
    void zoomFit();
    void handleResizeTimerEvent();
    void moveLeftSplitter();
    void moveRightSplitter();
    // Overloads the two-argument updateView above, so a connection by member pointer has to name
    // the wanted overload, for instance with qOverload.
    void updateView(QRect& rect);
    void updateActiveView(QRect& rect);
    void viewRectChanged(QRect& rect, int dec, int id);

    void setEnableTrimapUndoReDo(int histStatus);
    void doSaveAlpha();
    void doLoadAlpha();
    void resetTrimap();
    void setBrushSize(int size);
    void changeBrushSize(int size);
    void computeClicked();
    void computeCompleted(int cmd);
    void computeStarted(int cmd);
    void computeFailed(int cmd);
    void undoTrimapChange();
    void redoTrimapChange();
    void maskAdjustVignetteSize(double vSize);
    void maskAdjustStrength(double vStrength);
    void maskAdjustFeatherSize(double fSize);
    void drawAlphaLine(QPoint& p0, QPoint& p1, int width, int trValue, int mmd);
    void drawAlphaFlood(QPoint& p0, int trValue);
    void setAutoComp(bool bAuto);
    // Both arguments are plain ints, unlike the NxImage types setBrush takes, so the compiler does
    // not notice if they are swapped.
    void doBrushModeChange(int bm, int tmVal);
    void onFilterUISignaled(int tid, double value, QString grpName, QString paramName);
    void fillMaskWith(int fillValue);
    void onDrawGradientLine(QPoint& startPos, QPoint& endPos, int width);

signals:
    // The rectangle travels by non-const reference: the emitter needs a named QRect, and a
    // receiver may change it. Qt cannot queue such an argument, so these connections have to be
    // direct, within one thread.
    void modeChange(QRect& rect, int mode);
    void requestUpdate(QRect& rect);
    void requestUndoRedo(int cmd);
    void requestTrimapUndoRedo(int cmd);
    void compute(int cmd);
    void paramsChanged();

protected:
    // Replaces QDialog's own key handling, where Escape rejects the dialog and Enter presses the
    // default button. Keys that should keep that behaviour must be passed to the base class.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Accepting the event lets the window close; ignoring it keeps the window open.
    void closeEvent(QCloseEvent* event) override;

private:
    QToolButton* makeViewButton(const QString& text, const QString& tip, const QString& whatsThis,
                                const QString& shortcut, int width);
    void busy();
    void idle();
    void setSnapText();
    void applySnapshot(int index);
    // Copying the map copies pointers only. With owned true the window becomes responsible for
    // these groups, so the caller must not delete them afterwards. Groups still present in the
    // incoming map must not be released along with the old ones.
    void setCurrentGroups(const QMap<QString, NXFilterParamGroup*>& groups, bool owned);
    // Widens the filter list (and the preset list beside it) so no filter name is cut off.
    void fitFilterListWidth();
    // Status text and the progress bar for the final run, painted before it starts.
    void showFinalProgress(const QString& text, int value);
    // Runs f; an exception is shown to the user instead of travelling through the event loop.
    bool guarded(const char* where, const std::function<void()>& f);
};
