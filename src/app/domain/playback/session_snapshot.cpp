/*
 * Turns the player's state into a JSON map and back, and keeps one such map in the preferences.
 * build() writes the map, using trackMap() for the tracks; store() saves it as JSON text and
 * load() returns it with nothing checked but that it is a map. read() turns a map into a Session
 * and runs checkReceivedTrack() on each track, so media URLs from a map should reach the player
 * through read(). offersResume() looks only at the stored queue list, so a session it offers can
 * still be refused by read().
 */
#include "domain/playback/session_snapshot.h"

#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "platform/errors.h"
#include "platform/preferences.h"

#include <QUrl>

#include <algorithm>
#include <limits>

// URLs are written as the track holds them: a root-relative path stays relative, a form
// checkReceivedTrack() accepts. read() hands such maps to Track::fromJson, so the key names here
// must stay in step with it.
JsonMap SessionSnapshot::trackMap(const Track &track)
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

JsonMap SessionSnapshot::build(const State &state)
{
    const NowPlaying &now = state.now;
    // The slug "queue" marks queue mode; any other slug is written as a channel.
    const bool queueMode = now.channel.slug == QLatin1String("queue");
    JsonList tracks;
    if (!state.queue.isEmpty()) {
        for (const Track &t : state.queue)
            tracks.append(trackMap(t));
    } else {
        // Without a queue the list holds just the current track, at index 0, so offersResume()
        // also finds something to resume in channel mode.
        tracks.append(trackMap(now.track));
    }
    JsonMap m;
    m.insert(QStringLiteral("mode"), queueMode ? QStringLiteral("queue") : QStringLiteral("channel"));
    m.insert(QStringLiteral("track_id"), now.track.id);
    m.insert(QStringLiteral("queue"), tracks);
    m.insert(QStringLiteral("queue_index"), state.queue.isEmpty() ? 0 : state.queueIndex);
    m.insert(QStringLiteral("position_ms"), state.positionMs);
    m.insert(QStringLiteral("is_playing"), state.playing);
    m.insert(QStringLiteral("lyrics_lang"), Json::orNull(state.lyricsLang));
    m.insert(QStringLiteral("lyrics_mode"), QStringLiteral("line"));
    // Null in queue mode, so isChannel() cannot hold for the map when it is read back.
    m.insert(QStringLiteral("channel_slug"), queueMode ? JsonValue(nullptr) : JsonValue(now.channel.slug));
    m.insert(QStringLiteral("channel_id"), now.channel.id == 0 ? JsonValue(nullptr) : JsonValue(now.channel.id));
    m.insert(QStringLiteral("label"), now.channel.name);
    return m;
}

bool SessionSnapshot::Session::isChannel() const
{
    // A missing mode counts as a queue, so a map without one is not taken for a channel even if it
    // has a slug.
    return mode.value_or(QStringLiteral("queue")) == QLatin1String("channel") && channelSlug && !channelSlug->isEmpty();
}

void SessionSnapshot::checkReceivedTrack(const Track &track, const ApiClient &api)
{
    // A received URL must lead to the web: an absolute http(s) URL with a
    // host, or a root-relative path, which is joined to the backend's base
    // URL like every media path the backend itself gives. A file: URL, any
    // other scheme, a protocol-relative "//host" or a local path is refused.
    auto check = [&](const std::optional<QString> &url, const char *what) {
        // The eco and cover URLs are optional, so an absent or empty one leaves nothing to check.
        if (!url || url->isEmpty())
            return;
        const QString text = *url;
        bool ok = false;
        // Runs before QUrl sees the text, so a space, tab or line break is refused whatever the
        // parser would make of it.
        for (const QChar c : text)
            if (c.isSpace() || c.category() == QChar::Other_Control)
                throw PlainError(QStringLiteral("Refused a session whose track %1 has an unusable %2").arg(track.id).arg(QLatin1String(what)));
        if (text.startsWith(QLatin1Char('/')) && !text.startsWith(QLatin1String("//"))) {
            // A path such as /media/1.mp3 takes its host from the backend's base URL, so the
            // joined URL is checked for validity and scheme but not for a host.
            const QUrl joined(abs(api, text), QUrl::StrictMode);
            const QString scheme = joined.scheme().toLower();
            ok = joined.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
        } else {
            // "//host/a.mp3" lands here too and fails because it has no scheme; "http:/a.mp3" has
            // an accepted scheme but fails for want of a host.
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

SessionSnapshot::Session SessionSnapshot::read(const JsonMap &session, const ApiClient &api)
{
    Session s;
    s.mode = Json::optionalString(session, QStringLiteral("mode"));
    s.channelSlug = Json::optionalString(session, QStringLiteral("channel_slug"));
    s.positionMs = std::max<qint64>(0, Json::optionalTruncated(session, QStringLiteral("position_ms")).value_or(0));
    s.isPlaying = Json::optionalBool(session, QStringLiteral("is_playing")).value_or(true);
    s.label = Json::optionalString(session, QStringLiteral("label"));
    const qint64 index = Json::optionalTruncated(session, QStringLiteral("queue_index")).value_or(0);
    // Limits the value before narrowing it to int, so 3000000000 becomes 2147483647 instead of
    // wrapping to a negative number. It is not compared with the track count, so a caller must do
    // that before indexing with it.
    s.queueIndex = int(std::clamp<qint64>(index, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    const JsonValue queueValue = session.value(QStringLiteral("queue"));
    if (!Json::isAbsent(queueValue)) {
        if (!queueValue.isArray())
            throw TypeError(QStringLiteral("queue: expected a list"));
        const JsonList list = queueValue.toArray();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (!list.at(i).isMap())
                throw TypeError(QStringLiteral("queue: expected a map at %1").arg(i));
            // One bad entry throws and rejects the whole session; leaving it out instead would
            // shift the later tracks against queueIndex.
            const Track t = Track::fromJson(list.at(i).toMap());
            checkReceivedTrack(t, api);
            s.tracks.append(t);
        }
    }
    return s;
}

void SessionSnapshot::store(const JsonMap &snapshot)
{
    Preferences::instance().setString(key(), QString::fromUtf8(Json::write(snapshot)));
}

std::optional<JsonMap> SessionSnapshot::load()
{
    const std::optional<QString> stored = Preferences::instance().getString(key());
    if (!stored || stored->isEmpty())
        return std::nullopt;
    const std::optional<JsonValue> session = Json::parse(stored->toUtf8());
    if (!session || !session->isMap())
        return std::nullopt;
    return session->toMap();
}

bool SessionSnapshot::offersResume()
{
    const std::optional<JsonMap> session = load();
    if (!session)
        return false;
    const JsonValue queue = session->value(QStringLiteral("queue"));
    return queue.isArray() && !queue.toArray().isEmpty();
}
