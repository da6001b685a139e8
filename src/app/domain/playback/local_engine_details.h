#pragma once
#include "domain/local/local_media_info.h"
#include "domain/local/local_media_track.h"

#include <QObject>
#include <QVariantMap>

#include <optional>

class LocalMediaEngine;

// What the local media engine last reported about the medium it has open:
// track lists and selection, video and audio parameters, audio bit rate and
// picture size. It follows the engine's streams for them once bound, and
// builds the media-info snapshot from them.
class LocalEngineDetails : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Follows the engine's track lists, track selection, video parameters,
    // audio parameters, audio bit rate, width and height, in that order.
    void bind(LocalMediaEngine *engine);
    // Back to the empty track lists, "auto" selections and empty records.
    void reset();
    void clearSize();

    const LocalMediaTracks &tracks() const { return m_tracks; }
    const LocalMediaTrackSelection &track() const { return m_track; }
    const QVariantMap &videoParams() const { return m_videoParams; }
    const QVariantMap &audioParams() const { return m_audioParams; }
    std::optional<double> audioBitrate() const { return m_audioBitrate; }
    std::optional<int> width() const { return m_width; }
    std::optional<int> height() const { return m_height; }
    // The sample rate of the audio parameters (the audio the engine plays);
    // none until reported.
    std::optional<int> outputSampleRate() const;
    // The "demux-samplerate" of the selected audio track; none when unknown.
    std::optional<int> trackSampleRate() const;
    // The video list holds a real track (neither "auto" nor "no").
    bool hasRealVideo() const;

    LocalMediaInfo mediaInfo(const QString &path, qint64 durationMs) const;

Q_SIGNALS:
    // The track lists were replaced.
    void tracksUpdated();
    // Any other detail was replaced.
    void updated();

private:
    LocalMediaTracks m_tracks;
    LocalMediaTrackSelection m_track;
    QVariantMap m_videoParams;
    QVariantMap m_audioParams;
    std::optional<double> m_audioBitrate;
    std::optional<int> m_width;
    std::optional<int> m_height;
};
