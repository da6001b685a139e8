#include "state/player_state.h"

#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "domain/playback/mpv_audio_engine.h"
#include "domain/api/playable_audio_url.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "state/offline_state.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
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

// Waits on the scheduler; false when the player went away meanwhile.
QCoro::Task<bool> _waitAlive(QPointer<PlayerState> self, qint64 ms)
{
    co_await Scheduler::instance().delay(ms);
    co_return !self.isNull();
}

bool stopped(AudioEngine::ProcessingState state)
{
    return state == AudioEngine::ProcessingState::idle || state == AudioEngine::ProcessingState::completed;
}

qint64 clampPosition(qint64 ms) { return std::clamp<qint64>(ms, 0, qint64(1) << 31); }
} // namespace

PlayerState::PlayerState(ApiClient *api, OfflineState *offline, QObject *parent)
    : PlayerState(api, offline, makeEngine(), parent)
{
}

PlayerState::PlayerState(ApiClient *api, OfflineState *offline, std::unique_ptr<AudioEngine> engine, QObject *parent)
    : Observable(parent), m_api(api), m_offline(offline), m_engine(engine.release())
{
    qRegisterMetaType<PlayerStateEvent>();
    m_engine->setParent(this);
    // The completion subscription.
    connect(m_engine, &AudioEngine::processingStateChanged, this, &PlayerState::onEngineState);
    connect(m_engine, &AudioEngine::positionChanged, this, [this](qint64 ms) {
        Q_EMIT positionStream(PlayerStateEvent{ms, effectiveDuration()});
    });
    connect(m_engine, &AudioEngine::audioSessionIdChanged, this, &PlayerState::androidSessionIdStream);
}

PlayerState::~PlayerState()
{
    m_disposed = true;
}

void PlayerState::setEngineFactory(EngineFactory factory) { engineFactory() = std::move(factory); }

void PlayerState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_sleepTimer.cancel();
    m_wakeTimer.cancel();
    disconnect(m_engine, nullptr, this, nullptr);
    fireAndForget(m_engine->stop());
}

bool PlayerState::playing() const { return m_wantPlaying || m_engine->playing(); }

qint64 PlayerState::position() const { return m_engine->positionMs(); }

std::optional<qint64> PlayerState::duration() const { return m_engine->durationMs(); }

qint64 PlayerState::effectiveDuration() const
{
    const std::optional<qint64> known = m_engine->durationMs();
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
    if (state == AudioEngine::ProcessingState::completed && m_wantPlaying)
        fireAndForget(_next(QStringLiteral("complete")));
}

// --- the media tag and request headers ---

JsonMap PlayerState::_mediaItemFor(const Track &track) const
{
    JsonMap tag;
    tag.insert(QStringLiteral("id"), QString::number(track.id));
    tag.insert(QStringLiteral("title"), track.title);
    tag.insert(QStringLiteral("artist"), track.artistName);
    QString album = QStringLiteral("Calimora");
    if (track.albumTitle)
        album = *track.albumTitle;
    else if (m_nowPlaying)
        album = m_nowPlaying->channel.name;
    tag.insert(QStringLiteral("album"), album);
    const QString cover = abs(*m_api, track.coverUrl);
    tag.insert(QStringLiteral("artUri"), cover.isEmpty() ? JsonValue(nullptr) : JsonValue(QUrl(cover).toString(QUrl::FullyEncoded)));
    if (track.durationSec > 0)
        tag.insert(QStringLiteral("durationMs"), track.durationSec * 1000);
    return tag;
}

PlayerState::Headers PlayerState::_streamHeaders() const
{
    return Headers{
        {QByteArrayLiteral("User-Agent"), QByteArrayLiteral("CalimoraMusic/1.0 (desktop; ") + m_engine->backendName().toUtf8() + ')'},
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("*/*")},
    };
}

// --- the load ---

QCoro::Task<> PlayerState::_setSourceGuarded(AudioSource source)
{
    try {
        co_await Scheduler::instance().timeout(m_engine->stop(), kPreloadStopMs);
    } catch (...) {
        // A slow or failing stop does not hold the load up.
    }
    QPointer<PlayerState> self(this);
    try {
        co_await Scheduler::instance().timeout(m_engine->setSource(std::move(source)), kLoadTimeoutMs,
                                               QStringLiteral("Audio load timed out after 28s"));
    } catch (const TimeoutError &) {
        if (self)
            fireAndForget(m_engine->stop());
        throw;
    }
}

void PlayerState::_pinHotCache()
{
    QList<qint64> ids;
    if (!m_queue.isEmpty()) {
        const int from = std::clamp(m_currentIndex, 0, int(m_queue.size()) - 1);
        for (int i = from; i < m_queue.size() && i <= from + 3; ++i)
            ids.append(m_queue.at(i).id);
    } else if (m_nowPlaying) {
        ids.append(m_nowPlaying->track.id);
    }
    m_offline->pinQueue(ids);
}

