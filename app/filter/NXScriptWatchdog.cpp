#include "NXScriptWatchdog.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QPair>
#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptValueIterator>
#include <QStringList>
#include <QVariant>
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

// The engine's dynamic property that names its watchdog, for the conversions to Qt values.
const char* const kWatchdogProperty = "nxScriptWatchdog";

int gDefaultTimeLimitMs = NXScriptWatchdog::kDefaultTimeLimitMs;
qint64 gDefaultMemoryLimitBytes = NXScriptWatchdog::kDefaultMemoryLimitBytes;
int gDefaultPluginCallLimit = NXScriptWatchdog::kDefaultPluginCallLimit;
int gDefaultRunTimeLimitMs = NXScriptWatchdog::kDefaultRunTimeLimitMs;

// The global objects whose functions (own and of their prototype) are guarded, and the global
// functions. eval is left alone: called through a wrapper it would lose the caller's scope.
const char* const kGuardedObjects[] = {"Object", "Array",  "String", "Number", "Boolean",
                                       "Date",   "RegExp", "Math",   "JSON"};
const char* const kGuardedGlobals[] = {"parseInt",  "parseFloat",         "isNaN",     "isFinite",
                                       "escape",    "unescape",           "encodeURI", "encodeURIComponent",
                                       "decodeURI", "decodeURIComponent", "print"};

// What a guarded call does beyond reading its arguments, for the size of what it makes.
enum Work {
    kPlain = 0,
    kWalk,        // walks `this`, an array
    kWalkWrites,  // ... and changes it
    kSort,        // ... fewer elements
    kJoin,        // makes text of every element of `this`
    kLocaleJoin,  // ... through their toLocaleString
    kStringify,   // the text is counted while it is made (see measuredStringify)
    kSplit,       // makes an element for every piece
    kReplace,     // makes a text for every match
    kMatch,       // makes an element for every match
    kEscape,      // makes up to 6 characters of one
    kEncode,      // makes up to 9 characters of one
    kApply,       // spreads an array into arguments
    kSearch       // seeks a text in `this`, comparing it at every place
};

// How a guarded function's `this` and arguments are converted before the call, one letter
// each, `this` first; a '*' repeats the letter before it for the rest:
//   '-' handed on as it is     's' text                  'n' number
//   'p' a pattern: a RegExp, else text that is compiled
//   'r' a RegExp or text       'f' a function or text    'S' program text
//   'a' an array walked: an array-like object becomes a real array
//   'e' an array whose end only is touched: as 'a' for an array-like whose length is no
//       plain value, else handed on as it is
//   'j' an array joined: its elements become texts ('J': a real array only)
//   'c' an array whose elements the call reads (its length counts)
//   'o' an object whose own keys are listed            'v' an argument list
// Only objects are converted: a primitive converts the same way every time (and some
// built-ins treat undefined apart), an object may answer differently each time it is asked.
struct Signature {
    const char* holder;
    const char* name;
    const char* letters;
    Work work;
};

