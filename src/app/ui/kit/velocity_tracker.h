#pragma once
#include <QPointF>
#include <QtGlobal>

#include <array>

// Estimates a pointer's velocity in pixels per second from its recent
// positions, timed by the scheduler's clock: a straight-line fit through the
// samples of the last 100 ms; a pause of more than 40 ms between two samples
// counts as the pointer having stopped there.
class VelocityTracker {
public:
    static constexpr qint64 kHorizonMs = 100;
    static constexpr qint64 kStopGapMs = 40;
    static constexpr double kMaxVelocity = 8000.0;

    // Records `position` at the scheduler's current time.
    void addPosition(QPointF position);
    void addPosition(qint64 timeMs, QPointF position);
    // Pixels per second along each axis; (0, 0) with fewer than two usable samples.
    QPointF velocity() const;
    void reset() { m_count = 0; }

private:
    struct Sample {
        qint64 timeMs;
        QPointF position;
    };
    static constexpr int kCapacity = 20;
    std::array<Sample, kCapacity> m_samples{};
    int m_next = 0;
    int m_count = 0;
};
