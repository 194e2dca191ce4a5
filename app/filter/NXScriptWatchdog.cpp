#include "NXScriptWatchdog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPair>
#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptValueIterator>
#include <QVector>
#include <cstdio>
#include <unistd.h>

namespace {

// How often the engine lets events (and so the check) run while a script works.
const int kProcessEventsIntervalMs = 20;
const int kCheckIntervalMs = 10;
// Reading the resident size costs microseconds: at a checkpoint it is read this often at most.
const int kRssIntervalMs = 5;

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
int gDefaultPluginCallLimit = NXScriptWatchdog::kDefaultPluginCallLimit;
int gDefaultRunTimeLimitMs = NXScriptWatchdog::kDefaultRunTimeLimitMs;

// The global objects whose functions (own and of their prototype) are guarded, and the global
// functions. eval is left alone: called through a wrapper it would lose the caller's scope.
const char* const kGuardedObjects[] = {"Object", "Array",  "String", "Number", "Boolean",
                                       "Date",   "RegExp", "Math",   "JSON"};
const char* const kGuardedGlobals[] = {"parseInt",  "parseFloat",        "isNaN",     "isFinite",
                                       "escape",    "unescape",          "encodeURI", "encodeURIComponent",
                                       "decodeURI", "decodeURIComponent"};

// kPlain: the size of the arguments counts; kArrayMethod: the length of `this` too (the method
// walks it), less for a sort, and join also counts what it would make; kJsonStringify: the text
// is counted while it is made (see measuredStringify).
// kPattern: the first argument, a string, becomes a regular expression; kSource: the arguments
// are program text (the Function constructor).
enum GuardKind {
    kPlain = 0,
    kArrayMethod = 1,
    kArraySort = 2,
    kArrayJoin = 3,
    kJsonStringify = 4,
    kPattern = 5,
    kSource = 6
};

// The RegExp constructor's own properties (the last match), read through its guard.
const char* const kRegExpStatics[] = {"$1", "$2",           "$3", "$4",        "$5", "$6",
                                      "$7", "$8",           "$9", "input",     "$_", "multiline",
                                      "$*", "lastMatch",    "$&", "lastParen", "$+", "leftContext",
                                      "$`", "rightContext", "$'"};

QScriptValue forwardedStatic(QScriptContext* ctx, QScriptEngine*) {
    const QScriptValue data = ctx->callee().data();
    QScriptValue original = data.property(0);
    const QString name = data.property(1).toString();
    if (ctx->argumentCount() > 0) original.setProperty(name, ctx->argument(0));  // a setter call
    return original.property(name);
}

quint32 lengthOf(const QScriptValue& v) { return v.property(QStringLiteral("length")).toUInt32(); }

// Characters a value brings into the call: a string's length, read from the boxed string (a
// copy of the text could cost more than the call), else none (numbers and the like are short;
// objects are converted through calls that are guarded themselves).
qint64 charsOf(QScriptEngine* engine, const QScriptValue& v) {
    return v.isString() ? lengthOf(engine->toObject(v)) : 0;
}

// Characters join or toString makes of an array of `length` elements: the separators and the
// strings among the elements.
qint64 joinedChars(QScriptEngine* engine, const QScriptValue& array, quint32 length, qint64 separatorChars) {
    qint64 chars = length > 0 ? (static_cast<qint64>(length) - 1) * separatorChars : 0;
    for (quint32 k = 0; k < length && chars <= NXScriptWatchdog::kMaxBuiltinChars; ++k) {
        const QScriptValue e = array.property(k);
        chars += charsOf(engine, e);
    }
    return chars;
}

QString tooLongString() {
    return QStringLiteral("the script asked a built-in for a string of more than %1 characters")
        .arg(NXScriptWatchdog::kMaxBuiltinChars);
}

QString tooManyElements(quint64 elements, quint32 most) {
    return QStringLiteral("the script asked a built-in to work on %1 elements, more than %2")
        .arg(elements)
        .arg(most);
}

// The refusal for a call of too much work; empty when the call may run.
QString tooMuchWork(QScriptContext* ctx, QScriptEngine* engine, GuardKind kind) {
    const QScriptValue self = ctx->thisObject();
    const qint64 chars = charsOf(engine, self);
    qint64 argChars = 0;
    quint64 elements = 0;
    for (int i = 0; i < ctx->argumentCount(); ++i) {
        const QScriptValue a = ctx->argument(i);
        argChars += charsOf(engine, a);
        if (a.isArray()) elements += lengthOf(a);
    }
    if (kind != kPlain && self.isObject()) {
        const quint32 length = lengthOf(self);
        elements += length;
        const quint32 most =
            kind == kArraySort ? NXScriptWatchdog::kMaxSortElements : NXScriptWatchdog::kMaxBuiltinElements;
        if (length > most) return tooManyElements(length, most);
        if (kind == kArrayJoin) {
            const QScriptValue sep = ctx->argument(0);
            const qint64 sepChars =
                sep.isUndefined() ? 1 : (sep.isString() ? charsOf(engine, sep) : sep.toString().size());
            const qint64 made = joinedChars(engine, self, length, sepChars);
            if (made > NXScriptWatchdog::kMaxBuiltinChars) return tooLongString();
        }
    }
    if (elements > NXScriptWatchdog::kMaxBuiltinElements)
        return tooManyElements(elements, NXScriptWatchdog::kMaxBuiltinElements);
    if (chars + argChars > NXScriptWatchdog::kMaxBuiltinChars)
        return QStringLiteral("the script asked a built-in to work on %1 characters, more than %2")
            .arg(chars + argChars)
            .arg(NXScriptWatchdog::kMaxBuiltinChars);
    return QString();
}

// What one JSON.stringify call has made so far. The text is made in one call of the engine, and
// the same values may be reached many times over (an array holding one long string a hundred
// times), so neither the arguments' size nor a check after the call bounds it.
struct JsonCount {
    NXScriptWatchdog* watchdog;
    QScriptValue replacer;  // the script's own, when it gave a function
    qint64 gapChars = 0;
    qint64 chars = 0;
    QHash<qint64, qint64> depth;  // nesting of the objects met so far, by object id
};

// Stands in as the replacer: the engine calls it for every value it writes, after toJSON. It
// calls the script's replacer, if any, then counts the key, the value's own characters and
// its indentation, and checks the limits, so that time and memory are looked at value by value.
QScriptValue countedJsonValue(QScriptContext* ctx, QScriptEngine* engine, void* arg) {
    if (!ctx->callee().data().property(0).toBool()) return ctx->argument(1);  // outlived its call
    JsonCount* count = static_cast<JsonCount*>(arg);
    if (!count->watchdog->checkpoint()) return engine->undefinedValue();
    const QScriptValue holder = ctx->thisObject();
    QScriptValue value = ctx->argument(1);
    if (count->replacer.isFunction()) {
        value = QScriptValue(count->replacer).call(holder, QScriptValueList() << ctx->argument(0) << value);
        if (engine->hasUncaughtException()) return value;
    }
    const qint64 depth = holder.isObject() ? count->depth.value(holder.objectId(), 0) : 0;
    // An array's elements are written without their keys.
    count->chars +=
        (holder.isArray() ? 0 : charsOf(engine, ctx->argument(0)) + 3) + 2 + count->gapChars * (depth + 1);
    if (value.isString())
        count->chars += charsOf(engine, value) + 2;
    else if (value.isObject() && !value.isFunction())
        count->depth.insert(value.objectId(), depth + 1);
    else if (value.isNumber() || value.isBool() || value.isNull())
        count->chars += value.toString().size();
    if (count->chars > NXScriptWatchdog::kMaxBuiltinChars) {
        count->watchdog->stopFor(tooLongString());
        return engine->undefinedValue();
    }
    return value;
}

// JSON.stringify with its text counted as it is made. A replacer list of keys is left to the
// engine, which then counts nothing.
QScriptValue measuredStringify(QScriptContext* ctx, QScriptEngine* engine, NXScriptWatchdog* watchdog,
                               const QScriptValue& original) {
    const QScriptValue replacer = ctx->argument(1);
    if (replacer.isArray()) return QScriptValue(original).call(ctx->thisObject(), ctx->argumentsObject());
    JsonCount count{watchdog, replacer, 0, 0, {}};
    // The engine takes at most ten characters of indentation.
    const QScriptValue space = ctx->argument(2);
    if (space.isNumber())
        count.gapChars = qBound<qint64>(0, space.toInt32(), 10);
    else if (space.isString())
        count.gapChars = qMin<qint64>(charsOf(engine, space), 10);
    QScriptValue counter = engine->newFunction(countedJsonValue, static_cast<void*>(&count));
    QScriptValue live = engine->newArray(1);
    live.setProperty(0, QScriptValue(true));
    counter.setData(live);
    QScriptValueList args;
    args << ctx->argument(0) << counter;
    if (ctx->argumentCount() > 2) args << space;
    const QScriptValue result = QScriptValue(original).call(ctx->thisObject(), args);
    live.setProperty(0, QScriptValue(false));
    return result;
}

// One guarded built-in: the checkpoint, the size of the work, then the original function.
QScriptValue guardedCall(QScriptContext* ctx, QScriptEngine* engine, void* arg) {
    NXScriptWatchdog* watchdog = static_cast<NXScriptWatchdog*>(arg);
    const QScriptValue data = ctx->callee().data();
    QScriptValue original = data.property(0);
    const GuardKind kind = static_cast<GuardKind>(data.property(1).toInt32());
    if (!watchdog->checkpoint()) return engine->undefinedValue();
    QString refusal = tooMuchWork(ctx, engine, kind);
    if (refusal.isEmpty() && kind == kPattern && ctx->argument(0).isString() &&
        NXScriptWatchdog::groupsNestTooDeep(ctx->argument(0).toString(), false))
        refusal = NXScriptWatchdog::tooDeepPatternReason();
    for (int i = 0; refusal.isEmpty() && kind == kSource && i < ctx->argumentCount(); ++i)
        if (NXScriptWatchdog::groupsNestTooDeep(ctx->argument(i).toString(), true))
            refusal = NXScriptWatchdog::tooDeepPatternReason();
    if (!refusal.isEmpty()) {
        watchdog->stopFor(refusal);
        return engine->undefinedValue();
    }
    // A call with a primitive `this` would be made on the global object: box it as the engine
    // does for its own calls.
    QScriptValue self = ctx->thisObject();
    if (self.isString() || self.isNumber() || self.isBool()) self = engine->toObject(self);
    const QScriptValue result = kind == kJsonStringify ? measuredStringify(ctx, engine, watchdog, original)
                                : ctx->isCalledAsConstructor() ? original.construct(ctx->argumentsObject())
                                                               : original.call(self, ctx->argumentsObject());
    watchdog->checkpoint();
    return result;
}

// The guard of one function; what it guards is in its data, out of the scripts' reach.
QScriptValue guardOf(QScriptEngine* engine, NXScriptWatchdog* watchdog, const QScriptValue& f,
                     GuardKind kind) {
    QScriptValue guard = engine->newFunction(guardedCall, static_cast<void*>(watchdog));
    QScriptValue data = engine->newArray(2);
    data.setProperty(0, f);
    data.setProperty(1, QScriptValue(static_cast<int>(kind)));
    guard.setData(data);
    return guard;
}

void guardFunctions(QScriptEngine* engine, NXScriptWatchdog* watchdog, QScriptValue holder, bool arrayMethods,
                    bool json = false, bool strings = false) {
    if (!holder.isObject()) return;
    QScriptValueIterator it(holder);
    QVector<QPair<QString, QScriptValue>> functions;
    QVector<QScriptValue::PropertyFlags> flags;
    while (it.hasNext()) {
        it.next();
        if (!it.value().isFunction() || it.name() == QLatin1String("constructor")) continue;
        functions.append(qMakePair(it.name(), it.value()));
        flags.append(it.flags());
    }
    for (int i = 0; i < functions.size(); ++i) {
        const QString& name = functions[i].first;
        GuardKind kind = json && name == QLatin1String("stringify") ? kJsonStringify : kPlain;
        // A string given to these is made a regular expression (compile is RegExp's own).
        if ((strings && (name == QLatin1String("match") || name == QLatin1String("search"))) ||
            name == QLatin1String("compile"))
            kind = kPattern;
        // Adding or taking the last element does not walk the array.
        const bool atEnd = name == QLatin1String("push") || name == QLatin1String("pop");
        if (arrayMethods && !atEnd)
            kind = name == QLatin1String("sort")
                       ? kArraySort
                       : (name == QLatin1String("join") || name == QLatin1String("toString") ||
                                  name == QLatin1String("toLocaleString")
                              ? kArrayJoin
                              : kArrayMethod);
        QScriptValue guard = guardOf(engine, watchdog, functions[i].second, kind);
        guard.setProperty(
            QStringLiteral("length"), functions[i].second.property(QStringLiteral("length")),
            QScriptValue::ReadOnly | QScriptValue::Undeletable | QScriptValue::SkipInEnumeration);
        holder.setProperty(name, guard, flags[i]);
    }
}

}  // namespace

