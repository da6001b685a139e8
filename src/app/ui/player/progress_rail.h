#pragma once
#include "domain/models/track.h"

#include <QColor>
#include <QWidget>

#include <limits>

class PlayerState;
class ViewActivity;

// The cloud bar's progress rail: a thin line of the elapsed part, in the
// cover's accent running into the palette's; a press seeks to its place.
class ProgressRail : public QWidget {
public:
    ProgressRail(PlayerState *player, QWidget *parent);

    void sync(const Track &track, const QColor &accent);
    // While an animation of the bar repaints it anyway, the line follows its
    // frames (frame()) instead of repainting on its own for each position.
    void setFrameDriven(bool driven);
    void frame();
    double fraction() const;
    qint64 durationMs() const { return m_durationMs; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    static constexpr int kLineHeight = 3;

    // Repaints the line for a new position, or later when it cannot be seen now.
    void repaintLine();

    PlayerState *m_player;
    ViewActivity *m_activity = nullptr;
    bool m_stale = false;
    bool m_frameDriven = false;
    bool m_pending = false;
    qint64 m_trackId = std::numeric_limits<qint64>::min();
    bool m_haveEvent = false;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    QColor m_accent;
};