const Signature kSignatures[] = {
    {"String.prototype", "toString", "-", kPlain},
    {"String.prototype", "valueOf", "-", kPlain},
    {"String.prototype", "charAt", "sn", kPlain},
    {"String.prototype", "charCodeAt", "sn", kPlain},
    {"String.prototype", "concat", "ss*", kPlain},
    {"String.prototype", "indexOf", "ssn", kSearch},
    {"String.prototype", "lastIndexOf", "ssn", kSearch},
    {"String.prototype", "localeCompare", "ss", kPlain},
    {"String.prototype", "match", "sp", kMatch},
    {"String.prototype", "search", "sp", kPlain},
    {"String.prototype", "replace", "srf", kReplace},
    {"String.prototype", "split", "srn", kSplit},
    {"String.prototype", "slice", "snn", kPlain},
    {"String.prototype", "substr", "snn", kPlain},
    {"String.prototype", "substring", "snn", kPlain},
    {"String.prototype", "anchor", "ss", kPlain},
    {"String.prototype", "fontcolor", "ss", kPlain},
    {"String.prototype", "fontsize", "ss", kPlain},
    {"String.prototype", "link", "ss", kPlain},
    {"String.prototype", nullptr, "s", kPlain},
    {"Array.prototype", "toString", "J", kJoin},
    {"Array.prototype", "toLocaleString", "J", kLocaleJoin},
    {"Array.prototype", "join", "js", kJoin},
    {"Array.prototype", "concat", "c-*", kPlain},
    {"Array.prototype", "push", "e", kWalkWrites},
    {"Array.prototype", "pop", "e", kWalkWrites},
    {"Array.prototype", "reverse", "a", kWalkWrites},
    {"Array.prototype", "shift", "a", kWalkWrites},
    {"Array.prototype", "unshift", "a", kWalkWrites},
    {"Array.prototype", "splice", "ann", kWalkWrites},
    {"Array.prototype", "sort", "a", kSort},
    {"Array.prototype", "slice", "ann", kWalk},
    {"Array.prototype", "indexOf", "a-n", kWalk},
    {"Array.prototype", "lastIndexOf", "a-n", kWalk},
    {"Array.prototype", nullptr, "a", kWalk},
    {"RegExp.prototype", "exec", "-s", kPlain},
    {"RegExp.prototype", "test", "-s", kPlain},
    {"RegExp.prototype", "compile", "-pp", kPlain},
    {"RegExp.prototype", nullptr, "-", kPlain},
    {"RegExp", nullptr, "-pp", kPlain},
    {"Function", nullptr, "-S*", kPlain},
    {"Function.prototype", "apply", "--v", kApply},
    {"Object", "getOwnPropertyNames", "-o", kPlain},
    {"Object", "keys", "-o", kPlain},
    {"Object", "create", "--o", kPlain},
    {"Object", "defineProperties", "--o", kPlain},
    {"Object", "getOwnPropertyDescriptor", "--s", kPlain},
    {"Object", "defineProperty", "--s", kPlain},
    {"Object", nullptr, "-", kPlain},
    {"Object.prototype", "hasOwnProperty", "-s", kPlain},
    {"Object.prototype", "propertyIsEnumerable", "-s", kPlain},
    {"Object.prototype", "__defineGetter__", "-s", kPlain},
    {"Object.prototype", "__defineSetter__", "-s", kPlain},
    {"Object.prototype", "__lookupGetter__", "-s", kPlain},
    {"Object.prototype", "__lookupSetter__", "-s", kPlain},
    {"Object.prototype", nullptr, "-", kPlain},
    {"Number.prototype", nullptr, "-n", kPlain},
    {"Date", "parse", "-s", kPlain},
    {"Date", nullptr, "-n*", kPlain},
    {"Date.prototype", nullptr, "-n*", kPlain},
    {"Math", nullptr, "-n*", kPlain},
    {"JSON", "parse", "-s", kPlain},
    {"JSON", "stringify", "-", kStringify},
    {"", "parseInt", "-sn", kPlain},
    {"", "parseFloat", "-s", kPlain},
    {"", "isNaN", "-n", kPlain},
    {"", "isFinite", "-n", kPlain},
    {"", "escape", "-s", kEscape},
    {"", "unescape", "-s", kPlain},
    {"", "encodeURI", "-s", kEncode},
    {"", "encodeURIComponent", "-s", kEncode},
    {"", "decodeURI", "-s", kPlain},
    {"", "decodeURIComponent", "-s", kPlain},
    {"", "print", "-s*", kPlain},
};

// The signature of `name` among `holder`'s functions: its own row, else the holder's default.
const Signature* signatureOf(const char* holder, const QString& name) {
    const Signature* fallback = nullptr;
    for (const Signature& s : kSignatures) {
        if (qstrcmp(s.holder, holder) != 0) continue;
        if (!s.name)
            fallback = &s;
        else if (name == QLatin1String(s.name))
            return &s;
    }
    return fallback;
}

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

