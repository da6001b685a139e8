#pragma once
#include "domain/models/album.h"
#include "domain/models/track.h"
#include "ui/library/playlist_summary.h"

#include <QList>

// What one load of the library brings: the user's albums, favourite tracks
// and playlists, each in the order the backend sent them. A list that could
// not be had is empty.
struct LibraryData {
    QList<Album> albums;
    QList<Track> favorites;
    QList<PlaylistSummary> playlists;
};
