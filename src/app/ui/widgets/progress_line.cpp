/*
 * Draws a sweeping segment from a phase that the ticker advances. setRunning starts or stops the
 * ticker and resets the phase, and painting draws nothing while stopped.
 */
#include "ui/widgets/progress_line.h"

#include "ui/kit/animation_ticker.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/painting.h"
#include "ui/kit/restyle.h"

#include <QPainter>

#include <cmath>

ProgressLine::ProgressLine(QWidget *parent) : QWidget(parent), m_ticker(new AnimationTicker(this))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_ticker, &AnimationTicker::tick, this, [this](double elapsedMs) {
        // Elapsed time becomes a fraction of one sweep: 2100 ms / 1400 is 1.5, which wraps to 0.5.
        m_phase = std::fmod(elapsedMs / kSweepMs, 1.0);
        update();
    });
    Restyle::follow(this, [this]() { update(); });
}

void ProgressLine::setRunning(bool running)
{
    // Asking again for the current state must not throw a running sweep back to its start.
    if (running == m_running)
        return;
    m_running = running;
    m_phase = 0;
    if (running)
        m_ticker->start();
    else
        m_ticker->stop();
    update();
}

void ProgressLine::paintEvent(QPaintEvent *)
{
    if (!m_running)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect());
    p.fillRect(track, Painting::withAlpha(ClmColors::accent, 0.18));
    // A segment a third of the width, entering from the left and leaving
    // at the right.
    const double w = track.width();
    const double segment = w / 3;
    // With a width of 300 the segment is 100 and runs from -100 to 300, so both ends of the sweep
    // are out of sight and the wrap does not show.
    const double left = -segment + m_phase * (w + segment);
    p.fillRect(QRectF(left, 0, segment, track.height()) & track, ClmColors::accent);
}
