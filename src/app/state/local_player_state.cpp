#include "state/local_player_state.h"

#include "domain/playback/local_video_controller.h"
#include "domain/playback/mpv_media_engine.h"
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/preferences.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

namespace {
const QString kGaplessKey = QStringLiteral("clm_gapless");
const QString kBitPerfectKey = QStringLiteral("clm_bit_perfect");
const QString kHwdecKey = QStringLiteral("clm_hwdec");
const QString kRateKey = QStringLiteral("clm_rate");

constexpr qint64 kReleaseStepMs = 400;
constexpr qint64 kSeekGuardMs = 450;
constexpr qint64 kSeekRereadMs = 500;
constexpr qint64 kPreviousRestartMs = 3000;

QString fileUri(const QString &path) { return QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded); }
} // namespace

LocalPlayerState::LocalPlayerState(QObject *parent) : Observable(parent) {}

LocalPlayerState::~LocalPlayerState() { dispose(); }

// ---------------------------------------------------------------- engine

LocalMediaEngine *LocalPlayerState::_ensureEngine()
{
    if (m_engine)
        return m_engine.get();
    if (m_disposed)
        throw StateError(QStringLiteral("The local player has been released"));
    std::unique_ptr<LocalMediaEngine> engine = m_factory ? m_factory() : std::make_unique<MpvMediaEngine>();
    if (!engine)
        throw StateError(QStringLiteral("No media engine"));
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
            fireAndForget(_onCompleted());
    });
    connect(e, &LocalMediaEngine::playlistChanged, this, &LocalPlayerState::_onNativePlaylist);
    connect(e, &LocalMediaEngine::tracksChanged, this, &LocalPlayerState::_onTracks);
    connect(e, &LocalMediaEngine::trackChanged, this, [this](const LocalMediaTrackSelection &selection) {
        m_track = selection;
        _refreshMediaInfo();
        notifyListeners();
    });
    connect(e, &LocalMediaEngine::videoParamsChanged, this, [this](const QVariantMap &params) {
        m_videoParams = params;
        _refreshMediaInfo();
        notifyListeners();
    });
    connect(e, &LocalMediaEngine::audioParamsChanged, this, [this](const QVariantMap &params) {
        m_audioParams = params;
        _refreshMediaInfo();
        notifyListeners();
    });
    connect(e, &LocalMediaEngine::audioBitrateChanged, this, [this](std::optional<double> bitrate) {
        m_audioBitrate = bitrate;
        _refreshMediaInfo();
        notifyListeners();
    });
    connect(e, &LocalMediaEngine::widthChanged, this, [this](std::optional<int> width) {
        m_width = width;
        _refreshMediaInfo();
        notifyListeners();
    });
    connect(e, &LocalMediaEngine::heightChanged, this, [this](std::optional<int> height) {
        m_height = height;
        _refreshMediaInfo();
        notifyListeners();
    });
}

void LocalPlayerState::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_probeTimer.cancel();
    m_seekReread.cancel();
    if (m_engine) {
        disconnect(m_engine.get(), nullptr, this, nullptr);
        // Callers still waiting on the engine see it gone (m_engine is empty
        // while it is destroyed).
        m_engine.reset();
    }
}

// ---------------------------------------------------------------- preferences

void LocalPlayerState::_loadPlaybackPrefs()
{
    if (!m_prefsLoaded) {
        m_prefsLoaded = true;
        try {
            const Preferences &prefs = Preferences::instance();
            m_gapless = prefs.getBool(kGaplessKey, true);
            m_bitPerfect = prefs.getBool(kBitPerfectKey, false);
            notifyListeners();
        } catch (...) {
        }
    }
    _loadHwdecPref();
    _loadRatePref();
}

void LocalPlayerState::_loadHwdecPref()
{
    if (m_hwdecLoaded)
        return;
    m_hwdecLoaded = true;
    try {
        m_hwdec = Preferences::instance().getString(kHwdecKey, QStringLiteral("auto"));
    } catch (...) {
        m_hwdec = QStringLiteral("auto");
    }
    fireAndForget(_applyHwdec());
}

