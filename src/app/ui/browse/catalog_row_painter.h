#pragma once
#include "ui/kit/list_row_painter.h"

#include <QRect>
#include <QString>

struct CatalogRow;
class RowCovers;

// Paints the rows of a catalogue page (see CatalogRow) and places their
// buttons. Colours and fonts are read while painting.
class CatalogRowPainter : public ListRowPainter {
public:
    // Where song rows with a cover box get their pictures (not owned; null:
    // every box shows its note).
    void setCovers(RowCovers *covers) { m_covers = covers; }

    // The ids of the painted buttons, as VirtualList::buttonClicked reports them.
    enum Button { Check = 1, Play = 2, Link = 3, Action = 4 };

    static constexpr int kSideMargin = 8;

    // The tooltips of the buttons, in the UI language.
    void setToolTips(QString play, QString select)
    {
        m_playTip = std::move(play);
        m_selectTip = std::move(select);
    }

    void paint(QPainter &painter, const Row &row) const override;
    QList<ListRowButton> buttons(const QModelIndex &index, const QRect &rect) const override;

    struct Layout {
        QRect check;   // the checkbox's button (songs that are selectable)
        QRect lead;    // the circle, tile, number or mark before the texts
        QRect texts;   // title and subtitle
        QRect trailing; // the duration text
        QRect cover;   // a song's cover box
        QRect play;    // the play button (or the chevron's place)
        QRect action;  // a heading's action text
    };
    static Layout layout(const CatalogRow &row, const QRect &rect);

private:
    RowCovers *m_covers = nullptr;
    QString m_playTip;
    QString m_selectTip;
};
