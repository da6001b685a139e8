#pragma once
#include "scheduler.h"

#include <QtGlobal>

#include <functional>

// A write that follows the user rather than each change. request() notes
// that something changed; the write then runs once, one interval after the
// first change since the last write, and stores whatever is current by then
// (trailing: the last change within the interval is the one written). A
// steady stream of changes is written once per interval, never once per
// change.
//
// flush() runs a pending write at once. Nothing pending is lost: an owner
// flushes in its own destructor (the write reads its members, which are
// gone by the time this object's destructor runs), and every pending write
// of the process is flushed when the application is about to quit, after
// its event loop has stopped, so no timer is needed for it. A change is
// written once: a flush cancels the timer, and a flush with nothing pending
// does nothing.
//
// The timer runs on the process's Scheduler (tests advance a manual clock).
// Everything happens on the UI thread.
class CoalescedWrite {
public:
    static constexpr qint64 kDefaultIntervalMs = 1000;

    explicit CoalescedWrite(std::function<void()> write, qint64 intervalMs = kDefaultIntervalMs);
    // Runs a write still pending (owners normally flush before this).
    ~CoalescedWrite();
    CoalescedWrite(const CoalescedWrite &) = delete;
    CoalescedWrite &operator=(const CoalescedWrite &) = delete;

    // Something changed: write within the interval.
    void request();
    // Writes now when a change is pending.
    void flush();
    // Forgets a pending change (its value was written some other way).
    void cancel();
    bool pending() const { return m_pending; }
    qint64 intervalMs() const { return m_intervalMs; }

    // Flushes every pending write of the process, and the writes those
    // writes request in turn (a snapshot stored into the preferences, whose
    // file is then written). Runs when the application is about to quit.
    static void flushAll();

private:
    void stopTimer();
    static void hookQuit();

    std::function<void()> m_write;
    qint64 m_intervalMs;
    bool m_pending = false;
    Timer m_timer;
    Scheduler *m_scheduler = nullptr; // the one the timer runs on
};
