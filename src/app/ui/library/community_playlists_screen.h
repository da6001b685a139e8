#pragma once
#include <QWidget>

// The public playlists other users share, page by page, with likes.
class CommunityPlaylistsScreen : public QWidget {
    Q_OBJECT
public:
    explicit CommunityPlaylistsScreen(QWidget *parent = nullptr);
};
