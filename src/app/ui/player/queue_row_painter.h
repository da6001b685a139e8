#pragma once
#include "ui/kit/list_row_painter.h"

#include <QColor>
#include <QFont>

// How a queue entry looks in the queue editor's list: the numbered circle,
// title and artist, then the play, remove and drag-handle buttons. The
// current entry has an accent circle and a bold accent title.
class QueueRowPainter : public ListRowPainter {
public:
    enum Button { Play = 1, Remove = 2, Handle = 3 };
    static constexpr int kRowHeight = 64;

    struct Layout {
        QRect circle;
        QRect texts;
        QRect play;
        QRect remove;
        QRect handle;
    };
    static Layout layout(const QRect &row);
    static QFont titleFont(bool current);
    static QColor titleInk(bool current);
    static QColor circleFill(bool current);

    void paint(QPainter &painter, const Row &row) const override;
    QList<ListRowButton> buttons(const QModelIndex &index, const QRect &rect) const override;
};
