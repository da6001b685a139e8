/*
 * Passes each paint event to the stored function, which must not be empty, since calling it would
 * throw.
 */
#include "ui/kit/painted_widget.h"

#include <QPainter>

PaintedWidget::PaintedWidget(PaintFunction paint, QWidget *parent) : QWidget(parent), m_paint(std::move(paint))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PaintedWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    m_paint(p, rect());
}
