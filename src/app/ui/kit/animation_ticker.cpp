#include "ui/kit/animation_ticker.h"

AnimationTicker::AnimationTicker(QObject *parent) : QObject(parent) {}

AnimationTicker::~AnimationTicker() { m_timer.cancel(); }

void AnimationTicker::start()
{
    m_timer.cancel();
    m_startMs = Scheduler::instance().nowMs();
    m_frames = 0;
    m_elapsedMs = 0;
    m_timer = Scheduler::instance().periodic(kFramePeriodMs, [this]() { onFrame(); });
}

void AnimationTicker::stop() { m_timer.cancel(); }

void AnimationTicker::onFrame()
{
    ++m_frames;
    m_elapsedMs = m_fixedStep ? double(m_frames) * kFixedStepMs : double(Scheduler::instance().nowMs() - m_startMs);
    Q_EMIT tick(m_elapsedMs);
}
