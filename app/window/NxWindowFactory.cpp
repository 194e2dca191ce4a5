// The program's window and engine holder, handed to the shell's entry.
#include <QGuiApplication>
#include <cstdio>

#include "MyMainWindow.h"
#include "NXPrompt.h"
#include "NxImProc.h"
#include "nxwindowfactory.h"

namespace {

// Where no one can see a box (the offscreen and minimal platforms) messages go to the standard
// error stream and every question is answered no, so a run never waits for an answer.
class StderrPrompt : public NXPrompt {
public:
    void message(Kind, const QString& title, const QString& text) override { print(title, text); }
    QString openFileName(const QString&, const QString&, const QString&) override { return QString(); }
    void richMessage(Kind, const QString& title, const QString& html) override { print(title, html); }
    bool richQuestion(const QString& title, const QString& html) override {
        print(title, html);
        return false;
    }
    bool confirm(const QString& text, const QString& informative, const QString& detailed, bool) override {
        notice(text, informative, detailed);
        return false;
    }
    int runDialog(QDialog*) override { return 0; }

private:
    static void print(const QString& title, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
    }
};

bool headless() {
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

class MyWindowFactory : public NXMainWindowFactory {
public:
    void createEngineHolder() override { gNxLib_p = new NxImProc; }
    void setSourceProfile(int size, void* bytes) override {
        if (gNxLib_p) gNxLib_p->setSourceProfile(size, bytes);
    }
    void deleteEngineHolder() override {
        delete gNxLib_p;
        gNxLib_p = nullptr;
    }
    NXShellWindow* createMainWindow(unsigned char* plane0, unsigned char* plane1, unsigned char* plane2,
                                    int rowBytes, int width, int height, int modeCode,
                                    piParam* hostRecord) override {
        static StderrPrompt stderrPrompt;
        if (headless()) NXPrompt::install(&stderrPrompt);
        return new MyMainWindow(plane0, plane1, plane2, rowBytes, width, height, modeCode, hostRecord);
    }
};

}  // namespace

NX_INSTALL_MAIN_WINDOW_FACTORY(MyWindowFactory)
