/*
 * Turns the state of one player into the map the host shows, together with the signatures used to
 * spot changes. The local and the cloud builder work the same way: one pass over the queue
 * collects both the entries for the map and the titles for the queue signature. That signature
 * goes into the base signature, and the base signature into the full one, so a change at an inner
 * level shows at every level outside it. Nothing is kept between calls.
 */
#include "bridge/now_playing_map.h"

#include "state/local_player_state.h"
#include "state/player_state.h"

#include <cmath>

namespace NowPlayingMap {
namespace {

const QString kSep = QStringLiteral("|");

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Whole percent, so a volume change too small to move the rounded number leaves the signature as
// it was: 0.504 gives "50" and 0.506 gives "51". The map itself carries the unrounded volume.
QString percent(double volume) { return QString::number(qint64(std::llround(volume * 100))); }

QVariantMap queueEntry(const QString &title, const QString &artist, bool active)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("artist"), artist}, {QStringLiteral("active"), active}};
}

// The signature with the position: base, then the whole seconds.
QString fullSignature(const QString &base, qint64 positionMs) { return base + kSep + QString::number(positionMs / 1000); }

} // namespace

std::optional<QString> artworkUrl(const QString &apiBase, const std::optional<QString> &coverUrl)
{
    if (!coverUrl || coverUrl->isEmpty())
        return std::nullopt;
    // The path is joined without a separator, so a relative cover needs its own leading slash:
    // "/covers/7.jpg" becomes the base followed by "/covers/7.jpg".
    if (coverUrl->startsWith(QLatin1String("http")))
        return *coverUrl;
    return apiBase + *coverUrl;
}

bool hiRes(std::optional<int> outputRate, std::optional<int> trackRate)
{
    // A known output rate decides alone, even when the track's is higher: output 48000 with a
    // 96000 track is not hi-res, while no output rate with that track is.
    const std::optional<int> rate = outputRate ? outputRate : trackRate;
    return rate && *rate >= 96000;
}

QString queueSignature(int index, const QStringList &titles)
{
    // Index 1 with the titles A and B gives "1|2|A·B". Moving to another entry changes the
    // signature even when the titles stay the same.
    return QString::number(index) + kSep + QString::number(titles.size()) + kSep + titles.join(QChar(0x00B7));
}

NowPlayingPayload local(const LocalPlayerState &player)
{
    const LocalMediaItem &item = *player.current();
    const int index = player.queueIndex();
    QVariantList queue;
    QStringList titles;
    const QList<LocalMediaItem> &items = player.queue();
    for (qsizetype i = 0; i < items.size(); ++i) {
        queue.append(queueEntry(items.at(i).title, items.at(i).artist.value_or(QString()), i == index));
        titles.append(items.at(i).title);
    }
    // Kept apart from the track's rate because "sampleRate" reports only this one: it stays null
    // while the output rate is unknown, though "hiRes" may already be true from the track's rate.
    const std::optional<int> outputRate = player.outputSampleRate();

    NowPlayingPayload out;
    out.queueSignature = queueSignature(index, titles);
    // The leading "L" keeps a local signature from ever equalling a cloud one, which starts with
    // "C". A playing item at half volume, alone in the queue, gives "L|/a.flac|true|50|A|0|1|A".
    out.baseSignature = QStringLiteral("L|") + item.path + kSep + flag(player.playing()) + kSep + percent(player.volume()) + kSep
                        + item.title + kSep + out.queueSignature;
    out.fullSignature = fullSignature(out.baseSignature, player.positionMs());
    out.map = {
        {QStringLiteral("title"), item.title},
        {QStringLiteral("artist"), item.artist.value_or(QString())},
        {QStringLiteral("album"), QString()},
        {QStringLiteral("durationMs"), player.effectiveDurationMs()},
        {QStringLiteral("positionMs"), player.positionMs()},
        {QStringLiteral("playing"), player.playing()},
        {QStringLiteral("volume"), player.volume()},
        {QStringLiteral("artworkUrl"), QVariant()},
        {QStringLiteral("lyricLine"), QString()},
        {QStringLiteral("queue"), queue},
        {QStringLiteral("queueIndex"), qint64(index)},
        {QStringLiteral("hiRes"), hiRes(outputRate, player.trackSampleRate())},
        {QStringLiteral("sampleRate"), outputRate ? QVariant(qint64(*outputRate)) : QVariant()},
    };
    return out;
}

NowPlayingPayload cloud(const PlayerState &player, const QString &apiBase, const QString &lyricLine)
{
    const NowPlaying &now = *player.nowPlaying();
    const Track &track = now.track;
    const int index = player.currentIndex();
    QVariantList queue;
    QStringList titles;
    const QList<Track> tracks = player.queue();
    if (tracks.isEmpty()) {
        // A server-driven channel: the current track alone.
        queue.append(queueEntry(track.title, track.artistName, true));
        titles.append(track.title);
    }
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        queue.append(queueEntry(tracks.at(i).title, tracks.at(i).artistName, i == index));
        titles.append(tracks.at(i).title);
    }
    const qint64 durationMs = player.effectiveDuration();
    const qint64 positionMs = player.position();
    const bool playing = player.playing();
    const std::optional<QString> artwork = artworkUrl(apiBase, track.coverUrl);
    // A missing or empty album title is replaced by the name of the channel being played.
    const QString album = track.albumTitle && !track.albumTitle->isEmpty() ? *track.albumTitle : now.channel.name;

    NowPlayingPayload out;
    out.queueSignature = queueSignature(index, titles);
    // The lyric line is part of the base, so a new line counts as a real change and not as mere
    // progress. The duration enters in whole seconds, so 200100 ms and 200900 ms sign alike.
    out.baseSignature = QStringLiteral("C|") + QString::number(track.id) + kSep + flag(playing) + kSep + percent(player.userVolume()) + kSep
                        + track.title + kSep + track.coverUrl.value_or(QString()) + kSep + out.queueSignature + kSep + lyricLine + kSep
                        + QString::number(durationMs / 1000);
    out.fullSignature = fullSignature(out.baseSignature, positionMs);
    out.map = {
        {QStringLiteral("title"), track.title},
        {QStringLiteral("artist"), track.artistName},
        {QStringLiteral("album"), album},
        {QStringLiteral("durationMs"), durationMs},
        {QStringLiteral("positionMs"), positionMs},
        {QStringLiteral("playing"), playing},
        {QStringLiteral("volume"), player.userVolume()},
        {QStringLiteral("artworkUrl"), artwork ? QVariant(*artwork) : QVariant()},
        {QStringLiteral("lyricLine"), lyricLine},
        {QStringLiteral("queue"), queue},
        {QStringLiteral("queueIndex"), qint64(index)},
        {QStringLiteral("hiRes"), false},
    };
    return out;
}

} // namespace NowPlayingMap