bool NXScriptWatchdog::groupsNestTooDeep(const QString& text, bool byLine) {
    // Escaped parentheses do not count; every other one does, also inside a character class
    // or a string, which can only make a sound text look deeper than it is. A regular
    // expression literal of program text lies on one line.
    int depth = 0;
    const QChar* c = text.constData();
    const QChar* end = c + text.size();
    for (; c < end; ++c) {
        const ushort u = c->unicode();
        if (u == '\\') {
            ++c;
        } else if (u == '(') {
            if (++depth > kMaxGroupDepth) return true;
        } else if (u == ')') {
            depth = qMax(0, depth - 1);
        } else if (byLine && (u == '\n' || u == '\r')) {
            depth = 0;
        }
    }
    return false;
}

QString NXScriptWatchdog::tooDeepPatternReason() {
    return QStringLiteral("the script holds a regular expression whose groups nest more than %1 deep")
        .arg(kMaxGroupDepth);
}

void NXScriptWatchdog::setDefaultLimits(int timeLimitMs, qint64 memoryLimitBytes) {
    gDefaultTimeLimitMs = timeLimitMs;
    gDefaultMemoryLimitBytes = memoryLimitBytes;
}

void NXScriptWatchdog::setDefaultRunLimits(int pluginCallLimit, int runTimeLimitMs) {
    gDefaultPluginCallLimit = pluginCallLimit;
    gDefaultRunTimeLimitMs = runTimeLimitMs;
}

