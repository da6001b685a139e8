#pragma once
#include "domain/playback/audio_engine.h"
#include "domain/playback/play_queue.h"
#include "domain/playback/playback_control.h"
#include "domain/playback/session_snapshot.h"
#include "domain/models/now_playing.h"
#include "domain/models/track.h"
#include "platform/coalesced_write.h"
#include "platform/observable.h"
#include "platform/scheduler.h"

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ApiClient;
class OfflineState;

// One reading of the player's position, with the duration that applies to it.
struct PlayerStateEvent {
    qint64 positionMs = 0;
    qint64 durationMs = 0;
};
Q_DECLARE_METATYPE(PlayerStateEvent)

// The cloud player: plays catalogue tracks from the backend's streams or the
// audio cache through its one audio engine, with its queue, channels, session
// snapshot and sleep timer. It ties together the playback classes that do the
// work: PlayQueue (with its PlayOrder), PlaybackControl (the engine protocol,
// fades and sleep timer), TrackSources, PlayRequests, SessionSnapshot and
// PlayerSettings.
class PlayerState : public Observable {
    Q_OBJECT
public:
    using TrackStartedHook = std::function<QCoro::Task<>(Track track, qint64 positionMs)>;
    using AsyncHook = std::function<QCoro::Task<>()>;
    using EngineFactory = std::function<std::unique_ptr<AudioEngine>()>;
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    static constexpr qint64 kPreloadStopMs = PlaybackControl::kPreloadStopMs;
    static constexpr qint64 kLoadTimeoutMs = PlaybackControl::kLoadTimeoutMs;
    static constexpr qint64 kStilledSeekTimeoutMs = 6000;
    // The stored session snapshot follows changes within this time (and is
    // stored at quit, at dispose() and on destruction).
    static constexpr qint64 kSessionWriteIntervalMs = CoalescedWrite::kDefaultIntervalMs;

    // Creates the engine with the process's engine factory (libmpv unless a
    // test has put another in place).
    PlayerState(ApiClient *api, OfflineState *offline, QObject *parent = nullptr);
    // Uses `engine` (tests pass a scripted one).
    PlayerState(ApiClient *api, OfflineState *offline, std::unique_ptr<AudioEngine> engine, QObject *parent = nullptr);
    ~PlayerState() override;

    // The engine later PlayerStates create; an empty factory restores libmpv.
    static void setEngineFactory(EngineFactory factory);

    ApiClient *api() const { return m_api; }
    OfflineState *offline() const { return m_offline; }
    AudioEngine *engine() const { return m_engine; }

    // Hooks set by start-up.
    TrackStartedHook onTrackStarted; // after every successful load, with position 0
    AsyncHook beforeCloudPlay;       // awaited before anything starts playing

    const std::optional<NowPlaying> &nowPlaying() const { return m_nowPlaying; }
    const std::optional<QString> &error() const { return m_error; }
    // The play intent, else the engine's playing flag.
    bool playing() const;
    // Eco streaming; written by the eco state.
    bool ecoMode = false;

    int loadGeneration() const { return m_loadGeneration; }
    bool wantPlaying() const { return m_control.wantPlaying(); }
    std::optional<qint64> stilledAtMs() const { return m_control.stilledAtMs(); }
    bool disposed() const { return m_disposed; }
    double userVolume() const { return m_userVolume; }
    double appliedVolume() const { return m_control.appliedVolume(); }
    double rate() const { return m_rate; }

    // Position and durations in milliseconds.
    qint64 position() const;
    // The engine's duration of the current track's source; none while that
    // source is loading or after it failed to load.
    std::optional<qint64> duration() const;
    // The engine's duration when known, else the current track's.
    qint64 effectiveDuration() const;
    std::optional<int> androidSessionId() const;

    // Stores a pending session snapshot, sets disposed, stops the timers and
    // releases the engine.
    void dispose();

    // Transport.
    QCoro::Task<> toggle();
    QCoro::Task<> pauseOnly();
    QCoro::Task<> stop();
    QCoro::Task<> seekTo(qint64 positionMs);
    QCoro::Task<> setPlaybackRate(double rate);
    QCoro::Task<> skip();
    QCoro::Task<> previous();
    // Restores the saved volume, crossfade, shuffle, repeat and rate, and
    // notes whether a saved session can be offered for resuming.
    QCoro::Task<> bootstrapVolume();

    // --- queue and channels ---
    // An unmodifiable copy of the play queue.
    QList<Track> queue() const { return m_queue.tracks(); }
    int currentIndex() const { return m_queue.currentIndex(); }
    int crossfadeMs() const { return m_crossfadeMs; }
    const QString &queueLabel() const { return m_queue.label(); }
    bool shuffleOn() const { return m_queue.order().shuffleOn(); }
    const QString &repeatMode() const { return m_queue.order().repeatName(); }
    const QList<int> &shuffleOrder() const { return m_queue.order().shuffleOrder(); }
    // Counts the edits of the queue's entries; with lastQueueChange, a view
    // that saw the previous revision follows the queue without comparing it.
    quint64 queueRevision() const { return m_queue.revision(); }
    const PlayQueue::Change &lastQueueChange() const { return m_queue.lastChange(); }

