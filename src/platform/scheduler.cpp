/*
 * Timer handles share a token with the scheduler's entry, and cancelling goes through the token's
 * onCancel, which the scheduler supplies. Scheduler::instance() hands out the override when one is
 * set, else a RealScheduler made on first use.
 */
#include "scheduler.h"

#include "real_scheduler.h"

namespace {
Scheduler *g_override = nullptr;
}

Timer::Timer(Timer &&other) noexcept : m_token(std::move(other.m_token)) {}

Timer &Timer::operator=(Timer &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_token = std::move(other.m_token);
    }
    return *this;
}

Timer::~Timer() { cancel(); }

void Timer::cancel()
{
    if (!m_token)
        return;
    // Moved out first, so the handle is already empty when onCancel runs and a nested cancel()
    // returns at once.
    auto token = std::move(m_token);
    if (!token->cancelled && !(token->fired && !token->periodic)) {
        token->cancelled = true;
        if (token->onCancel)
            token->onCancel();
    }
    token->onCancel = nullptr;
}

bool Timer::isActive() const
{
    return m_token && !m_token->cancelled && (m_token->periodic || !m_token->fired);
}

void Timer::detach() { m_token.reset(); }

Scheduler &Scheduler::instance()
{
    if (g_override)
        return *g_override;
    static RealScheduler real;
    return real;
}

void Scheduler::setInstance(Scheduler *scheduler) { g_override = scheduler; }

QCoro::Task<> Scheduler::delay(qint64 ms)
{
    Completer<> done;
    // Must stay a local: a dropped handle would cancel the wait.
    Timer timer = singleShot(ms, [done]() mutable { done.complete(); });
    co_await done.future();
}
