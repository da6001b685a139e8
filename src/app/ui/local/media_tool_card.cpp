/*
 * Paints a whole clickable row by hand, from back to front: the box, the tinted square with its
 * icon, two lines of text and the chevron. Entering and leaving only flip m_hover and ask for a
 * repaint, while every position is worked out from the current size in paintEvent(). Clicks, the
 * pressed state and focus come from QAbstractButton.
 */
#include "ui/local/media_tool_card.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/painting.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kHeight = 76;
constexpr int kSquare = 44;
constexpr int kPad = 16;
constexpr int kRadius = 16;
} // namespace

MediaToolCard::MediaToolCard(Icons::Name icon, const QString &title, const QString &subtitle, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon), m_title(title), m_subtitle(subtitle)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // The title is painted and never set as the button's text, so screen readers have to be given
    // it here.
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MediaToolCard::sizeHint() const { return QSize(480, kHeight); }
QSize MediaToolCard::minimumSizeHint() const { return QSize(240, kHeight); }

void MediaToolCard::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MediaToolCard::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MediaToolCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(hasFocus() ? ClmColors::accent : ClmColors::border, hasFocus() ? 2 : 1));
    p.setBrush(enabled && (m_hover || isDown()) ? ClmColors::elevated : ClmColors::card);
    p.drawRoundedRect(box, kRadius, kRadius);
    // Set after the box is drawn, so a disabled card keeps a box of full strength and only its
    // content fades.
    p.setOpacity(enabled ? 1.0 : 0.45);

    // At the height of 76 the square starts 16 from the top, the same as its distance from the
    // left edge.
    const QRectF square(kPad, (height() - kSquare) / 2.0, kSquare, kSquare);
    p.setPen(Qt::NoPen);
    p.setBrush(Painting::withAlpha(ClmColors::accent, 0.16));
    p.drawRoundedRect(square, 12, 12);
    Icons::paint(p, square.adjusted(10, 10, -10, -10), m_icon, ClmColors::accent);

    const qreal textLeft = square.right() + 14;
    const qreal chevron = 24;
    const qreal textRight = width() - kPad - (enabled ? chevron + 8 : 0);
    // At 480 wide the text starts at 74 and ends at 432, which leaves 358, or 390 on a disabled
    // card without its chevron. The lower bound of 0 keeps a very narrow card from giving a
    // negative width.
    const qreal textWidth = qMax<qreal>(0, textRight - textLeft);
    QFont titleFont = Fonts::font(Fonts::text(), 15);
    titleFont.setWeight(QFont::DemiBold);
    QFont subFont = Fonts::font(Fonts::text(), 12);
    const QFontMetricsF tm(titleFont);
    const QFontMetricsF sm(subFont);
    const qreal block = tm.height() + 4 + sm.height();
    // Both lines and the gap of 4 are centred as one block.
    const qreal top = (height() - block) / 2.0;
    p.setFont(titleFont);
    p.setPen(ClmColors::fg);
    p.drawText(QRectF(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(m_title, Qt::ElideRight, textWidth));
    p.setFont(subFont);
    p.setPen(ClmColors::mutedInk());
    p.drawText(QRectF(textLeft, top + tm.height() + 4, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               sm.elidedText(m_subtitle, Qt::ElideRight, textWidth));

    if (enabled)
        Icons::paint(p, QRectF(width() - kPad - chevron, (height() - chevron) / 2.0, chevron, chevron), Icons::ChevronRight,
                     ClmColors::mutedInk());
}
