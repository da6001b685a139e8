#pragma once
#include "domain/local/local_media_item.h"

#include <QAbstractListModel>
#include <QPointer>

class LocalLibraryState;
class LocalPlayerState;

// The library's visible items (those that pass its filter, in library order)
// as an item model for the library page's list. It keeps the visible list it
// last read; sync() reads it again after the library or the player notifies:
// a different list resets the model, otherwise only the marks (selected,
// current, playing) may have changed and the rows are announced as changed,
// which repaints the ones on screen.
class LocalMediaModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        SubtitleRole, // artist · EXT · root folder
        VideoRole,
        SelectedRole,
        CurrentRole,  // the local player's current item has this path
        PlayingRole,  // current and playing
        LastRole,     // the last row (no divider under it)
    };

    LocalMediaModel(LocalLibraryState *library, LocalPlayerState *player, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void sync();
    const QList<LocalMediaItem> &items() const { return m_items; }
    int resets() const { return m_resets; }

    // The muted line under a title: the artist (when there is one), the
    // extension in upper case ("MEDIA" without one) and the root folder
    // (when there is one), joined with " · ".
    static QString subtitleOf(const LocalMediaItem &item);

private:
    QPointer<LocalLibraryState> m_library;
    QPointer<LocalPlayerState> m_player;
    QList<LocalMediaItem> m_items;
    int m_resets = 0;
};
