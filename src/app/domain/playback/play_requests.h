#pragma once
#include "domain/models/now_playing.h"
#include "domain/models/track.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class ApiClient;

// The cloud player's requests to the backend: what a channel plays now, a
// channel's next or previous track, the play report, and a playlist's tracks.
// `api` must outlive the returned tasks.
class PlayRequests {
public:
    // GET /api/channels/<slug>/now; the slug goes as one path segment.
    static QCoro::Task<NowPlaying> channelNow(ApiClient *api, QString slug);
    // POST /api/play/action {"action", "track_id", "channel_id"}: the channel's
    // track after "skip", "complete" or "previous".
    static QCoro::Task<NowPlaying> channelStep(ApiClient *api, QString action, qint64 trackId, qint64 channelId);
    // POST /api/play/action {"action": "play", "track_id"[, "channel_id"]}.
    // Best effort: failures are logged and set aside.
    static QCoro::Task<> reportPlay(ApiClient *api, qint64 trackId, std::optional<qint64> channelId);

    struct Playlist {
        QList<Track> tracks;
        std::optional<QString> title;
    };
    // GET /api/playlists/<id>; fails on a malformed reply or no tracks.
    static QCoro::Task<Playlist> playlist(ApiClient *api, qint64 playlistId);
};
