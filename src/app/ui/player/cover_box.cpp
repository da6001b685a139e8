#include "ui/player/cover_box.h"

#include "ui/kit/painting.h"

#include <QPainter>

CoverBox::CoverBox(int maxSide, QWidget *parent) : QWidget(parent), m_maxSide(maxSide)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(120);
}

void CoverBox::setContent(QWidget *content)
{
    m_content = content;
    content->setParent(this);
    place();
}

void CoverBox::setShadow(bool on)
{
    if (m_shadow == on)
        return;
    m_shadow = on;
    place();
    update();
}

QRect CoverBox::square() const
{
    // Room is kept below for the shadow, which falls downwards.
    const int room = m_shadow ? kShadowRoom : 0;
    const int side = qMax(0, qMin(qMin(width(), height() - room), m_maxSide));
    return {(width() - side) / 2, (height() - room - side) / 2, side, side};
}

void CoverBox::resizeEvent(QResizeEvent *) { place(); }

void CoverBox::paintEvent(QPaintEvent *)
{
    if (!m_shadow)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Painting::drawShadow(p, Painting::roundedRect(QRectF(square()), 24), QColor(0, 0, 0, 90), 22, QPointF(0, 8));
}

void CoverBox::place()
{
    if (m_content)
        m_content->setGeometry(square());
}
