/*
 * Caches the engine's latest reports, one member for each signal, so that readers get the details
 * synchronously and a snapshot can be put together at any time. Binding connects the signals; each
 * handler stores the new value first and then announces it, so a slot that reads back sees the new
 * state. Resetting empties the cache without a signal.
 */
#include "domain/playback/local_engine_details.h"

#include "domain/playback/local_media_engine.h"

#include <algorithm>
#include <limits>

namespace {
// Reads the value as 64 bits first, so a number too large for int is refused instead of wrapped. A
// missing key gives an invalid variant, which fails the conversion: 44100 gives 44100, while 0 or
// no entry gives none.
std::optional<int> positiveRate(const QVariant &value)
{
    bool ok = false;
    const qint64 rate = value.toLongLong(&ok);
    if (!ok || rate <= 0 || rate > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(rate);
}
} // namespace

// Having this object as context ends the connections when either side is destroyed. Earlier
// connections are not removed, so a second call with the same engine would run every handler
// twice.
void LocalEngineDetails::bind(LocalMediaEngine *engine)
{
    connect(engine, &LocalMediaEngine::tracksChanged, this, [this](const LocalMediaTracks &tracks) {
        m_tracks = tracks;
        Q_EMIT tracksUpdated();
    });
    connect(engine, &LocalMediaEngine::trackChanged, this, [this](const LocalMediaTrackSelection &selection) {
        m_track = selection;
        Q_EMIT updated();
    });
    connect(engine, &LocalMediaEngine::videoParamsChanged, this, [this](const QVariantMap &params) {
        m_videoParams = params;
        Q_EMIT updated();
    });
    connect(engine, &LocalMediaEngine::audioParamsChanged, this, [this](const QVariantMap &params) {
        m_audioParams = params;
        Q_EMIT updated();
    });
    connect(engine, &LocalMediaEngine::audioBitrateChanged, this, [this](std::optional<double> bitrate) {
        m_audioBitrate = bitrate;
        Q_EMIT updated();
    });
    connect(engine, &LocalMediaEngine::widthChanged, this, [this](std::optional<int> width) {
        m_width = width;
        Q_EMIT updated();
    });
    connect(engine, &LocalMediaEngine::heightChanged, this, [this](std::optional<int> height) {
        m_height = height;
        Q_EMIT updated();
    });
}

// Callers that display the details must refresh them on their own after this.
void LocalEngineDetails::reset()
{
    m_tracks = LocalMediaTracks();
    m_track = LocalMediaTrackSelection();
    m_videoParams.clear();
    m_audioParams.clear();
    m_audioBitrate.reset();
    clearSize();
}

void LocalEngineDetails::clearSize()
{
    m_width.reset();
    m_height.reset();
}

bool LocalEngineDetails::hasRealVideo() const
{
    // A list that is empty or holds just pseudo entries gives false.
    return std::any_of(m_tracks.video.begin(), m_tracks.video.end(), [](const LocalMediaTrack &t) { return !t.isPseudo(); });
}

LocalMediaInfo LocalEngineDetails::mediaInfo(const QString &path, qint64 durationMs) const
{
    LocalMediaInfo info;
    info.path = path;
    info.durationMs = durationMs;
    info.width = m_width;
    info.height = m_height;
    info.videoParams = m_videoParams;
    info.audioParams = m_audioParams;
    info.audioBitrate = m_audioBitrate;
    info.tracks = m_tracks;
    info.track = m_track;
    return info;
}

std::optional<int> LocalEngineDetails::outputSampleRate() const
{
    return positiveRate(m_audioParams.value(QStringLiteral("samplerate")));
}

std::optional<int> LocalEngineDetails::trackSampleRate() const
{
    // This rate belongs to the selected track as demuxed, so it can differ from the output rate
    // above.
    return positiveRate(m_track.audio.fields.value(QStringLiteral("demux-samplerate")));
}
