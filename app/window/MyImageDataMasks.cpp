// The mask side of the image data: computations, strokes, fills, the trimap history and
// mask files.
#include <cstring>

#include <QFile>
#include <QLibrary>

#include "MyImageData.h"
#include "NXFiltersAndEffectsModule.h"
#include "NXPrompt.h"
#include "NxMaskOps.h"
#include "NxTrimapHist.h"
#include "nxeffects.h"
#include "nxtrace.h"

namespace {

// Both texts go into nxRichText(), so a caller passes its own tr() wording or engine text that
// engineText() has already escaped.
void maskMessage(const QString& heading, const QString& body) {
    NXPrompt::current()->richMessage(NXPrompt::Warning, QObject::tr("Nuvex Vistrel"), nxRichText(heading, body));
}

// A null message becomes an empty string, and the text is escaped because it is shown as rich
// text: a "<" in an engine message would otherwise be read as markup.
QString engineText() {
    const char* t = getErrMsg();
    return QString::fromLocal8Bit(t ? t : "").toHtmlEscaped();
}

}  // namespace

// Turns a mask tool's return code into go or stop. Only -6 counts as a failure here; a caller with
// another code to report, such as the -1 of the flood fill, sorts it out first. Each good call
// re-arms the message: for the codes -6, -6, 0, -6 three failures are traced, but the user sees a
// message for the first and the last.
bool MyImageData::maskToolDone(int rc, const char* where) {
    if (rc != -6) {
        m_toolFailureShown = false;
        return true;
    }
    nxTrace(where, engineText());
    // A failing stroke fails at every segment: one message is enough.
    if (!m_toolFailureShown) {
        m_toolFailureShown = true;
        maskMessage(tr("Mask Tool Failure"), engineText());
    }
    return false;
}

bool MyImageData::runInProgress() const {
    if (m_filterBusy) return true;
    // The panel runs the module itself; its state says whether a run is under way.
    auto* module = dynamic_cast<NXFiltersAndEffectsModule*>(m_module_p);
    // States from FE_PROCESSING upwards count as a run, so this relies on the order of the enum's
    // values. A null module, or one of another type, gives a null cast and thus false.
    return module && module->feState() >= NXFiltersAndEffectsModule::FE_PROCESSING;
}

// Runs the engine over the current region and makes its result the mask. Commands 0, 2, 3 and 4
// get through; 4 goes to computeSPAlpha(), the others to computeAlpha(). Past the checks
// computeStarted is emitted, and a call that returns normally follows it with computeCompleted or
// computeFailed. The engine reports success as 0 here, while initMask() and the filter runs use 1.
void MyImageData::compute(int cmd) {
    if (cmd == 1 || cmd < 0 || cmd > 4) return;
    if (!m_image_p || !m_trimap_p || !m_brush_p || !gNxLib_p) return;
    emit computeStarted(cmd);
    QRect region = m_roi.isValid() ? m_roi : m_image_p->rect();
    // Command 0 feeds the trimap's own marks to the engine as brush input; the other commands use
    // the strokes already in the brush image.
    if (cmd == 0) copyRows(m_trimap_p, m_brush_p, region);
    // Cleared before the engine runs, so a run that fails or throws leaves no alpha marked as
    // valid.
    m_alphaValid = false;
    int code = 1;
    if (cmd == 4)
        code = gNxLib_p->computeSPAlpha(region, m_image_p, m_trimap_p, m_brush_p, m_mainWindow_p, true,
                                        m_paintRadius, m_paintStrength, m_paintValue2);
    else
        code = gNxLib_p->computeAlpha(region, m_image_p, m_trimap_p, nullptr, m_brush_p, m_mainWindow_p, true,
                                      false, m_lastTrimapCode);
    if (code == 0) {
        m_alphaValid = true;
        // The engine leaves its result in the trimap. Only the region is copied, so the alpha
        // outside it keeps its earlier values, and setupIOImages() comes after the copy so that it
        // works from the new alpha.
        copyRows(m_trimap_p, m_alpha_p, region);
        setupIOImages();
        if (cmd == 4 && m_viewMode == 3 && m_mainWindow_p) doFilter(m_mainWindow_p->currentFilterFileInfo());
        emit computeCompleted(cmd);
        // The gradient's marks in the brush image have served their purpose; left in place they
        // would fix pixels in the next computation with command 4.
        if (cmd == 4) m_brush_p->fill(0);
        m_needsUpd = true;
        trimapHistoryRequest(1);
        resetStrokes();
        QRect all = m_trimap_p->rect();
        makeViewImage(all);
        emit updateView(all);
        return;
    }
    const QString heading = tr("Cannot Compute");
    switch (code) {
        case 3:
            maskMessage(heading, tr("Please make sure you have marked enough pixels as KEEP (green) and CUT "
                                    "(red) in the selected region."));
            break;
        case 6:
            maskMessage(heading, tr("Please reduce the compute (blue) area by increasing both KEEP and CUT "
                                    "areas, or change to low quality mode in preference settings."));
            break;
        case 7:
            // Out of memory: the user is told and keeps the painting.
            maskMessage(heading, engineText());
            break;
        default:
            maskMessage(tr("Unknow Engine Error"), tr("Please contact Nuvex Labs support."));
            break;
    }
    emit computeFailed(cmd);
}

