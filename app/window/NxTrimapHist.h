#pragma once
// A ring of the last trimap states for undo and redo: 8 slots, so at most 7 states and 6 undo
// steps back from the newest one.
#include <QPoint>
#include <QRect>
#include <memory>

class QImage;

class NxTrimapHist {
public:
    NxTrimapHist(int width, int height);
    ~NxTrimapHist();
    NxTrimapHist(const NxTrimapHist&) = delete;
    NxTrimapHist& operator=(const NxTrimapHist&) = delete;

    void clearAll();
    void add(QImage* image);
    bool undo(QImage* image);
    bool redo(QImage* image);
    // Bit 0: an undo step exists; bit 1: a redo step exists.
    int status() const;
    void clearRedos();
    // Rows and columns in which image differs from the current state (searched whole).
    QRect changeRect(QImage* image, QPoint p);

    // Bytes held by the slots now; a slot gets its buffer when a state is first stored in it.
    long long bytesHeld() const;

private:
    int next(int i) const { return i + 1 > m_last ? m_first : i + 1; }
    int previous(int i) const { return i - 1 < m_first ? m_last : i - 1; }
    void copyIn(QImage* image);
    void copyOut(QImage* image);

    int m_width, m_height, m_stride;
    std::unique_ptr<unsigned char[]> m_slots[32];
    int m_first = 0, m_last = 7;
    int m_oldest = 0, m_current = 0, m_newest = 0;
};
