#pragma once
// The small widgets of the filter panel that carry the group key and parameter name of the
// record they edit: the collapsible group header, the list's combo box and radio button.

#include <QComboBox>
#include <QList>
#include <QRadioButton>
#include <QString>
#include <QToolButton>

class QAbstractButton;

class NxFilterGroupButton : public QToolButton {
    Q_OBJECT
public:
    explicit NxFilterGroupButton(QWidget* parent);

    // The group's widgets, shown and hidden with the header; not owned.
    void add(QWidget* widget);
    void showHideGroupWidgets(bool visible);
    QList<QWidget*> groupWidgets() const { return m_widgets; }

    QString getName() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString getGroup() const { return m_group; }
    void setGroup(const QString& group) { m_group = group; }

signals:
    void expanded(NxFilterGroupButton* btn);
    void collapsed(NxFilterGroupButton* btn);

private slots:
    void doClicked(bool checked);

private:
    void emitSignals(bool checked);

    QList<QWidget*> m_widgets;
    QString m_name;
    QString m_group;
};

class NxFilterGroupCombo : public QComboBox {
    Q_OBJECT
public:
    explicit NxFilterGroupCombo(QWidget* parent);

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString group() const { return m_group; }
    void setGroup(const QString& group) { m_group = group; }

public slots:
    void comboActivated(QString aChoice);

signals:
    void choiceMade(QString aChoice, NxFilterGroupCombo* aComboBox);

private:
    QString m_name;
    QString m_group;
};

class NXFilterRadioButton : public QRadioButton {
    Q_OBJECT
public:
    explicit NXFilterRadioButton(QWidget* parent);

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    // The group key; QAbstractButton::group() still names the button group.
    QString group() const { return m_group; }
    void setGroup(const QString& group) { m_group = group; }

signals:
    void radioBtnClicked(NXFilterRadioButton* button);

private slots:
    // Every button of a list hears each release in its group; the panel acts on the checked one.
    void btnClicked(QAbstractButton* button);

private:
    QString m_name;
    QString m_group;
};
