/*
 * Swings a value between 0 and 1 and back, one period per swing, moving it on each tick by the
 * time passed since the last one. Late or sparse ticks therefore change the smoothness, not the
 * speed.
 */
#include "ui/kit/pulse.h"

#include "ui/kit/animation_ticker.h"

#include <cmath>

Pulse::Pulse(qint64 periodMs, QObject *parent)
    : QObject(parent), m_ticker(new AnimationTicker(this)), m_periodMs(qMax<qint64>(1, periodMs))
{
    connect(m_ticker, &AnimationTicker::tick, this, &Pulse::onTick);
}

void Pulse::setStepsPerSwing(int steps)
{
    m_steps = qMax(0, steps);
    // A period of 1000 in 20 steps gives 50 ms, raised to the frame period if that is longer.
    const qint64 even = m_steps > 0 ? m_periodMs / m_steps : AnimationTicker::kFramePeriodMs;
    m_ticker->setInterval(qMax(AnimationTicker::kFramePeriodMs, even));
}

qint64 Pulse::frameInterval() const { return m_ticker->interval(); }

void Pulse::start()
{
    if (m_ticker->isActive())
        return;
    m_rising = true;
    m_lastElapsed = 0;
    m_ticker->start();
}

void Pulse::stop()
{
    m_ticker->stop();
    const bool moved = m_value != 0;
    m_value = 0;
    m_rising = true;
    if (moved)
        Q_EMIT valueChanged(m_value);
}

bool Pulse::isRunning() const { return m_ticker->isActive(); }

void Pulse::onTick(double elapsedMs)
{
    double step = (elapsedMs - m_lastElapsed) / double(m_periodMs);
    m_lastElapsed = elapsedMs;
    // Whole swings leave the value where it was; only the remainder moves it.
    step = std::fmod(step, 2.0);
    // Movement past an end is reflected: rising at 0.75, a step of 0.5 reaches 1 and falls back to
    // 0.75.
    while (step > 0) {
        const double room = m_rising ? 1.0 - m_value : m_value;
        if (step < room) {
            m_value += m_rising ? step : -step;
            step = 0;
        } else {
            m_value = m_rising ? 1.0 : 0.0;
            step -= room;
            m_rising = !m_rising;
        }
    }
    Q_EMIT valueChanged(m_value);
}
