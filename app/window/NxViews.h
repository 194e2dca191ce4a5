/*
 * Declares two widgets that meet only through signals and slots. The navigator is told the visible
 * region and selection through its slots, and reports panning through moveOrig during a drag, then
 * panningCompleted at its end.
 */
#pragma once
// The view frame around one canvas, and the navigator: a thumbnail of the whole image with the
// visible region, used to pan.
#include <QFrame>
#include <QWidget>

class NxImage;
class QLabel;
class QVBoxLayout;

class ImageView : public QWidget {
    Q_OBJECT
public:
    ImageView(QImage* image, QWidget* parent);
    void copyFromImage(NxImage* source, int id);
    void setupConnections() {}
    NxImage* canvas() const { return m_canvas; }

    NxImage* m_canvas = nullptr;
    QVBoxLayout* m_layout = nullptr;

public slots:
    void updateImageView(QRect& rect);

signals:
    void requestUpdate(QRect& rect);
    void modeChange(QRect& rect, int mode);
};

class NavView : public QFrame {
    Q_OBJECT
public:
    NavView(QImage* image, QWidget* parent);
    ~NavView() override;
    void draw();

    // Thumbnail pixels per image pixel, the same for both axes.
    double m_scale = 1.0;
    QSize m_imageSize;
    // Both rectangles are kept in thumbnail pixels; an invalid one is not drawn.
    QRect m_viewRect;
    QRect m_selectionRect;
    QPoint m_lastPos;
    bool m_dragging = false;
    QLabel* m_label = nullptr;
    // Owned here and deleted in the destructor, since a pixmap has no QObject parent.
    QPixmap* m_thumb = nullptr;

public slots:
    void displayImageRect(QRect& rect_ic, int dec, int id);
    void setRoi(QRect& rect_ic);

signals:
    // Carries a relative step in image pixels, not a new origin.
    void moveOrig(QPoint& p);
    void panningCompleted();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void setupUi(QFrame* frame);
    QRect scaled(const QRect& r) const;
};
