/*
 * Moves pixels between the host's planes, the records the filter module works on, and the images
 * on screen. setup() must come first: it wraps the host planes in m_inImage_p and makes the
 * display image, masks and histories. A preview run then goes from setupIOImages() through
 * runModule() to handleFilterDone() and showImageInPreview(). A full-size run uses
 * setupIOImagesForFinalApply(), and copyNXPImageOutToIn() brings its result back into the host
 * planes. The preview, thumbnail and full-size paths refill the same m_inputs, m_masks and
 * m_outputs lists, so a result must be fetched before another path is set up.
 */
#include "MyImageData.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <QFile>
#include <QLibrary>
#include <QPainter>
#include <QPixmap>

#include "NXEffectInterface.h"
#include "NXFiltersAndEffectsModule.h"
#include "NXPrompt.h"
#include "NxMaskOps.h"
#include "NxTrimapHist.h"
#include "ParamHistory.h"
#include "nxeffects.h"
#include "nxtrace.h"

namespace {

// The zero fill matters: releaseRecord() reads type 0 as a record that was never filled, and
// handleFilterDone() takes a zero width or height as no result.
NXPImage* newRecord() {
    NXPImage* r = new NXPImage;
    std::memset(r, 0, sizeof(*r));
    return r;
}

QString engineText() {
    const char* t = getErrMsg();
    return QString::fromLocal8Bit(t ? t : "");
}

// Describes the image's own buffer without copying it, so the image must outlive the returned
// struct. The size is taken from the caller unchecked and must not exceed the image.
NXQtImage target(QImage* image, int width, int height) {
    NXQtImage t;
    t.bits = image->bits();
    t.bytesPerLine = image->bytesPerLine();
    t.width = width;
    t.height = height;
    t.qImType = IMTYPE_QIMAGE_8UBGRA;
    return t;
}

// Thrown texts must outlive the throw; the last one is kept here.
const char* keepText(const QString& text) {
    // The next call replaces this buffer, so a catcher has to read or copy the text before another
    // one is thrown.
    static QByteArray kept;
    kept = text.toLocal8Bit();
    return kept.constData();
}

void report(int code, const QString& title, const QString& text) {
    if (gNxTrace_p) gNxTrace_p->reportError(code, title, text);
}

}  // namespace

QVector<QRgb> nxGreyTable() {
    // Entry i is grey level i, so an Indexed8 pixel's stored value is also its brightness when the
    // mask is shown.
    QVector<QRgb> t(256);
    for (int i = 0; i < 256; ++i) t[i] = qRgb(i, i, i);
    return t;
}

// The caller owns the returned image. The value is a palette index and so belongs in 0 to 255.
QImage* nxNewMaskImage(int width, int height, int value) {
    QImage* m = new QImage(width, height, QImage::Format_Indexed8);
    // QImage answers a failed allocation with a null image instead of an exception, so it is
    // turned into a throw here.
    if (m->isNull()) {
        delete m;
        throw "Memory allocation failure - Image size too big";
    }
    m->setColorTable(nxGreyTable());
    m->fill(value);
    return m;
}

// ---- NxImageData ------------------------------------------------------------------------------

NxImageData::NxImageData(NxImageDataHost* window) : QObject(nullptr), m_mainWindow_p(window) {}

NxImageData::~NxImageData() { deallocImage(); }

// Each pointer is nulled after its delete because this runs at the start of setup() and again from
// the destructor. m_viewImage_p is left alone: it is handed in from outside and not owned here.
void NxImageData::deallocImage() {
    delete m_image_p;
    m_image_p = nullptr;
    delete[] m_work_p;
    m_work_p = nullptr;
    delete m_history_p;
    m_history_p = nullptr;
    delete m_procImage_p;
    m_procImage_p = nullptr;
}

