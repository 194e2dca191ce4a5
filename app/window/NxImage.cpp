/*
 * Shows an image with pan and zoom and turns mouse input into drawing, picking and selection
 * signals. An image point times m_zoom plus m_origin gives its place in the widget, and painting
 * and mouse handling both rely on that mapping. m_mouseMode decides what a press, a move and a
 * release do, while m_lastPos carries the position from one event to the next. Strokes leave as
 * signals rather than changing pixels here; the selection, the line and the tinted stroke are
 * painted over the image.
 */
#include "NxImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <cmath>

namespace {

int truncInt(double v) { return static_cast<int>(v); }

QColor codeColour(int code) {
    switch (code) {
        case 0:
            return Qt::red;
        case 1:
            return Qt::green;
        case 2:
            return Qt::blue;
        default:
            return Qt::black;
    }
}

// The upper bounds are the width and height themselves, not one less, so a line can end on the far
// edge: with a width of 100, x = 130 becomes 100.
QPoint clampToImage(QPoint p, int w, int h) { return QPoint(qBound(0, p.x(), w), qBound(0, p.y(), h)); }

}  // namespace

// The image is kept by pointer and not copied, so it has to stay alive while the widget paints it.
NxImage::NxImage(QImage* image, QWidget* parent) : QFrame(parent), m_image(image) {
    setBackgroundRole(QPalette::Light);
    setAutoFillBackground(true);
    m_selection = QRect();
}

QPoint NxImage::transformFromImageToDeviceCoordinates(const QPoint& p) const {
    return QPoint(qRound(p.x() * m_zoom) + m_origin.x(), qRound(p.y() * m_zoom) + m_origin.y());
}
QPointF NxImage::transformFromImageToDeviceCoordinates(const QPointF& p) const {
    return QPointF(p.x() * m_zoom + m_origin.x(), p.y() * m_zoom + m_origin.y());
}
QRect NxImage::transformFromImageToDeviceCoordinates(const QRect& r) const {
    return QRect(transformFromImageToDeviceCoordinates(r.topLeft()),
                 transformFromImageToDeviceCoordinates(r.bottomRight()));
}
// The result is not limited to the image. With the origin at 50 and zoom 1, a click at x = 10 in
// the left margin gives -40, so callers that need a real pixel must check or clip.
QPoint NxImage::transformFromDeviceToImageCoordinates(const QPoint& p) const {
    return QPoint(qRound((p.x() - m_origin.x()) / m_zoom), qRound((p.y() - m_origin.y()) / m_zoom));
}
QPointF NxImage::transformFromDeviceToImageCoordinates(const QPointF& p) const {
    return QPointF((p.x() - m_origin.x()) / m_zoom, (p.y() - m_origin.y()) / m_zoom);
}
QRect NxImage::transformFromDeviceToImageCoordinates(const QRect& r) const {
    return QRect(transformFromDeviceToImageCoordinates(r.topLeft()),
                 transformFromDeviceToImageCoordinates(r.bottomRight()));
}

double NxImage::getFitZoom() const {
    if (!m_image || m_image->width() < 1 || m_image->height() < 1) return 1.0;
    const double r = qMin(double(height()) / m_image->height(), double(width()) / m_image->width());
    if (r > 1.0) return 1.0;
    // A widget without width or height gives r = 0, which must not reach the division below.
    if (r <= 0) return 1.0 / 10000;
    // The fit is a whole fraction 1/n with n rounded up. An image of 2000 x 1000 in a view of 800
    // x 600 gives r = 0.4, then 2.5 + 0.9999 cut to 3, so the zoom is 1/3. Adding slightly less
    // than 1 keeps an exact ratio as it is: 0.5 stays 1/2.
    return 1.0 / truncInt(1.0 / r + 0.9999);
}

// Image pixels per screen pixel, rounded down but at least 1: zoom 0.4 gives 2, zoom 4 gives 1.
int NxImage::getViewImageDec() const { return qMax(1, truncInt(1.0 / m_zoom)); }

