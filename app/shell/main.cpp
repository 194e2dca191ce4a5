// Entry of nuvexvistrel. Without arguments it serves the host editor's plug-in through shared
// memory; with arguments it works on the image file named by the second one.
#include <unistd.h>

#include <cstdlib>

#include <QDateTime>
#include <QIcon>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include "nxapp.h"
#include "nxhostrun.h"
#include "nxpaths.h"
#include "nxstyle.h"
#include "nxtrace.h"
#include "nxwindowfactory.h"
#include "nxp/sysinfo.h"

int main(int argc, char** argv) {
    // Between engine calls the program waits for the user; the engine's idle workers must sleep
    // then, not spin. The runtime reads its wait policy only at load, so start once more with it
    // (the same process: its parent, start time and environment stay).
    if (std::getenv("OMP_WAIT_POLICY") == nullptr && setenv("OMP_WAIT_POLICY", "passive", 1) == 0)
        execv("/proc/self/exe", argv);
    // Before anything else: a program whose host is gone must not serve the next run.
    if (argc < 2 && !nxStayWithHost()) return -1;
    if (!nxPrepareDisplay(argc < 2)) return NX_EXIT_NO_DISPLAY;
    NXApp app(argc, argv);
    QCoreApplication::setOrganizationDomain("nuvexlabs.com");
    QCoreApplication::setOrganizationName("NuvexLabs");
    QCoreApplication::setApplicationName("nuvexvistrel");
    QCoreApplication::setApplicationVersion("1.2.0");
    QApplication::setWindowIcon(QIcon(":/resources/myApp_icon.png"));

    QSettings settings;
    if (settings.value("USE_NUVEX_STYLE", true).toBool()) QApplication::setStyle(new NxStyle);

    QCoreApplication::addLibraryPath(NXPaths::qtPluginsDir());
    QCoreApplication::addLibraryPath(NXPaths::libDir());

    gNxTrace_p = new NxTrace;
    gNxTrace_p->put("NQ-Main() Vistrel - begin", QDateTime::currentDateTime().toString(Qt::TextDate));
    gNxTrace_p->put("Mac OSX Version", QString::fromStdString(nxpOsRelease()));
    gNxTrace_p->put("NQ-Main() - load Translator", "begin");

    QTranslator translator;
    const QString locale = QLocale::system().name();
    translator.load("nxvistrel_" + locale, ":/translations");
    QCoreApplication::installTranslator(&translator);
    gNxTrace_p->put("NQ-Main() - load Translator, end", locale);

    NXMainWindowFactory& factory = NXMainWindowFactory::current();
    try {
        factory.createEngineHolder();
    } catch (const char* text) {
        gNxTrace_p->reportError(2000, QCoreApplication::translate("main", "Proc Engine Not Found"),
                                text ? text : "");
        delete gNxTrace_p;
        gNxTrace_p = nullptr;
        return -2;
    } catch (...) {
        gNxTrace_p->reportError(2000, QCoreApplication::translate("main", "Proc Engine Not Found"), "");
        delete gNxTrace_p;
        gNxTrace_p = nullptr;
        return -2;
    }

    if (argc >= 2) return nxRunStandAlone(app, argc, argv, factory);
    return nxRunForHost(app, factory);
}
