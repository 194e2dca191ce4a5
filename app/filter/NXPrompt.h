#pragma once
// Every message box and dialog of the program goes through one prompt object, so a test (or a
// window-less run) can answer them without a modal event loop.

#include <QColor>
#include <QString>
#include <QStringList>

class QDialog;
class QObject;
class QWidget;

class NXPrompt {
public:
    enum Kind { Information, Warning, Critical };

    virtual ~NXPrompt() {}

    // A modal box without parent, with one Ok button and plain text.
    virtual void message(Kind kind, const QString& title, const QString& text) = 0;
    // An open-file dialog; an empty string when the user cancels.
    virtual QString openFileName(const QString& caption, const QString& folder, const QString& filter) = 0;

    // The calls below answer "no" / cancel by default, so a test sink that does not override
    // them never blocks; the Qt prompt shows the real dialogs.

    // A box with the application icon, a text, an informative text, a detailed text when one is
    // given (all plain) and one Ok button. A sink without its own shows it as a message titled
    // with the text.
    virtual void notice(const QString& text, const QString& informative,
                        const QString& detailed = QString()) {
        message(Information, text, detailed.isEmpty() ? informative : informative + "\n\n" + detailed);
    }
    // The same box with Yes and No, the default as asked; true for yes.
    virtual bool confirm(const QString& text, const QString& informative, const QString& detailed,
                         bool yesByDefault) {
        (void)text, (void)informative, (void)detailed, (void)yesByDefault;
        return false;
    }
    // confirm() for a question that holds only until `sender` emits `signal` (a SIGNAL() text):
    // once it does, the box closes unanswered and the result is false. A sink without its own
    // answers as confirm does.
    virtual bool confirmUntil(const QString& text, const QString& informative, bool yesByDefault,
                              const QObject* sender, const char* signal) {
        (void)sender, (void)signal;
        return confirm(text, informative, QString(), yesByDefault);
    }
    // A save-file dialog; an empty string when the user cancels.
    virtual QString saveFileName(const QString& caption, const QString& path, const QString& filter) {
        (void)caption, (void)path, (void)filter;
        return QString();
    }
    // A folder chooser; an empty string when the user cancels.
    virtual QString existingDirectory(const QString& caption, const QString& folder) {
        (void)caption, (void)folder;
        return QString();
    }
    // A box with the application icon and a rich text; callers build the text with nxRichText
    // and escape whatever came from outside.
    virtual void richMessage(Kind kind, const QString& title, const QString& html) {
        (void)kind, (void)title, (void)html;
    }
    // A rich-text question with Yes and No; true for yes.
    virtual bool richQuestion(const QString& title, const QString& html) {
        (void)title, (void)html;
        return false;
    }
    // The same question with Yes as the default button; a sink without its own answers as
    // richQuestion does.
    virtual bool richQuestionDefaultYes(const QString& title, const QString& html) {
        return richQuestion(title, html);
    }
    // A box with the application icon, a text, an informative text, the action buttons named
    // in actions and Cancel; the index of the action chosen, -1 for Cancel or a closed box.
    virtual int choice(const QString& text, const QString& informative, const QStringList& actions,
                       int defaultAction) {
        (void)text, (void)informative, (void)actions, (void)defaultAction;
        return -1;
    }
    // The about box.
    virtual void about(const QString& title, const QString& html) { (void)title, (void)html; }
    // A colour picker; an invalid colour when the user cancels.
    virtual QColor pickColor(const QColor& initial, const QString& title) {
        (void)initial, (void)title;
        return QColor();
    }
    // Runs one of the program's own dialogs modally; QDialog::Accepted or Rejected.
    virtual int runDialog(QDialog* dialog);

    // The prompt in use: the one installed last, or the built-in Qt one.
    static NXPrompt* current();
    // Installs a prompt (not owned); null restores the Qt one.
    static void install(NXPrompt* prompt);
};

// Shorthand for NXPrompt::current()->message(...).
void nxPromptMessage(NXPrompt::Kind kind, const QString& title, const QString& text);

// "<h3>heading</h3><p>body": the form of every rich-text box. Neither part is escaped here.
QString nxRichText(const QString& heading, const QString& body);
