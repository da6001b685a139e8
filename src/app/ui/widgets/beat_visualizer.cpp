/*
 * Turns a playing position and a tempo into a beat level, moving bars and particles, one step per
 * tick. A step reads the inputs, derives the beat's phase from the last reported position, eases
 * the bars, ages the particles and asks for a repaint. Painting and image capture hand that same
 * state to VizPainter. A step that finds everything settled stops the ticker, so code that sets
 * something moving must start it again through wake() or ensureRunning().
 */
#include "ui/widgets/beat_visualizer.h"

#include "platform/app_scope.h"
#include "state/player_state.h"
#include "ui/kit/animation_ticker.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace {
// The height bars ease to while paused. Targets during playback are at least 0.15, so they stay
// above it.
constexpr double kRestBar = 0.08;
// Below this nothing visible moves any more.
constexpr double kRestEpsilon = 1e-3;
} // namespace

BeatVisualizer::BeatVisualizer(double bpm, qint64 seed, QWidget *parent)
    : QWidget(parent), m_bpm(bpm), m_seed(seed), m_ticker(new AnimationTicker(this)),
      m_random(QRandomGenerator::global()->generate())
{
    // Slightly above the rest height, so the first frames have something to settle: paused, the
    // gap of 0.02 shrinks by 0.78 a step and is within kRestEpsilon after 13 steps.
    m_bars.fill(0.1);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    m_ticker->setFixedStep(true);
    connect(m_ticker, &AnimationTicker::tick, this, [this]() { step(); });
    followPlayer();
    m_ticker->start();
}

BeatVisualizer::~BeatVisualizer() = default;

void BeatVisualizer::followPlayer()
{
    // Without a scope or a player the inputs stay empty, which reads as paused at the
    // constructor's tempo.
    AppScope *scope = AppScope::current();
    if (!scope)
        return;
    PlayerState *player = nullptr;
    try {
        player = scope->watch<PlayerState>(this, [this]() { wake(); });
    } catch (...) {
        logSetAside(lcUi, "Finding the player for the beat visualizer");
        return;
    }
    m_positionMs = player->position();
    connect(player, &PlayerState::positionStream, this, [this](PlayerStateEvent e) { setPosition(e.positionMs); });
    const qint64 seed = m_seed;
    const double fallback = m_bpm;
    // The inputs outlive this call and are read at each frame, so they hold a guarded pointer:
    // once the player is gone they report paused and the fallback tempo.
    QPointer<PlayerState> guard(player);
    m_playingInput = [guard]() { return guard && guard->playing(); };
    m_bpmInput = [guard, seed, fallback]() {
        // The tempo of the track this panel was made for, as the player knows it now.
        if (!guard || !guard->nowPlaying() || guard->nowPlaying()->track.id != seed)
            return fallback;
        const Track &t = guard->nowPlaying()->track;
        return t.bpm ? double(*t.bpm) : t.bpmEstimate ? double(*t.bpmEstimate) : 118.0;
    };
}

void BeatVisualizer::setInputs(std::function<bool()> playingInput, std::function<double()> bpmInput)
{
    // Replaces both player inputs at once; the position still follows the player if one was found.
    m_playingInput = std::move(playingInput);
    m_bpmInput = std::move(bpmInput);
    wake();
}

void BeatVisualizer::setPosition(qint64 ms)
{
    // A negative position is ignored and the last one kept.
    if (ms >= 0)
        m_positionMs = ms;
}

bool BeatVisualizer::playing() const { return m_playingInput && m_playingInput(); }

double BeatVisualizer::bpm() const { return m_bpmInput ? m_bpmInput() : m_bpm; }

bool BeatVisualizer::atRest() const
{
    // The level has to fade too: from 1 it takes 83 steps at 0.92 to drop below the threshold,
    // longer than the bars need.
    if (playing() || !m_particles.empty() || m_level > kRestEpsilon)
        return false;
    return std::all_of(m_bars.begin(), m_bars.end(), [](double b) { return std::abs(b - kRestBar) <= kRestEpsilon; });
}

void BeatVisualizer::ensureRunning()
{
    if (!m_ticker->isActive())
        m_ticker->start();
}

void BeatVisualizer::wake()
{
    if (!atRest())
        ensureRunning();
}

