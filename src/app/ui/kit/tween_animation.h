#pragma once
#include <QEasingCurve>
#include <QObject>

class AnimationTicker;

// A value that moves from one number to another over a duration along an
// easing curve, one step per animation frame. A duration of 0 jumps at once.
// While the widget it belongs to cannot be seen, the steps in between are
// skipped and the value reaches its target on time.
class TweenAnimation : public QObject {
    Q_OBJECT
public:
    explicit TweenAnimation(QObject *parent = nullptr);

    void setDuration(qint64 ms) { m_durationMs = qMax<qint64>(0, ms); }
    qint64 duration() const { return m_durationMs; }
    void setEasing(const QEasingCurve &curve) { m_curve = curve; }

    // Runs from `from` to `to`; a running animation is replaced.
    void start(double from, double to);
    // Stops where it is, without `finished`.
    void stop();
    bool isRunning() const;
    AnimationTicker *ticker() const { return m_ticker; }
    double value() const { return m_value; }
    double target() const { return m_to; }

Q_SIGNALS:
    void valueChanged(double value);
    void finished();

private:
    void onTick(double elapsedMs);

    AnimationTicker *m_ticker;
    QEasingCurve m_curve{QEasingCurve::OutCubic};
    qint64 m_durationMs = 250;
    double m_from = 0;
    double m_to = 0;
    double m_value = 0;
};
