/*
 * Draws a short text in a pill whose size follows from the text and font, so a new text needs a
 * new layout as well as a repaint.
 */
#include "ui/player/badge_pill.h"

#include "ui/kit/painting.h"
#include "ui/widgets/player_style.h"

#include <QPainter>

BadgePill::BadgePill(const QString &text, QColor tone, double fillAlpha, QColor ink, QWidget *parent)
    : QWidget(parent), m_text(text), m_tone(tone), m_fillAlpha(fillAlpha), m_ink(ink)
{
    m_font = PlayerStyle::font(11, QFont::DemiBold);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BadgePill::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    updateGeometry();
    update();
}

QSize BadgePill::sizeHint() const
{
    const QFontMetrics m(m_font);
    // Leaves 8 pixels at either side and 3 above and below: a text 40 wide asks for 56.
    return {m.horizontalAdvance(m_text) + 16, m.height() + 6};
}

void BadgePill::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel border on whole pixels, so it stays sharp and isn't
    // cut off.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath shape = Painting::roundedRect(r, r.height() / 2);
    p.fillPath(shape, Painting::withAlpha(m_tone, m_fillAlpha));
    p.setPen(QPen(Painting::withAlpha(m_tone, 0.5), 1));
    p.drawPath(shape);
    p.setFont(m_font);
    p.setPen(m_ink);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}
