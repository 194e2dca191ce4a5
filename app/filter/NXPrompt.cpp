#include "NXPrompt.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

class NXQtPrompt : public NXPrompt {
public:
    void message(Kind kind, const QString& title, const QString& text) override {
        QMessageBox::Icon icon = kind == Critical  ? QMessageBox::Critical
                                 : kind == Warning ? QMessageBox::Warning
                                                   : QMessageBox::Information;
        QMessageBox box(icon, title, text, QMessageBox::Ok);
        // Texts carry script and file names; never let them be read as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }

    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override {
        return QFileDialog::getOpenFileName(nullptr, caption, folder, filter);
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
