/*
 * Draws one row of the community list, either a card or the footer's spinner, and reports where
 * the card's buttons can be pressed. Painting and hit testing both take their rects from layout(),
 * which depends on the row rect alone, so a button is pressed where it is drawn. The card contents
 * come straight from CommunityCardsModel, not through data(). The cover source and the spinner
 * turn are set from outside, and a new turn shows at the next repaint.
 */
#include "ui/library/community_card_painter.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/painting.h"
#include "ui/kit/row_covers.h"
#include "ui/library/community_cards_model.h"
#include "ui/widgets/player_style.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kSide = 8;
constexpr int kGap = 12;
constexpr int kPad = 14;
constexpr int kBadge = 16;

// Null for an invalid index or one of another model; paint() then draws nothing and buttons()
// returns an empty list.
const CommunityCardsModel *modelOf(const QModelIndex &index) { return qobject_cast<const CommunityCardsModel *>(index.model()); }
} // namespace

// Works inward from both ends and gives the texts what is left. For a 600 by 104 rect at the
// origin the card spans x 8 to 591, the cover starts at 22, the heart at 542 and play at 498, so
// the texts start at 98 and are 388 wide.
CommunityCardPainter::Layout CommunityCardPainter::layout(const QRect &rect)
{
    Layout l;
    l.card = rect.adjusted(kSide, 5, -kSide, -5);
    const int midY = l.card.center().y();
    // center() rounds down when the height is even, and the added 1 makes up for it: the card
    // spans y 5 to 98, midY is 51 and the cover starts at 20, which leaves 15 pixels above and
    // below.
    l.cover = QRect(l.card.left() + kPad, midY - kCover / 2 + 1, kCover, kCover);
    // right() is the last pixel inside the rect, hence the 1: 591 + 1 - 10 puts the heart's outer
    // edge at 582.
    const int right = l.card.right() + 1 - 10;
    l.like = QRect(right - kButton, midY - kButton / 2 + 1, kButton, kButton);
    l.play = QRect(l.like.left() - 4 - kButton, l.like.top(), kButton, kButton);
    const int left = l.cover.right() + 1 + kGap;
    // In a row too narrow for its buttons the width becomes 0, not negative.
    l.texts = QRect(left, l.card.top() + 8, qMax(0, l.play.left() - kGap - left), l.card.height() - 16);
    return l;
}

QRect CommunityCardPainter::footerSpinner(const QRect &rect)
{
    return QRect(rect.center().x() - kSpinner / 2, rect.center().y() - kSpinner / 2, kSpinner, kSpinner);
}

void CommunityCardPainter::paintSpinner(QPainter &painter, const QRectF &box, double turn, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 2.5 wide pen falls outside the ellipse, so the inset of 2 keeps the stroke
    // within the box.
    const QRectF r = box.adjusted(2, 2, -2, -2);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Painting::withAlpha(color, 0.18), 2.5));
    painter.drawEllipse(r);
    QPen arc(color, 2.5);
    arc.setCapStyle(Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The 90
    // moves the start to twelve and the minus signs make it run clockwise: a turn of 0.25 gives
    // -1440 + 1440 = 0, which is three o'clock.
    painter.drawArc(r, int(-turn * 360 * 16) + 90 * 16, -100 * 16);
    painter.restore();
}