// Divides both sides by dec: 4000 x 3000 with dec 10 gives 400 x 300. The test for dec below 1
// also keeps the division from meeting zero. The caller owns the returned image.
QImage* NxImageData::getImageForThumbnail(int, int, int, int& dec) {
    if (!m_image_p || dec < 1) return nullptr;
    QImage* t = new QImage(m_image_p->width() / dec, m_image_p->height() / dec, QImage::Format_ARGB32);
    QPainter p(t);
    p.drawImage(QPoint(0, 0), m_image_p->scaled(t->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return t;
}

// One rowBytes serves both buffers, so src and dst must have the same row stride. The base
// procImData() does no work and returns -1.
int NxImageData::procThumbData(piParam* p, uchar* src, uchar* dst, int w, int h, int rowBytes, int x) {
    return procImData(p, m_imageMode, w, h, src, rowBytes, dst, rowBytes, x, 0, 0);
}

void NxImageData::setRoi(QRect& rect) { m_roi = m_image_p ? rect & m_image_p->rect() : rect; }

// The rectangle is in full-image coordinates, and dec is the reduction at which setupIOImages()
// takes it. In view mode 0 the stored result is marked stale, so the next modeChange() to 3 runs
// the filter instead of showing the old region.
void NxImageData::setInRectDec(QRect& rect, int dec) {
    m_inRect = m_image_p ? rect & m_image_p->rect() : rect;
    m_inDec = dec;
    if (m_viewMode == 0) m_needsUpd = true;
}

// ---- MyImageData ------------------------------------------------------------------------------

MyImageData::MyImageData(NxImageDataHost* window) : NxImageData(window) {
    m_viewMode = 0;
    // The preview records live as long as the object and are refilled for each run, while the
    // thumbnail and final records are made on demand.
    m_previewIn_p = newRecord();
    m_previewMask_p = newRecord();
    m_previewOut_p = newRecord();
}

MyImageData::~MyImageData() {
    // A plain delete, not releaseRecord(): the planes belong to the host or to m_clampedPlanes,
    // and the engine must not free them.
    delete m_inImage_p;
    // The alpha image and the mask record go together, since the record's plane points into the
    // alpha image's pixels.
    if (m_maskImage_p) {
        delete m_alpha_p;
        delete m_maskImage_p;
    }
    releaseRecord(m_previewIn_p);
    releaseRecord(m_previewMask_p);
    releaseRecord(m_previewOut_p);
    releaseRecord(m_thumbIn_p);
    releaseRecord(m_thumbMask_p);
    releaseRecord(m_thumbOut_p);
    releaseRecord(m_finalOut_p);
    delete m_trimap_p;
    delete m_brush_p;
    delete m_trimapHist_p;
    delete m_asideMasks.hist;
    m_masks.clear();
    m_outputs.clear();
    m_inputs.clear();
    delete m_engineLib;
}

// The struct holds its planes as bare pointers, which delete would not free, so the engine is
// first asked to resize the record to nothing. A record still zeroed by newRecord() has no type,
// and 16S stands in. The caller's pointer is nulled, so a second release returns at once.
void MyImageData::releaseRecord(NXPImage*& record) {
    if (!record) return;
    nxNXPImageReAlloc(record, record->type ? record->type : IMTYPE_16S, 0, 0, 0);
    delete record;
    record = nullptr;
}

NXICCInfo MyImageData::iccInfo() {
    NXICCInfo info = {};
    if (gNxLib_p) gNxLib_p->GetIccInfo(m_mainWindow_p ? m_mainWindow_p->hostWidget() : nullptr, &info);
    return info;
}

// For masks with one byte per pixel only: offset and length are counted in pixels and used as
// bytes. Clipping to both images keeps the copy inside each, and an empty overlap copies nothing.
void MyImageData::copyRows(QImage* from, QImage* to, const QRect& region) {
    const QRect r = region & from->rect() & to->rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::memcpy(to->scanLine(y) + r.left(), from->constScanLine(y) + r.left(), r.width());
}

// Keeps the plane pointers without copying the pixels, so the host memory must stay valid while
// this image is in use. Failures leave by a thrown text; the return value is 0 otherwise.
int MyImageData::setup(uchar* plane0, uchar* plane1, uchar* plane2, int rowBytes, int layoutCode, int width,
                       int height, QImage* viewImage) {
    deallocImage();
    m_plane0_p = plane0;
    m_plane1_p = plane1;
    m_plane2_p = plane2;
    m_rowBytes = rowBytes;
    m_imageMode = layoutCode;
    m_width = width;
    m_height = height;
    m_inDec = 1;

    m_image_p = new QImage(width, height, QImage::Format_ARGB32);
    // A QImage that could not be allocated has no bytes per line and no first row.
    if (m_image_p->bytesPerLine() == 0 || m_image_p->constScanLine(0) == nullptr)
        throw "Memory allocation failure - Image size too big";

    delete m_inImage_p;
    m_inImage_p = newRecord();
    m_inImage_p->type = IMTYPE_16S;
    m_inImage_p->numPlane = 3;
    m_inImage_p->plane[0] = plane0;
    m_inImage_p->plane[1] = plane1;
    m_inImage_p->plane[2] = plane2;
    m_inImage_p->step = rowBytes;
    // Must follow the plane and step assignments, because it may replace both with a clamped copy,
    // and must precede the conversion below, which reads the record.
    clampHostPlanes();
    m_inImage_p->width = width;
    m_inImage_p->height = height;
    m_inImage_p->owner = m_inImage_p;
    m_inImage_p->origImInfo = {1, 0, 0, width, height};
    m_inImage_p->flags = 0;

    NXICCInfo icc = iccInfo();
    NXQtImage t = target(m_image_p, width, height);
    if (nxNXPImage2QImage(&icc, m_inImage_p, &t) != 1) {
        const QString text = engineText();
        nxTrace("NQ-MyImageData::setup(), nxNXPImage2QImage", text);
        throw keepText(text);
    }

    delete m_trimap_p;
    m_trimap_p = nxNewMaskImage(width, height, 255);
    if (m_maskImage_p) {
        delete m_alpha_p;
        delete m_maskImage_p;
    }
    m_alpha_p = nxNewMaskImage(width, height, 255);
    m_maskImage_p = newRecord();
    m_maskImage_p->type = IMTYPE_8U;
    m_maskImage_p->numPlane = 1;
    // The record shares the alpha image's pixels, so painting into m_alpha_p changes the filter's
    // mask with no further copy. Code that gives m_alpha_p another buffer must also update this
    // plane and the step.
    m_maskImage_p->plane[0] = m_alpha_p->bits();
    m_maskImage_p->step = m_alpha_p->bytesPerLine();
    m_maskImage_p->width = width;
    m_maskImage_p->height = height;
    m_maskImage_p->owner = m_maskImage_p;
    m_maskImage_p->origImInfo = {1, 0, 0, width, height};

    m_roi = QRect(0, 0, width, height);
    m_history_p = new ParamHistory(this, m_mainWindow_p);
    m_viewImage_p = viewImage;
    delete m_brush_p;
    m_brush_p = nxNewMaskImage(width, height, 0);
    m_paintStrength = 0.5f;
    m_lastTrimapCode = 0;
    m_brushValue = 0;
    m_paintValue2 = 0;
    delete m_trimapHist_p;
    m_trimapHist_p = new NxTrimapHist(width, height);
    // The struct holds its history as a bare pointer, so the history is deleted before the
    // assignment overwrites it. The masks waiting aside belonged to the previous image.
    delete m_asideMasks.hist;
    m_asideMasks = AsideMasks();
    m_maskKind = NoMaskKind;
    // Stores the untouched trimap, all 255, as the first state, so that the first change has
    // something to be undone to.
    trimapHistoryRequest(1);
    makeViewImage(m_roi);
    resetStrokes();
    m_previewRect = QRect();
    return 0;
}

namespace {

// Host planes hold unsigned samples on the 15-bit scale; only samples above 32767 need the copy.
bool anyAboveSigned(const uchar* plane, int rowBytes, int width, int height) {
    bool found = false;
#pragma omp parallel for schedule(static) reduction(|| : found)
    for (int y = 0; y < height; ++y) {
        // The row offset is in bytes and computed as size_t, so a large plane does not overflow
        // int.
        const auto* row = reinterpret_cast<const std::uint16_t*>(plane + std::size_t(rowBytes) * y);
        bool here = false;
        for (int x = 0; x < width; ++x) here |= row[x] > 32767;
        found = found || here;
    }
    return found;
}

// An effect may overshoot below black (a resampling kernel's negative lobes); the display shows
// such a sample as black, and the host's unsigned planes would read it as far above white.
void clampBelowBlack(NXPImage* image) {
    for (int c = 0; c < image->numPlane; ++c) {
        char* plane = static_cast<char*>(image->plane[c]);
#pragma omp parallel for schedule(static)
        for (int y = 0; y < image->height; ++y) {
            auto* row = reinterpret_cast<short*>(plane + std::size_t(image->step) * y);
            // A sample of -20 becomes 0; its bits read as unsigned would be 65516. The rows are
            // taken as 16-bit signed samples, so records of another type must not come here.
            for (int x = 0; x < image->width; ++x) row[x] = std::max<short>(row[x], 0);
        }
    }
}

}  // namespace

void MyImageData::clampHostPlanes() {
    // Swapping with an empty vector gives the memory back, which clear() would not. An empty
    // vector is also the sign, read by copyClampedToHost(), that the record points straight at the
    // host planes.
    std::vector<short>().swap(m_clampedPlanes);
    uchar* host[3] = {m_plane0_p, m_plane1_p, m_plane2_p};
    bool needed = false;
    for (uchar* p : host) needed = needed || anyAboveSigned(p, m_rowBytes, m_width, m_height);
    if (!needed) return;
    const std::size_t count = std::size_t(m_width) * m_height;
    try {
        m_clampedPlanes.resize(3 * count);
    } catch (const std::bad_alloc&) {
        // Turned into the same kind of thrown text as the other allocation failures, so callers
        // have one type to catch.
        throw "Memory allocation failure - Image size too big";
    }
    for (int c = 0; c < 3; ++c) {
        // The three planes lie one after another in a single buffer: for 100 x 50 pixels count is
        // 5000, and the third plane starts at sample 10000.
        short* dst = m_clampedPlanes.data() + c * count;
#pragma omp parallel for schedule(static)
        for (int y = 0; y < m_height; ++y) {
            const auto* src = reinterpret_cast<const std::uint16_t*>(host[c] + std::size_t(m_rowBytes) * y);
            short* d = dst + std::size_t(m_width) * y;
            // Only the top of the range changes: 32768 becomes 32767, and 12000 stays 12000.
            for (int x = 0; x < m_width; ++x) d[x] = static_cast<short>(std::min<int>(src[x], 32767));
        }
        m_inImage_p->plane[c] = dst;
    }
    // The copy has no row padding, so its step is two bytes per sample times the width and may
    // differ from m_rowBytes. Code that walks the record must use its own step.
    m_inImage_p->step = 2 * m_width;
}

void MyImageData::copyClampedToHost() {
    // With no clamped copy the record's planes are the host's, and the result is already in place.
    if (m_clampedPlanes.empty()) return;
    uchar* host[3] = {m_plane0_p, m_plane1_p, m_plane2_p};
    // Copied row by row because the two strides can differ; only the pixels of a host row are
    // written, not its padding.
    const std::size_t rowBytes = 2 * std::size_t(m_width);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < m_height; ++y)
            std::memcpy(host[c] + std::size_t(m_rowBytes) * y,
                        static_cast<const uchar*>(m_inImage_p->plane[c]) + rowBytes * y, rowBytes);
}

// Sets the stroke bounds inside out, which stands for an empty box: in a 100 x 50 image top is 50
// and bottom 0. The null pending rectangle lets requestUpdate() run the filter again.
void MyImageData::resetStrokes() {
    m_strokeTop = m_height;
    m_strokeLeft = m_width;
    m_strokeBottom = 0;
    m_strokeRight = 0;
    m_pendingStrokeRect = QRect();
}

void MyImageData::setupIOImages() {
    nxTrace("NQ-MyImageData::setupIOImages()", "begin");
    // The module works on these records while it runs; they are swapped only between runs.
    if (runInProgress()) {
        nxTrace("NQ-MyImageData::setupIOImages(), end", "run in progress");
        return;
    }
    // The lists hold pointers they do not own, so clearing them frees no record. If the return
    // below is taken they stay empty, and handleFilterDone() then stops at once.
    m_inputs.clear();
    m_outputs.clear();
    m_masks.clear();
    if (!m_inImage_p) return;
    // Reduction first, then the rectangle in full-image pixels. The image and the mask are cut
    // with the same region, so their pixels stay matched.
    NXROI region = {m_inDec, m_inRect.left(), m_inRect.top(), m_inRect.width(), m_inRect.height()};
    nxNXPImageROIcopy(m_inImage_p, &region, m_previewIn_p);
    m_inputs << m_previewIn_p;
    m_outputs << m_previewOut_p;
    nxNXPImageROIcopy(m_maskImage_p, &region, m_previewMask_p);
    m_masks << m_previewMask_p;
    if (m_module_p) m_module_p->setupImageIO(m_inputs, m_masks, m_outputs);
    nxTrace("NQ-MyImageData::setupIOImages()", "end");
}

// The width and height arguments are ignored: the whole image is taken, reduced by scale. The
// lists point at the thumbnail records until another set-up call, which is why doFilter() begins
// with setupIOImages().
void MyImageData::setupIOImagesThumb(int, int, int scale) {
    if (runInProgress() || !m_inImage_p) return;
    // Emptied before the records are released, so that the lists never point at freed ones.
    m_inputs.clear();
    m_outputs.clear();
    m_masks.clear();
    releaseRecord(m_thumbIn_p);
    releaseRecord(m_thumbMask_p);
    releaseRecord(m_thumbOut_p);
    m_thumbIn_p = newRecord();
    m_thumbMask_p = newRecord();
    m_thumbOut_p = newRecord();
    NXROI region = {scale, 0, 0, m_inImage_p->width, m_inImage_p->height};
    nxNXPImageROIcopy(m_inImage_p, &region, m_thumbIn_p);
    m_inputs << m_thumbIn_p;
    m_outputs << m_thumbOut_p;
    nxNXPImageROIcopy(m_maskImage_p, &region, m_thumbMask_p);
    m_masks << m_thumbMask_p;
    if (m_module_p) m_module_p->setupImageIO(m_inputs, m_masks, m_outputs);
}

// The module reads the full-size input and mask records themselves, so only an output record is
// needed. With releaseViews the brush and the last preview result are freed; showImageInPreview()
// accepts the null image this leaves. Otherwise both histories are cleared.
void MyImageData::setupIOImagesForFinalApply(bool releaseViews) {
    if (runInProgress()) return;
    if (releaseViews) {
        delete m_brush_p;
        m_brush_p = nullptr;
        delete m_procImage_p;
        m_procImage_p = nullptr;
    } else {
        // Goes through the request method, before the history is deleted below, so that listeners
        // receive the new status. Once the history is gone, recreateMaskHist() can make another.
        trimapHistoryRequest(0);
        paramHistoryRequest(0);
    }
    delete m_trimapHist_p;
    m_trimapHist_p = nullptr;
    m_inputs.clear();
    m_outputs.clear();
    m_masks.clear();
    if (!m_finalOut_p) m_finalOut_p = newRecord();
    m_inputs << m_inImage_p;
    m_outputs << m_finalOut_p;
    m_masks << m_maskImage_p;
    if (m_module_p) m_module_p->setupImageIO(m_inputs, m_masks, m_outputs);
}

// Works on whatever the lists last received, so one of the set-up methods must come first. Returns
// 0 without running if there is no module or a run is still going.
int MyImageData::runModule(QFileInfo filterFile) {
    if (!m_module_p || runInProgress()) return 0;
    m_filterBusy = true;
    int rc = NXFS_FUNC_FAILED;
    try {
        rc = m_module_p->doFilter(filterFile);
    } catch (...) {
        // Without this reset an exception would leave the flag set after the run had ended.
        m_filterBusy = false;
        throw;
    }
    m_filterBusy = false;
    return rc;
}

int MyImageData::doFilter(QFileInfo filterFile) {
    nxTrace("NQ-MyImageData::doFilter()", "begin");
    if (m_blockFilter) return 0;
    if (runInProgress()) {
        nxTrace("NQ-MyImageData::doFilter(), end", "reentry blocked");
        return 0;
    }
    nxTrace("NQ-MyImageData::doFilter()", "begin");
    // Needed before each run, because a thumbnail or full-size run may have left its own records
    // in the lists.
    setupIOImages();
    const int rc = runModule(filterFile);
    // Only 1 counts as success. Other codes are traced and returned, but just NXFS_FUNC_FAILED is
    // also reported; a refused run comes back as 0.
    if (rc == 1) {
        handleFilterDone(1);
        nxTrace("NQ-MyImageData::doFilter()", "end");
        return 1;
    }
    nxTrace("NQ-MyImageData::doFilter() - Error ", rc);
    nxTrace("NQ-MyImageData::doFilter(), ImProc Trace", engineText());
    if (rc == NXFS_FUNC_FAILED) report(1, "Image Proc Error", "Image Proc Trace");
    return rc;
}

void MyImageData::handleFilterDone(int) {
    if (m_outputs.isEmpty()) return;
    NXPImage* out = m_outputs.first();
    if (!out || out->width < 1 || out->height < 1) {
        nxTrace("NQ-MyImageData::handleFilterDone(), empty output", engineText());
        return;
    }
    delete m_procImage_p;
    m_procImage_p = new QImage(out->width, out->height, QImage::Format_ARGB32);
    NXICCInfo icc = iccInfo();
    NXQtImage t = target(m_procImage_p, out->width, out->height);
    if (nxNXPImage2QImage(&icc, out, &t) != 1) {
        const QString text = engineText();
        nxTrace("NQ-MyImageData::setup(), handleFilterDone", text);
        throw keepText(text);
    }
    // A record that was never given a reduction holds 0, which would make the rectangle empty and
    // the divisions below fail.
    const int dec = out->origImInfo.dec < 1 ? 1 : out->origImInfo.dec;
    // Back to full-image pixels: a 250 x 125 result at dec 4 covers 1000 x 500.
    m_previewRect = QRect(out->origImInfo.x, out->origImInfo.y, dec * out->width, dec * out->height);
    // The reduced region drops up to dec - 1 columns and rows; stretched over the whole region,
    // the result leaves no edge of what the view showed before.
    const QRect region = m_inRect & m_previewRect.adjusted(0, 0, dec - 1, dec - 1);
    // Example with dec 4 and a requested region of 1003 x 502: the result is 250 x 125 and covers
    // 1000 x 500. Widened by 3 and cut to the request, the region is 1003 x 502; 1003 / 4 is 250
    // and 502 / 4 is 125, so the full region is used. If m_inRect has moved since, the test fails
    // and the plain multiple stays.
    if (region.topLeft() == m_previewRect.topLeft() && region.width() / dec == out->width &&
        region.height() / dec == out->height)
        m_previewRect = region;
    showImageInPreview(m_procImage_p, m_previewRect);
    if (m_mainWindow_p) m_mainWindow_p->doProgressProc(100000, 100000);
    emit filterDone();
}

void MyImageData::showImageInPreview(QImage* image, QRect rect) {
    if (!image) return;
    if (m_mainWindow_p) {
        // Asked for each time, as the view that receives the result can change between runs.
        QImage* after = m_mainWindow_p->getViewImagePtr();
        if (!after) {
            // No view shows the result now: it waits for the After button, up to date.
            m_needsUpd = false;
            return;
        }
        m_viewImage_p = after;
    }
    if (!m_viewImage_p) return;
    const NxMaskOps& ops = nxMaskOps();
    // Placement never writes outside the view image.
    const QRect clipped = rect & m_viewImage_p->rect();
    bool placed = false;
    // The engine's copy is used only when the rectangle lies wholly inside the view. It takes
    // separate source and target sizes, because the reduced result has to be stretched to the
    // rectangle.
    if (clipped == rect && ops.copyBgraToBgraRect)
        placed = maskToolDone(
            ops.copyBgraToBgraRect(image->bits(), image->bytesPerLine(), image->width(), image->height(),
                                   m_viewImage_p->bits(), m_viewImage_p->bytesPerLine(), rect.x(), rect.y(),
                                   rect.width(), rect.height(), 4),
            "NQ-MyImageData::showImageInPreview(), copyBgraToBgraRect");
    if (!placed) {
        QPainter p(m_viewImage_p);
        // Replaces the old pixels, alpha included, instead of blending over them. QPainter clips
        // at the image edge, so this path also serves a rectangle that sticks out.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect), *image);
    }
    m_needsUpd = false;
    // From here on the view shows the result, so modeChange() to 3 has nothing to do and
    // requestUpdate() reruns the filter.
    m_viewMode = 3;
    if (m_mainWindow_p) m_mainWindow_p->repaintResult(rect, image);
}

// Mode 0 draws the picture, 1 the trimap over the picture, and 5 the trimap alone or, with
// m_maskOverPicture, the alpha image over the picture. Other modes, such as 3, leave the view
// untouched.
int MyImageData::makeViewImage(QRect rect) {
    if (!m_image_p || !m_viewImage_p) return 0;
    // normalized() turns a rectangle dragged up or to the left the right way round before it is
    // clipped to both images.
    const QRect r = rect.normalized() & m_image_p->rect() & m_viewImage_p->rect();
    if (r.isEmpty()) return 0;
    const NxMaskOps& ops = nxMaskOps();
    const bool overPicture = m_viewMode == 5 && m_maskOverPicture;
    // The picture has to be copied first: the mask call below receives just the view's pixels and
    // the mask, not the picture.
    if (m_viewMode == 0 || m_viewMode == 1 || overPicture) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(m_viewImage_p->scanLine(y) + 4 * r.left(), m_image_p->constScanLine(y) + 4 * r.left(),
                        4 * r.width());
    }
    // The soft mask of the keep and cut brushes: the picture where it keeps, the overlay colour
    // where it cuts.
    QImage* mask = overPicture ? m_alpha_p : m_trimap_p;
    const int viewType = m_viewMode == 1 ? 1 : overPicture ? 3 : 5;
    if ((m_viewMode == 1 || m_viewMode == 5) && ops.showImageAlpha && mask) {
        // Both pointers start at the region's first pixel while the strides stay those of the full
        // images, so only the region is drawn. The view has 4 bytes per pixel, the mask 1.
        maskToolDone(
            ops.showImageAlpha(m_viewImage_p->scanLine(r.top()) + 4 * r.left(), m_viewImage_p->bytesPerLine(),
                               r.width(), r.height(), mask->scanLine(r.top()) + r.left(),
                               mask->bytesPerLine(), m_clipHigh, m_clipLow, viewType, m_overlayColor),
            "NQ-MyImageData::makeViewImage(), nxShowImageAlpha");
    }
    return 0;
}

