/*
 * Keeps one scheduler timer in step with the animation's state. Starting, stopping, a new
 * interval, a new view and a change of visibility all lead to arm(), which drops the old timer and
 * sets a periodic one, a single shot for the end, or none. The start time survives re-arming, so
 * on the clock a pause counts as elapsed time, while fixed-step mode counts delivered frames.
 */
#include "ui/kit/animation_ticker.h"

#include "ui/kit/view_activity.h"

#include <QWidget>

namespace {
QWidget *nearestWidget(QObject *object)
{
    for (QObject *o = object; o; o = o->parent())
        if (o->isWidgetType())
            return static_cast<QWidget *>(o);
    return nullptr;
}
} // namespace

AnimationTicker::AnimationTicker(QObject *parent) : QObject(parent), m_activity(new ViewActivity(this))
{
    connect(m_activity, &ViewActivity::activeChanged, this, &AnimationTicker::onViewActiveChanged);
    m_activity->setView(nearestWidget(parent));
}

AnimationTicker::~AnimationTicker() { m_timer.cancel(); }

void AnimationTicker::setInterval(qint64 ms)
{
    ms = qMax<qint64>(1, ms);
    if (ms == m_intervalMs)
        return;
    m_intervalMs = ms;
    if (m_running)
        arm();
}

void AnimationTicker::setView(QWidget *view)
{
    m_activity->setView(view);
    if (m_running)
        arm();
}

QWidget *AnimationTicker::view() const { return m_activity->view(); }

bool AnimationTicker::viewActive() const { return m_activity->isActive(); }

void AnimationTicker::start()
{
    m_startMs = Scheduler::instance().nowMs();
    m_frames = 0;
    m_elapsedMs = 0;
    m_running = true;
    arm();
}

void AnimationTicker::stop()
{
    m_running = false;
    arm();
}

void AnimationTicker::arm()
{
    m_timer.cancel();
    m_waitingForEnd = false;
    if (m_running && m_activity->isActive())
        m_timer = Scheduler::instance().periodic(m_intervalMs, [this]() { onFrame(); });
    else if (m_running && m_endMs > 0)
        armEnd();
    // Compared with the last state announced, so a restart while frames are coming emits nothing.
    if (isTicking() != m_wasTicking) {
        m_wasTicking = isTicking();
        Q_EMIT tickingChanged(m_wasTicking);
    }
}

void AnimationTicker::armEnd()
{
    // Unseen: the frames in between would show nothing; the last one still
    // comes on time.
    m_waitingForEnd = true;
    // An end already past fires without delay: started at 1000 with an end of 300, at 1450 the
    // -150 left becomes 0.
    const qint64 left = m_startMs + m_endMs - Scheduler::instance().nowMs();
    m_timer = Scheduler::instance().singleShot(qMax<qint64>(0, left), [this]() { onFrame(); });
}

void AnimationTicker::onViewActiveChanged(bool) { arm(); }

void AnimationTicker::onFrame()
{
    ++m_frames;
    // The default 16 ms period stands for a 60 Hz frame, so 60 frames count as 1000 ms, not 960.
    const double step = m_intervalMs == kFramePeriodMs ? kFixedStepMs : double(m_intervalMs);
    m_elapsedMs = m_fixedStep ? double(m_frames) * step : double(Scheduler::instance().nowMs() - m_startMs);
    if (m_waitingForEnd) {
        m_waitingForEnd = false;
        // Fixed steps fall behind while unseen: 10 frames make only 167 ms of a 300 ms animation,
        // so the last frame is lifted to the end.
        m_elapsedMs = qMax(m_elapsedMs, double(m_endMs));
    }
    Q_EMIT tick(m_elapsedMs);
}
