/*
 * Copies whole one-byte-per-pixel frames into ring slots and back, with three indexes for where
 * the history starts, stands and ends. Undo and redo ask status first, then move the current index
 * and copy that slot out. The oldest index is only a boundary mark, never a state to return to.
 */
#include "NxTrimapHist.h"

#include <cstring>

#include <QImage>

// The stride is the width rounded up to a multiple of 4: 5 gives 8, and 8 stays 8.
NxTrimapHist::NxTrimapHist(int width, int height)
    : m_width(width), m_height(height), m_stride((width + 3) / 4 * 4) {
    clearAll();
}

NxTrimapHist::~NxTrimapHist() {}

void NxTrimapHist::clearAll() { m_oldest = m_current = m_newest = 0; }

void NxTrimapHist::add(QImage* image) {
    m_current = next(m_current);
    // From a cleared ring, the eighth add wraps to slot 0, where the mark stands; moving the mark
    // to 1 gives up the earliest state.
    if (m_current == m_oldest) m_oldest = next(m_current);
    m_newest = m_current;
    copyIn(image);
}

bool NxTrimapHist::undo(QImage* image) {
    if (!(status() & 1)) return false;
    m_current = previous(m_current);
    copyOut(image);
    return true;
}

bool NxTrimapHist::redo(QImage* image) {
    if (!(status() & 2)) return false;
    m_current = next(m_current);
    copyOut(image);
    return true;
}

int NxTrimapHist::status() const {
    if (m_oldest == m_current) return 0;
    // After three adds on a cleared ring this gives 1; two undos later the current index is 1,
    // next to the mark, and it gives 2.
    return (next(m_oldest) != m_current ? 1 : 0) + (m_current != m_newest ? 2 : 0);
}

void NxTrimapHist::clearRedos() { m_newest = m_current < 0 ? 0 : m_current; }

void NxTrimapHist::copyIn(QImage* image) {
    if (m_current < m_first || m_current > m_last || m_height < 1 || !image) return;
    auto& slot = m_slots[m_current];
    if (!slot) slot.reset(new unsigned char[std::size_t(m_height) * m_stride]);
    const int w = qMin(m_width, image->bytesPerLine());
    for (int y = 0; y < m_height && y < image->height(); ++y)
        std::memcpy(slot.get() + std::size_t(y) * m_stride, image->constScanLine(y), w);
}

void NxTrimapHist::copyOut(QImage* image) {
    if (m_current < m_first || m_current > m_last || m_height < 1 || !image) return;
    const auto& slot = m_slots[m_current];
    if (!slot) return;
    const int w = qMin(m_width, image->bytesPerLine());
    for (int y = 0; y < m_height && y < image->height(); ++y)
        std::memcpy(image->scanLine(y), slot.get() + std::size_t(y) * m_stride, w);
}

QRect NxTrimapHist::changeRect(QImage* image, QPoint) {
    const auto& slot = m_slots[m_current];
    if (!slot || !image) return QRect();
    // Starting values lie outside the image, so the first difference sets all four edges.
    // Differences at (3,2) and (5,4) give columns 3 to 5 and rows 2 to 4.
    int left = m_width, right = -1, top = m_height, bottom = -1;
    for (int y = 0; y < m_height && y < image->height(); ++y) {
        const unsigned char* a = image->constScanLine(y);
        const unsigned char* b = slot.get() + std::size_t(y) * m_stride;
        for (int x = 0; x < m_width; ++x)
            if (a[x] != b[x]) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

long long NxTrimapHist::bytesHeld() const {
    long long n = 0;
    for (const auto& s : m_slots)
        if (s) n += (long long)m_height * m_stride;
    return n;
}