// A positive origin is a margin and is left out; a negative one means the image starts off screen.
// For an image 1000 wide at zoom 1 in a view 800 wide with origin -200, ox is 0 and w is 800, so
// the result runs from x = 200 to 1000. The second corner is the edge after the last visible
// pixel.
QRect NxImage::getViewImageRect() const {
    if (!m_image) return QRect();
    const int ox = qMax(m_origin.x(), 0);
    const int w = qMin(width() - ox, qRound(m_image->width() * m_zoom));
    const int oy = qMax(m_origin.y(), 0);
    const int h = qMin(height() - oy, qRound(m_image->height() * m_zoom));
    return QRect(transformFromDeviceToImageCoordinates(QPoint(ox, oy)),
                 transformFromDeviceToImageCoordinates(QPoint(ox + w, oy + h)));
}

void NxImage::emitViewRect() {
    QRect r = getViewImageRect();
    emit viewRectChanged(r, getViewImageDec(), m_viewId);
}

// Each axis is handled alone: an image smaller than the view is centred, a larger one may not
// leave a gap at either side. With a view of 800 and a scaled image of 1000, the origin stays
// between -200 and 0. Call it after any change of zoom, origin or widget size.
void NxImage::confineOrig() {
    if (m_image) {
        const int W = width(), H = height();
        const int iw = qRound(m_image->width() * m_zoom), ih = qRound(m_image->height() * m_zoom);
        if (iw < W) {
            m_origin.setX((W - iw) / 2);
        } else {
            if (m_origin.x() + iw < W) m_origin.setX(W - iw);
            if (m_origin.x() > 0) m_origin.setX(0);
        }
        if (ih < H) {
            m_origin.setY((H - ih) / 2);
        } else {
            if (m_origin.y() + ih < H) m_origin.setY(H - ih);
            if (m_origin.y() > 0) m_origin.setY(0);
        }
    }
    // Sent even when the origin did not move, because the zoom or the widget size may have changed
    // the visible part.
    emitViewRect();
}

void NxImage::setZoom(double z) {
    if (m_zoom - 0.001 <= z && z <= m_zoom + 0.001) return;
    const double fit = getFitZoom();
    // The fit zoom is at most 1, so the lower limit cannot conflict with the upper limit of 4.
    if (z <= fit) z = fit;
    z = qMin(z, 4.0);
    const QRect r = getViewImageRect();
    const QPoint c(qRound((r.left() + r.right()) / 2.0), qRound((r.top() + r.bottom()) / 2.0));
    // The visible middle must be mapped while m_zoom still holds the old value, since it is the
    // point that stays in place.
    const QPoint cw = transformFromImageToDeviceCoordinates(c);
    const double k = z / m_zoom;
    // The distance from the fixed point to the origin scales with the zoom. From zoom 1 to 2 with
    // the origin at 0 and the middle at 400, the new origin is 400 - 400 * 2 = -400, and image
    // point 400 still lands at 400. confineOrig() may then shift it, and needs the new m_zoom to
    // do so.
    m_origin = QPoint(cw.x() + qRound((m_origin.x() - cw.x()) * k), cw.y() + qRound((m_origin.y() - cw.y()) * k));
    m_zoom = z;
    confineOrig();
    update();
    emitViewRect();
    if (m_mouseMode == 1 || (m_mouseMode >= 6 && m_mouseMode <= 9)) setMyCursor(m_mouseMode);
}

void NxImage::updateOrigPositionWithOffset(QPoint& offset) {
    // The offset counts image pixels, so it is scaled to widget pixels before it moves the origin.
    m_origin += QPoint(qRound(offset.x() * m_zoom), qRound(offset.y() * m_zoom));
    confineOrig();
    update();
}

void NxImage::resizeEvent(QResizeEvent* event) {
    const double fit = getFitZoom();
    // A larger widget can raise the fit zoom above the current one. The origin is confined even
    // when the zoom stays, because the centring depends on the widget size.
    if (m_zoom < fit) setZoom(fit);
    confineOrig();
    update();
    QFrame::resizeEvent(event);
}

