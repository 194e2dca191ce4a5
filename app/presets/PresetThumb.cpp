/*
 * Builds the thumbnail view and works out the sizes around it. The constructor draws the image
 * into a pixmap the view owns, or a black one without an image; setupUi must then create the label
 * before setThumb can fill it.
 */
#include "PresetThumb.h"

#include <algorithm>

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace {
const int kThumbWidth = 240;
const int kThumbHeight = 180;
const double kReductionSlack = 0.9;
}  // namespace

// A 3000 x 2000 image has scales 0.08 and 0.09; the smaller gives 240 x 161. The added one keeps a
// very thin image from getting a side of 0.
QSize nxThumbPictureSize(int w, int h) {
    if (w <= 0 || h <= 0) return QSize(kThumbWidth, kThumbHeight);
    const double sx = double(kThumbWidth) / w;
    const double sy = double(kThumbHeight) / h;
    const double s = std::min(sx, sy);
    if (sx > sy) return QSize(static_cast<int>(s * w + 1.0), kThumbHeight);
    return QSize(kThumbWidth, static_cast<int>(s * h + 1.0));
}

// A fraction of about 0.1 or more rounds up: 3000 x 2000 gives 12.5 + 0.9, cut to 13.
int nxThumbDecimation(int w, int h) {
    const int dec =
        static_cast<int>(std::max(w / double(kThumbWidth), h / double(kThumbHeight)) + kReductionSlack);
    // A 20 x 10 region would give 0, which cannot serve as a divisor.
    return std::max(dec, 1);
}

PresetThumb::PresetThumb(QImage* image, QWidget* parent) : QFrame(nullptr) {
    (void)parent;  // the panel's layout adopts the view
    const bool hasImage = image != nullptr && !image->isNull();
    const QSize size =
        hasImage ? nxThumbPictureSize(image->width(), image->height()) : QSize(kThumbWidth, kThumbHeight);
    m_sourceThumb_p = new QPixmap(size);
    if (hasImage) {
        QPainter painter(m_sourceThumb_p);
        painter.drawImage(QRect(QPoint(0, 0), size), *image, image->rect());
        painter.end();
    } else {
        m_sourceThumb_p->fill(Qt::black);
    }
    setupUi(this);
    setThumb(m_sourceThumb_p);
}

PresetThumb::~PresetThumb() { delete m_sourceThumb_p; }

void PresetThumb::setupUi(QFrame* frame) {
    if (frame->objectName().isEmpty()) frame->setObjectName("thumbView");
    frame->resize(242, 182);
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    frame->setMinimumSize(kThumbWidth, kThumbHeight);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    m_thumbViewLabel_p = new QLabel(frame);
    m_thumbViewLabel_p->setObjectName("m_thumbViewLabel_p");
    m_thumbViewLabel_p->setGeometry(0, 0, kThumbWidth, kThumbHeight);
    m_thumbViewLabel_p->setMinimumSize(138, 130);
    m_thumbViewLabel_p->setAlignment(Qt::AlignCenter);
}

void PresetThumb::setThumb(QPixmap* pixmap) {
    m_thumbViewLabel_p->clear();
    // The label takes its own copy, so the caller keeps ownership of pixmap.
    if (pixmap) m_thumbViewLabel_p->setPixmap(*pixmap);
}
