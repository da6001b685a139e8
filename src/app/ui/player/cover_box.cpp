/*
 * Fits a cover into whatever room the widget has. The setters and resizeEvent() end in place(),
 * which takes its geometry from square() and hands it to the content and to the underlay behind
 * it. paintEvent() draws the shadow from the same square, so cover and shadow stay together.
 */
#include "ui/player/cover_box.h"

#include "ui/kit/painting.h"
#include "ui/widgets/gyro_parallax_cover.h"

#include <QPainter>

#include <algorithm>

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

void CoverBox::setUnderlay(QWidget *underlay)
{
    m_underlay = underlay;
    if (underlay) {
        underlay->setParent(this);
        // The underlay reaches past the square, so without this it would take presses meant for
        // the box.
        underlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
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
    // A 400 by 500 box with a shadow and a limit of 360 gives min(400, 476, 360) = 360, placed at
    // x 20 and y (500 - 24 - 360) / 2 = 58.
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
    const QRect sq = square();
    if (m_content)
        m_content->setGeometry(sq);
    if (m_underlay) {
        // As much room as the box has around the square on its narrowest
        // side, up to kUnderlayRoom.
        const int room = std::max(0, std::min({kUnderlayRoom, sq.left(), sq.top(), width() - sq.right() - 1,
                                       height() - sq.bottom() - 1}));
        m_underlay->setGeometry(sq.adjusted(-room, -room, room, room));
        if (auto *cover = qobject_cast<GyroParallaxCover *>(m_underlay.data()))
            cover->setGlowRoom(room);
        // Lowered on each pass, so it stays beneath the content whichever of the two was set
        // first.
        m_underlay->lower();
    }
}
