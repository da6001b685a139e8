#pragma once
#include <QAbstractListModel>

class PlayerState;

// The cloud player's queue as an item model for the queue editor's list: one
// row per entry, in queue order. It keeps no copy of the entries; it reads
// them from the player when asked. sync() brings the rows in step after the
// player notifies, from the queue's revision and last change: an insert,
// removal or move becomes the model's own, a change of the current entry
// touches two rows, and anything else (a shuffle switch, a new position)
// costs nothing. Only a new queue, or edits it missed, reset the model.
class QueueModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1, // "q-" + track id + "-" + row index
        ArtistRole,
        CurrentRole, // the entry the player is on
    };

    explicit QueueModel(PlayerState *player, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void sync();
    // The row of the player's current entry, -1 with an empty queue.
    int currentRow() const { return m_current; }
    // The number of model resets so far (a new queue, or missed edits).
    int resets() const { return m_resets; }

private:
    bool applyLastChange(int length);

    PlayerState *m_player;
    int m_count = 0;
    int m_current = -1;
    quint64 m_revision = 0;
    bool m_synced = false;
    int m_resets = 0;
};