NXScriptWatchdog::NXScriptWatchdog(QScriptEngine* engine)
    : QObject(nullptr),
      m_engine(engine),
      m_timeLimitMs(gDefaultTimeLimitMs),
      m_memoryLimitBytes(gDefaultMemoryLimitBytes),
      m_pluginCallLimit(gDefaultPluginCallLimit),
      m_runTimeLimitMs(gDefaultRunTimeLimitMs) {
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

void NXScriptWatchdog::setRunLimits(int pluginCallLimit, int runTimeLimitMs) {
    m_pluginCallLimit = pluginCallLimit;
    m_runTimeLimitMs = runTimeLimitMs;
}

void NXScriptWatchdog::guardBuiltins() {
    if (m_guarded) return;
    m_guarded = true;
    QScriptValue global = m_engine->globalObject();
    for (const char* name : kGuardedObjects) {
        const QScriptValue object = global.property(QLatin1String(name));
        const bool isArray = qstrcmp(name, "Array") == 0;
        guardFunctions(m_engine, this, object, false, qstrcmp(name, "JSON") == 0);
        guardFunctions(m_engine, this, object.property(QStringLiteral("prototype")), isArray, false,
                       qstrcmp(name, "String") == 0);
    }
    // The constructors that compile what they are given: a pattern, program text. Their guards
    // keep the prototype, so that instanceof answers as before, and RegExp's last match.
    for (const char* name : {"RegExp", "Function"}) {
        const QScriptValue f = global.property(QLatin1String(name));
        if (!f.isFunction()) continue;
        const bool regExp = qstrcmp(name, "RegExp") == 0;
        QScriptValue guard = guardOf(m_engine, this, f, regExp ? kPattern : kSource);
        QScriptValue prototype = f.property(QStringLiteral("prototype"));
        prototype.setProperty(QStringLiteral("constructor"), guard,
                              prototype.propertyFlags(QStringLiteral("constructor")));
        guard.setProperty(
            QStringLiteral("prototype"), prototype,
            QScriptValue::ReadOnly | QScriptValue::Undeletable | QScriptValue::SkipInEnumeration);
        guard.setProperty(
            QStringLiteral("length"), f.property(QStringLiteral("length")),
            QScriptValue::ReadOnly | QScriptValue::Undeletable | QScriptValue::SkipInEnumeration);
        for (const char* statics : kRegExpStatics) {
            if (!regExp) break;
            QScriptValue forward = m_engine->newFunction(forwardedStatic);
            QScriptValue data = m_engine->newArray(2);
            data.setProperty(0, f);
            data.setProperty(1, QString::fromLatin1(statics));
            forward.setData(data);
            guard.setProperty(QLatin1String(statics), forward,
                              QScriptValue::PropertyGetter | QScriptValue::PropertySetter |
                                  QScriptValue::SkipInEnumeration);
        }
        global.setProperty(QLatin1String(name), guard, global.propertyFlags(QLatin1String(name)));
    }
    for (const char* name : kGuardedGlobals) {
        const QScriptValue f = global.property(QLatin1String(name));
        if (!f.isFunction()) continue;
        global.setProperty(QLatin1String(name), guardOf(m_engine, this, f, kPlain),
                           global.propertyFlags(QLatin1String(name)));
    }
}

void NXScriptWatchdog::start() {
    if (m_runDepth++ > 0) return;
    m_tripped = false;
    m_reason.clear();
    m_pauseDepth = 0;
    m_spentMs = 0;
    m_waitedGrowth = 0;
    m_userMs = 0;
    m_pluginCalls = 0;
    m_clock.start();
    m_segmentStartMs = 0;
    m_baseRss = residentBytes();
    m_lastRss = m_baseRss;
    m_lastRssMs = 0;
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

void NXScriptWatchdog::pause(bool forUser) {
    if (m_runDepth == 0 || m_pauseDepth++ > 0) return;
    m_pauseStartMs = m_clock.elapsed();
    m_pauseForUser = forUser;
    m_spentMs += m_pauseStartMs - m_segmentStartMs;
    m_pauseRss = residentBytes();
}

void NXScriptWatchdog::resume() {
    if (m_runDepth == 0 || m_pauseDepth == 0 || --m_pauseDepth > 0) return;
    m_waitedGrowth += residentBytes() - m_pauseRss;
    m_segmentStartMs = m_clock.elapsed();
    if (m_pauseForUser) m_userMs += m_segmentStartMs - m_pauseStartMs;
    m_lastRssMs = -1;
}

qint64 NXScriptWatchdog::scriptMs() const {
    return m_pauseDepth > 0 ? m_spentMs : m_spentMs + m_clock.elapsed() - m_segmentStartMs;
}

qint64 NXScriptWatchdog::runMs() const {
    if (!m_clock.isValid()) return 0;
    const qint64 now = m_clock.elapsed();
    const qint64 user = m_userMs + (m_pauseDepth > 0 && m_pauseForUser ? now - m_pauseStartMs : 0);
    return now - user;
}

bool NXScriptWatchdog::withinRunTime() const { return m_runDepth == 0 || runMs() <= m_runTimeLimitMs; }

// What the script itself made the process gain, and the plug-in outputs it keeps.
qint64 NXScriptWatchdog::scriptGrowth() const { return m_lastRss - m_baseRss - m_waitedGrowth + m_heldBytes; }

void NXScriptWatchdog::check() {
    if (m_runDepth == 0 || m_pauseDepth > 0 || m_tripped) return;
    const qint64 now = m_clock.elapsed();
    if (m_lastRssMs < 0 || now - m_lastRssMs >= kRssIntervalMs) {
        m_lastRss = residentBytes();
        m_lastRssMs = now;
    }
    const qint64 memoryLimit = m_memoryLimitBytes + kKeptOutputsAllowed * m_outputBytes;
    if (scriptMs() > m_timeLimitMs)
        trip(QStringLiteral("the script ran longer than %1 ms").arg(m_timeLimitMs));
    else if (scriptGrowth() > memoryLimit)
        trip(QStringLiteral("the script used more than %1 MiB").arg(memoryLimit >> 20));
    else if (runMs() > m_runTimeLimitMs)
        trip(QStringLiteral("the filter ran longer than %1 ms, its plug-in calls included")
                 .arg(m_runTimeLimitMs));
}

bool NXScriptWatchdog::checkpoint() {
    if (m_runDepth == 0) return true;
    check();
    if (m_tripped && m_engine->isEvaluating()) m_engine->abortEvaluation();
    return !m_tripped;
}

bool NXScriptWatchdog::pluginCall() {
    if (m_runDepth == 0) return true;
    if (!checkpoint()) return false;
    if (++m_pluginCalls > m_pluginCallLimit)
        trip(QStringLiteral("the script made more than %1 plug-in calls").arg(m_pluginCallLimit));
    return !m_tripped;
}

void NXScriptWatchdog::trip(const QString& reason) {
    // The first reason stands.
    if (!m_tripped) m_reason = reason;
    m_tripped = true;
    if (m_engine->isEvaluating()) m_engine->abortEvaluation();
}

bool NXScriptWatchdog::eventFilter(QObject* watched, QEvent* event) {
    if (m_runDepth > 0 && m_pauseDepth == 0 && isUserInput(event->type())) return true;
    return QObject::eventFilter(watched, event);
}
