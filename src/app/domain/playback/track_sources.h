#pragma once
#include "domain/models/track.h"
#include "domain/playback/audio_engine.h"
#include "platform/json.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class ApiClient;

// The sources the cloud player hands its engine for a catalogue track: the
// stream (eco or full), the raw media URL, a cached file, each with the media
// tag the system's now-playing shows and the request headers.
class TrackSources {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    // `channelName` names the album when the track has none.
    TrackSources(const ApiClient &api, const Track &track, bool eco, const QString &backendName,
                 std::optional<QString> channelName, bool playWhenReady);

    const JsonMap &tag() const { return m_tag; }
    const Headers &headers() const { return m_headers; }

    // The playable stream: the eco stream in eco mode where there is one.
    AudioSource stream() const;
    // The track's own media URL, made absolute.
    AudioSource raw() const;
    AudioSource file(const QString &path) const;

    // The id, title, artist, duration and cover a now-playing view shows.
    static JsonMap mediaItem(const ApiClient &api, const Track &track, std::optional<QString> channelName);
    static Headers streamHeaders(const QString &backendName);
    // The track to warm the cache with: in eco mode with an eco stream, a
    // copy whose audio is that stream and whose counts are zero.
    static Track warmingCopy(const Track &track, bool eco);

private:
    const ApiClient &m_api;
    Track m_track;
    bool m_eco;
    bool m_play;
    JsonMap m_tag;
    Headers m_headers;
};
