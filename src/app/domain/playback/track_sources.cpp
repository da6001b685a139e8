/*
 * Builds the engine's audio sources for one track. The constructor computes the media tag and
 * headers once, and stream(), raw() and file() combine them with a different address, so all three
 * show the same metadata and start in the same play state. The track is copied, but the ApiClient
 * is held by reference and must outlive the object.
 */
#include "domain/playback/track_sources.h"

#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "domain/api/playable_audio_url.h"

#include <QUrl>

TrackSources::TrackSources(const ApiClient &api, const Track &track, bool eco, const QString &backendName,
                           std::optional<QString> channelName, bool playWhenReady)
    : m_api(api), m_track(track), m_eco(eco), m_play(playWhenReady), m_tag(mediaItem(api, track, std::move(channelName))),
      m_headers(streamHeaders(backendName))
{
}

AudioSource TrackSources::stream() const
{
    AudioSource source = AudioSource::url(QUrl(playableAudioUrl(m_api.base(), m_track, m_eco)).toString(QUrl::FullyEncoded), m_headers, m_tag);
    source.playWhenReady = m_play;
    return source;
}

AudioSource TrackSources::raw() const
{
    AudioSource source = AudioSource::url(QUrl(abs(m_api, m_track.audioUrl)).toString(QUrl::FullyEncoded), m_headers, m_tag);
    source.playWhenReady = m_play;
    return source;
}

AudioSource TrackSources::file(const QString &path) const
{
    // A local file involves no request, so it takes the tag but not the headers.
    AudioSource source = AudioSource::file(path, m_tag);
    source.playWhenReady = m_play;
    return source;
}

JsonMap TrackSources::mediaItem(const ApiClient &api, const Track &track, std::optional<QString> channelName)
{
    JsonMap tag;
    tag.insert(QStringLiteral("id"), QString::number(track.id));
    tag.insert(QStringLiteral("title"), track.title);
    tag.insert(QStringLiteral("artist"), track.artistName);
    // The track's own album wins, then the channel name, then this fixed default, so the tag has
    // an album entry in each case.
    QString album = QStringLiteral("Calimora");
    if (track.albumTitle)
        album = *track.albumTitle;
    else if (channelName)
        album = *channelName;
    tag.insert(QStringLiteral("album"), album);
    const QString cover = abs(api, track.coverUrl);
    tag.insert(QStringLiteral("artUri"), cover.isEmpty() ? JsonValue(nullptr) : JsonValue(QUrl(cover).toString(QUrl::FullyEncoded)));
    // An unknown length (0) is left out rather than shown as zero; 215 s is written as 215000.
    if (track.durationSec > 0)
        tag.insert(QStringLiteral("durationMs"), track.durationSec * 1000);
    return tag;
}

TrackSources::Headers TrackSources::streamHeaders(const QString &backendName)
{
    return Headers{
        {QByteArrayLiteral("User-Agent"), QByteArrayLiteral("CalimoraMusic/1.0 (desktop; ") + backendName.toUtf8() + ')'},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("*/*")},
    };
}

Track TrackSources::warmingCopy(const Track &track, bool eco)
{
    // Without eco mode or an eco stream the track is returned unchanged, counts included.
    if (!eco || !track.ecoAudioUrl)
        return track;
    Track copy;
    copy.id = track.id;
    copy.title = track.title;
    copy.artistName = track.artistName;
    // The eco URL takes the place of the full one, so code that reads only audioUrl fetches the
    // eco stream.
    copy.audioUrl = *track.ecoAudioUrl;
    copy.ecoAudioUrl = track.ecoAudioUrl;
    copy.coverUrl = track.coverUrl;
    copy.durationSec = track.durationSec;
    copy.albumTitle = track.albumTitle;
    copy.albumId = track.albumId;
    copy.bpm = track.bpm;
    copy.playCount = 0;
    copy.downloadCount = 0;
    return copy;
}
