/*
 * Lays out, paints and finds the buttons of one catalogue row at a time. Both `paint` and
 * `buttons` look the row up through `rowOf` and then ask `layout` for its rectangles, so what is
 * drawn and what can be clicked stay in the same place as long as geometry is changed in `layout`
 * alone. A part the row lacks keeps a default, invalid rectangle, and the other two methods test
 * `isValid()` to skip it. The one position worked out elsewhere is the subtitle link: `linkRect`
 * repeats the arithmetic of `twoLines` and must change with it.
 */
#include "ui/browse/catalog_row_painter.h"

#include "ui/browse/catalog_rows_model.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/painting.h"
#include "ui/kit/row_covers.h"
#include "ui/widgets/player_style.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {
// Pixel sizes used by `layout`. `kLeft` and `kRight` are insets inside the row, added to the
// `kSideMargin` already taken off both ends.
constexpr int kLeft = 12;
constexpr int kRight = 8;
constexpr int kSpacing = 12;
// Side of the circle, tile or mark before the texts, and also of a song's cover box.
constexpr int kLead = 40;
constexpr int kButton = 40;
constexpr int kCheck = 32;
constexpr int kGlyph = 24;
// Width kept for a song's number whatever its digits, so titles in a numbered list start at the
// same x.
constexpr int kNumber = 28;
constexpr int kDuration = 48;

using Kind = CatalogRow::Kind;

// Gives null when the index comes from another kind of model (a proxy included) or its row is out
// of range; callers then paint nothing and offer no buttons. The pointer leads into the model's
// own list, so it must not be kept past a change of the rows.
const CatalogRow *rowOf(const QModelIndex &index)
{
    const auto *model = qobject_cast<const CatalogRowsModel *>(index.model());
    return model && model->isValidRow(index.row()) ? &model->at(index.row()) : nullptr;
}


