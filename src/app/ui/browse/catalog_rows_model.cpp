/*
 * Holds the rows and tells the view about changes in two ways: a full reset for new rows, or a
 * signal per row when only ticks change.
 */
#include "ui/browse/catalog_rows_model.h"

CatalogRowsModel::CatalogRowsModel(QObject *parent) : QAbstractListModel(parent) {}

void CatalogRowsModel::setRows(QList<CatalogRow> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Calls `selected` once per selectable song. It must not replace the rows, as `row` refers into
// the list. If one of 50 songs changes, one signal is sent.
void CatalogRowsModel::updateSelection(const std::function<bool(const CatalogRow &)> &selected)
{
    for (int i = 0; i < m_rows.size(); ++i) {
        CatalogRow &row = m_rows[i];
        if (row.kind != CatalogRow::Kind::Song || !row.selectable)
            continue;
        const bool now = selected(row);
        if (now == row.selected)
            continue;
        row.selected = now;
        const QModelIndex at = index(i);
        Q_EMIT dataChanged(at, at);
    }
}

// Both must match, since rows of different kinds may carry the same `ref`.
int CatalogRowsModel::find(CatalogRow::Kind kind, int ref) const
{
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).kind == kind && m_rows.at(i).ref == ref)
            return i;
    }
    return -1;
}

// A flat list: no row has children.
int CatalogRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant CatalogRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const CatalogRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.title;
    case Qt::AccessibleTextRole:
        return row.subtitle.isEmpty() ? row.title : row.title + QStringLiteral(", ") + row.subtitle;
    default:
        return {};
    }
}