void MyImageData::initMask() {
    if (!m_image_p || !m_trimap_p || !m_brush_p) return;
    // A seed starts from an empty map and no strokes: the same seed whatever the map held before.
    m_trimap_p->fill(0);
    m_brush_p->fill(0);
    NXMaskParam p;
    nxFillMaskParam(&p, m_image_p, m_trimap_p, m_brush_p, QRect(0, 0, m_width, m_height), m_mainWindow_p);
    p.refineBorder = 4;
    const int w = m_width, h = m_height;
    const NxMaskOps& ops = nxMaskOps();
    // The points come as x, y and value: the two upper ones get 255, the two lower ones 0 and the
    // centre 128. For an image of 1000 x 800 they are (100, 80) and (900, 80), (100, 720) and
    // (900, 720), and (500, 400).
    const int r = ops.initMask ? ops.initMask(&p, w / 10, h / 10, 255, w - w / 10, h / 10, 255, w / 10, h - h / 10,
                                              0, w - w / 10, h - h / 10, 0, w / 2, h / 2, 128)
                               : NXRC_FAILED;
    // Sent whatever the result was: a report with the current value at the maximum is what makes
    // doProgressProc() hide the bar.
    if (m_mainWindow_p) m_mainWindow_p->doProgressProc(100000, 100000);
    if (r == 1) {
        m_alphaValid = true;
        copyRows(m_trimap_p, m_alpha_p, m_trimap_p->rect());
        setupIOImages();
        emit computeCompleted(0);
        m_needsUpd = true;
        // The seed is where the map starts: no undo leads back past it.
        if (m_trimapHist_p) m_trimapHist_p->clearAll();
        trimapHistoryRequest(1);
        QRect all = m_trimap_p->rect();
        makeViewImage(all);
        emit updateView(all);
    } else if (r == -6) {
        maskMessage(tr("Initializing mask failure"), engineText());
    }
}

