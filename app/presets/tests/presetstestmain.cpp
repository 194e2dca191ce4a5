// Entry of the preset tests: one widget application, offscreen, with settings and home in a
// private folder so no test sees a user's settings or presets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/config");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("NuvexLabs");
    QCoreApplication::setApplicationName("nuvexvistrel");
    return RUN_ALL_TESTS();
}
