#pragma once
#include "completer.h"
#include "errors.h"
#include "log.h"

#include <QtGlobal>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class Scheduler;

// A handle to a scheduled callback. Dropping or cancelling it stops the
// callback; `detach()` lets a one-shot callback run without a handle.
class Timer {
public:
    Timer() = default;
    Timer(Timer &&other) noexcept;
    Timer &operator=(Timer &&other) noexcept;
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;
    ~Timer();

    void cancel();
    bool isActive() const;
    void detach();

    // Shared between the handle and the scheduler's entry.
    struct Token {
        bool cancelled = false;
        bool fired = false;
        bool periodic = false;
        std::function<void()> onCancel;
    };
    explicit Timer(std::shared_ptr<Token> token) : m_token(std::move(token)) {}

private:
    std::shared_ptr<Token> m_token;
};

// Every wait, time-out, periodic timer and reading of the wall clock goes
// through the process's one scheduler, so tests can swap in a manual clock.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    static Scheduler &instance();
    // Replaces the process's scheduler (tests); nullptr restores the real one.
    static void setInstance(Scheduler *scheduler);

    // Wall-clock time in milliseconds since the epoch.
    virtual qint64 nowMs() const = 0;

    // Runs `callback` once after `ms` milliseconds (0 or less: on the next turn
    // of the event loop).
    [[nodiscard]] virtual Timer singleShot(qint64 ms, std::function<void()> callback) = 0;
    // Runs `callback` every `ms` milliseconds until the handle is cancelled.
    [[nodiscard]] virtual Timer periodic(qint64 ms, std::function<void()> callback) = 0;

    // Completes after `ms` milliseconds.
    QCoro::Task<> delay(qint64 ms);
    QCoro::Task<> delay(std::chrono::milliseconds ms) { return delay(qint64(ms.count())); }

    // Awaits `task`, failing with TimeoutError(message) when it has not
    // finished within `ms`. The task itself runs on; its late result is dropped.
    template<typename T>
    QCoro::Task<T> timeout(QCoro::Task<T> task, qint64 ms, QString message = QStringLiteral("Future not completed"));
};

namespace detail {
template<typename T>
QCoro::Task<> forwardInto(QCoro::Task<T> task, Completer<T> completer)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            completer.complete();
        } else {
            completer.complete(co_await std::move(task));
        }
    } catch (...) {
        // After a time-out nobody waits for the failure any more.
        if (completer.isCompleted())
            logSetAside(lcPlatform, "Work that outlived its time-out");
        completer.completeError(std::current_exception());
    }
}
} // namespace detail

template<typename T>
QCoro::Task<T> Scheduler::timeout(QCoro::Task<T> task, qint64 ms, QString message)
{
    Completer<T> result;
    detail::forwardInto<T>(std::move(task), result);
    if (!result.isCompleted()) {
        Timer timer = singleShot(ms, [result, message]() mutable { result.completeError(TimeoutError(message)); });
        co_return co_await result.future();
    }
    co_return co_await result.future();
}
