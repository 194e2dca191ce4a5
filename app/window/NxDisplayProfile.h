#pragma once
// Where the display profile comes from on this system: a file the user names, or the profile a
// colour-managed X11 desktop publishes for each monitor on the root window of its X screen
// ("_ICC_PROFILE" for the first monitor, "_ICC_PROFILE_n" for monitor n).
#include <QByteArray>
#include <QPoint>
#include <QString>

class QScreen;
class QWidget;

// Profiles shorter than an ICC header are none; longer than this are not display profiles.
enum { kMinProfileBytes = 128, kMaxProfileBytes = 16 << 20 };

// The bytes when they make a display profile the colour engine can convert to, cut to the size its
// header gives; empty otherwise (too short, a size field beyond the bytes, no profile signature,
// tags that do not read), so that the display is taken as sRGB.
QByteArray nxUsableProfile(const QByteArray& bytes);
// The bytes of a regular file of a profile's size; empty for anything else (a FIFO, a device, a
// folder, a missing or oversized file), without ever waiting on it.
QByteArray nxReadProfileFile(const QString& path);
// The number of the monitor that holds the global point among the monitors of the X screen of
// desktop (the primary's when null; the primary monitor is 0), -1 when none holds it.
int nxScreenIndexAt(const QPoint& point, QScreen* desktop = nullptr);
// The name of the root-window property with the profile of monitor n.
QByteArray nxScreenProfileProperty(int screen);
// The profile the X11 desktop publishes for monitor n on the root window root (the
// application's default one when 0); empty without X11, without a profile or for a monitor
// index below 0.
QByteArray nxScreenProfile(int screen, quint32 root = 0);
// The profile of the monitor that holds the global point on the X screen widget's window is on
// (the default X screen when the widget is null or has no window yet).
QByteArray nxWindowScreenProfile(const QWidget* widget, const QPoint& point);
