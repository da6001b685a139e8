#pragma once
#include "ui/kit/list_row_painter.h"

#include <QColor>
#include <QRect>

class RowCovers;

// Paints the cards of the community playlists list: the cover (or a tinted
// square with a note), the title with a badge for a featured playlist, the
// owner line and the description, a play button and a heart (a small
// spinner while its like request runs); and the footer row's spinner.
// Every text is drawn as plain text.
class CommunityCardPainter : public ListRowPainter {
public:
    enum Button { Play = 1, Like = 2 };

    static constexpr int kRowHeight = 104;
    static constexpr int kCover = 64;
    static constexpr int kButton = 40;
    static constexpr int kSpinner = 20;
    // Featured cards' border and badge, and a liked heart.
    static QColor gold() { return QColor::fromRgba(0xFFFFDD77); }
    static QColor heartRed() { return QColor::fromRgba(0xFFFF5A79); }

    struct Layout {
        QRect card;
        QRect cover;
        QRect texts;
        QRect play;
        QRect like;
    };
    static Layout layout(const QRect &rect);
    // Where the footer row's spinner turns.
    static QRect footerSpinner(const QRect &rect);

    // Not owned; null: every card shows the placeholder.
    void setCovers(RowCovers *covers) { m_covers = covers; }
    // The spinners' turn, 0..1.
    void setTurn(double turn) { m_turn = turn; }

    void paint(QPainter &painter, const Row &row) const override;
    QList<ListRowButton> buttons(const QModelIndex &index, const QRect &rect) const override;

    static void paintSpinner(QPainter &painter, const QRectF &box, double turn, const QColor &color);

private:
    RowCovers *m_covers = nullptr;
    double m_turn = 0;
};
