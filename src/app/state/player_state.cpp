#include "player_state.h"

#include "core/api_client.h"
#include "core/media_url.h"
#include "core/mpv_audio_engine.h"
#include "core/playable_audio_url.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/preferences.h"
#include "state/offline_state.h"

#include <QPointer>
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

    std::exception_ptr failure;
    try {
        // The source: the stream (then the raw URL, then any cached file), or
        // the cached full copy (then the stream).
        const bool stream = !cached || ecoMode || kind != CacheKind::full;
        if (stream) {
            m_offline->recordMiss();
            std::exception_ptr streamError;
            try {
                co_await _setSourceGuarded(
                    AudioSource::url(QUrl(playableAudioUrl(m_api->base(), track, ecoMode)).toString(QUrl::FullyEncoded), headers, tag));
                _warmInBackground(track);
            } catch (...) {
                streamError = std::current_exception();
            }
            if (streamError) {
                if (!current())
                    co_return;
                std::exception_ptr rawError;
                try {
                    co_await _setSourceGuarded(AudioSource::url(QUrl(abs(*m_api, track.audioUrl)).toString(QUrl::FullyEncoded), headers, tag));
                    _warmInBackground(track);
                } catch (...) {
                    rawError = std::current_exception();
                }
                if (rawError) {
                    if (!current())
                        co_return;
                    if (!cached || ecoMode)
                        std::rethrow_exception(rawError);
                    co_await _setSourceGuarded(AudioSource::file(*cached, tag));
                }
            }
        } else {
            std::exception_ptr fileError;
            try {
                co_await _setSourceGuarded(AudioSource::file(*cached, tag));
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
                co_await _setSourceGuarded(
                    AudioSource::url(QUrl(playableAudioUrl(m_api->base(), track, ecoMode)).toString(QUrl::FullyEncoded), headers, tag));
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

// --- queue, channels and session (filled in with the queue) ---

QCoro::Task<> PlayerState::_next(QString) { co_return; }

QCoro::Task<> PlayerState::_persistSession() { co_return; }

QCoro::Task<> PlayerState::skip() { co_return; }

QCoro::Task<> PlayerState::previous() { co_return; }

QCoro::Task<> PlayerState::bootstrapVolume() { co_return; }
