#pragma once
#include <QWidget>

class AnimationTicker;

// The scan's linear progress bar: determinate at the scan's progress when it
// is above 0, else an accent segment sweeping across the track.
class LocalScanBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 4;
    static constexpr qint64 kSweepMs = 1400;

    explicit LocalScanBar(QWidget *parent = nullptr);

    // 0 (or less): indeterminate; otherwise the done fraction (up to 1).
    void setProgress(double progress);
    double progress() const { return m_progress; }
    bool isDeterminate() const { return m_progress > 0; }

    QSize sizeHint() const override { return QSize(120, kHeight); }
    QSize minimumSizeHint() const override { return QSize(0, kHeight); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void updateTicker();

    AnimationTicker *m_ticker;
    double m_progress = 0;
    double m_phase = 0;
};
