#pragma once
#include "domain/local/local_media_track.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// A snapshot of what the playback engine reports about the current media.
class LocalMediaInfo {
public:
    QString path; // empty when nothing is loaded
    qint64 durationMs = 0;
    std::optional<int> width;
    std::optional<int> height;
    QVariantMap videoParams; // the engine's video-parameters record
    QVariantMap audioParams; // the engine's audio-parameters record
    std::optional<double> audioBitrate;
    LocalMediaTracks tracks;
    LocalMediaTrackSelection track;

    // The snapshot used whenever nothing is loaded.
    static LocalMediaInfo empty() { return LocalMediaInfo(); }

    // The selected track with its full details; for video and audio the first
    // real track when the engine chooses or the kind is off.
    std::optional<LocalMediaTrack> activeVideo() const;
    std::optional<LocalMediaTrack> activeAudio() const;
    std::optional<LocalMediaTrack> activeSubtitle() const;

    bool operator==(const LocalMediaInfo &other) const = default;
};

// "44.1 kHz", "800 Hz", "—".
QString formatHz(std::optional<qint64> hz);
// "1.778", "—".
QString formatAspect(std::optional<double> aspect);
// "1.41 Mb/s", "320 kb/s", "900 b/s", "—".
QString formatBitrate(std::optional<double> bitsPerSecond);