void LocalPlayerState::_loadRatePref()
{
    if (m_rateLoaded)
        return;
    m_rateLoaded = true;
    try {
        const std::optional<double> stored = Preferences::instance().getDouble(kRateKey);
        if (stored && *stored > 0 && *stored <= 2) {
            m_rate = *stored;
            fireAndForget(_applyRate());
        }
    } catch (...) {
    }
}

// ---------------------------------------------------------------- settings on the engine

QCoro::Task<> LocalPlayerState::_applyRate()
{
    if (!m_engine)
        co_return;
    try {
        co_await m_engine->setRate(std::clamp(m_rate, 0.25, 2.0));
    } catch (...) {
    }
}

QCoro::Task<> LocalPlayerState::_applyHwdec()
{
    if (!m_engine)
        co_return;
    try {
        co_await m_engine->setEngineProperty(QStringLiteral("hwdec"), m_hwdec == QLatin1String("auto") ? QStringLiteral("auto") : QStringLiteral("no"));
    } catch (...) {
    }
}

QCoro::Task<> LocalPlayerState::_applyFx()
{
    if (!m_engine || !applyAudioFx)
        co_return;
    AudioFxHook hook = applyAudioFx;
    co_await hook(m_engine.get());
}

void LocalPlayerState::_applyFxInBackground() { fireAndForget(_applyFx()); }

QCoro::Task<> LocalPlayerState::_beforePlay()
{
    if (!onBeforePlay)
        co_return;
    AsyncHook hook = onBeforePlay;
    co_await hook();
}

// ---------------------------------------------------------------- opening

QString LocalPlayerState::_mediaFor(const LocalMediaItem &item) const
{
    if (!item.path.contains(QLatin1String("://")))
        return fileUri(item.path);
    return item.path;
}

void LocalPlayerState::_resetEngineDetails()
{
    m_tracks = LocalMediaTracks();
    m_track = LocalMediaTrackSelection();
    m_videoParams.clear();
    m_audioParams.clear();
    m_audioBitrate.reset();
    m_width.reset();
    m_height.reset();
}

QCoro::Task<> LocalPlayerState::_openCurrent(bool play)
{
    if (m_queue.isEmpty())
        co_return;
    m_queueIndex = std::clamp(m_queueIndex, 0, int(m_queue.size()) - 1);
    m_lastError.reset();
    m_current = m_queue.at(m_queueIndex);
    _resetEngineDetails();
    m_positionMs = 0;
    m_durationMs = m_current->durationMs.value_or(0);
    m_scrubbing = false;
    m_seekGuardUntilMs.reset();
    _refreshMediaInfo();
    notifyListeners();

    const quint64 generation = ++m_openGeneration;
    try {
        LocalMediaEngine *engine = _ensureEngine();
        try {
            co_await engine->setEngineProperty(QStringLiteral("gapless-audio"), m_gapless ? QStringLiteral("yes") : QStringLiteral("no"));
        } catch (...) {
        }
        if (generation != m_openGeneration || !m_engine)
            co_return;

        // Gapless with two or more entries: the engine gets the whole queue
        // (in shuffle order when shuffling) and steps through it by itself.
        QStringList medias;
        int start = 0;
        const int n = int(m_queue.size());
        const bool whole = m_gapless && n >= 2;
        if (whole && !m_shuffle) {
            for (const LocalMediaItem &item : std::as_const(m_queue))
                medias.append(_mediaFor(item));
            start = m_queueIndex;
        } else if (whole) {
            if (m_shuffleOrder.size() != n)
                _rebuildShuffleOrder();
            for (int index : std::as_const(m_shuffleOrder))
                medias.append(_mediaFor(m_queue.at(index)));
            start = std::max<qsizetype>(0, m_shuffleOrder.indexOf(m_queueIndex));
        } else {
            medias.append(_mediaFor(*m_current));
        }
        m_engineHoldsQueue = whole;
        co_await m_engine->open(medias, start, play);
        if (generation != m_openGeneration || !m_engine)
            co_return;
        co_await _syncPlaylistMode();
        if (generation != m_openGeneration || !m_engine)
            co_return;
        if (play) {
            co_await m_engine->play();
            if (generation != m_openGeneration || !m_engine)
                co_return;
        }
        co_await _applyFx();
        if (generation != m_openGeneration || !m_engine)
            co_return;
        co_await _applyRate();
        _scheduleDurationProbe();
    } catch (const std::exception &error) {
        if (generation != m_openGeneration)
            co_return; // a newer open took over
        m_lastError = errorText(error);
        notifyListeners();
    }
}

