#pragma once
#include <QObject>

class AnimationTicker;

// A value that swings 0 → 1 → 0 without end while running: `periodMs` each
// way. Stopping sets it back to 0. Its frames pause while the widget it
// belongs to cannot be seen (see AnimationTicker).
class Pulse : public QObject {
    Q_OBJECT
public:
    explicit Pulse(qint64 periodMs = 900, QObject *parent = nullptr);

    // How many distinct values one way of the swing needs to look smooth:
    // for a drawing, the most colour steps any of its pixels moves through
    // from 0 to 1. Frames then come `periodMs / steps` apart (never more
    // often than the ticker's default 60 per second). 0: that default.
    void setStepsPerSwing(int steps);
    int stepsPerSwing() const { return m_steps; }
    // Milliseconds between frames.
    qint64 frameInterval() const;

    // Starts rising from the current value; does nothing while running.
    void start();
    void stop();
    // Started and not stopped (also while its frames pause).
    bool isRunning() const;
    double value() const { return m_value; }
    qint64 period() const { return m_periodMs; }
    AnimationTicker *ticker() const { return m_ticker; }

Q_SIGNALS:
    void valueChanged(double value);

private:
    void onTick(double elapsedMs);

    AnimationTicker *m_ticker;
    qint64 m_periodMs;
    double m_value = 0;
    double m_lastElapsed = 0;
    int m_steps = 0;
    bool m_rising = true;
};
