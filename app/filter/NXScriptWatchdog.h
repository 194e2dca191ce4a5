#pragma once
// Bounds one evaluation of filter script text: a script that loops or grows without end is
// stopped instead of hanging or exhausting the program. The script's own time and memory are
// bounded tightly (the memory of plug-in outputs kept for it included); the whole evaluation,
// plug-in calls included, has wide bounds that no sound filter comes near.
//
// The engine looks at pending events (and so at the limits) only now and then, seldom when the
// script's loop body is slow, and never inside its built-ins. So every call of a built-in and of
// the script object is a point where the limits are checked too, and one built-in call is
// refused work of a size that alone would take seconds or gigabytes.
//
// A guard converts `this` and the arguments once, to the text, number or real array the
// built-in would see, sizes what it converted and what the call will make, and hands those
// same values on: a value whose conversion answers differently each time (a toString, a length
// getter) cannot pass the check with one answer and reach the built-in with another. An
// array-like whose length is a plain value is handed on itself (that length reads the same
// twice), so that callbacks get the object and see their own changes. Texts and lists handed
// to the script object are sized before they are converted, too.
//
// Out of reach: a string doubled onto itself (s += s) is kept as references to its halves, so
// it grows without time or memory; past 2^32 characters its length reads wrapped, and the
// engine's own comparison of it fails inside the engine, 32 rounds after the start, before any
// check can run. So does the engine's second write to a property with a getter and no setter
// (the guard's own writes leave such properties alone). Nor is text handed to eval looked at
// (a wrapper would lose the caller's scope), so a regular expression literal nested too deep
// that a script builds and evaluates there is not refused. Nor is a for-in loop over a long
// String object: the engine lists a key for every character at once, and the script is
// stopped only after that. Nor one built-in call whose work grows faster than its input (a
// pattern that backtracks, a sort of objects whose toString makes long equal texts): it runs to
// its end inside the engine.

#include <QElapsedTimer>
#include <QObject>
#include <QScriptValue>
#include <QSet>
#include <QTimer>

class QScriptEngine;

class NXScriptWatchdog : public QObject {
    Q_OBJECT
public:
    // What a script may spend of its own: 2 s of running time and 256 MiB of memory the
    // process gains while the script runs or keeps for it.
    static constexpr int kDefaultTimeLimitMs = 2000;
    static constexpr qint64 kDefaultMemoryLimitBytes = 256LL << 20;
    // The whole evaluation, time in plug-in calls included (not time the user takes to close a
    // box): the shipped filters make at most 10 plug-in calls a run and take under 11 s at 24
    // megapixels on 15 cores.
    static constexpr int kDefaultPluginCallLimit = 64;
    // Plug-in outputs the script may keep beyond its own memory, in outputs the size of the
    // run's input: the shipped filters keep at most 7 at a time.
    static constexpr int kKeptOutputsAllowed = 16;
    static constexpr int kDefaultRunTimeLimitMs = 120000;
    // Work one built-in call may do: elements of an array (fewer for a sort) and characters of
    // a string it reads or makes. A sparse array this long takes about a second to walk.
    static constexpr quint32 kMaxBuiltinElements = 1u << 19;
    static constexpr quint32 kMaxSortElements = 1u << 16;
    static constexpr qint64 kMaxBuiltinChars = 1LL << 24;
    // Character comparisons a search for a text in a text may need at worst (every place
    // times the text sought): some two seconds' worth. A text of up to 1024 characters may be
    // sought in any text of the limit above.
    static constexpr qint64 kMaxSearchSteps = 1LL << 34;
    // Groups a regular expression may nest: the engine compiles them recursively and runs out
    // of stack some ten thousand deep, ending the process.
    static constexpr int kMaxGroupDepth = 1000;
    // Whether groups in `text` (a pattern, or program text when `byLine`) nest deeper, read as
    // the pattern syntax reads them: escapes and character classes hold no groups.
    static bool groupsNestTooDeep(const QString& text, bool byLine);
    // Guarded calls one inside another (a conversion whose toString is a guarded built-in, as
    // for nested arrays): the engine itself answers a nesting this deep with a RangeError, and
    // the guard does the same before the process runs out of stack.
    static constexpr int kMaxCallDepth = 256;
    // The reason a script is stopped for such a pattern.
    static QString tooDeepPatternReason();

    // The limits a new watchdog starts with (the defaults above unless set here).
    static void setDefaultLimits(int timeLimitMs, qint64 memoryLimitBytes);
    static void setDefaultRunLimits(int pluginCallLimit, int runTimeLimitMs);

