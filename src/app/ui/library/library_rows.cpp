/*
 * Keeps the rows of one library list and draws each as a card with its controls. The geometry
 * comes from one function, layout(), which both paint() and buttons() call with the row's kind and
 * rectangle, so what is drawn and what can be clicked stay in step. The painter reads the whole
 * row from the model instead of going through roles. A cover that is not there yet is drawn as a
 * placeholder, and coverReady() has the rows concerned painted again.
 */
#include "ui/library/library_rows.h"

#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/row_covers.h"
#include "ui/kit/painting.h"
#include "ui/widgets/player_style.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kButton = 40;
constexpr int kGap = 8;
constexpr QRgb kHeart = 0xFFE11D48;

using Kind = LibraryRow::Kind;

// Gives a pointer into the model's own list, good only until the rows change, so use it at once
// and don't keep it. It is null for an index of another model type, a proxy included, and for a
// row out of range.
const LibraryRow *rowOf(const QModelIndex &index)
{
    const auto *model = qobject_cast<const LibraryRowsModel *>(index.model());
    return model && model->isValidRow(index.row()) ? &model->at(index.row()) : nullptr;
}

QRect centred(int left, int midY, int side) { return QRect(left, midY - side / 2, side, side); }

} // namespace

LibraryRowsModel::LibraryRowsModel(QObject *parent) : QAbstractListModel(parent) {}

void LibraryRowsModel::setRows(QList<LibraryRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Returning early on an equal state lets a caller run over the whole list and still repaint only
// the rows that changed.
void LibraryRowsModel::setSelected(int row, bool selected)
{
    if (!isValidRow(row) || m_rows[row].selected == selected)
        return;
    m_rows[row].selected = selected;
    Q_EMIT dataChanged(index(row), index(row));
}

void LibraryRowsModel::coverReady(const QString &url)
{
    // Doesn't stop at the first match, because several rows can share one cover, such as tracks of
    // the same album.
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).cover == url)
            Q_EMIT dataChanged(index(i), index(i));
    }
}

int LibraryRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant LibraryRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !isValidRow(index.row()))
        return {};
    // The roles serve only the title, for plain display and for screen readers. The other fields
    // reach the painter through rowOf().
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_rows.at(index.row()).title;
    return {};
}

// Works inward from both ends: `left` and `right` move past each control as it is placed, and the
// texts get what remains. Rectangles a kind has no use for stay default-constructed and so
// invalid, which paint() and buttons() test for. A favourite in a row of 400 by 68 has its card
// from x = 8 to 391, play at 344, the checkbox at 14, the heart at 302, the cover at 258, and
// texts from 52 with a width of 194.
LibraryRowPainter::Layout LibraryRowPainter::layout(Kind kind, const QRect &rect)
{
    Layout l;
    l.card = rect.adjusted(8, 3, -8, -3);
    // QRect counts its last pixel as inside, so its right edge and centre fall one short. A card
    // from y = 3 to 64 gives a centre of 33, and the added one makes it 34.
    const int midY = l.card.center().y() + 1;
    int left = l.card.left() + 12;
    int right = l.card.right() + 1 - 8;
    l.play = centred(right - kButton, midY, kButton);
    right = l.play.left() - 2;
    switch (kind) {
    case Kind::Favorite:
        l.check = centred(left - 6, midY, 32);
        left = l.check.right() + 1 + 6;
        l.heart = centred(right - kButton, midY, kButton);
        right = l.heart.left() - 4;
        l.cover = centred(right - 40, midY, 40);
        right = l.cover.left() - 12;
        break;
    case Kind::Playlist:
        l.lead = centred(left, midY, 40);
        left = l.lead.right() + 1 + 14;
        l.menu = centred(right - kButton, midY, kButton);
        right = l.menu.left() - 4;
        break;
    case Kind::Album:
        l.lead = centred(left, midY, 48);
        left = l.lead.right() + 1 + 14;
        break;
    }
    // In a very narrow row the controls can pass each other; the width then stops at 0 instead of
    // going negative.
    l.texts = QRect(left, l.card.top(), qMax(0, right - left), l.card.height());
    return l;
}

void LibraryRowPainter::setToolTips(QString play, QString select, QString unfavorite, QString menu)
{
    m_playTip = std::move(play);
    m_selectTip = std::move(select);
    m_unfavoriteTip = std::move(unfavorite);
    m_menuTip = std::move(menu);
}

