/*
 * Drives one local media engine and keeps what the screen shows (medium, position, duration,
 * playing flag) in step with it. Moving to another entry either lets an engine that already holds
 * the queue step to it or opens the entry anew through _openCurrent. The engine's signals come
 * back through the slots and can move the queue on by themselves. The engine is created on first
 * need and released by dispose. After a wait, a coroutine tests its copy of m_alive before it
 * touches a member, and an open also compares its m_openGeneration number, so a late result
 * changes nothing.
 */
#include "state/local_player_state.h"

#include "domain/desktop/desktop_audio_fx.h"
#include "domain/playback/local_engine_calls.h"
#include "domain/playback/local_queue_playlist.h"
#include "domain/playback/local_video_controller.h"
#include "domain/playback/mpv_media_engine.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"

#include <algorithm>

namespace {
constexpr qint64 kReleaseStepMs = 400;
// How long after a seek the engine's own position is read back.
constexpr qint64 kSeekRereadMs = 500;

// Background work on the engine: a failure is logged and otherwise dropped.
void inBackground(QCoro::Task<> task, const char *what)
{
    fireAndForget(std::move(task), [what](std::exception_ptr error) { logSetAside(lcPlayback, what, error); });
}
} // namespace

LocalPlayerState::LocalPlayerState(QObject *parent)
    : Observable(parent), applyAudioFx(&DesktopAudioFx::applyTo), storeBitPerfect(&DesktopAudioFx::setBitPerfect)
{
    // m_details lives as long as the player, so these connections are made once here; _subscribe
    // makes those that belong to an engine.
    connect(&m_details, &LocalEngineDetails::tracksUpdated, this, &LocalPlayerState::_onTracks);
    connect(&m_details, &LocalEngineDetails::updated, this, [this]() {
        _refreshMediaInfo();
        notifyListeners();
    });
}

LocalPlayerState::~LocalPlayerState()
{
    *m_alive = false; // coroutines that resume later leave the object alone
    dispose();
}

// ---------------------------------------------------------------- engine

LocalMediaEngine *LocalPlayerState::_ensureEngine()
{
    // Creates the engine on the first call and returns the same one afterwards. Throws StateError
    // after dispose, or when the factory gives nothing, so callers that must not fail have to
    // catch it.
    if (m_engine)
        return m_engine.get();
    if (m_disposed)
        throw StateError(QStringLiteral("The local player has been released"));
    std::unique_ptr<LocalMediaEngine> engine = m_factory ? m_factory() : std::make_unique<MpvMediaEngine>();
    if (!engine)
        throw StateError(QStringLiteral("No media engine"));
    // Stored before the two calls below, since both work on m_engine: without it the stored rate
    // and decoding mode would be passed over in silence.
    m_engine = std::move(engine);
    _subscribe();
    _loadPlaybackPrefs();
    return m_engine.get();
}

LocalMediaEngine *LocalPlayerState::player() { return _ensureEngine(); }

LocalVideoController *LocalPlayerState::videoController() { return _ensureEngine()->videoController(); }

void LocalPlayerState::_subscribe()
{
    LocalMediaEngine *e = m_engine.get();
    connect(e, &LocalMediaEngine::playingChanged, this, &LocalPlayerState::_onEnginePlaying);
    connect(e, &LocalMediaEngine::positionChanged, this, &LocalPlayerState::_onEnginePosition);
    connect(e, &LocalMediaEngine::durationChanged, this, &LocalPlayerState::_onEngineDuration);
    connect(e, &LocalMediaEngine::completed, this, [this](bool done) {
        if (done)
            inBackground(_onCompleted(), "moving on after the end of a local medium");
    });
    connect(e, &LocalMediaEngine::playlistChanged, this, &LocalPlayerState::_onNativePlaylist);
    m_details.bind(e);
    m_enginePlaylist.bind(e);
}

// Safe to call twice; the destructor calls it again. The flag is set first, so that _ensureEngine
// refuses to create another engine from here on.
void LocalPlayerState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_probe.cancel();
    m_seekReread.cancel();
    if (m_engine) {
        // Cut off before the engine is destroyed, so that signals it sends while going down reach
        // neither this object nor m_details.
        disconnect(m_engine.get(), nullptr, this, nullptr);
        disconnect(m_engine.get(), nullptr, &m_details, nullptr);
        // Callers still waiting on the engine see it gone (m_engine is empty
        // while it is destroyed).
        std::unique_ptr<LocalMediaEngine> engine = std::move(m_engine);
        engine.reset();
    }
}

