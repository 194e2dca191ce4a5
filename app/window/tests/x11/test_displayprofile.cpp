// The display profile under the window on a real X11 display: the root window's profile
// property of the monitor, and the setting that names a file instead.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QX11Info>
#include <xcb/xcb.h>

#include "NxDisplayProfile.h"
#include "NxImProc.h"

namespace {

// A profile-shaped block: an ICC header's size field and signature, then a pattern of its own.
QByteArray fakeProfile(int size, char seed) {
    QByteArray p(size, '\0');
    p[0] = char(size >> 24), p[1] = char(size >> 16), p[2] = char(size >> 8), p[3] = char(size);
    p.replace(36, 4, "acsp");
    for (int i = 128; i < size; ++i) p[i] = char(seed + i * 13);
    return p;
}

xcb_atom_t atom(const QByteArray& name) {
    xcb_connection_t* c = QX11Info::connection();
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

// Sets (or with empty bytes deletes) a profile property on the root window, as a colour manager does.
void publish(const QByteArray& property, const QByteArray& bytes) {
    xcb_connection_t* c = QX11Info::connection();
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    if (bytes.isEmpty())
        xcb_delete_property(c, root, atom(property));
    else
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom(property), XCB_ATOM_CARDINAL, 8,
                            uint32_t(bytes.size()), bytes.constData());
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // a round trip: the change is in
}

QByteArray displayProfile(NxImProc& holder, QWidget* widget) {
    NXICCInfo info{};
    holder.GetIccInfo(widget, &info);
    if (info.dstProfileSize < 1) {
        EXPECT_EQ(info.dstProfile, nullptr);
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(info.dstProfile), info.dstProfileSize);
}

struct Cleanup {
    ~Cleanup() {
        publish("_ICC_PROFILE", QByteArray());
        publish("_ICC_PROFILE_1", QByteArray());
        QSettings().remove("DISPLAY_ICC_FILE");
    }
};

}  // namespace

TEST(DisplayProfile, RootWindowPropertyOfTheMonitorUnderTheWindow) {
    ASSERT_TRUE(QX11Info::isPlatformX11());
    Cleanup cleanup;
    NxImProc holder;
    QWidget window;
    window.setGeometry(40, 30, 200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // No colour manager: no display profile, so the engine uses sRGB.
    EXPECT_TRUE(displayProfile(holder, &window).isEmpty());

    const QByteArray first = fakeProfile(3000, 1), second = fakeProfile(2000, 2);
    publish("_ICC_PROFILE", first);
    publish("_ICC_PROFILE_1", second);  // a second monitor's, not this one's
    EXPECT_EQ(displayProfile(holder, &window), first);
    EXPECT_EQ(holder.m_monitorProfileSize, first.size());

    // A point on no monitor has none.
    void* bytes = &holder;
    EXPECT_EQ(nxGetMonitorIccProfile(&bytes, 5000, 5000), 0);
    EXPECT_EQ(bytes, nullptr);

    // A profile too short to be one is none.
    publish("_ICC_PROFILE", QByteArray(64, 'x'));
    EXPECT_TRUE(displayProfile(holder, &window).isEmpty());
    EXPECT_EQ(nxScreenProfileProperty(0), "_ICC_PROFILE");
    EXPECT_EQ(nxScreenProfileProperty(2), "_ICC_PROFILE_2");
}

TEST(DisplayProfile, SettingOverridesWithARegularFileOnly) {
    Cleanup cleanup;
    const QByteArray screen = fakeProfile(1500, 3), named = fakeProfile(900, 4);
    publish("_ICC_PROFILE", screen);
    QTemporaryDir dir;
    const QString file = dir.path() + "/display.icc", fifo = dir.path() + "/fifo.icc",
                  small = dir.path() + "/small.icc", large = dir.path() + "/large.icc";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(named);
        QFile s(small);
        ASSERT_TRUE(s.open(QIODevice::WriteOnly));
        s.write("tiny");
        QFile l(large);
        ASSERT_TRUE(l.open(QIODevice::WriteOnly));
        ASSERT_TRUE(l.resize(qint64(kMaxProfileBytes) + 1));
    }
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char* what;
        QString path;
        QByteArray expected;
    } cases[] = {{"a profile file", file, named},     {"a FIFO hung the start", fifo, screen},
                 {"a folder", dir.path(), screen},    {"a file too short", small, screen},
                 {"a file too large", large, screen}, {"a missing file", dir.path() + "/none.icc", screen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSettings().setValue("DISPLAY_ICC_FILE", c.path);
        auto lookup = std::async(std::launch::async, []() {
            void* bytes = nullptr;
            const int n = nxGetMonitorIccProfile(&bytes, 10, 10);
            return n > 0 ? QByteArray(static_cast<const char*>(bytes), n) : QByteArray();
        });
        if (lookup.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the look-up waits on " << c.path.toStdString();
            // A writer lets a reader blocked on the FIFO go.
            const int w = ::open(QFile::encodeName(c.path).constData(), O_WRONLY | O_NONBLOCK);
            if (w >= 0) ::close(w);
        }
        EXPECT_EQ(lookup.get(), c.expected);
    }
}