    QCoro::Task<> playQueue(QList<Track> tracks, QString label, bool fadeIn = false, int startIndex = 0);
    QCoro::Task<> playQueueIndex(int index, bool withCrossfade = true);
    void enqueue(const Track &track);
    void enqueueAll(const QList<Track> &tracks);
    QCoro::Task<> removeFromQueue(int index);
    // Moves an entry; `to` counts after the removal. False (and nothing
    // changed) when `from` is not an index of the queue.
    bool reorderQueue(int from, int to);
    void setShuffle(bool on);
    void cycleRepeat();
    void setCrossfadeMs(int ms);
    QCoro::Task<> startChannel(QString slug);
    // Shuffle orders drawn after this come from a generator with this seed
    // (tests); none: a fresh random source for each order.
    void setShuffleSeed(std::optional<quint32> seed);

    // --- session, volume, sleep and wake ---
    bool resumeOffer() const { return m_resumeOffer; }
    // The snapshot of what plays; none when nothing does.
    QCoro::Task<std::optional<JsonMap>> waveSnapshot(std::optional<QString> lyricsLang = std::nullopt);
    QCoro::Task<bool> resumeSession();
    void dismissResumeOffer();
    // Plays what a snapshot describes. A malformed snapshot, or one with a
    // track whose media URL is not a web URL of the backend or another web
    // host, fails before anything changes.
    QCoro::Task<> applyWaveSession(JsonMap session);
    QCoro::Task<> setUserVolume(double volume);
    void startSleepTimer(qint64 durationMs);
    void cancelSleepTimer();
    std::optional<qint64> sleepRemaining() const;
    std::optional<qint64> sleepEndsAt() const { return m_control.sleepTimer().endsAt(); }
    std::optional<qint64> sleepDuration() const { return m_control.sleepTimer().duration(); }
    bool sleepFading() const { return m_control.sleepTimer().fading(); }
    bool wakeFading() const { return m_control.wakeFading(); }
    QCoro::Task<> startWakeFadeIn();
    QCoro::Task<> playPlaylistAlarm(qint64 playlistId);
    QCoro::Task<> reloadCurrentForEco();

    // Steps of the queue, open to tests.
    std::optional<int> _queueNextIndex(bool wrap);
    std::optional<int> _queuePrevIndex() const;
    void _rebuildShuffleOrder();
    qint64 _fadeStepMs() const;
    QCoro::Task<> _fadeOut();
    QCoro::Task<> _fadeIn();
    static JsonMap _snapshotTrack(const Track &track);

    // The steps of a load, used by the queue, the session and the transport.
    // `restoreVolume` false: a fade-in start that must stay silent.
    QCoro::Task<> _loadAndPlay(Track track, bool startPlaying = true, bool restoreVolume = true);
    QCoro::Task<> _setSourceGuarded(AudioSource source);
    QCoro::Task<> _ensurePlaying(bool restoreVolume = true);
    QCoro::Task<> _userPause();
    QCoro::Task<> _forceSilence(qint64 positionMs);
    QCoro::Task<> _confirmStilled(int depth);
    QCoro::Task<> _applyRate();
    QCoro::Task<> _applyVolume(double volume);
    QCoro::Task<> _action();
    void _pinHotCache();
    void _warmInBackground(const Track &track);
    JsonMap _mediaItemFor(const Track &track) const;
    Headers _streamHeaders() const;

Q_SIGNALS:
    // The engine's positions, with the effective duration at that moment.
    void positionStream(PlayerStateEvent event);
    void androidSessionIdStream(int id);

protected:
    // Advances to the next entry or channel track ("skip" or "complete").
    QCoro::Task<> _next(QString reason);
    // Stores the session snapshot; never fails. The snapshot follows the
    // user rather than each change: the position and play state are those of
    // the moment of the call, and the map is built and stored at most once
    // per kSessionWriteIntervalMs with the queue as it is by then, so adding
    // tracks one by one stores it once, not once per track.
    QCoro::Task<> _persistSession();
    // The same, for callers that do not await.
    void _persistSessionSoon();
    // Builds and stores the snapshot now (the coalesced write).
    void _storeSession();
    // What the snapshot holds, with the engine's position of now.
    SessionSnapshot::State _sessionState() const;
    void onEngineState(AudioEngine::ProcessingState state);
    // The text form of a failure, stored as the error.
    void setErrorFrom(std::exception_ptr error);

    ApiClient *m_api;
    OfflineState *m_offline;
    AudioEngine *m_engine = nullptr; // a child of this object
    PlaybackControl m_control;       // drives m_engine
    int m_loadGeneration = 0;
    // Received sessions being applied, counted so only the newest settles.
    int m_sessionApplies = 0;
    std::optional<NowPlaying> m_nowPlaying;
    std::optional<QString> m_error;
    // The engine's source is not the current track's: its load is under way
    // or failed, so the engine's duration may still be the previous track's.
    bool m_sourceStale = false;
    bool m_disposed = false;
    double m_userVolume = 0.85;
    double m_rate = 1.0;

    QCoro::Task<> _channelStep(QString action);
    // Makes sure every media URL of a received track is a web URL.
    void _checkReceivedTrack(const Track &track) const;

    PlayQueue m_queue{PlayOrder::Rules::cloud()};
    int m_crossfadeMs = 0;

    bool m_resumeOffer = false;
    bool m_volumeBootstrapped = false;

    // The moment of the last session change, kept for the coalesced write.
    struct SessionMoment {
        qint64 positionMs = 0;
        bool playing = false;
        int loadGeneration = 0;
    };
    SessionMoment m_sessionMoment;
    // Last, so the members it reads outlive it.
    CoalescedWrite m_sessionWrite{[this]() { _storeSession(); }, kSessionWriteIntervalMs};
};
