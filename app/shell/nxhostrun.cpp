#include "nxhostrun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include <QDateTime>
#include <QSettings>
#include <QWidget>

#include "nxapp.h"
#include "nxipc.h"
#include "nxtrace.h"
#include "nxwindowfactory.h"

namespace {

typedef CNXIPC<unsigned char> ByteChannel;

// The host's channels; destroyed profile first and the parameter channel last, each removing
// its names.
struct HostChannels {
    std::unique_ptr<CNXIPC<IPCParams>> param;
    std::unique_ptr<ByteChannel> plane[3];
    std::unique_ptr<ByteChannel> icc;

    void destroy() {
        icc.reset();
        plane[2].reset();
        plane[1].reset();
        plane[0].reset();
        param.reset();
    }
    // False once a name of an open channel carries another run's object: a host took the
    // turn after ours had gone, and what was opened may mix the two runs.
    bool stillNamed() const {
        if (param && !param->stillNamed()) return false;
        for (const auto& p : plane)
            if (p && !p->stillNamed()) return false;
        return !icc || icc->stillNamed();
    }
    // A host makes its channels before it starts the program: one made later is another run's.
    bool bornAfter(double t) const {
        if (param && param->bornAfter(t)) return true;
        for (const auto& p : plane)
            if (p && p->bornAfter(t)) return true;
        return icc && icc->bornAfter(t);
    }
    void disown() {
        if (param) param->disown();
        for (auto& p : plane)
            if (p) p->disown();
        if (icc) icc->disown();
    }
};

// The id the record's maker wrote, 0 when the record does not reach that far.
std::int32_t recordId(const IPCParams* rec, std::size_t mapped) {
    std::int32_t maker = 0;
    if (mapped >= offsetof(IPCParams, reserved) + sizeof(maker))
        std::memcpy(&maker, &rec->reserved, sizeof(maker));
    return maker;
}

// Status 2 and a text for the host, as far as the mapped record reaches.
void writeFailure(IPCParams* rec, std::size_t mapped, const char* text) {
    if (rec == nullptr || mapped < offsetof(IPCParams, width)) return;
    rec->status = 2;
    nxFieldWrite(rec->message, sizeof(rec->message), text, std::strlen(text));
}

const char kReplaced[] = "the host channel was taken over by another run while this one opened it";

QString now() { return QDateTime::currentDateTime().toString(Qt::TextDate); }

}  // namespace

void nxDropEngineAndTrace(NXMainWindowFactory& factory) {
    factory.deleteEngineHolder();
    delete gNxTrace_p;
    gNxTrace_p = nullptr;
}

int nxPeekHostRunMode() {
    std::string path;
    try {
        path = nxipc::channelFolder() + "/" NX_IPC_PARAM;
    } catch (...) {
        return -1;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    unsigned char mode = 0;
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                    st.st_size >= static_cast<off_t>(sizeof(IPCParams)) &&
                    ::pread(fd, &mode, 1, offsetof(IPCParams, runMode)) == 1;
    ::close(fd);
    return ok ? mode : -1;
}

namespace {

// What the program knows of the host that started it, noted once at start.
struct HostTie {
    bool noted = false;
    std::int32_t handed = 0;  // the id handed over in NX_IPC_HOST_PID_ENV, 0 without
    pid_t parent = 0;         // the program's parent at start
    double startedBy = 0;     // seconds since the epoch, no earlier than the program's start
};
HostTie gTie;

double clockSeconds(clockid_t clock) {
    timespec ts{};
    ::clock_gettime(clock, &ts);
    return double(ts.tv_sec) + 1e-9 * ts.tv_nsec;
}

// A time no earlier than this process's start: the kernel counts the start in whole clock ticks
// since boot, rounded down, so one tick (and a little for the conversion) is added; the present
// is a bound too.
double startBound() {
    const double real = clockSeconds(CLOCK_REALTIME), boot = clockSeconds(CLOCK_BOOTTIME);
    std::FILE* f = std::fopen("/proc/self/stat", "r");
    if (f == nullptr) return real;
    char buf[1024];
    const std::size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // Field 22; the command name in parentheses may hold spaces.
    const char* p = std::strrchr(buf, ')');
    const long hz = ::sysconf(_SC_CLK_TCK);
    if (p == nullptr || hz <= 0) return real;
    unsigned long long ticks = 0;
    int field = 2;
    for (const char* q = p + 1; *q && field < 22; ++q)
        if (*q == ' ' && ++field == 22) ticks = std::strtoull(q + 1, nullptr, 10);
    if (field != 22) return real;
    const double start = real - boot + double(ticks) / double(hz) + 1.0 / double(hz) + 0.002;
    return start < real ? start : real;
}

void sayAndEnd(const std::string& why) {
    const std::string line = "nuvexvistrel: " + why + "; nothing was done\n";
    (void)!::write(2, line.data(), line.size());
    ::_exit(255);
}

std::string parentGoneText(pid_t parent) {
    return "the process that started this run (process " + std::to_string(parent) + ") has ended";
}

// Ends the program, touching nothing, once the parent it started with has gone: a host that dies
// must never leave a program behind to serve the next run. The watch is on the process, so a host
// whose starting thread ends is still served.
void watchParent(pid_t parent) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, parent, 0));
    if (fd >= 0 && ::getppid() != parent) sayAndEnd(parentGoneText(parent));
    std::thread([fd, parent]() {
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
            }
        } else {
            // Without process descriptors: look every few milliseconds.
            while (::getppid() == parent) ::usleep(5000);
        }
        sayAndEnd(parentGoneText(parent));
    }).detach();
}

