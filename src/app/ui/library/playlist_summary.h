#pragma once
#include "platform/json.h"

#include <QString>

// One of the user's playlists as the library lists it.
struct PlaylistSummary {
    qint64 id = 0;
    QString title;
    qint64 trackCount = 0;
    // Kept by the backend itself: it cannot be renamed or deleted here.
    bool system = false;

    // Reads one element of the playlist list: `id` must be a number (else
    // TypeError); a missing or null `title` is "Playlist"; the count is
    // `track_count`, else the length of `tracks`, else 0; `system` holds only
    // for the JSON value true.
    static PlaylistSummary fromJson(const JsonValue &value);
};
