/*
 * Asks for a preset's name, author, description and categories, and hands the answers over as
 * plain strings. The constructor builds the widgets through setupUi, which ends by filling in the
 * captions and wiring the two buttons. okClicked copies the fields into the public strings and
 * then closes the dialog as accepted, while cancelClicked closes it and leaves those strings as
 * they were. The six-entry tables share one index, so category, check box and grid cell belong
 * together by position.
 */
#include "NxSavePresetDialog.h"

#include <algorithm>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegExp>
#include <QRegExpValidator>
#include <QTextEdit>
#include <QVBoxLayout>

// QT_TRANSLATE_NOOP only marks the texts for the translation tools and leaves them in English
// here. tr8 looks them up at run time, so its context has to stay the same as the one named here.
const char* const NxSavePresetDialog::kCategories[6] = {
    QT_TRANSLATE_NOOP("NxSavePresetDialog", "Nature and Landscape"),
    QT_TRANSLATE_NOOP("NxSavePresetDialog", "People and Animals"),
    QT_TRANSLATE_NOOP("NxSavePresetDialog", "Architecture and Buildings"),
    QT_TRANSLATE_NOOP("NxSavePresetDialog", "Flowers and Plants"),
    QT_TRANSLATE_NOOP("NxSavePresetDialog", "Objects and Still Life"),
    QT_TRANSLATE_NOOP("NxSavePresetDialog", "Black and White"),
};

// One letter and up to 30 more characters, so the pattern by itself would let 31 through; the
// limit of 30 comes from kNameMaxLength, in the field and in isValidName.
const char* const NxSavePresetDialog::kNamePattern = "[A-Za-z]{1}[A-Za-z0-9_. ]{0,30}";

namespace {

const int kNameMaxLength = 30;

// Grid cell of each category's check box, and the order in which ticks are collected.
const int kCheckRow[6] = {0, 1, 0, 1, 2, 2};
const int kCheckColumn[6] = {1, 0, 0, 1, 0, 1};
// Walks the grid row by row: index 2 sits at (0, 0), 0 at (0, 1), 1 at (1, 0), and so on. With
// Nature and Architecture ticked and another main category, the result is "Architecture and
// Buildings, Nature and Landscape".
const int kTickOrder[6] = {2, 0, 1, 3, 4, 5};

QString tr8(const char* text) { return QCoreApplication::translate("NxSavePresetDialog", text); }

// A row that begins with a stretch, so labels and fields sit against the right edge.
QHBoxLayout* rightRow(QLabel* label, QWidget* field) {
    // The row has no parent until addLayout hands it to the main layout, which then owns it.
    QHBoxLayout* row = new QHBoxLayout;
    row->addStretch();
    if (label) {
        row->addWidget(label);
        label->setBuddy(field);
    }
    row->addWidget(field);
    return row;
}

}  // namespace

bool NxSavePresetDialog::isValidName(const QString& name) {
    return name.size() <= kNameMaxLength && QRegExp(QLatin1String(kNamePattern)).exactMatch(name);
}

NxSavePresetDialog::NxSavePresetDialog() : QDialog(nullptr) { setupUi(); }

void NxSavePresetDialog::setupUi() {
    // CustomizeWindowHint drops the default window decorations, so the title bar is the only one
    // asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(410, 320);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setModal(true);

    nameLabel = new QLabel(this);
    nameEdit = new QLineEdit(this);
    nameEdit->setMaxLength(kNameMaxLength);
    nameEdit->setFixedWidth(310);
    // An empty or half-typed name counts as unfinished, not wrong, so the validator still lets the
    // user type towards a match.
    nameEdit->setValidator(new QRegExpValidator(QRegExp(QLatin1String(kNamePattern)), nameEdit));

    authorLabel = new QLabel(this);
    authorEdit = new QLineEdit(this);
    authorEdit->setMaxLength(kNameMaxLength);
    authorEdit->setFixedWidth(310);

    goodForLabel = new QLabel(tr8("Good For:"), this);
    goodForCombo = new QComboBox(this);
    goodForCombo->setFixedWidth(310);
    goodForCombo->setEditable(false);
    for (const char* c : kCategories) goodForCombo->addItem(tr8(c), tr8(c));
    goodForCombo->setCurrentIndex(0);

    alsoGoodForBox = new QGroupBox(tr8("Also Good For"), this);
    alsoGoodForBox->setFixedWidth(310);
    QGridLayout* grid = new QGridLayout(alsoGoodForBox);
    QFont small;
    small.setPointSize(9);
    for (int i = 0; i < 6; ++i) {
        QCheckBox* box = new QCheckBox(tr8(kCategories[i]), alsoGoodForBox);
        box->setFont(small);
        grid->addWidget(box, kCheckRow[i], kCheckColumn[i]);
        // okClicked looks the boxes up by category index, so they must be appended in the order of
        // kCategories.
        alsoGoodForChecks.append(box);
    }
    // Wider fonts than the design's would cut the category names: let the box grow to them.
    grid->setHorizontalSpacing(6);
    // Must follow the loop, because the size hint depends on the boxes in the grid. A hint of 355
    // widens the box to 355; one of 280 leaves it at 310.
    alsoGoodForBox->setFixedWidth(std::max(310, alsoGoodForBox->sizeHint().width()));

    descriptionLabel = new QLabel(this);
    descriptionLabel->setAlignment(Qt::AlignTop);
    descriptionEdit = new QTextEdit(this);
    descriptionEdit->setFixedSize(310, 50);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);

    QVBoxLayout* main = new QVBoxLayout(this);
    main->setAlignment(Qt::AlignRight);
    main->addLayout(rightRow(nameLabel, nameEdit));
    main->addLayout(rightRow(authorLabel, authorEdit));
    main->addLayout(rightRow(goodForLabel, goodForCombo));
    main->addLayout(rightRow(nullptr, alsoGoodForBox));
    QHBoxLayout* descRow = rightRow(descriptionLabel, descriptionEdit);
    descRow->setAlignment(Qt::AlignTop);
    main->addLayout(descRow);
    main->addStretch();
    main->addWidget(buttonBox);

    // Three labels were created without text and get it here, so this call has to come after all
    // of them exist.
    retranslateUi(this);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &NxSavePresetDialog::okClicked);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &NxSavePresetDialog::cancelClicked);
}

void NxSavePresetDialog::retranslateUi(QDialog* dialog) {
    dialog->setWindowTitle(tr8("Save Preset"));
    nameLabel->setText(tr8("Preset Name:"));
    authorLabel->setText(tr8("Created By:"));
    descriptionLabel->setText(tr8("Description:"));
}

void NxSavePresetDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) retranslateUi(this);
}

void NxSavePresetDialog::cancelClicked() { reject(); }

void NxSavePresetDialog::okClicked() {
    // The strings are filled before accept(), which ends the modal run and lets the caller read
    // them.
    presetName = nameEdit->text();
    author = authorEdit->text();
    description = descriptionEdit->toPlainText();
    goodFor = goodForCombo->currentText();
    QStringList also;
    for (int i : kTickOrder)
        if (alsoGoodForChecks[i]->isChecked() && QLatin1String(kCategories[i]) != goodFor)
            also << QLatin1String(kCategories[i]);
    alsoGoodFor = also.join(", ");
    accept();
}
