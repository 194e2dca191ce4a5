#pragma once
// What the preset panel needs of the main window and of the window's image data. The window
// and its image data implement these, so the panel can be built and tested without them.

#include <QFileInfo>
#include <QRect>
#include <QString>
#include <QStringList>

class NXFilterModuleInterace;
class PresetItem;
class QKeyEvent;
class QListWidgetItem;
class QPixmap;

class NxPresetHost {
public:
    virtual ~NxPresetHost() {}
    // Puts the preset's values into the filter, runs the preview and records a history entry.
    virtual void applyPreset(QListWidgetItem* item) = 0;
    // The same without selecting anything; in a window-less host run it applies to the image.
    virtual void applyPresetSilent(QListWidgetItem* item) = 0;
    // A key that reached the panel without focus acts as if pressed on the window.
    virtual void handleKeyPressEvent(QKeyEvent* event) = 0;
    // Shows the progress bar from 0 to total on first use, hides it when current reaches total.
    virtual void doProgressProc(long current, long total) = 0;
    // The current filter's display name (the text of its row in the filter list).
    virtual QString currentFilterName() const = 0;
    // The script file of the current filter.
    virtual QString currentFilterFile() const = 0;
    virtual NXFilterModuleInterace* filterModule() = 0;
    // Off while the save dialog is open, so a blank reaches its text fields.
    virtual void setSpaceBarPanning(bool on) = 0;
    // The points the filter reads, newest first, one "POS(x, y)" text each, exact: the newest
    // alone for a filter of one centre, two for a dual focus. Empty when the centre parameter's
    // own record is all there is.
    virtual QStringList focusPointTexts() { return QStringList(); }
};

class NxPresetImageSource {
public:
    virtual ~NxPresetImageSource() {}
    // The image region that feeds the preview, in image pixels, clipped to the image.
    virtual QRect inRect() const = 0;
    // Hands the module a copy of the whole image and mask reduced by dec, and an empty output.
    virtual void setupIOImagesThumb(int width, int height, int dec) = 0;
    // Runs the filter of file with the preset's values on the thumbnail images and draws the
    // result into out, scaled to fit 240 x 180; 1 when out holds a thumbnail.
    virtual int doFilterForThumb(QFileInfo file, PresetItem* preset, QPixmap* out) = 0;
    // Gives the module its preview images back.
    virtual void setupIOImages() = 0;
};

// Puts a preset's stored values into the current filter: a slider's text is read as a number
// and divided by 1000, any other kind gets the text as it stands. A centre's earlier point
// (nxEarlierPointName) goes in just before the centre's own; a text of several points
// ("POS(x, y) POS(x, y)", as files of an earlier build hold it) gives them one by one, older
// first, so the last is the current one.
void nxApplyPresetValues(const PresetItem* preset, NXFilterModuleInterace* module);

// The window's own keys that a focused list would otherwise take for its search by name: the
// snapshot, zoom and brush-size keys, without Ctrl, Alt or Meta.
bool nxIsWindowKey(const QKeyEvent* event);
