/*
 * Draws a scan's progress as a filled part of a track, or as a moving segment while no progress is
 * known. setProgress() and the show and hide events all lead to updateTicker(), which runs the
 * ticker only while there is a sweep to see. Each tick stores a phase that paintEvent() turns into
 * the segment's place.
 */
#include "ui/local/local_scan_bar.h"

#include "ui/kit/animation_ticker.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/painting.h"

#include <QPainter>

#include <cmath>

LocalScanBar::LocalScanBar(QWidget *parent) : QWidget(parent), m_ticker(new AnimationTicker(this))
{
    setObjectName(QStringLiteral("scanProgress"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ticker->setView(this);
    connect(m_ticker, &AnimationTicker::tick, this, [this](double elapsedMs) {
        // The phase wraps at 1 for each sweep: 2100 ms / 1400 is 1.5, which leaves 0.5.
        m_phase = std::fmod(elapsedMs / kSweepMs, 1.0);
        update();
    });
}

void LocalScanBar::setProgress(double progress)
{
    progress = qBound(0.0, progress, 1.0);
    if (progress == m_progress)
        return;
    m_progress = progress;
    updateTicker();
    update();
}

void LocalScanBar::updateTicker()
{
    const bool sweep = isVisible() && !isDeterminate();
    if (sweep && !m_ticker->isActive())
        m_ticker->start();
    else if (!sweep && m_ticker->isActive())
        m_ticker->stop();
}

void LocalScanBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateTicker();
}

void LocalScanBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    updateTicker();
}

void LocalScanBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRectF track = QRectF(rect());
    p.fillRect(track, Painting::withAlpha(ClmColors::accent, 0.18));
    if (isDeterminate()) {
        p.fillRect(QRectF(0, 0, track.width() * m_progress, track.height()), ClmColors::accent);
        return;
    }
    const double w = track.width();
    const double segment = w / 3;
    // The segment starts just outside the left edge and ends just outside the right one. At a
    // width of 300 it is 100 wide and goes from -100 to 300.
    const double left = -segment + m_phase * (w + segment);
    p.fillRect(QRectF(left, 0, segment, track.height()) & track, ClmColors::accent);
}
