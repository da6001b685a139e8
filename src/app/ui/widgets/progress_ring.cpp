/*
 * Draws a faint circle with a bright arc whose angle follows the ticker. Showing the widget starts
 * the ticker and hiding it stops it, so callers only control visibility.
 */
#include "ui/widgets/progress_ring.h"

#include "ui/kit/animation_ticker.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/painting.h"
#include "ui/kit/restyle.h"

#include <QPainter>

#include <cmath>

ProgressRing::ProgressRing(QWidget *parent) : QWidget(parent), m_ticker(new AnimationTicker(this))
{
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(m_ticker, &AnimationTicker::tick, this, [this](double elapsedMs) {
        m_turn = std::fmod(elapsedMs / kTurnMs, 1.0);
        update();
    });
    Restyle::follow(this, [this]() { update(); });
}

void ProgressRing::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_ticker->start();
}

void ProgressRing::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden ring needs no repaints, so its ticker rests until the next show.
    m_ticker->stop();
}

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset keeps the 3.5 wide pen, half of which falls outside the rectangle, within the
    // widget.
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -4);
    p.setPen(QPen(Painting::withAlpha(ClmColors::accent, 0.18), 3.5));
    p.drawEllipse(r);
    QPen arc(ClmColors::accent, 3.5);
    arc.setCapStyle(Qt::RoundCap);
    p.setPen(arc);
    // Qt counts angles in 1/16 degree, anticlockwise: turn clockwise.
    p.drawArc(r, int(-m_turn * 360 * 16) + 90 * 16, -100 * 16);
}
