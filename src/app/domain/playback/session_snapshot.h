#pragma once
#include "domain/models/now_playing.h"
#include "domain/models/track.h"
#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

class ApiClient;

// The session snapshot of the cloud player: one map that says what plays
// (the queue or channel, the entry, the position, whether it plays). It is
// stored under `clm_session_v1` after every load and queue addition (the
// player stores it at most once per short interval, and at quit) so the
// session can be offered for resuming, and it is what a hand-over publishes
// and applies.
class SessionSnapshot {
public:
    // The preference key of the stored snapshot.
    static QString key() { return QStringLiteral("clm_session_v1"); }

    // What plays, as the snapshot's parts.
    struct State {
        NowPlaying now;
        QList<Track> queue; // empty in channel mode
        int queueIndex = 0;
        qint64 positionMs = 0;
        bool playing = false;
        std::optional<QString> lyricsLang;
    };
    // The map, with its keys in their fixed order.
    static JsonMap build(const State &state);
    // One track of the snapshot's "queue" list.
    static JsonMap trackMap(const Track &track);

    // A received snapshot, read and checked.
    struct Session {
        std::optional<QString> mode;
        std::optional<QString> channelSlug;
        qint64 positionMs = 0;
        bool isPlaying = true;
        std::optional<QString> label;
        int queueIndex = 0;
        QList<Track> tracks;
        // Channel mode: "channel" with a slug; else the queue.
        bool isChannel() const;
    };
    // Reads a snapshot. Fails (TypeError, PlainError) on a malformed queue or
    // a track whose media URLs do not lead to the web.
    static Session read(const JsonMap &session, const ApiClient &api);
    // Fails (PlainError) unless every media URL of the track is an absolute
    // http(s) URL with a host, or a root-relative path on the backend.
    static void checkReceivedTrack(const Track &track, const ApiClient &api);

    // --- the stored snapshot ---
    static void store(const JsonMap &snapshot);
    // The stored map; none when absent, empty or unreadable.
    static std::optional<JsonMap> load();
    // Whether the stored snapshot has a non-empty queue to resume.
    static bool offersResume();
};
