/*
 * Shows modal message boxes, questions, and file and colour choosers with Qt, and decides which
 * prompt object answers a request. Callers reach it through NXPrompt::current(), which gives the
 * installed prompt or, when there is none, a built-in one in static storage. The built-in prompt
 * builds its message boxes on the stack and blocks until the user answers. Plain boxes force their
 * texts to plain format, while rich ones render markup as given, so callers must escape outside
 * text first.
 */
#include "NXPrompt.h"

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

// A prompt that does not override this reports the dialog as cancelled without showing or deleting
// it.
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
    const QPixmap icon = QIcon(QStringLiteral(":/resources/myApp_icon.png")).pixmap(64, 64);
    // A resource that fails to load gives a null pixmap; the box then keeps the icon it was built
    // with.
    if (!icon.isNull()) box.setIconPixmap(icon);
}

// A box of text, informative and detailed text. Each may come from a server or a file, so none is
// ever read as markup.
void layOut(QMessageBox& box, const QString& text, const QString& informative, const QString& detailed) {
    useAppIcon(box);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setInformativeText(informative);
    // The box's text format covers only the main text, so the informative label is found by Qt's
    // internal object name. Qt creates that label in setInformativeText, so the lookup must follow
    // it; with an empty informative text there may be no label.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setTextFormat(Qt::PlainText);
    if (!detailed.isEmpty()) box.setDetailedText(detailed);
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

    void notice(const QString& text, const QString& informative, const QString& detailed) override {
        QMessageBox box;
        layOut(box, text, informative, detailed);
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
    }

    bool confirm(const QString& text, const QString& informative, const QString& detailed,
                 bool yesByDefault) override {
        return yesNo(text, informative, detailed, yesByDefault, nullptr, nullptr);
    }

    bool confirmUntil(const QString& text, const QString& informative, bool yesByDefault,
                      const QObject* sender, const char* signal) override {
        return yesNo(text, informative, QString(), yesByDefault, sender, signal);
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
        layOut(box, text, informative, QString());
        // Holds only the action buttons, in the order of actions, so a position here is the index
        // returned.
        QList<QAbstractButton*> buttons;
        for (const QString& a : actions) buttons << box.addButton(a, QMessageBox::ActionRole);
        box.addButton(QMessageBox::Cancel);
        // An index out of range, such as -1, leaves the choice of default button to Qt.
        if (defaultAction >= 0 && defaultAction < buttons.size())
            box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultAction]));
        box.exec();
        // Cancel is not in the list, so it gives -1, as does Escape, which Qt maps to Cancel. With
        // actions Keep and Replace, clicking Replace gives 1.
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
    static bool yesNo(const QString& text, const QString& informative, const QString& detailed,
                      bool yesByDefault, const QObject* sender, const char* signal) {
        QMessageBox box;
        layOut(box, text, informative, detailed);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(yesByDefault ? QMessageBox::Yes : QMessageBox::No);
        // The box is the receiver, so the connection ends when it is destroyed on return.
        if (sender) QObject::connect(sender, signal, &box, SLOT(reject()));
        // Qt takes No for a box closed by Escape or its title bar, or rejected as withdrawn.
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

// Keeps one pointer and no stack of earlier prompts: the prompt must stay alive until another
// install replaces it.
void NXPrompt::install(NXPrompt* prompt) { gPrompt = prompt; }

void nxPromptMessage(NXPrompt::Kind kind, const QString& title, const QString& text) {
    NXPrompt::current()->message(kind, title, text);
}

QString nxRichText(const QString& heading, const QString& body) {
    // Both parts go in with a single arg call, so a "%2" inside the heading stays literal: heading
    // "Save %2" and body "x" give "<h3>Save %2</h3><p>x". Chained calls would put the body into
    // the heading too.
    return QStringLiteral("<h3>%1</h3><p>%2").arg(heading, body);
}
