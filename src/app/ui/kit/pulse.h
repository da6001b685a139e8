#pragma once
#include <QObject>

class AnimationTicker;

// A value that swings 0 → 1 → 0 without end while running: `periodMs` each
// way. Stopping sets it back to 0.
class Pulse : public QObject {
    Q_OBJECT
public:
    explicit Pulse(qint64 periodMs = 900, QObject *parent = nullptr);

    // Starts rising from the current value; does nothing while running.
    void start();
    void stop();
    bool isRunning() const;
    double value() const { return m_value; }
    qint64 period() const { return m_periodMs; }

Q_SIGNALS:
    void valueChanged(double value);

private:
    void onTick(double elapsedMs);

    AnimationTicker *m_ticker;
    qint64 m_periodMs;
    double m_value = 0;
    double m_lastElapsed = 0;
    bool m_rising = true;
};