bool processExists(std::int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

std::int32_t nxHostPid() {
    if (gTie.noted) return gTie.handed;
    const char* v = std::getenv(NX_IPC_HOST_PID_ENV);
    if (v == nullptr || *v == '\0') return 0;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(v, &end, 10);
    if (*end != '\0' || errno != 0 || pid <= 0 || pid > INT32_MAX) return 0;
    return static_cast<std::int32_t>(pid);
}

bool nxStayWithHost() {
    gTie.handed = nxHostPid();
    gTie.parent = ::getppid();
    gTie.startedBy = startBound();
    gTie.noted = true;
    // What this program starts (a browser, the installer) must not pass our host's id on.
    ::unsetenv(NX_IPC_HOST_PID_ENV);
    if (gTie.handed != 0 && gTie.handed == gTie.parent) {
        // Set before the parent is checked: a host that dies after the check still takes us along.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != gTie.handed) {
            std::fprintf(
                stderr,
                "nuvexvistrel: the host that started this run (process %d) has ended; nothing was done\n",
                static_cast<int>(gTie.handed));
            return false;
        }
    }
    watchParent(gTie.parent);
    return true;
}

std::string nxForeignChannel(std::int32_t recordId) {
    const HostTie& t = gTie;
    if (!t.noted) return std::string();
    const pid_t now = ::getppid();
    if (now != t.parent) return parentGoneText(t.parent);
    if (t.handed != 0 && t.handed == t.parent) {
        if (recordId == t.handed) return std::string();
        return "the host channel holds another run's objects, not those of the host that started this run";
    }
    if (t.handed != 0 && recordId == t.handed) {
        const std::string host = "the host that started this run (process " + std::to_string(t.handed) + ")";
        if (!processExists(t.handed)) return host + " has ended";
        return host + " is running but did not start this program itself: its parent is process " +
               std::to_string(t.parent) + " (a host must start the program directly)";
    }
    // No id, or one the record does not carry (a variable left over from elsewhere): the record's
    // own id decides. An older host leaves it 0; any other process's id is another run's.
    if (recordId == 0 || recordId == t.parent) return std::string();
    const std::string ours =
        ", not by the process that started this run (process " + std::to_string(t.parent) + ")";
    if (!processExists(recordId))
        return "the host channel was made by process " + std::to_string(recordId) + ", which has ended" +
               ours;
    return "the host channel was made by process " + std::to_string(recordId) + ours;
}

double nxProgramStartBound() { return gTie.noted ? gTie.startedBy : clockSeconds(CLOCK_REALTIME); }

double nxHostLockTimeout() {
    const char* v = std::getenv("NXIPC_LOCK_TIMEOUT");
    if (v != nullptr) {
        char* end = nullptr;
        const double t = std::strtod(v, &end);
        if (end != v && t >= 0) return t;
    }
    return 60.0;
}

