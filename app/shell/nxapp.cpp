/*
 * Decides whether Qt can start, then filters events ahead of delivery. The display check may set
 * the platform variable, which Qt reads while the application object is built, so it has to run
 * first. Filtering begins once the window pointer is set; until then events are simply forwarded.
 */
#include "nxapp.h"

#include <cstdio>

#include <QKeyEvent>

#include "nxhostrun.h"
#include "nxsettings.h"
#include "nxwindowfactory.h"

bool nxPrepareDisplay(bool hostRun) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    if (hostRun && nxPeekHostRunMode() == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    std::fprintf(
        stderr,
        "nuvexvistrel: no display (DISPLAY and WAYLAND_DISPLAY are not set): it needs a display, or a host "
        "editor that applies a filter without the window\n");
    return false;
}

NXApp::NXApp(int& argc, char** argv) : QApplication(argc, argv), window(nullptr) {}

NXApp::~NXApp() {}

bool NXApp::notify(QObject* receiver, QEvent* event) {
    if (window != nullptr) {
        const QEvent::Type type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
            // Returning true ends delivery here; if the window declines the key, it goes on to its
            // receiver.
            if (window->spaceKey(type == QEvent::KeyPress)) return true;
        } else if (type == QEvent::ToolTip) {
            // Read every time: switching tool tips back on takes effect at once.
            if (!nxSettingFlag("ENABLE_TOOLTIP", true)) return true;
        }
    }
    return QApplication::notify(receiver, event);
}
