/*
 * Loads four switches from QSettings into check boxes when the dialog is built, and writes them
 * back only on OK; Cancel leaves the stored values alone. The constructor runs setupUi first
 * because that creates the boxes it then checks.
 */
#include "NxPreferencesDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QSettings>
#include <QVBoxLayout>

NxPreferencesDialog::NxPreferencesDialog() : QDialog(nullptr) {
    setupUi(this);
    QSettings s;
    // Only the number 1 checks the box: a stored 2, or text that is no number and converts to 0,
    // leaves it clear. An absent key counts as 1.
    m_tooltipBox->setChecked(s.value("ENABLE_TOOLTIP", 1).toInt() == 1);
    // Absent means off here as in the update check itself.
    m_autoUpdateBox->setChecked(s.value("ENABLE_AUTOUPD", 0).toInt() == 1);
    m_styleBox->setChecked(s.value("USE_NUVEX_STYLE", 1).toInt() == 1);
    m_presetPreviewBox->setChecked(s.value("SHOW_PRESET_PREVIEW_AT_STARTUP", false).toBool());
}

void NxPreferencesDialog::setupUi(QDialog* dialog) {
    if (dialog->objectName().isEmpty()) dialog->setObjectName("NxPreferencesDialog");
    dialog->setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    dialog->setModal(true);
    // Each widget gets a Qt parent, which deletes it, so the class needs no destructor for them.
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, dialog);
    m_groupBox = new QGroupBox(dialog);
    m_tooltipBox = new QCheckBox(tr("Enable Tooltips"), m_groupBox);
    m_autoUpdateBox = new QCheckBox(tr("Enable Auto-Update"), m_groupBox);
    m_styleBox = new QCheckBox(tr("Use NuvexLabs Style"), m_groupBox);
    m_presetPreviewBox = new QCheckBox(tr("Show Preset Preview At Start-up"), m_groupBox);
    auto* boxes = new QVBoxLayout(m_groupBox);
    for (QCheckBox* b : {m_tooltipBox, m_autoUpdateBox, m_styleBox, m_presetPreviewBox}) boxes->addWidget(b);
    auto* top = new QVBoxLayout(dialog);
    top->addWidget(m_groupBox);
    top->addWidget(m_buttonBox);
    // Must come after the group box exists, because it sets that box's title.
    retranslateUi(dialog);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &NxPreferencesDialog::okClicked);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void NxPreferencesDialog::retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(tr("Preferences"));
    m_groupBox->setTitle(tr("Misc."));
}

void NxPreferencesDialog::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    if (e->type() == QEvent::LanguageChange) retranslateUi(this);
}

void NxPreferencesDialog::okClicked() {
    QSettings s;
    s.setValue("ENABLE_TOOLTIP", m_tooltipBox->isChecked() ? 1 : 0);
    s.setValue("ENABLE_AUTOUPD", m_autoUpdateBox->isChecked() ? 1 : 0);
    s.setValue("USE_NUVEX_STYLE", m_styleBox->isChecked() ? 1 : 0);
    // Stored as a bool, while the other three are stored as 1 or 0; the constructor reads each
    // back the same way.
    s.setValue("SHOW_PRESET_PREVIEW_AT_STARTUP", m_presetPreviewBox->isChecked());
    // Closes the dialog last, so code that waits for the accepted result already finds the new
    // values.
    accept();
}