void CommunityCardPainter::paint(QPainter &painter, const Row &row) const
{
    const CommunityCardsModel *model = modelOf(row.index);
    if (!model)
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const int r = row.index.row();
    if (model->isFooter(r)) {
        paintSpinner(painter, footerSpinner(row.rect), m_turn, ClmColors::legible(ClmColors::accent, ClmColors::bg, ClmColors::kLargeRatio));
        return;
    }
    if (!model->isCard(r))
        return;
    const CommunityCard &c = model->card(r);
    const Layout l = layout(row.rect);
    const QColor muted = ClmColors::mutedInk();

    // The card: a gold edge for a featured playlist.
    const QPainterPath card = Painting::roundedRect(QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5), 16);
    painter.fillPath(card, ClmColors::card);
    if (row.hovered || row.selected)
        painter.fillPath(card, Painting::withAlpha(ClmColors::fg, row.selected ? 0.07 : 0.04));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(c.featured ? QPen(gold(), 1.4) : QPen(ClmColors::border, 1));
    painter.drawPath(card);

    // The cover, or the placeholder.
    const QPainterPath coverShape = Painting::roundedRect(QRectF(l.cover), 10);
    // No cover source, an empty URL and a null image from the source all lead to the placeholder.
    const QImage image = m_covers && !c.cover.isEmpty() ? m_covers->image(c.cover) : QImage();
    if (!image.isNull()) {
        Painting::drawImageFilling(painter, coverShape, image);
    } else {
        painter.fillPath(coverShape, ClmColors::card);
        painter.fillPath(coverShape, Painting::withAlpha(ClmColors::accent, 0.25));
        Icons::paintCentred(painter, l.cover, Icons::MusicNote, ClmColors::legible(ClmColors::accent, ClmColors::card, ClmColors::kLargeRatio), 28);
    }

    // Title (with the badge), owner line, description: one line each.
    const QFont titleFont = PlayerStyle::font(15, QFont::DemiBold);
    const QFont metaFont = PlayerStyle::font(12, QFont::Medium);
    const QFont descFont = PlayerStyle::font(12);
    const QFontMetrics tm(titleFont);
    const QFontMetrics mm(metaFont);
    const QFontMetrics dm(descFont);
    const bool hasDesc = !c.description.isEmpty();
    // The lines are centred as one block, so a card without a description leaves no hole for it.
    // With line heights of 20, 16 and 16 the block is 57 high and starts 28 above the middle.
    const int block = tm.height() + 3 + mm.height() + (hasDesc ? 2 + dm.height() : 0);
    int y = l.texts.center().y() + 1 - block / 2;
    // Held back from the title's width so that the badge, drawn 6 pixels after the elided text,
    // still fits in the text column.
    const int badgeRoom = c.featured ? kBadge + 6 : 0;
    const QString title = tm.elidedText(c.title, Qt::ElideRight, qMax(0, l.texts.width() - badgeRoom));
    painter.setFont(titleFont);
    painter.setPen(ClmColors::fg);
    painter.drawText(QRect(l.texts.left(), y, l.texts.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title);
    if (c.featured) {
        const int x = l.texts.left() + tm.horizontalAdvance(title) + 6;
        Icons::paintCentred(painter, QRect(x, y + (tm.height() - kBadge) / 2, kBadge, kBadge), Icons::Verified,
                            ClmColors::legible(gold(), ClmColors::card, 1.6), kBadge);
    }
    y += tm.height() + 3;
    painter.setFont(metaFont);
    painter.setPen(muted);
    painter.drawText(QRect(l.texts.left(), y, l.texts.width(), mm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     mm.elidedText(c.meta, Qt::ElideRight, l.texts.width()));
    if (hasDesc) {
        y += mm.height() + 2;
        painter.setFont(descFont);
        painter.setPen(muted);
        painter.drawText(QRect(l.texts.left(), y, l.texts.width(), dm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         dm.elidedText(c.description, Qt::ElideRight, l.texts.width()));
    }

    // The tonal play button, then the heart or the spinner.
    const QColor accentInk = ClmColors::legible(ClmColors::accent, ClmColors::card, ClmColors::kLargeRatio);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Painting::withAlpha(ClmColors::accent, 0.16));
    painter.drawEllipse(QRectF(l.play).adjusted(2, 2, -2, -2));
    Icons::paintCentred(painter, l.play, Icons::Play, accentInk, 22);
    if (c.pending) {
        // The spinner has to stay inside the heart's rect, because that is the part of a pending
        // card the screen repaints on a tick.
        paintSpinner(painter, QRectF(l.like.center().x() - kSpinner / 2.0 + 0.5, l.like.center().y() - kSpinner / 2.0 + 0.5, kSpinner, kSpinner),
                     m_turn, accentInk);
    } else if (c.liked) {
        Icons::paintCentred(painter, l.like, Icons::Heart, ClmColors::legible(heartRed(), ClmColors::card, ClmColors::kLargeRatio), 22);
    } else {
        Icons::paintCentred(painter, l.like, Icons::HeartOutline, muted, 22);
    }
}

QList<ListRowButton> CommunityCardPainter::buttons(const QModelIndex &index, const QRect &rect) const
{
    const CommunityCardsModel *model = modelOf(index);
    // The footer has no buttons, and card() needs a valid card row, so isCard() is asked first.
    if (!model || !model->isCard(index.row()))
        return {};
    const CommunityCard &c = model->card(index.row());
    const Layout l = layout(rect);
    // While its request runs the spinner stands in the heart's place; a tap
    // there still lands on the button (and does nothing), not on the card.
    return {{Play, l.play, QStringLiteral("Play")}, {Like, l.like, c.liked ? QStringLiteral("Unlike") : QStringLiteral("Like")}};
}
