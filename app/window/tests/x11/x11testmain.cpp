// Entry of the tests that need a real X11 display: starts a private Xvfb, runs the tests on it
// through Qt's xcb platform, and stops it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include "nxtrace.h"

namespace {

// The display number Xvfb chose, or -1 when it did not start.
int startXvfb(pid_t* pid) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    *pid = ::fork();
    if (*pid == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (::poll(&p, 1, 15000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    return number.empty() ? -1 : std::atoi(number.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    pid_t xvfb = -1;
    const int display = startXvfb(&xvfb);
    if (display < 0) {
        std::fprintf(stderr, "x11 tests: Xvfb did not start (scripts/install-deps.sh installs it)\n");
        if (xvfb > 0) ::kill(xvfb, SIGTERM);
        return 1;
    }
    ::setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    int rc = 1;
    {
        QApplication app(argc, argv);
        QTemporaryDir settingsDir;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QCoreApplication::setOrganizationName("NuvexLabsTest");
        QCoreApplication::setApplicationName("nuvexvistrel-x11-tests");
        gNxTrace_p = new NxTrace;
        ::testing::InitGoogleTest(&argc, argv);
        rc = RUN_ALL_TESTS();
        delete gNxTrace_p;
        gNxTrace_p = nullptr;
    }
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    return rc;
}
