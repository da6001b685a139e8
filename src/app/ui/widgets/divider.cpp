/*
 * Paints a one-pixel-high line across its whole width.
 */
#include "ui/widgets/divider.h"

#include "ui/kit/clm_colors.h"

#include <QPainter>

Divider::Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

void Divider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), ClmColors::border);
}
