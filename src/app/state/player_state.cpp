/*
 * Plays a queue or a server-driven channel through one audio engine. Starting a queue, a queue
 * entry or a channel sets m_nowPlaying and then awaits _loadAndPlay(), whose generation counter
 * makes an older load give way to a newer one. The engine reports back through signals, and a
 * completed track leads to _next(), which asks the queue or the server what follows. m_control
 * holds the wish to play, the applied volume and the fades. The player can be destroyed while a
 * coroutine waits, so a QPointer is tested after an await before members are used again.
 */
#include "state/player_state.h"

#include "domain/api/api_client.h"
#include "domain/playback/mpv_audio_engine.h"
#include "domain/playback/player_settings.h"
#include "domain/playback/play_requests.h"
#include "domain/playback/session_snapshot.h"
#include "domain/playback/track_sources.h"
#include "domain/playback/volume_fades.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "state/offline_state.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {
// Held inside a function, so it is built on first use whatever the order of static initialisation.
// It is consulted when a player is constructed without an engine of its own; setting a factory
// later does not change existing players.
PlayerState::EngineFactory &engineFactory()
{
    static PlayerState::EngineFactory factory;
    return factory;
}

std::unique_ptr<AudioEngine> makeEngine()
{
    if (engineFactory())
        return engineFactory()();
    return std::make_unique<MpvAudioEngine>();
}

// A failure no one will see: the player went away, or a newer load took over.
void dropFailure(std::exception_ptr failure, const char *what)
{
    if (failure)
        logSetAside(lcPlayback(), what, failure);
}
} // namespace

PlayerState::PlayerState(ApiClient *api, OfflineState *offline, QObject *parent)
    : PlayerState(api, offline, makeEngine(), parent)
{
}

// The engine arrives as a unique_ptr and is released into a raw pointer; setParent() then makes
// this object its owner in the Qt way, so it must not be deleted by hand.
PlayerState::PlayerState(ApiClient *api, OfflineState *offline, std::unique_ptr<AudioEngine> engine, QObject *parent)
    : Observable(parent), m_api(api), m_offline(offline), m_engine(engine.release()), m_control(m_engine)
{
    // Registered so that the event can also travel through queued connections.
    qRegisterMetaType<PlayerStateEvent>();
    m_engine->setParent(this);
    m_control.changed = [this]() { notifyListeners(); };
    // A callback rather than a copied number, so m_control sees the user's volume as it is at the
    // moment it asks.
    m_control.userVolume = [this]() { return m_userVolume; };
    // The completion subscription.
    connect(m_engine, &AudioEngine::processingStateChanged, this, &PlayerState::onEngineState);
    // The engine reports a bare position; the duration is added here so that a listener gets both
    // from the same moment.
    connect(m_engine, &AudioEngine::positionChanged, this, [this](qint64 ms) {
        Q_EMIT positionStream(PlayerStateEvent{ms, effectiveDuration()});
    });
    connect(m_engine, &AudioEngine::audioSessionIdChanged, this, &PlayerState::androidSessionIdStream);
}

PlayerState::~PlayerState()
{
    // Set first, so whatever still runs during destruction finds the player disposed.
    m_disposed = true;
    m_sessionWrite.flush();
}

void PlayerState::setEngineFactory(EngineFactory factory) { engineFactory() = std::move(factory); }

void PlayerState::dispose()
{
    if (m_disposed)
        return;
    // Flushed before the control is disposed and the engine stopped, while the position and the
    // playing state can still be read as they were.
    m_sessionWrite.flush();
    m_disposed = true;
    m_control.dispose();
    // Cut before stop(), so the state changes that stopping causes no longer reach this object.
    disconnect(m_engine, nullptr, this, nullptr);
    fireAndForget(m_engine->stop());
}

// True as soon as playing is wanted, so the transport does not flicker to "paused" while a source
// loads, and also while the engine still sounds without that wish.
bool PlayerState::playing() const { return m_control.wantPlaying() || m_engine->playing(); }

qint64 PlayerState::position() const { return m_engine->positionMs(); }

std::optional<qint64> PlayerState::duration() const
{
    // Until a load succeeds the engine may still report the previous track's.
    if (m_sourceStale)
        return std::nullopt;
    return m_engine->durationMs();
}

