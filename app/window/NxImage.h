/*
 * Declares a Qt frame that keeps a pointer to its image together with the zoom, origin, mouse mode
 * and selection, and overrides the press, move, release, paint and resize handlers. That state is
 * public, so other code can read or set it without going through a setter. Most signals pass
 * points and rectangles by non-const reference, so a directly connected slot works on the
 * emitter's own object.
 */
#pragma once
// The canvas: shows one view image at a zoom factor and turns mouse gestures into signals.
// It never changes pixels itself.
#include <QFrame>
#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QRect>

class NxImage : public QFrame {
    Q_OBJECT
public:
    typedef int MMODE;
    typedef int BRUSHMODE;

    NxImage(QImage* image, QWidget* parent);

    // The rectangle is a non-const reference here and in the one-argument slot, so callers need a
    // named QRect, not a temporary.
    void updateView(QRect& rect, QImage* image);
    void setZoom(double zoom);
    double getFitZoom() const;
    QRect getViewImageRect() const;
    int getViewImageDec() const;
    void confineOrig();

    // The argument type picks the overload. QPoint holds whole numbers only, so a round trip
    // through it can lose a fraction that QPointF keeps.
    QPoint transformFromImageToDeviceCoordinates(const QPoint& p) const;
    QPointF transformFromImageToDeviceCoordinates(const QPointF& p) const;
    QRect transformFromImageToDeviceCoordinates(const QRect& r) const;
    QPoint transformFromDeviceToImageCoordinates(const QPoint& p) const;
    QPointF transformFromDeviceToImageCoordinates(const QPointF& p) const;
    QRect transformFromDeviceToImageCoordinates(const QRect& r) const;

    void setMyCursor(MMODE mode, int unused = -1);
    void setLineWidth(int width);
    void setSelection(QRect rect);
    void setEndPoint(QPoint pos);
    void handleMousePressEventAsDraw(QMouseEvent* event);
    // Hands out the held pointer, not a copy, so pixel changes made through it reach the shown
    // image.
    QImage* image() const { return m_image; }

    // Diameter in widget pixels of the brush circle the cursor shows, 0 when only the cross.
    static void createCursorPixmap(QPixmap* pixmap, int size, int crossLength, int diameter, QColor colour);

    MMODE m_mouseMode = 1;
    BRUSHMODE m_brushMode = 0;
    int m_lineWidth = 0;
    int m_trimapCode = 0;
    int m_autoCompute = 0;
    bool m_lineVisible = false;
    QPoint m_lastPos;
    QPoint m_lastDrawn;
    QPoint m_pressPos;
    double m_zoom = 1.0;
    QPoint m_origin;
    // Has no default, unlike its neighbours; the constructor must set it, since imageRect tests it
    // for null.
    QImage* m_image;
    QRect m_selection;
    int m_viewId = 0;
    QPoint m_lineStart, m_lineEnd;
    // The mask stroke being painted (mouse mode 10), in image pixels, shown over the view until
    // its release puts it in place.
    QPainterPath m_maskStroke;

public slots:
    void updateView(QRect& rect);
    void updateOrigPositionWithOffset(QPoint& offset);

signals:
    void drawAlphaFlood(QPoint& pos, int m_tmValue);
    void drawAlphaLine(QPoint& p0, QPoint& p1, int width, int c, int m);
    void setRoi(QRect& rect);
    void viewChanged();
    void mousePressedOnImage(bool pressed);
    void smallMouseMovement();
    void pickFgColorAt(QPoint& pos);
    void pickBgColorAt(QPoint& pos);
    void viewRectChanged(QRect& rect, int dec, int id);
    void brushModeChanged(int bm, int tmVal);
    void positionSelected(QPoint& pos);
    void drawGradientLine(QPoint& p0, QPoint& p1, int width);
    void starMaskUpdated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Without an image the result is an empty rectangle. QRect edges are inclusive: 640 by 480
    // pixels give right 639 and bottom 479.
    QRect imageRect() const { return m_image ? QRect(0, 0, m_image->width(), m_image->height()) : QRect(); }
    void emitViewRect();
    void updateMaskStroke(QPoint from, QPoint to);
    // True for modes 1 and 6 to 10, so the initial mode 1 already counts as a brush.
    bool isBrushMode(int mode) const { return mode == 1 || mode == 9 || mode == 10 || (mode >= 6 && mode <= 8); }
};
