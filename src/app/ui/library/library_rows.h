#pragma once
#include "ui/kit/list_row_painter.h"
#include "ui/kit/row_covers.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

// One row of a library list: a favourite track, a playlist or an album.
struct LibraryRow {
    enum class Kind { Favorite, Playlist, Album };
    Kind kind = Kind::Favorite;
    QString title;
    QString subtitle;
    // The cover to load (absolute; empty: the placeholder).
    QString cover;
    // Album: the letter of its placeholder.
    QString letter;
    // Favourite: ticked in the selection.
    bool selected = false;
};

// The rows of one library list, for a VirtualList.
class LibraryRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit LibraryRowsModel(QObject *parent = nullptr);

    void setRows(QList<LibraryRow> rows);
    const QList<LibraryRow> &rows() const { return m_rows; }
    const LibraryRow &at(int row) const { return m_rows.at(row); }
    bool isValidRow(int row) const { return row >= 0 && row < m_rows.size(); }
    // Ticks row `row` or not; repaints it when that changed.
    void setSelected(int row, bool selected);
    // Repaints the rows that show `url`.
    void coverReady(const QString &url);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<LibraryRow> m_rows;
};

// Paints the library rows on rounded cards: a favourite as checkbox, title
// over artist, cover, heart and play button; a playlist as a round mark,
// title over its count, a menu and a play button; an album as its cover (or
// a letter tile), title over count and owner, and a play button.
class LibraryRowPainter : public ListRowPainter {
public:
    enum Button { Check = 1, Play = 2, Heart = 3, Menu = 4 };

    explicit LibraryRowPainter(RowCovers *covers) : m_covers(covers) {}

    struct Layout {
        QRect card;
        QRect check;
        QRect lead;  // playlist mark or album cover
        QRect texts;
        QRect cover; // favourite cover
        QRect heart;
        QRect menu;
        QRect play;
    };
    static Layout layout(LibraryRow::Kind kind, const QRect &rect);

    void setToolTips(QString play, QString select, QString unfavorite, QString menu);
    void paint(QPainter &painter, const Row &row) const override;
    QList<ListRowButton> buttons(const QModelIndex &index, const QRect &rect) const override;

private:
    void paintCover(QPainter &painter, const QRect &box, const QString &url, const QString &letter) const;

    QPointer<RowCovers> m_covers;
    QString m_playTip;
    QString m_selectTip;
    QString m_unfavoriteTip;
    QString m_menuTip;
};
