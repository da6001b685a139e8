/*
 * Stores timed pointer positions in a ring of 20 samples and turns the recent ones into a speed
 * per axis. Once the ring is full, a new sample overwrites the oldest. velocity() walks back from
 * the newest sample and changes nothing, so it can be called repeatedly during a gesture.
 */
#include "ui/kit/velocity_tracker.h"

#include "platform/scheduler.h"

#include <vector>

void VelocityTracker::addPosition(QPointF position) { addPosition(Scheduler::instance().nowMs(), position); }

void VelocityTracker::addPosition(qint64 timeMs, QPointF position)
{
    m_samples[m_next] = Sample{timeMs, position};
    m_next = (m_next + 1) % kCapacity;
    m_count = qMin(m_count + 1, kCapacity);
}

QPointF VelocityTracker::velocity() const
{
    if (m_count < 2)
        return {};
    // Newest first, stopping at the horizon or at a pause.
    std::vector<Sample> used;
    // m_next is the slot to write next, so the newest sample sits one before it; adding kCapacity
    // keeps the index from going negative.
    const int newestIndex = (m_next - 1 + kCapacity) % kCapacity;
    const Sample &newest = m_samples[newestIndex];
    qint64 previousTime = newest.timeMs;
    for (int i = 0; i < m_count; ++i) {
        const Sample &s = m_samples[(newestIndex - i + kCapacity) % kCapacity];
        if (newest.timeMs - s.timeMs > kHorizonMs || previousTime - s.timeMs > kStopGapMs)
            break;
        used.push_back(s);
        previousTime = s.timeMs;
    }
    if (used.size() < 2)
        return {};

    // Least-squares slope of position over time (time relative to the newest).
    double st = 0, sx = 0, sy = 0, stt = 0, stx = 0, sty = 0;
    const double n = double(used.size());
    for (const Sample &s : used) {
        const double t = double(s.timeMs - newest.timeMs);
        st += t;
        sx += s.position.x();
        sy += s.position.y();
        stt += t * t;
        stx += t * s.position.x();
        sty += t * s.position.y();
    }
    // Zero when the used samples all share one timestamp, which leaves no slope. For x = 0 at -10
    // ms and x = 5 at 0 ms it is 100, giving vx = 50 / 100 * 1000 = 500.
    const double denominator = n * stt - st * st;
    if (denominator <= 0)
        return {};
    const double vx = (n * stx - st * sx) / denominator * 1000.0;
    const double vy = (n * sty - st * sy) / denominator * 1000.0;
    return {qBound(-kMaxVelocity, vx, kMaxVelocity), qBound(-kMaxVelocity, vy, kMaxVelocity)};
}
