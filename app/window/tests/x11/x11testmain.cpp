// Entry of the tests that need a real X11 display: starts a private Xvfb of two X screens, runs
// the tests on it through Qt's xcb platform, and stops it. Without Xvfb the tests skip.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
                 "-screen", "1", "800x600x24", static_cast<char*>(nullptr));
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
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    pid_t xvfb = -1;
    // Listing the tests needs no display.
    const int display = listing ? -1 : startXvfb(&xvfb);
    if (display >= 0) {
        ::setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    } else {
        if (!listing)
            std::fprintf(stderr,
                         "x11 tests: Xvfb did not start, the tests skip (scripts/install-deps.sh "
                         "installs it)\n");
        if (xvfb > 0) {
            ::kill(xvfb, SIGTERM);
            ::waitpid(xvfb, nullptr, 0);
        }
        xvfb = -1;
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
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
    if (xvfb > 0) {
        ::kill(xvfb, SIGTERM);
        ::waitpid(xvfb, nullptr, 0);
    }
    return rc;
}
