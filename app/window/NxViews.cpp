/*
 * Wraps one canvas in a layout, and paints a navigator from a thumbnail made once in the
 * constructor. Rectangles arrive in image coordinates, are scaled to thumbnail pixels, stored, and
 * drawn over a fresh copy of the thumbnail. Mouse drags go the other way: pixel steps are divided
 * by the same scale and emitted as image offsets, with one more signal when the drag ends.
 */
#include "NxViews.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "NxImage.h"

ImageView::ImageView(QImage* image, QWidget* parent) : QWidget(parent) {
    if (objectName().isEmpty()) setObjectName("ImageView");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(300, 490);
    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName("verticalLayout");
    m_layout->setSpacing(1);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_canvas = new NxImage(image, this);
    m_canvas->setObjectName("previewImage_p");
    m_canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_canvas->setMinimumSize(300, 469);
    m_layout->addWidget(m_canvas);
}

// Takes over the source's view state, not its pixels; the id comes from the caller. Source must
// not be null.
void ImageView::copyFromImage(NxImage* source, int id) {
    m_canvas->m_zoom = source->m_zoom;
    m_canvas->m_origin = source->m_origin;
    m_canvas->m_mouseMode = source->m_mouseMode;
    m_canvas->m_trimapCode = source->m_trimapCode;
    m_canvas->setLineWidth(source->m_lineWidth);
    m_canvas->setMyCursor(source->m_mouseMode);
    m_canvas->m_selection = source->m_selection;
    m_canvas->m_autoCompute = source->m_autoCompute;
    m_canvas->m_viewId = id;
}

void ImageView::updateImageView(QRect& rect) { m_canvas->updateView(rect); }

NavView::NavView(QImage* image, QWidget* parent) : QFrame(parent) {
    m_imageSize = image->size();
    // An empty image counts as 1x1, so the divisions below never hit zero.
    const int w = qMax(1, image->width()), h = qMax(1, image->height());
    m_scale = 240.0 / w;
    int tw = 240, th = 180;
    // The tighter side sets the scale: 1920x1080 gives 0.125 and a 240x136 thumbnail, the added 1
    // rounding the height up.
    if (240.0 / w <= 180.0 / h) {
        th = static_cast<int>(m_scale * h + 1);
    } else {
        m_scale = 180.0 / h;
        tw = static_cast<int>(m_scale * w + 1);
    }
    m_thumb = new QPixmap(tw, th);
    m_thumb->fill(Qt::black);
    {
        QPainter p(m_thumb);
        p.drawImage(QRectF(0, 0, tw, th), *image, QRectF(0, 0, image->width(), image->height()));
    }
    // Creates the label, which draw() needs.
    setupUi(this);
    draw();
}

NavView::~NavView() { delete m_thumb; }

void NavView::setupUi(QFrame* frame) {
    if (frame->objectName().isEmpty()) frame->setObjectName("NavView");
    frame->resize(240, 180);
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    frame->setMinimumSize(240, 180);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    m_label = new QLabel(frame);
    m_label->setObjectName("navViewLabel");
    m_label->setGeometry(0, 0, 240, 180);
    m_label->setMinimumSize(138, 130);
    m_label->setAlignment(Qt::AlignCenter);
}

void NavView::draw() {
    // Painting on a copy keeps old frames out of m_thumb.
    QPixmap copy = *m_thumb;
    {
        QPainter p(&copy);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1, Qt::SolidLine));
        if (m_selectionRect.isValid()) p.drawRect(m_selectionRect);
        p.setPen(QPen(Qt::red, 2, Qt::SolidLine));
        // Pulled in by one pixel so the 2-pixel pen is not cut off at the thumbnail's edge.
        if (m_viewRect.isValid()) p.drawRect(m_viewRect.adjusted(1, 1, -1, -1));
    }
    m_label->clear();
    m_label->setPixmap(copy);
}

QRect NavView::scaled(const QRect& r) const {
    // Maps the inclusive corners and truncates: at 0.125, x from 100 to 899 becomes 12 to 112.
    return QRect(QPoint(int(r.left() * m_scale), int(r.top() * m_scale)),
                 QPoint(int(r.right() * m_scale), int(r.bottom() * m_scale)));
}

void NavView::displayImageRect(QRect& rect_ic, int, int) {
    m_viewRect = scaled(rect_ic);
    draw();
}

void NavView::setRoi(QRect& rect_ic) {
    // A null rectangle must skip scaling: its right edge of -1 can truncate to 0, leaving a valid
    // one-pixel box.
    m_selectionRect = rect_ic.isNull() ? QRect() : scaled(rect_ic);
    draw();
}

void NavView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_lastPos = event->pos();
    m_dragging = true;
}

void NavView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || !m_dragging) return;
    // Last minus current, so dragging 4 pixels right at 0.125 gives -32. Only differences count,
    // so the label's centring offset cancels out.
    QPoint step(int((m_lastPos.x() - event->pos().x()) / m_scale), int((m_lastPos.y() - event->pos().y()) / m_scale));
    emit moveOrig(step);
    m_lastPos = event->pos();
}

void NavView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !m_dragging) return;
    m_dragging = false;
    // Also sent after a click without movement.
    emit panningCompleted();
}
