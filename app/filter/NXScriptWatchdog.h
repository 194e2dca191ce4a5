#pragma once
// Bounds one evaluation of filter script text: a script that loops or grows without end is
// stopped instead of hanging or exhausting the program. Only the script's own work counts:
// time and memory spent inside plug-in calls and modal boxes (between pause and resume) do not.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QScriptEngine;

class NXScriptWatchdog : public QObject {
    Q_OBJECT
public:
    // What a script may spend of its own: 2 s of running time and 256 MiB of memory the
    // process gains while the script runs.
    static constexpr int kDefaultTimeLimitMs = 2000;
    static constexpr qint64 kDefaultMemoryLimitBytes = 256LL << 20;

    // The limits a new watchdog starts with (the defaults above unless set here).
    static void setDefaultLimits(int timeLimitMs, qint64 memoryLimitBytes);

    explicit NXScriptWatchdog(QScriptEngine* engine);
    ~NXScriptWatchdog() override;

    void setLimits(int timeLimitMs, qint64 memoryLimitBytes);
    int timeLimitMs() const { return m_timeLimitMs; }
    qint64 memoryLimitBytes() const { return m_memoryLimitBytes; }

    // Around one evaluation; nested evaluations share the outer one's account.
    void start();
    void stop();
    // Around work the script waits for (plug-in calls, modal boxes); nestable.
    void pause();
    void resume();

    // The last evaluation was stopped; why, as a sentence.
    bool tripped() const { return m_tripped; }
    QString reason() const { return m_reason; }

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
    int m_runDepth = 0;
    int m_pauseDepth = 0;
    qint64 m_spentMs = 0;         // script time of the finished segments
    qint64 m_segmentStartMs = 0;  // clock reading when the running segment began
    qint64 m_baseRss = 0;         // resident bytes when the evaluation began
    qint64 m_waitedGrowth = 0;    // what the process gained while paused
    qint64 m_pauseRss = 0;
    bool m_tripped = false;
    QString m_reason;
};