// ---------------------------------------------------------------- settings on the engine

void LocalPlayerState::_loadPlaybackPrefs()
{
    if (m_prefs.loadSwitches())
        notifyListeners();
    // Applied in the background because _ensureEngine is a plain function that returns the engine
    // at once and cannot wait.
    if (m_prefs.loadHwdec())
        inBackground(_applyHwdec(), "applying the stored hardware decoding mode");
    if (m_prefs.loadRate())
        inBackground(_applyRate(), "applying the stored playback rate");
}

QCoro::Task<> LocalPlayerState::_applyRate()
{
    if (m_engine)
        co_await LocalEngineCalls::setRate(m_engine.get(), m_prefs.engineRate());
}

QCoro::Task<> LocalPlayerState::_applyHwdec()
{
    if (m_engine)
        co_await LocalEngineCalls::setProperty(m_engine.get(), QStringLiteral("hwdec"), m_prefs.hwdecValue());
}

QCoro::Task<> LocalPlayerState::_applyFx()
{
    if (!m_engine || !applyAudioFx)
        co_return;
    // The copy sits in this coroutine's frame, so the callable outlives a replaced hook or a
    // destroyed player while its task is suspended.
    AudioFxHook hook = applyAudioFx;
    co_await hook(m_engine.get());
}

QCoro::Task<> LocalPlayerState::_beforePlay()
{
    // Callers wait for this hook before they start playback. The player or its engine may be gone
    // when it returns, so they test for that again.
    if (!onBeforePlay)
        co_return;
    AsyncHook hook = onBeforePlay;
    co_await hook();
}

// ---------------------------------------------------------------- opening

QCoro::Task<> LocalPlayerState::_openCurrent(bool play)
{
    if (m_queue.isEmpty())
        co_return;
    // Has to come before at(): callers may have set an index outside the queue.
    m_queue.clampIndex();
    m_lastError.reset();
    // The new medium is shown before the engine has opened it, with the duration stored in the
    // item, or 0 when none is known, until the engine reports one.
    m_current = m_queue.at(m_queue.index());
    m_details.reset();
    m_position.reset();
    m_durationMs = m_current->durationMs.value_or(0);
    _refreshMediaInfo();
    notifyListeners();

    const Alive alive = m_alive;
    // Taking a number makes any open still under way stop at its next check.
    const quint64 generation = ++m_openGeneration;
    try {
        co_await _openInEngine(play, generation);
    } catch (const std::exception &error) {
        if (!*alive || generation != m_openGeneration) {
            // Gone, or a newer open took over: this failure no longer applies.
            logSetAside(lcPlayback, "opening a local medium that was replaced or whose player is gone");
            co_return;
        }
        // A failed open does not throw to the caller here; it is kept in m_lastError, and the
        // entry stays the current one.
        m_lastError = errorText(error);
        notifyListeners();
    }
}

QCoro::Task<> LocalPlayerState::_openInEngine(bool play, quint64 generation)
{
    // Tested first in the lambda below, because the generation and the engine are members that go
    // with the object. The test is repeated after each wait: going on without it would send
    // settings meant for this medium to a newer one, or use an engine that is gone.
    const Alive alive = m_alive;
    // Whether this open still applies: the object lives, no newer open took
    // over and the engine is still there.
    const auto stillOurs = [this, alive, generation]() { return *alive && generation == m_openGeneration && m_engine; };
    co_await LocalEngineCalls::setProperty(_ensureEngine(), QStringLiteral("gapless-audio"), m_prefs.gaplessValue());
    if (!stillOurs())
        co_return;

    // Gapless with two or more entries: the engine gets the whole queue (in
    // shuffle order when shuffling) and steps through it by itself.
    const bool whole = m_prefs.gapless() && m_queue.size() >= 2;
    // A single entry, or gapless switched off, passes an empty order. With three entries and
    // gapless on, the order of all three goes along.
    const LocalQueuePlaylist::Plan plan = LocalQueuePlaylist::forOpen(m_queue.items(), m_queue.index(), m_prefs.gapless(),
                                                                      whole ? m_queue.engineOrder() : QList<int>());
    m_enginePlaylist.setHoldsQueue(plan.wholeQueue);
    co_await m_engine->open(plan.medias, plan.start, play);
    if (!stillOurs())
        co_return;
    co_await _syncPlaylistMode();
    if (!stillOurs())
        co_return;
    if (play) {
        co_await m_engine->play();
        if (!stillOurs())
            co_return;
    }
    // Filter chain and rate are sent again with each open that gets this far, so a new medium
    // takes the settings now in force.
    co_await _applyFx();
    if (!stillOurs())
        co_return;
    co_await _applyRate();
    if (!stillOurs())
        co_return;
    _scheduleDurationProbe();
}

