#pragma once
#include "platform/scheduler.h"

#include <QObject>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

// A scheduler whose clock moves only when a test advances it. Installs itself
// as the process's scheduler while it lives.
class ManualScheduler : public Scheduler {
public:
    explicit ManualScheduler(qint64 startMs = 1'700'000'000'000);
    ~ManualScheduler() override;

    qint64 nowMs() const override { return m_now; }
    Timer singleShot(qint64 ms, std::function<void()> callback) override;
    Timer periodic(qint64 ms, std::function<void()> callback) override;

    // Moves the clock forward, running every timer that falls due on the way
    // in time order (posted events are delivered after each one).
    void advance(qint64 ms);
    // Runs callbacks that are due now (zero delays) and delivers posted events.
    void flush();
    // Number of timers still waiting.
    int pending() const;
    // Milliseconds until the next timer is due; -1 when none waits.
    qint64 nextDueIn() const;

private:
    struct Entry {
        qint64 due;
        quint64 seq;
        qint64 period; // 0 for one-shot
        std::function<void()> callback;
        std::shared_ptr<Timer::Token> token;
    };
    Timer add(qint64 ms, qint64 period, std::function<void()> callback);
    bool runNextDue(qint64 limit);

    QObject m_context;
    qint64 m_now;
    quint64 m_seq = 0;
    std::vector<Entry> m_entries;
};
