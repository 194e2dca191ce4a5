#pragma once
// The application object: sees every event first, hands the space bar to the main window
// (a temporary pan tool while held) and drops tool tips when the user switched them off.
#include <QApplication>

class NXShellWindow;

// Exit code of a run that has no display to show its window on.
enum { NX_EXIT_NO_DISPLAY = 3 };

// Checked before the application object exists, since Qt aborts without a display: true when
// there is a display, a platform named by QT_QPA_PLATFORM, or a host run that applies without
// the window (run mode 0), which then runs offscreen. Otherwise one line on stderr and false.
bool nxPrepareDisplay(bool hostRun);

class NXApp : public QApplication {
    Q_OBJECT
public:
    // argc stays referenced by the Qt application for as long as it lives.
    NXApp(int& argc, char** argv);
    ~NXApp() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The main window once it exists; null before that.
    NXShellWindow* window;
};
