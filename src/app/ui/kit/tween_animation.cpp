/*
 * Moves a value between two ends over a fixed time, with ticker frames shaped by a curve.
 */
#include "ui/kit/tween_animation.h"

#include "ui/kit/animation_ticker.h"

TweenAnimation::TweenAnimation(QObject *parent) : QObject(parent), m_ticker(new AnimationTicker(this))
{
    connect(m_ticker, &AnimationTicker::tick, this, &TweenAnimation::onTick);
}

void TweenAnimation::start(double from, double to)
{
    m_ticker->stop();
    m_from = from;
    m_to = to;
    m_value = from;
    // Nothing to animate: both signals fire inside start itself. This also keeps a zero duration
    // out of the division in onTick.
    if (m_durationMs <= 0 || from == to) {
        m_value = to;
        Q_EMIT valueChanged(m_value);
        Q_EMIT finished();
        return;
    }
    Q_EMIT valueChanged(m_value);
    m_ticker->setEndMs(m_durationMs);
    m_ticker->start();
}

void TweenAnimation::stop() { m_ticker->stop(); }

bool TweenAnimation::isRunning() const { return m_ticker->isActive(); }

void TweenAnimation::onTick(double elapsedMs)
{
    const double t = qBound(0.0, elapsedMs / double(m_durationMs), 1.0);
    // The last frame takes m_to itself, so the end is exact whatever the curve returns.
    m_value = t >= 1.0 ? m_to : m_from + (m_to - m_from) * m_curve.valueForProgress(t);
    if (t >= 1.0)
        m_ticker->stop();
    Q_EMIT valueChanged(m_value);
    if (t >= 1.0)
        Q_EMIT finished();
}
