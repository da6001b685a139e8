#pragma once
#include "domain/local/local_media_info.h"
#include "domain/local/local_media_item.h"
#include "domain/local/local_playback_prefs.h"
#include "domain/playback/duration_probe.h"
#include "domain/playback/local_engine_details.h"
#include "domain/playback/local_engine_playlist.h"
#include "domain/playback/local_media_engine.h"
#include "domain/playback/local_play_queue.h"
#include "domain/playback/shown_position.h"
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class LocalVideoController;

// The local audio and video player: one engine (libmpv), created on first use,
// with a queue of its own that is gapless where it can be.
class LocalPlayerState : public Observable {
    Q_OBJECT
public:
    using AsyncHook = std::function<QCoro::Task<>()>;
    using AudioFxHook = std::function<QCoro::Task<>(LocalMediaEngine *player)>;
    using BitPerfectHook = std::function<QCoro::Task<>(bool on)>;
    using EngineFactory = std::function<std::unique_ptr<LocalMediaEngine>()>;

    explicit LocalPlayerState(QObject *parent = nullptr);
    ~LocalPlayerState() override;

    // Awaited before the local player starts or resumes playback (start-up sets
    // it to pause the cloud player).
    AsyncHook onBeforePlay;
    // The desktop audio filter chain: applied to the engine after every open,
    // engine playlist step and bit-perfect change (DesktopAudioFx::applyTo by default).
    AudioFxHook applyAudioFx;
    // Stores the bit-perfect switch for the filter chain
    // (DesktopAudioFx::setBitPerfect by default); without one the preference is written here.
    BitPerfectHook storeBitPerfect;
    // How the engine is made; the default is libmpv with its video output for
    // the render API. Set before first use.
    void setEngineFactory(EngineFactory factory) { m_factory = std::move(factory); }

    // The engine, created on first use; a failure to create it is thrown.
    LocalMediaEngine *player();
    // The engine's video output (creates the engine); none for an engine without video.
    LocalVideoController *videoController();
    bool engineReady() const { return m_engine != nullptr; }

    const std::optional<LocalMediaItem> &current() const { return m_current; }
    const QList<LocalMediaItem> &queue() const { return m_queue.items(); }
    int queueIndex() const { return m_queue.index(); }
    bool playing() const { return m_playing; }
    double volume() const { return m_volume; }
    qint64 positionMs() const { return m_position.ms(); }
    qint64 durationMs() const { return m_durationMs; }
    bool scrubbing() const { return m_position.scrubbing(); }
    std::optional<qint64> seekGuardUntilMs() const { return m_position.guardUntilMs(); }
    const std::optional<QString> &lastError() const { return m_lastError; }
    bool gapless() const { return m_prefs.gapless(); }
    bool bitPerfect() const { return m_prefs.bitPerfect(); }
    QString hwdec() const { return m_prefs.hwdec(); }
    double rate() const { return m_prefs.rate(); }
    const LocalMediaInfo &mediaInfo() const { return m_mediaInfo; }
    const LocalMediaTracks &tracks() const { return m_details.tracks(); }
    const LocalMediaTrackSelection &track() const { return m_details.track(); }
    const QVariantMap &videoParams() const { return m_details.videoParams(); }
    const QVariantMap &audioParams() const { return m_details.audioParams(); }
    std::optional<double> audioBitrate() const { return m_details.audioBitrate(); }
    // The sample rate libmpv reports for the audio it plays (its audio
    // parameters); none until it reports one.
    std::optional<int> outputSampleRate() const { return m_details.outputSampleRate(); }
    // The sample rate the selected audio track declares; none when unknown.
    std::optional<int> trackSampleRate() const { return m_details.trackSampleRate(); }
    std::optional<int> width() const { return m_details.width(); }
    std::optional<int> height() const { return m_details.height(); }
    bool shuffle() const { return m_queue.order().shuffleOn(); }
    const QList<int> &shuffleOrder() const { return m_queue.order().shuffleOrder(); }
    QString repeat() const { return m_queue.order().repeatName(); }

    // The stream's duration when known, else the item's, else the engine's; 0.
    qint64 effectiveDurationMs() const;

    // Transport.
    QCoro::Task<> toggle();
    QCoro::Task<> pause();
    QCoro::Task<> stop();
    QCoro::Task<> seekTo(qint64 positionMs);
    QCoro::Task<> seekRelative(qint64 deltaMs);
    void beginScrub();
    void updateScrub(qint64 positionMs);
    QCoro::Task<> endScrub(qint64 positionMs);

