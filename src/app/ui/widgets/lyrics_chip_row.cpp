/*
 * Wraps child widgets into centred rows without a QLayout. One routine, place, serves both
 * measuring and moving, so the height promised to the parent layout matches the rows later
 * applied. Adding a chip, resizing or calling relayout runs it with apply set.
 */
#include "ui/widgets/lyrics_chip_row.h"

LyricsChipRow::LyricsChipRow(QWidget *parent, int gap) : QWidget(parent), m_gap(gap)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void LyricsChipRow::addChip(QWidget *chip)
{
    chip->setParent(this);
    m_chips.append(chip);
    relayout();
}

void LyricsChipRow::relayout()
{
    updateGeometry();
    place(width(), true);
}

QSize LyricsChipRow::sizeHint() const
{
    int w = 0;
    for (QWidget *chip : m_chips)
        w += chip->sizeHint().width() + m_gap;
    // w still holds one trailing gap, taken off here and floored at 0 for an empty row. Chips of
    // 50 and 60 with gap 8 sum to 126, giving 118.
    return {qMax(0, w - m_gap), heightForWidth(qMax(1, w))};
}

QSize LyricsChipRow::minimumSizeHint() const
{
    int w = 0;
    for (QWidget *chip : m_chips)
        w = qMax(w, chip->sizeHint().width());
    return {w, 0};
}

void LyricsChipRow::resizeEvent(QResizeEvent *) { place(width(), true); }

int LyricsChipRow::place(int width, bool apply) const
{
    // Split into rows first, then centre each row.
    QList<QList<QWidget *>> rows(1);
    QList<int> widths(1, 0);
    for (QWidget *chip : m_chips) {
        const int w = chip->sizeHint().width();
        // A row's first chip is taken even when wider than the width, so no row stays empty ahead
        // of it.
        if (!rows.last().isEmpty() && widths.last() + m_gap + w > width) {
            rows.append(QList<QWidget *>());
            widths.append(0);
        }
        widths.last() += (rows.last().isEmpty() ? 0 : m_gap) + w;
        rows.last().append(chip);
    }
    int y = 0;
    for (int r = 0; r < rows.size(); ++r) {
        int x = qMax(0, (width - widths.at(r)) / 2);
        int rowHeight = 0;
        for (QWidget *chip : rows.at(r)) {
            const QSize s = chip->sizeHint();
            if (apply)
                chip->setGeometry(x, y, s.width(), s.height());
            x += s.width() + m_gap;
            rowHeight = qMax(rowHeight, s.height());
        }
        y += rowHeight + (r + 1 < rows.size() ? m_gap : 0);
    }
    return y;
}
