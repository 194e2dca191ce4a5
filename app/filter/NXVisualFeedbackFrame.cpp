/*
 * Scaling happens at most once per image: setImage lifts the paint filter, and the next paint
 * fills the label and puts the filter back. The label is a child widget and repaints its pixmap by
 * itself meanwhile.
 */
#include "NXVisualFeedbackFrame.h"

#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPixmap>

NXVisualFeedbackFrame::NXVisualFeedbackFrame(QWidget* parent, int width, int height)
    : QFrame(parent), m_image(new QImage), m_label(new QLabel(this)) {
    setFixedSize(width, height);
    m_label->setFixedSize(width, height);
}

NXVisualFeedbackFrame::~NXVisualFeedbackFrame() {
    delete m_image;
    delete m_label;
}

void NXVisualFeedbackFrame::setImage(QImage* image) {
    // Copied before the old image is deleted; a null argument still leaves an empty image, so
    // paintEvent can read its width.
    QImage* copy = new QImage(image ? image->convertToFormat(QImage::Format_RGB32) : QImage());
    delete m_image;
    m_image = copy;
    removeEventFilter(this);
}

void NXVisualFeedbackFrame::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (m_image->width() > 0)
        m_label->setPixmap(QPixmap::fromImage(
            m_image->scaled(width(), height(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    installEventFilter(this);
}

bool NXVisualFeedbackFrame::eventFilter(QObject* object, QEvent* event) {
    if (object == this && event->type() == QEvent::Paint) return true;
    return QFrame::eventFilter(object, event);
}