// Draws one segment of a stroke, or ends the stroke when width is negative. A width of -1 just
// records the trimap in the history; another negative width computes the area the stroke's
// segments have gathered and then forgets it. The points are in image coordinates.
void MyImageData::drawAlphaLine(QPoint& p0, QPoint& p1, int width, int trValue, int mmd) {
    if (!m_image_p || !m_brush_p || !m_trimap_p) return;
    if (width < 0) {
        if (width == -1) {
            trimapHistoryRequest(1);
            return;
        }
        if (m_pendingStrokeRect.isValid()) {
            QRect rect;
            int cmd = 0;
            if (mmd == 9) {
                rect = m_pendingStrokeRect & m_trimap_p->rect();
                cmd = 4;
            } else {
                // The margin is twice the stroke's extent, held between 64 and 82 pixels: an
                // extent of 20 gives 64, 35 gives 70 and 100 gives 82. With mmd 9 the stroke's own
                // rectangle is used without a margin.
                const int mx = qBound(64, 2 * m_pendingStrokeRect.width(), 82);
                const int my = qBound(64, 2 * m_pendingStrokeRect.height(), 82);
                rect = m_pendingStrokeRect.adjusted(-mx, -my, mx, my) & m_trimap_p->rect();
                cmd = mmd == 6 ? 2 : (mmd == 7 || mmd == 8) ? 3 : 0;
            }
            // compute() takes its region from m_roi, so the member is narrowed to the stroke for
            // the call and put back afterwards.
            const QRect kept = m_roi;
            m_roi = rect & m_roi;
            compute(cmd);
            m_roi = kept;
        }
        resetStrokes();
        return;
    }
    const QRect region = m_roi.isValid() ? m_roi : m_image_p->rect();
    // Kept for the computation that ends the stroke: compute() hands the code to computeAlpha()
    // and the radius to computeSPAlpha().
    m_lastTrimapCode = trValue;
    m_paintRadius = width;
    unsigned char v = static_cast<unsigned char>(m_brushValue & 0xFF);
    // 127 is what filterItemSelected() fills an unpainted brush image with; painting 129 instead
    // keeps such a stroke distinct from unpainted pixels.
    if (m_brushValue == 127) v = 129;
    const NxMaskOps& ops = nxMaskOps();
    // The tools see the region as an image of its own: the pointer starts at its first pixel and
    // the row stride stays that of the whole plane. With a region starting at (100, 20), the point
    // (120, 50) becomes (20, 30).
    const int ax = p0.x() - region.left(), ay = p0.y() - region.top();
    const int bx = p1.x() - region.left(), by = p1.y() - region.top();
    if (ops.drawLine8u) {
        auto line = [&](QImage* plane, int type, unsigned char value) {
            return maskToolDone(ops.drawLine8u(plane->scanLine(region.top()) + region.left(),
                                               plane->bytesPerLine(), region.width(), region.height(), ax, ay,
                                               bx, by, width, static_cast<unsigned char>(type), value),
                                "NQ-MyImageData::drawAlphaLine(), nxDrawLine8u");
        };
        // With code 3 the brush image gets the marks that fix pixels and the trimap gets the
        // painted value. In both branches the second plane is left alone when the first drawing
        // failed.
        if (trValue == 3) {
            if (line(m_brush_p, 1, 255)) line(m_trimap_p, 3, v);
        } else if (line(m_brush_p, trValue, v) && mmd == 1) {
            // The keep, cut and compute brush paints the trimap, as the fills of the same codes do,
            // so that its strokes reach the computation.
            line(m_trimap_p, trValue, v);
        }
    }
    // The box covers the brush on both ends and 10 pixels more. From (100, 100) to (140, 120) with
    // a width of 15 it runs from (75, 75) to (165, 145). The members below join it to the earlier
    // segments until resetStrokes().
    QRect seg(QPoint(qMin(p0.x(), p1.x()) - width - 10, qMin(p0.y(), p1.y()) - width - 10),
              QPoint(qMax(p0.x(), p1.x()) + width + 10, qMax(p0.y(), p1.y()) + width + 10));
    m_strokeTop = qMin(m_strokeTop, seg.top());
    m_strokeLeft = qMin(m_strokeLeft, seg.left());
    m_strokeBottom = qMax(m_strokeBottom, seg.bottom());
    m_strokeRight = qMax(m_strokeRight, seg.right());
    m_pendingStrokeRect = QRect(QPoint(m_strokeLeft, m_strokeTop), QPoint(m_strokeRight, m_strokeBottom)) & m_roi;
    seg &= m_image_p->rect();
    if (trValue == 3 || mmd == 1) makeViewImage(seg);
    emit updateView(seg);
}

