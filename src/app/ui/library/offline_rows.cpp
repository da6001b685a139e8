/*
 * Turns a list of OfflineRow values into a one-column Qt model and draws each row by hand. The
 * page replaces the rows as a whole or changes their ticks in place, and the model tells the view
 * which of the two happened. The painter looks each row up again through its index, then derives
 * every rectangle from one layout function. Painting and the clickable button areas both go
 * through that function, so what is drawn and what reacts to a click stay in line.
 */
#include "ui/library/offline_rows.h"

#include "ui/kit/clm_colors.h"
#include "ui/kit/icons.h"
#include "ui/kit/painting.h"
#include "ui/kit/row_covers.h"
#include "ui/widgets/player_style.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kSide = 16; // in line with the cards above the list
constexpr int kGap = 4;
constexpr int kCheck = 32;
constexpr int kCover = 44;
constexpr int kButton = 40;

// Null when the index belongs to another model type or its row is out of range, so callers must
// test the result. The pointer reaches into the model's list and holds only until the rows are
// next replaced.
const OfflineRow *rowOf(const QModelIndex &index)
{
    const auto *model = qobject_cast<const OfflineRowsModel *>(index.model());
    return model && model->isValidRow(index.row()) ? &model->at(index.row()) : nullptr;
}
} // namespace

void OfflineRowsModel::setRows(QList<OfflineRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Ticks change in place, without a model reset, and the predicate is asked once per entry row.
// Note and status rows are passed over, since their entry holds no real id.
void OfflineRowsModel::updateSelection(bool selecting, const std::function<bool(qint64 id)> &selected)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        OfflineRow &r = m_rows[i];
        if (r.kind != OfflineRow::Kind::Entry)
            continue;
        const bool on = selected(r.entry.id);
        // Both flags count: entering selection mode with nothing ticked leaves `selected` false
        // everywhere, yet each row must repaint to make room for its check box.
        if (on == r.selected && selecting == r.selecting)
            continue;
        r.selected = on;
        r.selecting = selecting;
        const QModelIndex at = index(i);
        Q_EMIT dataChanged(at, at);
    }
}

int OfflineRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant OfflineRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !isValidRow(index.row()))
        return {};
    const OfflineRow &r = m_rows.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return r.kind == OfflineRow::Kind::Entry ? r.title + QStringLiteral(", ") + r.line1 : r.title;
    return {};
}

// For a rect of 400 by 84 at the origin the card spans x 16 to 383, the cover starts at 26, the
// texts at 82 with a width of 250, and the more button at 338. While selecting, the check box
// takes x 24 to 55 and pushes cover and texts 34 pixels to the right. `check` stays an invalid
// rect otherwise, which paint and buttons test.
OfflineRowPainter::Layout OfflineRowPainter::layout(const OfflineRow &row, const QRect &rect)
{
    Layout l;
    l.card = rect.adjusted(kSide, kGap, -kSide, -kGap);
    const int midY = l.card.center().y();
    int left = l.card.left() + 10;
    // QRect::right() is the last pixel inside, so one is added to get the edge that widths are
    // counted from.
    int right = l.card.right() + 1 - 6;
    if (row.kind != OfflineRow::Kind::Entry) {
        l.texts = QRect(left, rect.top(), qMax(0, right - left), rect.height());
        return l;
    }
    if (row.selecting) {
        l.check = QRect(left - 2, midY - kCheck / 2 + 1, kCheck, kCheck);
        left = l.check.right() + 1 + 4;
    }
    l.cover = QRect(left, midY - kCover / 2 + 1, kCover, kCover);
    left = l.cover.right() + 1 + 12;
    l.more = QRect(right - kButton, midY - kButton / 2 + 1, kButton, kButton);
    right = l.more.left() - 6;
    l.texts = QRect(left, l.card.top(), qMax(0, right - left), l.card.height());
    return l;
}

void OfflineRowPainter::paint(QPainter &painter, const Row &row) const
{
    const OfflineRow *data = rowOf(row.index);
    if (!data)
        return;
    const OfflineRow &r = *data;
    const Layout l = layout(r, row.rect);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor muted = ClmColors::mutedInk();

    if (r.kind != OfflineRow::Kind::Entry) {
        const QFont font = PlayerStyle::font(r.kind == OfflineRow::Kind::Status ? 13 : 14);
        painter.setFont(font);
        painter.setPen(r.kind == OfflineRow::Kind::Status ? ClmColors::legible(ClmColors::accent, ClmColors::bg) : muted);
        const QFontMetrics fm(font);
        painter.drawText(l.texts, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fm.elidedText(r.title, Qt::ElideRight, l.texts.width()));
        return;
    }

    // The card: tinted and outlined in the accent while selected.
    const QPainterPath card = Painting::roundedRect(QRectF(l.card).adjusted(0.5, 0.5, -0.5, -0.5), 14);
    painter.setPen(QPen(r.selected ? ClmColors::accent : ClmColors::border, 1));
    painter.setBrush(r.selected ? Painting::withAlpha(ClmColors::accent, 0.10) : ClmColors::card);
    painter.drawPath(card);
    // `r.selected` is the tick kept in the model, while `row.selected` comes from the list with
    // the paint request; a row can have either without the other.
    if (row.hovered || row.selected)
        painter.fillPath(card, Painting::withAlpha(ClmColors::fg, row.selected ? 0.06 : 0.04));

    if (l.check.isValid())
        Icons::paintTickBox(painter, l.check, r.selected, muted);

    const QPainterPath box = Painting::roundedRect(QRectF(l.cover), 8);
    const QImage picture = m_covers && !r.cover.isEmpty() ? m_covers->image(r.cover) : QImage();
    if (picture.isNull()) {
        painter.fillPath(box, ClmColors::elevated);
        Icons::paintCentred(painter, l.cover, Icons::MusicNote, muted, 22);
    } else {
        Painting::drawImageFilling(painter, box, picture);
    }

    // Title over two muted lines, centred as a block.
    const QFont titleFont = PlayerStyle::font(15, QFont::Medium);
    const QFont subFont = PlayerStyle::font(12);
    const QFontMetrics tm(titleFont);
    const QFontMetrics sm(subFont);
    const int lineHeight = qRound(sm.height() * 1.2);
    // The block is the title height, a gap of 2 and two line heights; half of it is taken off the
    // middle to find the first line's top.
    const int block = tm.height() + 2 + 2 * lineHeight;
    int top = l.texts.center().y() + 1 - block / 2;
    const int w = l.texts.width();
    painter.setFont(titleFont);
    painter.setPen(ClmColors::fg);
    painter.drawText(QRect(l.texts.left(), top, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     tm.elidedText(r.title, Qt::ElideRight, w));
    top += tm.height() + 2;
    painter.setFont(subFont);
    painter.setPen(muted);
    for (const QString &line : {r.line1, r.line2}) {
        painter.drawText(QRect(l.texts.left(), top, w, lineHeight), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         sm.elidedText(line, Qt::ElideRight, w));
        top += lineHeight;
    }
    Icons::paintCentred(painter, l.more, Icons::More, muted, 22);
}

QList<ListRowButton> OfflineRowPainter::buttons(const QModelIndex &index, const QRect &rect) const
{
    const OfflineRow *data = rowOf(index);
    if (!data || data->kind != OfflineRow::Kind::Entry)
        return {};
    const Layout l = layout(*data, rect);
    QList<ListRowButton> out;
    if (l.check.isValid())
        out.append(ListRowButton{Check, l.check, m_selectTip, false});
    out.append(ListRowButton{More, l.more, m_moreTip, false});
    return out;
}