LocalMediaEngine::PlaylistMode LocalPlayerState::_engineMode() const
{
    if (m_repeat == QLatin1String("one"))
        return LocalMediaEngine::PlaylistMode::single;
    // The engine wraps by itself only when it holds the whole queue; with one
    // entry at a time the queue moves on at each end instead.
    if (m_repeat == QLatin1String("all") && (m_engineHoldsQueue || m_queue.size() <= 1))
        return LocalMediaEngine::PlaylistMode::loop;
    return LocalMediaEngine::PlaylistMode::none;
}

QCoro::Task<> LocalPlayerState::_syncPlaylistMode()
{
    if (!m_engine)
        co_return;
    co_await m_engine->setPlaylistMode(_engineMode());
}

bool LocalPlayerState::_engineStepsQueue() const { return m_gapless && !m_shuffle && m_engine && m_queue.size() >= 2; }

void LocalPlayerState::_syncEnginePlaylist()
{
    // In gapless mode the engine's playlist follows every change of the queue,
    // so its own steps keep matching the queue's entries.
    if (!m_gapless || !m_engine || !m_current || m_queue.size() < 2)
        return;
    if (m_queueIndex < 0 || m_queueIndex >= m_queue.size() || m_queue.at(m_queueIndex).path != m_current->path)
        return;
    QStringList medias;
    int index = m_queueIndex;
    if (!m_shuffle) {
        for (const LocalMediaItem &item : std::as_const(m_queue))
            medias.append(_mediaFor(item));
    } else {
        if (m_shuffleOrder.size() != m_queue.size())
            _rebuildShuffleOrder();
        for (int i : std::as_const(m_shuffleOrder))
            medias.append(_mediaFor(m_queue.at(i)));
        index = int(m_shuffleOrder.indexOf(m_queueIndex));
        if (index < 0)
            return;
    }
    const auto sync = [](LocalPlayerState *self, LocalMediaEngine *engine, QStringList medias, int index) -> QCoro::Task<> {
        co_await engine->syncPlaylist(medias, index);
        if (self->m_engine.get() != engine)
            co_return;
        self->m_engineHoldsQueue = true;
        co_await self->_syncPlaylistMode();
    };
    fireAndForget(sync(this, m_engine.get(), medias, index));
}

// ---------------------------------------------------------------- details

void LocalPlayerState::_refreshMediaInfo()
{
    LocalMediaInfo info;
    info.path = m_current ? m_current->path : QString();
    info.durationMs = effectiveDurationMs();
    info.width = m_width;
    info.height = m_height;
    info.videoParams = m_videoParams;
    info.audioParams = m_audioParams;
    info.audioBitrate = m_audioBitrate;
    info.tracks = m_tracks;
    info.track = m_track;
    m_mediaInfo = std::move(info);
}

void LocalPlayerState::_rememberItemDuration(qint64 durationMs)
{
    if (durationMs <= 0 || !m_current || (m_current->durationMs && *m_current->durationMs > 0))
        return;
    m_current = m_current->copyWith(durationMs);
    if (m_queueIndex >= 0 && m_queueIndex < m_queue.size() && m_queue.at(m_queueIndex).path == m_current->path)
        m_queue[m_queueIndex] = *m_current;
}

qint64 LocalPlayerState::effectiveDurationMs() const
{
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
    m_probeTimer.cancel();
    m_probeRetries = 0;
    m_probeTimer = Scheduler::instance().singleShot(200, [this]() { _probeDuration(); });
}

void LocalPlayerState::_probeDuration()
{
    if (!m_engine || !m_current)
        return;
    const qint64 duration = m_engine->durationMs();
    if (duration > 0) {
        m_durationMs = duration;
        _rememberItemDuration(duration);
        _refreshMediaInfo();
        notifyListeners();
        return;
    }
    if (m_probeRetries >= 11)
        return;
    const qint64 wait = qint64(m_probeRetries + 1) * 250;
    ++m_probeRetries;
    m_probeTimer = Scheduler::instance().singleShot(wait, [this]() { _probeDuration(); });
}