void LibraryRowPainter::paintCover(QPainter &painter, const QRect &box, const QString &url, const QString &letter) const
{
    const QPainterPath shape = Painting::roundedRect(QRectF(box), 8);
    // The covers object is held weakly and may be gone. That case, an empty address and an image
    // that is still null all fall through to the placeholder below.
    const QImage image = m_covers && !url.isEmpty() ? m_covers->image(url) : QImage();
    if (!image.isNull()) {
        Painting::drawImageFilling(painter, shape, image);
        return;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(ClmColors::secondary);
    painter.drawPath(shape);
    const QColor ink = ClmColors::legible(ClmColors::fg, ClmColors::secondary);
    // Favourites pass no letter and so get the note; albums pass one and get the letter tile.
    if (letter.isEmpty()) {
        Icons::paintCentred(painter, box, Icons::MusicNote, ink, 20);
        return;
    }
    painter.setFont(PlayerStyle::font(18, QFont::Bold));
    painter.setPen(ink);
    painter.drawText(box, Qt::AlignCenter, letter);
}

void LibraryRowPainter::paint(QPainter &painter, const Row &row) const
{
    const LibraryRow *data = rowOf(row.index);
    if (!data)
        return;
    const LibraryRow &r = *data;
    const Layout l = layout(r.kind, row.rect);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor muted = ClmColors::mutedInk();
    const QColor accent = ClmColors::legible(ClmColors::accent, ClmColors::card);

    const QPainterPath card = Painting::roundedRect(QRectF(l.card), 14);
    painter.fillPath(card, ClmColors::card);
    // Two different selections meet here: `r.selected` is the tick kept in the model,
    // `row.selected` comes from the list. Their tints are laid over one another, so a ticked row
    // still shows that it is hovered or selected in the list.
    if (r.selected)
        painter.fillPath(card, Painting::withAlpha(ClmColors::accent, 0.10));
    if (row.hovered || row.selected)
        painter.fillPath(card, Painting::withAlpha(ClmColors::fg, row.selected ? 0.07 : 0.04));

    if (l.check.isValid())
        Icons::paintTickBox(painter, l.check, r.selected, muted);
    if (r.kind == Kind::Playlist) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ClmColors::secondary);
        painter.drawEllipse(QRectF(l.lead));
        Icons::paintCentred(painter, l.lead, Icons::Queue, ClmColors::legible(ClmColors::fg, ClmColors::secondary), 22);
    } else if (r.kind == Kind::Album) {
        paintCover(painter, l.lead, r.cover, r.letter);
    } else {
        paintCover(painter, l.cover, r.cover, QString());
    }

    const QFont titleFont = PlayerStyle::font(15, QFont::Medium);
    const QFont subFont = PlayerStyle::font(12);
    const QFontMetrics tm(titleFont);
    const QFontMetrics sm(subFont);
    // Both lines are centred as one block with 2 pixels between them. With heights of 20 and 16
    // the block is 38, and around a middle of 34 it starts at y = 15.
    const int block = tm.height() + 2 + sm.height();
    const int top = l.texts.center().y() + 1 - block / 2;
    painter.setFont(titleFont);
    painter.setPen(ClmColors::fg);
    painter.drawText(QRect(l.texts.left(), top, l.texts.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     tm.elidedText(r.title, Qt::ElideRight, l.texts.width()));
    painter.setFont(subFont);
    painter.setPen(muted);
    painter.drawText(QRect(l.texts.left(), top + tm.height() + 2, l.texts.width(), sm.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, sm.elidedText(r.subtitle, Qt::ElideRight, l.texts.width()));

    if (l.heart.isValid())
        Icons::paintCentred(painter, l.heart, Icons::Heart, QColor::fromRgba(kHeart), 22);
    if (l.menu.isValid())
        Icons::paintCentred(painter, l.menu, Icons::More, muted, 22);
    Icons::paintCentred(painter, l.play, r.kind == Kind::Favorite ? Icons::Play : Icons::PlayCircle, accent, r.kind == Kind::Favorite ? 24 : 28);
}

// Must use the same layout as paint(), or clicks would miss the drawn icons. The ids are those of
// the Button enum, which the screen compares with the number it gets from the list's buttonClicked
// signal. Play is added for each kind, the others only where the layout gave them a place.
QList<ListRowButton> LibraryRowPainter::buttons(const QModelIndex &index, const QRect &rect) const
{
    const LibraryRow *data = rowOf(index);
    if (!data)
        return {};
    const Layout l = layout(data->kind, rect);
    QList<ListRowButton> out;
    if (l.check.isValid())
        out.append(ListRowButton{Check, l.check, m_selectTip, false});
    if (l.heart.isValid())
        out.append(ListRowButton{Heart, l.heart, m_unfavoriteTip, false});
    if (l.menu.isValid())
        out.append(ListRowButton{Menu, l.menu, m_menuTip, false});
    out.append(ListRowButton{Play, l.play, m_playTip, false});
    return out;
}