    // Settings.
    QCoro::Task<> setPlaybackRate(double rate);
    QCoro::Task<> setVolume(double volume);
    QCoro::Task<> setHardwareDecode(QString mode);
    QCoro::Task<> setGapless(bool on);
    QCoro::Task<> setBitPerfect(bool on);
    QCoro::Task<> reapplyAudioFx();

    // Tracks and subtitles.
    QCoro::Task<> selectAudioTrack(LocalMediaTrack track);
    QCoro::Task<> selectVideoTrack(LocalMediaTrack track);
    QCoro::Task<> selectSubtitleTrack(LocalMediaTrack track);
    QCoro::Task<> applySubtitleFile(QString path);
    QCoro::Task<> clearSubtitle();

    // Pauses and stops the engine (each step given 400 ms) and drops the
    // current item, so the cloud player can play. Never fails.
    QCoro::Task<> releaseForCloud();
    // Releases the engine; the object does nothing with it afterwards.
    void dispose();

    // The queue.
    QCoro::Task<> playFiles(QList<LocalMediaItem> items, int startIndex = 0);
    QCoro::Task<> appendFiles(QList<LocalMediaItem> items);
    QCoro::Task<> playIndex(int index);
    QCoro::Task<> removeFromQueue(int index);
    // `to` is the index before which the entry goes, counted before its removal.
    void reorderQueue(int from, int to);
    QCoro::Task<> clearQueue();
    QCoro::Task<> setShuffle(bool on);
    QCoro::Task<> cycleRepeat();
    QCoro::Task<> skip();
    QCoro::Task<> previous();

private:
    // Shared with every coroutine of this object; false once it is destroyed.
    using Alive = std::shared_ptr<bool>;

    LocalMediaEngine *_ensureEngine();
    void _subscribe();
    void _loadPlaybackPrefs();
    QCoro::Task<> _applyRate();
    QCoro::Task<> _applyHwdec();
    QCoro::Task<> _applyFx();
    QCoro::Task<> _beforePlay();
    QCoro::Task<> _openCurrent(bool play);
    QCoro::Task<> _openInEngine(bool play, quint64 generation);
    void _refreshMediaInfo();
    void _rememberItemDuration(qint64 durationMs);
    void _takeEngineDuration(qint64 durationMs);
    void _scheduleDurationProbe();
    void _clearCurrent();
    // Makes queue entry `index` current after the engine stepped to it.
    void _showEntry(int index);
    bool _engineStepsQueue() const;
    // Steps the engine's own playlist to queue entry `index` (a jump; or one
    // forward or back, only when the engine holds the queue at the current
    // entry) and plays it; false when it cannot or the step fails, and the
    // caller opens the entry itself.
    QCoro::Task<bool> _stepEngine(LocalEnginePlaylist::Step step, int index);
    QCoro::Task<> _syncPlaylistMode();
    void _syncEnginePlaylist();
    QCoro::Task<> _syncEnginePlaylistNow(QStringList medias, int index);
    void _onEnginePlaying(bool playing);
    void _onEnginePosition(qint64 positionMs);
    void _onEngineDuration(qint64 durationMs);
    void _onNativePlaylist(const LocalMediaEngine::Playlist &playlist);
    QCoro::Task<> _onCompleted();
    void _onTracks();
    void _rereadAfterSeek();
    QCoro::Task<> _selectTrack(LocalMediaTrack track, LocalMediaTrack::Kind kind);

    Alive m_alive = std::make_shared<bool>(true);
    EngineFactory m_factory;
    std::unique_ptr<LocalMediaEngine> m_engine;
    bool m_disposed = false;
    LocalPlaybackPrefs m_prefs;
    LocalEngineDetails m_details;

    std::optional<LocalMediaItem> m_current;
    // The queue with its index and its order: shuffle, repeat, next and
    // previous by the local rules.
    LocalPlayQueue m_queue;
    bool m_playing = false;
    double m_volume = 0.85;
    ShownPosition m_position;
    qint64 m_durationMs = 0;
    std::optional<QString> m_lastError;
    LocalMediaInfo m_mediaInfo;

    LocalEnginePlaylist m_enginePlaylist;
    // Set while a step the engine took by itself is being followed, so that
    // the playlist handler does not run again inside itself.
    bool m_followingEngine = false;
    quint64 m_openGeneration = 0;
    DurationProbe m_probe;
    Timer m_seekReread;
};
