#pragma once
// The preferences: four switches stored in the settings; each acts where it is read.
#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;

class NxPreferencesDialog : public QDialog {
    Q_OBJECT
public:
    NxPreferencesDialog();
    void setupUi(QDialog* dialog);
    void retranslateUi(QDialog* dialog);

    QDialogButtonBox* m_buttonBox = nullptr;
    QGroupBox* m_groupBox = nullptr;
    QCheckBox* m_tooltipBox = nullptr;
    QCheckBox* m_autoUpdateBox = nullptr;
    QCheckBox* m_styleBox = nullptr;
    QCheckBox* m_presetPreviewBox = nullptr;

public slots:
    void okClicked();

protected:
    void changeEvent(QEvent* e) override;
};
