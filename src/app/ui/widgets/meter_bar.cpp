/*
 * Draws a rounded track and, over it, a fill as wide as the value's share of the bar. Both colours
 * come from callbacks run while painting, so a style change needs no more than a repaint.
 */
#include "ui/widgets/meter_bar.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/restyle.h"

#include <QPainter>

#include <algorithm>

MeterBar::MeterBar(int height, Colour fill, QWidget *parent, Colour track)
    : QWidget(parent), m_fill(std::move(fill)), m_track(std::move(track))
{
    if (!m_track)
        m_track = []() { return ClmColors::border; };
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Restyle::follow(this, [this]() { update(); });
}

void MeterBar::setValue(double value)
{
    value = std::clamp(value, 0.0, 1.0);
    // Compared after clamping, so going from 1.0 to 1.2 causes no repaint.
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void MeterBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF r = rect();
    const qreal radius = r.height() / 2;
    p.setBrush(m_track());
    p.drawRoundedRect(r, radius, radius);
    if (m_value > 0) {
        // An empty fill callback means the accent colour. On a bar 200 wide and 6 high, a value of
        // 0.01 would give a width of 2; it is raised to 6, which draws a circle.
        p.setBrush(m_fill ? m_fill() : ClmColors::accent);
        p.drawRoundedRect(QRectF(r.left(), r.top(), std::max(r.height(), r.width() * m_value), r.height()), radius, radius);
    }
}
