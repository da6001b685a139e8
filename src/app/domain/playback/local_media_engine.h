#pragma once
#include "domain/local/local_media_track.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <optional>

class LocalVideoController;

// The media engine behind the local player: one medium or a playlist at a
// time, the transport, and the streams the player follows. Each operation
// fails with an AppError when the engine refuses it. Streams are signals on
// the UI thread.
class LocalMediaEngine : public QObject {
    Q_OBJECT
public:
    // single: the engine repeats the current medium; loop: it wraps from the
    // last playlist entry to the first.
    enum class PlaylistMode { none, single, loop };

    struct Playlist {
        QStringList medias; // as opened
        int index = -1;     // the current entry; -1 when none
        bool operator==(const Playlist &other) const = default;
    };

    using QObject::QObject;
    ~LocalMediaEngine() override = default;

    // Whether this is the native libmpv engine (the audio filter chain is set
    // only on that one).
    virtual bool isNativeMpv() const = 0;
    // The video output of the engine; none for an engine without one.
    virtual LocalVideoController *videoController() = 0;

    // Opens `medias` as the playlist and starts at `startIndex`, playing or
    // paused. Completes once the start entry is loaded; fails when it cannot
    // be opened. A later open ends the wait of an earlier one without failure.
    virtual QCoro::Task<> open(QStringList medias, int startIndex, bool play) = 0;
    virtual QCoro::Task<> play() = 0;
    virtual QCoro::Task<> pause() = 0;
    // Stops and empties the playlist.
    virtual QCoro::Task<> stop() = 0;
    virtual QCoro::Task<> seek(qint64 positionMs) = 0;
    virtual QCoro::Task<> setRate(double rate) = 0;
    virtual QCoro::Task<> setVolume(double percent) = 0;
    virtual QCoro::Task<> setPlaylistMode(PlaylistMode mode) = 0;
    virtual QCoro::Task<> jump(int index) = 0;
    virtual QCoro::Task<> next() = 0;
    virtual QCoro::Task<> previous() = 0;
    // Makes `medias` the playlist around the entry that plays now, which
    // must be `medias[index]`; playback of it goes on undisturbed.
    virtual QCoro::Task<> syncPlaylist(QStringList medias, int index) = 0;
    // Sets an engine property by name ("af", "hwdec", "gapless-audio").
    virtual QCoro::Task<> setEngineProperty(QString name, QString value) = 0;
    virtual QCoro::Task<> selectTrack(LocalMediaTrack track) = 0;
    // Loads an external subtitle file (a file URI) and selects it.
    virtual QCoro::Task<> addSubtitle(QString uri) = 0;

    // The engine's current state.
    virtual bool playing() const = 0;
    virtual qint64 positionMs() const = 0;
    virtual qint64 durationMs() const = 0;
    virtual Playlist playlist() const = 0;

Q_SIGNALS:
    void playingChanged(bool playing);
    void positionChanged(qint64 positionMs);
    void durationChanged(qint64 durationMs);
    // The medium reached its natural end and nothing follows in the engine.
    // Reported before the playing flag drops.
    void completed(bool done);
    void playlistChanged(const LocalMediaEngine::Playlist &playlist);
    void tracksChanged(const LocalMediaTracks &tracks);
    void trackChanged(const LocalMediaTrackSelection &selection);
    void videoParamsChanged(const QVariantMap &params);
    void audioParamsChanged(const QVariantMap &params);
    void audioBitrateChanged(std::optional<double> bitsPerSecond);
    void widthChanged(std::optional<int> width);
    void heightChanged(std::optional<int> height);
};
