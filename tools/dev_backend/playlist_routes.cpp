// Playlists and play history of the development backend, one collection per
// signed-in account, kept in memory for the run. An account's collection is
// made on its first request: a system playlist of liked songs, one ordinary
// playlist and a few older plays, so the library has something to show at
// once. Playlists hold catalogue track ids only; the track maps are looked up
// when a reply is built.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_community.h"
#include "dev_library.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QDateTime>
#include <QHash>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <optional>
#include <variant>

using DevHttp::failure;

namespace {
constexpr qsizetype kMaxBody = 64 * 1024;
constexpr int kMaxTitle = 120;
constexpr int kMaxTracksPerRequest = 500;
// Reaching this limit is no error: further tracks are skipped and the rest of the request
// succeeds. At kMaxPlaylists, by contrast, creation is refused.
constexpr int kMaxPlaylistTracks = 2000;
constexpr int kMaxPlays = 500;
constexpr int kMaxPlaylists = 200;

struct Playlist {
    qint64 id = 0;
    QString title;
    // Bars renaming and deleting; tracks can still be added.
    bool system = false;
    // Set when the playlist is created and reported in its summary. The route that serves public
    // playlists asks DevCommunity instead of reading this flag.
    bool isPublic = false;
    QList<qint64> trackIds;
};

struct Play {
    qint64 trackId = 0;
    QDateTime at;
};

// Both lists hold their elements by value, so adding or removing a playlist can move the others. A
// Playlist pointer must not be used after such a change.
struct Account {
    QList<Playlist> playlists; // in creation order
    QList<Play> plays;         // oldest first
};

struct Store {
    QHash<qint64, Account> accounts;
    // One counter for all accounts, so no two playlists in the store share an id, and a deleted
    // playlist's id is not given out again. It starts at 1, which leaves 0 free to mean "no id".
    qint64 nextPlaylistId = 1;
};

Store &store()
{
    static Store s;
    return s;
}

// The id of the catalogue track at `index`, or 0 when the catalogue is shorter.
qint64 catalogueIdAt(const DevCatalogue &catalogue, qsizetype index)
{
    const QJsonArray &tracks = catalogue.tracks();
    return index < tracks.size() ? tracks.at(index).toObject().value(QStringLiteral("id")).toInteger() : 0;
}

// Indexes beyond the end of the catalogue yield 0 and are dropped, so a small catalogue gives
// shorter lists instead of an error: with 4 tracks, {0, 2, 4, 6} gives the ids at 0 and 2.
QList<qint64> catalogueIds(const DevCatalogue &catalogue, std::initializer_list<qsizetype> indexes)
{
    QList<qint64> ids;
    for (qsizetype index : indexes) {
        const qint64 id = catalogueIdAt(catalogue, index);
        if (id > 0)
            ids.append(id);
    }
    return ids;
}

// The account's collection, made with its starting content on first use.
Account &accountOf(const DevCatalogue &catalogue, qint64 user)
{
    // The returned reference points into the hash. Inserting another account may rehash it, so
    // fetch the reference anew after a call for a different user instead of holding on to it.
    Store &s = store();
    auto it = s.accounts.find(user);
    if (it != s.accounts.end())
        return *it;
    Account account;
    Playlist liked;
    // Ids are taken when the account is first seen: in a fresh store the first account gets 1 and
    // 2 for its two starting playlists.
    liked.id = s.nextPlaylistId++;
    liked.title = QStringLiteral("Liked songs");
    liked.system = true;
    liked.trackIds = catalogueIds(catalogue, {0, 2, 4, 6});
    account.playlists.append(liked);
    Playlist drive;
    drive.id = s.nextPlaylistId++;
    drive.title = QStringLiteral("Evening drive");
    drive.trackIds = catalogueIds(catalogue, {1, 3, 5});
    account.playlists.append(drive);
    // Plays from earlier days, oldest first.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<qint64> played = catalogueIds(catalogue, {7, 8, 1, 9, 3});
    // With five plays, i = 0 lies 6 days back and i = 4 lies 2 days back. The times thus rise with
    // the index, as the oldest-first order of plays requires, and real plays appended later stay
    // behind them.
    for (qsizetype i = 0; i < played.size(); ++i)
        account.plays.append(Play{played.at(i), now.addDays(-(played.size() - i) - 1)});
    // Returns the copy held in the hash, not the local, so that later changes by the callers are
    // kept.
    return *s.accounts.insert(user, account);
}

// Searches this one account only, so a playlist of somebody else looks the same as one that does
// not exist: null, answered with a 404. The pointer is good until the account's playlist list
// changes.
Playlist *playlistOf(Account &account, qint64 id)
{
    for (Playlist &p : account.playlists)
        if (p.id == id)
            return &p;
    return nullptr;
}

// Keeps the order of the ids and leaves out those the catalogue does not know. The result can
// therefore be shorter than the track_count of summaryOf, which counts the stored ids.
QJsonArray trackMaps(const DevCatalogue &catalogue, const QList<qint64> &ids)
{
    QJsonArray out;
    for (qint64 id : ids) {
        const QJsonObject track = catalogue.track(id);
        if (!track.isEmpty())
            out.append(track);
    }
    return out;
}

QJsonObject summaryOf(const Playlist &p)
{
    return QJsonObject{{QStringLiteral("id"), p.id},
                       {QStringLiteral("title"), p.title},
                       {QStringLiteral("track_count"), p.trackIds.size()},
                       {QStringLiteral("system"), p.system},
                       {QStringLiteral("is_public"), p.isPublic}};
}

QJsonObject fullOf(const DevCatalogue &catalogue, const Playlist &p)
{
    QJsonObject out = summaryOf(p);
    out.insert(QStringLiteral("tracks"), trackMaps(catalogue, p.trackIds));
    return out;
}

// The request body as a JSON object; none when it is too large or not one.
std::optional<QJsonObject> bodyObject(const RecordedRequest &r) { return DevHttp::bodyObject(r, kMaxBody); }

// A title from a body: trimmed, not blank, not too long, one line.
std::optional<QString> titleOf(const QJsonObject &body)
{
    const QJsonValue value = body.value(QStringLiteral("title"));
    if (!value.isString())
        return std::nullopt;
    // Trimming comes before the checks, so blanks and line breaks around the title neither count
    // towards the 120 characters nor cause a refusal. The line break tests catch those inside the
    // text.
    const QString title = value.toString().trimmed();
    if (title.isEmpty() || title.size() > kMaxTitle || title.contains(QLatin1Char('\n')) || title.contains(QLatin1Char('\r')))
        return std::nullopt;
    return title;
}

// The track ids of an add-tracks body: a non-empty list of whole numbers,
// each a catalogue track. The error text when it is not.
std::variant<QList<qint64>, QString> trackIdsOf(const DevCatalogue &catalogue, const QJsonObject &body)
{
    // All or nothing: the first bad entry ends the check with an error text, and the caller
    // touches the playlist only once the whole list has passed.
    const QJsonValue value = body.value(QStringLiteral("track_ids"));
    if (!value.isArray())
        return QStringLiteral("track_ids must be a list of track ids");
    const QJsonArray list = value.toArray();
    if (list.isEmpty() || list.size() > kMaxTracksPerRequest)
        return QStringLiteral("track_ids must hold between 1 and %1 ids").arg(kMaxTracksPerRequest);
    QList<qint64> ids;
    for (const QJsonValue &entry : list) {
        const double number = entry.toDouble(std::nan(""));
        // JSON numbers arrive as doubles, so 3.5 has to be refused by the floor test. The upper
        // bound of 1e15 lies below 2^53, up to which a double holds whole numbers exactly, so the
        // conversion to qint64 below loses nothing.
        if (!entry.isDouble() || !std::isfinite(number) || std::floor(number) != number || number < 1 || number > 1e15)
            return QStringLiteral("track_ids must be a list of track ids");
        const qint64 id = qint64(number);
        if (catalogue.track(id).isEmpty())
            return QStringLiteral("Unknown track %1").arg(id);
        ids.append(id);
    }
    return ids;
}

// The playlist id of a path /api/playlists/<id>[/<part>] and its part; id 0
// when the path has another shape.
std::pair<qint64, QString> pathOf(const RecordedRequest &r)
{
    // /api/playlists/7/tracks gives 7 and "tracks", while /api/playlists/7 gives 7 and an empty
    // part. An id that is not a number, or is below 1, gives 0, and the handlers test id > 0
    // before they look in the account.
    const QStringList parts = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts); // api, playlists, <id>[, part]
    if (parts.size() < 3 || parts.size() > 4)
        return {0, QString()};
    bool ok = false;
    const qint64 id = parts.at(2).toLongLong(&ok);
    if (!ok || id < 1)
        return {0, QString()};
    return {id, parts.size() == 4 ? parts.at(3) : QString()};
}

