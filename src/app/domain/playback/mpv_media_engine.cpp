/*
 * Drives one embedded mpv handle as the local player's engine. Commands and property writes go
 * down to the handle, where a negative result becomes a PlainError, and state comes back as
 * observed properties and file events that are turned into signals. An open suspends on m_wait
 * until its entry loads or ends, a newer open replaces it or the engine is destroyed. Whether it
 * plays is worked out from m_pause and m_idle, which both the calls and the reports update.
 */
#include "domain/playback/mpv_media_engine.h"

#include "domain/playback/local_video_controller.h"
#include "domain/remote/stream_credentials.h"
#include "platform/errors.h"
#include "platform/mpv_handle.h"

#include <QUrl>

#include <cmath>

namespace {
// The engine's configuration for the local player.
QMap<QString, QString> engineOptions(const QMap<QString, QString> &overrides)
{
    QMap<QString, QString> all{
        {QStringLiteral("title"), QStringLiteral("Calimora Music Player")},
        {QStringLiteral("sub-ass"), QStringLiteral("yes")},
        {QStringLiteral("msg-level"), QStringLiteral("all=error")},
        {QStringLiteral("demuxer-max-bytes"), QStringLiteral("67108864")},
        {QStringLiteral("demuxer-max-back-bytes"), QStringLiteral("67108864")},
        // Video goes to a view's render context once one is attached.
        {QStringLiteral("vo"), QStringLiteral("null")},
        {QStringLiteral("audio-client-name"), QStringLiteral("Calimora Music")},
    };
    // insert() replaces the value of an existing key, so a caller's option wins over the default
    // of the same name.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

// A switched-off track option can arrive as the boolean false or as the text "no". An option with
// no value counts as off too, so before its first report a kind without a selected track reads as
// "no track" and not as "auto".
bool isOff(const QVariant &v)
{
    return !v.isValid() || (v.typeId() == QMetaType::Bool && !v.toBool()) || v.toString() == QLatin1String("no");
}

// Keeps "unknown" apart from 0: a missing, null or non-numeric value gives none.
std::optional<int> optionalInt(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    return ok ? std::optional<int>(int(n)) : std::nullopt;
}
} // namespace

MpvMediaEngine::MpvMediaEngine(const QMap<QString, QString> &options, QObject *parent)
    : LocalMediaEngine(parent), m_mpv(std::make_unique<MpvHandle>(engineOptions(options)))
{
    // The controller works on the raw handle, which is why the destructor drops it before the
    // handle.
    m_video = std::make_unique<LocalVideoController>(m_mpv.get());
    MpvHandle *mpv = m_mpv.get();
    // The handlers are connected before the first observe(), so that no report can arrive without
    // a receiver.
    connect(mpv, &MpvHandle::propertyChanged, this, &MpvMediaEngine::onProperty);
    connect(mpv, &MpvHandle::fileStarted, this, &MpvMediaEngine::onFileStarted);
    connect(mpv, &MpvHandle::fileLoaded, this, &MpvMediaEngine::onFileLoaded);
    connect(mpv, &MpvHandle::fileEnded, this, &MpvMediaEngine::onFileEnded);
    for (const char *name : {"pause", "idle-active", "time-pos", "duration", "playlist-pos", "playlist", "track-list", "vid", "aid",
                             "sid", "video-params", "audio-params", "audio-bitrate", "width", "height"})
        mpv->observe(QString::fromLatin1(name));
}

MpvMediaEngine::~MpvMediaEngine()
{
    // Waiters end without failure; the handle's own pending commands end with
    // an error when it goes.
    if (m_wait) {
        // The wait is moved out and m_wait emptied before completing, so that whatever the
        // completion sets off does not find the finished wait. The other places that end a wait
        // keep this order too.
        auto wait = std::move(*m_wait);
        m_wait.reset();
        wait.done.complete();
    }
    // Disconnected first, so that no event from the handle reaches an engine that is already being
    // taken apart.
    disconnect(m_mpv.get(), nullptr, this, nullptr);
    m_video.reset();
    m_mpv.reset();
}

void MpvMediaEngine::check(int rc, const QString &what)
{
    // mpv reports errors as negative codes; zero and above are success.
    if (rc < 0)
        throw PlainError(QStringLiteral("%1 failed: %2").arg(what, MpvHandle::errorString(rc)));
}

void MpvMediaEngine::set(const QString &name, const QVariant &value, const QString &what) { check(m_mpv->setProperty(name, value), what); }

void MpvMediaEngine::run(const QStringList &args) { check(m_mpv->command(args), args.value(0)); }

qint64 MpvMediaEngine::positionMs() const
{
    // Without a loaded file the property has no value and the position is 0. Otherwise seconds
    // become rounded milliseconds: 12.3456 gives 12346.
    const QVariant v = m_mpv->property(QStringLiteral("time-pos"));
    return v.isValid() ? qint64(std::llround(v.toDouble() * 1000.0)) : 0;
}

qint64 MpvMediaEngine::durationMs() const
{
    const QVariant v = m_mpv->property(QStringLiteral("duration"));
    return v.isValid() ? qint64(std::llround(v.toDouble() * 1000.0)) : 0;
}

LocalMediaEngine::Playlist MpvMediaEngine::playlistFrom(const QVariantList &entries, int index) const
{
    Playlist list;
    for (const QVariant &e : entries) {
        // mpv keeps a file: URL as the plain path; give it back as it was opened.
        const QString name = e.toMap().value(QStringLiteral("filename")).toString();
        list.medias.append(name.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(name).toString(QUrl::FullyEncoded) : name);
    }
    list.index = index;
    return list;
}

// Asks the engine itself instead of using the last reported values, so that syncPlaylist() decides
// on the present playlist. The index is -1 when no entry is current.
LocalMediaEngine::Playlist MpvMediaEngine::playlist() const
{
    const QVariant pos = m_mpv->property(QStringLiteral("playlist-pos"));
    return playlistFrom(m_mpv->property(QStringLiteral("playlist")).toList(), pos.isValid() ? pos.toInt() : -1);
}

QCoro::Task<> MpvMediaEngine::open(QStringList medias, int startIndex, bool play)
{
    if (medias.isEmpty())
        throw StateError(QStringLiteral("Nothing to open"));
    // Every entry is checked before anything is changed, so a refused one leaves the current
    // playback and a pending open as they were.
    for (const QString &m : medias) {
        if (!MpvHandle::isOpenable(m))
            throw PlainError(QStringLiteral("Cannot open %1: only local files and http(s) streams are played")
                                 .arg(StreamCredentials::withoutSignIn(m)));
    }
    // An index out of range goes to the nearest entry: with three entries 7 becomes 2 and -1
    // becomes 0.
    startIndex = std::clamp(startIndex, 0, int(medias.size()) - 1);
    if (m_wait) {
        // A newer open ends the wait of the one before.
        auto previous = std::move(*m_wait);
        m_wait.reset();
        previous.done.complete();
    }
    // Pause is settled before the load, so that a file opened with `play` false does not start
    // sounding first.
    if (m_pause != !play) {
        set(QStringLiteral("pause"), !play, QStringLiteral("pause"));
        m_pause = !play;
    }
    // The start entry loads at once; the rest of the playlist is put around it.
    int rc = 0;
    // "replace" drops the old playlist, so the start entry is alone at index 0 when the others are
    // appended.
    const QVariant result = m_mpv->commandWithResult({QStringLiteral("loadfile"), medias.at(startIndex), QStringLiteral("replace")}, &rc);
    check(rc, QStringLiteral("loadfile"));
    const qint64 entry = result.toMap().value(QStringLiteral("playlist_entry_id")).toLongLong();
    // The id ties the wait to this very load. Without one it is -1, and onFileStarted() fills it
    // in from the next start.
    OpenWait wait{entry > 0 ? entry : -1, medias.at(startIndex), Completer<>()};
    // The await below goes through this local copy, because m_wait may be emptied or taken over by
    // a newer open while this one is suspended.
    Completer<> done = wait.done;
    m_wait = std::move(wait);
    for (int i = 0; i < medias.size(); ++i) {
        if (i != startIndex)
            run({QStringLiteral("loadfile"), medias.at(i), QStringLiteral("append")});
    }
    // The start entry is moved from the front to its place. mpv counts the target before the entry
    // is taken out, hence the + 1: for A B C D with start index 2 the list is C A B D, and moving
    // 0 to 3 gives A B C D.
    if (startIndex > 0)
        run({QStringLiteral("playlist-move"), QStringLiteral("0"), QString::number(startIndex + 1)});
    co_await done.future();
}

void MpvMediaEngine::onFileStarted(qint64 entry)
{
    // Kept because the loaded event carries no entry id; onFileLoaded() compares this one with the
    // wait.
    m_startedEntry = entry;
    if (m_wait && m_wait->entry < 0)
        m_wait->entry = entry; // no id from the load: the next start is ours
    // The previous file may have ended naturally just to make way for this one. Without the reset,
    // a later idle report could be taken for the end of the queue.
    m_endedNaturally = false;
    m_idle = false;
    updatePlaying();
}

void MpvMediaEngine::onFileLoaded()
{
    // A load that belongs to an entry other than the awaited one must not complete the wait.
    if (m_wait && m_wait->entry == m_startedEntry) {
        auto wait = std::move(*m_wait);
        m_wait.reset();
        wait.done.complete();
    }
}

void MpvMediaEngine::onFileEnded(int reason, int error, qint64 entry)
{
    // Only remembered here: the end of a file is the end of the queue only if the engine then goes
    // idle, which onProperty() sees.
    m_endedNaturally = reason == MpvHandle::Eof;
    if (m_wait && m_wait->entry == entry) {
        auto wait = std::move(*m_wait);
        m_wait.reset();
        // Only a real error fails the waiting open. Being stopped or replaced ends it quietly.
        if (reason == MpvHandle::Error)
            wait.done.completeError(PlainError(QStringLiteral("Cannot open %1: %2")
                                                   .arg(StreamCredentials::withoutSignIn(wait.media),
                                                        MpvHandle::errorString(error))));
        else
            wait.done.complete();
    }
}

QCoro::Task<> MpvMediaEngine::play()
{
    // Already playing, so there is nothing to send.
    if (!m_idle && !m_pause)
        co_return;
    if (m_idle) {
        // After the natural end the engine is idle: start the last entry again.
        const int count = m_mpv->property(QStringLiteral("playlist-count")).toInt();
        // m_lastIndex may be -1 or beyond a list that has shrunk, so it is clamped. With an empty
        // playlist only the pause is lifted.
        if (count > 0)
            run({QStringLiteral("playlist-play-index"), QString::number(std::clamp(m_lastIndex, 0, count - 1))});
    }
    set(QStringLiteral("pause"), false, QStringLiteral("play"));
    // Set without waiting for the property report, which then finds nothing changed. When the
    // engine was idle, the playing flag still rises only in onFileStarted(), as m_idle stays true
    // until then.
    m_pause = false;
    updatePlaying();
    co_return;
}

QCoro::Task<> MpvMediaEngine::pause()
{
    set(QStringLiteral("pause"), true, QStringLiteral("pause"));
    m_pause = true;
    updatePlaying();
    co_return;
}

QCoro::Task<> MpvMediaEngine::stop()
{
    // No flag is touched here; the playing flag drops when the engine reports that it is idle.
    run({QStringLiteral("stop")});
    co_return;
}

QCoro::Task<> MpvMediaEngine::seek(qint64 positionMs)
{
    // The handle is taken before suspending, and after the wait only the static check() runs, so
    // no member is read once the coroutine resumes.
    MpvHandle *mpv = m_mpv.get();
    // mpv takes seconds: 83500 ms is sent as "83.500".
    QStringList args{QStringLiteral("seek"), QString::number(double(positionMs) / 1000.0, 'f', 3), QStringLiteral("absolute+exact")};
    const int rc = co_await mpv->commandAsync(args);
    check(rc, QStringLiteral("seek"));
}

QCoro::Task<> MpvMediaEngine::setRate(double rate)
{
    // The remembered rate is empty at first, so the first call goes through, and it is stored only
    // after the engine took it, so a refused rate is sent again.
    if (m_speed == rate)
        co_return;
    set(QStringLiteral("speed"), rate, QStringLiteral("speed"));
    m_speed = rate;
}

QCoro::Task<> MpvMediaEngine::setVolume(double percent)
{
    if (m_volume == percent)
        co_return;
    set(QStringLiteral("volume"), percent, QStringLiteral("volume"));
    m_volume = percent;
}

QCoro::Task<> MpvMediaEngine::setPlaylistMode(PlaylistMode mode)
{
    if (m_mode == mode)
        co_return;
    // Both loop options are written on each change, so that the one used by the previous mode is
    // switched off. The mode is remembered only when both were accepted.
    const QString inf = QStringLiteral("inf");
    const QString no = QStringLiteral("no");
    set(QStringLiteral("loop-file"), mode == PlaylistMode::single ? inf : no, QStringLiteral("loop-file"));
    set(QStringLiteral("loop-playlist"), mode == PlaylistMode::loop ? inf : no, QStringLiteral("loop-playlist"));
    m_mode = mode;
}

QCoro::Task<> MpvMediaEngine::jump(int index)
{
    run({QStringLiteral("playlist-play-index"), QString::number(index)});
    co_return;
}

QCoro::Task<> MpvMediaEngine::next()
{
    // "weak" leaves the last entry playing when there is no next one, instead of ending playback.
    run({QStringLiteral("playlist-next"), QStringLiteral("weak")});
    co_return;
}

QCoro::Task<> MpvMediaEngine::previous()
{
    // "weak" likewise keeps the first entry playing when nothing comes before it.
    run({QStringLiteral("playlist-prev"), QStringLiteral("weak")});
    co_return;
}

// Changes the list around the playing entry without interrupting it. The entry at `index` is taken
// to be the one playing: it is neither compared nor loaded again.
QCoro::Task<> MpvMediaEngine::syncPlaylist(QStringList medias, int index)
{
    const Playlist now = playlist();
    if (now.index < 0 || index < 0 || index >= medias.size())
        throw StateError(QStringLiteral("No playlist entry is playing"));
    // An equal list needs no work, whatever `index` says.
    if (now.medias == medias)
        co_return;
    // Checked before the clear below, so that a refused entry leaves the playlist whole.
    for (const QString &m : medias) {
        if (!MpvHandle::isOpenable(m))
            throw PlainError(QStringLiteral("Cannot open %1: only local files and http(s) streams are played")
                                 .arg(StreamCredentials::withoutSignIn(m)));
    }
    // Everything but the playing entry goes; the rest is added around it.
    run({QStringLiteral("playlist-clear")});
    for (int i = 0; i < medias.size(); ++i) {
        if (i != index)
            run({QStringLiteral("loadfile"), medias.at(i), QStringLiteral("append")});
    }
    // After the clear the playing entry is at 0, with the others behind it. For A X B with X
    // playing the list is X A B, and moving 0 to 2 restores the order.
    if (index > 0)
        run({QStringLiteral("playlist-move"), QStringLiteral("0"), QString::number(index + 1)});
    co_return;
}

QCoro::Task<> MpvMediaEngine::setEngineProperty(QString name, QString value)
{
    // Only values set through this method are remembered, and only once accepted, so a refused
    // value is tried again.
    const auto last = m_setProperties.constFind(name);
    if (last != m_setProperties.constEnd() && *last == value)
        co_return;
    set(name, value, name);
    m_setProperties.insert(name, value);
}

QCoro::Task<> MpvMediaEngine::selectTrack(LocalMediaTrack track)
{
    // The selection is not updated here; it follows from the engine's reports in readTracks().
    const QString prop = track.kind == LocalMediaTrack::Kind::video   ? QStringLiteral("vid")
                         : track.kind == LocalMediaTrack::Kind::audio ? QStringLiteral("aid")
                                                                      : QStringLiteral("sid");
    set(prop, track.id, prop);
    co_return;
}

QCoro::Task<> MpvMediaEngine::addSubtitle(QString uri)
{
    // A subtitle is opened by the engine like any other media, so it has to pass the same check as
    // in open().
    if (!MpvHandle::isOpenable(uri))
        throw PlainError(QStringLiteral("Cannot open %1").arg(StreamCredentials::withoutSignIn(uri)));
    MpvHandle *mpv = m_mpv.get();
    QStringList args{QStringLiteral("sub-add"), uri, QStringLiteral("select")};
    const int rc = co_await mpv->commandAsync(args);
    check(rc, QStringLiteral("sub-add"));
}

void MpvMediaEngine::updatePlaying()
{
    // Playing needs both flags clear. The signal goes out on a change only, so callers may call
    // this after each update of either flag.
    const bool now = !m_pause && !m_idle;
    if (now == m_playing)
        return;
    m_playing = now;
    Q_EMIT playingChanged(now);
}

void MpvMediaEngine::onProperty(const QString &name, const QVariant &value)
{
    if (name == QLatin1String("pause")) {
        m_pause = value.toBool();
        updatePlaying();
    } else if (name == QLatin1String("idle-active")) {
        const bool idle = value.toBool();
        if (idle && m_endedNaturally) {
            // The natural end: completion first, then the playing flag drops.
            m_endedNaturally = false;
            // Both flags are set before the signal, so that a slot calling play() finds the engine
            // idle and restarts the last entry, and a repeated idle report does not complete
            // twice.
            m_idle = true;
            // A slot may delete the engine, after which no member may be touched.
            QPointer<MpvMediaEngine> self(this);
            Q_EMIT completed(true);
            if (!self)
                return;
        }
        m_idle = idle;
        updatePlaying();
    } else if (name == QLatin1String("time-pos")) {
        // No value means no position to report, so listeners keep the last one.
        if (value.isValid())
            Q_EMIT positionChanged(qint64(std::llround(value.toDouble() * 1000.0)));
    } else if (name == QLatin1String("duration")) {
        if (value.isValid())
            Q_EMIT durationChanged(qint64(std::llround(value.toDouble() * 1000.0)));
    } else if (name == QLatin1String("playlist-pos") || name == QLatin1String("playlist")) {
        if (name == QLatin1String("playlist"))
            m_playlistNode = value.toList();
        else
            m_playlistPos = value.isValid() ? value.toInt() : -1;
        // Kept when the position becomes -1 at the end, because play() needs the last real index
        // to start again.
        if (m_playlistPos >= 0)
            m_lastIndex = m_playlistPos;
        // Either report sends the whole playlist, built with the last known value of the other.
        Q_EMIT playlistChanged(playlistFrom(m_playlistNode, m_playlistPos));
    } else if (name == QLatin1String("track-list")) {
        m_trackList = value.toList();
        readTracks();
    } else if (name == QLatin1String("vid") || name == QLatin1String("aid") || name == QLatin1String("sid")) {
        (name == QLatin1String("vid") ? m_vid : name == QLatin1String("aid") ? m_aid : m_sid) = value;
        // The option matters even when the track list is unchanged: with no track selected it
        // tells "off" from "auto".
        readTracks();
    } else if (name == QLatin1String("video-params")) {
        Q_EMIT videoParamsChanged(value.toMap());
    } else if (name == QLatin1String("audio-params")) {
        Q_EMIT audioParamsChanged(value.toMap());
    } else if (name == QLatin1String("audio-bitrate")) {
        Q_EMIT audioBitrateChanged(value.isValid() ? std::optional<double>(value.toDouble()) : std::nullopt);
    } else if (name == QLatin1String("width")) {
        Q_EMIT widthChanged(optionalInt(value));
    } else if (name == QLatin1String("height")) {
        Q_EMIT heightChanged(optionalInt(value));
    }
}

// Rebuilds the track lists and the selection from the last reported values and signals only what
// differs. Tracks go out before the selection, so that listeners know a track before it is named
// as selected.
void MpvMediaEngine::readTracks()
{
    using Kind = LocalMediaTrack::Kind;
    LocalMediaTracks tracks;
    LocalMediaTrackSelection selection;
    std::optional<LocalMediaTrack> selVideo, selAudio, selSub;
    for (const QVariant &v : std::as_const(m_trackList)) {
        const QVariantMap m = v.toMap();
        const QString type = m.value(QStringLiteral("type")).toString();
        LocalMediaTrack t;
        t.id = QString::number(m.value(QStringLiteral("id")).toLongLong());
        t.fields = m;
        const bool selected = m.value(QStringLiteral("selected")).toBool();
        if (type == QLatin1String("video")) {
            t.kind = Kind::video;
            tracks.video.append(t);
            if (selected)
                selVideo = t;
        } else if (type == QLatin1String("audio")) {
            t.kind = Kind::audio;
            tracks.audio.append(t);
            if (selected)
                selAudio = t;
        } else if (type == QLatin1String("sub")) {
            t.kind = Kind::subtitle;
            tracks.subtitle.append(t);
            if (selected)
                selSub = t;
        }
    }
    // A track marked as selected wins over the option. With no subtitle selected, an "auto" option
    // gives the automatic track and "no" gives none.
    const auto pick = [](std::optional<LocalMediaTrack> sel, Kind kind, const QVariant &option) {
        if (sel)
            return *sel;
        return isOff(option) ? LocalMediaTrack::noTrack(kind) : LocalMediaTrack::autoTrack(kind);
    };
    selection.video = pick(selVideo, Kind::video, m_vid);
    selection.audio = pick(selAudio, Kind::audio, m_aid);
    selection.subtitle = pick(selSub, Kind::subtitle, m_sid);

    QPointer<MpvMediaEngine> self(this);
    if (tracks != m_tracks) {
        // Stored before the signal, so that a slot which leads back here compares with the new
        // state.
        m_tracks = tracks;
        Q_EMIT tracksChanged(tracks);
        if (!self)
            return;
    }
    if (selection != m_selection) {
        m_selection = selection;
        Q_EMIT trackChanged(selection);
    }
}
