/*
 * Builds both kinds of timer on a heap QTimer and a token shared with the returned handle. The
 * timeout lambda keeps the token alive, while the handle reaches the QTimer only through the
 * token's onCancel. A one-shot QTimer schedules its own deletion when it fires.
 */
#include "real_scheduler.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {
Timer start(qint64 ms, bool periodic, std::function<void()> callback)
{
    auto token = std::make_shared<Timer::Token>();
    token->periodic = periodic;
    auto *timer = new QTimer();
    timer->setSingleShot(!periodic);
    timer->setTimerType(ms < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer);
    QPointer<QTimer> guard(timer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, token, periodic, callback = std::move(callback)]() {
        if (!periodic)
            timer->deleteLater();
        if (token->cancelled)
            return;
        // Set before the callback, so isActive() is already false inside it and a cancel() there
        // skips onCancel.
        if (!periodic)
            token->fired = true;
        callback();
    });
    // The token owns the QTimer's lifetime only through this guard: the timer
    // holds the token, not the other way round.
    token->onCancel = [guard]() {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
    // QTimer takes an int: -5 starts as 0, and anything above 2147483647 ms is held there.
    timer->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
    return Timer(std::move(token));
}
} // namespace

qint64 RealScheduler::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

Timer RealScheduler::singleShot(qint64 ms, std::function<void()> callback)
{
    return start(ms, false, std::move(callback));
}

Timer RealScheduler::periodic(qint64 ms, std::function<void()> callback)
{
    return start(qMax<qint64>(1, ms), true, std::move(callback));
}
