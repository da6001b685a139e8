/*
 * Paints one library row from the model's roles and reports where its two buttons lie. layout() is
 * the single source of geometry: paint() draws into its rectangles and buttons() hands out the
 * same ones, so a click lands on what is seen. The colours and the title font follow the selected
 * and current marks, which are read afresh at each paint.
 */
#include "ui/local/local_media_row_painter.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/painting.h"
#include "ui/local/local_media_model.h"
#include "ui/widgets/player_style.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kLeft = 8;
constexpr int kRight = 8;
constexpr int kSpacing = 12;
constexpr int kCheck = 32;
constexpr int kTile = 40;
constexpr int kButton = 40;
constexpr int kBox = 18;


void paintCheckbox(QPainter &painter, const QRect &area, bool checked)
{
    Icons::paintTickBox(painter, area, checked, ClmColors::mutedInk());
}
} // namespace

// QRect::right() is the last pixel inside, hence the + 1 before each gap. For a row of 600 x 64 at
// 0,0, midY is 31; the checkbox starts at 8,16, the tile at 48,12 and the play button at 552,12.
// The texts start at 100 and get 552 - 12 - 100 = 440 pixels. On a very narrow row their width
// stops at 0 instead of going negative.
LocalMediaRowPainter::Layout LocalMediaRowPainter::layout(const QRect &row)
{
    Layout l;
    const int midY = row.center().y();
    l.check = QRect(row.left() + kLeft, midY - kCheck / 2 + 1, kCheck, kCheck);
    l.tile = QRect(l.check.right() + 1 + 8, midY - kTile / 2 + 1, kTile, kTile);
    l.play = QRect(row.right() + 1 - kRight - kButton, midY - kButton / 2 + 1, kButton, kButton);
    const int textLeft = l.tile.right() + 1 + kSpacing;
    l.texts = QRect(textLeft, row.top(), qMax(0, l.play.left() - kSpacing - textLeft), row.height());
    return l;
}

QFont LocalMediaRowPainter::titleFont(bool current) { return PlayerStyle::font(15, current ? QFont::Bold : QFont::Medium); }

QColor LocalMediaRowPainter::titleInk(bool current) { return current ? ClmColors::accent : ClmColors::fg; }

// Selection wins over current, so a row that is both gets the accent wash. The invalid colour
// means no wash, and paint() tests for it before filling.
QColor LocalMediaRowPainter::background(bool selected, bool current)
{
    if (selected)
        return Painting::withAlpha(ClmColors::accent, 0.08);
    if (current)
        return Painting::withAlpha(ClmColors::elevated, 0.55);
    return {};
}

void LocalMediaRowPainter::paint(QPainter &painter, const Row &row) const
{
    const QModelIndex &index = row.index;
    const bool selected = index.data(LocalMediaModel::SelectedRole).toBool();
    const bool current = index.data(LocalMediaModel::CurrentRole).toBool();
    const bool playing = index.data(LocalMediaModel::PlayingRole).toBool();
    const bool video = index.data(LocalMediaModel::VideoRole).toBool();
    const Layout l = layout(row.rect);
    painter.setRenderHint(QPainter::Antialiasing);

    const QColor wash = background(selected, current);
    if (wash.isValid())
        painter.fillRect(row.rect, wash);
    // The divider takes the lowest pixel line of the row; a lifted row and the last one go
    // without.
    if (!row.lifted && !index.data(LocalMediaModel::LastRole).toBool())
        painter.fillRect(QRect(row.rect.left(), row.rect.bottom(), row.rect.width(), 1), Painting::withAlpha(ClmColors::border, 0.55));

    paintCheckbox(painter, l.check, selected);

    // The tile: a dark gradient of its own for video and for audio.
    const QList<QColor> shades = video ? QList<QColor>{QColor(0x2b, 0x1d, 0x3f), QColor(0x12, 0x0d, 0x1c)}
                                       : QList<QColor>{QColor(0x1b, 0x2c, 0x3a), QColor(0x0c, 0x14, 0x1b)};
    // Without this the rounded tile would get an outline in whatever pen was set before.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Painting::linearGradient(l.tile.topLeft(), l.tile.bottomRight(), shades));
    painter.drawRoundedRect(QRectF(l.tile), 10, 10);
    Icons::paintCentred(painter, l.tile, video ? Icons::Movie : Icons::MusicNote, current ? ClmColors::accent : ClmColors::mutedInk(), 22);

    const QFont title = titleFont(current);
    const QFont sub = PlayerStyle::font(12);
    const QFontMetrics tm(title);
    const QFontMetrics sm(sub);
    // Both lines are centred as one block with a 2 pixel gap. With heights of 18 and 15 the block
    // is 35, so in a 64 pixel row at 0 the title starts at 32 - 17 = 15 and the subtitle at 35.
    const int block = tm.height() + 2 + sm.height();
    const int top = l.texts.center().y() + 1 - block / 2;
    painter.setFont(title);
    painter.setPen(titleInk(current));
    painter.drawText(QRect(l.texts.left(), top, l.texts.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     tm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, l.texts.width()));
    painter.setFont(sub);
    painter.setPen(ClmColors::mutedInk());
    painter.drawText(QRect(l.texts.left(), top + tm.height() + 2, l.texts.width(), sm.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     sm.elidedText(index.data(LocalMediaModel::SubtitleRole).toString(), Qt::ElideRight, l.texts.width()));

    Icons::paintCentred(painter, l.play, playing ? Icons::PauseCircle : Icons::PlayCircle, current ? ClmColors::accent : ClmColors::fg, 28);
}

// The ids are the Button values that the page compares against when a button is clicked.
QList<ListRowButton> LocalMediaRowPainter::buttons(const QModelIndex &, const QRect &rect) const
{
    const Layout l = layout(rect);
    return {
        ListRowButton{Check, l.check, {}, false},
        ListRowButton{Play, l.play, m_playToolTip, false},
    };
}
