/*
 * Runs the window tests inside one Qt application, with settings and trace object ready before the
 * first test, and returns their result as exit code.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "nxtrace.h"

int main(int argc, char** argv) {
    // QApplication picks its platform when constructed, so this comes first; an empty value also
    // means offscreen.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // Test processes run side by side: each keeps its settings to itself.
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    // Default-constructed QSettings find their store by these two names.
    QCoreApplication::setOrganizationName("NuvexLabsTest");
    QCoreApplication::setApplicationName("nuvexvistrel-window-tests");
    gNxTrace_p = new NxTrace;
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    delete gNxTrace_p;
    gNxTrace_p = nullptr;
    return rc;
}