void MyImageData::modeChange(QRect& rect, int mode) {
    nxTrace("NQ-MyImageData::modeChange()", "begin");
    if (mode == m_viewMode) return;
    m_viewMode = mode;
    // Mode 3 shows the filter result and ignores rect; the stored result is reused unless it is
    // marked stale. The other modes are drawn from the picture and the masks.
    if (mode != 3) {
        makeViewImage(rect);
        emit modeChanged(rect);
        return;
    }
    if (m_needsUpd)
        doFilter(m_mainWindow_p ? m_mainWindow_p->currentFilterFileInfo() : QFileInfo());
    else
        showImageInPreview(m_procImage_p, m_previewRect);
}

void MyImageData::requestUpdate(QRect& rect) {
    // A null rectangle stands for the whole image.
    QRect r = rect.isNull() && m_image_p ? m_image_p->rect() : rect;
    if (m_viewMode != 3) {
        makeViewImage(r);
        emit updateView(r);
        return;
    }
    // While a stroke is pending the filter is held back; resetStrokes() clears the pending
    // rectangle.
    if (m_pendingStrokeRect.isNull())
        doFilter(QFileInfo(m_mainWindow_p ? m_mainWindow_p->currentFilterNameText() : QString()));
}

// Runs on the records in place, so setupIOImagesThumb() must come first. The preset's parameters
// are passed to the window before the run. Returns 1 once a picture was converted, even if pixmap
// is null.
int MyImageData::doFilterForThumb(QFileInfo filterFile, PresetItem* preset, QPixmap* pixmap) {
    nxTrace("NQ-MyImageData::doFilterForThumb()", "begin");
    if (m_mainWindow_p) m_mainWindow_p->updateFEWithPresetParams(preset);
    const int rc = runModule(filterFile);
    if (rc == NXFS_FUNC_FAILED) {
        nxTrace("NQ-MyImageData::doFilterForThumb() - Error ", 6);
        nxTrace("NQ-MyImageData::doFilterForThumb(), ImProc Trace", engineText());
        report(1, "Image Proc Error", "Image Proc Trace");
    }
    NXPImage* out = m_outputs.isEmpty() ? nullptr : m_outputs.first();
    if (!out || out->width < 1 || out->height < 1) return 0;
    QImage picture(out->width, out->height, QImage::Format_ARGB32);
    NXICCInfo icc = iccInfo();
    NXQtImage t = target(&picture, out->width, out->height);
    if (nxNXPImage2QImage(&icc, out, &t) != 1) {
        // The preset panel's own slots (save, show) reach here: the item keeps its old picture
        // rather than the failure ending the program's run.
        nxTrace("NQ-MyImageData::setup(), handleFilterDone", engineText());
        return 0;
    }
    // Fits the picture into 240 x 180 with its proportions kept: 600 x 300 becomes 240 x 120.
    if (pixmap)
        *pixmap = QPixmap::fromImage(picture).scaled(240, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    nxTrace("NQ-MyImageData::doFilterForThumb()", "end");
    return 1;
}

bool MyImageData::copyNXPImageOutToIn() {
    NXROI region = {1, 0, 0, m_width, m_height};
    // Stays -1 when the shapes differ, so a mismatch takes the same failure path as a refused
    // copy.
    int rc = -1;
    NXPImage* out = m_finalOut_p;
    // The input record's planes are host memory or the clamped copy, both of fixed size, so the
    // result must match in type, planes and dimensions.
    if (out && m_inImage_p && out->type == m_inImage_p->type && out->numPlane == m_inImage_p->numPlane &&
        out->width == m_inImage_p->width && out->height == m_inImage_p->height)
        rc = nxNXPImageROIcopy(out, &region, m_inImage_p);
    if (rc == 1) {
        // Has to come before the copy to the host, which passes the samples on unchanged. Without
        // a clamped copy it works directly on the host planes.
        clampBelowBlack(m_inImage_p);
        copyClampedToHost();
    }
    if (rc != 1) {
        nxTrace("NQ-MyImageData::copyNXPImageOutToIn(), nxNXPImageROIcopy RC", rc);
        nxTrace("NQ-MyImageData::copyNXPImageOutToIn(), ImProc Trace", engineText());
        report(2008, "Image Proc Error", "");
    }
    // Released after a failure too, so the next full-size run starts with a fresh record. The
    // display image is then redrawn from the input record in either case.
    releaseRecord(m_finalOut_p);
    if (m_inImage_p && m_image_p) nxpImage2QImage(m_inImage_p, m_image_p);
    return rc == 1;
}

// Converts at the full image size, so both the record and the target must be that large. The
// engine's code is returned, 1 meaning success.
int MyImageData::nxpImage2QImage(NXPImage* image, QImage* target_p) {
    NXICCInfo icc = iccInfo();
    NXQtImage t = target(target_p, m_width, m_height);
    return nxNXPImage2QImage(&icc, image, &t);
}

// ---- histories -------------------------------------------------------------------------------

void MyImageData::paramHistoryRequest(int cmd) {
    // Command 0 clears, 1 adds the module's current settings, 2 undoes and 3 redoes. Any other
    // number only sends the status again.
    try {
        if (m_history_p) {
            switch (cmd) {
                case 0:
                    m_history_p->clearAll();
                    break;
                case 1:
                    if (m_module_p) m_history_p->add(m_module_p->uiGroupsSnapshot());
                    break;
                case 2:
                    m_history_p->undo();
                    break;
                case 3:
                    m_history_p->redo();
                    break;
                default:
                    break;
            }
        }
    } catch (...) {
        // The buttons follow the history also when the rerun of an undo or redo failed.
        emit paramHistoryStatusChange(m_history_p ? m_history_p->status() : 0);
        throw;
    }
    emit paramHistoryStatusChange(m_history_p ? m_history_p->status() : 0);
}

void MyImageData::trimapHistoryRequest(int cmd) {
    if (m_trimapHist_p && m_trimap_p) {
        // Set only when an undo or redo really brought a state back; clearing or adding leaves the
        // view as it is.
        bool restored = false;
        switch (cmd) {
            case 0:
                m_trimapHist_p->clearAll();
                break;
            case 1:
                m_trimapHist_p->add(m_trimap_p);
                break;
            case 2:
                restored = m_trimapHist_p->undo(m_trimap_p);
                break;
            case 3:
                restored = m_trimapHist_p->redo(m_trimap_p);
                break;
            default:
                break;
        }
        if (restored && m_image_p) {
            QRect r = m_image_p->rect();
            if (m_maskKind == DepthMapKind && m_alpha_p) {
                // The states are depth maps as the filter read them: it reads the restored one,
                // and the After view shows what it gives.
                copyRows(m_trimap_p, m_alpha_p, r);
                // Comes after the copy because the preview mask is cut from the alpha image's
                // pixels.
                setupIOImages();
                // Outside mode 3 requestUpdate() runs no filter, so this mark makes the later
                // switch to the result do it.
                m_needsUpd = true;
                requestUpdate(r);
            } else {
                makeViewImage(r);
                emit updateView(r);
            }
        }
    }
    emit trimapHistoryStatusChange(m_trimapHist_p ? m_trimapHist_p->status() : 0);
}

void MyImageData::recreateMaskHist() {
    delete m_trimapHist_p;
    m_trimapHist_p = new NxTrimapHist(m_width, m_height);
    // The image under the mask waiting aside changed too: no undo brings back one of its states
    // either.
    if (m_asideMasks.hist) {
        m_asideMasks.hist->clearAll();
        // The waiting trimap becomes the first state of its emptied history, just as the trimap in
        // place does below.
        m_asideMasks.hist->add(&m_asideMasks.trimap);
    }
    // As after setup: the state the next change goes back to.
    trimapHistoryRequest(1);
}