void LocalPlayerState::_clearCurrent()
{
    m_current.reset();
    m_playing = false;
    m_positionMs = 0;
    m_durationMs = 0;
    m_engineHoldsQueue = false;
    m_probeTimer.cancel();
    m_mediaInfo = LocalMediaInfo::empty();
}

// ---------------------------------------------------------------- engine streams

void LocalPlayerState::_onEnginePlaying(bool playing)
{
    m_playing = playing;
    notifyListeners();
}

void LocalPlayerState::_onEnginePosition(qint64 positionMs)
{
    if (m_scrubbing)
        return;
    if (m_seekGuardUntilMs && Scheduler::instance().nowMs() < *m_seekGuardUntilMs)
        return;
    m_positionMs = positionMs;
    notifyListeners();
}

void LocalPlayerState::_onEngineDuration(qint64 durationMs)
{
    if (durationMs <= 0)
        return;
    m_durationMs = durationMs;
    _rememberItemDuration(durationMs);
    _refreshMediaInfo();
    notifyListeners();
}

void LocalPlayerState::_onTracks(const LocalMediaTracks &tracks)
{
    m_tracks = tracks;
    if (m_current && !m_current->isNetwork() && !m_current->isVideo) {
        const bool hasVideo = std::any_of(tracks.video.begin(), tracks.video.end(), [](const LocalMediaTrack &t) { return !t.isPseudo(); });
        if (hasVideo)
            m_current = m_current->copyWith(std::nullopt, true);
    }
    _refreshMediaInfo();
    notifyListeners();
}

void LocalPlayerState::_onNativePlaylist(const LocalMediaEngine::Playlist &playlist)
{
    if (!m_gapless || m_applyingPlaylistStep || m_queue.isEmpty() || playlist.medias.isEmpty())
        return;
    // An engine that has no current entry (idle after its end) has moved nowhere.
    if (playlist.index < 0)
        return;
    const int n = int(m_queue.size());
    int index;
    if (m_shuffle && m_shuffleOrder.size() == n)
        index = m_shuffleOrder.at(std::clamp(playlist.index, 0, n - 1));
    else
        index = std::clamp(playlist.index, 0, n - 1);
    // The entry the engine plays must be that queue entry; after edits that
    // the engine has not caught up with yet, look the entry up instead.
    const QString media = playlist.medias.value(playlist.index);
    if (!media.isEmpty() && _mediaFor(m_queue.at(index)) != media) {
        int found = -1;
        for (int i = 0; i < n && found < 0; ++i) {
            if (_mediaFor(m_queue.at(i)) == media)
                found = i;
        }
        if (found < 0)
            return;
        index = found;
    }
    if (index == m_queueIndex && m_current && m_current->path == m_queue.at(index).path)
        return;
    m_applyingPlaylistStep = true;
    m_queueIndex = index;
    m_current = m_queue.at(index);
    m_positionMs = 0;
    m_durationMs = m_current->durationMs.value_or(0);
    _refreshMediaInfo();
    notifyListeners();
    m_applyingPlaylistStep = false;
    _applyFxInBackground();
}

QCoro::Task<> LocalPlayerState::_onCompleted()
{
    // The engine reports the end before its playing flag drops, so a queue
    // opened one entry at a time moves on here; a pause by the user has
    // already cleared the flag.
    if (!m_playing)
        co_return;
    if (m_repeat == QLatin1String("one")) {
        co_await seekTo(0);
        if (m_engine)
            co_await m_engine->play();
        co_return;
    }
    const int n = int(m_queue.size());
    if (m_gapless && n >= 2 && m_engine) {
        const LocalMediaEngine::Playlist playlist = m_engine->playlist();
        if (playlist.index >= 0 && playlist.index != m_queueIndex && playlist.index < n)
            co_return; // the engine has moved on; its playlist event follows
    }
    const std::optional<int> next = _nextIndex(m_repeat == QLatin1String("all"));
    if (!next) {
        m_playing = false;
        notifyListeners();
        co_return;
    }
    m_queueIndex = *next;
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
    co_await _beforePlay();
    if (!m_engine)
        co_return;
    co_await m_engine->play();
}

