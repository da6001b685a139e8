/*
 * Polls through one-shot timers that each check re-arms: a missing value, a positive one or the
 * last retry leaves no timer set, which ends the probe.
 */
#include "domain/playback/duration_probe.h"

void DurationProbe::start(Read read, Found found)
{
    cancel();
    m_read = std::move(read);
    m_found = std::move(found);
    m_retries = 0;
    m_timer = Scheduler::instance().singleShot(200, [this]() { check(); });
}

void DurationProbe::cancel() { m_timer.cancel(); }

void DurationProbe::check()
{
    const std::optional<qint64> duration = m_read ? m_read() : std::nullopt;
    if (!duration)
        return;
    if (*duration > 0) {
        // The callback may start a new probe: hand it a copy.
        const Found found = m_found;
        found(*duration);
        return;
    }
    if (m_retries >= kMaxRetries)
        return;
    // Retry 0 waits 250 ms and retry 10 waits 2,750; the last check comes about 16.7 s after
    // start.
    const qint64 wait = qint64(m_retries + 1) * 250;
    ++m_retries;
    m_timer = Scheduler::instance().singleShot(wait, [this]() { check(); });
}