void NxImage::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!m_image) return;
    const QRect e = event->rect();
    const QPointF a = transformFromDeviceToImageCoordinates(QPointF(e.left(), e.top()));
    // Uses left plus width because QRect::right() is one pixel short of the edge. Fractional
    // coordinates keep a partial repaint in line with what is already on screen.
    const QPointF b = transformFromDeviceToImageCoordinates(QPointF(e.left() + e.width(), e.top() + e.height()));
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(e), *m_image, QRectF(a, b));
    // White dashes over a solid black line stay visible on both light and dark pictures.
    auto dashed = [&p](auto draw) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
        draw();
        QPen white(Qt::white, 1, Qt::CustomDashLine);
        white.setDashPattern({6, 5});
        p.setPen(white);
        draw();
    };
    if (m_selection.width() >= 4 && m_selection.height() >= 4 && m_selection != imageRect()) {
        const QRect s = transformFromImageToDeviceCoordinates(m_selection);
        dashed([&]() { p.drawRect(s); });
    }
    if (m_maskStroke.elementCount() > 0) {
        // One path, stroked once: where segments overlap the tint does not build up.
        p.save();
        // The path is kept in image coordinates, so the painter takes over the mapping,
        // translation first and then scale. The pen scales too: a line width of 3 gives a pen of 7
        // image pixels, or 14 on screen at zoom 2.
        p.translate(m_origin);
        p.scale(m_zoom, m_zoom);
        QColor c = codeColour(m_trimapCode);
        c.setAlpha(110);
        p.setPen(QPen(c, 2 * m_lineWidth + 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(m_maskStroke);
        p.restore();
    }
    if (m_lineVisible) {
        const QPoint s = transformFromImageToDeviceCoordinates(m_lineStart);
        const QPoint t = transformFromImageToDeviceCoordinates(m_lineEnd);
        dashed([&]() { p.drawLine(s, t); });
    }
}

void NxImage::createCursorPixmap(QPixmap* pixmap, int size, int l, int d, QColor colour) {
    pixmap->fill(Qt::transparent);
    QPainter p(pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const int s = size;
    // For an even size a and b lie equally far from c, which centres the cross: size 10 and l 10
    // give c = 6, a = 2, b = 10.
    const int c = s / 2 + 1, a = s / 2 + 2 - l / 2, b = s + 2 - a;
    // The first pass lays a wide white line and the second a thin coloured one on it, so the
    // cursor has a light border on dark pictures.
    for (int pass = 0; pass < 2; ++pass) {
        QPen pen(pass == 0 ? QColor(Qt::white) : colour, pass == 0 ? 3.0 : 1.0, Qt::SolidLine, Qt::RoundCap,
                 Qt::BevelJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawLine(a, c, b, c);
        p.drawLine(c, a, c, b);
        if (d > 0) p.drawEllipse(QRectF(c - d / 2, c - d / 2, d, d));
    }
}

void NxImage::setMyCursor(MMODE mode, int) {
    // Resets first, so a mode without a cursor of its own does not keep the previous one.
    unsetCursor();
    auto brushCircle = [this](QColor colour) {
        // The circle matches the painted width on screen: line width 10 at zoom 0.5 gives 21 *
        // 0.5, cut to 10, in a pixmap of 14. Below 10 the circle is dropped and only the cross
        // remains, as with line width 3 at zoom 1.
        int d = truncInt((2 * m_lineWidth + 1) * m_zoom);
        int size = d + 4;
        if (d < 10) {
            size = 10;
            d = 0;
        }
        QPixmap pm(size, size);
        createCursorPixmap(&pm, size, 10, d, colour);
        setCursor(QCursor(pm, size / 2, size / 2));
    };
    auto picker = [this, &brushCircle](QColor colour) {
        if (m_brushMode == 0)
            brushCircle(colour);
        else if (m_brushMode == 1)
            setCursor(QCursor(QPixmap(":/resources/fgcolor_picker.png"), 2, 19));
        else if (m_brushMode == 2)
            setCursor(QCursor(QPixmap(":/resources/bgcolor_picker.png"), 2, 19));
    };
    switch (mode) {
        case 1:
        case 9:
        case 10:
            brushCircle(codeColour(m_trimapCode));
            break;
        case 2: {
            static const char* const files[3] = {":/resources/fillcursor_red.png", ":/resources/fillcursor_green.png",
                                                 ":/resources/fillcursor_blue.png"};
            if (m_trimapCode >= 0 && m_trimapCode <= 2) setCursor(QCursor(QPixmap(files[m_trimapCode]), 9, 19));
            break;
        }
        case 3:
        case 11:
        case 12:
            setCursor(Qt::CrossCursor);
            break;
        case 4:
            setCursor(Qt::OpenHandCursor);
            break;
        case 5:
            setCursor(Qt::PointingHandCursor);
            break;
        case 6:
            picker(Qt::black);
            break;
        case 7:
            picker(Qt::green);
            break;
        case 8:
            picker(Qt::red);
            break;
        default:
            break;
    }
}

void NxImage::updateView(QRect& rect) {
    update(QRect(transformFromImageToDeviceCoordinates(rect.topLeft()),
                 transformFromImageToDeviceCoordinates(rect.bottomRight())));
}

void NxImage::updateView(QRect& rect, QImage*) { updateView(rect); }

void NxImage::setLineWidth(int w) {
    m_lineWidth = w;
    // The brush cursor shows the width, so it has to be rebuilt when the width changes.
    if (isBrushMode(m_mouseMode)) setMyCursor(m_mouseMode);
}

// Takes a rectangle in widget coordinates but stores and emits it in image coordinates. A null
// rectangle clears the selection, and listeners then receive an empty one.
void NxImage::setSelection(QRect r) {
    const QRect old = transformFromImageToDeviceCoordinates(m_selection);
    if (r.isNull()) {
        m_selection = QRect();
        emit setRoi(m_selection);
        update(old.adjusted(-8, -8, 8, 8));
        return;
    }
    // Covers the old and the new outline. The margin of 8 takes in the pen and the shift from
    // rounding to whole image pixels, which reaches 2 screen pixels at zoom 4.
    const QRect u = (old | r.normalized()).adjusted(-8, -8, 8, 8);
    QRect s = transformFromDeviceToImageCoordinates(r) & imageRect();
    // A selection under 4 image pixels either way counts as none, so a tiny drag does not leave a
    // useless region.
    if (s.width() < 4 || s.height() < 4) s = QRect();
    m_selection = s;
    emit setRoi(m_selection);
    update(u);
}

void NxImage::setEndPoint(QPoint pos) {
    m_lineEnd = clampToImage(transformFromDeviceToImageCoordinates(pos), m_image ? m_image->width() : 0,
                             m_image ? m_image->height() : 0);
    const QPoint a = transformFromImageToDeviceCoordinates(m_lineStart);
    const QPoint b = transformFromImageToDeviceCoordinates(m_lineEnd);
    const QRect area = QRect(QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y())), QPoint(qMax(a.x(), b.x()), qMax(a.y(), b.y()))) &
                       QRect(0, 0, width(), height());
    update(area.adjusted(-4, -4, 4, 4));
}

void NxImage::updateMaskStroke(QPoint from, QPoint to) {
    // Must cover the pen that paintEvent() uses, which reaches m_lineWidth + 0.5 image pixels from
    // the path. Line width 3 at zoom 2 gives r = 12 for a reach of 7; the rest allows for rounding
    // and smooth edges.
    const int r = qRound((m_lineWidth + 2) * m_zoom) + 2;
    const QRect a = transformFromImageToDeviceCoordinates(QRect(from, to).normalized());
    update(a.adjusted(-r, -r, r, r));
}

void NxImage::handleMousePressEventAsDraw(QMouseEvent* event) {
    QPoint p = transformFromDeviceToImageCoordinates(event->pos());
    // Shift joins the new point to the last drawn one, which gives a straight line. Moves update
    // m_lastDrawn too, so it continues from the end of a dragged stroke.
    if (event->modifiers() & Qt::ShiftModifier)
        emit drawAlphaLine(m_lastDrawn, p, m_lineWidth, m_trimapCode, m_mouseMode);
    else
        emit drawAlphaLine(p, p, m_lineWidth, m_trimapCode, m_mouseMode);
    m_lastDrawn = p;
}

void NxImage::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_lastPos = event->pos();
    QPoint p = transformFromDeviceToImageCoordinates(event->pos());
    switch (m_mouseMode) {
        case 0:
            m_pressPos = event->pos();
            emit mousePressedOnImage(true);
            break;
        case 1:
        case 9:
        case 10:
            handleMousePressEventAsDraw(event);
            if (m_mouseMode == 10) {
                // A click is a dot: a line of no length would not be kept.
                m_maskStroke = QPainterPath(m_lastDrawn);
                m_maskStroke.lineTo(QPointF(m_lastDrawn) + QPointF(0.01, 0));
                updateMaskStroke(m_lastDrawn, m_lastDrawn);
            }
            break;
        case 2:
            // A click in the margin maps outside the image and must not start a fill.
            if (imageRect().contains(p)) emit drawAlphaFlood(p, m_trimapCode);
            break;
        case 3:
            // The old selection goes at the press, so a click without a drag clears it.
            setSelection(QRect());
            break;
        case 6:
        case 7:
        case 8:
            // In these modes the brush mode decides the press: 0 draws, 1 picks the foreground
            // colour and 2 the background colour.
            if (m_brushMode == 0)
                handleMousePressEventAsDraw(event);
            else if (m_brushMode == 1)
                emit pickFgColorAt(p);
            else if (m_brushMode == 2)
                emit pickBgColorAt(p);
            break;
        case 11:
            if (imageRect().contains(p)) emit positionSelected(p);
            break;
        case 12:
            m_lineStart = p;
            m_lineEnd = p;
            m_lineStart = clampToImage(m_lineStart, m_image ? m_image->width() : 0, m_image ? m_image->height() : 0);
            m_lineVisible = true;
            break;
        default:
            break;
    }
}