QCoro::Task<> LocalPlayerState::_syncPlaylistMode()
{
    if (m_engine)
        co_await m_engine->setPlaylistMode(m_enginePlaylist.modeFor(m_queue.order().repeat(), m_queue.size()));
}

// Whether skip and previous may leave the step to the engine. With shuffle on they open the chosen
// entry themselves.
bool LocalPlayerState::_engineStepsQueue() const
{
    return m_prefs.gapless() && !m_queue.order().shuffleOn() && m_engine && m_queue.size() >= 2;
}

void LocalPlayerState::_syncEnginePlaylist()
{
    // In gapless mode the engine's playlist follows every change of the queue,
    // so its own steps keep matching the queue's entries.
    if (!m_prefs.gapless() || !m_engine || !m_current || m_queue.size() < 2)
        return;
    // The queue's current entry must be the medium that is shown; otherwise the engine would be
    // lined up around the wrong entry.
    if (!m_queue.currentIs(m_current->path))
        return;
    const std::optional<LocalQueuePlaylist::Plan> plan =
        LocalQueuePlaylist::forSync(m_queue.items(), m_queue.index(), m_queue.engineOrder());
    if (!plan)
        return;
    // Not waited for, since reorderQueue calls this from a plain function.
    inBackground(_syncEnginePlaylistNow(plan->medias, plan->start), "bringing the engine's playlist in step with the queue");
}

QCoro::Task<> LocalPlayerState::_syncEnginePlaylistNow(QStringList medias, int index)
{
    const Alive alive = m_alive;
    const bool synced = co_await m_enginePlaylist.sync(medias, index);
    // When the sync did not take place, the record of whether the engine holds the queue stays as
    // it was.
    if (!*alive || !synced)
        co_return;
    m_enginePlaylist.setHoldsQueue(true);
    // The mode is worked out from the queue's size, which the change may have altered.
    co_await _syncPlaylistMode();
}

// ---------------------------------------------------------------- details

void LocalPlayerState::_refreshMediaInfo()
{
    // Built from m_current and the duration, so it has to be called after both are set. It does
    // not notify; callers do.
    m_mediaInfo = m_details.mediaInfo(m_current ? m_current->path : QString(), effectiveDurationMs());
}

void LocalPlayerState::_rememberItemDuration(qint64 durationMs)
{
    // Fills in a missing duration and leaves a known one alone. For an item without one, a report
    // of 215000 goes into m_current and the queue's entry; a later 215040 changes m_durationMs but
    // not the item.
    if (durationMs <= 0 || !m_current || (m_current->durationMs && *m_current->durationMs > 0))
        return;
    m_current = m_current->copyWith(durationMs);
    m_queue.updateCurrent(*m_current);
}

void LocalPlayerState::_takeEngineDuration(qint64 durationMs)
{
    // Set before the media info is rebuilt, which reads it through effectiveDurationMs.
    m_durationMs = durationMs;
    _rememberItemDuration(durationMs);
    _refreshMediaInfo();
    notifyListeners();
}

qint64 LocalPlayerState::effectiveDurationMs() const
{
    // The first positive value wins: the engine's last report, the item's own duration, then a
    // direct question to the engine. With m_durationMs 0 and an item of 180000 the answer is
    // 180000. 0 means that nobody knows.
    if (m_durationMs > 0)
        return m_durationMs;
    if (m_current && m_current->durationMs && *m_current->durationMs > 0)
        return *m_current->durationMs;
    if (m_engine) {
        const qint64 engine = m_engine->durationMs();
        if (engine > 0)
            return engine;
    }
    return 0;
}

void LocalPlayerState::_scheduleDurationProbe()
{
    // The callbacks use `this` without an alive test because dispose cancels the probe. Without an
    // engine or a medium there is no value to give.
    m_probe.start(
        [this]() -> std::optional<qint64> {
            if (!m_engine || !m_current)
                return std::nullopt;
            return m_engine->durationMs();
        },
        [this](qint64 durationMs) { _takeEngineDuration(durationMs); });
}

