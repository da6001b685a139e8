#include "ui/listening/ring_painter.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {
// QPainter takes arcs in sixteenths of a degree, counter-clockwise positive.
int sixteenths(qreal radians) { return int(std::lround(radians * 180.0 / M_PI * 16.0)); }
} // namespace

void RingPainter::paint(QPainter &canvas, QSizeF size) const
{
    const QPointF centre(size.width() / 2, size.height() / 2);
    const qreal r = std::min(size.width(), size.height()) / 2 - kInset;
    if (r <= 0)
        return;
    const QRectF square(centre.x() - r, centre.y() - r, 2 * r, 2 * r);

    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.setBrush(Qt::NoBrush);
    QPen pen(m_track, kStrokeWidth, Qt::SolidLine, Qt::RoundCap);
    canvas.setPen(pen);
    canvas.drawArc(square, 0, sixteenths(kFullTurn));

    const qreal sweep = std::clamp<qreal>(m_progress, 0, 1) * kFullTurn;
    if (sweep > 0) {
        pen.setColor(m_ring);
        canvas.setPen(pen);
        // Clockwise on screen is a negative angle for QPainter, whose
        // y axis points up for angles.
        canvas.drawArc(square, sixteenths(-kTop), -sixteenths(sweep));
    }
    canvas.restore();
}

bool RingPainter::shouldRepaint(const RingPainter &old) const
{
    return old.m_progress != m_progress || old.m_ring != m_ring;
}
