#pragma once
// Where the display profile comes from on this system: a file the user names, or the profile a
// colour-managed X11 desktop publishes for each screen on the root window ("_ICC_PROFILE" for the
// first screen, "_ICC_PROFILE_n" for screen n).
#include <QByteArray>
#include <QPoint>
#include <QString>

// Profiles shorter than an ICC header are none; longer than this are not display profiles.
enum { kMinProfileBytes = 128, kMaxProfileBytes = 16 << 20 };

// The bytes of a regular file of a profile's size; empty for anything else (a FIFO, a device, a
// folder, a missing or oversized file), without ever waiting on it.
QByteArray nxReadProfileFile(const QString& path);
// The number of the monitor of the desktop that holds the global point (the primary monitor is
// 0), -1 when none holds it.
int nxScreenIndexAt(const QPoint& point);
// The name of the root-window property with the profile of screen n.
QByteArray nxScreenProfileProperty(int screen);
// The profile the X11 desktop publishes for screen n; empty without X11, without a profile or
// for a screen index below 0.
QByteArray nxScreenProfile(int screen);
