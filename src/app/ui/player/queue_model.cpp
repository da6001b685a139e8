/*
 * Presents the player's queue as a list model. Titles and artists are read from the live queue,
 * while the row count and the current row are kept here and change only through sync(). That call
 * compares queue revisions, replays a single known change through applyLastChange() or else resets
 * the model, and then moves the current mark.
 */
#include "ui/player/queue_model.h"

#include "state/player_state.h"

QueueModel::QueueModel(PlayerState *player, QObject *parent) : QAbstractListModel(parent), m_player(player) { sync(); }

int QueueModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_count; }

QVariant QueueModel::data(const QModelIndex &index, int role) const
{
    const QList<Track> queue = m_player->queue(); // shared, not copied
    const int row = index.row();
    // Until sync() has run, the live queue can be shorter than the count the views know, so the
    // row is checked against both.
    if (!index.isValid() || row < 0 || row >= m_count || row >= queue.size())
        return {};
    const Track &track = queue.at(row);
    switch (role) {
    case Qt::DisplayRole:
        return track.title;
    case Qt::AccessibleTextRole:
        return track.title + QStringLiteral(", ") + track.artistName;
    case KeyRole:
        return QStringLiteral("q-%1-%2").arg(track.id).arg(row);
    case ArtistRole:
        return track.artistName;
    case CurrentRole:
        return row == m_current;
    default:
        return {};
    }
}

bool QueueModel::applyLastChange(int length)
{
    using Kind = PlayQueue::Change::Kind;
    const PlayQueue::Change &change = m_player->lastQueueChange();
    switch (change.kind) {
    case Kind::inserted:
        // The change must account for the new length, or the caller resets. With 5 rows, 2
        // inserted at 5 and length 7, rows 5 to 6 are announced.
        if (change.count < 1 || change.first < 0 || change.first > m_count || m_count + change.count != length)
            return false;
        beginInsertRows(QModelIndex(), change.first, change.first + change.count - 1);
        m_count = length;
        endInsertRows();
        return true;
    case Kind::removed:
        if (change.first < 0 || change.first >= m_count || m_count - 1 != length)
            return false;
        beginRemoveRows(QModelIndex(), change.first, change.first);
        m_count = length;
        endRemoveRows();
        return true;
    case Kind::moved:
        if (length != m_count || change.first < 0 || change.first >= m_count || change.to < 0 || change.to >= m_count)
            return false;
        // Qt refuses a move onto the same place, and endMoveRows() must not follow a refused
        // begin. Moving row 1 to 3 passes 4; moving 3 to 1 passes 1.
        if (change.first != change.to) {
            // The model's destination counts before the removal.
            beginMoveRows(QModelIndex(), change.first, change.first, QModelIndex(),
                          change.to > change.first ? change.to + 1 : change.to);
            endMoveRows();
        }
        return true;
    case Kind::replaced:
    case Kind::none:
        break;
    }
    return false;
}

void QueueModel::sync()
{
    const quint64 revision = m_player->queueRevision();
    const int length = int(m_player->queue().size());
    if (!m_synced || revision != m_revision) {
        // Only the last change can be asked for, so it is replayed only from the revision just
        // before it: 7 to 8 may work, 7 to 9 resets.
        const bool followed = m_synced && revision == m_revision + 1 && applyLastChange(length);
        if (!followed) {
            beginResetModel();
            m_count = length;
            // A reset makes views read the rows afresh, so no old row needs a signal below.
            m_current = -1;
            endResetModel();
            ++m_resets;
        }
        m_revision = revision;
        m_synced = true;
    }
    const int current = length == 0 ? -1 : m_player->currentIndex();
    if (current == m_current)
        return;
    const int old = m_current;
    m_current = current;
    if (old >= 0 && old < m_count)
        Q_EMIT dataChanged(index(old), index(old), {CurrentRole});
    if (current >= 0 && current < m_count)
        Q_EMIT dataChanged(index(current), index(current), {CurrentRole});
}
