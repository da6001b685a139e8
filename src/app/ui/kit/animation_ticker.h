#pragma once
#include "platform/scheduler.h"

#include <QObject>
#include <QPointer>

class QWidget;
class ViewActivity;

// Frame callbacks for an animation, on the scheduler's clock so that tests can
// step them. Each frame reports the time elapsed since start(). In fixed-step
// mode every frame counts exactly one interval (1/60 s by default), whatever
// the clock says.
//
// Frames cost nothing while nobody can see them: the ticker follows its view
// (by default the nearest widget among its parents) and delivers no frame
// while that view is hidden, covered by a page, or in a minimised or
// unexposed window; frames resume, on the same clock, once it can be seen
// again. An animation with an end (setEndMs) still gets one frame at its end
// while unseen, so that it finishes on time.
class AnimationTicker : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFramePeriodMs = 16;
    static constexpr double kFixedStepMs = 1000.0 / 60.0;

    explicit AnimationTicker(QObject *parent = nullptr);
    ~AnimationTicker() override;

    void setFixedStep(bool fixed) { m_fixedStep = fixed; }
    bool fixedStep() const { return m_fixedStep; }

    // Milliseconds between frames; slow motions need fewer frames than the
    // default 60 per second. Takes effect at once when running.
    void setInterval(qint64 ms);
    qint64 interval() const { return m_intervalMs; }

    // The view the frames are drawn for (none: frames never pause).
    void setView(QWidget *view);
    QWidget *view() const;
    // Whether the view can be seen now.
    bool viewActive() const;

    // The animation's length from start() (0: it runs until stopped).
    void setEndMs(qint64 ms) { m_endMs = qMax<qint64>(0, ms); }
    qint64 endMs() const { return m_endMs; }

    // Starts from an elapsed time of 0 (restarts when already running).
    void start();
    void stop();
    // Started and not stopped, whether or not frames are coming now.
    bool isActive() const { return m_running; }
    // Frames are being delivered (running and the view can be seen).
    bool isTicking() const { return m_timer.isActive() && !m_waitingForEnd; }
    // Time of the last frame since start(), in milliseconds.
    double elapsedMs() const { return m_elapsedMs; }
    // Frames delivered since start().
    qint64 frames() const { return m_frames; }

Q_SIGNALS:
    void tick(double elapsedMs);
    // Frames started or stopped coming (isTicking() changed).
    void tickingChanged(bool ticking);

private:
    void arm();
    void armEnd();
    void onFrame();
    void onViewActiveChanged(bool active);

    ViewActivity *m_activity;
    Timer m_timer;
    qint64 m_intervalMs = kFramePeriodMs;
    qint64 m_startMs = 0;
    qint64 m_frames = 0;
    qint64 m_endMs = 0;
    double m_elapsedMs = 0;
    bool m_fixedStep = false;
    bool m_running = false;
    bool m_waitingForEnd = false;
    bool m_wasTicking = false;
};