void PlayerState::_warmInBackground(const Track &track)
{
    try {
        if (ecoMode && track.ecoAudioUrl) {
            Track eco;
            eco.id = track.id;
            eco.title = track.title;
            eco.artistName = track.artistName;
            eco.audioUrl = *track.ecoAudioUrl;
            eco.ecoAudioUrl = track.ecoAudioUrl;
            eco.coverUrl = track.coverUrl;
            eco.durationSec = track.durationSec;
            eco.albumTitle = track.albumTitle;
            eco.albumId = track.albumId;
            eco.bpm = track.bpm;
            eco.playCount = 0;
            eco.downloadCount = 0;
            m_offline->warmCache(eco);
        } else {
            m_offline->warmCache(track);
        }
    } catch (...) {
        // Warming never reaches the load.
    }
}

QCoro::Task<> PlayerState::_loadAndPlay(Track track, bool startPlaying, bool restoreVolume)
{
    const int g = ++m_loadGeneration;
    m_stilledAtMs.reset();
    QPointer<PlayerState> self(this);
    auto current = [&]() { return self && !m_disposed && g == m_loadGeneration; };

    if (startPlaying && beforeCloudPlay)
        co_await beforeCloudPlay();
    if (!current())
        co_return;

    const JsonMap tag = _mediaItemFor(track);
    const Headers headers = _streamHeaders();
    const std::optional<QString> cached = co_await m_offline->playablePath(track);
    if (!current())
        co_return;
    const std::optional<CacheKind> kind = m_offline->kindFor(track.id);
    _pinHotCache();

    // A load that starts playback lets the engine start as soon as the source
    // is ready; the start-up tries below then find it playing.
    auto streamSource = [&]() {
        AudioSource source = AudioSource::url(QUrl(playableAudioUrl(m_api->base(), track, ecoMode)).toString(QUrl::FullyEncoded), headers, tag);
        source.playWhenReady = startPlaying;
        return source;
    };
    auto fileSource = [&]() {
        AudioSource source = AudioSource::file(*cached, tag);
        source.playWhenReady = startPlaying;
        return source;
    };

    std::exception_ptr failure;
    try {
        // The source: the stream (then the raw URL, then any cached file), or
        // the cached full copy (then the stream).
        const bool stream = !cached || ecoMode || kind != CacheKind::full;
        if (stream) {
            m_offline->recordMiss();
            std::exception_ptr streamError;
            try {
                co_await _setSourceGuarded(streamSource());
                _warmInBackground(track);
            } catch (...) {
                streamError = std::current_exception();
            }
            if (streamError) {
                if (!current())
                    co_return;
                std::exception_ptr rawError;
                try {
                    AudioSource raw = AudioSource::url(QUrl(abs(*m_api, track.audioUrl)).toString(QUrl::FullyEncoded), headers, tag);
                    raw.playWhenReady = startPlaying;
                    co_await _setSourceGuarded(std::move(raw));
                    _warmInBackground(track);
                } catch (...) {
                    rawError = std::current_exception();
                }
                if (rawError) {
                    if (!current())
                        co_return;
                    if (!cached || ecoMode)
                        std::rethrow_exception(rawError);
                    co_await _setSourceGuarded(fileSource());
                }
            }
        } else {
            std::exception_ptr fileError;
            try {
                co_await _setSourceGuarded(fileSource());
                m_offline->recordHit();
            } catch (...) {
                fileError = std::current_exception();
            }
            if (fileError) {
                if (!current())
                    co_return;
                co_await m_offline->evictTrack(track.id);
                if (!current())
                    co_return;
                m_offline->recordMiss();
                co_await _setSourceGuarded(streamSource());
                _warmInBackground(track);
            }
        }

        m_offline->persistCacheStats();
        if (!current())
            co_return;

        if (startPlaying) {
            if (restoreVolume && !m_sleepFading && m_appliedVolume < 0.05)
                co_await _applyVolume(m_userVolume);
            co_await _ensurePlaying(restoreVolume);
            if (!self)
                co_return;
            co_await _applyRate();
        }

        if (!current())
            co_return;
        m_error.reset();
        co_await _persistSession();
        if (!current())
            co_return;
        if (onTrackStarted) {
            try {
                co_await onTrackStarted(track, 0);
            } catch (...) {
                // The history's failures are its own.
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (!current())
        co_return;
    setErrorFrom(failure);
    notifyListeners();
    std::rethrow_exception(failure);
}

// --- starting and pausing ---

QCoro::Task<> PlayerState::_ensurePlaying(bool restoreVolume)
{
    QPointer<PlayerState> self(this);
    m_wantPlaying = true;
    if (restoreVolume && !m_sleepFading && m_appliedVolume < 0.08)
        co_await _applyVolume(m_userVolume);
    for (int i = 0; i < 5; ++i) {
        try {
            co_await m_engine->play();
        } catch (...) {
        }
        if (!self)
            co_return;
        if (m_engine->playing() && !stopped(m_engine->processingState()))
            co_return;
        if (!co_await _waitAlive(self, qint64(i + 1) * 160))
            co_return;
        // The user paused meanwhile: stop pressing play.
        if (!m_wantPlaying)
            co_return;
        if (restoreVolume && !m_sleepFading)
            co_await _applyVolume(m_userVolume);
    }
    if (!stopped(m_engine->processingState()))
        co_return; // loading or buffering: it will start
    m_wantPlaying = false;
    throw StateError(QStringLiteral("Playback did not start"));
}

QCoro::Task<> PlayerState::_userPause()
{
    QPointer<PlayerState> self(this);
    m_wantPlaying = false;
    notifyListeners();
    if (m_engine->processingState() == AudioEngine::ProcessingState::idle)
        co_return;
    const qint64 p = clampPosition(m_engine->positionMs());
    try {
        co_await m_engine->pause();
    } catch (...) {
    }
    if (!self)
        co_return;
    const qint64 a = m_engine->positionMs();
    if (!co_await _waitAlive(self, 250))
        co_return;
    const qint64 b = m_engine->positionMs();
    if (b > a + 90 || m_engine->playing())
        co_await _forceSilence(p);
    if (!self)
        co_return;
    fireAndForget(_confirmStilled(0));
}

QCoro::Task<> PlayerState::_forceSilence(qint64 positionMs)
{
    try {
        co_await m_engine->stop();
    } catch (...) {
    }
    if (m_engine->playing()) {
        try {
            co_await m_engine->stop();
        } catch (...) {
        }
    }
    m_stilledAtMs = positionMs;
    notifyListeners();
}

QCoro::Task<> PlayerState::_confirmStilled(int depth)
{
    QPointer<PlayerState> self(this);
    if (m_disposed || m_wantPlaying || depth >= 4)
        co_return;
    if (!co_await _waitAlive(self, qint64(480) * (depth + 1)))
        co_return;
    if (m_disposed || m_wantPlaying)
        co_return;
    if (m_engine->processingState() != AudioEngine::ProcessingState::idle && m_engine->playing()) {
        co_await _forceSilence(clampPosition(m_engine->positionMs()));
        if (!self)
            co_return;
        notifyListeners();
        fireAndForget(_confirmStilled(depth + 1));
    }
}

QCoro::Task<> PlayerState::pauseOnly() { co_await _userPause(); }

QCoro::Task<> PlayerState::toggle()
{
    if (m_wantPlaying) {
        co_await _userPause();
        co_return;
    }
    QPointer<PlayerState> self(this);
    std::exception_ptr failure;
    try {
        if (beforeCloudPlay)
            co_await beforeCloudPlay();
        if (m_appliedVolume < 0.05)
            co_await _applyVolume(m_userVolume);
        if (!m_stilledAtMs || !m_nowPlaying) {
            co_await _ensurePlaying();
        } else {
            const qint64 at = *m_stilledAtMs;
            m_stilledAtMs.reset();
            std::exception_ptr reloadError;
            try {
                co_await _loadAndPlay(m_nowPlaying->track);
                if (at > 0)
                    co_await Scheduler::instance().timeout(m_engine->seek(at), kStilledSeekTimeoutMs);
            } catch (...) {
                reloadError = std::current_exception();
            }
            if (reloadError) {
                if (self)
                    m_stilledAtMs = at;
                std::rethrow_exception(reloadError);
            }
        }
        if (self)
            notifyListeners();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    setErrorFrom(failure);
    m_wantPlaying = false;
    notifyListeners();
}

QCoro::Task<> PlayerState::stop()
{
    m_wantPlaying = false;
    m_stilledAtMs.reset();
    QPointer<PlayerState> self(this);
    try {
        co_await m_engine->stop();
    } catch (...) {
    }
    if (self)
        notifyListeners();
}

QCoro::Task<> PlayerState::seekTo(qint64 positionMs)
{
    QPointer<PlayerState> self(this);
    try {
        co_await m_engine->seek(positionMs);
    } catch (...) {
    }
    if (self)
        notifyListeners();
}

QCoro::Task<> PlayerState::setPlaybackRate(double rate)
{
    m_rate = std::clamp(std::isfinite(rate) ? rate : 1.0, 0.25, 2.0);
    QPointer<PlayerState> self(this);
    co_await _applyRate();
    if (!self)
        co_return;
    notifyListeners();
    try {
        Preferences::instance().setDouble(QStringLiteral("clm_cloud_rate"), m_rate);
    } catch (...) {
    }
}

QCoro::Task<> PlayerState::_applyRate()
{
    try {
        co_await m_engine->setSpeed(m_rate);
    } catch (...) {
    }
}

QCoro::Task<> PlayerState::_applyVolume(double volume)
{
    m_appliedVolume = std::clamp(std::isfinite(volume) ? volume : 0.0, 0.0, 1.0);
    co_await m_engine->setVolume(m_appliedVolume);
}

QCoro::Task<> PlayerState::_action()
{
    if (!m_nowPlaying)
        co_return;
    JsonMap body;
    body.insert(QStringLiteral("action"), QStringLiteral("play"));
    body.insert(QStringLiteral("track_id"), m_nowPlaying->track.id);
    body.insert(QStringLiteral("channel_id"), m_nowPlaying->channel.id);
    try {
        co_await m_api->post(QStringLiteral("/api/play/action"), JsonValue(body));
    } catch (...) {
        // The report is best effort.
    }
}

// --- queue ---

void PlayerState::setShuffleSeed(std::optional<quint32> seed) { m_order.setSeed(seed); }

void PlayerState::_rebuildShuffleOrder() { m_order.rebuild(int(m_queue.size()), m_currentIndex); }

QCoro::Task<> PlayerState::playQueue(QList<Track> tracks, QString label, bool fadeIn, int startIndex)
{
    if (tracks.isEmpty())
        co_return;
    QPointer<PlayerState> self(this);
    m_error.reset();
    m_queue = tracks;
    m_currentIndex = std::clamp(startIndex, 0, int(m_queue.size()) - 1);
    if (shuffleOn())
        _rebuildShuffleOrder();
    m_queueLabel = label;
    const Track entry = m_queue.at(m_currentIndex);
    m_nowPlaying = NowPlaying{Channel::queue(label), entry};
    notifyListeners();

    std::exception_ptr failure;
    try {
        if (fadeIn) {
            co_await _applyVolume(0);
            co_await _loadAndPlay(entry, true, false);
            if (self)
                co_await startWakeFadeIn();
        } else {
            if (!m_sleepFading)
                co_await _applyVolume(m_userVolume);
            co_await _loadAndPlay(entry);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        setErrorFrom(failure);
        notifyListeners();
    }
    notifyListeners();
    // The report goes out whether or not the load worked.
    JsonMap body;
    body.insert(QStringLiteral("action"), QStringLiteral("play"));
    body.insert(QStringLiteral("track_id"), entry.id);
    try {
        co_await m_api->post(QStringLiteral("/api/play/action"), JsonValue(body));
    } catch (...) {
    }
}

QCoro::Task<> PlayerState::playQueueIndex(int index, bool withCrossfade)
{
    if (m_queue.isEmpty())
        co_return;
    QPointer<PlayerState> self(this);
    const bool fade = withCrossfade && m_crossfadeMs > 0;
    if (fade && m_engine->playing()) {
        co_await _fadeOut();
        if (!self || m_queue.isEmpty())
            co_return;
    }
    index = std::clamp(index, 0, int(m_queue.size()) - 1);
    m_currentIndex = index;
    const Track entry = m_queue.at(index);
    const Channel channel = m_nowPlaying ? m_nowPlaying->channel : Channel::queue(m_queueLabel);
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
    if (failure && self) {
        setErrorFrom(failure);
        notifyListeners();
    }
}

void PlayerState::enqueue(const Track &track) { enqueueAll(QList<Track>{track}); }

void PlayerState::enqueueAll(const QList<Track> &tracks)
{
    if (tracks.isEmpty())
        return;
    if (!m_queue.isEmpty() || !m_nowPlaying) {
        int at = std::clamp(m_currentIndex + 1, 0, int(m_queue.size()));
        for (const Track &t : tracks)
            m_queue.insert(at++, t);
    } else {
        // A channel plays: the queue starts with its track.
        m_queue = QList<Track>{m_nowPlaying->track} + tracks;
        m_currentIndex = 0;
    }
    if (shuffleOn())
        _rebuildShuffleOrder();
    notifyListeners();
    fireAndForget(_persistSession());
}

QCoro::Task<> PlayerState::removeFromQueue(int index)
{
    if (index < 0 || index >= m_queue.size())
        co_return;
    const int old = m_currentIndex;
    m_queue.removeAt(index);
    if (m_queue.isEmpty()) {
        m_currentIndex = 0;
        m_order.clearOrder();
        notifyListeners();
        co_return;
    }
    if (index < old) {
        m_currentIndex = old - 1;
        if (shuffleOn())
            _rebuildShuffleOrder();
        notifyListeners();
    } else if (index == old) {
        m_currentIndex = std::clamp(old, 0, int(m_queue.size()) - 1);
        if (shuffleOn())
            _rebuildShuffleOrder();
        co_await playQueueIndex(m_currentIndex, false);
    } else {
        if (shuffleOn())
            _rebuildShuffleOrder();
        notifyListeners();
    }
}

bool PlayerState::reorderQueue(int from, int to)
{
    if (m_queue.isEmpty())
        return true;
    if (from < 0 || from >= m_queue.size())
        return false;
    const Track moved = m_queue.takeAt(from);
    m_queue.insert(std::clamp(to, 0, int(m_queue.size())), moved);
    if (m_nowPlaying) {
        for (int i = 0; i < m_queue.size(); ++i) {
            if (m_queue.at(i).id == m_nowPlaying->track.id) {
                m_currentIndex = i;
                break;
            }
        }
    }
    if (shuffleOn())
        _rebuildShuffleOrder();
    notifyListeners();
    return true;
}

void PlayerState::setShuffle(bool on)
{
    m_order.setShuffle(on, int(m_queue.size()), m_currentIndex);
    Preferences::instance().setBool(QStringLiteral("clm_shuffle"), on);
    notifyListeners();
}

void PlayerState::cycleRepeat()
{
    m_order.cycleRepeat();
    Preferences::instance().setString(QStringLiteral("clm_repeat"), m_order.repeatName());
    notifyListeners();
}

void PlayerState::setCrossfadeMs(int ms)
{
    m_crossfadeMs = std::clamp(ms, 0, 12000);
    Preferences::instance().setInt(QStringLiteral("clm_crossfade_ms"), m_crossfadeMs);
    notifyListeners();
}

std::optional<int> PlayerState::_queueNextIndex(bool wrap) { return m_order.nextIndex(int(m_queue.size()), m_currentIndex, wrap); }

std::optional<int> PlayerState::_queuePrevIndex() const { return m_order.previousIndex(int(m_queue.size()), m_currentIndex); }

QCoro::Task<> PlayerState::skip() { co_await _next(QStringLiteral("skip")); }

QCoro::Task<> PlayerState::_next(QString reason)
{
    if (!m_nowPlaying)
        co_return;
    QPointer<PlayerState> self(this);
    if (!m_queue.isEmpty()) {
        const bool completed = reason == QLatin1String("complete");
        const PlayOrder::Step step = m_order.step(completed ? PlayOrder::Action::complete : PlayOrder::Action::skip,
                                                  int(m_queue.size()), m_currentIndex);
        switch (step.kind) {
        case PlayOrder::Step::Kind::restart:
            try {
                co_await m_engine->seek(0);
            } catch (...) {
                logSetAside(lcPlayback(), "restarting the track");
            }
            if (!self)
                co_return;
            m_wantPlaying = true;
            try {
                co_await m_engine->play();
            } catch (...) {
                logSetAside(lcPlayback(), "playing the restarted track");
            }
            if (self)
                notifyListeners();
            co_return;
        case PlayOrder::Step::Kind::play:
            co_await playQueueIndex(step.index, !(completed && m_crossfadeMs < 1));
            co_return;
        case PlayOrder::Step::Kind::stop:
        case PlayOrder::Step::Kind::leaveQueue:
            break;
        }
        // The end of the queue with repeat off.
        m_wantPlaying = false;
        try {
            co_await m_engine->pause();
        } catch (...) {
            logSetAside(lcPlayback(), "pausing at the end of the queue");
        }
        if (self)
            notifyListeners();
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
            fadedOut = true;
        }
        if (!self || !m_nowPlaying)
            co_return;
        JsonMap body;
        body.insert(QStringLiteral("action"), action);
        body.insert(QStringLiteral("track_id"), m_nowPlaying->track.id);
        body.insert(QStringLiteral("channel_id"), m_nowPlaying->channel.id);
        const JsonValue reply = co_await m_api->post(QStringLiteral("/api/play/action"), JsonValue(body));
        if (!self)
            co_return;
        if (!reply.isMap())
            throw TypeError(QStringLiteral("The channel's next track is not an object"));
        const NowPlaying next = NowPlaying::fromJson(reply.toMap());
        m_nowPlaying = next;
        fadedOut = false; // the load restores the volume
        co_await _loadAndPlay(next.track);
        if (self && m_crossfadeMs > 0)
            co_await _fadeIn();
        if (self)
            notifyListeners();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !self)
        co_return;
    // A faded-out track that goes on playing is brought back to the user's
    // volume rather than left silent.
    if (fadedOut && !m_sleepFading) {
        try {
            co_await _applyVolume(m_userVolume);
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    if (action == QLatin1String("previous")) {
        // No previous track: the current one starts again, without an error.
        try {
            co_await m_engine->seek(0);
        } catch (...) {
        }
        co_return;
    }
    setErrorFrom(failure);
    notifyListeners();
}

QCoro::Task<> PlayerState::previous()
{
    if (!m_nowPlaying)
        co_return;
    // In channel mode (an empty queue) the step restarts or leaves the queue.
    const PlayOrder::Step step = m_order.step(PlayOrder::Action::previous, int(m_queue.size()), m_currentIndex, m_engine->positionMs());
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
        // The slug is one path segment, dots included.
        const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(slug, QByteArray(), QByteArrayLiteral(".")));
        const JsonValue reply = co_await m_api->get(QStringLiteral("/api/channels/") + segment + QStringLiteral("/now"));
        if (!self)
            co_return;
        if (!reply.isMap())
            throw TypeError(QStringLiteral("The channel's track is not an object"));
        const NowPlaying now = NowPlaying::fromJson(reply.toMap());
        m_nowPlaying = now;
        co_await _loadAndPlay(now.track);
        if (self)
            co_await _action();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure)
        setErrorFrom(failure);
    notifyListeners();
}

// --- crossfade ---

qint64 PlayerState::_fadeStepMs() const
{
    const double step = std::round(double(m_crossfadeMs) / 2.0 / 8.0); // halves away from zero
    return std::clamp<qint64>(qint64(step), 20, 400);
}

QCoro::Task<> PlayerState::_fadeOut()
{
    QPointer<PlayerState> self(this);
    const double from = m_appliedVolume;
    const qint64 step = _fadeStepMs();
    for (int i = 1; i <= 8; ++i) {
        co_await _applyVolume((1.0 - i / 8.0) * from);
        if (!self || !co_await _waitAlive(self, step))
            co_return;
    }
}

QCoro::Task<> PlayerState::_fadeIn()
{
    QPointer<PlayerState> self(this);
    const double target = m_userVolume;
    const qint64 step = _fadeStepMs();
    co_await _applyVolume(0);
    for (int i = 1; i <= 8; ++i) {
        if (!self)
            co_return;
        co_await _applyVolume(i / 8.0 * target);
        if (!self || !co_await _waitAlive(self, step))
            co_return;
    }
    co_await _applyVolume(target);
}

// --- session snapshot ---

JsonMap PlayerState::_snapshotTrack(const Track &track)
{
    JsonMap m;
    m.insert(QStringLiteral("id"), track.id);
    m.insert(QStringLiteral("title"), track.title);
    m.insert(QStringLiteral("artist_name"), track.artistName);
    m.insert(QStringLiteral("audio_url"), track.audioUrl);
    m.insert(QStringLiteral("cover_url"), Json::orNull(track.coverUrl));
    m.insert(QStringLiteral("duration_sec"), track.durationSec);
    m.insert(QStringLiteral("eco_audio_url"), Json::orNull(track.ecoAudioUrl));
    m.insert(QStringLiteral("album_title"), Json::orNull(track.albumTitle));
    m.insert(QStringLiteral("album_id"), Json::orNull(track.albumId));
    m.insert(QStringLiteral("bpm"), Json::orNull(track.bpm));
    return m;
}

QCoro::Task<std::optional<JsonMap>> PlayerState::waveSnapshot(std::optional<QString> lyricsLang)
{
    if (!m_nowPlaying)
        co_return std::nullopt;
    const NowPlaying &now = *m_nowPlaying;
    const bool queueMode = now.channel.slug == QLatin1String("queue");
    JsonList tracks;
    if (!m_queue.isEmpty()) {
        for (const Track &t : m_queue)
            tracks.append(_snapshotTrack(t));
    } else {
        tracks.append(_snapshotTrack(now.track));
    }
    JsonMap m;
    m.insert(QStringLiteral("mode"), queueMode ? QStringLiteral("queue") : QStringLiteral("channel"));
    m.insert(QStringLiteral("track_id"), now.track.id);
    m.insert(QStringLiteral("queue"), tracks);
    m.insert(QStringLiteral("queue_index"), m_queue.isEmpty() ? 0 : m_currentIndex);
    m.insert(QStringLiteral("position_ms"), m_engine->positionMs());
    m.insert(QStringLiteral("is_playing"), playing());
    m.insert(QStringLiteral("lyrics_lang"), Json::orNull(lyricsLang));
    m.insert(QStringLiteral("lyrics_mode"), QStringLiteral("line"));
    m.insert(QStringLiteral("channel_slug"), queueMode ? JsonValue(nullptr) : JsonValue(now.channel.slug));
    m.insert(QStringLiteral("channel_id"), now.channel.id == 0 ? JsonValue(nullptr) : JsonValue(now.channel.id));
    m.insert(QStringLiteral("label"), now.channel.name);
    co_return m;
}

QCoro::Task<> PlayerState::_persistSession()
{
    try {
        const std::optional<JsonMap> snapshot = co_await waveSnapshot(std::nullopt);
        if (snapshot)
            Preferences::instance().setString(QStringLiteral("clm_session_v1"), QString::fromUtf8(Json::write(*snapshot)));
    } catch (...) {
        // Storing the snapshot never fails visibly.
    }
}

QCoro::Task<> PlayerState::bootstrapVolume()
{
    Preferences &prefs = Preferences::instance();
    const double volume = prefs.getDouble(QStringLiteral("clm_user_volume"), 0.85);
    m_userVolume = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 0.85;
    m_crossfadeMs = int(std::clamp<qint64>(prefs.getInt(QStringLiteral("clm_crossfade_ms"), 0), 0, 12000));
    m_order.setShuffleFlag(prefs.getBool(QStringLiteral("clm_shuffle"), false));
    m_order.setRepeatName(prefs.getString(QStringLiteral("clm_repeat"), QStringLiteral("off")));
    const std::optional<double> rate = prefs.getDouble(QStringLiteral("clm_cloud_rate"));
    if (rate && std::isfinite(*rate) && *rate > 0 && *rate <= 2)
        m_rate = *rate;

    QPointer<PlayerState> self(this);
    co_await _applyVolume(m_userVolume);
    if (!self)
        co_return;
    co_await _applyRate();
    if (!self)
        co_return;
    if (shuffleOn())
        _rebuildShuffleOrder();

    const std::optional<QString> stored = prefs.getString(QStringLiteral("clm_session_v1"));
    if (stored && !stored->isEmpty()) {
        const std::optional<JsonValue> session = Json::parse(stored->toUtf8());
        if (session && session->isMap()) {
            const JsonValue queue = session->toMap().value(QStringLiteral("queue"));
            if (queue.isArray() && !queue.toArray().isEmpty())
                m_resumeOffer = true;
        }
    }
}

QCoro::Task<bool> PlayerState::resumeSession()
{
    const std::optional<QString> stored = Preferences::instance().getString(QStringLiteral("clm_session_v1"));
    if (!stored || stored->isEmpty())
        co_return false;
    QPointer<PlayerState> self(this);
    try {
        const std::optional<JsonValue> session = Json::parse(stored->toUtf8());
        if (!session || !session->isMap())
            co_return false;
        JsonMap copy = session->toMap();
        copy.insert(QStringLiteral("is_playing"), true);
        co_await applyWaveSession(copy);
        if (!self)
            co_return false;
        m_resumeOffer = false;
        notifyListeners();
        co_return m_nowPlaying.has_value();
    } catch (...) {
        co_return false;
    }
}

void PlayerState::dismissResumeOffer()
{
    m_resumeOffer = false;
    notifyListeners();
}

void PlayerState::_checkReceivedTrack(const Track &track) const
{
    // A received URL must lead to the web: an absolute http(s) URL with a
    // host, or a root-relative path, which is joined to the backend's base
    // URL like every media path the backend itself gives. A file: URL, any
    // other scheme, a protocol-relative "//host" or a local path is refused.
    auto check = [&](const std::optional<QString> &url, const char *what) {
        if (!url || url->isEmpty())
            return;
        const QString text = *url;
        bool ok = false;
        for (const QChar c : text)
            if (c.isSpace() || c.category() == QChar::Other_Control)
                throw PlainError(QStringLiteral("Refused a session whose track %1 has an unusable %2").arg(track.id).arg(QLatin1String(what)));
        if (text.startsWith(QLatin1Char('/')) && !text.startsWith(QLatin1String("//"))) {
            const QUrl joined(abs(*m_api, text), QUrl::StrictMode);
            const QString scheme = joined.scheme().toLower();
            ok = joined.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
        } else {
            const QUrl parsed(text, QUrl::StrictMode);
            const QString scheme = parsed.scheme().toLower();
            ok = parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty();
        }
        if (!ok)
            throw PlainError(QStringLiteral("Refused a session whose track %1 has a %2 that is not a web URL").arg(track.id).arg(QLatin1String(what)));
    };
    check(std::optional<QString>(track.audioUrl), "audio URL");
    check(track.ecoAudioUrl, "eco audio URL");
    check(track.coverUrl, "cover URL");
}

QCoro::Task<> PlayerState::applyWaveSession(JsonMap session)
{
    // Everything is read and checked before anything changes.
    const std::optional<QString> mode = Json::optionalString(session, QStringLiteral("mode"));
    const std::optional<QString> slug = Json::optionalString(session, QStringLiteral("channel_slug"));
    const qint64 positionMs = std::max<qint64>(0, Json::optionalTruncated(session, QStringLiteral("position_ms")).value_or(0));
    const bool isPlaying = Json::optionalBool(session, QStringLiteral("is_playing")).value_or(true);
    const std::optional<QString> label = Json::optionalString(session, QStringLiteral("label"));
    const qint64 queueIndex = Json::optionalTruncated(session, QStringLiteral("queue_index")).value_or(0);
    const JsonValue queueValue = session.value(QStringLiteral("queue"));
    QList<Track> tracks;
    if (!Json::isAbsent(queueValue)) {
        if (!queueValue.isArray())
            throw TypeError(QStringLiteral("queue: expected a list"));
        const JsonList list = queueValue.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!list.at(i).isMap())
                throw TypeError(QStringLiteral("queue: expected a map at %1").arg(i));
            const Track t = Track::fromJson(list.at(i).toMap());
            _checkReceivedTrack(t);
            tracks.append(t);
        }
    }

    QPointer<PlayerState> self(this);
    if (mode.value_or(QStringLiteral("queue")) == QLatin1String("channel") && slug && !slug->isEmpty()) {
        co_await startChannel(*slug);
    } else {
        if (tracks.isEmpty())
            co_return;
        co_await playQueue(tracks, label.value_or(QStringLiteral("Wave")), false,
                           int(std::clamp<qint64>(queueIndex, std::numeric_limits<int>::min(), std::numeric_limits<int>::max())));
    }
    if (!self)
        co_return;
    try {
        co_await m_engine->seek(positionMs);
    } catch (...) {
    }
    if (!self)
        co_return;
    m_wantPlaying = isPlaying;
    try {
        if (isPlaying)
            co_await m_engine->play();
        else
            co_await m_engine->pause();
    } catch (...) {
    }
    if (self)
        notifyListeners();
}

// --- volume, sleep and wake ---

QCoro::Task<> PlayerState::setUserVolume(double volume)
{
    if (!std::isfinite(volume))
        co_return;
    const double v = std::clamp(volume, 0.0, 1.0);
    if (std::abs(m_userVolume - v) < 0.001 && !m_sleepFading && !m_wakeFading && std::abs(m_appliedVolume - v) < 0.001)
        co_return;
    m_userVolume = v;
    QPointer<PlayerState> self(this);
    if (!m_sleepFading && !m_wakeFading) {
        co_await _applyVolume(v);
        if (!self)
            co_return;
    }
    Preferences::instance().setDouble(QStringLiteral("clm_user_volume"), v);
    notifyListeners();
}

std::optional<qint64> PlayerState::sleepRemaining() const
{
    if (!m_sleepEndsAt)
        return std::nullopt;
    return std::max<qint64>(0, *m_sleepEndsAt - Scheduler::instance().nowMs());
}

void PlayerState::startSleepTimer(qint64 durationMs)
{
    if (m_sleepEndsAt || m_sleepTimer.isActive())
        cancelSleepTimer();
    durationMs = std::max<qint64>(0, durationMs);
    m_sleepDuration = durationMs;
    m_sleepEndsAt = Scheduler::instance().nowMs() + durationMs;
    const qint64 seconds = durationMs / 1000;
    m_sleepWindowMs = seconds > 900 ? 300000 : std::clamp<qint64>(std::llround(0.4 * double(seconds)), 60, 300) * 1000;
    m_sleepFading = false;
    QPointer<PlayerState> self(this);
    m_sleepTimer = Scheduler::instance().periodic(1000, [self]() {
        if (self)
            fireAndForget(self->_sleepTick());
    });
    notifyListeners();
}

QCoro::Task<> PlayerState::_sleepTick()
{
    if (!m_sleepEndsAt)
        co_return;
    const qint64 remaining = sleepRemaining().value_or(0);
    if (remaining <= 0) {
        co_await _finishSleep();
        co_return;
    }
    QPointer<PlayerState> self(this);
    if (m_sleepWindowMs >= remaining) {
        m_sleepFading = true;
        co_await _applyVolume(m_userVolume * std::clamp(double(remaining) / double(m_sleepWindowMs), 0.0, 1.0));
        if (!self)
            co_return;
    }
    notifyListeners();
}

QCoro::Task<> PlayerState::_finishSleep()
{
    QPointer<PlayerState> self(this);
    m_sleepTimer.cancel();
    m_sleepEndsAt.reset();
    m_sleepDuration.reset();
    m_sleepFading = false;
    m_wantPlaying = false;
    m_stilledAtMs.reset();
    bool paused = true;
    try {
        co_await m_engine->pause();
    } catch (...) {
        paused = false;
    }
    if (!self)
        co_return;
    if (!paused) {
        // The player must not be left near silent: back to the user's volume.
        try {
            co_await _applyVolume(m_userVolume);
        } catch (...) {
        }
        if (self)
            notifyListeners();
        co_return;
    }
    try {
        co_await _applyVolume(0);
    } catch (...) {
    }
    if (!self || !co_await _waitAlive(self, 400))
        co_return;
    try {
        co_await _applyVolume(m_userVolume);
    } catch (...) {
    }
    if (self)
        notifyListeners();
}

void PlayerState::cancelSleepTimer()
{
    m_sleepTimer.cancel();
    m_sleepEndsAt.reset();
    m_sleepDuration.reset();
    m_sleepFading = false;
    fireAndForget(_applyVolume(m_userVolume));
    notifyListeners();
}

QCoro::Task<> PlayerState::startWakeFadeIn()
{
    m_wakeTimer.cancel();
    m_wakeFading = true;
    QPointer<PlayerState> self(this);
    co_await _applyVolume(0);
    if (!self)
        co_return;
    m_wakeStartMs = Scheduler::instance().nowMs();
    m_wakeTimer = Scheduler::instance().periodic(200, [self]() {
        if (self)
            fireAndForget(self->_wakeTick());
    });
    notifyListeners();
}

QCoro::Task<> PlayerState::_wakeTick()
{
    if (!m_wakeFading)
        co_return;
    const double f = std::clamp(double(Scheduler::instance().nowMs() - m_wakeStartMs) / 30000.0, 0.0, 1.0);
    QPointer<PlayerState> self(this);
    co_await _applyVolume(m_userVolume * f);
    if (!self)
        co_return;
    if (f >= 1.0) {
        m_wakeTimer.cancel();
        m_wakeFading = false;
    }
    notifyListeners();
}

QCoro::Task<> PlayerState::playPlaylistAlarm(qint64 playlistId)
{
    const JsonValue reply = co_await m_api->get(QStringLiteral("/api/playlists/") + QString::number(playlistId));
    if (!reply.isMap())
        throw TypeError(QStringLiteral("The playlist is not an object"));
    const JsonMap playlist = reply.toMap();
    const JsonValue listValue = playlist.value(QStringLiteral("tracks"));
    QList<Track> tracks;
    if (!Json::isAbsent(listValue)) {
        if (!listValue.isArray())
            throw TypeError(QStringLiteral("tracks: expected a list"));
        for (const JsonValue &v : listValue.toArray()) {
            if (!v.isMap())
                throw TypeError(QStringLiteral("tracks: expected a map"));
            tracks.append(Track::fromJson(v.toMap()));
        }
    }
    if (tracks.isEmpty())
        throw PlainError(QStringLiteral("Playlist has no tracks"));
    const QString title = Json::optionalString(playlist, QStringLiteral("title")).value_or(QStringLiteral("Morning alarm"));
    co_await playQueue(tracks, title, true);
}

QCoro::Task<> PlayerState::reloadCurrentForEco()
{
    if (!m_nowPlaying)
        co_return;
    QPointer<PlayerState> self(this);
    const bool wasPlaying = playing();
    const qint64 at = m_engine->positionMs();
    m_wantPlaying = wasPlaying;
    try {
        co_await _loadAndPlay(m_nowPlaying->track, wasPlaying);
    } catch (...) {
        // The load has set the error text and notified.
        co_return;
    }
    if (!self)
        co_return;
    try {
        co_await m_engine->seek(at);
    } catch (...) {
    }
    if (self)
        notifyListeners();
}
