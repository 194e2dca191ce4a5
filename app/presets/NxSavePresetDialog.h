#pragma once
// The modal dialog that names and describes a preset before it is saved.

#include <QDialog>
#include <QString>
#include <QVector>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTextEdit;

class NxSavePresetDialog : public QDialog {
    Q_OBJECT
public:
    NxSavePresetDialog();

    void setupUi();
    void retranslateUi(QDialog* dialog);

    // The six categories, untranslated, in the order of the combo box.
    static const char* const kCategories[6];
    // Letter first, then letters, digits, "_", "." or blanks.
    static const char* const kNamePattern;
    // True when name is a whole match of the name pattern within the field's 30 characters.
    static bool isValidName(const QString& name);

    QLabel* nameLabel = nullptr;
    QLineEdit* nameEdit = nullptr;
    QLabel* authorLabel = nullptr;
    QLineEdit* authorEdit = nullptr;
    QLabel* goodForLabel = nullptr;
    QComboBox* goodForCombo = nullptr;
    QGroupBox* alsoGoodForBox = nullptr;
    QVector<QCheckBox*> alsoGoodForChecks;  // in the order of kCategories
    QLabel* descriptionLabel = nullptr;
    QTextEdit* descriptionEdit = nullptr;
    QDialogButtonBox* buttonBox = nullptr;

    QString presetName;
    QString description;
    QString author;
    QString authorId;
    QString goodFor;
    QString alsoGoodFor;

protected:
    void changeEvent(QEvent* event) override;

public slots:
    void cancelClicked();
    void okClicked();
};