void LocalPlayerState::_clearCurrent()
{
    // Empties what is shown but keeps the queue, so an entry can be played again later. Callers
    // notify.
    m_current.reset();
    m_playing = false;
    m_position.show(0);
    m_durationMs = 0;
    m_enginePlaylist.setHoldsQueue(false);
    m_probe.cancel();
    m_mediaInfo = LocalMediaInfo::empty();
}

void LocalPlayerState::_showEntry(int index)
{
    // Moves the display to an entry the engine has already stepped to, without opening anything.
    // The index must lie inside the queue, as at() is called without a clamp.
    m_queue.setIndex(index);
    m_current = m_queue.at(index);
    m_position.show(0);
    m_durationMs = m_current->durationMs.value_or(0);
    _refreshMediaInfo();
}

// ---------------------------------------------------------------- engine streams

void LocalPlayerState::_onEnginePlaying(bool playing)
{
    m_playing = playing;
    notifyListeners();
}

void LocalPlayerState::_onEnginePosition(qint64 positionMs)
{
    // Reports come in often; listeners hear of those that the position accepts, judged with the
    // current time.
    if (m_position.takeReport(positionMs, Scheduler::instance().nowMs()))
        notifyListeners();
}

void LocalPlayerState::_onEngineDuration(qint64 durationMs)
{
    if (durationMs > 0) // ignored unless positive
        _takeEngineDuration(durationMs);
}

void LocalPlayerState::_onTracks()
{
    // A local file listed as audio turns out to hold a real video track. The mark goes on
    // m_current and is not written to the queue here.
    if (m_current && !m_current->isNetwork() && !m_current->isVideo && m_details.hasRealVideo())
        m_current = m_current->copyWith(std::nullopt, true);
    _refreshMediaInfo();
    notifyListeners();
}

void LocalPlayerState::_onNativePlaylist(const LocalMediaEngine::Playlist &playlist)
{
    // Events during a step of our own are ignored, as _stepEngine shows the entry itself once the
    // step is done.
    if (!m_prefs.gapless() || m_enginePlaylist.stepping() || m_followingEngine || m_queue.isEmpty() || playlist.medias.isEmpty())
        return;
    // The engine counts in the order it was given. With the shuffle order 2, 0, 1, its index 1
    // stands for queue entry 0.
    const std::optional<int> index = LocalQueuePlaylist::queueIndexFor(playlist, m_queue.items(), m_queue.order().shuffleOrder());
    if (!index)
        return;
    // The path is compared as well as the index, because after a change of the queue the same
    // index can stand for another medium.
    if (*index == m_queue.index() && m_current && m_current->path == m_queue.at(*index).path)
        return;
    // Held while listeners run, so that a playlist event they set off does not start a second move
    // inside this one.
    m_followingEngine = true;
    _showEntry(*index);
    notifyListeners();
    m_followingEngine = false;
    inBackground(_applyFx(), "applying the audio filter chain");
}

QCoro::Task<> LocalPlayerState::_onCompleted()
{
    // The engine reports the end before its playing flag drops, so a queue
    // opened one entry at a time moves on here; a pause by the user has
    // already cleared the flag.
    if (!m_playing)
        co_return;
    const Alive alive = m_alive;
    if (m_queue.order().repeat() == PlayOrder::Repeat::one) {
        // Repeating one entry starts the same medium over without a new open. The engine is tested
        // again afterwards, as it can be gone by then.
        co_await seekTo(0);
        if (*alive && m_engine)
            co_await m_engine->play();
        co_return;
    }
    const int n = m_queue.size();
    if (m_prefs.gapless() && n >= 2 && m_engine) {
        const LocalMediaEngine::Playlist playlist = m_engine->playlist();
        // With five entries and queue index 3, an engine at index 4 ends here; an engine still at
        // 3 leaves the choice to the play order below.
        if (playlist.index >= 0 && playlist.index != m_queue.index() && playlist.index < n)
            co_return; // the engine has moved on; its playlist event follows
    }
    const PlayOrder::Step step = m_queue.order().step(PlayOrder::Action::complete, n, m_queue.index());
    // The play order has no next entry: playback has ended, and the last medium stays shown.
    if (step.kind != PlayOrder::Step::Kind::play) {
        m_playing = false;
        notifyListeners();
        co_return;
    }
    m_queue.setIndex(step.index);
    co_await _openCurrent(true);
}

