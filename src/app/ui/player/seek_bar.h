#pragma once
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class PlayerState;

// A time label: minutes and two-digit seconds below an hour (3:07), else
// hours, two-digit minutes and seconds (1:02:03).
QString fmtDur(qint64 ms);

// The player screen's seek bar: a slider over the current track with the
// position and the duration below its two ends. It follows the player's
// position events; while the thumb is dragged the left label follows the
// thumb, and the release seeks. It is disabled while the duration is unknown.
class SeekBar : public QWidget {
    Q_OBJECT
public:
    explicit SeekBar(PlayerState *player, QWidget *parent = nullptr);

    qint64 maximumMs() const { return m_durationMs > 0 ? m_durationMs : 1; }
    // The value shown: the drag value while dragging, else the position.
    qint64 valueMs() const;
    bool isActive() const { return m_durationMs > 0; }
    std::optional<double> dragValue() const { return m_drag; }
    QString leftLabel() const;
    QString rightLabel() const;
    // The slider's track, in this widget.
    QRectF trackRect() const;
    void onPosition(qint64 positionMs, qint64 durationMs);
    // Reads the position and duration from the player again: a load that
    // fails sends no position event, yet the duration shown must follow it.
    void refresh();

    QSize sizeHint() const override { return {320, 46}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    double valueAt(double x) const;
    static QCoro::Task<> finishDrag(QPointer<SeekBar> self, PlayerState *player, qint64 valueMs);

    PlayerState *m_player;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    std::optional<double> m_drag;
    bool m_pressed = false;
};
