#include "coalesced_write.h"

#include "log.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <vector>

namespace {
// The live instances, for the flush at quit (UI thread only).
std::vector<CoalescedWrite *> &liveWrites()
{
    static std::vector<CoalescedWrite *> writes;
    return writes;
}

// A write that requests another, and so on: more rounds than any real chain.
constexpr int kMaxFlushRounds = 16;
} // namespace

CoalescedWrite::CoalescedWrite(std::function<void()> write, qint64 intervalMs)
    : m_write(std::move(write)), m_intervalMs(qMax<qint64>(0, intervalMs))
{
    liveWrites().push_back(this);
}

CoalescedWrite::~CoalescedWrite()
{
    std::erase(liveWrites(), this);
    flush();
    stopTimer();
}

void CoalescedWrite::request()
{
    m_pending = true;
    hookQuit();
    // A timer of a scheduler that has since been replaced (a test's manual
    // clock that went away) would never fire: start one on the current one.
    Scheduler *scheduler = &Scheduler::instance();
    if (m_timer.isActive() && m_scheduler == scheduler)
        return;
    m_scheduler = scheduler;
    m_timer = scheduler->singleShot(m_intervalMs, [this]() { flush(); });
}

void CoalescedWrite::flush()
{
    if (!m_pending)
        return;
    m_pending = false;
    stopTimer();
    try {
        m_write();
    } catch (...) {
        // A write that fails says so itself (the preferences tell the user);
        // nothing may escape into a timer callback or a destructor.
        logSetAside(lcPlatform, "A deferred write");
    }
}

void CoalescedWrite::cancel()
{
    m_pending = false;
    stopTimer();
}

void CoalescedWrite::stopTimer()
{
    // Without an application (the process's last static destructors) no
    // timer can fire any more, and its QTimer must not be touched.
    if (QCoreApplication::instance())
        m_timer.cancel();
    else
        m_timer.detach();
    m_scheduler = nullptr;
}

void CoalescedWrite::flushAll()
{
    for (int round = 0; round < kMaxFlushRounds; ++round) {
        // A write may create or destroy other instances: walk a copy, and
        // skip those that went away meanwhile.
        const std::vector<CoalescedWrite *> writes = liveWrites();
        bool wrote = false;
        for (CoalescedWrite *write : writes) {
            if (std::find(liveWrites().begin(), liveWrites().end(), write) == liveWrites().end())
                continue;
            if (write->m_pending) {
                write->flush();
                wrote = true;
            }
        }
        if (!wrote)
            return;
    }
    qCWarning(lcPlatform) << "deferred writes kept asking for more writes at quit";
}

void CoalescedWrite::hookQuit()
{
    static QPointer<QCoreApplication> hooked;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || hooked == app)
        return;
    hooked = app;
    // aboutToQuit comes once the event loop has stopped: the flush writes
    // synchronously and needs no timer.
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, []() { CoalescedWrite::flushAll(); });
}
