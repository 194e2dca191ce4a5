#pragma once
// The system locale's name as the window's locale-dependent branches read it; tests force one.
#include <QString>

QString nxSystemLocaleName();
// An empty name goes back to the system's.
void nxSetLocaleOverride(const QString& name);
inline bool nxIsJapaneseLocale() { return nxSystemLocaleName() == QLatin1String("ja_JP"); }
