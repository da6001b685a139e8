#include "domain/playback/mpv_audio_engine.h"

#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/mpv_handle.h"

#include <QPointer>

#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {
QMap<QString, QString> engineOptions(const QMap<QString, QString> &extra)
{
    QMap<QString, QString> options{
        // Audio only: no video track, no cover art shown as video, no window.
        {QStringLiteral("vid"), QStringLiteral("no")},
        {QStringLiteral("audio-display"), QStringLiteral("no")},
        {QStringLiteral("vo"), QStringLiteral("null")},
        // A source is loaded paused; play() starts it.
        {QStringLiteral("pause"), QStringLiteral("yes")},
        // Stay on the last frame at the end, so a completed track can be
        // sought back to the start and played again.
        {QStringLiteral("keep-open"), QStringLiteral("yes")},
        {QStringLiteral("audio-client-name"), QStringLiteral("Calimora Music")},
        // The demuxer's cache of a stream: mpv's defaults (150 MiB ahead,
        // 50 MiB behind) are sized for video. For audio, 32 MiB is a quarter
        // of an hour at 320 kbit/s ahead and 8 MiB some minutes to seek back in.
        {QStringLiteral("demuxer-max-bytes"), QStringLiteral("32MiB")},
        {QStringLiteral("demuxer-max-back-bytes"), QStringLiteral("8MiB")},
    };
    for (auto it = extra.begin(); it != extra.end(); ++it)
        options.insert(it.key(), it.value());
    return options;
}

QString number(double value) { return QString::number(value, 'g', 12); }

QString loadErrorMessage(int error)
{
    return QStringLiteral("Audio load failed: ") + MpvHandle::errorString(error);
}
} // namespace

MpvAudioEngine::MpvAudioEngine(const QMap<QString, QString> &options, QObject *parent)
    : AudioEngine(parent), m_options(engineOptions(options))
{
}

MpvHandle *MpvAudioEngine::mpv()
{
    if (m_mpv)
        return m_mpv;
    // Starting mpv's core costs a good part of a frame budget, so it waits
    // for the first use instead of holding up the app's first paint.
    QMap<QString, QString> options = m_options;
    if (m_volume)
        options.insert(QStringLiteral("volume"), number(*m_volume));
    if (m_speed)
        options.insert(QStringLiteral("speed"), number(*m_speed));
    m_mpv = new MpvHandle(options, this);
    connect(m_mpv, &MpvHandle::fileStarted, this, &MpvAudioEngine::onStartFile);
    connect(m_mpv, &MpvHandle::fileLoaded, this, &MpvAudioEngine::onFileLoaded);
    connect(m_mpv, &MpvHandle::playbackRestart, this, &MpvAudioEngine::onPlaybackRestart);
    connect(m_mpv, &MpvHandle::fileEnded, this, &MpvAudioEngine::onEndFile);
    connect(m_mpv, &MpvHandle::propertyChanged, this, &MpvAudioEngine::onProperty);
    for (const char *name : {"time-pos", "duration", "eof-reached", "paused-for-cache"})
        m_mpv->observe(QString::fromLatin1(name));
    return m_mpv;
}

// A load still waiting is left unanswered: its awaiting caller belongs to an
// owner that is going away too.
MpvAudioEngine::~MpvAudioEngine() = default;

QCoro::Task<int> MpvAudioEngine::run(QStringList args)
{
    Completer<int> done;
    // The handle answers commands still waiting when it is destroyed; by then
    // this engine is gone and its callers must not be resumed.
    fireAndForget([](QPointer<MpvAudioEngine> self, MpvHandle *mpv, QStringList args, Completer<int> done) -> QCoro::Task<> {
        const int rc = co_await mpv->commandAsync(std::move(args));
        if (self)
            done.complete(rc);
    }(QPointer<MpvAudioEngine>(this), m_mpv, std::move(args), done));
    co_return co_await done.future();
}

void MpvAudioEngine::setPaused(bool paused)
{
    if (m_mpvPaused == paused)
        return;
    if (!m_mpv && paused)
        return; // mpv starts paused
    m_mpvPaused = paused;
    mpv()->setProperty(QStringLiteral("pause"), paused);
}

void MpvAudioEngine::setHeaders(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    if (m_mpvHeaders == headers)
        return;
    mpv();
    m_mpvHeaders = headers;
    // One header per list item: "append" takes the value whole, so a comma in
    // a value cannot split it into two headers.
    m_mpv->command({QStringLiteral("change-list"), QStringLiteral("http-header-fields"), QStringLiteral("clr"), QString()});
    for (const auto &[name, value] : headers) {
        if (name.contains('\n') || name.contains('\r') || value.contains('\n') || value.contains('\r'))
            continue;
        m_mpv->command({QStringLiteral("change-list"), QStringLiteral("http-header-fields"), QStringLiteral("append"),
                        QString::fromUtf8(name) + QStringLiteral(": ") + QString::fromUtf8(value)});
    }
}

