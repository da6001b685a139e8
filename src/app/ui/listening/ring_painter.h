#pragma once
#include <QColor>
#include <QSizeF>

class QPainter;

// The focus timer's countdown ring: a full circle in the track colour and,
// over it, the progress arc in the ring colour, clockwise from the top.
class RingPainter {
public:
    static constexpr qreal kStrokeWidth = 12;
    static constexpr qreal kInset = 10;
    static constexpr qreal kFullTurn = 6.28318;
    static constexpr qreal kTop = -1.570795;

    RingPainter(qreal progress, QColor ring, QColor track) : m_progress(progress), m_ring(ring), m_track(track) {}

    qreal progress() const { return m_progress; }
    QColor ring() const { return m_ring; }
    QColor track() const { return m_track; }

    void paint(QPainter &canvas, QSizeF size) const;
    // Whether the progress or the ring colour differ from `old`'s; the track
    // colour alone does not count.
    bool shouldRepaint(const RingPainter &old) const;

private:
    qreal m_progress;
    QColor m_ring;
    QColor m_track;
};
