#pragma once
#include "domain/playback/audio_engine.h"
#include "domain/playback/sleep_timer.h"
#include "domain/playback/track_sources.h"
#include "platform/scheduler.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

// How the cloud player drives its one engine: loading a source within its
// time limits, making sure playback really starts, and a pause that really
// silences an engine that keeps playing. It holds the play intent, the
// position a forced stop left off at, and the volume last applied.
class PlaybackControl : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kPreloadStopMs = 500;
    static constexpr qint64 kLoadTimeoutMs = 28000;

    explicit PlaybackControl(AudioEngine *engine, QObject *parent = nullptr);

    AudioEngine *engine() const { return m_engine; }

    // Set by the owner.
    std::function<void()> changed;       // something listeners show changed
    std::function<double()> userVolume;  // the volume a start restores
    std::function<bool()> holdsVolume;   // another fade owns the volume: starts leave it alone

    // The play intent: on when playback is started, off on a pause.
    bool wantPlaying() const { return m_wantPlaying; }
    void setWantPlaying(bool on) { m_wantPlaying = on; }
    // Where a forced stop left the track; the next start reloads it there.
    std::optional<qint64> stilledAtMs() const { return m_stilledAtMs; }
    void setStilledAt(std::optional<qint64> ms) { m_stilledAtMs = ms; }
    double appliedVolume() const { return m_appliedVolume; }
    // No more watching of the engine, and no wake fade, after this.
    void dispose();

    // Stops what plays (giving up after kPreloadStopMs) and loads `source`,
    // failing with a TimeoutError after kLoadTimeoutMs.
    QCoro::Task<> setSource(AudioSource source);
    // The outcome of trySource: the failure, or none when the source loaded.
    struct Attempt {
        std::exception_ptr error;
        explicit operator bool() const { return bool(error); }
    };
    // setSource, with its failure returned instead of thrown.
    QCoro::Task<Attempt> trySource(AudioSource source);
    // How a track's load goes on when a source fails, and what it tells
    // the audio cache on the way.
    struct LoadPlan {
        std::optional<QString> cachedPath;
        bool fileFirst = false;        // a full cached copy comes before the stream
        bool fileAsLastResort = false; // a cached file serves when both URLs fail
        std::function<bool()> current; // false once the load is no longer wanted
        std::function<void()> miss;    // the stream is asked for
        std::function<void()> hit;     // the cached file plays
        std::function<void()> warm;    // a URL loaded: warm the cache with it
        std::function<QCoro::Task<>()> evict; // the cached file failed
    };
    // Loads the first source that works: the stream, then the raw URL, then
    // the cached file; or, with `fileFirst`, the cached file, then (evicted)
    // the stream. Fails with the last failure. False when the load stopped
    // being current, or this went away, on the way.
    QCoro::Task<bool> loadFirstWorking(TrackSources sources, LoadPlan plan);
    // Presses play up to five times, waiting longer each time, until the
    // engine plays. Fails when it stays stopped; loading or buffering counts
    // as started. `restoreVolume` brings back a volume faded to near silence.
    QCoro::Task<> ensurePlaying(bool restoreVolume);
    // The user's pause: the intent goes off at once; an engine that goes on
    // playing is stopped, and watched for a while after.
    QCoro::Task<> userPause();
    // Stops the engine (twice if need be) and notes `positionMs` for the next start.
    QCoro::Task<> forceSilence(qint64 positionMs);
    // Checks a few times, further apart each time, that a paused engine stays silent.
    QCoro::Task<> confirmStilled(int depth);
    // Sets the engine's volume (clamped to 0..1; not a number is silence).
    QCoro::Task<> applyVolume(double volume);
    // Sets the engine's speed; failures are logged and set aside.
    QCoro::Task<> applyRate(double rate);

    // The current track again from 0, playing.
    QCoro::Task<> restartTrack();
    // The end of what there is to play: the intent goes off and the engine pauses.
    QCoro::Task<> pauseAtEnd();
    // Seeks to `positionMs`, then plays or pauses as `playing` says.
    QCoro::Task<> settle(qint64 positionMs, bool playing);

    // --- fades ---
    // Eight steps from the applied volume down to silence, `stepMs` apart.
    QCoro::Task<> fadeOut(qint64 stepMs);
    // From silence up to the user's volume in eight steps, `stepMs` apart.
    QCoro::Task<> fadeIn(qint64 stepMs);
    // The end of the sleep timer: the intent goes off and the engine pauses;
    // the user's volume comes back shortly after (at once when the pause fails).
    QCoro::Task<> sleepPause();
    // Silence, then a rise to the user's volume over 30 s.
    QCoro::Task<> startWakeFade();
    bool wakeFading() const { return m_wakeFading; }

    // --- the sleep timer ---
    // Starts over (a running timer is cancelled first): each second, within
    // the fade window the volume follows the time left; at the end, sleepPause.
    void startSleep(qint64 durationMs);
    // Stops the timer and brings back the user's volume.
    void cancelSleep();
    const SleepTimer &sleepTimer() const { return m_sleep; }

private:
    QCoro::Task<> wakeTick();
    QCoro::Task<> sleepTick();
    void notify();
    double restoreTarget() const;
    bool volumeHeld() const;

    AudioEngine *m_engine;
    bool m_wantPlaying = false;
    std::optional<qint64> m_stilledAtMs;
    double m_appliedVolume = 0.85;
    bool m_disposed = false;
    SleepTimer m_sleep;
    Timer m_wakeTimer;
    bool m_wakeFading = false;
    qint64 m_wakeStartMs = 0;
};