QCoro::Task<> MpvAudioEngine::setSource(AudioSource source)
{
    failPendingLoad(QStringLiteral("Loading interrupted"));
    QString target = source.target;
    if (source.kind == AudioSource::Kind::url) {
        const QString scheme = QUrl(target).scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            throw PlainError(QStringLiteral("Unsupported audio URL: ") + (target.isEmpty() ? QStringLiteral("(empty)") : target));
    } else if (!target.startsWith(QLatin1Char('/'))) {
        throw PlainError(QStringLiteral("Unsupported audio file: ") + target);
    }
    if (!MpvHandle::isOpenable(target))
        throw PlainError(QStringLiteral("Unsupported audio source: ") + target);
    mpv(); // fails here, before anything changes, when libmpv cannot start

    setHeaders(source.kind == AudioSource::Kind::url ? source.headers : QList<QPair<QByteArray, QByteArray>>{});
    const bool startedByLoad = source.playWhenReady && !m_playing;
    if (startedByLoad) {
        m_playing = true;
        Q_EMIT playingChanged(true);
    }
    setPaused(!m_playing);

    const int rc = m_mpv->command({QStringLiteral("loadfile"), target, QStringLiteral("replace")});
    if (rc < 0)
        throw PlainError(QStringLiteral("Audio load failed: ") + MpvHandle::errorString(rc));
    // No event can be handled between the command and this read: events
    // reach this object only through the event loop.
    const QVariant id = m_mpv->property(QStringLiteral("playlist/0/id"));
    m_loadingEntry = id.isValid() ? id.toLongLong() : -1;
    m_currentEntry = -1;
    m_restarted = false;
    m_tag = source.tag;
    setPosition(0);
    setDuration(std::nullopt);
    setState(ProcessingState::loading);

    Completer<> loaded;
    m_pendingLoad = loaded;
    QPointer<MpvAudioEngine> self(this);
    try {
        co_await loaded.future();
    } catch (...) {
        // A load that started the engine and failed leaves it not playing.
        if (self && startedByLoad && m_playing && !m_pendingLoad && m_currentEntry < 0) {
            m_playing = false;
            setPaused(true);
            Q_EMIT playingChanged(false);
        }
        throw;
    }
}

void MpvAudioEngine::failPendingLoad(const QString &message)
{
    m_loadingEntry = -1;
    if (!m_pendingLoad)
        return;
    Completer<> pending = *m_pendingLoad;
    m_pendingLoad.reset();
    pending.completeError(PlainError(message));
}

void MpvAudioEngine::onStartFile(qint64 entry) { m_startedEntry = entry; }

void MpvAudioEngine::onFileLoaded()
{
    if (m_loadingEntry < 0 || m_startedEntry != m_loadingEntry)
        return;
    m_currentEntry = m_loadingEntry;
    m_loadingEntry = -1;
    m_restarted = false;
    const QVariant duration = m_mpv->property(QStringLiteral("duration"));
    if (duration.isValid())
        setDuration(qint64(std::llround(duration.toDouble() * 1000.0)));
    setState(ProcessingState::buffering);
    if (m_pendingLoad) {
        Completer<> pending = *m_pendingLoad;
        m_pendingLoad.reset();
        pending.complete();
    }
}

void MpvAudioEngine::onPlaybackRestart()
{
    if (m_currentEntry < 0 || m_loadingEntry >= 0)
        return;
    m_restarted = true;
    if (m_state != ProcessingState::completed)
        setState(m_pausedForCache ? ProcessingState::buffering : ProcessingState::ready);
}

void MpvAudioEngine::onEndFile(int reason, int error, qint64 entry)
{
    if (entry >= 0 && entry == m_loadingEntry) {
        m_loadingEntry = -1;
        setState(ProcessingState::idle);
        failPendingLoad(reason == MpvHandle::Error ? loadErrorMessage(error) : QStringLiteral("Loading interrupted"));
        return;
    }
    if (entry < 0 || entry != m_currentEntry)
        return;
    m_currentEntry = -1;
    if (m_loadingEntry >= 0)
        return; // replaced by a load that is under way
    setState(reason == MpvHandle::Eof ? ProcessingState::completed : ProcessingState::idle);
}