void MyImageData::drawAlphaFlood(QPoint& p, int trValue) {
    if (!m_image_p || !m_trimap_p) return;
    const QRect region = m_roi.isValid() ? m_roi : m_image_p->rect();
    if (!region.contains(p)) return;
    const NxMaskOps& ops = nxMaskOps();
    if (!ops.floodFillAlpha || !gNxLib_p) return;
    NXMaskRect changed = {0, 0, 0, 0};
    const int r = ops.floodFillAlpha(m_trimap_p->scanLine(region.top()) + region.left(), m_trimap_p->bytesPerLine(),
                                     region.width(), region.height(), p.x() - region.left(), p.y() - region.top(),
                                     gNxLib_p->m_fillHigh, gNxLib_p->m_fillLow, static_cast<unsigned char>(trValue),
                                     0, &changed);
    // Handled apart because maskToolDone() takes any code but -6 for a success.
    if (r == -1)
        maskMessage(tr("Cannot Fill"), tr("Not enough memory ! Image size is too big for this for this operation"));
    else
        maskToolDone(r, "NQ-MyImageData::drawAlphaFlood(), nxFloodFillAlpha");
    // An empty rectangle means no pixel changed, so no history entry is made that Undo would step
    // through without effect. The rectangle is relative to the region and is moved back to image
    // coordinates.
    if (changed.width >= 1 && changed.height >= 1) {
        trimapHistoryRequest(1);
        QRect c = QRect(changed.x + region.left(), changed.y + region.top(), changed.width, changed.height) &
                  m_image_p->rect();
        makeViewImage(c);
        emit updateView(c);
    }
}

void MyImageData::computeGradient(QPoint& p0, QPoint& p1, int width, int p0Value, int p1Value) {
    if (!m_image_p || !m_brush_p || !m_trimap_p) return;
    m_paintRadius = width;
    // The line's bounding box, widened by the brush and cut to the image: (100, 200) to (300, 250)
    // with a width of 20 gives (80, 180) to (320, 270). It stands in for m_roi until the
    // computation is over, so each return after the exchange has to put the old region back.
    const QRect rect = QRect(p0, p1).normalized().adjusted(-width, -width, width, width) & m_image_p->rect();
    if (rect.isEmpty()) return;
    const QRect kept = m_roi;
    m_roi = rect;
    const NxMaskOps& ops = nxMaskOps();
    const int ax = p0.x() - rect.left(), ay = p0.y() - rect.top();
    const int bx = p1.x() - rect.left(), by = p1.y() - rect.top();
    uchar* brush = m_brush_p->scanLine(rect.top()) + rect.left();
    // Without the stroke's marks nothing would be fixed; the computation waits for a sound stroke.
    if (ops.drawLine8u && !maskToolDone(ops.drawLine8u(brush, m_brush_p->bytesPerLine(), rect.width(),
                                                       rect.height(), ax, ay, bx, by, width, 1, 255),
                                        "NQ-MyImageData::computeGradient(), nxDrawLine8u")) {
        m_roi = kept;
        return;
    }
    // Comes after the line above, since it is handed the brush plane in which that line has just
    // been marked.
    if (ops.drawGradientLine8u)
        ops.drawGradientLine8u(m_trimap_p->scanLine(rect.top()) + rect.left(), m_trimap_p->bytesPerLine(),
                               rect.width(), rect.height(), brush, m_brush_p->bytesPerLine(), ax, ay, bx, by, width,
                               static_cast<unsigned char>(p0Value & 0xFF), static_cast<unsigned char>(p1Value & 0xFF));
    compute(4);
    m_roi = kept;
}

void MyImageData::setAlpha(int trValue) {
    if (!m_trimap_p || !m_image_p) return;
    // Code 1 fills with 255, code 2 with 126 and any other with 1. The trimap and the alpha get
    // the same value, so view and filter agree.
    const int value = trValue == 1 ? 255 : trValue == 2 ? 126 : 1;
    m_trimap_p->fill(value);
    copyRows(m_trimap_p, m_alpha_p, m_image_p->rect());
    trimapHistoryRequest(1);
    QRect all = m_image_p->rect();
    makeViewImage(all);
    emit updateView(all);
}

// Writes pixels and nothing else: history, view and the filter's input are left to the caller, as
// doResetAll() does. The brush is cleared to 0 whatever the value, since old strokes do not belong
// to the new mask.
void MyImageData::resetMaskTo(int value) {
    if (m_trimap_p) m_trimap_p->fill(value);
    if (m_alpha_p) m_alpha_p->fill(value);
    if (m_brush_p) m_brush_p->fill(0);
}