// Title over subtitle, centred as a block in `box`. The subtitle's own rect
// (for the link) is returned through `subtitleRect`.
void twoLines(QPainter &painter, const QRect &box, const QString &title, const QString &subtitle, const QColor &titleInk,
              const QColor &subtitleInk, bool underline, QRect *subtitleRect = nullptr)
{
    const QFont titleFont = PlayerStyle::font(15, QFont::Medium);
    QFont subFont = PlayerStyle::font(12);
    subFont.setUnderline(underline);
    const QFontMetrics tm(titleFont);
    const QFontMetrics sm(subFont);
    const bool hasSub = !subtitle.isEmpty();
    // Without a subtitle the block is the title alone, which then sits in the middle. With line
    // heights of 18 and 15 the block is 18 + 2 + 15 = 35; in a box from y 0 to 59 the centre is
    // 29, so the title starts at 29 + 1 - 17 = 13 and the subtitle at 33.
    const int block = tm.height() + (hasSub ? 2 + sm.height() : 0);
    const int top = box.center().y() + 1 - block / 2;
    painter.setFont(titleFont);
    painter.setPen(titleInk);
    painter.drawText(QRect(box.left(), top, box.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     tm.elidedText(title, Qt::ElideRight, box.width()));
    if (!hasSub)
        return;
    const QString shown = sm.elidedText(subtitle, Qt::ElideRight, box.width());
    // Only as wide as the text that is shown, plus two pixels, and never wider than the box, so
    // the blank space after a short subtitle is not part of it.
    const QRect subRect(box.left(), top + tm.height() + 2, qMin(box.width(), sm.horizontalAdvance(shown) + 2), sm.height());
    painter.setFont(subFont);
    painter.setPen(subtitleInk);
    painter.drawText(QRect(box.left(), subRect.top(), box.width(), sm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     shown);
    if (subtitleRect)
        *subtitleRect = subRect;
}

// Must use the same fonts, gap and rounding as `twoLines`, or the clickable area drifts off the
// painted subtitle. It grows the line by 4 pixels above and below: a subtitle drawn from y 33 with
// height 15 gives a link from y 29 with height 23. It assumes a subtitle that is not empty, which
// `buttons` checks first.
QRect linkRect(const CatalogRow &row, const QRect &texts)
{
    // Where twoLines puts the subtitle, without painting.
    const QFontMetrics tm(PlayerStyle::font(15, QFont::Medium));
    const QFontMetrics sm(PlayerStyle::font(12));
    const int block = tm.height() + 2 + sm.height();
    const int top = texts.center().y() + 1 - block / 2 + tm.height() + 2;
    const QString shown = sm.elidedText(row.subtitle, Qt::ElideRight, texts.width());
    return QRect(texts.left(), top - 4, qMin(texts.width(), sm.horizontalAdvance(shown) + 2), sm.height() + 8);
}
} // namespace

// Works inwards from both ends: `left` and `right` are the edges of the space still free, each
// part present moves one of them, and the texts get the rest. For a song with play button, cover
// and duration in a 600 by 60 row at the origin, the free space starts as 20 to 584; the play
// button takes 544 to 583, the cover 498 to 537 and the duration 438 to 485, which leaves the
// texts ending before 432.
CatalogRowPainter::Layout CatalogRowPainter::layout(const CatalogRow &row, const QRect &rect)
{
    Layout l;
    const QRect r = rect.adjusted(kSideMargin, 0, -kSideMargin, 0);
    const int midY = r.center().y();
    int left = r.left() + kLeft;
    // `QRect::right()` is the last pixel inside the rectangle, so 1 is added to make `right` an
    // exclusive edge. The same + 1 appears wherever `left` is moved past a part.
    int right = r.right() + 1 - kRight;
    switch (row.kind) {
    case Kind::Heading: {
        if (!row.action.isEmpty()) {
            const QFontMetrics fm(PlayerStyle::font(14, QFont::DemiBold));
            // The action is as wide as its text plus 12 pixels on each side, which also enlarges
            // the area to click. It is shifted 6 pixels down to line up with the heading's text,
            // which `paint` lowers too.
            const int w = fm.horizontalAdvance(row.action) + 24;
            l.action = QRect(right - w, midY - 18 + 6, w, 36);
        }
        // Headings return here because their texts end at the action, not at the edge that the
        // other kinds share below.
        l.texts = QRect(left, r.top(), qMax(0, (l.action.isValid() ? l.action.left() - kSpacing : right) - left), r.height());
        return l;
    }
    case Kind::Song:
        if (row.selectable) {
            // Starts 4 pixels before the usual left edge and leaves 4 after it: with `left` at 20
            // the box covers 16 to 47 and the next part starts at 52.
            l.check = QRect(left - 4, midY - kCheck / 2 + 1, kCheck, kCheck);
            left = l.check.right() + 1 + 4;
        }
        if (!row.leading.isEmpty()) {
            l.lead = QRect(left, r.top(), kNumber, r.height());
            left = l.lead.right() + 1 + 6;
        }
        // The parts at the end are placed from right to left, so this order makes them read
        // duration, cover, play button. A part that is missing leaves its space to the texts.
        if (row.playable) {
            l.play = QRect(right - kButton, midY - kButton / 2 + 1, kButton, kButton);
            right = l.play.left() - 6;
        }
        if (row.coverBox) {
            l.cover = QRect(right - kLead, midY - kLead / 2 + 1, kLead, kLead);
            right = l.cover.left() - kSpacing;
        }
        if (!row.trailing.isEmpty()) {
            l.trailing = QRect(right - kDuration, r.top(), kDuration, r.height());
            right = l.trailing.left() - 6;
        }
        break;
    case Kind::Artist:
    case Kind::Album:
    case Kind::Timeline:
        l.lead = QRect(left, midY - kLead / 2 + 1, kLead, kLead);
        left = l.lead.right() + 1 + kSpacing;
        // Artists and albums both reserve this square, even when it only holds a chevron, so
        // having a rectangle here does not mean there is a button; `buttons` decides that.
        if (row.kind != Kind::Timeline) {
            l.play = QRect(right - kButton, midY - kButton / 2 + 1, kButton, kButton);
            right = l.play.left() - 6;
        }
        break;
    case Kind::Note:
        break;
    }
    // In a row too narrow for its parts the free width would go negative; it is held at 0.
    l.texts = QRect(left, r.top(), qMax(0, right - left), r.height());
    return l;
}

// Every kind but a song is finished inside the switch. The order of painting matters for songs:
// card, hover mark, selection tint, then the contents on top.
void CatalogRowPainter::paint(QPainter &painter, const Row &row) const
{
    const CatalogRow *data = rowOf(row.index);
    if (!data)
        return;
    const CatalogRow &c = *data;
    const Layout l = layout(c, row.rect);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor muted = ClmColors::mutedInk();

    switch (c.kind) {
    case Kind::Heading: {
        // A heading starts with a capital even when its text is a word that
        // also follows counts ("songs" in "12 songs").
        QString title = c.title;
        // Works on a copy, so the model's title, which is also what `data` reports, keeps its
        // lower-case letter.
        if (!title.isEmpty() && title.at(0).isLower())
            title[0] = title.at(0).toUpper();
        const QFont font = Fonts::display(18, title);
        const QFontMetrics fm(font);
        painter.setFont(font);
        painter.setPen(ClmColors::fg);
        // Headings sit low in their row, close to what they head.
        const QRect text = l.texts.adjusted(0, 12, 0, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fm.elidedText(title, Qt::ElideRight, text.width()));
        if (l.action.isValid()) {
            painter.setFont(PlayerStyle::font(14, QFont::DemiBold));
            painter.setPen(c.actionEnabled ? ClmColors::legible(ClmColors::accent, ClmColors::bg) : muted);
            painter.drawText(l.action, Qt::AlignCenter | Qt::TextSingleLine, c.action);
        }
        return;
    }
    case Kind::Note: {
        painter.setFont(PlayerStyle::font(14));
        painter.setPen(muted);
        const QFontMetrics fm(painter.font());
        painter.drawText(l.texts, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, fm.elidedText(c.title, Qt::ElideRight, l.texts.width()));
        return;
    }
    case Kind::Artist: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Painting::withAlpha(ClmColors::accent, 0.18));
        painter.drawEllipse(QRectF(l.lead).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setFont(PlayerStyle::font(16, QFont::Bold));
        // The circle was filled with no pen, and text is drawn with the pen, so one must be set
        // again before the letter.
        painter.setPen(ClmColors::fg);
        painter.drawText(l.lead, Qt::AlignCenter, c.leading);
        twoLines(painter, l.texts, c.title, c.subtitle, ClmColors::fg, muted, false);
        Icons::paintCentred(painter, l.play, Icons::ChevronRight, muted, kGlyph);
        return;
    }
    case Kind::Album: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ClmColors::elevated);
        painter.drawPath(Painting::roundedRect(QRectF(l.lead), 10));
        Icons::paintCentred(painter, l.lead, Icons::Album, muted, 22);
        twoLines(painter, l.texts, c.title, c.subtitle, ClmColors::fg, muted, false);
        // The action's text is not drawn on an album; being non-empty only picks the play icon
        // over the chevron. A disabled action still shows the icon, in the muted ink, but
        // `buttons` offers nothing to click.
        if (!c.action.isEmpty())
            Icons::paintCentred(painter, l.play, Icons::PlayCircle, c.actionEnabled ? ClmColors::legible(ClmColors::accent, ClmColors::bg) : muted, 28);
        else
            Icons::paintCentred(painter, l.play, Icons::ChevronRight, muted, kGlyph);
        return;
    }
    case Kind::Timeline: {
        Icons::paintCentred(painter, l.lead, Icons::Timeline, muted, 22);
        const QFont titleFont = PlayerStyle::font(13, QFont::Medium);
        const QFont dateFont = PlayerStyle::font(12);
        const QFontMetrics tm(titleFont);
        const QFontMetrics dm(dateFont);
        // Up to two lines of title, then the date.
        QStringList lines;
        // `QTextLayout` breaks the title at the width of the texts. The line width has to be set
        // before the line's start and length are read, as it decides where the line ends.
        QTextLayout text(c.title, titleFont);
        text.beginLayout();
        for (int i = 0; i < 2; ++i) {
            QTextLine line = text.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(l.texts.width());
            lines.append(c.title.mid(line.textStart(), line.textLength()).trimmed());
            // When text is left over after the second line, that line is replaced by the whole
            // remainder of the title, elided, so the cut shows as an ellipsis instead of the title
            // just stopping.
            if (i == 1 && line.textStart() + line.textLength() < c.title.size())
                lines.last() = tm.elidedText(c.title.mid(line.textStart()), Qt::ElideRight, l.texts.width());
        }
        text.endLayout();
        // Counts the lines really made, so a title of one line and its date are centred as a
        // smaller block.
        const int block = int(lines.size()) * tm.height() + (c.subtitle.isEmpty() ? 0 : 2 + dm.height());
        int top = l.texts.center().y() + 1 - block / 2;
        painter.setFont(titleFont);
        painter.setPen(ClmColors::fg);
        for (const QString &line : std::as_const(lines)) {
            painter.drawText(QRect(l.texts.left(), top, l.texts.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            top += tm.height();
        }
        if (!c.subtitle.isEmpty()) {
            painter.setFont(dateFont);
            painter.setPen(muted);
            painter.drawText(QRect(l.texts.left(), top + 2, l.texts.width(), dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             dm.elidedText(c.subtitle, Qt::ElideRight, l.texts.width()));
        }
        return;
    }
    // Songs leave the switch and are painted below.
    case Kind::Song:
        break;
    }

    // A song.
    if (c.card) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ClmColors::card);
        // The 3 pixels off the top and bottom leave a gap of 6 between the cards of neighbouring
        // rows; a row 60 high gets a card 54 high.
        const QPainterPath card = Painting::roundedRect(QRectF(row.rect).adjusted(kSideMargin, 3, -kSideMargin, -3), 14);
        painter.drawPath(card);
        // The card covers the list's hover and current-row marks: show them on it.
        if (row.hovered || row.selected)
            painter.fillPath(card, Painting::withAlpha(ClmColors::fg, row.selected ? 0.08 : 0.05));
    }
    // `c.selected` is the tick kept in the model, while `row.selected` above is the list's current
    // row; a row can have both. The tint is drawn after the card and reaches a little beyond it,
    // so it stays visible around the edge.
    if (c.selected) {
        const QRectF mark = QRectF(row.rect).adjusted(4, 2, -4, -2);
        painter.fillPath(Painting::roundedRect(mark, 14), Painting::withAlpha(ClmColors::accent, 0.14));
    }
    if (l.check.isValid())
        Icons::paintTickBox(painter, l.check, c.selected, muted);
    if (l.lead.isValid()) {
        painter.setFont(PlayerStyle::font(13));
        painter.setPen(muted);
        painter.drawText(l.lead, Qt::AlignCenter, c.leading);
    }
    const QColor link = ClmColors::legible(ClmColors::accent, ClmColors::bg);
    twoLines(painter, l.texts, c.title, c.subtitle, ClmColors::fg, c.subtitleLink ? link : muted,
             c.subtitleLink && row.hoveredButton == Link);
    if (l.trailing.isValid()) {
        painter.setFont(PlayerStyle::font(12));
        painter.setPen(muted);
        painter.drawText(l.trailing, Qt::AlignRight | Qt::AlignVCenter, c.trailing);
    }
    if (l.cover.isValid()) {
        const QPainterPath box = Painting::roundedRect(QRectF(l.cover), 8);
        // With no cover source, or a null image for this path, the box falls back to the note.
        const QImage picture = m_covers ? m_covers->image(c.cover) : QImage();
        if (picture.isNull()) {
            painter.fillPath(box, ClmColors::secondary);
            Icons::paintCentred(painter, l.cover, Icons::MusicNote, ClmColors::legible(ClmColors::fg, ClmColors::secondary, ClmColors::kLargeRatio), 20);
        } else {
            Painting::drawImageFilling(painter, box, picture);
        }
    }
    if (l.play.isValid())
        Icons::paintCentred(painter, l.play, Icons::Play, link, kGlyph);
}