// Characters of a string value, read from the boxed string (a copy of the text could cost more
// than the call); other values bring none (numbers and the like are short).
qint64 charsOf(QScriptEngine* engine, const QScriptValue& v) {
    return v.isString() ? lengthOf(engine->toObject(v)) : 0;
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

QString tooManyMade() {
    return QStringLiteral("the script asked a built-in for more than %1 elements")
        .arg(NXScriptWatchdog::kMaxBuiltinElements);
}

QString tooLongSearch(qint64 steps) {
    return QStringLiteral(
               "the script asked a built-in for a search of %1 character comparisons, more than %2")
        .arg(steps)
        .arg(NXScriptWatchdog::kMaxSearchSteps);
}

QString tooManyChars(qint64 chars) {
    return QStringLiteral("the script asked a built-in to work on %1 characters, more than %2")
        .arg(chars)
        .arg(NXScriptWatchdog::kMaxBuiltinChars);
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

// A native function handed to the engine for one call only: it answers as `passive` once the
// call is over (a script may have kept it).
QScriptValue callOnlyFunction(QScriptEngine* engine, QScriptEngine::FunctionWithArgSignature f, void* arg,
                              QScriptValue* live) {
    QScriptValue fn = engine->newFunction(f, arg);
    *live = engine->newArray(1);
    live->setProperty(0, QScriptValue(true));
    fn.setData(*live);
    return fn;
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
    QScriptValue live;
    const QScriptValue counter = callOnlyFunction(engine, countedJsonValue, &count, &live);
    QScriptValueList args;
    args << ctx->argument(0) << counter;
    if (ctx->argumentCount() > 2) args << space;
    const QScriptValue result = QScriptValue(original).call(ctx->thisObject(), args);
    live.setProperty(0, QScriptValue(false));
    return result;
}

// Capturing groups a pattern can have at most: every unescaped parenthesis.
qint64 groupsIn(const QString& source) {
    qint64 n = 0;
    for (int i = 0; i < source.size(); ++i) {
        if (source.at(i) == QLatin1Char('\\'))
            ++i;
        else if (source.at(i) == QLatin1Char('('))
            ++n;
    }
    return n;
}

// A replacement text as replace expands it at each match: its own characters, and the
// references to the match, the text before and after it and the groups ("$&", "$`", "$'",
// "$1"...), each no longer than the whole text.
struct Replacement {
    qint64 chars = 0;
    qint64 match = 0, before = 0, after = 0, group = 0;
    explicit Replacement(const QString& r) : chars(r.size()) {
        for (int i = r.indexOf(QLatin1Char('$')); i >= 0 && i + 1 < r.size();
             i = r.indexOf(QLatin1Char('$'), i + 2)) {
            const QChar c = r.at(i + 1);
            if (c == QLatin1Char('&'))
                ++match;
            else if (c == QLatin1Char('`'))
                ++before;
            else if (c == QLatin1Char('\''))
                ++after;
            else if (c.isDigit())
                ++group;
        }
    }
    qint64 references() const { return match + before + after + group; }
};

// What one replace call makes so far: the text it starts from, and every match's replacement.
struct ReplaceCount {
    NXScriptWatchdog* watchdog;
    QScriptValue function;    // the script's replacement function, or
    const Replacement* text;  // its replacement text, only measured
    qint64 length;            // characters of the text replaced in
    qint64 chars;
};

// Stands in as the replacement function: for the script's function, it calls it and hands on
// the text it makes of the answer; for a replacement text, it counts what the text expands to
// at this match (and makes nothing: that pass only measures).
QScriptValue countedReplacement(QScriptContext* ctx, QScriptEngine* engine, void* arg) {
    const QScriptValue empty(engine, QString());
    if (!ctx->callee().data().property(0).toBool()) return empty;
    ReplaceCount* count = static_cast<ReplaceCount*>(arg);
    if (!count->watchdog->checkpoint()) return empty;
    QScriptValue made = empty;
    const int n = ctx->argumentCount();  // the match, its groups, where it starts, the text
    if (count->text) {
        const qint64 matched = charsOf(engine, ctx->argument(0));
        const qint64 at = n >= 3 ? static_cast<qint64>(ctx->argument(n - 2).toNumber()) : 0;
        qint64 group = 0;
        for (int i = 1; i < n - 2; ++i) group = qMax(group, charsOf(engine, ctx->argument(i)));
        const Replacement& r = *count->text;
        count->chars += r.chars + r.match * matched + r.before * at +
                        r.after * qMax<qint64>(0, count->length - at - matched) + r.group * group;
    } else {
        made = QScriptValue(count->function).call(QScriptValue(), ctx->argumentsObject());
        if (engine->hasUncaughtException()) return made;
        made = count->watchdog->asString(made);
        if (engine->hasUncaughtException()) return made;
        count->chars += charsOf(engine, made);
    }
    if (count->chars > NXScriptWatchdog::kMaxBuiltinChars) {
        count->watchdog->stopFor(tooLongString());
        return empty;
    }
    return made;
}

// One call of a guarded function, its `this` and arguments converted once.
class GuardedCall {
public:
    GuardedCall(QScriptContext* ctx, QScriptEngine* engine, NXScriptWatchdog* watchdog,
                const QScriptValue& data)
        : m_ctx(ctx),
          m_engine(engine),
          m_watchdog(watchdog),
          m_letters(data.property(1).toString()),
          m_work(static_cast<Work>(data.property(2).toInt32())),
          m_join(data.property(3)) {}

    QScriptValue run(QScriptValue original) {
        if (!convertThis() || !convertArguments() || !sized()) return ended();
        QScriptValue result;
        if (m_work == kStringify) {
            result = measuredStringify(m_ctx, m_engine, m_watchdog, original);
        } else if (m_work == kReplace) {
            result = replace(original);
        } else if (m_work == kSplit) {
            result = split(original);
        } else if (m_work == kLocaleJoin && m_joinedCopy) {
            // The texts are made: what is left is joining them as toLocaleString does.
            result = m_join.call(m_self, QScriptValueList() << QScriptValue(m_engine, QStringLiteral(",")));
        } else {
            result =
                m_ctx->isCalledAsConstructor() ? original.construct(m_args) : original.call(m_self, m_args);
        }
        if (m_engine->hasUncaughtException() || m_watchdog->tripped()) return result;
        if (m_written.isValid()) {
            // reverse and sort answer the array they changed, and leave its length alone.
            const bool answersThis = result.strictlyEquals(m_self);
            if (!writeBack(!answersThis)) return ended();
            if (answersThis) result = m_written;
        }
        return result;
    }

private:
    QChar letter(int i) const {  // i = -1 for `this`
        const int at = i + 1;
        if (at < m_letters.size() && m_letters.at(at) != QLatin1Char('*')) return m_letters.at(at);
        if (m_letters.endsWith(QLatin1Char('*'))) return m_letters.at(m_letters.size() - 2);
        return QLatin1Char('-');
    }
    bool threw() const { return m_engine->hasUncaughtException(); }
    bool refuse(const QString& reason) {
        m_watchdog->stopFor(reason);
        return false;
    }
    QScriptValue ended() { return threw() ? m_engine->uncaughtException() : m_engine->undefinedValue(); }
    // Every so many elements read or written, the limits are looked at.
    bool pace(quint32 k) { return (k & 1023) != 0 || m_watchdog->checkpoint(); }

    // The value converted as `c` says; false when the conversion threw or was refused. What it
    // holds counts, its elements only for an argument or `counted`.
    bool convert(QChar c, QScriptValue* v, bool counted = true) {
        // A function converts through its toString too, which the script may have replaced.
        const bool object = v->isObject();
        switch (c.unicode()) {
            case 's':
            case 'S':
                if (object) *v = m_watchdog->asString(*v);
                break;
            case 'n':
                if (object) *v = m_watchdog->asNumber(*v);
                break;
            case 'p':
            case 'r':
                if (object && !v->isRegExp()) *v = m_watchdog->asString(*v);
                break;
            case 'f':
                if (object && !v->isFunction()) *v = m_watchdog->asString(*v);
                break;
            case 'v':
                return convertArgumentList(v);
            default:
                break;
        }
        if (threw()) return false;
        m_chars += charsOf(m_engine, *v);
        if (counted && v->isArray()) m_elements += lengthOf(*v);
        if (c == QLatin1Char('o') && v->isObject() && m_watchdog->classOf(*v) == QLatin1String("String")) {
            // Every character of a String object is one of its keys.
            m_elements += charsOf(m_engine, m_watchdog->stringValue(*v));
        }
        if (m_chars > NXScriptWatchdog::kMaxBuiltinChars) return refuse(tooManyChars(m_chars));
        // The engine compiles a regular expression recursively, group by group.
        if ((c == QLatin1Char('p') || c == QLatin1Char('S')) && v->isString() &&
            NXScriptWatchdog::groupsNestTooDeep(v->toString(), c == QLatin1Char('S')))
            return refuse(NXScriptWatchdog::tooDeepPatternReason());
        return true;
    }

    // apply's list: an array or arguments object becomes a fresh dense array, read once.
    bool convertArgumentList(QScriptValue* v) {
        if (!v->isArray() && !(v->isObject() && m_watchdog->classOf(*v) == QLatin1String("Arguments")))
            return true;  // the engine refuses the rest itself
        const quint32 length = lengthOf(*v);
        if (threw()) return false;
        m_elements += length;
        if (length > NXScriptWatchdog::kMaxBuiltinElements)
            return refuse(tooManyElements(length, NXScriptWatchdog::kMaxBuiltinElements));
        QScriptValue copy = m_engine->newArray(length);
        for (quint32 k = 0; k < length; ++k) {
            if (!pace(k)) return false;
            const QScriptValue e = v->property(k);
            if (threw()) return false;
            copy.setProperty(k, e.isValid() ? e : m_engine->undefinedValue());
        }
        *v = copy;
        return true;
    }

    bool convertThis() {
        m_self = m_ctx->thisObject();
        QChar c = letter(-1);
        // toString and toLocaleString refuse anything but an array themselves.
        if (c == QLatin1Char('J')) {
            if (!m_self.isArray()) return true;
            c = QLatin1Char('j');
        }
        if (c == QLatin1Char('a') || c == QLatin1Char('j') || c == QLatin1Char('e')) {
            if (m_self.isNull() || m_self.isUndefined()) return true;
            if (!m_self.isObject()) m_self = m_engine->toObject(m_self);
            // push and pop read the length once and touch one element: only a length that
            // may answer anew (and that the engine would write over) needs the real array.
            if (c == QLatin1Char('e')) return m_self.isArray() || steadyLength(m_self) || walkedArray();
            return c == QLatin1Char('a') ? walkedArray() : joinedArray();
        }
        if (!convert(c, &m_self, c == QLatin1Char('c'))) return false;
        // A call with a primitive `this` would be made on the global object: box it as the
        // engine does for its own calls.
        if (m_self.isString() || m_self.isNumber() || m_self.isBool()) m_self = m_engine->toObject(m_self);
        return true;
    }

    // Reads the length of `this` once and checks it.
    bool walkedLength(quint32 most, quint32* length) {
        *length = lengthOf(m_self);
        if (threw()) return false;
        m_elements += *length;
        if (*length > most) return refuse(tooManyElements(*length, most));
        return true;
    }

    // A length the engine reads as the check did: a plain value, no getter, no Qt object in the
    // way that computes it.
    static bool steadyLength(const QScriptValue& v) {
        for (QScriptValue o = v; o.isObject(); o = o.prototype())
            if (o.isQObject() || o.isVariant() || o.isQMetaObject() || o.scriptClass()) return false;
        const QScriptValue::PropertyFlags flags = v.propertyFlags(QStringLiteral("length"));
        if (flags & (QScriptValue::PropertyGetter | QScriptValue::PropertySetter)) return false;
        return !v.property(QStringLiteral("length")).isObject();
    }

    // `this` of a method that walks it. An array, or an object whose length is a plain value,
    // goes on as it is, so that callbacks get the object itself and see their own changes. Any
    // other object may answer its length differently each time, so it becomes a real array of
    // what it holds, read once, holes kept; what the method changes is written back after. So
    // does anything sort sorts: the engine's own sort of an object compares every pair in one
    // call, and without a compare function it compares texts in one call, so their characters
    // are counted from the elements read once.
    bool walkedArray() {
        const quint32 most =
            m_work == kSort ? NXScriptWatchdog::kMaxSortElements : NXScriptWatchdog::kMaxBuiltinElements;
        quint32 length = 0;
        if (!walkedLength(most, &length)) return false;
        if (m_work != kSort && (m_self.isArray() || steadyLength(m_self))) return true;
        const bool textsCompared = m_work == kSort && m_ctx->argument(0).isUndefined();
        qint64 texts = 0;
        QScriptValue copy = m_engine->newArray(length);
        for (quint32 k = 0; k < length; ++k) {
            if (!pace(k)) return false;
            const QScriptValue e = m_self.property(k);
            if (threw()) return false;
            if (textsCompared && (texts += charsOf(m_engine, e)) > NXScriptWatchdog::kMaxBuiltinChars)
                return refuse(tooManyChars(texts));
            if (e.isValid()) copy.setProperty(k, e);
        }
        m_writtenLength = length;
        if (m_work == kWalkWrites || m_work == kSort) m_written = m_self;
        m_self = copy;
        return true;
    }

    bool writeBack(bool setsLength) {
        const quint32 length = lengthOf(m_self);
        const quint32 end = qMax(length, m_writtenLength);
        for (quint32 k = 0; k < end; ++k) {
            if (!pace(k)) return false;
            // An element with a getter and no setter keeps it (the engine's own write over
            // one breaks it, and a second write ends the process). An invalid value deletes
            // the element: a hole stays a hole.
            if (getterOnly(m_written, QString::number(k))) continue;
            m_written.setProperty(k, k < length ? m_self.property(k) : QScriptValue());
            if (threw()) return false;
        }
        // A length with a getter and no setter stays as it is.
        if (setsLength && !getterOnly(m_written, QStringLiteral("length")))
            m_written.setProperty(QStringLiteral("length"), QScriptValue(length));
        return !threw();
    }

    static bool getterOnly(const QScriptValue& o, const QString& name) {
        const QScriptValue::PropertyFlags flags = o.propertyFlags(name);
        return (flags & QScriptValue::PropertyGetter) && !(flags & QScriptValue::PropertySetter);
    }

    // `this` of join and toString: its elements become the texts join would make of them, read
    // once, so the text made can be counted before it is made.
    bool joinedArray() {
        if (m_watchdog->joining().contains(m_self.objectId())) {
            // Met again inside its own join: the engine makes "" of it.
            m_self = m_engine->newArray(0);
            m_joinedCopy = true;
            return true;
        }
        quint32 length = 0;
        if (!walkedLength(NXScriptWatchdog::kMaxBuiltinElements, &length)) return false;
        const qint64 id = m_self.objectId();
        m_watchdog->joining().insert(id);
        QScriptValue copy = m_engine->newArray(length);
        const bool ok = joinedElements(length, &copy);
        m_watchdog->joining().remove(id);
        if (!ok) return false;
        m_joinedLength = length;
        m_self = copy;
        m_joinedCopy = true;
        return true;
    }

    bool joinedElements(quint32 length, QScriptValue* copy) {
        for (quint32 k = 0; k < length; ++k) {
            if (!pace(k)) return false;
            QScriptValue e = m_self.property(k);
            if (threw()) return false;
            if (!e.isValid() || e.isUndefined() || e.isNull()) {
                e = QScriptValue(m_engine, QString());
            } else if (m_work == kLocaleJoin) {
                const QScriptValue boxed = m_engine->toObject(e);
                QScriptValue local = boxed.property(QStringLiteral("toLocaleString"));
                if (!threw() && local.isFunction()) e = local.call(boxed);
                if (!threw()) e = m_watchdog->asString(e);
            } else if (!e.isString()) {
                e = m_watchdog->asString(e);
            }
            if (threw()) return false;
            m_madeChars += charsOf(m_engine, e);
            if (m_madeChars > NXScriptWatchdog::kMaxBuiltinChars) return refuse(tooLongString());
            copy->setProperty(k, e);
        }
        return true;
    }

    bool convertArguments() {
        for (int i = 0; i < m_ctx->argumentCount(); ++i) {
            QScriptValue a = m_ctx->argument(i);
            if (!convert(letter(i), &a)) return false;
            m_args << a;
        }
        return true;
    }

    // What the call reads and makes, from the converted values.
    bool sized() {
        if (m_elements > NXScriptWatchdog::kMaxBuiltinElements)
            return refuse(tooManyElements(m_elements, NXScriptWatchdog::kMaxBuiltinElements));
        const qint64 length = lengthOf(m_self);  // of the text, for a text method
        switch (m_work) {
            case kJoin:
            case kLocaleJoin: {
                const QScriptValue sep = m_args.value(0);
                const qint64 sepChars =
                    m_work == kLocaleJoin || !m_ctx->argumentCount() || sep.isUndefined()
                        ? 1
                        : (sep.isString() ? charsOf(m_engine, sep) : sep.toString().size());
                if (m_madeChars + (m_joinedLength > 0 ? (m_joinedLength - 1) * sepChars : 0) >
                    NXScriptWatchdog::kMaxBuiltinChars)
                    return refuse(tooLongString());
                return true;
            }
            case kMatch: {
                const QScriptValue pattern = m_args.value(0);
                if (pattern.isRegExp() && pattern.property(QStringLiteral("global")).toBool() &&
                    length + 1 > NXScriptWatchdog::kMaxBuiltinElements)
                    return refuse(tooManyMade());
                return true;
            }
            case kSearch:
                return searchSized(m_args.value(0));
            case kEscape:
            case kEncode: {
                const qint64 made = charsOf(m_engine, m_args.value(0)) * (m_work == kEscape ? 6 : 9);
                return made <= NXScriptWatchdog::kMaxBuiltinChars || refuse(tooLongString());
            }
            default:
                return true;
        }
    }

    // A search for the text `sought` in `this` (none for a pattern): the engine compares it
    // at every place, and a near miss at each costs its whole length.
    bool searchSized(const QScriptValue& sought) {
        if (!sought.isString()) return true;
        const qint64 length = lengthOf(m_self);
        const qint64 chars = charsOf(m_engine, sought);
        const qint64 steps = chars > 0 && length >= chars ? (length - chars + 1) * chars : 0;
        return steps <= NXScriptWatchdog::kMaxSearchSteps || refuse(tooLongSearch(steps));
    }

    // split: it makes an element for every piece (and every group of a pattern at every match),
    // so it is asked for one element more than it may make; a pattern with groups may jump
    // past that number, so its every possible match must fit.
    QScriptValue split(QScriptValue original) {
        const qint64 length = lengthOf(m_self);
        const QScriptValue sep = m_args.value(0);
        const qint64 most = NXScriptWatchdog::kMaxBuiltinElements;
        if (!searchSized(sep)) return m_engine->undefinedValue();
        if (sep.isRegExp()) {
            const qint64 groups = groupsIn(sep.property(QStringLiteral("source")).toString());
            if (groups > 0 && (length + 1) * (1 + groups) > most) {
                refuse(tooManyMade());
                return m_engine->undefinedValue();
            }
        }
        if (m_args.isEmpty()) return original.call(m_self, m_args);
        const qint64 asked =
            m_args.size() > 1 && !m_args.at(1).isUndefined() ? m_args.at(1).toUInt32() : 0xFFFFFFFFLL;
        QScriptValueList args;
        args << sep << QScriptValue(static_cast<double>(qMin(asked, most + 1)));
        const QScriptValue result = original.call(m_self, args);
        if (!threw() && result.isArray() && lengthOf(result) > static_cast<quint32>(most))
            refuse(tooManyMade());
        return result;
    }

    // replace: the text made is the text replaced in and every match's replacement. A
    // replacement function's answers are counted as they come; a replacement text whose
    // expansion at every possible match might not fit is first measured at the real matches.
    QScriptValue replace(QScriptValue original) {
        const qint64 length = lengthOf(m_self);
        const QScriptValue pattern = m_args.value(0);
        QScriptValue with = m_args.value(1);
        if (!searchSized(pattern)) return m_engine->undefinedValue();
        ReplaceCount count{m_watchdog, QScriptValue(), nullptr, length, length};
        QScriptValue live;
        if (with.isFunction()) {
            count.function = with;
            m_args[1] = callOnlyFunction(m_engine, countedReplacement, &count, &live);
        } else {
            // Without a replacement the engine writes "undefined" at every match.
            const Replacement r(m_args.size() > 1 ? with.toString() : QStringLiteral("undefined"));
            const bool global = pattern.isRegExp() && pattern.property(QStringLiteral("global")).toBool();
            const qint64 matches = global ? length + 1 : 1;
            if (length + matches * (r.chars + r.references() * length) > NXScriptWatchdog::kMaxBuiltinChars) {
                count.text = &r;
                QScriptValue measure = callOnlyFunction(m_engine, countedReplacement, &count, &live);
                original.call(m_self, QScriptValueList() << pattern << measure);
                live.setProperty(0, QScriptValue(false));
                if (threw() || m_watchdog->tripped()) return ended();
            }
        }
        const QScriptValue result = original.call(m_self, m_args);
        if (live.isValid()) live.setProperty(0, QScriptValue(false));
        return result;
    }

    QScriptContext* m_ctx;
    QScriptEngine* m_engine;
    NXScriptWatchdog* m_watchdog;
    const QString m_letters;
    Work m_work;
    QScriptValue m_join;  // the engine's join, for toLocaleString
    QScriptValue m_self;
    QScriptValueList m_args;
    QScriptValue m_written;  // the array-like `this` the method's changes go back to
    quint32 m_writtenLength = 0;
    quint32 m_joinedLength = 0;
    bool m_joinedCopy = false;  // `this` is the texts of the array being joined
    qint64 m_chars = 0;
    qint64 m_madeChars = 0;
    quint64 m_elements = 0;
};

// One guarded built-in: the checkpoint, the conversion and size of the work, then the
// original function on the converted values.
QScriptValue guardedCall(QScriptContext* ctx, QScriptEngine* engine, void* arg) {
    NXScriptWatchdog* watchdog = static_cast<NXScriptWatchdog*>(arg);
    const QScriptValue data = ctx->callee().data();
    if (!watchdog->checkpoint()) return engine->undefinedValue();
    int& depth = watchdog->callDepth();
    if (depth >= NXScriptWatchdog::kMaxCallDepth)
        return ctx->throwError(QScriptContext::RangeError,
                               QStringLiteral("Maximum call stack size exceeded."));
    ++depth;
    GuardedCall call(ctx, engine, watchdog, data);
    const QScriptValue result = call.run(data.property(0));
    --depth;
    watchdog->checkpoint();
    return result;
}

// The guard of one function; what it guards is in its data, out of the scripts' reach.
QScriptValue guardOf(QScriptEngine* engine, NXScriptWatchdog* watchdog, const QScriptValue& f,
                     const Signature* signature, const QScriptValue& join = QScriptValue()) {
    QScriptValue guard = engine->newFunction(guardedCall, static_cast<void*>(watchdog));
    QScriptValue data = engine->newArray(4);
    data.setProperty(0, f);
    data.setProperty(1, QString::fromLatin1(signature ? signature->letters : "-"));
    data.setProperty(2, QScriptValue(static_cast<int>(signature ? signature->work : kPlain)));
    if (join.isValid()) data.setProperty(3, join);
    guard.setData(data);
    return guard;
}

void guardFunctions(QScriptEngine* engine, NXScriptWatchdog* watchdog, QScriptValue holder,
                    const QByteArray& holderName) {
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
    QScriptValue join;
    for (const auto& f : functions)
        if (f.first == QLatin1String("join")) join = f.second;
    for (int i = 0; i < functions.size(); ++i) {
        const QString& name = functions[i].first;
        QScriptValue guard =
            guardOf(engine, watchdog, functions[i].second, signatureOf(holderName.constData(), name), join);
        guard.setProperty(
            QStringLiteral("length"), functions[i].second.property(QStringLiteral("length")),
            QScriptValue::ReadOnly | QScriptValue::Undeletable | QScriptValue::SkipInEnumeration);
        holder.setProperty(name, guard, flags[i]);
    }
}

// Texts and lists the engine converts for a Qt object (the filter's script object): sized
// before they are converted, and converted once.
QString tooLongText() {
    return QStringLiteral("the script handed the filter a text of more than %1 characters")
        .arg(NXScriptWatchdog::kMaxBuiltinChars);
}

QString tooLongList(quint64 elements) {
    return QStringLiteral("the script handed the filter a list of %1 elements, more than %2")
        .arg(elements)
        .arg(NXScriptWatchdog::kMaxBuiltinElements);
}

// The text of one value, or false (and the script stopped) past `room` characters.
bool checkedText(NXScriptWatchdog* watchdog, QScriptValue v, qint64* room, QString* out) {
    QScriptEngine* engine = v.engine();
    if (v.isObject()) v = watchdog->asString(v);
    if (engine->hasUncaughtException()) return false;
    *room -= charsOf(engine, v);
    if (*room < 0) {
        watchdog->stopFor(tooLongText());
        return false;
    }
    *out = v.toString();
    return true;
}

void textFromScript(const QScriptValue& v, QString& out) {
    NXScriptWatchdog* watchdog = NXScriptWatchdog::of(v.engine());
    qint64 room = NXScriptWatchdog::kMaxBuiltinChars;
    out.clear();
    if (!watchdog)
        out = v.toString();
    else if (!checkedText(watchdog, v, &room, &out))
        out.clear();
}

QScriptValue textToScript(QScriptEngine* engine, const QString& s) { return QScriptValue(engine, s); }

// As the engine's own: a real array's elements become texts, anything else an empty list.
void textListFromScript(const QScriptValue& v, QStringList& out) {
    out.clear();
    NXScriptWatchdog* watchdog = NXScriptWatchdog::of(v.engine());
    if (!v.isArray() || !watchdog) return;
    const quint32 length = lengthOf(v);
    if (length > NXScriptWatchdog::kMaxBuiltinElements) {
        watchdog->stopFor(tooLongList(length));
        return;
    }
    qint64 room = NXScriptWatchdog::kMaxBuiltinChars;
    for (quint32 k = 0; k < length; ++k) {
        // A hole is an empty text.
        const QScriptValue e = v.property(k);
        QString text;
        if (e.isValid() && !checkedText(watchdog, e, &room, &text)) {
            out.clear();
            return;
        }
        out.append(text);
    }
}

QScriptValue textListToScript(QScriptEngine* engine, const QStringList& list) {
    return qScriptValueFromSequence(engine, list);
}

// As the engine's own: any object with a length gives its elements as numbers.
void numberListFromScript(const QScriptValue& v, QList<int>& out) {
    out.clear();
    NXScriptWatchdog* watchdog = NXScriptWatchdog::of(v.engine());
    if (!v.isObject() || !watchdog) return;
    const quint32 length = lengthOf(v);
    if (v.engine()->hasUncaughtException()) return;
    if (length > NXScriptWatchdog::kMaxBuiltinElements) {
        watchdog->stopFor(tooLongList(length));
        return;
    }
    for (quint32 k = 0; k < length; ++k) out.append(v.property(k).toInt32());
}

QScriptValue numberListToScript(QScriptEngine* engine, const QList<int>& list) {
    return qScriptValueFromSequence(engine, list);
}

}  // namespace

namespace {

// Whether parentheses nest deeper than the limit. An escaped character never counts; with
// `classes`, nor does one inside a character class ("[...]": its first "]" ends it, so "[]"
// is empty). A regular expression literal of program text lies on one line.
bool nestsTooDeep(const QString& text, bool byLine, bool classes) {
    int depth = 0;
    bool inClass = false;
    const QChar* c = text.constData();
    const QChar* end = c + text.size();
    for (; c < end; ++c) {
        const ushort u = c->unicode();
        if (u == '\\') {
            ++c;
        } else if (byLine && (u == '\n' || u == '\r')) {
            depth = 0;
            inClass = false;
        } else if (inClass) {
            inClass = u != ']';
        } else if (u == '[') {
            inClass = classes;
        } else if (u == '(') {
            if (++depth > NXScriptWatchdog::kMaxGroupDepth) return true;
        } else if (u == ')') {
            depth = qMax(0, depth - 1);
        }
    }
    return false;
}

}  // namespace

bool NXScriptWatchdog::groupsNestTooDeep(const QString& text, bool byLine) {
    // A pattern is read as its syntax reads it. In program text a "[" of the code around a
    // literal (in a string, an index) may be taken for a class that hides the literal's groups
    // up to the literal's first "]"; those are counted by a second reading that sees no
    // classes, so a literal passes only if it nests under twice the limit, far from the
    // engine's own.
    return nestsTooDeep(text, byLine, true) || (byLine && nestsTooDeep(text, byLine, false));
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
    if (m_guarded) m_engine->setProperty(kWatchdogProperty, QVariant());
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

NXScriptWatchdog* NXScriptWatchdog::of(QScriptEngine* engine) {
    return engine ? static_cast<NXScriptWatchdog*>(engine->property(kWatchdogProperty).value<void*>())
                  : nullptr;
}

QScriptValue NXScriptWatchdog::asString(const QScriptValue& v) const {
    return QScriptValue(m_string).call(QScriptValue(), QScriptValueList() << v);
}

QScriptValue NXScriptWatchdog::asNumber(const QScriptValue& v) const {
    return QScriptValue(m_number).call(QScriptValue(), QScriptValueList() << v);
}

QString NXScriptWatchdog::classOf(const QScriptValue& v) const {
    const QString tag = QScriptValue(m_classOf).call(v).toString();  // "[object Class]"
    return tag.mid(8, tag.size() - 9);
}

QScriptValue NXScriptWatchdog::stringValue(const QScriptValue& v) const {
    return QScriptValue(m_stringValue).call(v);
}

void NXScriptWatchdog::guardBuiltins() {
    if (m_guarded) return;
    m_guarded = true;
    QScriptValue global = m_engine->globalObject();
    m_string = global.property(QStringLiteral("String"));
    m_number = global.property(QStringLiteral("Number"));
    m_classOf = global.property(QStringLiteral("Object"))
                    .property(QStringLiteral("prototype"))
                    .property(QStringLiteral("toString"));
    m_stringValue = m_string.property(QStringLiteral("prototype")).property(QStringLiteral("valueOf"));
    m_engine->setProperty(kWatchdogProperty, QVariant::fromValue(static_cast<void*>(this)));
    for (const char* name : kGuardedObjects) {
        const QScriptValue object = global.property(QLatin1String(name));
        guardFunctions(m_engine, this, object, name);
        guardFunctions(m_engine, this, object.property(QStringLiteral("prototype")),
                       QByteArray(name) + ".prototype");
    }
    // apply spreads a list into arguments before the function it calls can look at them.
    QScriptValue functionPrototype =
        global.property(QStringLiteral("Function")).property(QStringLiteral("prototype"));
    const QScriptValue apply = functionPrototype.property(QStringLiteral("apply"));
    if (apply.isFunction()) {
        QScriptValue guard = guardOf(m_engine, this, apply, signatureOf("Function.prototype", "apply"));
        guard.setProperty(
            QStringLiteral("length"), apply.property(QStringLiteral("length")),
            QScriptValue::ReadOnly | QScriptValue::Undeletable | QScriptValue::SkipInEnumeration);
        functionPrototype.setProperty(QStringLiteral("apply"), guard,
                                      functionPrototype.propertyFlags(QStringLiteral("apply")));
    }
    // The constructors that compile what they are given: a pattern, program text. Their guards
    // keep the prototype, so that instanceof answers as before, and RegExp's last match.
    for (const char* name : {"RegExp", "Function"}) {
        const QScriptValue f = global.property(QLatin1String(name));
        if (!f.isFunction()) continue;
        const bool regExp = qstrcmp(name, "RegExp") == 0;
        QScriptValue guard = guardOf(m_engine, this, f, signatureOf(name, QString()));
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
        global.setProperty(QLatin1String(name),
                           guardOf(m_engine, this, f, signatureOf("", QLatin1String(name))),
                           global.propertyFlags(QLatin1String(name)));
    }
    qScriptRegisterMetaType<QString>(m_engine, textToScript, textFromScript);
    qScriptRegisterMetaType<QStringList>(m_engine, textListToScript, textListFromScript);
    qScriptRegisterMetaType<QList<int>>(m_engine, numberListToScript, numberListFromScript);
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