QCoro::Task<> LocalPlayerState::pause()
{
    if (!m_engine)
        co_return;
    m_playing = false;
    try {
        co_await m_engine->pause();
    } catch (...) {
    }
    notifyListeners();
}

QCoro::Task<> LocalPlayerState::stop()
{
    if (!m_engine)
        co_return;
    try {
        co_await m_engine->stop();
    } catch (...) {
    }
    _clearCurrent();
    notifyListeners();
}

QCoro::Task<> LocalPlayerState::seekTo(qint64 positionMs)
{
    if (!m_engine)
        co_return;
    const qint64 duration = effectiveDurationMs();
    qint64 target = positionMs;
    if (duration > 0)
        target = std::clamp<qint64>(positionMs, 0, duration);
    else if (target < 0)
        target = 0;
    m_positionMs = target;
    m_seekGuardUntilMs = Scheduler::instance().nowMs() + kSeekGuardMs;
    notifyListeners();

    const bool wasRunning = m_playing || m_engine->playing();
    try {
        co_await m_engine->seek(target);
        if (wasRunning && m_engine)
            co_await m_engine->play();
    } catch (const std::exception &error) {
        m_lastError = QStringLiteral("Seek: ") + errorText(error);
        notifyListeners();
        co_return;
    }
    // A late re-read corrects what the guard held back.
    m_seekReread = Scheduler::instance().singleShot(kSeekRereadMs, [this]() {
        if (!m_engine || m_scrubbing)
            return;
        const qint64 duration = m_engine->durationMs();
        if (duration > 0) {
            m_durationMs = duration;
            _rememberItemDuration(duration);
        }
        m_positionMs = m_engine->positionMs();
        _refreshMediaInfo();
        notifyListeners();
    });
}

QCoro::Task<> LocalPlayerState::seekRelative(qint64 deltaMs) { return seekTo(m_positionMs + deltaMs); }

void LocalPlayerState::beginScrub()
{
    m_scrubbing = true;
    notifyListeners();
}

void LocalPlayerState::updateScrub(qint64 positionMs)
{
    const qint64 duration = effectiveDurationMs();
    m_positionMs = duration > 0 ? std::clamp<qint64>(positionMs, 0, duration) : positionMs;
    notifyListeners();
}

QCoro::Task<> LocalPlayerState::endScrub(qint64 positionMs)
{
    m_scrubbing = false;
    co_await seekTo(positionMs);
}

// ---------------------------------------------------------------- settings

QCoro::Task<> LocalPlayerState::setPlaybackRate(double rate)
{
    m_rate = std::clamp(rate, 0.25, 2.0);
    try {
        Preferences::instance().setDouble(kRateKey, m_rate);
    } catch (...) {
    }
    co_await _applyRate();
    notifyListeners();
}

QCoro::Task<> LocalPlayerState::setVolume(double volume)
{
    m_volume = std::clamp(volume, 0.0, 1.0);
    try {
        LocalMediaEngine *engine = _ensureEngine();
        co_await engine->setVolume(m_volume * 100.0);
    } catch (...) {
    }
    notifyListeners();
}

QCoro::Task<> LocalPlayerState::setHardwareDecode(QString mode)
{
    m_hwdec = mode == QLatin1String("auto") ? QStringLiteral("auto") : QStringLiteral("no");
    try {
        Preferences::instance().setString(kHwdecKey, m_hwdec);
    } catch (...) {
    }
    co_await _applyHwdec();
    notifyListeners();
}

QCoro::Task<> LocalPlayerState::setGapless(bool on)
{
    m_gapless = on;
    try {
        Preferences::instance().setBool(kGaplessKey, on);
    } catch (...) {
    }
    notifyListeners();
    if (m_engine && m_current && m_playing)
        co_await _openCurrent(true);
}