// Falls back from the engine's duration to the track's own and then to 0 for unknown. With no
// engine value, a track listed with 180 s gives 180,000 ms; an engine value of 0 counts as unknown
// too.
qint64 PlayerState::effectiveDuration() const
{
    const std::optional<qint64> known = duration();
    if (known && *known > 0)
        return *known;
    if (m_nowPlaying && m_nowPlaying->track.durationSec >= 1)
        return m_nowPlaying->track.durationSec * 1000;
    return 0;
}

std::optional<int> PlayerState::androidSessionId() const { return m_engine->audioSessionId(); }

void PlayerState::setErrorFrom(std::exception_ptr error) { m_error = errorText(error); }

void PlayerState::onEngineState(AudioEngine::ProcessingState state)
{
    if (m_disposed)
        return;
    // The end of a track moves on only while playing is wanted. After stop() or a failed load has
    // cleared that wish, a late "completed" starts nothing.
    if (state == AudioEngine::ProcessingState::completed && m_control.wantPlaying())
        fireAndForget(_next(QStringLiteral("complete")));
}

// --- the media tag and request headers ---

JsonMap PlayerState::_mediaItemFor(const Track &track) const
{
    return TrackSources::mediaItem(*m_api, track, m_nowPlaying ? std::optional<QString>(m_nowPlaying->channel.name) : std::nullopt);
}

PlayerState::Headers PlayerState::_streamHeaders() const { return TrackSources::streamHeaders(m_engine->backendName()); }

// --- the load ---

QCoro::Task<> PlayerState::_setSourceGuarded(AudioSource source) { return m_control.setSource(std::move(source)); }

void PlayerState::_pinHotCache()
{
    // Asks for three ids from the current entry on. A channel plays with an empty queue, so its
    // one track is pinned instead.
    QList<qint64> ids = m_queue.idsFromCurrent(3);
    if (m_queue.isEmpty() && m_nowPlaying)
        ids.append(m_nowPlaying->track.id);
    m_offline->pinQueue(ids);
}

void PlayerState::_warmInBackground(const Track &track)
{
    try {
        m_offline->warmCache(TrackSources::warmingCopy(track, ecoMode));
    } catch (...) {
        // Warming never reaches the load.
        logSetAside(lcPlayback(), "warming the cache");
    }
}

