#pragma once
#include <QSizeF>
#include <QtGlobal>

#include <array>
#include <deque>

class QPainter;

// One spark of the beat visualizer, in the panel's logical pixels (y grows
// downwards) and seconds.
struct VizParticle {
    double x = 0;
    double y = 0;
    double vx = 0;
    double vy = 0;
    double life = 0;   // seconds left
    double hue = 0;    // degrees, 0..360
    double radius = 0;
};

// Paints one frame of the beat visualizer: background, rings, bars, wave,
// particles and the centre glow, in that order.
class VizPainter {
public:
    static constexpr int kBars = 32;

    VizPainter(const std::array<double, kBars> &bars, const std::deque<VizParticle> &particles, double level,
               double clock, qint64 seed)
        : m_bars(bars), m_particles(particles), m_level(level), m_clock(clock), m_seed(seed)
    {
    }

    void paint(QPainter &painter, QSizeF size) const;

private:
    const std::array<double, kBars> &m_bars;
    const std::deque<VizParticle> &m_particles;
    double m_level;
    double m_clock;
    qint64 m_seed;
};