QCoro::Task<> LocalPlayerState::setBitPerfect(bool on)
{
    m_bitPerfect = on;
    if (storeBitPerfect) {
        BitPerfectHook hook = storeBitPerfect;
        co_await hook(on);
    } else {
        try {
            Preferences::instance().setBool(kBitPerfectKey, on);
        } catch (...) {
        }
    }
    if (m_engine)
        co_await _applyFx();
    notifyListeners();
}

QCoro::Task<> LocalPlayerState::reapplyAudioFx()
{
    if (!m_engine)
        co_return;
    co_await _applyFx();
}

// ---------------------------------------------------------------- tracks

QCoro::Task<> LocalPlayerState::selectAudioTrack(LocalMediaTrack track)
{
    track.kind = LocalMediaTrack::Kind::audio;
    LocalMediaEngine *engine = _ensureEngine();
    co_await engine->selectTrack(track);
}

QCoro::Task<> LocalPlayerState::selectVideoTrack(LocalMediaTrack track)
{
    track.kind = LocalMediaTrack::Kind::video;
    LocalMediaEngine *engine = _ensureEngine();
    co_await engine->selectTrack(track);
}

QCoro::Task<> LocalPlayerState::selectSubtitleTrack(LocalMediaTrack track)
{
    track.kind = LocalMediaTrack::Kind::subtitle;
    LocalMediaEngine *engine = _ensureEngine();
    co_await engine->selectTrack(track);
}

QCoro::Task<> LocalPlayerState::applySubtitleFile(QString path)
{
    if (!m_engine)
        co_return;
    try {
        co_await m_engine->addSubtitle(fileUri(path));
        notifyListeners();
    } catch (const std::exception &error) {
        m_lastError = QStringLiteral("Subtitle: ") + errorText(error);
        notifyListeners();
    }
}

QCoro::Task<> LocalPlayerState::clearSubtitle()
{
    if (!m_engine)
        co_return;
    try {
        co_await m_engine->selectTrack(LocalMediaTrack::noTrack(LocalMediaTrack::Kind::subtitle));
    } catch (...) {
    }
}

// ---------------------------------------------------------------- the cloud player

QCoro::Task<> LocalPlayerState::releaseForCloud()
{
    if (!m_current && !m_playing)
        co_return;
    if (m_engine) {
        // A hanging engine holds the cloud player up for at most 400 ms per step.
        LocalMediaEngine *engine = m_engine.get();
        try {
            co_await Scheduler::instance().timeout(engine->pause(), kReleaseStepMs);
        } catch (...) {
        }
        if (m_engine.get() == engine) {
            try {
                co_await Scheduler::instance().timeout(engine->stop(), kReleaseStepMs);
            } catch (...) {
            }
        }
    }
    ++m_openGeneration; // an open still under way no longer applies
    _clearCurrent();
    m_width.reset();
    m_height.reset();
    notifyListeners();
}

// ---------------------------------------------------------------- the queue

void LocalPlayerState::_rebuildShuffleOrder()
{
    const int n = int(m_queue.size());
    m_shuffleOrder.clear();
    if (n == 0)
        return;
    m_shuffleOrder.reserve(n);
    for (int i = 0; i < n; ++i)
        m_shuffleOrder.append(i);
    QRandomGenerator *rng = QRandomGenerator::global();
    for (int i = n - 1; i > 0; --i)
        m_shuffleOrder.swapItemsAt(i, int(rng->bounded(i + 1)));
    const qsizetype at = m_shuffleOrder.indexOf(m_queueIndex);
    if (at > 0)
        m_shuffleOrder.move(at, 0);
}

std::optional<int> LocalPlayerState::_nextIndex(bool wrap)
{
    const int n = int(m_queue.size());
    if (n == 0)
        return std::nullopt;
    if (m_shuffle && n >= 2) {
        if (m_shuffleOrder.size() != n)
            _rebuildShuffleOrder();
        const qsizetype at = m_shuffleOrder.indexOf(m_queueIndex);
        if (at >= 0) {
            if (at + 1 < m_shuffleOrder.size())
                return m_shuffleOrder.at(at + 1);
            if (wrap)
                return m_shuffleOrder.first();
            return std::nullopt;
        }
        if (m_queueIndex + 1 < n)
            return m_queueIndex + 1;
    } else if (m_queueIndex + 1 < n) {
        return m_queueIndex + 1;
    }
    if (wrap)
        return 0;
    return std::nullopt;
}