void MpvAudioEngine::onProperty(const QString &name, const QVariant &value)
{
    if (name == QLatin1String("paused-for-cache")) {
        m_pausedForCache = value.toBool();
        if (m_currentEntry >= 0 && m_restarted && m_state != ProcessingState::completed)
            setState(m_pausedForCache ? ProcessingState::buffering : ProcessingState::ready);
        return;
    }
    if (m_currentEntry < 0)
        return; // values of a file that is being replaced
    if (name == QLatin1String("time-pos")) {
        if (value.isValid())
            setPosition(qint64(std::llround(value.toDouble() * 1000.0)));
    } else if (name == QLatin1String("duration")) {
        if (value.isValid())
            setDuration(qint64(std::llround(value.toDouble() * 1000.0)));
    } else if (name == QLatin1String("eof-reached")) {
        if (value.toBool()) {
            m_mpvPaused.reset(); // mpv pauses by itself at the end
            setState(ProcessingState::completed);
        }
        else if (m_state == ProcessingState::completed)
            setState(m_pausedForCache ? ProcessingState::buffering : ProcessingState::ready);
    }
}

QCoro::Task<> MpvAudioEngine::play()
{
    const bool was = m_playing;
    m_playing = true;
    setPaused(false);
    if (!was)
        Q_EMIT playingChanged(true);
    co_return;
}

QCoro::Task<> MpvAudioEngine::pause()
{
    const bool was = m_playing;
    m_playing = false;
    setPaused(true);
    if (was)
        Q_EMIT playingChanged(false);
    co_return;
}

QCoro::Task<> MpvAudioEngine::stop()
{
    const bool was = m_playing;
    m_playing = false;
    const bool loaded = m_currentEntry >= 0 || m_loadingEntry >= 0;
    failPendingLoad(QStringLiteral("Loading interrupted"));
    m_currentEntry = -1;
    m_restarted = false;
    setPaused(true);
    if (loaded)
        m_mpv->command({QStringLiteral("stop")});
    setPosition(0);
    setDuration(std::nullopt);
    setState(ProcessingState::idle);
    if (was)
        Q_EMIT playingChanged(false);
    co_return;
}

QCoro::Task<> MpvAudioEngine::seek(qint64 positionMs)
{
    if (m_currentEntry < 0)
        throw StateError(QStringLiteral("Nothing is loaded to seek in"));
    const qint64 target = qMax<qint64>(0, positionMs);
    const int rc = m_mpv->command({QStringLiteral("seek"), QString::number(double(target) / 1000.0, 'f', 3), QStringLiteral("absolute+exact")});
    if (rc < 0)
        throw PlainError(QStringLiteral("Seek failed: ") + MpvHandle::errorString(rc));
    setPosition(target);
    if (m_state == ProcessingState::completed) {
        // mpv paused itself at the end; a track still meant to play goes on
        // from the new position.
        if (m_playing)
            setPaused(false);
        setState(ProcessingState::buffering);
    }
    co_return;
}

QCoro::Task<> MpvAudioEngine::setVolume(double volume)
{
    // mpv's volume scale is cubic; the engine's volume is a linear gain.
    const double gain = std::clamp(volume, 0.0, 1.0);
    m_volume = 100.0 * std::cbrt(gain);
    if (!m_mpv)
        co_return; // applied when mpv starts
    QStringList args{QStringLiteral("set"), QStringLiteral("volume"), number(*m_volume)};
    const int rc = co_await run(std::move(args));
    if (rc < 0)
        throw PlainError(QStringLiteral("Volume change failed: ") + MpvHandle::errorString(rc));
    co_return;
}

QCoro::Task<> MpvAudioEngine::setSpeed(double speed)
{
    m_speed = std::clamp(speed, 0.01, 100.0);
    if (!m_mpv)
        co_return; // applied when mpv starts
    QStringList args{QStringLiteral("set"), QStringLiteral("speed"), number(*m_speed)};
    const int rc = co_await run(std::move(args));
    if (rc < 0)
        throw PlainError(QStringLiteral("Speed change failed: ") + MpvHandle::errorString(rc));
    co_return;
}

void MpvAudioEngine::setState(ProcessingState state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT processingStateChanged(state);
}

void MpvAudioEngine::setPosition(qint64 ms)
{
    ms = qMax<qint64>(0, ms);
    if (m_positionMs == ms)
        return;
    m_positionMs = ms;
    Q_EMIT positionChanged(ms);
}

void MpvAudioEngine::setDuration(std::optional<qint64> ms)
{
    if (m_durationMs == ms)
        return;
    m_durationMs = ms;
    Q_EMIT durationChanged(ms.value_or(-1));
}
