/*
 * Keeps timers in an unsorted list and runs them by due time, then by order of entry, as the clock
 * is moved. advance() and the zero-delay path both go through runNextDue(), which sets m_now to an
 * entry's due time before calling it. The token shared with the returned Timer carries
 * cancellation.
 */
#include "manual_scheduler.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>

ManualScheduler::ManualScheduler(qint64 startMs) : m_now(startMs) { Scheduler::setInstance(this); }

ManualScheduler::~ManualScheduler() { Scheduler::setInstance(nullptr); }

Timer ManualScheduler::add(qint64 ms, qint64 period, std::function<void()> callback)
{
    auto token = std::make_shared<Timer::Token>();
    token->periodic = period > 0;
    m_entries.push_back(Entry{m_now + qMax<qint64>(0, ms), m_seq++, period, std::move(callback), token});
    if (ms <= 0) {
        // Zero delays run on the next turn of the event loop, as with the real clock.
        QTimer::singleShot(0, &m_context, [this]() {
            while (runNextDue(m_now)) {
            }
        });
    }
    return Timer(token);
}

Timer ManualScheduler::singleShot(qint64 ms, std::function<void()> callback) { return add(ms, 0, std::move(callback)); }

Timer ManualScheduler::periodic(qint64 ms, std::function<void()> callback)
{
    // At least 1 ms: add() would take a period of 0 as one-shot.
    return add(qMax<qint64>(1, ms), qMax<qint64>(1, ms), std::move(callback));
}

bool ManualScheduler::runNextDue(qint64 limit)
{
    std::erase_if(m_entries, [](const Entry &e) { return e.token->cancelled; });
    auto it = std::min_element(m_entries.begin(), m_entries.end(), [](const Entry &a, const Entry &b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
    if (it == m_entries.end() || it->due > limit)
        return false;
    m_now = qMax(m_now, it->due);
    auto token = it->token;
    // Copied, and the entry rescheduled or erased, before the call, because a callback that adds
    // timers can reallocate m_entries and invalidate `it`.
    auto callback = it->callback;
    if (it->period > 0) {
        // Counted from the previous due time, not from the target: with a period of 100 added at
        // 0, advance(250) runs it at 100 and 200 and leaves 50 to wait.
        it->due += it->period;
        it->seq = m_seq++;
    } else {
        token->fired = true;
        m_entries.erase(it);
    }
    callback();
    QCoreApplication::sendPostedEvents();
    return true;
}

void ManualScheduler::advance(qint64 ms)
{
    const qint64 target = m_now + qMax<qint64>(0, ms);
    QCoreApplication::sendPostedEvents();
    while (runNextDue(target)) {
    }
    m_now = target;
    QCoreApplication::sendPostedEvents();
}

void ManualScheduler::flush() { advance(0); }

int ManualScheduler::pending() const
{
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const Entry &e) { return !e.token->cancelled; }));
}

qint64 ManualScheduler::nextDueIn() const
{
    qint64 best = -1;
    for (const Entry &e : m_entries)
        if (!e.token->cancelled && (best < 0 || e.due - m_now < best))
            best = e.due - m_now;
    return best;
}