// ---------------------------------------------------------------- transport

QCoro::Task<> LocalPlayerState::toggle()
{
    if (!m_current)
        co_return;
    _ensureEngine();
    if (m_playing) {
        co_await pause();
        co_return;
    }
    const Alive alive = m_alive;
    co_await _beforePlay();
    if (!*alive || !m_engine)
        co_return;
    // m_playing is not set here; it turns true when the engine reports it through
    // _onEnginePlaying.
    co_await m_engine->play();
}

QCoro::Task<> LocalPlayerState::pause()
{
    if (!m_engine)
        co_return;
    // Cleared before the wait: an end report that arrives while the engine is still pausing then
    // finds the flag down, and _onCompleted opens nothing.
    m_playing = false;
    const Alive alive = m_alive;
    co_await LocalEngineCalls::pause(m_engine.get());
    if (*alive)
        notifyListeners();
}

QCoro::Task<> LocalPlayerState::stop()
{
    // Without an engine nothing changes and nobody is notified, so callers that changed the queue
    // have to notify in that case.
    if (!m_engine)
        co_return;
    const Alive alive = m_alive;
    co_await LocalEngineCalls::stop(m_engine.get());
    if (!*alive)
        co_return;
    _clearCurrent();
    notifyListeners();
}

QCoro::Task<> LocalPlayerState::seekTo(qint64 positionMs)
{
    if (!m_engine)
        co_return;
    const qint64 target = ShownPosition::clamp(positionMs, effectiveDurationMs());
    // The shown position moves to the target before the engine has done the seek, so the display
    // does not wait for it.
    m_position.seekStarted(target, Scheduler::instance().nowMs());
    notifyListeners();

    const Alive alive = m_alive;
    // Read before the seek, since the engine's flag may change during it. Either flag counts; a
    // medium paused on both sides stays paused.
    const bool wasRunning = m_playing || m_engine->playing();
    try {
        co_await m_engine->seek(target);
        if (wasRunning && *alive && m_engine)
            co_await m_engine->play();
    } catch (const std::exception &error) {
        if (!*alive) {
            logSetAside(lcPlayback, "seeking in a local medium after the player was gone");
            co_return;
        }
        // A failed seek is kept in m_lastError and not thrown on, and no re-read is scheduled.
        m_lastError = QStringLiteral("Seek: ") + errorText(error);
        notifyListeners();
        co_return;
    }
    if (!*alive)
        co_return;
    // A late re-read corrects what the guard held back.
    m_seekReread = Scheduler::instance().singleShot(kSeekRereadMs, [this]() { _rereadAfterSeek(); });
}

void LocalPlayerState::_rereadAfterSeek()
{
    // During a scrub the position belongs to the user's hand; reading the engine's now would make
    // it jump.
    if (!m_engine || m_position.scrubbing())
        return;
    if (const qint64 duration = m_engine->durationMs(); duration > 0) {
        m_durationMs = duration;
        _rememberItemDuration(duration);
    }
    // Written with show, not takeReport, so this value is not subject to the check that ordinary
    // reports pass through.
    m_position.show(m_engine->positionMs());
    _refreshMediaInfo();
    notifyListeners();
}

// Counts from the shown position, not the engine's. At 4000 a delta of -10000 asks for -6000,
// which seekTo puts through its clamp.
QCoro::Task<> LocalPlayerState::seekRelative(qint64 deltaMs) { return seekTo(m_position.ms() + deltaMs); }

void LocalPlayerState::beginScrub()
{
    m_position.beginScrub();
    notifyListeners();
}

// Moves the shown position alone; the engine gets a single seek when endScrub is called.
void LocalPlayerState::updateScrub(qint64 positionMs)
{
    m_position.updateScrub(positionMs, effectiveDurationMs());
    notifyListeners();
}

QCoro::Task<> LocalPlayerState::endScrub(qint64 positionMs)
{
    m_position.endScrub();
    co_await seekTo(positionMs);
}

// ---------------------------------------------------------------- settings

QCoro::Task<> LocalPlayerState::setPlaybackRate(double rate)
{
    // The setting is kept even without an engine. What the engine gets is engineRate(), not the
    // raw argument.
    m_prefs.setRate(rate);
    const Alive alive = m_alive;
    co_await _applyRate();
    if (*alive)
        notifyListeners();
}