void MyImageData::makeAsideMasks() {
    AsideMasks& aside = m_asideMasks;
    if (!aside.trimap.isNull() || !m_trimap_p) return;
    // The other kind's first use starts from the images of a fresh start.
    aside.trimap = QImage(m_width, m_height, QImage::Format_Indexed8);
    aside.trimap.setColorTable(m_trimap_p->colorTable());
    aside.trimap.fill(255);
    aside.alpha = aside.trimap.copy();
    aside.brush = aside.trimap.copy();
    aside.brush.fill(0);
    delete aside.hist;
    aside.hist = new NxTrimapHist(m_width, m_height);
    aside.hist->add(&aside.trimap);
    aside.ready = false;
}

// Exchanges the mask in place with the one kept aside for the other kind. The flag goes in as the
// readiness of the outgoing kind and comes back as that of the incoming one: leaving a ready keep
// and cut mask for a first depth map returns false, and going back returns true again.
bool MyImageData::useMaskKind(int kind, bool ready) {
    if (kind == NoMaskKind || kind == m_maskKind || !m_trimap_p || !m_alpha_p || !m_brush_p) return ready;
    if (m_maskKind == NoMaskKind) {
        // The first kind takes the images as they are.
        m_maskKind = kind;
        return ready;
    }
    makeAsideMasks();
    AsideMasks& aside = m_asideMasks;
    // The contents are swapped, not the pointers, so code that holds one of these QImage pointers
    // stays valid. The history goes along, or Undo would bring back a map of the other kind.
    m_trimap_p->swap(aside.trimap);
    m_alpha_p->swap(aside.alpha);
    m_brush_p->swap(aside.brush);
    std::swap(m_trimapHist_p, aside.hist);
    std::swap(ready, aside.ready);
    // The filters' mask record wraps the alpha image's pixels, which have just changed.
    m_maskImage_p->plane[0] = m_alpha_p->bits();
    m_maskImage_p->step = m_alpha_p->bytesPerLine();
    m_maskKind = kind;
    resetStrokes();
    m_needsUpd = true;
    trimapHistoryRequest(-1);
    return ready;
}

void MyImageData::onStarMaskUpdated() {
    if (!m_brush_p || !m_alpha_p) return;
    // Here the brush image holds the whole painted mask, so it replaces the alpha before the
    // filter's input is set up from it.
    copyRows(m_brush_p, m_alpha_p, m_alpha_p->rect());
    setupIOImages();
    // The stroke is over: a refresh of the After view (the other one of two views) runs again.
    resetStrokes();
    // A view of the mask or of the source shows the new mask; the result waits for the After view.
    if (m_viewMode != 3) {
        m_needsUpd = true;
        QRect all = m_alpha_p->rect();
        makeViewImage(all);
        emit updateView(all);
        return;
    }
    const int r = runModule(m_mainWindow_p ? m_mainWindow_p->currentFilterFileInfo() : QFileInfo());
    handleFilterDone(r);
}

// Redraws the current region with the new adjustment. No filter run and no history entry follow
// from here; the three setters below store their value first, because the redraw reads it.
void MyImageData::doMaskAdjust() {
    makeViewImage(m_roi);
    emit updateView(m_roi);
}

void MyImageData::doMaskAdjustFeatherSize(float v) {
    m_maskFeather = v;
    doMaskAdjust();
}

void MyImageData::doMaskAdjustStrength(float v) {
    m_maskStrength = v;
    doMaskAdjust();
}

void MyImageData::doMaskAdjustVignetteSize(float v) {
    m_maskVignetteSize = v;
    doMaskAdjust();
}

int MyImageData::makeViewMask(QImage* mask, QImage* view) {
    const NxMaskOps& ops = nxMaskOps();
    if (!mask || !view || !ops.showImageAlpha) return 0;
    // The size is taken from the mask, so the view must be at least as large. A failure is
    // reported through maskToolDone(), and the result is 0 either way.
    maskToolDone(
        ops.showImageAlpha(view->bits(), view->bytesPerLine(), mask->width(), mask->height(), mask->bits(),
                           mask->bytesPerLine(), m_clipHigh, m_clipLow, 5, m_overlayColor),
        "NQ-MyImageData::makeViewMask(), nxShowImageAlpha");
    return 0;
}

