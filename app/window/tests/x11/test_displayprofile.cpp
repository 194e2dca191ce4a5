// The display profile under the window on a real X11 display of two X screens: the profile
// property of the monitor on the root window of the window's screen, and the setting that names
// a file instead.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QX11Info>
#include <lcms2.h>
#include <xcb/xcb.h>

#include "NxDisplayProfile.h"
#include "NxImProc.h"

namespace {

// A display profile of its own: sRGB's primaries with the given gamma.
QByteArray profileOfGamma(double gamma) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, nullptr, &n);
    QByteArray bytes(int(n), '\0');
    cmsSaveProfileToMem(h, bytes.data(), &n);
    cmsCloseProfile(h);
    return bytes;
}

// The profile's header says it is size bytes long.
QByteArray withSizeField(QByteArray p, quint32 size) {
    p[0] = char(size >> 24), p[1] = char(size >> 16), p[2] = char(size >> 8), p[3] = char(size);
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

// Sets (or with empty bytes deletes) a profile property on the root window of X screen n, as a
// colour manager does.
void publish(const QByteArray& property, const QByteArray& bytes, int n = -1) {
    xcb_connection_t* c = QX11Info::connection();
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow(n));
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
        for (int n : {0, 1}) {
            publish("_ICC_PROFILE", QByteArray(), n);
            publish("_ICC_PROFILE_1", QByteArray(), n);
        }
        QSettings().remove("DISPLAY_ICC_FILE");
    }
};

// A screen of another X screen than the primary one's.
QScreen* otherXScreen() {
    QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* s : QGuiApplication::screens())
        if (!s->virtualSiblings().contains(primary)) return s;
    return nullptr;
}

#define NEEDS_X11() \
    if (!QX11Info::isPlatformX11()) GTEST_SKIP() << "no X11 display (Xvfb is not installed)"

}  // namespace

TEST(DisplayProfile, RootWindowPropertyOfTheMonitorUnderTheWindow) {
    NEEDS_X11();
    Cleanup cleanup;
    NxImProc holder;
    QWidget window;
    window.setGeometry(40, 30, 200, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // No colour manager: no display profile, so the engine uses sRGB.
    EXPECT_TRUE(displayProfile(holder, &window).isEmpty());

    const QByteArray first = profileOfGamma(1.8), second = profileOfGamma(2.0);
    publish("_ICC_PROFILE", first);
    publish("_ICC_PROFILE_1", second);  // a second monitor's, not this one's
    EXPECT_EQ(displayProfile(holder, &window), first);
    EXPECT_EQ(holder.m_monitorProfileSize, first.size());

    // A point on no monitor has none.
    void* bytes = &holder;
    EXPECT_EQ(nxGetMonitorIccProfile(&bytes, 5000, 5000), 0);
    EXPECT_EQ(bytes, nullptr);

    // A property that is no usable profile is none, so the display is taken as sRGB; one followed
    // by padding is cut to the size its header gives.
    QByteArray junk = withSizeField(QByteArray(3000, 'j'), 3000);
    junk.replace(36, 4, "acsp");
    struct Case {
        const char* fault;
        QByteArray property, expected;
    } cases[] = {
        {"shorter than an ICC header", QByteArray(64, 'x'), QByteArray()},
        {"a header's worth of zeros", QByteArray(kMinProfileBytes, '\0'), QByteArray()},
        {"a size field beyond the bytes", withSizeField(first, first.size() + 1000), QByteArray()},
        {"a size field shorter than a header", withSizeField(first, 64), QByteArray()},
        {"no profile signature", QByteArray(first).replace(36, 4, "xxxx"), QByteArray()},
        {"a header over tags that do not read", junk, QByteArray()},
        {"a profile with padding", first + QByteArray(40, '\0'), first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        publish("_ICC_PROFILE", c.property);
        EXPECT_EQ(displayProfile(holder, &window), c.expected);
    }
    EXPECT_EQ(nxScreenProfileProperty(0), "_ICC_PROFILE");
    EXPECT_EQ(nxScreenProfileProperty(2), "_ICC_PROFILE_2");
}

// Each X screen has its own root window and coordinates: a window on the second one takes that
// root's profile, not the default screen's at the same point.
TEST(DisplayProfile, RootOfTheXScreenTheWindowIsOn) {
    NEEDS_X11();
    ASSERT_EQ(QX11Info::appScreen(), 0);
    QScreen* other = otherXScreen();
    ASSERT_NE(other, nullptr) << "the test display has two X screens";
    ASSERT_NE(QX11Info::appRootWindow(1), QX11Info::appRootWindow(0));
    Cleanup cleanup;
    NxImProc holder;
    const QByteArray first = profileOfGamma(2.4), second = profileOfGamma(2.6);
    publish("_ICC_PROFILE", first, 0);
    publish("_ICC_PROFILE", second, 1);
    struct Case {
        const char* where;
        QScreen* screen;
        QByteArray expected;
    } cases[] = {{"the default X screen", QGuiApplication::primaryScreen(), first},
                 {"the second X screen", other, second}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        QWidget window;
        window.setGeometry(40, 30, 200, 100);
        window.winId();
        window.windowHandle()->setScreen(c.screen);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_EQ(window.windowHandle()->screen(), c.screen);
        EXPECT_EQ(displayProfile(holder, &window), c.expected);
    }
}

TEST(DisplayProfile, SettingOverridesWithARegularFileOnly) {
    NEEDS_X11();
    Cleanup cleanup;
    const QByteArray screen = profileOfGamma(1.6), named = profileOfGamma(2.2);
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
