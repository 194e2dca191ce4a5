#pragma once
// The depth-map brush panel of a "smartmasktool" parameter: depth value or gradient brush,
// brush size, softness, undo, redo, reset and a depth pick from the image. Like the masking
// panel it sends numbered requests (updated) and mirrors the window through updateTool.

#include <QList>
#include <QString>
#include <QWidget>

class NxSlider;
class QCheckBox;
class QPushButton;
class QToolButton;

class NxSmartBrushWidget : public QWidget {
    Q_OBJECT
public:
    explicit NxSmartBrushWidget(QWidget* parent);

    void setName(QString name) { m_name = name; }
    void setGroup(QString group) { m_group = group; }
    QString getName() const { return m_name; }
    QString getGroup() const { return m_group; }

    // Mirrors ids 6, 7, 8, 9 and 11; a 9 also ends a pending depth pick.
    void updateTool(int id, double value);

    bool pickPending() const { return m_pickPending; }
    NxSlider* depthSlider() const { return m_depth; }
    NxSlider* endSlider() const { return m_end; }
    NxSlider* sizeSlider() const { return m_size; }
    NxSlider* softnessSlider() const { return m_softness; }
    QCheckBox* gradientBox() const { return m_gradient; }
    QToolButton* pickButton() const { return m_pick; }
    QToolButton* undoButton() const { return m_undo; }
    QToolButton* redoButton() const { return m_redo; }
    QPushButton* resetButton() const { return m_reset; }
    // The shortcut rows: depth, gradient end, brush size; five buttons each.
    QList<QToolButton*> shortcuts(int row) const { return m_rows.value(row); }

signals:
    void updated(QWidget* aWidget, int id, double value);

private slots:
    void onUndoClicked();
    void onRedoClicked();
    void onResetClicked();
    void onSliderChanged(NxSlider* slider_p);
    void onUseGradientBrush(int state);
    void depthValue0Clicked();
    void depthValue64Clicked();
    void depthValue128Clicked();
    void depthValue192Clicked();
    void depthValue255Clicked();
    void endValue0Clicked();
    void endValue64Clicked();
    void endValue128Clicked();
    void endValue192Clicked();
    void endValue255Clicked();
    void brushSize0Clicked();
    void brushSize64Clicked();
    void brushSize128Clicked();
    void brushSize192Clicked();
    void brushSize255Clicked();
    void pickDepthValueClicked();

private:
    // A shortcut: the row's slider shows the value (clamped), then the row's id is sent.
    void shortcut(NxSlider* slider, int id, double value);
    void showEndRow(bool visible);

    QString m_name;
    QString m_group;
    bool m_pickPending = false;
    NxSlider* m_depth;
    NxSlider* m_end;
    NxSlider* m_size;
    NxSlider* m_softness;
    QToolButton* m_pick;
    QCheckBox* m_gradient;
    QToolButton* m_undo;
    QToolButton* m_redo;
    QPushButton* m_reset;
    QList<QList<QToolButton*>> m_rows;
};
