#pragma once
#include "ui/kit/list_row_painter.h"

#include <QColor>
#include <QFont>

// How a library item looks in the library page's list: the selection
// checkbox, a 40 x 40 tile with a film or note icon, the title over the
// muted "artist · EXT · folder" line, and the round play button. A selected
// row has an accent wash, the current one an elevated wash; a thin divider
// separates rows. Everything is painted as plain text.
class LocalMediaRowPainter : public ListRowPainter {
public:
    enum Button { Check = 1, Play = 2 };
    static constexpr int kRowHeight = 64;

    struct Layout {
        QRect check;
        QRect tile;
        QRect texts;
        QRect play;
    };
    static Layout layout(const QRect &row);
    static QFont titleFont(bool current);
    static QColor titleInk(bool current);
    // The row's wash: accent 8 % when selected, else elevated 55 % when
    // current, else none (invalid).
    static QColor background(bool selected, bool current);

    void paint(QPainter &painter, const Row &row) const override;
    QList<ListRowButton> buttons(const QModelIndex &index, const QRect &rect) const override;
    // The tool tip of the play button ("Play from here" in the UI language).
    void setPlayToolTip(const QString &text) { m_playToolTip = text; }

private:
    QString m_playToolTip;
};
