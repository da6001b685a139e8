/*
 * Draws a compact button from an optional glyph, an optional text and a count badge. The setters
 * store a value and ask for a repaint, and those that change the size also call updateGeometry().
 * sizeHint() and paintEvent() add up glyph, gap and text in the same way, so a change to one needs
 * the same change in the other.
 */
#include "ui/widgets/clm_button.h"

#include "ui/widgets/button_keys.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/painting.h"
#include "ui/kit/restyle.h"

#include <QKeyEvent>
#include <QPainter>

namespace {
// Pixels between glyph and text, used only when both are present.
constexpr int kGap = 6;
}

ClmButton::ClmButton(QWidget *parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab but not by a click, so the focus ring does not appear after a mouse press.
    setFocusPolicy(Qt::TabFocus);
    // Layouts hold the button to exactly its size hint, which is why size changes must be
    // announced with updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A copy: a later setFont() on the widget changes the badge's font but not the label's, which
    // needs setTextFont().
    m_textFont = font();
    // The badge's default colours come from the palette: a restyle repaints.
    Restyle::follow(this, [this]() { update(); });
}

ClmButton::ClmButton(Icons::Name glyph, QWidget *parent) : ClmButton(parent) { m_glyph = glyph; }

void ClmButton::setGlyph(std::optional<Icons::Name> glyph)
{
    if (m_glyph == glyph)
        return;
    m_glyph = glyph;
    updateGeometry();
    update();
}

void ClmButton::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void ClmButton::setGlyphSize(int pixels)
{
    if (m_glyphSize == pixels)
        return;
    m_glyphSize = pixels;
    updateGeometry();
    update();
}

void ClmButton::setTextFont(const QFont &font)
{
    m_textFont = font;
    updateGeometry();
    update();
}

void ClmButton::setFill(const QColor &fill)
{
    if (m_fill == fill)
        return;
    m_fill = fill;
    update();
}

void ClmButton::setPadding(int pixels)
{
    m_padding = pixels;
    updateGeometry();
    update();
}

void ClmButton::setBadge(std::optional<int> count)
{
    // No count removes the badge, while a count of 0 still shows. The badge takes no part in the
    // size hint, so a repaint is enough.
    if (m_badge == count)
        return;
    m_badge = count;
    update();
}

void ClmButton::setBadgeColors(const QColor &background, const QColor &foreground)
{
    // An invalid colour brings back the palette's accent colours when painting.
    m_badgeBackground = background;
    m_badgeForeground = foreground;
    update();
}

QSize ClmButton::sizeHint() const
{
    int w = 0;
    int h = 0;
    if (m_glyph) {
        w = m_glyphSize;
        h = m_glyphSize;
    }
    if (!text().isEmpty()) {
        const QFontMetrics metrics(m_textFont);
        if (w > 0)
            w += kGap;
        w += metrics.horizontalAdvance(text());
        h = qMax(h, metrics.height());
    }
    // With a glyph of 20, a text of 50 by 18 and a padding of 8, the width is 20 + 6 + 50 + 16 =
    // 92 and the height 20 + 16 = 36.
    return {w + 2 * m_padding, h + 2 * m_padding};
}

void ClmButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ClmButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ClmButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Without text the shape is a circle across the shorter side; with text it is a pill with
    // fully rounded ends.
    const bool round = text().isEmpty();
    const QPainterPath shape = round ? [&] {
        QPainterPath path;
        const qreal d = qMin(area.width(), area.height());
        path.addEllipse(QRectF(area.center() - QPointF(d / 2, d / 2), QSizeF(d, d)));
        return path;
    }()
                                     : Painting::roundedRect(area, area.height() / 2);
    const QColor ink = m_color.isValid() ? m_color : palette().color(QPalette::ButtonText);
    if (m_fill.isValid()) {
        QColor fill = m_fill;
        // Pressed wins over hovered, since the pointer is normally over the button during a press.
        if (isDown())
            fill = fill.darker(115);
        else if (m_hovered)
            fill = fill.lighter(108);
        p.fillPath(shape, fill);
    } else if (isDown() || m_hovered) {
        // Without a fill of its own the button shows a light wash of its ink, twice as strong
        // while pressed.
        p.fillPath(shape, Painting::withAlpha(ink, isDown() ? 0.16 : 0.08));
    }
    // The keyboard focus shows as a ring around the button.
    if (hasFocus()) {
        p.setPen(QPen(ClmColors::legible(ClmColors::accent, ClmColors::bg, ClmColors::kLargeRatio), 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
    // Set after the background and focus ring, so only the glyph and text fade.
    if (!isEnabled())
        p.setOpacity(0.38);

    const QFontMetrics metrics(m_textFont);
    const int textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const int contentWidth = (m_glyph ? m_glyphSize : 0) + (m_glyph && textWidth ? kGap : 0) + textWidth;
    qreal x = (width() - contentWidth) / 2.0;
    QRectF glyphRect;
    if (m_glyph) {
        glyphRect = QRectF(x, (height() - m_glyphSize) / 2.0, m_glyphSize, m_glyphSize);
        Icons::paint(p, glyphRect, *m_glyph, ink);
        x += m_glyphSize + (textWidth ? kGap : 0);
    }
    if (textWidth) {
        p.setFont(m_textFont);
        p.setPen(ink);
        p.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
    // The badge hangs on the glyph's corner, so a button with text alone shows none.
    if (m_badge && m_glyph) {
        const QString label = QString::number(*m_badge);
        QFont f = font();
        f.setPixelSize(9);
        f.setBold(true);
        const QFontMetrics bm(f);
        const qreal bh = 14;
        // Never narrower than it is high: a label 5 wide gives a circle of 14, one 11 wide a pill
        // of 19.
        const qreal bw = qMax(bh, qreal(bm.horizontalAdvance(label)) + 8);
        // Centres the badge 1 pixel left of the glyph's right edge and 2 below its top, whatever
        // the badge's width.
        const QRectF badgeRect(glyphRect.right() - bw / 2 - 1, glyphRect.top() - bh / 2 + 2, bw, bh);
        // The badge stays at full strength on a disabled button.
        p.setOpacity(1);
        p.fillPath(Painting::roundedRect(badgeRect, bh / 2),
                   m_badgeBackground.isValid() ? m_badgeBackground : ClmColors::accent);
        p.setFont(f);
        p.setPen(m_badgeForeground.isValid() ? m_badgeForeground : ClmColors::accentInk);
        p.drawText(badgeRect, Qt::AlignCenter, label);
    }
}

void ClmButton::keyPressEvent(QKeyEvent *event)
{
    if (!pressOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}