FakeResponse notSignedIn() { return failure(401, QStringLiteral("Not signed in")); }
FakeResponse noPlaylist() { return failure(404, QStringLiteral("Playlist not found")); }

// An address that starts with a slash gets the backend's base put in front, because a player that
// opens the exported file has no page to resolve it against. Others are left as they are.
QString absolute(const DevCatalogue &catalogue, const QString &url)
{
    return url.startsWith(QLatin1Char('/')) ? catalogue.base() + url : url;
}

// One line of an M3U file: line breaks of the text become blanks.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Builds the file from the tracks the catalogue still knows. An M3U entry takes two lines, the
// #EXTINF line with length, artist and title, then the address, which is why each text goes
// through oneLine: a stray line break would be read as a further entry.
FakeResponse exportOf(const DevCatalogue &catalogue, const Playlist &p, const QString &format)
{
    const QJsonArray tracks = trackMaps(catalogue, p.trackIds);
    if (format == QLatin1String("m3u")) {
        QString text = QStringLiteral("#EXTM3U\n");
        for (const QJsonValue &value : tracks) {
            const QJsonObject t = value.toObject();
            // Artist and title go in with a single two-argument arg() call, which fills %2 and %3
            // in one pass. With chained calls, a "%3" inside an artist's name would be taken for a
            // place marker.
            text += QStringLiteral("#EXTINF:%1,%2 - %3\n")
                        .arg(t.value(QStringLiteral("duration_sec")).toInteger())
                        .arg(oneLine(t.value(QStringLiteral("artist_name")).toString()),
                             oneLine(t.value(QStringLiteral("title")).toString()));
            text += oneLine(absolute(catalogue, t.value(QStringLiteral("audio_url")).toString())) + QLatin1Char('\n');
        }
        return FakeResponse::text(text.toUtf8(), 200, "audio/x-mpegurl");
    }
    // A missing format counts as json; any other unknown value is refused.
    if (!format.isEmpty() && format != QLatin1String("json"))
        return failure(422, QStringLiteral("format must be json or m3u"));
    return FakeResponse::json(QJsonObject{{QStringLiteral("title"), p.title}, {QStringLiteral("tracks"), tracks}});
}

