#pragma once
#include <QWidget>

class AnimationTicker;

// A thin indeterminate progress bar: an accent segment that sweeps across a
// faint track while the work runs. It keeps its height when hidden by
// setRunning(false) (the track stays, empty), so nothing below it jumps.
class ProgressLine : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 3;
    static constexpr qint64 kSweepMs = 1400;

    explicit ProgressLine(QWidget *parent = nullptr);

    void setRunning(bool running);
    bool isRunning() const { return m_running; }

    QSize sizeHint() const override { return QSize(120, kHeight); }
    QSize minimumSizeHint() const override { return QSize(0, kHeight); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AnimationTicker *m_ticker;
    bool m_running = false;
    double m_phase = 0; // 0..1 through one sweep
};
