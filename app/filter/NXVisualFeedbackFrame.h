#pragma once
// A square frame that shows one image scaled into a label: the plug-in's aperture feedback or
// the window's mask preview. A new image is scaled once, on the next paint, not on every paint.

#include <QFrame>
#include <QString>

class QImage;
class QLabel;

class NXVisualFeedbackFrame : public QFrame {
    Q_OBJECT
public:
    NXVisualFeedbackFrame(QWidget* parent, int width, int height);
    ~NXVisualFeedbackFrame() override;

    // Keeps an RGB32 copy; the caller keeps image.
    void setImage(QImage* image);
    const QImage* image() const { return m_image; }
    QLabel* label() const { return m_label; }

    QString getName() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString getGroup() const { return m_group; }
    void setGroup(const QString& group) { m_group = group; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QImage* m_image;
    QLabel* m_label;
    QString m_group;
    QString m_name;
};
