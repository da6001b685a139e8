#pragma once
#include "ui/widgets/viz_painter.h"

#include <QImage>
#include <QRandomGenerator>
#include <QWidget>

#include <array>
#include <deque>
#include <functional>

class AnimationTicker;

// The animated strip under the current cover of the now-playing screen: a
// dark rounded panel with pulsing rings, 32 bars, a wave line and a spray of
// particles, all driven by a beat clock made from the playing position and
// the track's tempo. A tap or a drag on it sprays particles.
//
// It follows the cloud player by itself (whether it plays, the tempo of the
// track, the position) and steps 1/60 s per frame. Frames stop while the
// panel cannot be seen, and also once playback is paused and everything has
// come to rest; they start again when playback starts or on a tap.
class BeatVisualizer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBars = VizPainter::kBars;
    static constexpr int kBurst = 18;
    static constexpr size_t kMaxParticles = 2000;
    static constexpr double kStep = 1.0 / 60.0;

    BeatVisualizer(double bpm, qint64 seed, QWidget *parent = nullptr);
    ~BeatVisualizer() override;

    // The panel as last painted, one image pixel per logical pixel; a null
    // image when the panel is not on screen.
    QImage captureImage() const;

    // Where the inputs come from instead of the player (tests, previews).
    // Both are read at every frame.
    void setInputs(std::function<bool()> playing, std::function<double()> bpm);
    // A new playing position.
    void setPosition(qint64 ms);
    // Starts the frames again when they stopped at rest and there is
    // something to move (playback started).
    void wake();

    // A burst of particles at `point` (panel coordinates); kicks the middle bars.
    void spawnAt(QPointF point);
    // One frame of the animation.
    void step();

    double beatLevel() const { return m_level; }
    double clock() const { return m_clock; }
    const std::array<double, kBars> &bars() const { return m_bars; }
    const std::deque<VizParticle> &particles() const { return m_particles; }
    // Frames delivered so far, and whether frames are coming now.
    qint64 frames() const { return m_frames; }
    bool isAnimating() const;

    static double clampedBpm(double bpm) { return std::clamp(bpm, 60.0, 200.0); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void followPlayer();
    bool playing() const;
    double bpm() const;
    bool atRest() const;
    void ensureRunning();

    double m_bpm;
    qint64 m_seed;
    std::function<bool()> m_playingInput;
    std::function<double()> m_bpmInput;
    AnimationTicker *m_ticker;
    QRandomGenerator m_random;
    std::deque<VizParticle> m_particles;
    std::array<double, kBars> m_bars;
    qint64 m_positionMs = 0;
    qint64 m_frames = 0;
    double m_clock = 0;
    double m_level = 0;
    QPointF m_pressAt;
    bool m_dragging = false;
};
