/*
 * Both readers go through the value's text, so a stored number and its typed form are treated
 * alike.
 */
#include "nxsettings.h"

#include <QSettings>
#include <QVariant>

bool nxSettingFlag(const QString& key, bool fallback) {
    const QVariant v = QSettings().value(key);
    const QString text = v.toString().trimmed().toLower();
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return fallback;
}

int nxSettingInt(const QString& key, int fallback, int lo, int hi) {
    const QVariant v = QSettings().value(key);
    bool ok = false;
    // Missing or empty values fail the conversion; the range is tested in 64 bits, before the
    // narrowing cast.
    const qlonglong n = v.toString().trimmed().toLongLong(&ok);
    if (!ok || n < lo || n > hi) return fallback;
    return static_cast<int>(n);
}
