// Shared entry of the program's tests: one application object (the program's own), offscreen,
// with settings and home in a private folder so no test sees a user's settings.
#include <gtest/gtest.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include "nxapp.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/config");
    NXApp app(argc, argv);
    QCoreApplication::setOrganizationName("NuvexLabs");
    QCoreApplication::setApplicationName("nuvexvistrel");
    return RUN_ALL_TESTS();
}
