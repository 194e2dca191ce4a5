#pragma once
// The application object: sees every event first, hands the space bar to the main window
// (a temporary pan tool while held) and drops tool tips when the user switched them off.
#include <QApplication>

class NXShellWindow;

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
