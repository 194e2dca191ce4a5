#pragma once
// Every message box and file dialog of the filter engine goes through one prompt object, so a
// test (or a window-less run) can answer them without a modal event loop.

#include <QString>

class NXPrompt {
public:
    enum Kind { Information, Warning, Critical };

    virtual ~NXPrompt() {}

    // A modal box without parent, with one Ok button and plain text.
    virtual void message(Kind kind, const QString& title, const QString& text) = 0;
    // An open-file dialog; an empty string when the user cancels.
    virtual QString openFileName(const QString& caption, const QString& folder, const QString& filter) = 0;

    // The prompt in use: the one installed last, or the built-in Qt one.
    static NXPrompt* current();
    // Installs a prompt (not owned); null restores the Qt one.
    static void install(NXPrompt* prompt);
};

// Shorthand for NXPrompt::current()->message(...).
void nxPromptMessage(NXPrompt::Kind kind, const QString& title, const QString& text);