void NxImage::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    switch (m_mouseMode) {
        case 1:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10: {
            // Each segment starts where the previous event ended, so m_lastPos must be advanced
            // after use or the stroke breaks up.
            QPoint a = transformFromDeviceToImageCoordinates(m_lastPos);
            QPoint b = transformFromDeviceToImageCoordinates(event->pos());
            if (m_brushMode == 0) emit drawAlphaLine(a, b, m_lineWidth, m_trimapCode, m_mouseMode);
            if (m_mouseMode == 10 && m_maskStroke.elementCount() > 0) {
                m_maskStroke.lineTo(b);
                updateMaskStroke(a, b);
            }
            m_lastPos = event->pos();
            m_lastDrawn = b;
            break;
        }
        case 3:
            // m_lastPos is left alone during this drag, as it is the fixed corner set at the
            // press.
            setSelection(QRect(m_lastPos, event->pos()));
            break;
        case 4: {
            // Divided by the zoom because updateOrigPositionWithOffset() expects image pixels and
            // multiplies by it again.
            QPoint offset(qRound((event->pos().x() - m_lastPos.x()) / m_zoom),
                          qRound((event->pos().y() - m_lastPos.y()) / m_zoom));
            updateOrigPositionWithOffset(offset);
            m_lastPos = event->pos();
            break;
        }
        case 12:
            setEndPoint(event->pos());
            break;
        default:
            break;
    }
}