namespace {

// Trimap CUT is 1 and an untouched 0 stays apart from it; the file stores them swapped so that
// CUT reads black.
void swapZeroOne(QImage* image) {
    // The exchange is its own inverse: 0 becomes 1, 1 becomes 0 and values from 2 up stay. Saving
    // and loading can therefore share it.
    for (int y = 0; y < image->height(); ++y) {
        uchar* row = image->scanLine(y);
        for (int x = 0; x < image->width(); ++x)
            if (row[x] < 2) row[x] ^= 1;
    }
}

}  // namespace

bool MyImageData::saveAlpha(const QString& fileName, bool keepCut) {
    // Keep and cut strokes never reach the trimap: their mask is the alpha image, also while a
    // filter without mask tools is selected after them.
    QImage* mask = keepCutInPlace() ? m_alpha_p : m_trimap_p;
    if (keepCut && m_maskKind == DepthMapKind) {
        // The keep and cut mask waits aside while a depth map is in place.
        makeAsideMasks();
        mask = &m_asideMasks.alpha;
    } else if (keepCut) {
        mask = m_alpha_p;
    }
    if (!mask) return false;
    // A copy, because the grey table and the exchange of 0 and 1 are meant for the file and must
    // not reach the mask in use.
    QImage copy = mask->copy();
    copy.setColorTable(nxGreyTable());
    swapZeroOne(&copy);
    return copy.save(fileName, "TIFF", 100);
}

// A mask counts as present once two pixels differ. An image of a single value, such as one filled
// with 255, gives false, and so does a missing or empty one.
bool MyImageData::alphaHoldsAMask() const {
    if (!m_alpha_p || m_alpha_p->width() < 1 || m_alpha_p->height() < 1) return false;
    const uchar first = m_alpha_p->constScanLine(0)[0];
    for (int y = 0; y < m_alpha_p->height(); ++y) {
        const uchar* row = m_alpha_p->constScanLine(y);
        for (int x = 0; x < m_alpha_p->width(); ++x)
            if (row[x] != first) return true;
    }
    return false;
}

bool MyImageData::loadAlpha(const QString& fileName) {
    if (!m_trimap_p || !m_alpha_p || !m_maskImage_p) return false;
    if (!m_engineLib) m_engineLib = new QLibrary("nxeffects");
    if (!m_engineLib->isLoaded() && !m_engineLib->load()) return false;
    // resolve() returns an untyped address, so nothing checks this signature against the exported
    // function; the two must be changed together.
    typedef int (*LoadFn)(NXProgress*, NXPImage*, NXPImage*, const char*, int);
    const LoadFn load = reinterpret_cast<LoadFn>(m_engineLib->resolve("nxCustomMaskLoad"));
    if (!load) return false;
    NXPImage out;
    // Zeroed so that the checks and the release below read defined values even when the loader
    // fills in nothing.
    std::memset(&out, 0, sizeof(out));
    // Scaled to the whole image, so every trimap pixel gets a defined value.
    const QByteArray name = QFile::encodeName(fileName);
    const int r = load(nullptr, m_maskImage_p, &out, name.constData(), 2);
    if (r != 1 || out.width != m_width || out.height != m_height || out.numPlane != 1 || !out.plane[0]) {
        nxNXPImageReAlloc(&out, out.type ? out.type : IMTYPE_8U, 0, 0, 0);
        return false;
    }
    QImage loaded(m_width, m_height, QImage::Format_Indexed8);
    loaded.setColorTable(nxGreyTable());
    const uchar* src = static_cast<const uchar*>(out.plane[0]);
    // Row by row, as the two images may pad their rows differently; the offset is computed as
    // size_t so that it does not overflow int on large images. The loader's buffer can be released
    // only after this.
    for (int y = 0; y < m_height; ++y) std::memcpy(loaded.scanLine(y), src + std::size_t(y) * out.step, m_width);
    nxNXPImageReAlloc(&out, out.type, 0, 0, 0);
    swapZeroOne(&loaded);
    copyRows(&loaded, m_trimap_p, m_trimap_p->rect());
    copyRows(&loaded, m_alpha_p, m_alpha_p->rect());
    // The next keep or cut stroke puts the brush image in place: it goes on from the loaded mask.
    if (keepCutInPlace() && m_brush_p) copyRows(&loaded, m_brush_p, m_brush_p->rect());
    trimapHistoryRequest(1);
    makeViewImage(m_roi);
    emit updateView(m_roi);
    return true;
}
