/*
 * Turns player events into backend calls and checks the shape of each reply it uses before
 * building a model from it. The channel requests share nowPlayingFrom for that check, and their
 * errors reach whoever awaits the task. reportPlay differs: it ignores the reply and ends normally
 * even when the request fails.
 */
#include "domain/playback/play_requests.h"

#include "domain/api/api_client.h"
#include "platform/errors.h"
#include "platform/log.h"

#include <QUrl>

namespace {
const QString kActionPath = QStringLiteral("/api/play/action");

// `what` becomes the error's text, so each request names its own reply in a failure.
NowPlaying nowPlayingFrom(const JsonValue &reply, const QString &what)
{
    if (!reply.isMap())
        throw TypeError(what);
    return NowPlaying::fromJson(reply.toMap());
}
} // namespace

// Percent-encoding leaves dots alone by default, so they are listed for encoding explicitly. A
// slug "a.b/c" becomes "a%2Eb%2Fc", and a slug of ".." cannot be taken for a step up the path.
QCoro::Task<NowPlaying> PlayRequests::channelNow(ApiClient *api, QString slug)
{
    // The slug is one path segment, dots included.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(slug, QByteArray(), QByteArrayLiteral(".")));
    const JsonValue reply = co_await api->get(QStringLiteral("/api/channels/") + segment + QStringLiteral("/now"));
    co_return nowPlayingFrom(reply, QStringLiteral("The channel's track is not an object"));
}

QCoro::Task<NowPlaying> PlayRequests::channelStep(ApiClient *api, QString action, qint64 trackId, qint64 channelId)
{
    JsonMap body;
    body.insert(QStringLiteral("action"), action);
    body.insert(QStringLiteral("track_id"), trackId);
    body.insert(QStringLiteral("channel_id"), channelId);
    const JsonValue reply = co_await api->post(kActionPath, JsonValue(body));
    co_return nowPlayingFrom(reply, QStringLiteral("The channel's next track is not an object"));
}

QCoro::Task<> PlayRequests::reportPlay(ApiClient *api, qint64 trackId, std::optional<qint64> channelId)
{
    JsonMap body;
    body.insert(QStringLiteral("action"), QStringLiteral("play"));
    body.insert(QStringLiteral("track_id"), trackId);
    // Outside a channel the key is left out altogether instead of being sent as null or 0.
    if (channelId)
        body.insert(QStringLiteral("channel_id"), *channelId);
    try {
        co_await api->post(kActionPath, JsonValue(body));
    } catch (...) {
        // The report is best effort.
        logSetAside(lcPlayback(), "reporting a play");
    }
}

QCoro::Task<PlayRequests::Playlist> PlayRequests::playlist(ApiClient *api, qint64 playlistId)
{
    const JsonValue reply = co_await api->get(QStringLiteral("/api/playlists/") + QString::number(playlistId));
    if (!reply.isMap())
        throw TypeError(QStringLiteral("The playlist is not an object"));
    const JsonMap map = reply.toMap();
    const JsonValue listValue = map.value(QStringLiteral("tracks"));
    Playlist out;
    // An absent list is no format error here; it falls through to the "no tracks" failure below. A
    // value of another type fails at once.
    if (!Json::isAbsent(listValue)) {
        if (!listValue.isArray())
            throw TypeError(QStringLiteral("tracks: expected a list"));
        for (const JsonValue &v : listValue.toArray()) {
            // One malformed entry fails the whole playlist, so a caller never gets a partial list.
            if (!v.isMap())
                throw TypeError(QStringLiteral("tracks: expected a map"));
            out.tracks.append(Track::fromJson(v.toMap()));
        }
    }
    if (out.tracks.isEmpty())
        throw PlainError(QStringLiteral("Playlist has no tracks"));
    out.title = Json::optionalString(map, QStringLiteral("title"));
    co_return out;
}
