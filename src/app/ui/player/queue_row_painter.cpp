/*
 * Draws a queue row and reports where its buttons are. Both paint() and buttons() take their
 * rectangles from layout(), so a button is hit exactly where it is drawn, and a change of geometry
 * belongs there alone. Whether the entry is current, its title and its artist come from the
 * model's roles at paint time; the painter itself holds no state.
 */
#include "ui/player/queue_row_painter.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/player/queue_model.h"
#include "ui/widgets/player_style.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kLeft = 16;
constexpr int kRight = 8;
constexpr int kSpacing = 14;
constexpr int kCircle = 34;
constexpr int kButton = 40;
constexpr int kGlyph = 24;

void paintGlyph(QPainter &painter, const QRect &button, Icons::Name name, const QColor &color)
{
    const QRectF glyph(QPointF(button.center()) - QPointF(kGlyph / 2.0 - 0.5, kGlyph / 2.0 - 0.5), QSizeF(kGlyph, kGlyph));
    Icons::paint(painter, glyph, name, color);
}
} // namespace

// Places the buttons from the right edge and gives the texts what remains. The +1 terms are there
// because QRect's right() and center() count the last pixel inclusively. For a row of 400 by 64 at
// the origin the circle starts at 16, 15, the handle at 352, 12, remove at 298 and play at 244,
// and the texts run from 64 with a width of 166. Below a row width of 234 nothing is left for
// them, and qMax keeps the width at 0.
QueueRowPainter::Layout QueueRowPainter::layout(const QRect &row)
{
    Layout l;
    const int midY = row.center().y();
    l.circle = QRect(row.left() + kLeft, midY - kCircle / 2 + 1, kCircle, kCircle);
    l.handle = QRect(row.right() + 1 - kRight - kButton, midY - kButton / 2 + 1, kButton, kButton);
    l.remove = l.handle.translated(-(kButton + kSpacing), 0);
    l.play = l.remove.translated(-(kButton + kSpacing), 0);
    const int textLeft = l.circle.right() + 1 + kSpacing;
    l.texts = QRect(textLeft, row.top(), qMax(0, l.play.left() - kSpacing - textLeft), row.height());
    return l;
}

QFont QueueRowPainter::titleFont(bool current) { return PlayerStyle::font(15, current ? QFont::Bold : QFont::Medium); }

QColor QueueRowPainter::titleInk(bool current) { return current ? ClmColors::accent : ClmColors::fg; }

QColor QueueRowPainter::circleFill(bool current) { return current ? ClmColors::accent : ClmColors::elevated; }

void QueueRowPainter::paint(QPainter &painter, const Row &row) const
{
    const bool current = row.index.data(QueueModel::CurrentRole).toBool();
    const Layout l = layout(row.rect);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(Qt::NoPen);
    painter.setBrush(circleFill(current));
    painter.drawEllipse(QRectF(l.circle).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(current ? ClmColors::accentInk : ClmColors::fg);
    painter.setFont(PlayerStyle::font(13, current ? QFont::Bold : QFont::DemiBold));
    // The number is the row plus one, so an entry shows its new place once it has moved.
    painter.drawText(l.circle, Qt::AlignCenter, QString::number(row.index.row() + 1));

    const QFont title = titleFont(current);
    const QFont artist = PlayerStyle::font(12);
    const QFontMetrics tm(title);
    const QFontMetrics am(artist);
    // Title and artist are centred as one block with 2 pixels between them. With font heights of
    // 20 and 16, the block is 38 high and starts at 13 in a 64 pixel row, which leaves 13 below.
    const int block = tm.height() + 2 + am.height();
    const int top = l.texts.center().y() + 1 - block / 2;
    const QRect titleRect(l.texts.left(), top, l.texts.width(), tm.height());
    const QRect artistRect(l.texts.left(), top + tm.height() + 2, l.texts.width(), am.height());
    painter.setFont(title);
    painter.setPen(titleInk(current));
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     tm.elidedText(row.index.data(Qt::DisplayRole).toString(), Qt::ElideRight, l.texts.width()));
    painter.setFont(artist);
    painter.setPen(ClmColors::muted);
    painter.drawText(artistRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     am.elidedText(row.index.data(QueueModel::ArtistRole).toString(), Qt::ElideRight, l.texts.width()));

    paintGlyph(painter, l.play, Icons::Play, current ? ClmColors::accent : ClmColors::fg);
    paintGlyph(painter, l.remove, Icons::Close, ClmColors::muted);
    paintGlyph(painter, l.handle, Icons::DragHandle, ClmColors::muted);
}

// The index is not used, so each row has the same three buttons. The ids come back to the screen
// in its button handler, and only the handle has the last field set.
QList<ListRowButton> QueueRowPainter::buttons(const QModelIndex &, const QRect &rect) const
{
    const Layout l = layout(rect);
    return {
        ListRowButton{Play, l.play, {}, false},
        ListRowButton{Remove, l.remove, {}, false},
        ListRowButton{Handle, l.handle, {}, true},
    };
}