FakeResponse ok(const QJsonObject &extra = {})
{
    QJsonObject reply = extra;
    // Inserted last, so an "ok" among the extra fields cannot replace it.
    reply.insert(QStringLiteral("ok"), true);
    return FakeResponse::json(reply);
}
} // namespace

void DevLibrary::recordPlay(const DevCatalogue &catalogue, qint64 userId, qint64 trackId)
{
    // Ignored without an error, since the play route passes on whatever id it was sent, and user 0
    // for a signed-out play.
    if (userId == 0 || catalogue.track(trackId).isEmpty())
        return;
    Account &account = accountOf(catalogue, userId);
    account.plays.append(Play{trackId, QDateTime::currentDateTimeUtc()});
    // Cuts from the front, where the oldest plays are: the 501st play pushes out the first.
    if (account.plays.size() > kMaxPlays)
        account.plays.remove(0, account.plays.size() - kMaxPlays);
}

// Oldest first, with a track repeated for each time it was played. The first call for an account
// creates it, so even a new user gets the starting plays; user 0 gets an empty list and no
// account.
QList<qint64> DevLibrary::playedTrackIds(const DevCatalogue &catalogue, qint64 userId)
{
    QList<qint64> ids;
    if (userId == 0)
        return ids;
    for (const Play &play : std::as_const(accountOf(catalogue, userId).plays))
        ids.append(play.trackId);
    return ids;
}

QJsonArray DevLibrary::albumsOf(const DevCatalogue &catalogue, qint64 userId)
{
    const QJsonArray &albums = catalogue.albums();
    QJsonArray out;
    if (userId == 0 || albums.isEmpty())
        return out;
    // Two albums per account, different ones for neighbouring accounts.
    const qsizetype first = qsizetype((userId - 1) * 2) % albums.size();
    // The index wraps around. With 5 albums, account 1 gets 0 and 1, account 2 gets 2 and 3, and
    // account 3 gets 4 and 0. The minimum keeps a catalogue of one album from listing it twice.
    for (qsizetype i = 0; i < std::min<qsizetype>(2, albums.size()); ++i) {
        QJsonObject album = albums.at((first + i) % albums.size()).toObject();
        // The owner is written into a copy, so the catalogue's own album stays unchanged.
        album.insert(QStringLiteral("owner_username"), DevAuth::usernameOf(userId));
        out.append(album);
    }
    return out;
}

