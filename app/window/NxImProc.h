#pragma once
// The engine holder: the colour-profile pair of every preview conversion and the two matting
// computations with their result codes. One instance for the whole run, reached through gNxLib_p.
#include <QByteArray>
#include <QRect>

#include "nxtypes.h"

class QImage;
class QWidget;
class MyMainWindow;
class NxProgressSink;

// Reports progress to the window; never asks the engine to stop.
int progProc(int current, int total, void* user);
// For a pre-processing step: 0 once the user cancelled its dialog.
int preProgProc(int current, int total, void* user);
void* memAllocProc(size_t size);
void memFreeProc(void* p);
// The profile of the display that holds the global point (x, y): the ICC file named by the
// setting "DISPLAY_ICC_FILE" when it is one, else the profile the desktop gives that screen (on
// the X screen of window when given), else none (the engine converts to sRGB). Bytes stay valid
// until the next call.
int nxGetMonitorIccProfile(void** profile, int x, int y, const QWidget* window = nullptr);

class NxImProc {
public:
    NxImProc();
    ~NxImProc();

    int setup(QWidget* widget);
    void GetIccInfo(QWidget* widget, NXICCInfo* info);
    // Only looks up the display profile under widget; the buffer is left as it is. 0.
    int PS2QImage(QWidget* widget, NXPSImage* image, uchar* bgra, int bytesPerLine, int width, int height,
                  float scale);
    void setSourceProfile(int size, void* bytes);

    // Keep-and-cut matting of rect: 0 done (rect := the region the engine used), 3 too few
    // keep/cut pixels, 6 too many to compute, 1 any other failure.
    int computeAlpha(QRect& rect, QImage* image, QImage* trimap, QImage* unused, QImage* brush,
                     NxProgressSink* window, bool refine, bool unusedFlag, int mergeMode);
    // Smart-paint smoothing of rect; as computeAlpha, and 7 for the engine's memory failure.
    int computeSPAlpha(QRect& rect, QImage* image, QImage* trimap, QImage* brush, NxProgressSink* window,
                       bool refine, int radius, float strength, float unused);

    int m_monitorProfileSize = 0;
    void* m_monitorProfile = nullptr;
    int m_srcProfileSize = 0;
    void* m_srcProfile = nullptr;
    unsigned char m_quality = 1;
    unsigned char m_fillHigh = 255;
    unsigned char m_fillLow = 0;
};

// Where progress of an engine call goes; the main window is one.
class NxProgressSink {
public:
    virtual ~NxProgressSink() {}
    virtual void doProgressProc(long cur, long max) = 0;
    virtual int doPreProgressProc(long cur, long max, bool close) { (void)cur, (void)max, (void)close; return 1; }
};

extern NxImProc* gNxLib_p;

// Fills the record for a mask computation over the image data's images.
void nxFillMaskParam(NXMaskParam* p, QImage* image, QImage* trimap, QImage* brush, const QRect& region,
                     NxProgressSink* window);