int nxRunForHost(NXApp& app, NXMainWindowFactory& factory) {
    HostChannels ch;
    nxTrace("NQ-Main(), get param from IPC", "begin");
    try {
        ch.param.reset(new CNXIPC<IPCParams>(NX_IPC_PARAM, 0));
    } catch (...) {
        std::fprintf(stderr, "nuvexvistrel: no host channel " NX_IPC_PARAM
                             ": start it from the host, or with an image file as its second argument\n");
        nxDropEngineAndTrace(factory);
        return -1;
    }
    IPCParams* rec = ch.param->getDataPtr();
    const std::size_t mapped = ch.param->mappedBytes();
    // Objects of another run are left exactly as they are: no status, no name removed, and a
    // lock this end took is given back untouched.
    bool locked = false;
    auto leaveAlone = [&](const std::string& why) {
        nxTrace("NQ-Main(), get param from IPC - foreign", why.c_str());
        std::fprintf(stderr, "nuvexvistrel: %s; nothing was done\n", why.c_str());
        nxDropEngineAndTrace(factory);
        if (locked) ch.param->unlock();
        ch.disown();
        ch.destroy();
        return -1;
    };
    // Why what is open now is not this run's, empty when it is: a name replaced since it was
    // opened, objects made after the program started, or a record whose maker is not the host
    // that started it.
    auto foreign = [&](std::int32_t maker) -> std::string {
        if (!ch.stillNamed()) return kReplaced;
        if (ch.bornAfter(nxProgramStartBound()))
            return "the host channel was made after this program started, by another run";
        return nxForeignChannel(maker);
    };
    if (const std::string why = foreign(recordId(rec, mapped)); !why.empty()) return leaveAlone(why);

    // A host that never lets go, or died holding the lock, must not keep us spinning.
    const int waited = nxipc::waitLock(ch.param->getInfoPtr(), nxHostLockTimeout());
    auto giveUp = [&](const char* message) {
        writeFailure(rec, mapped, message);
        nxDropEngineAndTrace(factory);
        ch.param->unlock();
        ch.destroy();
        return -1;
    };
    if (waited != 0) {
        const bool gone = waited == 2;
        const char* why = gone ? "IPC lock owner gone" : "IPC lock not available";
        nxTrace("NQ-Main(), get param from IPC - lock", why);
        std::fprintf(stderr, "nuvexvistrel: %s\n", why);
        // The record is written only under the lock: a dead owner's lock is taken over so the
        // host is told; a live owner's record is left alone.
        if (gone && nxipc::takeOverLock(ch.param->getInfoPtr()) == 0) return giveUp(why);
        nxDropEngineAndTrace(factory);
        return -1;
    }
    locked = true;
    nxTrace("NQ-Main(), get param from IPC - end", static_cast<void*>(rec));

    // From here the lock is held: every way out writes the status first, then releases it.
    if (ch.param->getCount() < 1 || mapped < sizeof(IPCParams))
        return giveUp("IPC parameter record too small");
    // The host's values are read once: what was checked is what is used, whatever the shared
    // record says later.
    IPCParams taken;
    std::memcpy(&taken, rec, sizeof(taken));
    // A host may still have been filling the record when it was first looked at.
    if (const std::string why = foreign(taken.reserved); !why.empty()) return leaveAlone(why);
    const long long width = taken.width, height = taken.height, rowBytes = taken.rowBytes;
    if (width <= 0 || height <= 0 || rowBytes < 2 * width) return giveUp("Invalid image size");

    std::unique_ptr<NXShellWindow> window;
    try {
        nxTrace("NQ-Main(), get image from IPC", "begin");
        static const char* const planeNames[3] = {NX_IPC_PLANE0, NX_IPC_PLANE1, NX_IPC_PLANE2};
        unsigned char* p[3];
        for (int i = 0; i < 3; ++i) {
            ch.plane[i].reset(new ByteChannel(planeNames[i], 0));
            p[i] = ch.plane[i]->getDataPtr();
        }
        if (const std::string why = foreign(taken.reserved); !why.empty()) return leaveAlone(why);
        for (int i = 0; i < 3; ++i)
            if (static_cast<long long>(ch.plane[i]->getCount()) < rowBytes * height ||
                ch.plane[i]->mappedBytes() < static_cast<std::size_t>(rowBytes * height))
                return giveUp("IPC plane too small");

        bool verified = true;
        if (taken.layoutCode == 1 && ch.plane[0]->verifyMem() != 0) {
            nxTrace("NQ-Main(), memVerify(), p0_p", static_cast<void*>(p[0]));
            verified = false;
        }
        if (verified && (ch.plane[0]->verifyMem() != 0 || ch.plane[1]->verifyMem() != 0 ||
                         ch.plane[2]->verifyMem() != 0)) {
            nxTrace("NQ-Main(), memVerify(), p0_p", static_cast<void*>(p[0]));
            nxTrace("NQ-Main(), memVerify(), p1_p", static_cast<void*>(p[1]));
            nxTrace("NQ-Main(), memVerify(), p2_p", static_cast<void*>(p[2]));
            verified = false;
        }
        if (!verified) {
            gNxTrace_p->reportError(2005, "IPC Memory Verify Failed", "");
            return giveUp("IPC memory verify fail");
        }

        nxTrace("NQ-Main(), get color profile from IPC", "begin");
        ch.icc.reset(new ByteChannel(NX_IPC_SRCICC, 0));
        unsigned char* icc = ch.icc->getDataPtr();
        nxTrace("NQ-Main(), get color profile from IPC - end", static_cast<void*>(icc));
        const int iccSize = taken.iccSize;
        if (iccSize > 0 && (static_cast<unsigned long>(iccSize) > ch.icc->getCount() ||
                            static_cast<std::size_t>(iccSize) > ch.icc->mappedBytes()))
            return giveUp("IPC profile size out of range");
        factory.setSourceProfile(iccSize, iccSize > 0 && icc != nullptr ? icc : nullptr);
        if (const std::string why = foreign(taken.reserved); !why.empty()) return leaveAlone(why);

        if (taken.depthCode != 1 && taken.depthCode != 2) {
            gNxTrace_p->reportError(2006, "Unsupported image type", QString::number(taken.depthCode));
            return giveUp("Unsupported image type");
        }
        const int modeCode = nxHostModeCode(taken.depthCode, taken.layoutCode);

        piParam local = taken.param;
        const int runMode = taken.runMode;
        window.reset(factory.createMainWindow(p[0], p[1], p[2], taken.rowBytes, taken.width, taken.height,
                                              modeCode, &local));
        if (runMode != 0) {
            nxTrace("NQ-Main(), show window", "begin");
            if (QSettings().contains("geometry"))
                window->widget()->show();
            else
                window->widget()->showMaximized();
            window->widget()->raise();
            nxTrace("NQ-Main(), show window", "end");
        }
        app.window = window.get();

        if (window->doPreProcessing(runMode)) {
            if (runMode != 0) {
                nxTrace("NQ-Main(), app.exec()", "begin");
                app.exec();
                nxTrace("NQ-Main(), app.exec()", "end");
            } else {
                window->okClicked();
            }
        }
        nxTrace("NQ-main(), errorCode", window->resultCode);
        if (window->resultCode == 0) {
            rec->status = 0;
            std::memcpy(&rec->param, &window->hostParams, sizeof(rec->param));
        } else if (window->resultCode == 1) {
            rec->status = 1;
        } else {
            writeFailure(
                rec, mapped,
                window->failureText.empty() ? "unknown error from GUI" : window->failureText.c_str());
        }
    } catch (const char* text) {
        // The text may live in the window: keep it before the window goes.
        const std::string message = text ? text : "unknown throw from GUI";
        app.window = nullptr;
        window.reset();
        return giveUp(message.c_str());
    } catch (...) {
        app.window = nullptr;
        window.reset();
        // A channel that would not open may be one another run was making.
        if (!ch.stillNamed()) return leaveAlone(kReplaced);
        if (gNxTrace_p) gNxTrace_p->reportError(2007, "Unknown Exception from GUI", "");
        return giveUp("unknown throw from GUI");
    }

    ch.param->unlock();
    nxTrace("NQ-Main() Corvel4 - end", now());
    nxDropEngineAndTrace(factory);
    // No event may reach a window that is gone.
    app.window = nullptr;
    window.reset();
    ch.destroy();
    return 0;
}
