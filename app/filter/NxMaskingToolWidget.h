#pragma once
// The trimap brush panel of a "masktools" parameter: KEEP and CUT brushes and a brush size.
// It keeps no tool state of its own: each click or committed size is one numbered request
// (updated), and the window mirrors its state back through updateTool.

#include <QString>
#include <QWidget>

class NxSlider;
class QButtonGroup;
class QToolButton;

class NxMaskingToolWidget : public QWidget {
    Q_OBJECT
public:
    explicit NxMaskingToolWidget(QWidget* parent);

    void setName(QString name) { m_name = name; }
    void setGroup(QString group) { m_group = group; }
    QString getName() const { return m_name; }
    QString getGroup() const { return m_group; }

    // Mirrors the window's state for ids 0, 1 and 8; other ids change nothing. Emits nothing.
    void updateTool(int id, double value);

    QToolButton* keepButton() const { return m_keep; }
    QToolButton* cutButton() const { return m_cut; }
    NxSlider* sizeSlider() const { return m_size; }

signals:
    void updated(QWidget* aWidget, int id, int value);

private slots:
    void onToolButtonClicked(int id);
    void onSliderChanged(NxSlider* slider_p);
    void onSliderMoved(NxSlider* slider_p);
    void onUndoClicked();
    void onRedoClicked();
    void onResetClicked();
    void onComputeClicked();

private:
    QString m_name;
    QString m_group;
    QToolButton* m_keep;
    QToolButton* m_cut;
    NxSlider* m_size;
    QButtonGroup* m_buttons;
};
