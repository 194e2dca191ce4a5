#include "nxhostrun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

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
    void disown() {
        if (param) param->disown();
        for (auto& p : plane)
            if (p) p->disown();
        if (icc) icc->disown();
    }
};

// With a host id the record must carry the same id; an older host's record is taken as it is.
bool madeByOurHost(const IPCParams* rec, std::size_t mapped, std::int32_t host) {
    if (host == 0) return true;
    std::int32_t maker = 0;
    if (mapped < offsetof(IPCParams, reserved) + sizeof(maker)) return false;
    std::memcpy(&maker, &rec->reserved, sizeof(maker));
    return maker == host;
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

std::int32_t nxHostPid() {
    const char* v = std::getenv(NX_IPC_HOST_PID_ENV);
    if (v == nullptr || *v == '\0') return 0;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(v, &end, 10);
    if (*end != '\0' || errno != 0 || pid <= 0 || pid > INT32_MAX) return 0;
    return static_cast<std::int32_t>(pid);
}

bool nxStayWithHost() {
    const std::int32_t host = nxHostPid();
    if (host == 0) return true;
    // Set before the parent is checked: a host that dies after the check still takes us along.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == host) return true;
    std::fprintf(stderr,
                 "nuvexvistrel: the host that started this run (process %d) has ended; nothing was done\n",
                 static_cast<int>(host));
    return false;
}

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
    // Objects of another run are left exactly as they are: no status, no lock, no name removed.
    auto leaveAlone = [&](const char* why) {
        nxTrace("NQ-Main(), get param from IPC - foreign", why);
        std::fprintf(stderr, "nuvexvistrel: %s; nothing was done\n", why);
        nxDropEngineAndTrace(factory);
        ch.param->unlock();
        ch.disown();
        ch.destroy();
        return -1;
    };
    if (!madeByOurHost(rec, mapped, nxHostPid()))
        return leaveAlone(
            "the host channel holds another run's objects, not those of the host that started this run");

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
    nxTrace("NQ-Main(), get param from IPC - end", static_cast<void*>(rec));

    // From here the lock is held: every way out writes the status first, then releases it.
    if (ch.param->getCount() < 1 || mapped < sizeof(IPCParams))
        return giveUp("IPC parameter record too small");
    // The host's values are read once: what was checked is what is used, whatever the shared
    // record says later.
    IPCParams taken;
    std::memcpy(&taken, rec, sizeof(taken));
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
        if (!ch.stillNamed()) return leaveAlone(kReplaced);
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
        if (!ch.stillNamed()) return leaveAlone(kReplaced);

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
