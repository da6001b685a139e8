/*
 * Stores an end time rather than counting ticks, so a late tick does not lengthen the timer; the
 * fade is derived from the time left.
 */
#include "domain/playback/sleep_timer.h"

#include <algorithm>
#include <cmath>

qint64 SleepTimer::windowFor(qint64 durationMs)
{
    const qint64 seconds = std::max<qint64>(0, durationMs) / 1000;
    if (seconds > 900)
        return 300000;
    // 600 s gives 240 s; 100 s gives 40 s, raised to 60; 900 s gives 360 s, cut to 300.
    return std::clamp<qint64>(std::llround(0.4 * double(seconds)), 60, 300) * 1000;
}

void SleepTimer::start(qint64 durationMs, std::function<void()> tick)
{
    // Stops the earlier timer first, so its ticks cannot run beside the new ones.
    cancel();
    durationMs = std::max<qint64>(0, durationMs);
    m_duration = durationMs;
    m_endsAt = Scheduler::instance().nowMs() + durationMs;
    m_windowMs = windowFor(durationMs);
    m_fading = false;
    m_timer = Scheduler::instance().periodic(kTickMs, std::move(tick));
}

void SleepTimer::cancel()
{
    m_timer.cancel();
    m_endsAt.reset();
    m_duration.reset();
    m_fading = false;
}

std::optional<qint64> SleepTimer::remaining() const
{
    if (!m_endsAt)
        return std::nullopt;
    return std::max<qint64>(0, *m_endsAt - Scheduler::instance().nowMs());
}

std::optional<double> SleepTimer::fadeShare(qint64 remainingMs) const
{
    // Exactly at the window's start the share is 1.0, so the fade begins without a jump; 60 s left
    // of 240 s gives 0.25.
    if (m_windowMs <= 0 || m_windowMs < remainingMs)
        return std::nullopt;
    return std::clamp(double(remainingMs) / double(m_windowMs), 0.0, 1.0);
}