bool BeatVisualizer::isAnimating() const { return m_ticker->isTicking(); }

void BeatVisualizer::step()
{
    ++m_frames;
    const double dt = kStep;
    m_clock += dt;
    const double b = clampedBpm(bpm());
    // One full turn per beat. At 120 bpm a beat lasts 500 ms, so 125 ms gives a quarter turn and
    // level 1, and 375 ms gives level 0.
    const double phase = double(m_positionMs) / 1000.0 * (b / 60.0) * 2 * std::numbers::pi;
    const bool on = playing();
    m_level = on ? (std::sin(phase) + 1) / 2 : m_level * 0.92;

    for (int i = 0; i < kBars; ++i) {
        const double n = kBars;
        const double s = std::sin((i / n + 1) * phase + double(m_seed) * 0.17 + i);
        // The factor 1 - i / n calms the bars towards the right: bar 0 swings by up to 0.35, bar
        // 16 by half of that.
        const double target = on ? m_level * 0.55 + 0.15 + std::abs(s) * 0.35 * (1 - i / n) : kRestBar;
        double &bar = m_bars[size_t(i)];
        bar = bar * 0.78 + target * 0.22;
    }

    for (VizParticle &p : m_particles) {
        p.x += p.vx * dt;
        p.y += p.vy * dt;
        // Added per step and not scaled by dt, so the fall depends on the step length staying as
        // it is.
        p.vy += 0.2;
        p.life -= dt;
        p.radius *= 0.995;
    }
    std::erase_if(m_particles, [](const VizParticle &p) { return p.life <= 0; });
    // Asked for before the rest check, so the settled state is still painted when the ticker
    // stops.
    update();

    // Paused and settled: nothing would move, so no more frames until
    // playback starts or a tap.
    if (atRest())
        m_ticker->stop();
}

void BeatVisualizer::spawnAt(QPointF point)
{
    // The base hue drifts with the position by 20 degrees a second, so bursts along a track change
    // colour.
    const double h0 = std::fmod(double(m_seed) * 37 + double(m_positionMs) * 0.02, 360.0);
    for (int k = 0; k < kBurst; ++k) {
        const double r1 = m_random.generateDouble(), r2 = m_random.generateDouble(), r3 = m_random.generateDouble(),
                     r4 = m_random.generateDouble(), r5 = m_random.generateDouble();
        const double a = r1 * 2 * std::numbers::pi;
        const double s = r2 * 120 + 40;
        VizParticle p;
        p.x = point.x();
        p.y = point.y();
        p.vx = std::cos(a) * s;
        p.vy = std::sin(a) * s - 40;
        p.life = r3 * 1.2 + 0.8;
        double hue = std::fmod(r4 * 80 + h0, 360.0);
        // fmod keeps the sign, so a negative seed can give a negative hue: -30 becomes 330.
        p.hue = hue < 0 ? hue + 360 : hue;
        p.radius = r5 * 8 + 3 + m_level * 6;
        m_particles.push_back(p);
    }
    // The oldest go first: the 112th burst with all still alive makes 2016, and 16 are dropped.
    while (m_particles.size() > kMaxParticles)
        m_particles.pop_front();
    for (int i = 8; i <= 19; ++i)
        m_bars[size_t(i)] = std::clamp(m_bars[size_t(i)] + 0.45, 0.0, 1.0);
    update();
    ensureRunning();
}

void BeatVisualizer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    VizPainter(m_bars, m_particles, m_level, m_clock, m_seed).paint(p, size());
}

void BeatVisualizer::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressAt = event->position();
    m_dragging = false;
    spawnAt(event->position());
    event->accept();
}

void BeatVisualizer::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return QWidget::mouseMoveEvent(event);
    // A drag leaves a trail of bursts once it has really moved.
    if (!m_dragging && (event->position() - m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Stays set until the next press, so later moves spray even when they return near the starting
    // point.
    m_dragging = true;
    spawnAt(event->position());
    event->accept();
}

QImage BeatVisualizer::captureImage() const
{
    if (!isVisible() || width() <= 0 || height() <= 0)
        return {};
    // The panel alone, its rounded corners see-through.
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1.0);
    // A new QImage holds uninitialised pixels, so it must be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    VizPainter(m_bars, m_particles, m_level, m_clock, m_seed).paint(p, size());
    return image;
}
