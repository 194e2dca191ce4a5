// Test aid linked into a copy of the program: once the main window is shown and ready it
// presses the button that NXAUTO_ACTION names (ok, cancel), after NXAUTO_DELAY_MS.
#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include "MyMainWindow.h"

namespace {

void startAutoClick() {
    const QByteArray action = qgetenv("NXAUTO_ACTION");
    if (action.isEmpty()) return;
    auto* timer = new QTimer(qApp);
    const int delay = qEnvironmentVariableIntValue("NXAUTO_DELAY_MS");
    QObject::connect(timer, &QTimer::timeout, [timer, action, delay]() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* win = qobject_cast<MyMainWindow*>(w);
            if (!win || !win->isVisible() || !win->m_windowReady) continue;
            timer->stop();
            QTimer::singleShot(delay, win, [win, action]() {
                (action == "cancel" ? win->m_cancelButton : win->m_okButton)->click();
            });
            return;
        }
    });
    timer->start(50);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startAutoClick)
