/*
 * Draws one frame from the bars, particles, level, clock and seed given at construction, keeping
 * nothing between calls, so equal inputs give an equal picture. The layers go down back to front,
 * each over the ones before it. The level widens shapes, the clock moves the rings and wave and
 * turns hues, and the seed shifts hues and the wave's phase.
 */
#include "ui/widgets/viz_painter.h"

#include "ui/kit/painting.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// Degrees into 0..360, whatever the sign.
double wrapHue(double degrees)
{
    // fmod keeps the sign of its input: -30 stays -30 and is lifted to 330 below, while 400
    // becomes 40.
    const double h = std::fmod(degrees, 360.0);
    return h < 0 ? h + 360.0 : h;
}

QColor hsv(double alpha, double hue, double saturation, double value)
{
    // fromHsvF takes parts in 0..1, so a hue of 90 goes in as 0.25. An alpha out of range would
    // make the colour invalid, hence the clamp.
    return QColor::fromHsvF(float(wrapHue(hue) / 360.0), float(saturation), float(value),
                            float(std::clamp(alpha, 0.0, 1.0)));
}
} // namespace

void VizPainter::paint(QPainter &p, QSizeF size) const
{
    const double w = size.width(), h = size.height();
    const double seed = double(m_seed);
    p.setRenderHint(QPainter::Antialiasing);

    // Background.
    const QRectF panel(0, 0, w, h);
    const QColor top = Painting::mix(QColor(0xFF0B1220), QColor(0xFF1E1B4B), m_level);
    p.fillPath(Painting::roundedRect(panel, 18),
               Painting::linearGradient(panel.topLeft(), panel.bottomRight(), {top, QColor(0xFF020617)}));

    // Rings.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 4; ++i) {
        const QPointF centre(w / 2 + 8 * std::sin(i + m_clock), h / 2);
        const double r = 30 + 28 * i + 16 * m_level;
        p.setPen(QPen(hsv(0.25 + 0.2 * m_level, seed * 13 + 40 * i + 20 * m_clock, 0.7, 1.0), 1.5));
        p.drawEllipse(centre, r, r);
    }

    // Bars.
    p.setPen(Qt::NoPen);
    const int n = kBars;
    for (int i = 0; i < n; ++i) {
        const double v = m_bars[size_t(i)];
        // With w = 640 each slot is 20 wide and bar 0 runs from 1 to 19, leaving a gap of 2
        // between bars. With h = 200 and v = 0.5 the bar rises from 192 to 120.
        const double left = w / n * i + 1;
        const double right = left + w / n - 2;
        const double bottom = h - 8;
        const double topY = bottom - v * h * 0.72;
        const double hue = wrapHue(280.0 / n * i + seed * 11 + 30 * m_clock);
        QLinearGradient fill(QPointF(0, bottom), QPointF(0, topY));
        fill.setColorAt(0, hsv(0.85, hue, 0.65, 0.95));
        fill.setColorAt(1, hsv(0.55, hue + 40, 0.5, 1.0));
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(QPointF(left, topY), QPointF(right, bottom)).normalized(), 4, 4);
    }

    // Wave.
    QPainterPath wave;
    for (double x = 0; x < w; x += 4) {
        const double y = h / 2 + std::sin(0.02 * x + 2 * m_clock + seed) * (18 + 28 * m_level)
            + 10 * std::sin(0.05 * x - m_clock);
        if (x == 0)
            wave.moveTo(x, y);
        else
            wave.lineTo(x, y);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xAA7DD3FC), 2.2));
    p.drawPath(wave);

    // Particles.
    p.setPen(Qt::NoPen);
    for (const VizParticle &particle : m_particles) {
        // Sparks fade over their last two seconds: a life of 1 gives alpha 0.5, and 2 or more is
        // opaque.
        p.setBrush(hsv(std::clamp(particle.life / 2, 0.0, 1.0), particle.hue, 0.75, 1.0));
        p.drawEllipse(QPointF(particle.x, particle.y), particle.radius, particle.radius);
    }

    // Centre glow.
    const double glow = 10 + 22 * m_level;
    p.setBrush(QColor(0x66F0ABFC));
    p.drawEllipse(QPointF(w / 2, h / 2), glow, glow);
}
