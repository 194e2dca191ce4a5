#include "nxapp.h"

#include <QKeyEvent>

#include "nxsettings.h"
#include "nxwindowfactory.h"

NXApp::NXApp(int& argc, char** argv) : QApplication(argc, argv), window(nullptr) {}

NXApp::~NXApp() {}

bool NXApp::notify(QObject* receiver, QEvent* event) {
    if (window != nullptr) {
        const QEvent::Type type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
            if (window->spaceKey(type == QEvent::KeyPress)) return true;
        } else if (type == QEvent::ToolTip) {
            // Read every time: switching tool tips back on takes effect at once.
            if (!nxSettingFlag("ENABLE_TOOLTIP", true)) return true;
        }
    }
    return QApplication::notify(receiver, event);
}
