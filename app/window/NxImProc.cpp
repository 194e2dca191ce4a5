/*
 * Finds the colour profile of the monitor a widget is on and runs two mask computations through
 * the function table from nxMaskOps(). setup() leaves the display profile's address and size in
 * the object, and GetIccInfo() pairs them with the source profile set earlier. The display bytes
 * sit in one static buffer that each lookup overwrites, so a pointer from an earlier lookup goes
 * stale. Both computations fill the same parameter record, call the engine, then turn its result
 * into the codes their callers read.
 */
#include "NxImProc.h"

#include <cstdlib>
#include <cstring>

#include <QImage>
#include <QSettings>
#include <QWidget>

#include "NxDisplayProfile.h"
#include "NxMaskOps.h"
#include "nxtrace.h"

namespace {

QByteArray& monitorProfileBytes() {
    static QByteArray bytes;
    return bytes;
}

}  // namespace

int progProc(int current, int total, void* user) {
    // The pointer has to go in as an NxProgressSink* and not as a derived class, because a cast
    // back from void* makes no address adjustment.
    if (user) static_cast<NxProgressSink*>(user)->doProgressProc(current, total);
    return 1;
}

int preProgProc(int current, int total, void* user) {
    if (!user) return 1;
    return static_cast<NxProgressSink*>(user)->doPreProgressProc(current, total, true);
}

void* memAllocProc(size_t size) { return std::malloc(size); }

void memFreeProc(void* p) {
    nxTrace("NQ-memFreeProc, free buffer_p", p);
    if (p) std::free(p);
}

int nxGetMonitorIccProfile(void** profile, int x, int y, const QWidget* window) {
    *profile = nullptr;
    QByteArray& bytes = monitorProfileBytes();
    // Read at each call, so a changed path takes effect at the next lookup.
    const QString path = QSettings().value("DISPLAY_ICC_FILE").toString();
    bytes = path.isEmpty() ? QByteArray() : nxUsableProfile(nxReadProfileFile(path));
    if (bytes.isEmpty()) bytes = nxUsableProfile(nxWindowScreenProfile(window, QPoint(x, y)));
    if (bytes.isEmpty()) return 0;
    *profile = bytes.data();
    return bytes.size();
}

NxImProc::NxImProc() {
    nxTrace("NQ-NxImProc() - load library", "begin");
    nxTrace("NQ-NxImProc() - load library", "end");
}

NxImProc::~NxImProc() { monitorProfileBytes().clear(); }

int NxImProc::setup(QWidget* widget) {
    // Unless a profile file is used, the widget's top-left corner picks the monitor, so a window
    // across two monitors gets the profile of the one holding that corner.
    const QPoint p = widget ? widget->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    m_monitorProfileSize = nxGetMonitorIccProfile(&m_monitorProfile, p.x(), p.y(), widget);
    if (m_monitorProfileSize < 1) m_monitorProfile = nullptr;
    return m_monitorProfileSize;
}

void NxImProc::GetIccInfo(QWidget* widget, NXICCInfo* info) {
    setup(widget);
    info->srcProfile = static_cast<const unsigned char*>(m_srcProfile);
    info->srcProfileSize = m_srcProfileSize;
    info->dstProfile = static_cast<const unsigned char*>(m_monitorProfile);
    info->dstProfileSize = m_monitorProfileSize;
}

int NxImProc::PS2QImage(QWidget* widget, NXPSImage*, uchar*, int, int, int, float) {
    setup(widget);
    return 0;
}

// Keeps only the address, so the caller's buffer must outlive its use here.
void NxImProc::setSourceProfile(int size, void* bytes) {
    m_srcProfileSize = size;
    m_srcProfile = size >= 1 ? bytes : nullptr;
}

void nxFillMaskParam(NXMaskParam* p, QImage* image, QImage* trimap, QImage* brush, const QRect& region,
                     NxProgressSink* window) {
    // Zeroing comes first, so a field set neither below nor by the caller reaches the engine as 0,
    // as mergeMode does from computeSPAlpha().
    std::memset(p, 0, sizeof(*p));
    p->image = image->bits();
    p->imageStride = image->bytesPerLine();
    p->trimap = trimap->bits();
    p->trimapStride = trimap->bytesPerLine();
    p->brush = brush->bits();
    p->brushStride = brush->bytesPerLine();
    p->imgW = image->width();
    p->imgH = image->height();
    p->roiX = region.left();
    p->roiY = region.top();
    p->roiW = region.width();
    p->roiH = region.height();
    p->progressCallback = progProc;
    p->progressUser = window;
}

int NxImProc::computeAlpha(QRect& rect, QImage* image, QImage* trimap, QImage*, QImage* brush,
                           NxProgressSink* window, bool refine, bool, int mergeMode) {
    if (!rect.isValid()) return 0;
    // Clipped to the trimap alone, so image and brush are expected to match its size. With a
    // trimap 100 wide, a rect at x = 90 of width 20 becomes 10 wide.
    const QRect region = rect & trimap->rect();
    NXMaskParam p;
    nxFillMaskParam(&p, image, trimap, brush, region, window);
    p.image2 = image->bits();
    p.image2Stride = image->bytesPerLine();
    p.refineBorder = refine ? 4 : 0;
    p.mergeMode = mergeMode;
    const NxMaskOps& ops = nxMaskOps();
    const int r = ops.keepCutToAlpha ? ops.keepCutToAlpha(&p, m_quality) : NXRC_FAILED;
    // Sent after a failure too, so the progress display does not stay part way.
    if (window) window->doProgressProc(100, 100);
    // Only success writes the engine's region back; on failure the caller's rect is unchanged.
    if (r == 1) {
        rect = QRect(p.roiX, p.roiY, p.roiW, p.roiH);
        return 0;
    }
    if (r == -5) return 3;
    if (r == -1) return 6;
    return 1;
}

int NxImProc::computeSPAlpha(QRect& rect, QImage* image, QImage* trimap, QImage* brush, NxProgressSink* window,
                             bool refine, int radius, float strength, float) {
    if (!rect.isValid()) return 0;
    const QRect region = rect & trimap->rect();
    NXMaskParam p;
    nxFillMaskParam(&p, image, trimap, brush, region, window);
    p.image2Stride = image->bytesPerLine();
    p.refineBorder = refine ? 4 : 0;
    const NxMaskOps& ops = nxMaskOps();
    const int r = ops.smartPaintAlphaSmooth ? ops.smartPaintAlphaSmooth(&p, radius, strength) : NXRC_FAILED;
    if (window) window->doProgressProc(100, 100);
    switch (r) {
        case 1:
            rect = QRect(p.roiX, p.roiY, p.roiW, p.roiH);
            return 0;
        case -5:
            return 3;
        case -1:
            return 6;
        case -6:
            return 7;
        default:
            return 1;
    }
}