    explicit NXScriptWatchdog(QScriptEngine* engine);
    ~NXScriptWatchdog() override;

    void setLimits(int timeLimitMs, qint64 memoryLimitBytes);
    void setRunLimits(int pluginCallLimit, int runTimeLimitMs);
    int timeLimitMs() const { return m_timeLimitMs; }
    qint64 memoryLimitBytes() const { return m_memoryLimitBytes; }
    int pluginCallLimit() const { return m_pluginCallLimit; }
    int runTimeLimitMs() const { return m_runTimeLimitMs; }

    // Puts a check in front of every built-in function of the engine's global objects, and
    // sizes the texts and lists the engine converts for Qt objects; once per engine.
    void guardBuiltins();
    // The watchdog that guards `engine`, if any.
    static NXScriptWatchdog* of(QScriptEngine* engine);

    // Conversions as the engine's own, whatever the script has changed since: the text or
    // number a built-in makes of `v` (the exception, if the conversion threw), and the class
    // of an object ("String", "Arguments", ...).
    QScriptValue asString(const QScriptValue& v) const;
    QScriptValue asNumber(const QScriptValue& v) const;
    QString classOf(const QScriptValue& v) const;
    // The text held by a String object.
    QScriptValue stringValue(const QScriptValue& v) const;
    // Arrays being joined: the engine gives an array met again inside its own join as "".
    QSet<qint64>& joining() { return m_joining; }
    // Guarded calls running now, one inside another.
    int& callDepth() { return m_callDepth; }

    // Around one evaluation; nested evaluations share the outer one's account.
    void start();
    void stop();
    // Around work the script waits for (plug-in calls, modal boxes: forUser); nestable.
    void pause(bool forUser = false);
    void resume();

    // A point where the script may be stopped: checks the limits now; false once stopped.
    bool checkpoint();
    // Counts one plug-in call of the evaluation; false (and stopped) past the limit.
    bool pluginCall();
    // Whether the whole evaluation is still inside its time; the plug-ins' progress asks.
    bool withinRunTime() const;
    // Bytes of plug-in outputs the script keeps (positive) or let go (negative).
    void holdBytes(qint64 delta) { m_heldBytes += delta; }
    // Bytes of one output the size of the run's input: the memory limit grows by
    // kKeptOutputsAllowed of them.
    void setOutputBytes(qint64 bytes) { m_outputBytes = bytes; }
    // Stops the evaluation for a reason found outside (a built-in's work too large).
    void stopFor(const QString& reason) { trip(reason); }

    // The last evaluation was stopped; why, as a sentence.
    bool tripped() const { return m_tripped; }
    QString reason() const { return m_reason; }
    // What the last evaluation spent: plug-in calls, and time with them.
    int pluginCalls() const { return m_pluginCalls; }
    qint64 runMs() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void check();

private:
    qint64 scriptMs() const;
    qint64 scriptGrowth() const;
    void trip(const QString& reason);

    QScriptEngine* m_engine;
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_timeLimitMs = kDefaultTimeLimitMs;
    qint64 m_memoryLimitBytes = kDefaultMemoryLimitBytes;
    int m_pluginCallLimit = kDefaultPluginCallLimit;
    int m_runTimeLimitMs = kDefaultRunTimeLimitMs;
    int m_runDepth = 0;
    int m_pauseDepth = 0;
    bool m_pauseForUser = false;
    qint64 m_spentMs = 0;         // script time of the finished segments
    qint64 m_segmentStartMs = 0;  // clock reading when the running segment began
    qint64 m_pauseStartMs = 0;
    qint64 m_userMs = 0;        // time the user took over boxes
    qint64 m_baseRss = 0;       // resident bytes when the evaluation began
    qint64 m_waitedGrowth = 0;  // what the process gained while paused
    qint64 m_pauseRss = 0;
    qint64 m_heldBytes = 0;
    qint64 m_outputBytes = 0;
    qint64 m_lastRss = 0;     // resident bytes at the last memory check
    qint64 m_lastRssMs = -1;  // clock reading of the last memory check
    int m_pluginCalls = 0;
    bool m_tripped = false;
    bool m_guarded = false;
    QString m_reason;
    QScriptValue m_string;       // the String function, before the script runs
    QScriptValue m_number;       // the Number function
    QScriptValue m_classOf;      // Object.prototype.toString
    QScriptValue m_stringValue;  // String.prototype.valueOf
    QSet<qint64> m_joining;
    int m_callDepth = 0;
};
