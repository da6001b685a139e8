#pragma once
#include "ui/browse/catalog_row.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>

#include <functional>

// The rows of a catalogue page's list, for a VirtualList.
class CatalogRowsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit CatalogRowsModel(QObject *parent = nullptr);

    // Replaces every row (the list reads them again).
    void setRows(QList<CatalogRow> rows);
    const QList<CatalogRow> &rows() const { return m_rows; }
    const CatalogRow &at(int row) const { return m_rows.at(row); }
    bool isValidRow(int row) const { return row >= 0 && row < m_rows.size(); }

    // Ticks the song rows for which `selected` holds and unticks the others;
    // repaints only the rows that changed.
    void updateSelection(const std::function<bool(const CatalogRow &)> &selected);
    // The first row of `kind` with `ref`, or -1.
    int find(CatalogRow::Kind kind, int ref) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<CatalogRow> m_rows;
};