// The one way to a new source. Track is taken by value, as the caller's copy may change while this
// waits. A superseded load returns quietly, while a failure of the load that still counts sets the
// error, clears the wish to play and is thrown on to the caller.
QCoro::Task<> PlayerState::_loadAndPlay(Track track, bool startPlaying, bool restoreVolume)
{
    // Taking a number retires all earlier loads. If load 4 still waits for the cache when load 5
    // begins, current() turns false for 4 and it returns at its next check.
    const int g = ++m_loadGeneration;
    m_control.setStilledAt(std::nullopt);
    // From here until a source works, duration() gives nothing, so the previous track's length is
    // not shown for this one.
    m_sourceStale = true;
    QPointer<PlayerState> self(this);
    // The order matters: self is tested before any member is read. The lambda refers to locals of
    // this coroutine, so a copy of it, such as the one in the plan, is valid only while the
    // coroutine lives.
    auto current = [&]() { return self && !m_disposed && g == m_loadGeneration; };

    // Awaited after the number was taken, so a load that begins during this wait already
    // supersedes this one.
    if (startPlaying && beforeCloudPlay)
        co_await beforeCloudPlay();
    if (!current())
        co_return;

    const TrackSources sources(*m_api, track, ecoMode, m_engine->backendName(),
                               m_nowPlaying ? std::optional<QString>(m_nowPlaying->channel.name) : std::nullopt, startPlaying);
    const std::optional<QString> cached = co_await m_offline->playablePath(track);
    if (!current())
        co_return;
    const std::optional<CacheKind> kind = m_offline->kindFor(track.id);
    _pinHotCache();

    // A load that starts playback lets the engine start as soon as the source
    // is ready; the start-up tries below then find it playing.
    PlaybackControl::LoadPlan plan;
    plan.cachedPath = cached;
    // The file goes first only when it is a full copy and eco mode is off. With eco off, any other
    // cached file is left as the last resort; with eco on, the plan allows neither use of it.
    plan.fileFirst = cached && !ecoMode && kind == CacheKind::full;
    plan.fileAsLastResort = !ecoMode;
    plan.current = current;
    // The cache callbacks capture this pointer instead of the player, so they do not depend on the
    // player still being there; warm does need it and checks self.
    OfflineState *offline = m_offline;
    plan.miss = [offline]() { offline->recordMiss(); };
    plan.hit = [offline]() { offline->recordHit(); };
    plan.evict = [offline, id = track.id]() { return offline->evictTrack(id); };
    plan.warm = [self, track]() {
        if (self)
            self->_warmInBackground(track);
    };
    std::exception_ptr failure;
    try {
        // A false result ends the load without an error and leaves the source marked stale.
        if (!co_await m_control.loadFirstWorking(sources, std::move(plan)))
            co_return;
        if (current())
            m_sourceStale = false;
        m_offline->persistCacheStats();
        if (!current())
            co_return;

        if (startPlaying) {
            // A start at an applied volume under 0.05 would be as good as silent, so the user's
            // volume comes back first. A running sleep fade keeps its level, and the wake fade
            // passes restoreVolume as false to begin from silence.
            if (restoreVolume && !m_control.sleepTimer().fading() && m_control.appliedVolume() < 0.05) {
                co_await _applyVolume(m_userVolume);
                if (!self)
                    co_return;
            }
            co_await _ensurePlaying(restoreVolume);
            if (!self)
                co_return;
            co_await _applyRate();
        }

        if (!current())
            co_return;
        // Only a change of the error is announced here; a load that had no error to clear does not
        // notify.
        if (m_error) {
            // The banner of an earlier failure goes as soon as a load works.
            m_error.reset();
            notifyListeners();
        }
        co_await _persistSession();
        if (!current())
            co_return;
        // Comes after the last current() check, so a superseded load is not reported as started.
        // The inner try keeps a failing report from turning a working load into a failed one.
        if (onTrackStarted) {
            try {
                co_await onTrackStarted(track, 0);
            } catch (...) {
                // The history's failures are its own.
                logSetAside(lcPlayback(), "reporting the started track");
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (!current()) {
        dropFailure(failure, "a load that was superseded");
        co_return;
    }
    // The error is set and announced before the rethrow. The throw is still needed: it makes
    // callers skip what follows a good load, such as the fade-in or the play report of a channel.
    setErrorFrom(failure);
    // Nothing plays after a failed load: the transport offers play again.
    m_control.setWantPlaying(false);
    notifyListeners();
    std::rethrow_exception(failure);
}

// --- starting and pausing ---

QCoro::Task<> PlayerState::_ensurePlaying(bool restoreVolume) { return m_control.ensurePlaying(restoreVolume); }

QCoro::Task<> PlayerState::_userPause() { return m_control.userPause(); }

QCoro::Task<> PlayerState::_forceSilence(qint64 positionMs) { return m_control.forceSilence(positionMs); }

QCoro::Task<> PlayerState::_confirmStilled(int depth) { return m_control.confirmStilled(depth); }

QCoro::Task<> PlayerState::pauseOnly() { co_await _userPause(); }

// Pauses when playing is wanted. Otherwise it starts the engine again or, when m_control remembers
// a stilled position, loads the track anew and seeks back to it. Errors end up in the error text
// and are not thrown.
QCoro::Task<> PlayerState::toggle()
{
    if (m_control.wantPlaying()) {
        co_await _userPause();
        co_return;
    }
    QPointer<PlayerState> self(this);
    std::exception_ptr failure;
    try {
        if (beforeCloudPlay) {
            co_await beforeCloudPlay();
            if (!self)
                co_return;
        }
        if (m_control.appliedVolume() < 0.05) {
            co_await _applyVolume(m_userVolume);
            if (!self)
                co_return;
        }
        if (!m_control.stilledAtMs() || !m_nowPlaying) {
            co_await _ensurePlaying();
        } else {
            // Copied first, because the position is cleared on the next line and again inside
            // _loadAndPlay().
            const qint64 at = *m_control.stilledAtMs();
            m_control.setStilledAt(std::nullopt);
            std::exception_ptr reloadError;
            try {
                co_await _loadAndPlay(m_nowPlaying->track);
                // A fresh load starts at the top, so 0 needs no seek. The timeout keeps an engine
                // that does not answer from holding up the toggle.
                if (self && at > 0)
                    co_await Scheduler::instance().timeout(m_engine->seek(at), kStilledSeekTimeoutMs);
            } catch (...) {
                reloadError = std::current_exception();
            }
            // Gives the position back so that the next press tries the reload again. Stilled at
            // 95,000 ms with a failed load, the following toggle() again reloads and seeks to
            // 95,000.
            if (reloadError) {
                if (self)
                    m_control.setStilledAt(at);
                std::rethrow_exception(reloadError);
            }
        }
        if (self)
            notifyListeners();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (!self) {
        dropFailure(failure, "starting playback for a player that went away");
        co_return;
    }
    setErrorFrom(failure);
    // Without this the next press would count as a pause instead of another try.
    m_control.setWantPlaying(false);
    notifyListeners();
}

QCoro::Task<> PlayerState::stop()
{
    // Cleared before the await, so a track that ends while the engine is stopping does not bring
    // on the next one.
    m_control.setWantPlaying(false);
    m_control.setStilledAt(std::nullopt);
    QPointer<PlayerState> self(this);
    try {
        co_await m_engine->stop();
    } catch (...) {
        logSetAside(lcPlayback(), "stopping");
    }
    if (self)
        notifyListeners();
}

// A failed seek is only logged. Listeners are told either way, so a slider that ran ahead reads
// the real position again.
QCoro::Task<> PlayerState::seekTo(qint64 positionMs)
{
    QPointer<PlayerState> self(this);
    try {
        co_await m_engine->seek(positionMs);
    } catch (...) {
        logSetAside(lcPlayback(), "seeking");
    }
    if (self)
        notifyListeners();
}

QCoro::Task<> PlayerState::setPlaybackRate(double rate)
{
    // std::clamp would let a NaN through, as its comparisons are all false, so non-finite rates
    // become 1.0 first. 3.0 becomes 2.0 and 0.1 becomes 0.25.
    m_rate = std::clamp(std::isfinite(rate) ? rate : 1.0, 0.25, 2.0);
    QPointer<PlayerState> self(this);
    co_await _applyRate();
    if (!self)
        co_return;
    notifyListeners();
    try {
        PlayerSettings::storeRate(m_rate);
    } catch (...) {
        logSetAside(lcPlayback(), "storing the playback rate");
    }
}

QCoro::Task<> PlayerState::_applyRate() { return m_control.applyRate(m_rate); }

QCoro::Task<> PlayerState::_applyVolume(double volume) { return m_control.applyVolume(volume); }

QCoro::Task<> PlayerState::_action()
{
    if (m_nowPlaying)
        co_await PlayRequests::reportPlay(m_api, m_nowPlaying->track.id, m_nowPlaying->channel.id);
}

// --- queue ---

void PlayerState::setShuffleSeed(std::optional<quint32> seed) { m_queue.order().setSeed(seed); }

void PlayerState::_rebuildShuffleOrder() { m_queue.rebuildOrder(); }

// Replaces the queue and plays the entry at startIndex. An empty list changes nothing, not even
// the error. A failed load is shown through the error text, so callers need not catch it.
QCoro::Task<> PlayerState::playQueue(QList<Track> tracks, QString label, bool fadeIn, int startIndex)
{
    if (tracks.isEmpty())
        co_return;
    QPointer<PlayerState> self(this);
    m_error.reset();
    m_queue.replace(std::move(tracks), startIndex, label);
    // A copy, since the queue may change while the load waits; the report at the end must still
    // name this track.
    const Track entry = m_queue.current();
    m_nowPlaying = NowPlaying{Channel::queue(label), entry};
    // Announced before the load, so the new track shows at once instead of after the network.
    notifyListeners();

    std::exception_ptr failure;
    try {
        if (fadeIn) {
            // Silence comes before the load and restoreVolume is false, so nothing raises the
            // volume until the wake fade takes over.
            co_await _applyVolume(0);
            if (!self)
                co_return;
            co_await _loadAndPlay(entry, true, false);
            if (self)
                co_await startWakeFadeIn();
        } else {
            // A sleep fade that is under way owns the volume; setting it here would make the sound
            // jump up.
            if (!m_control.sleepTimer().fading()) {
                co_await _applyVolume(m_userVolume);
                if (!self)
                    co_return;
            }
            co_await _loadAndPlay(entry);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        dropFailure(failure, "playing a queue for a player that went away");
        co_return;
    }
    if (failure) {
        setErrorFrom(failure);
        notifyListeners();
    }
    notifyListeners();
    // The report goes out whether or not the load worked.
    co_await PlayRequests::reportPlay(m_api, entry.id, std::nullopt);
}

// Jumps within the queue and keeps the channel that is playing. Like playQueue(), it turns a
// failure into the error text.
QCoro::Task<> PlayerState::playQueueIndex(int index, bool withCrossfade)
{
    if (m_queue.isEmpty())
        co_return;
    QPointer<PlayerState> self(this);
    const bool fade = withCrossfade && m_crossfadeMs > 0;
    // Fading out needs something that sounds, while the fade-in below runs whenever a crossfade
    // was asked for and has a length.
    if (fade && m_engine->playing()) {
        co_await _fadeOut();
        // The queue can be emptied while the fade runs, so the earlier check no longer counts.
        if (!self || m_queue.isEmpty())
            co_return;
    }
    m_queue.setCurrent(index);
    const Track entry = m_queue.current();
    const Channel channel = m_nowPlaying ? m_nowPlaying->channel : Channel::queue(m_queue.label());
    m_nowPlaying = NowPlaying{channel, entry};
    notifyListeners();
    std::exception_ptr failure;
    try {
        co_await _loadAndPlay(entry);
        if (fade && self)
            co_await _fadeIn();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        dropFailure(failure, "playing a queue entry for a player that went away");
    } else if (failure) {
        setErrorFrom(failure);
        notifyListeners();
    }
}

void PlayerState::enqueue(const Track &track) { enqueueAll(QList<Track>{track}); }

// Adds behind the current entry without touching what plays, then asks for the session to be
// stored, since the queue is part of it.
void PlayerState::enqueueAll(const QList<Track> &tracks)
{
    if (tracks.isEmpty())
        return;
    // A channel plays with an empty queue: the queue starts with its track.
    m_queue.insertAfterCurrent(tracks, m_nowPlaying ? std::optional<Track>(m_nowPlaying->track) : std::nullopt);
    notifyListeners();
    _persistSessionSoon();
}

QCoro::Task<> PlayerState::removeFromQueue(int index)
{
    switch (m_queue.remove(index)) {
    case PlayQueue::Removal::none:
        co_return;
    // With the playing entry gone, the queue's current index is where playback goes on, and that
    // entry is loaded without a crossfade. The other removals leave the sound alone, even the one
    // that empties the queue.
    case PlayQueue::Removal::current:
        co_await playQueueIndex(m_queue.currentIndex(), false);
        co_return;
    case PlayQueue::Removal::emptied:
    case PlayQueue::Removal::beforeCurrent:
    case PlayQueue::Removal::afterCurrent:
        notifyListeners();
        co_return;
    }
}

// An empty queue has nothing to move and counts as success. False means that the queue refused the
// move; nothing is announced then. The id of the playing track is passed along for the queue's own
// bookkeeping.
bool PlayerState::reorderQueue(int from, int to)
{
    if (m_queue.isEmpty())
        return true;
    if (!m_queue.reorder(from, to, m_nowPlaying ? std::optional<qint64>(m_nowPlaying->track.id) : std::nullopt))
        return false;
    notifyListeners();
    return true;
}

void PlayerState::setShuffle(bool on)
{
    m_queue.setShuffle(on);
    PlayerSettings::storeShuffle(on);
    notifyListeners();
}

void PlayerState::cycleRepeat()
{
    m_queue.order().cycleRepeat();
    PlayerSettings::storeRepeat(m_queue.order().repeatName());
    notifyListeners();
}

void PlayerState::setCrossfadeMs(int ms)
{
    // 0 switches crossfading off: the fades here run only for a length above 0.
    m_crossfadeMs = std::clamp(ms, 0, PlayerSettings::kMaxCrossfadeMs);
    PlayerSettings::storeCrossfadeMs(m_crossfadeMs);
    notifyListeners();
}

std::optional<int> PlayerState::_queueNextIndex(bool wrap) { return m_queue.nextIndex(wrap); }

std::optional<int> PlayerState::_queuePrevIndex() const { return m_queue.previousIndex(); }

QCoro::Task<> PlayerState::skip() { co_await _next(QStringLiteral("skip")); }

// Moves on after a skip or at the end of a track. A filled queue decides by itself and does not
// fall through to the channel; with an empty queue the server is asked.
QCoro::Task<> PlayerState::_next(QString reason)
{
    if (!m_nowPlaying)
        co_return;
    QPointer<PlayerState> self(this);
    if (!m_queue.isEmpty()) {
        const bool completed = reason == QLatin1String("complete");
        // The two reasons are kept apart because the order may answer them differently, for
        // instance by restarting a track that has ended.
        const PlayOrder::Step step = m_queue.step(completed ? PlayOrder::Action::complete : PlayOrder::Action::skip);
        switch (step.kind) {
        case PlayOrder::Step::Kind::restart:
            co_await m_control.restartTrack();
            co_return;
        case PlayOrder::Step::Kind::play:
            // Asks for a crossfade except when a track ended by itself with no fade length set.
            // playQueueIndex() checks the length again, so a skip at 0 ms does not fade either.
            co_await playQueueIndex(step.index, !(completed && m_crossfadeMs < 1));
            co_return;
        case PlayOrder::Step::Kind::stop:
        case PlayOrder::Step::Kind::leaveQueue:
            break;
        }
        // The end of the queue with repeat off.
        co_await m_control.pauseAtEnd();
        co_return;
    }
    co_await _channelStep(reason);
}

// A server-driven step of a channel: "skip", "complete" or "previous". The
// reply names the track to play next.
QCoro::Task<> PlayerState::_channelStep(QString action)
{
    QPointer<PlayerState> self(this);
    bool fadedOut = false;
    std::exception_ptr failure;
    try {
        if (m_crossfadeMs > 0 && m_engine->playing()) {
            co_await _fadeOut();
            // Remembers that the old track is now silent. If the server's answer then fails, that
            // track may still be running and needs its volume back.
            fadedOut = true;
        }
        // Checked again because the fade gave other code time to run.
        if (!self || !m_nowPlaying)
            co_return;
        const NowPlaying next = co_await PlayRequests::channelStep(m_api, action, m_nowPlaying->track.id, m_nowPlaying->channel.id);
        if (!self)
            co_return;
        m_nowPlaying = next;
        fadedOut = false; // the load restores the volume
        co_await _loadAndPlay(next.track);
        if (self && m_crossfadeMs > 0)
            co_await _fadeIn();
        if (self)
            notifyListeners();
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch block, and the recovery
        // below has to wait for the volume and the seek.
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (!self) {
        dropFailure(failure, "a channel step for a player that went away");
        co_return;
    }
    // A faded-out track that goes on playing is brought back to the user's
    // volume rather than left silent.
    if (fadedOut && !m_control.sleepTimer().fading()) {
        try {
            co_await _applyVolume(m_userVolume);
        } catch (...) {
            logSetAside(lcPlayback(), "restoring the volume after a failed channel step");
        }
        if (!self)
            co_return;
    }
    if (action == QLatin1String("previous")) {
        // No previous track: the current one starts again, without an error.
        logSetAside(lcPlayback(), "asking the channel for its previous track", failure);
        try {
            co_await m_engine->seek(0);
        } catch (...) {
            logSetAside(lcPlayback(), "restarting the track");
        }
        co_return;
    }
    setErrorFrom(failure);
    notifyListeners();
}

// Tries the queue first: restart the track, go to another entry or leave the queue. What is
// neither a restart nor a play goes on to the channel.
QCoro::Task<> PlayerState::previous()
{
    if (!m_nowPlaying)
        co_return;
    // In channel mode (an empty queue) the step restarts or leaves the queue.
    const PlayOrder::Step step = m_queue.step(PlayOrder::Action::previous, m_engine->positionMs());
    if (step.kind == PlayOrder::Step::Kind::restart) {
        co_await seekTo(0);
        co_return;
    }
    if (step.kind == PlayOrder::Step::Kind::play) {
        co_await playQueueIndex(step.index, true);
        co_return;
    }
    co_await _channelStep(QStringLiteral("previous"));
}

// Asks the server what the channel plays now and loads it. Until the answer arrives m_nowPlaying
// keeps its old value, so a failed request does not lose the track on display.
QCoro::Task<> PlayerState::startChannel(QString slug)
{
    QPointer<PlayerState> self(this);
    m_error.reset();
    notifyListeners();
    std::exception_ptr failure;
    try {
        if (beforeCloudPlay)
            co_await beforeCloudPlay();
        if (!self)
            co_return;
        const NowPlaying now = co_await PlayRequests::channelNow(m_api, slug);
        if (!self)
            co_return;
        m_nowPlaying = now;
        co_await _loadAndPlay(now.track);
        // Reached only when the load did not throw, so a failed one is not reported as a play.
        if (self)
            co_await _action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        dropFailure(failure, "starting a channel for a player that went away");
        co_return;
    }
    if (failure)
        setErrorFrom(failure);
    notifyListeners();
}

// --- crossfade ---

qint64 PlayerState::_fadeStepMs() const { return VolumeFades::stepMs(m_crossfadeMs); }

QCoro::Task<> PlayerState::_fadeOut() { return m_control.fadeOut(_fadeStepMs()); }

QCoro::Task<> PlayerState::_fadeIn() { return m_control.fadeIn(_fadeStepMs()); }

// --- session snapshot ---

JsonMap PlayerState::_snapshotTrack(const Track &track) { return SessionSnapshot::trackMap(track); }

// Needs a current track, as m_nowPlaying is read unchecked; both callers test it first.
SessionSnapshot::State PlayerState::_sessionState() const
{
    SessionSnapshot::State state;
    state.now = *m_nowPlaying;
    state.queue = m_queue.tracks();
    state.queueIndex = m_queue.currentIndex();
    state.positionMs = m_engine->positionMs();
    state.playing = playing();
    return state;
}

// Uses the live position and playing state, whereas _storeSession() prefers those noted when the
// change happened. Gives nothing when there is no track.
QCoro::Task<std::optional<JsonMap>> PlayerState::waveSnapshot(std::optional<QString> lyricsLang)
{
    if (!m_nowPlaying)
        co_return std::nullopt;
    SessionSnapshot::State state = _sessionState();
    state.lyricsLang = std::move(lyricsLang);
    co_return SessionSnapshot::build(state);
}

QCoro::Task<> PlayerState::_persistSession() { _persistSessionSoon(); co_return; }

void PlayerState::_persistSessionSoon()
{
    // Cheap: the queue is read when the snapshot is built.
    m_sessionMoment = SessionMoment{m_engine->positionMs(), playing(), m_loadGeneration};
    m_sessionWrite.request();
}

void PlayerState::_storeSession()
{
    try {
        if (!m_nowPlaying)
            return;
        SessionSnapshot::State state = _sessionState();
        // Noted at 42,000 ms under load 7, the position is stored as 42,000 while 7 is still the
        // newest load. If load 8 has begun, the 42,000 belongs to another source, so 0 is stored
        // with the live playing state.
        if (m_sessionMoment.loadGeneration == m_loadGeneration) {
            state.positionMs = m_sessionMoment.positionMs;
            state.playing = m_sessionMoment.playing;
        } else {
            // A load began after the change: its track starts from the top.
            state.positionMs = 0;
        }
        SessionSnapshot::store(SessionSnapshot::build(state));
    } catch (...) {
        // Storing the snapshot never fails visibly.
        logSetAside(lcPlayback(), "storing the session snapshot");
    }
}

QCoro::Task<> PlayerState::bootstrapVolume()
{
    // Start-up runs it, and so does the alarm when it is first looked up: a
    // second run would reshuffle the queue that plays and offer the resume
    // again after the user answered it.
    if (m_volumeBootstrapped)
        co_return;
    // Set before the first await, so a second call that arrives while this one waits also returns.
    m_volumeBootstrapped = true;
    const PlayerSettings settings = PlayerSettings::load();
    m_userVolume = settings.userVolume;
    m_crossfadeMs = settings.crossfadeMs;
    m_queue.order().setShuffleFlag(settings.shuffle);
    m_queue.order().setRepeatName(settings.repeat);
    // Without a stored rate the present one stays.
    m_rate = settings.rate.value_or(m_rate);

    QPointer<PlayerState> self(this);
    co_await _applyVolume(m_userVolume);
    if (!self)
        co_return;
    co_await _applyRate();
    if (!self)
        co_return;
    // The shuffle flag was restored above, before this rebuild, so the order is built under the
    // stored setting.
    if (shuffleOn())
        _rebuildShuffleOrder();
    if (SessionSnapshot::offersResume())
        m_resumeOffer = true;
}

// Replays the stored snapshot through applyWaveSession(). The result says whether there is a
// current track afterwards: a load that failed inside playQueue() or startChannel() was caught
// there and shows as the error text, not as false.
QCoro::Task<bool> PlayerState::resumeSession()
{
    const std::optional<JsonMap> session = SessionSnapshot::load();
    if (!session)
        co_return false;
    QPointer<PlayerState> self(this);
    try {
        JsonMap copy = *session;
        // The snapshot may have been stored while paused, but resuming is a request to play.
        copy.insert(QStringLiteral("is_playing"), true);
        co_await applyWaveSession(copy);
        if (!self)
            co_return false;
        m_resumeOffer = false;
        notifyListeners();
        co_return m_nowPlaying.has_value();
    } catch (...) {
        logSetAside(lcPlayback(), "resuming the stored session");
        co_return false;
    }
}

void PlayerState::dismissResumeOffer()
{
    m_resumeOffer = false;
    notifyListeners();
}

void PlayerState::_checkReceivedTrack(const Track &track) const { SessionSnapshot::checkReceivedTrack(track, *m_api); }

QCoro::Task<> PlayerState::applyWaveSession(JsonMap session)
{
    // Everything is read and checked before anything changes.
    const SessionSnapshot::Session received = SessionSnapshot::read(session, *m_api);

    QPointer<PlayerState> self(this);
    // A session without a channel or tracks leaves the present playback as it is.
    if (!received.isChannel() && received.tracks.isEmpty())
        co_return;
    // A session that arrives while an older one still loads is the one that
    // counts: the older one must not seek or resume what the newer one set.
    const int apply = ++m_sessionApplies;
    if (received.isChannel())
        co_await startChannel(*received.channelSlug);
    else
        co_await playQueue(received.tracks, received.label.value_or(QStringLiteral("Wave")), false, received.queueIndex);
    // Settled after the load, since a new source would drop a position set before it.
    if (self && apply == m_sessionApplies)
        co_await m_control.settle(received.positionMs, received.isPlaying);
}

// --- volume, sleep and wake ---

QCoro::Task<> PlayerState::setUserVolume(double volume)
{
    if (!std::isfinite(volume))
        co_return;
    const double v = std::clamp(volume, 0.0, 1.0);
    // Nothing to do only when the wish and the applied volume both match and no fade runs. With
    // 0.8 wished but 0.3 applied, asking for 0.8 again still gets through and corrects the engine.
    if (std::abs(m_userVolume - v) < 0.001 && !m_control.sleepTimer().fading() && !m_control.wakeFading() && std::abs(m_control.appliedVolume() - v) < 0.001)
        co_return;
    m_userVolume = v;
    QPointer<PlayerState> self(this);
    // During a fade only the wish changes here; m_control can read the new value through its
    // userVolume callback, and the fade is not broken by a jump.
    if (!m_control.sleepTimer().fading() && !m_control.wakeFading()) {
        co_await _applyVolume(v);
        if (!self)
            co_return;
    }
    PlayerSettings::storeUserVolume(v);
    notifyListeners();
}

std::optional<qint64> PlayerState::sleepRemaining() const { return m_control.sleepTimer().remaining(); }

void PlayerState::startSleepTimer(qint64 durationMs) { m_control.startSleep(durationMs); }

void PlayerState::cancelSleepTimer() { m_control.cancelSleep(); }

QCoro::Task<> PlayerState::startWakeFadeIn() { return m_control.startWakeFade(); }


// The playlist is fetched before anything changes, so a failed request reaches the caller as an
// exception and leaves the playback alone. The queue then starts silent and fades in; an empty
// playlist starts nothing.
QCoro::Task<> PlayerState::playPlaylistAlarm(qint64 playlistId)
{
    QPointer<PlayerState> self(this);
    const PlayRequests::Playlist playlist = co_await PlayRequests::playlist(m_api, playlistId);
    if (self)
        co_await playQueue(playlist.tracks, playlist.title.value_or(QStringLiteral("Morning alarm")), true);
}

// Eco mode is read when a source is chosen, so a change of it reaches the current track only
// through a new load.
QCoro::Task<> PlayerState::reloadCurrentForEco()
{
    if (!m_nowPlaying)
        co_return;
    QPointer<PlayerState> self(this);
    // Both are read before the load, which replaces the source they describe.
    const bool wasPlaying = playing();
    const qint64 at = m_engine->positionMs();
    // playing() is also true when just the engine sounds; this brings the wish in line with what
    // was heard before the reload.
    m_control.setWantPlaying(wasPlaying);
    try {
        co_await _loadAndPlay(m_nowPlaying->track, wasPlaying);
    } catch (...) {
        // The load has set the error text and notified.
        logSetAside(lcPlayback(), "reloading the track for eco streaming");
        // Returns without the seek, as no working source is there to move.
        co_return;
    }
    if (!self)
        co_return;
    try {
        // The new source starts at the top, so the old position is set again. If that fails, the
        // track simply goes on from where the load left it.
        co_await m_engine->seek(at);
    } catch (...) {
        logSetAside(lcPlayback(), "seeking back after the eco reload");
    }
    if (self)
        notifyListeners();
}