QCoro::Task<> LocalPlayerState::setVolume(double volume)
{
    // Callers use 0 to 1, the engine 0 to 100: 0.35 is sent as 35, and 1.4 is cut to 1 and sent as
    // 100.
    m_volume = std::clamp(volume, 0.0, 1.0);
    const Alive alive = m_alive;
    LocalMediaEngine *engine = nullptr;
    // An engine that cannot be created is logged and the call goes on, so the new volume is kept
    // and listeners still hear of it.
    try {
        engine = _ensureEngine();
    } catch (...) {
        logSetAside(lcPlayback, "creating the local engine for a volume change");
    }
    if (engine)
        co_await LocalEngineCalls::setVolume(engine, m_volume * 100.0);
    if (*alive)
        notifyListeners();
}

QCoro::Task<> LocalPlayerState::setHardwareDecode(QString mode)
{
    m_prefs.setHwdec(mode);
    const Alive alive = m_alive;
    co_await _applyHwdec();
    if (*alive)
        notifyListeners();
}

QCoro::Task<> LocalPlayerState::setGapless(bool on)
{
    m_prefs.setGapless(on);
    notifyListeners();
    // The engine gets a whole queue or a single entry when a medium is opened, so a playing one is
    // opened again. A paused one is left alone; the switch then takes effect with the next open
    // or, when turned on, with a change of the queue.
    if (m_engine && m_current && m_playing)
        co_await _openCurrent(true);
}

QCoro::Task<> LocalPlayerState::setBitPerfect(bool on)
{
    const Alive alive = m_alive;
    m_prefs.setBitPerfect(on, !storeBitPerfect);
    if (storeBitPerfect) {
        // The hook finishes before the filter chain is applied, so a chain that reads the stored
        // switch finds the new value.
        BitPerfectHook hook = storeBitPerfect;
        co_await hook(on);
        if (!*alive)
            co_return;
    }
    if (m_engine) {
        co_await _applyFx();
        if (!*alive)
            co_return;
    }
    notifyListeners();
}

QCoro::Task<> LocalPlayerState::reapplyAudioFx()
{
    if (!m_engine)
        co_return;
    co_await _applyFx();
}

// ---------------------------------------------------------------- tracks

QCoro::Task<> LocalPlayerState::_selectTrack(LocalMediaTrack track, LocalMediaTrack::Kind kind)
{
    // Overwritten with the kind of the public method that was called, so the caller's own value
    // does not matter.
    track.kind = kind;
    LocalMediaEngine *engine = _ensureEngine();
    co_await engine->selectTrack(track);
}

QCoro::Task<> LocalPlayerState::selectAudioTrack(LocalMediaTrack track) { return _selectTrack(std::move(track), LocalMediaTrack::Kind::audio); }

QCoro::Task<> LocalPlayerState::selectVideoTrack(LocalMediaTrack track) { return _selectTrack(std::move(track), LocalMediaTrack::Kind::video); }

QCoro::Task<> LocalPlayerState::selectSubtitleTrack(LocalMediaTrack track)
{
    return _selectTrack(std::move(track), LocalMediaTrack::Kind::subtitle);
}

QCoro::Task<> LocalPlayerState::applySubtitleFile(QString path)
{
    if (!m_engine)
        co_return;
    const Alive alive = m_alive;
    try {
        // The path is turned into a file URI first. A failure ends in m_lastError and leaves
        // playback alone.
        co_await m_engine->addSubtitle(LocalQueuePlaylist::fileUri(path));
    } catch (const std::exception &error) {
        if (!*alive) {
            logSetAside(lcPlayback, "loading a subtitle file after the player was gone");
            co_return;
        }
        m_lastError = QStringLiteral("Subtitle: ") + errorText(error);
        notifyListeners();
        co_return;
    }
    if (*alive)
        notifyListeners();
}

QCoro::Task<> LocalPlayerState::clearSubtitle()
{
    if (m_engine)
        co_await LocalEngineCalls::subtitlesOff(m_engine.get());
}

// ---------------------------------------------------------------- the cloud player

