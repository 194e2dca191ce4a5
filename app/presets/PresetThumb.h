#pragma once
// The preset thumbnail view: a 240 x 180 picture of the image, or of a preset's effect on it.

#include <QFrame>
#include <QSize>

class QImage;
class QLabel;
class QPixmap;

// Size of the picture made from a w x h image: the longer side fits the view, the other is
// cut toward zero after adding one.
QSize nxThumbPictureSize(int w, int h);
// Reduction factor of a w x h preview region for thumbnail runs; at least 1.
int nxThumbDecimation(int w, int h);

class PresetThumb : public QFrame {
    Q_OBJECT
public:
    PresetThumb(QImage* image, QWidget* parent = nullptr);
    ~PresetThumb() override;

    void setupUi(QFrame* frame);
    void setThumb(QPixmap* pixmap);

    QLabel* m_thumbViewLabel_p = nullptr;
    QPixmap* m_sourceThumb_p = nullptr;
};