std::optional<int> LocalPlayerState::_prevIndex() const
{
    if (m_queue.isEmpty())
        return std::nullopt;
    if (m_shuffle && !m_shuffleOrder.isEmpty()) {
        const qsizetype at = m_shuffleOrder.indexOf(m_queueIndex);
        if (at <= 0)
            return std::nullopt;
        return m_shuffleOrder.at(at - 1);
    }
    if (m_queueIndex > 0)
        return m_queueIndex - 1;
    return std::nullopt;
}

QCoro::Task<> LocalPlayerState::playFiles(QList<LocalMediaItem> items, int startIndex)
{
    if (items.isEmpty())
        co_return;
    _ensureEngine();
    co_await _beforePlay();
    m_queue = std::move(items);
    m_queueIndex = std::clamp(startIndex, 0, int(m_queue.size()) - 1);
    if (m_shuffle)
        _rebuildShuffleOrder();
    co_await _openCurrent(true);
}

QCoro::Task<> LocalPlayerState::appendFiles(QList<LocalMediaItem> items)
{
    if (items.isEmpty())
        co_return;
    const bool wasEmpty = m_queue.isEmpty();
    m_queue.append(items);
    if (m_shuffle)
        _rebuildShuffleOrder();
    notifyListeners();
    if (wasEmpty) {
        co_await playFiles(m_queue, 0);
        co_return;
    }
    _syncEnginePlaylist();
}

QCoro::Task<> LocalPlayerState::playIndex(int index)
{
    if (m_queue.isEmpty())
        co_return;
    _ensureEngine();
    co_await _beforePlay();
    if (m_queue.isEmpty() || !m_engine)
        co_return;
    m_queueIndex = std::clamp(index, 0, int(m_queue.size()) - 1);
    if (m_gapless && !m_shuffle && m_engine->playlist().medias.size() == m_queue.size()) {
        try {
            m_applyingPlaylistStep = true;
            try {
                co_await m_engine->jump(m_queueIndex);
            } catch (...) {
                m_applyingPlaylistStep = false;
                throw;
            }
            m_applyingPlaylistStep = false;
            co_await m_engine->play();
            m_current = m_queue.at(m_queueIndex);
            m_positionMs = 0;
            m_durationMs = m_current->durationMs.value_or(0);
            _refreshMediaInfo();
            try {
                co_await _applyFx();
            } catch (...) {
            }
            notifyListeners();
            co_return;
        } catch (...) {
        }
    }
    co_await _openCurrent(true);
}

QCoro::Task<> LocalPlayerState::removeFromQueue(int index)
{
    const int n = int(m_queue.size());
    if (index < 0 || index >= n)
        co_return;
    const int oldIndex = m_queueIndex;
    const bool wasPlaying = m_playing;
    m_queue.removeAt(index);
    if (m_queue.isEmpty()) {
        m_queueIndex = 0;
        if (m_shuffle)
            _rebuildShuffleOrder();
        if (!m_engine)
            notifyListeners();
        co_await stop();
        co_return;
    }
    if (index < oldIndex) {
        m_queueIndex = oldIndex - 1;
    } else if (index == oldIndex) {
        m_queueIndex = std::min(oldIndex, int(m_queue.size()) - 1);
        if (m_shuffle)
            _rebuildShuffleOrder();
        co_await _openCurrent(wasPlaying);
        co_return;
    }
    if (m_shuffle)
        _rebuildShuffleOrder();
    notifyListeners();
    _syncEnginePlaylist();
}

void LocalPlayerState::reorderQueue(int from, int to)
{
    const int n = int(m_queue.size());
    if (from < 0 || from >= n)
        return;
    const int target = std::clamp(from < to ? to - 1 : to, 0, n - 1);
    m_queue.move(from, target);
    if (m_current) {
        for (int i = 0; i < n; ++i) {
            if (m_queue.at(i).path == m_current->path) {
                m_queueIndex = i;
                break;
            }
        }
    } else if (from == m_queueIndex) {
        m_queueIndex = target;
    } else if (from < m_queueIndex && target >= m_queueIndex) {
        --m_queueIndex;
    } else if (from > m_queueIndex && target <= m_queueIndex) {
        ++m_queueIndex;
    }
    if (m_shuffle)
        _rebuildShuffleOrder();
    notifyListeners();
    _syncEnginePlaylist();
}

