#include "NXScriptWatchdog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScriptEngine>
#include <cstdio>
#include <unistd.h>

namespace {

// How often the engine lets events (and so the check) run while a script works.
const int kProcessEventsIntervalMs = 20;
const int kCheckIntervalMs = 10;

qint64 residentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<qint64>(resident) * sysconf(_SC_PAGESIZE);
}

bool isUserInput(QEvent::Type t) {
    switch (t) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::ContextMenu:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
            return true;
        default:
            return false;
    }
}

int gDefaultTimeLimitMs = NXScriptWatchdog::kDefaultTimeLimitMs;
qint64 gDefaultMemoryLimitBytes = NXScriptWatchdog::kDefaultMemoryLimitBytes;

}  // namespace

void NXScriptWatchdog::setDefaultLimits(int timeLimitMs, qint64 memoryLimitBytes) {
    gDefaultTimeLimitMs = timeLimitMs;
    gDefaultMemoryLimitBytes = memoryLimitBytes;
}

NXScriptWatchdog::NXScriptWatchdog(QScriptEngine* engine)
    : QObject(nullptr),
      m_engine(engine),
      m_timeLimitMs(gDefaultTimeLimitMs),
      m_memoryLimitBytes(gDefaultMemoryLimitBytes) {
    m_timer.setInterval(kCheckIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &NXScriptWatchdog::check);
}

NXScriptWatchdog::~NXScriptWatchdog() {
    if (m_runDepth > 0 && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void NXScriptWatchdog::setLimits(int timeLimitMs, qint64 memoryLimitBytes) {
    m_timeLimitMs = timeLimitMs;
    m_memoryLimitBytes = memoryLimitBytes;
}

void NXScriptWatchdog::start() {
    if (m_runDepth++ > 0) return;
    m_tripped = false;
    m_reason.clear();
    m_pauseDepth = 0;
    m_spentMs = 0;
    m_waitedGrowth = 0;
    m_clock.start();
    m_segmentStartMs = 0;
    m_baseRss = residentBytes();
    // The engine then runs pending events now and again, the check among them; user input
    // that arrives meanwhile is dropped, as no window action may run inside a script.
    m_engine->setProcessEventsInterval(kProcessEventsIntervalMs);
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
    m_timer.start();
}

void NXScriptWatchdog::stop() {
    if (m_runDepth == 0 || --m_runDepth > 0) return;
    m_timer.stop();
    m_engine->setProcessEventsInterval(-1);
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

void NXScriptWatchdog::pause() {
    if (m_runDepth == 0 || m_pauseDepth++ > 0) return;
    m_spentMs += m_clock.elapsed() - m_segmentStartMs;
    m_pauseRss = residentBytes();
}

void NXScriptWatchdog::resume() {
    if (m_runDepth == 0 || m_pauseDepth == 0 || --m_pauseDepth > 0) return;
    m_waitedGrowth += residentBytes() - m_pauseRss;
    m_segmentStartMs = m_clock.elapsed();
}

qint64 NXScriptWatchdog::scriptMs() const {
    return m_pauseDepth > 0 ? m_spentMs : m_spentMs + m_clock.elapsed() - m_segmentStartMs;
}

qint64 NXScriptWatchdog::scriptGrowth() const { return residentBytes() - m_baseRss - m_waitedGrowth; }

void NXScriptWatchdog::check() {
    if (m_runDepth == 0 || m_pauseDepth > 0 || m_tripped) return;
    if (scriptMs() > m_timeLimitMs)
        trip(QStringLiteral("the script ran longer than %1 ms").arg(m_timeLimitMs));
    else if (scriptGrowth() > m_memoryLimitBytes)
        trip(QStringLiteral("the script used more than %1 MiB").arg(m_memoryLimitBytes >> 20));
}

void NXScriptWatchdog::trip(const QString& reason) {
    m_tripped = true;
    m_reason = reason;
    if (m_engine->isEvaluating()) m_engine->abortEvaluation();
}

bool NXScriptWatchdog::eventFilter(QObject* watched, QEvent* event) {
    if (m_runDepth > 0 && m_pauseDepth == 0 && isUserInput(event->type())) return true;
    return QObject::eventFilter(watched, event);
}
