#pragma once
#include "domain/local/local_media_item.h"

#include <QAbstractListModel>
#include <QPointer>

class LocalPlayerState;

// The local player's queue as an item model: one row per entry, in queue
// order. A queue may hold one path twice, so a row's key is its path with the
// number of the same path's entries before it ("path#0", "path#1"), which
// stays unique. sync() after the player notifies: an unchanged queue only
// announces its rows as changed (the current index may have moved),
// anything else resets the model.
class LocalQueueModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        KindRole,    // "VIDEO", the extension in upper case, or "MEDIA"
        CurrentRole, // the queue index
    };

    explicit LocalQueueModel(LocalPlayerState *player, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void sync();
    int resets() const { return m_resets; }

    static QString kindOf(const LocalMediaItem &item);

private:
    QPointer<LocalPlayerState> m_player;
    QList<LocalMediaItem> m_items;
    QStringList m_keys;
    int m_current = -1;
    int m_resets = 0;
};
