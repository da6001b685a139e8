/*
 * Paints a rounded rectangle in two colours set from outside, repainting when either changes.
 */
#include "ui/account/tint_box.h"

#include <QPainter>

TintBox::TintBox(QWidget *parent) : QWidget(parent) {}

void TintBox::setColors(const QColor &fill, const QColor &outline)
{
    if (fill == m_fill && outline == m_outline)
        return;
    m_fill = fill;
    m_outline = outline;
    update();
}

void TintBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_outline, 1));
    p.setBrush(m_fill);
    // The half-pixel inset keeps the 1 px outline fully inside the widget instead of clipping its
    // outer half.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}
