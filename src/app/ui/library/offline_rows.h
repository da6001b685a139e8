#pragma once
#include "domain/cache/cache_entry.h"
#include "ui/kit/list_row_painter.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <functional>

class RowCovers;

// One row of the cached-tracks list: a cached track on its own card, or a
// muted line (nothing cached yet, or the status of the last cache job).
struct OfflineRow {
    enum class Kind { Entry, Note, Status };
    Kind kind = Kind::Note;
    CacheEntry entry;
    QString title;
    QString line1;
    QString line2;
    // The cover when it is a web address, else empty (the note box shows).
    QString cover;
    bool selecting = false;
    bool selected = false;
};

class OfflineRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit OfflineRowsModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    void setRows(QList<OfflineRow> rows);
    const QList<OfflineRow> &rows() const { return m_rows; }
    const OfflineRow &at(int row) const { return m_rows.at(row); }
    bool isValidRow(int row) const { return row >= 0 && row < m_rows.size(); }
    // Ticks the entry rows for which `selected` holds; repaints the changed ones.
    void updateSelection(bool selecting, const std::function<bool(qint64 id)> &selected);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<OfflineRow> m_rows;
};

// Paints the rows of OfflineRowsModel: check box (while selecting), cover,
// title over two muted lines, and a more button at the end.
class OfflineRowPainter : public ListRowPainter {
public:
    enum Button { Check = 1, More = 2 };
    static constexpr int kRowHeight = 84;

    void setCovers(RowCovers *covers) { m_covers = covers; }
    void setToolTips(QString select, QString more)
    {
        m_selectTip = std::move(select);
        m_moreTip = std::move(more);
    }

    struct Layout {
        QRect card;
        QRect check;
        QRect cover;
        QRect texts;
        QRect more;
    };
    static Layout layout(const OfflineRow &row, const QRect &rect);

    void paint(QPainter &painter, const Row &row) const override;
    QList<ListRowButton> buttons(const QModelIndex &index, const QRect &rect) const override;

private:
    RowCovers *m_covers = nullptr;
    QString m_selectTip;
    QString m_moreTip;
};