QCoro::Task<> LocalPlayerState::clearQueue()
{
    m_queue.clear();
    m_queueIndex = 0;
    if (m_shuffle)
        _rebuildShuffleOrder();
    if (!m_engine)
        notifyListeners();
    co_await stop();
}

QCoro::Task<> LocalPlayerState::setShuffle(bool on)
{
    m_shuffle = on;
    if (on)
        _rebuildShuffleOrder();
    else
        m_shuffleOrder.clear();
    notifyListeners();
    if (m_gapless && m_current)
        co_await _openCurrent(m_playing);
}

QCoro::Task<> LocalPlayerState::cycleRepeat()
{
    if (m_repeat == QLatin1String("off"))
        m_repeat = QStringLiteral("all");
    else if (m_repeat == QLatin1String("all"))
        m_repeat = QStringLiteral("one");
    else
        m_repeat = QStringLiteral("off");
    try {
        co_await _syncPlaylistMode();
    } catch (...) {
    }
    notifyListeners();
}

QCoro::Task<> LocalPlayerState::skip()
{
    if (m_queue.isEmpty())
        co_return;
    if (m_repeat == QLatin1String("one")) {
        co_await seekTo(0);
        if (m_engine) {
            co_await _beforePlay();
            if (m_engine)
                co_await m_engine->play();
        }
        co_return;
    }
    const bool wrap = m_repeat == QLatin1String("all");
    bool hookDone = false;
    if (_engineStepsQueue()) {
        const std::optional<int> next = _nextIndex(wrap);
        if (!next) {
            co_await pause();
            co_return;
        }
        co_await _beforePlay();
        hookDone = true;
        const int n = int(m_queue.size());
        const bool forward = *next == m_queueIndex + 1 || (*next == 0 && wrap && m_queueIndex == n - 1);
        if (forward) {
            const bool stepped = co_await _stepEngine(*next, true);
            if (stepped)
                co_return;
        }
    }
    const std::optional<int> next = _nextIndex(wrap);
    if (!next) {
        co_await pause();
        co_return;
    }
    if (!hookDone)
        co_await _beforePlay();
    m_queueIndex = *next;
    co_await _openCurrent(true);
}

QCoro::Task<bool> LocalPlayerState::_stepEngine(int index, bool forward)
{
    try {
        // Only when the engine holds the queue and plays its current entry.
        if (!m_engine || !m_current)
            co_return false;
        const LocalMediaEngine::Playlist playlist = m_engine->playlist();
        if (playlist.medias.size() != m_queue.size() || playlist.index != m_queueIndex)
            co_return false;
        m_applyingPlaylistStep = true;
        try {
            if (forward)
                co_await m_engine->next();
            else
                co_await m_engine->previous();
        } catch (...) {
            m_applyingPlaylistStep = false;
            throw;
        }
        m_applyingPlaylistStep = false;
        co_await m_engine->play();
        m_queueIndex = index;
        m_current = m_queue.at(index);
        m_positionMs = 0;
        m_durationMs = m_current->durationMs.value_or(0);
        _refreshMediaInfo();
        try {
            co_await _applyFx();
        } catch (...) {
        }
        notifyListeners();
        co_return true;
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> LocalPlayerState::previous()
{
    if (m_queue.isEmpty() || !m_current)
        co_return;
    if (m_positionMs <= kPreviousRestartMs) {
        const std::optional<int> prev = _prevIndex();
        bool hookDone = false;
        if (prev && _engineStepsQueue()) {
            co_await _beforePlay();
            hookDone = true;
            const bool stepped = co_await _stepEngine(*prev, false);
            if (stepped)
                co_return;
        }
        if (prev) {
            if (!hookDone)
                co_await _beforePlay();
            m_queueIndex = *prev;
            co_await _openCurrent(true);
            co_return;
        }
    }
    co_await seekTo(0);
}