QCoro::Task<> LocalPlayerState::releaseForCloud()
{
    // Nothing is shown or playing, so the cloud player need not wait. The queue is kept in any
    // case.
    if (!m_current && !m_playing)
        co_return;
    const Alive alive = m_alive;
    if (m_engine) {
        // A hanging engine holds the cloud player up for at most 400 ms per step.
        co_await LocalEngineCalls::release(m_engine.get(), kReleaseStepMs);
        if (!*alive)
            co_return;
    }
    ++m_openGeneration; // an open still under way no longer applies
    _clearCurrent();
    // _clearCurrent leaves m_details alone, so the picture size is dropped separately.
    m_details.clearSize();
    notifyListeners();
}

// ---------------------------------------------------------------- the queue

QCoro::Task<> LocalPlayerState::playFiles(QList<LocalMediaItem> items, int startIndex)
{
    if (items.isEmpty())
        co_return;
    // Comes before the hook and the queue change: when no engine can be created, the call fails
    // with the old queue intact and the hook not run.
    _ensureEngine();
    const Alive alive = m_alive;
    co_await _beforePlay();
    if (!*alive)
        co_return;
    // The index needs no check here, as _openCurrent clamps it.
    m_queue.replace(std::move(items), startIndex);
    co_await _openCurrent(true);
}

QCoro::Task<> LocalPlayerState::appendFiles(QList<LocalMediaItem> items)
{
    if (items.isEmpty())
        co_return;
    const bool wasEmpty = m_queue.append(items);
    notifyListeners();
    if (wasEmpty) {
        // The first files in an empty queue start playing at once. The list is passed by value,
        // since playFiles replaces the queue it comes from.
        co_await playFiles(m_queue.items(), 0);
        co_return;
    }
    _syncEnginePlaylist();
}

QCoro::Task<> LocalPlayerState::playIndex(int index)
{
    if (m_queue.isEmpty())
        co_return;
    _ensureEngine();
    const Alive alive = m_alive;
    co_await _beforePlay();
    // The queue can have been emptied while the hook ran, and clamping an index needs at least one
    // entry.
    if (!*alive || m_queue.isEmpty() || !m_engine)
        co_return;
    m_queue.setIndex(index);
    m_queue.clampIndex();
    // Without shuffle and with equal sizes, the engine's index and the queue's mean the same
    // entry, so a jump does instead of a new open. If the jump fails, the entry is opened below.
    if (m_prefs.gapless() && !m_queue.order().shuffleOn() && m_engine->playlist().medias.size() == m_queue.size()) {
        const bool stepped = co_await _stepEngine(LocalEnginePlaylist::Step::jump, m_queue.index());
        if (!*alive || stepped)
            co_return;
    }
    co_await _openCurrent(true);
}

QCoro::Task<> LocalPlayerState::removeFromQueue(int index)
{
    // Read before the removal, so that the entry taking the place of a removed current one plays
    // or stays paused as the old one did.
    const bool wasPlaying = m_playing;
    switch (m_queue.remove(index)) {
    case LocalPlayQueue::Removal::none:
        co_return;
    case LocalPlayQueue::Removal::last:
        // stop() notifies when there is an engine; without one it returns at once, and the removal
        // would go unseen.
        if (!m_engine)
            notifyListeners();
        co_await stop();
        co_return;
    case LocalPlayQueue::Removal::current:
        co_await _openCurrent(wasPlaying);
        co_return;
    case LocalPlayQueue::Removal::other:
        notifyListeners();
        _syncEnginePlaylist();
        co_return;
    }
}

void LocalPlayerState::reorderQueue(int from, int to)
{
    // The current medium's path goes along so that the queue can find it again after the move. A
    // refused move notifies nobody and leaves the engine's playlist untouched.
    if (!m_queue.move(from, to, m_current ? std::optional<QString>(m_current->path) : std::nullopt))
        return;
    notifyListeners();
    _syncEnginePlaylist();
}

QCoro::Task<> LocalPlayerState::clearQueue()
{
    m_queue.clear();
    // Done here for the same reason as in removeFromQueue: stop() is silent without an engine.
    if (!m_engine)
        notifyListeners();
    co_await stop();
}

QCoro::Task<> LocalPlayerState::setShuffle(bool on)
{
    m_queue.setShuffle(on);
    notifyListeners();
    // The engine still holds the entries in the old order, so the current one is opened again with
    // the new order, paused if it was paused.
    if (m_prefs.gapless() && m_current)
        co_await _openCurrent(m_playing);
}

