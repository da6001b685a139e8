#pragma once
#include "platform/scheduler.h"

#include <QObject>

// Frame callbacks for an animation, on the scheduler's clock so that tests can
// step them. Each frame reports the time elapsed since start(). In fixed-step
// mode every frame counts exactly 1/60 s, whatever the clock says.
class AnimationTicker : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kFramePeriodMs = 16;
    static constexpr double kFixedStepMs = 1000.0 / 60.0;

    explicit AnimationTicker(QObject *parent = nullptr);
    ~AnimationTicker() override;

    void setFixedStep(bool fixed) { m_fixedStep = fixed; }
    bool fixedStep() const { return m_fixedStep; }

    // Starts from an elapsed time of 0 (restarts when already running).
    void start();
    void stop();
    bool isActive() const { return m_timer.isActive(); }
    // Time of the last frame since start(), in milliseconds.
    double elapsedMs() const { return m_elapsedMs; }

Q_SIGNALS:
    void tick(double elapsedMs);

private:
    void onFrame();

    Timer m_timer;
    qint64 m_startMs = 0;
    qint64 m_frames = 0;
    double m_elapsedMs = 0;
    bool m_fixedStep = false;
};
