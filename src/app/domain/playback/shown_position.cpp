/*
 * Holds one position that engine reports, seeks and drags all write, and decides when a report may
 * replace it.
 */
#include "domain/playback/shown_position.h"

#include <algorithm>

qint64 ShownPosition::clamp(qint64 targetMs, qint64 durationMs)
{
    if (durationMs > 0)
        return std::clamp<qint64>(targetMs, 0, durationMs);
    return targetMs < 0 ? 0 : targetMs;
}

void ShownPosition::reset()
{
    m_ms = 0;
    m_scrubbing = false;
    m_guardUntilMs.reset();
}

bool ShownPosition::takeReport(qint64 ms, qint64 nowMs)
{
    // After a seek at 1000 the guard ends at 1450: a report at 1449 is dropped, one at 1450 is
    // taken. Both times must come from the same clock.
    if (m_scrubbing || (m_guardUntilMs && nowMs < *m_guardUntilMs))
        return false;
    m_ms = ms;
    return true;
}

void ShownPosition::seekStarted(qint64 targetMs, qint64 nowMs)
{
    m_ms = targetMs;
    m_guardUntilMs = nowMs + kSeekGuardMs;
}

void ShownPosition::updateScrub(qint64 ms, qint64 durationMs)
{
    m_ms = durationMs > 0 ? std::clamp<qint64>(ms, 0, durationMs) : ms;
}