// Returns the summary of the new playlist, or an empty object both for user 0 and for an account
// that is full, so the caller has to test for it.
QJsonObject DevLibrary::createPlaylist(const DevCatalogue &catalogue, qint64 userId, const QString &title, const QList<qint64> &trackIds)
{
    if (userId == 0)
        return {};
    Account &account = accountOf(catalogue, userId);
    if (account.playlists.size() >= kMaxPlaylists)
        return {};
    Playlist p;
    p.id = store().nextPlaylistId++;
    p.title = title;
    // Keeps the first of repeated ids and drops what exceeds the limit. No catalogue lookup is
    // made here, so the caller must pass catalogue ids: an unknown one would count in track_count
    // without a track to show.
    for (qint64 id : trackIds) {
        if (!p.trackIds.contains(id) && p.trackIds.size() < kMaxPlaylistTracks)
            p.trackIds.append(id);
    }
    account.playlists.append(p);
    return summaryOf(p);
}

CLM_DEV_ROUTES(playlists)
{
    const QString get = QStringLiteral("GET");

    // The list; with lite=true without the tracks.
    backend.on(get, QStringLiteral("/api/playlists"), [&catalogue](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return notSignedIn();
        // Only the exact text "true" counts; "1" or "True" brings the full list with tracks.
        const bool lite = r.queryValue(QStringLiteral("lite")) == QLatin1String("true");
        QJsonArray list;
        for (const Playlist &p : std::as_const(accountOf(catalogue, user).playlists))
            list.append(lite ? summaryOf(p) : fullOf(catalogue, p));
        return FakeResponse::json(list);
    });
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/playlists"), [&catalogue](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return notSignedIn();
        const std::optional<QJsonObject> body = bodyObject(r);
        if (!body)
            return failure(400, QStringLiteral("The body must be a JSON object"));
        const std::optional<QString> title = titleOf(*body);
        if (!title)
            return failure(422, QStringLiteral("A title is required"));
        Account &account = accountOf(catalogue, user);
        // Tested before an id is taken, so a refused request uses none up. The two starting
        // playlists count as well, which leaves room for 198 more.
        if (account.playlists.size() >= kMaxPlaylists)
            return failure(422, QStringLiteral("Too many playlists"));
        Playlist p;
        p.id = store().nextPlaylistId++;
        p.title = *title;
        // Anything but a JSON boolean, including the text "true", makes the playlist private.
        p.isPublic = body->value(QStringLiteral("is_public")).toBool(false);
        account.playlists.append(p);
        return FakeResponse::json(fullOf(catalogue, p), 201);
    });
    // The account's plays, newest first, each with the time it was played.
    backend.on(get, QStringLiteral("/api/playlists/history"), [&catalogue](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return notSignedIn();
        const int limit = DevHttp::limitOf(r, 50, 200);
        const QList<Play> &plays = accountOf(catalogue, user).plays;
        QJsonArray tracks;
        // The limit counts the tracks put out, not the plays looked at, so a play whose track is
        // not in the catalogue is passed over without shortening the reply.
        for (auto it = plays.crbegin(); it != plays.crend() && tracks.size() < limit; ++it) {
            QJsonObject track = catalogue.track(it->trackId);
            if (track.isEmpty())
                continue;
            // Goes into this reply's own copy of the track, so a track played twice appears twice,
            // each time with its own time.
            track.insert(QStringLiteral("played_at"), it->at.toString(Qt::ISODate));
            tracks.append(track);
        }
        return FakeResponse::json(QJsonObject{{QStringLiteral("tracks"), tracks}});
    });
    // One playlist with its tracks, or its export. Public playlists are
    // there for everyone, signed in or not.
    backend.on(get, QStringLiteral("/api/playlists/*"), [&catalogue](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        const auto [id, part] = pathOf(r);
        // Comes before the sign-in test so that user 0 can read a public playlist too. Only the
        // plain path is served this way; an export goes on to the account's own playlists.
        if (part.isEmpty() && DevCommunity::isPublic(id))
            return FakeResponse::json(DevCommunity::playlistWithTracks(catalogue, id, user));
        if (user == 0)
            return notSignedIn();
        Playlist *p = id > 0 ? playlistOf(accountOf(catalogue, user), id) : nullptr;
        // A part other than "export" answers like an unknown playlist.
        if (!p || (!part.isEmpty() && part != QLatin1String("export")))
            return noPlaylist();
        if (part == QLatin1String("export"))
            return exportOf(catalogue, *p, r.queryValue(QStringLiteral("format")));
        return FakeResponse::json(fullOf(catalogue, *p));
    });
    backend.on(QStringLiteral("PATCH"), QStringLiteral("/api/playlists/*"), [&catalogue](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return notSignedIn();
        const auto [id, part] = pathOf(r);
        Playlist *p = id > 0 && part.isEmpty() ? playlistOf(accountOf(catalogue, user), id) : nullptr;
        if (!p)
            return noPlaylist();
        const std::optional<QJsonObject> body = bodyObject(r);
        if (!body)
            return failure(400, QStringLiteral("The body must be a JSON object"));
        const std::optional<QString> title = titleOf(*body);
        if (!title)
            return failure(422, QStringLiteral("A title is required"));
        // Tested after body and title, so a system playlist with a blank title in the request
        // answers 422, not 403.
        if (p->system)
            return failure(403, QStringLiteral("This playlist cannot be renamed"));
        p->title = *title;
        return FakeResponse::json(summaryOf(*p));
    });
    // Deletes a playlist of the account, or takes back a like of a public one.
    backend.on(QStringLiteral("DELETE"), QStringLiteral("/api/playlists/*"), [&catalogue](const RecordedRequest &r) {
        const auto [id, part] = pathOf(r);
        // Handed on before the sign-in test and the lookup, because the liked playlist need not be
        // one of this account's own.
        if (part == QLatin1String("like"))
            return DevCommunity::like(r, id, false);
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return notSignedIn();
        Account &account = accountOf(catalogue, user);
        Playlist *p = id > 0 && part.isEmpty() ? playlistOf(account, id) : nullptr;
        if (!p)
            return noPlaylist();
        if (p->system)
            return failure(403, QStringLiteral("This playlist cannot be deleted"));
        // Copied out first because p points into the list that removeIf rearranges; reading p->id
        // during the removal could give another playlist's id.
        const qint64 gone = p->id;
        account.playlists.removeIf([gone](const Playlist &each) { return each.id == gone; });
        return ok();
    });
    // Adds tracks at the end (ones already in the playlist are left where
    // they are), or likes a public playlist.
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/playlists/*"), [&catalogue](const RecordedRequest &r) {
        const auto [id, part] = pathOf(r);
        if (part == QLatin1String("like"))
            return DevCommunity::like(r, id, true);
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return notSignedIn();
        // Any part but "tracks" is answered as an unknown playlist. System playlists are let
        // through here, so liked songs can grow.
        Playlist *p = id > 0 && part == QLatin1String("tracks") ? playlistOf(accountOf(catalogue, user), id) : nullptr;
        if (!p)
            return noPlaylist();
        const std::optional<QJsonObject> body = bodyObject(r);
        if (!body)
            return failure(400, QStringLiteral("The body must be a JSON object"));
        // The ids are checked in full before the loop below, so a refused request leaves the
        // playlist as it was.
        const auto ids = trackIdsOf(catalogue, *body);
        if (const QString *error = std::get_if<QString>(&ids))
            return failure(422, *error);
        int added = 0;
        for (qint64 trackId : std::get<QList<qint64>>(ids)) {
            // Looks at the list as it grows, so repeats within one request are caught too: sending
            // 5, 5, 9 to a playlist that already holds 9 adds one track.
            if (p->trackIds.contains(trackId) || p->trackIds.size() >= kMaxPlaylistTracks)
                continue;
            p->trackIds.append(trackId);
            ++added;
        }
        // "added" can be lower than the number of ids sent, even 0, and the reply is still ok;
        // track_count is the total after the change.
        return ok(QJsonObject{{QStringLiteral("added"), added}, {QStringLiteral("track_count"), p->trackIds.size()}});
    });
}
