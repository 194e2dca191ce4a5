/*
 * Keeps one process-wide override string and returns the system locale's name while it is empty.
 */
#include "NxLocale.h"

#include <QLocale>

namespace {
QString& overrideName() {
    static QString name;
    return name;
}
}  // namespace

QString nxSystemLocaleName() { return overrideName().isEmpty() ? QLocale::system().name() : overrideName(); }

void nxSetLocaleOverride(const QString& name) { overrideName() = name; }
