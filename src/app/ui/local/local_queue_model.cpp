/*
 * Mirrors the player's queue into rows a view can read. sync() copies the queue and its index out
 * of the player, and rowCount() and data() answer from that copy alone, so what a view reads
 * changes only when sync() runs. It has to be called after each change in the player.
 */
#include "ui/local/local_queue_model.h"

#include "state/local_player_state.h"

#include <QHash>

LocalQueueModel::LocalQueueModel(LocalPlayerState *player, QObject *parent) : QAbstractListModel(parent), m_player(player)
{
    sync();
}

int LocalQueueModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QString LocalQueueModel::kindOf(const LocalMediaItem &item)
{
    if (item.isVideo)
        return QStringLiteral("VIDEO");
    const QString ext = item.ext();
    return ext.isEmpty() ? QStringLiteral("MEDIA") : ext.toUpper();
}

QVariant LocalQueueModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const LocalMediaItem &item = m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole: return item.title;
    case Qt::AccessibleTextRole: return item.title + QStringLiteral(", ") + kindOf(item);
    case KeyRole: return m_keys.value(index.row());
    case KindRole: return kindOf(item);
    case CurrentRole: return index.row() == m_current;
    default: return {};
    }
}

void LocalQueueModel::sync()
{
    QList<LocalMediaItem> now = m_player ? m_player->queue() : QList<LocalMediaItem>();
    const int current = m_player ? m_player->queueIndex() : -1;
    if (now == m_items) {
        if (current != m_current) {
            const int old = m_current;
            m_current = current;
            // Just the row that lost the mark and the row that gained it are announced: a move
            // from 2 to 3 reports both, a move from -1 to 0 reports row 0 alone.
            for (int row : {old, current}) {
                if (row >= 0 && row < m_items.size())
                    Q_EMIT dataChanged(index(row), index(row));
            }
        }
        return;
    }
    beginResetModel();
    m_items = std::move(now);
    m_current = current;
    m_keys.clear();
    QHash<QString, int> seen;
    // seen starts at 0 for a new path and counts up after use, so a, b, a gives a#0, b#0, a#1.
    for (const LocalMediaItem &item : std::as_const(m_items))
        m_keys << item.path + QLatin1Char('#') + QString::number(seen[item.path]++);
    ++m_resets;
    endResetModel();
}