// Lists only what can be clicked now, with rectangles from the same `layout` that `paint` uses.
// The ids are those of `Button`. Artist, note and timeline rows have none, so an artist's chevron
// is just a picture.
QList<ListRowButton> CatalogRowPainter::buttons(const QModelIndex &index, const QRect &rect) const
{
    const CatalogRow *data = rowOf(index);
    if (!data)
        return {};
    const CatalogRow &c = *data;
    const Layout l = layout(c, rect);
    QList<ListRowButton> out;
    switch (c.kind) {
    case Kind::Heading:
        if (l.action.isValid() && c.actionEnabled)
            out.append(ListRowButton{Action, l.action, {}, false});
        break;
    case Kind::Album:
        if (!c.action.isEmpty() && c.actionEnabled)
            out.append(ListRowButton{Play, l.play, m_playTip, false});
        break;
    case Kind::Song:
        if (l.check.isValid())
            out.append(ListRowButton{Check, l.check, m_selectTip, false});
        // An empty subtitle is left out because `linkRect` would still return a small rectangle
        // for it.
        if (c.subtitleLink && !c.subtitle.isEmpty())
            out.append(ListRowButton{Link, linkRect(c, l.texts), {}, false});
        if (l.play.isValid())
            out.append(ListRowButton{Play, l.play, m_playTip, false});
        break;
    default:
        break;
    }
    return out;
}
