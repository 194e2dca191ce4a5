#include "NXPrompt.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

int NXPrompt::runDialog(QDialog* dialog) {
    (void)dialog;
    return 0;  // QDialog::Rejected
}

namespace {

QMessageBox::Icon boxIcon(NXPrompt::Kind kind) {
    return kind == NXPrompt::Critical  ? QMessageBox::Critical
           : kind == NXPrompt::Warning ? QMessageBox::Warning
                                       : QMessageBox::Information;
}

// Rich boxes carry the application icon instead of the standard one.
void useAppIcon(QMessageBox& box) {
    QIcon icon = QApplication::windowIcon();
    if (!icon.isNull()) box.setIconPixmap(icon.pixmap(64, 64));
}

class NXQtPrompt : public NXPrompt {
public:
    void message(Kind kind, const QString& title, const QString& text) override {
        QMessageBox box(boxIcon(kind), title, text, QMessageBox::Ok);
        // Texts carry script and file names; never let them be read as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override {
        return QFileDialog::getOpenFileName(nullptr, caption, folder, filter);
    }

    bool question(const QString& title, const QString& text) override { return askPlain(title, text, false); }
    bool questionDefaultYes(const QString& title, const QString& text) override {
        return askPlain(title, text, true);
    }

    QString saveFileName(const QString& caption, const QString& path, const QString& filter) override {
        return QFileDialog::getSaveFileName(nullptr, caption, path, filter);
    }

    QString existingDirectory(const QString& caption, const QString& folder) override {
        return QFileDialog::getExistingDirectory(nullptr, caption, folder);
    }

    void richMessage(Kind kind, const QString& title, const QString& html) override {
        QMessageBox box(boxIcon(kind), title, html, QMessageBox::Ok);
        box.setTextFormat(Qt::RichText);
        useAppIcon(box);
        box.exec();
    }

    bool richQuestion(const QString& title, const QString& html) override { return ask(title, html, false); }
    bool richQuestionDefaultYes(const QString& title, const QString& html) override {
        return ask(title, html, true);
    }

    int choice(const QString& text, const QString& informative, const QStringList& actions,
               int defaultAction) override {
        QMessageBox box;
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        box.setInformativeText(informative);
        useAppIcon(box);
        QList<QAbstractButton*> buttons;
        for (const QString& a : actions) buttons << box.addButton(a, QMessageBox::ActionRole);
        box.addButton(QMessageBox::Cancel);
        if (defaultAction >= 0 && defaultAction < buttons.size())
            box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultAction]));
        box.exec();
        return buttons.indexOf(box.clickedButton());
    }

    void about(const QString& title, const QString& html) override {
        QMessageBox::about(nullptr, title, html);
    }

    QColor pickColor(const QColor& initial, const QString& title) override {
        return QColorDialog::getColor(initial, nullptr, title);
    }

    int runDialog(QDialog* dialog) override { return dialog ? dialog->exec() : QDialog::Rejected; }

private:
    static bool askPlain(const QString& title, const QString& text, bool yesByDefault) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(yesByDefault ? QMessageBox::Yes : QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    static bool ask(const QString& title, const QString& html, bool yesByDefault) {
        QMessageBox box(QMessageBox::Question, title, html, QMessageBox::Yes | QMessageBox::No);
        box.setTextFormat(Qt::RichText);
        box.setDefaultButton(yesByDefault ? QMessageBox::Yes : QMessageBox::No);
        useAppIcon(box);
        return box.exec() == QMessageBox::Yes;
    }
};

NXQtPrompt gQtPrompt;
NXPrompt* gPrompt = nullptr;

}  // namespace

NXPrompt* NXPrompt::current() { return gPrompt ? gPrompt : &gQtPrompt; }

void NXPrompt::install(NXPrompt* prompt) { gPrompt = prompt; }

void nxPromptMessage(NXPrompt::Kind kind, const QString& title, const QString& text) {
    NXPrompt::current()->message(kind, title, text);
}

QString nxRichText(const QString& heading, const QString& body) {
    return QStringLiteral("<h3>%1</h3><p>%2").arg(heading, body);
}
