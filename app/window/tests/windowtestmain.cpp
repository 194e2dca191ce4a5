#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "nxtrace.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("NuvexLabsTest");
    QCoreApplication::setApplicationName("nuvexvistrel-window-tests");
    gNxTrace_p = new NxTrace;
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    delete gNxTrace_p;
    gNxTrace_p = nullptr;
    return rc;
}