QCoro::Task<> LocalPlayerState::cycleRepeat()
{
    m_queue.order().cycleRepeat();
    const Alive alive = m_alive;
    try {
        // A failure here is only logged: the repeat setting has changed already, and _onCompleted
        // and skip take it from the queue's order.
        co_await _syncPlaylistMode();
    } catch (...) {
        logSetAside(lcPlayback, "setting the engine's playlist mode");
    }
    if (*alive)
        notifyListeners();
}

QCoro::Task<> LocalPlayerState::skip()
{
    const int n = m_queue.size();
    if (n == 0)
        co_return;
    const Alive alive = m_alive;
    const PlayOrder::Step step = m_queue.order().step(PlayOrder::Action::skip, n, m_queue.index());
    // The play order wants the current medium from its start: the seek comes first, then the hook,
    // then play.
    if (step.kind == PlayOrder::Step::Kind::restart) {
        co_await seekTo(0);
        if (!*alive || !m_engine)
            co_return;
        co_await _beforePlay();
        if (*alive && m_engine)
            co_await m_engine->play();
        co_return;
    }
    if (step.kind != PlayOrder::Step::Kind::play) {
        // There is no entry to go to, so skipping pauses the current medium.
        co_await pause();
        co_return;
    }
    const bool engineSteps = _engineStepsQueue();
    co_await _beforePlay();
    if (!*alive)
        co_return;
    // The engine holding the queue steps to the next entry itself, also from
    // the last to the first.
    const bool forward = step.index == m_queue.index() + 1
                         || (step.index == 0 && m_queue.order().wraps(PlayOrder::Action::skip) && m_queue.index() == n - 1);
    // With five entries, going from 1 to 2 counts as forward, and so does 4 to 0 when the order
    // wraps. Going from 1 to 3 does not, and that entry is opened below.
    if (engineSteps && forward) {
        const bool stepped = co_await _stepEngine(LocalEnginePlaylist::Step::next, step.index);
        if (!*alive || stepped)
            co_return;
    }
    m_queue.setIndex(step.index);
    co_await _openCurrent(true);
}

// Lets the engine move to an entry by itself and then shows it. True means that the step is
// complete. False tells the caller to open the entry instead, but is also given when the player is
// gone, so callers test their alive flag first.
QCoro::Task<bool> LocalPlayerState::_stepEngine(LocalEnginePlaylist::Step step, int index)
{
    if (!m_engine || index < 0 || index >= m_queue.size())
        co_return false;
    // A jump skips this check because playIndex has already moved the queue's index, which then
    // differs from the engine's on purpose.
    if (step != LocalEnginePlaylist::Step::jump) {
        // Only when the engine holds the queue and plays its current entry.
        const LocalMediaEngine::Playlist playlist = m_engine->playlist();
        if (!m_current || playlist.medias.size() != m_queue.size() || playlist.index != m_queue.index())
            co_return false;
    }
    const Alive alive = m_alive;
    const bool stepped = co_await m_enginePlaylist.step(step, index);
    if (!*alive || !stepped)
        co_return false;
    _showEntry(index);
    // The step has been made by now, so a failing filter chain is logged and not reported as
    // false, which would make the caller open the same entry again.
    try {
        co_await _applyFx();
    } catch (...) {
        logSetAside(lcPlayback, "applying the audio filter chain");
    }
    if (!*alive)
        co_return false;
    notifyListeners();
    co_return true;
}

QCoro::Task<> LocalPlayerState::previous()
{
    if (m_queue.isEmpty() || !m_current)
        co_return;
    // The shown position goes along, so the play order can choose between the entry before and a
    // restart of this one.
    const PlayOrder::Step step = m_queue.order().step(PlayOrder::Action::previous, m_queue.size(), m_queue.index(), m_position.ms());
    if (step.kind != PlayOrder::Step::Kind::play) {
        co_await seekTo(0);
        co_return;
    }
    const Alive alive = m_alive;
    const bool engineSteps = _engineStepsQueue();
    co_await _beforePlay();
    if (!*alive)
        co_return;
    // When the engine cannot make the step, the entry is opened below as if it did not hold the
    // queue.
    if (engineSteps) {
        const bool stepped = co_await _stepEngine(LocalEnginePlaylist::Step::previous, step.index);
        if (!*alive || stepped)
            co_return;
    }
    m_queue.setIndex(step.index);
    co_await _openCurrent(true);
}