void NxImage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    QPoint p = transformFromDeviceToImageCoordinates(event->pos());
    // Sent in place of a line width at the end of a stroke, so a receiver can tell the release
    // from a segment; -2 instead of -1 carries the auto-compute setting.
    const int marker = m_autoCompute ? -2 : -1;
    switch (m_mouseMode) {
        case 0: {
            const QPoint d = event->pos() - m_pressPos;
            // Movement under 5 pixels on both axes since the press counts as a click. The signal
            // goes out before the one that reports the release.
            if (qAbs(d.x()) < 5 && qAbs(d.y()) < 5) emit smallMouseMovement();
            emit mousePressedOnImage(false);
            break;
        }
        case 1:
        case 9:
            emit drawAlphaLine(p, p, marker, m_trimapCode, m_mouseMode);
            break;
        case 10:
            // The tinted path is only a preview of the stroke, so it is dropped once the update
            // has been announced, and the repaint removes it.
            emit starMaskUpdated();
            m_maskStroke = QPainterPath();
            update();
            break;
        case 4:
            emit viewChanged();
            break;
        case 6:
        case 7:
        case 8: {
            if (m_brushMode == 0) emit drawAlphaLine(p, p, marker, m_trimapCode, m_mouseMode);
            int next = 0;
            // Mode 6 steps through 0, 1, 2 and back to 0. Mode 7 alternates between 0 and 1, and
            // mode 8 between 0 and 2, because a release in a picking step leaves next at 0.
            if (m_mouseMode == 6)
                next = (m_brushMode + 1) % 3;
            else if (m_brushMode == 0)
                next = m_mouseMode == 7 ? 1 : 2;
            m_brushMode = next;
            emit brushModeChanged(next, m_trimapCode);
            break;
        }
        case 12:
            m_lineVisible = false;
            emit drawGradientLine(m_lineStart, m_lineEnd, m_lineWidth);
            break;
        default:
            break;
    }
    m_lastPos = event->pos();
}
