// A stand-in main window for end-to-end runs of the program's entry. What it does is chosen by
// environment variables:
//   NXFAKE_ACTION     ok (default): apply; cancel; fail: end with result -1;
//                     throw-text: throw NXFAKE_TEXT from the pre-processing; throw-int: throw 7;
//                     host-resizes: as ok, but the shared record's height and row bytes grow
//                     after the program checked them, as a misbehaving host may do;
//                     another-run: the parameter channel's names are made anew, as by a host
//                     that took the turn after this program's host had died
//   NXFAKE_TRANSFORM  invert (default): every sample p becomes 32768 - p; none: leave the planes
//   NXFAKE_REPORT     file that receives what the window was given (with the size of the source
//                     profile the factory was given, and the host id variable as what the program
//                     starts would inherit it)
// Applying also marks the record it hands back: value slot 24 := 4242.5, text slot 3 := "fake".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QTimer>
#include <QWidget>

#include "nxipc.h"
#include "nxwindowfactory.h"

namespace {

std::string env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

int g_profileSize = -1;  // as the factory was given it; -1: never

class FakeWindow : public NXShellWindow {
public:
    FakeWindow(unsigned char* p0, unsigned char* p1, unsigned char* p2, int rowBytes, int w, int h, int mode,
               const piParam* rec)
        : m_rowBytes(rowBytes), m_w(w), m_h(h) {
        m_planes[0] = p0;
        m_planes[1] = p1;
        m_planes[2] = p2;
        std::memcpy(&hostParams, rec, sizeof(hostParams));
        m_widget.resize(200, 100);
        const std::string report = env("NXFAKE_REPORT", "");
        if (!report.empty()) {
            std::ofstream out(report);
            out << "mode " << mode << "\nrowBytes " << rowBytes << "\nsize " << w << " " << h << "\nname "
                << rec->effectName << "\nprofile " << g_profileSize << "\nhostPidEnv "
                << env(NX_IPC_HOST_PID_ENV, "<none>") << "\n";
            for (int c = 0; c < 3; ++c) {
                out << "plane" << c;
                for (int x = 0; x < w && x < 8; ++x) out << " " << sample(c, x, 0);
                out << "\n";
            }
        }
    }

    QWidget* widget() override { return &m_widget; }

    bool doPreProcessing(int runMode) override {
        const std::string action = env("NXFAKE_ACTION", "ok");
        if (action == "throw-text") {
            static std::string text;
            text = env("NXFAKE_TEXT", "fake failure");
            throw text.c_str();
        }
        if (action == "throw-int") throw 7;
        if (runMode != 0) QTimer::singleShot(0, [this, action]() { finish(action); });
        return true;
    }

    void okClicked() override {
        if (env("NXFAKE_ACTION", "ok") == "fail") {
            resultCode = -1;
        } else {
            if (env("NXFAKE_TRANSFORM", "invert") == "invert")
                for (int c = 0; c < 3; ++c)
                    for (int y = 0; y < m_h; ++y)
                        for (int x = 0; x < m_w; ++x)
                            sample(c, x, y) = static_cast<std::uint16_t>(32768 - sample(c, x, y));
            hostParams.value[24] = 4242.5;
            std::strcpy(hostParams.text[3], "fake");
            resultCode = 0;
        }
        m_widget.close();
    }

    bool spaceKey(bool) override { return false; }

private:
    std::uint16_t& sample(int c, int x, int y) {
        return reinterpret_cast<std::uint16_t*>(m_planes[c] + std::size_t(m_rowBytes) * y)[x];
    }

    void finish(const std::string& action) {
        if (action == "cancel") {
            resultCode = 1;
            m_widget.close();
        } else {
            okClicked();
        }
    }

    unsigned char* m_planes[3];
    int m_rowBytes, m_w, m_h;
    QWidget m_widget;
};

class FakeFactory : public NXMainWindowFactory {
public:
    void createEngineHolder() override {}
    // Called after the host's sizes were checked and before the window is made.
    void setSourceProfile(int size, void* profile) override {
        g_profileSize = profile ? size : 0;
        if (env("NXFAKE_ACTION", "ok") == "another-run") {
            const std::string dir = nxipc::channelFolder() + "/";
            for (const char* name : {NX_IPC_PARAM, NX_IPC_PARAM "Info"}) {
                ::unlink((dir + name).c_str());
                const int fd = ::open((dir + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
                if (fd < 0) continue;
                (void)!::ftruncate(fd, sizeof(IPCParams) + NX_IPC_GUARD_BYTES);
                ::close(fd);
            }
            return;
        }
        if (env("NXFAKE_ACTION", "ok") != "host-resizes") return;
        const std::string path = nxipc::channelFolder() + "/" NX_IPC_PARAM;
        const int fd = ::open(path.c_str(), O_RDWR);
        if (fd < 0) return;
        void* m = ::mmap(nullptr, sizeof(IPCParams), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (m == MAP_FAILED) return;
        IPCParams* rec = static_cast<IPCParams*>(m);
        rec->height = 1 << 20;
        rec->rowBytes = 1 << 20;
        ::munmap(m, sizeof(IPCParams));
    }
    void deleteEngineHolder() override {}
    NXShellWindow* createMainWindow(unsigned char* p0, unsigned char* p1, unsigned char* p2, int rowBytes,
                                    int w, int h, int mode, piParam* rec) override {
        return new FakeWindow(p0, p1, p2, rowBytes, w, h, mode, rec);
    }
};

}  // namespace

NX_INSTALL_MAIN_WINDOW_FACTORY(FakeFactory)
