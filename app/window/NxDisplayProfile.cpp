#include "NxDisplayProfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QX11Info>
#include <QtEndian>
#include <lcms2.h>
#include <xcb/xcb.h>

QByteArray nxReadProfileFile(const QString& path) {
    // Non-blocking, so that naming a FIFO cannot hang the program in open().
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return QByteArray();
    QByteArray bytes;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= kMinProfileBytes &&
        st.st_size <= kMaxProfileBytes) {
        bytes.resize(static_cast<int>(st.st_size));
        qint64 got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        if (got != bytes.size()) bytes.clear();
    }
    ::close(fd);
    return bytes;
}

QByteArray nxUsableProfile(const QByteArray& bytes) {
    if (bytes.size() < kMinProfileBytes) return QByteArray();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const quint32 declared = qFromBigEndian<quint32>(p);
    if (declared < quint32(kMinProfileBytes) || declared > quint32(bytes.size()) ||
        std::memcmp(p + 36, "acsp", 4) != 0)
        return QByteArray();
    const QByteArray profile = bytes.left(int(declared));
    // A profile the engine cannot build its transform to would fail every picture shown.
    cmsHPROFILE display = cmsOpenProfileFromMem(profile.constData(), declared);
    if (!display) return QByteArray();
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t =
        srgb ? cmsCreateTransform(srgb, TYPE_RGB_8, display, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0)
             : nullptr;
    if (t) cmsDeleteTransform(t);
    if (srgb) cmsCloseProfile(srgb);
    cmsCloseProfile(display);
    return t ? profile : QByteArray();
}

int nxScreenIndexAt(const QPoint& point, QScreen* desktop) {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!desktop) desktop = primary;
    if (!desktop) return -1;
    // The monitors of the X screen in the order colour-managed desktops number them: the primary
    // one first, then the others as the server lists them.
    QList<QScreen*> heads = desktop->virtualSiblings();
    if (heads.removeAll(primary) > 0) heads.prepend(primary);
    for (int i = 0; i < heads.size(); ++i)
        if (heads[i]->geometry().contains(point)) return i;
    return -1;
}

QByteArray nxScreenProfileProperty(int screen) {
    return screen > 0 ? "_ICC_PROFILE_" + QByteArray::number(screen) : QByteArray("_ICC_PROFILE");
}

QByteArray nxScreenProfile(int screen, quint32 root) {
    if (screen < 0 || !QX11Info::isPlatformX11()) return QByteArray();
    xcb_connection_t* c = QX11Info::connection();
    if (!c) return QByteArray();
    const QByteArray name = nxScreenProfileProperty(screen);
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    if (!atom) return QByteArray();
    const xcb_atom_t property = atom->atom;
    std::free(atom);
    if (property == XCB_ATOM_NONE) return QByteArray();
    // Asked for one word more than the limit allows, so an oversized profile shows as such.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, static_cast<xcb_window_t>(root ? root : QX11Info::appRootWindow()), property,
                         XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxProfileBytes / 4 + 1),
        nullptr);
    if (!reply) return QByteArray();
    QByteArray bytes;
    const int length = xcb_get_property_value_length(reply);
    if (reply->format == 8 && reply->bytes_after == 0 && length <= kMaxProfileBytes)
        bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
    std::free(reply);
    return bytes;
}

QByteArray nxWindowScreenProfile(const QWidget* widget, const QPoint& point) {
    if (!QX11Info::isPlatformX11()) return QByteArray();
    QWindow* window = widget ? widget->window()->windowHandle() : nullptr;
    // Each X screen has a root window of its own, with its own coordinates and monitors: the
    // window's own root names the screen, asked of the server since Qt does not say it.
    if (!window || !window->handle()) return nxScreenProfile(nxScreenIndexAt(point));
    xcb_connection_t* c = QX11Info::connection();
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_drawable_t>(window->winId())), nullptr);
    if (!geometry) return QByteArray();
    const xcb_window_t root = geometry->root;
    std::free(geometry);
    return nxScreenProfile(nxScreenIndexAt(point, window->screen()), root);
}
