// Discover routes of the development backend: the feed (the pulse with its
// trending chart, the plain feed it falls back to, the live lists and the
// trending chart alone) and the tracks of one mood, a genre or a collection.
// Everything comes from the catalogue; the open-catalogue lists (Audius,
// Internet Archive) are made up here and play the catalogue's audio.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "route_support.h"

#include <algorithm>
#include <optional>

using namespace DevHttp;

namespace {
// Genres by id (position + 1): the code albums and channels carry, and the
// name the app shows. A name in lower case is its code, so a mood chip's
// label finds the channels of its genre.
struct GenreName {
    const char *code;
    const char *name;
};

const GenreName kGenres[] = {
    {"electronic", "Electronic"}, {"acoustic", "Acoustic"}, {"indie", "Indie"}, {"synthwave", "Synthwave"}, {"j-pop", "J-Pop"},
    {"c-pop", "C-Pop"},           {"folk", "Folk"},         {"funk", "Funk"},   {"r&b", "R&B"},             {"latin", "Latin"},
};

// Collections by id (position + 1): a collection holds the channels whose
// collection has its name (ignoring case).
const char *const kCollections[] = {"Featured", "Late Night", "Around the World", "Quiet Hours"};

// Open-catalogue tracks: each plays a catalogue track's audio; 0 means the
// source gives no stream for it (it is listed but cannot be played).
struct SeedOpenTrack {
    const char *title;
    const char *artist;
    int audioTrackId;
    int coverAlbumIndex;
};

const SeedOpenTrack kAudiusTracks[] = {
    {"Basement Tape #4", "nightshift collective", 30, 7},
    {"Glow Stick Hymn", "Pixel Harbour", 14, 3},
    {"Unreleased Dub (stream off)", "Pixel Harbour", 0, 3},
    {"Rooftop Sketch", "Mina Okafor", 19, 4},
    {"Loop for Nobody", "nightshift collective", 33, 8},
    {"Live at the Laundromat (gone)", "Mina Okafor", 0, 4},
    {"Slow Tide Edit", "Coastline FM", 6, 1},
    {"Ferry Horn Flip", "Coastline FM", 9, 2},
};

const SeedOpenTrack kArchiveTracks[] = {
    {"Moonlight on the Quay (1928)", "The Cedar Hall Orchestra", 10, 2},
    {"Waltz for a Lighthouse Keeper", "Elsie Marwood", 26, 6},
    {"Dance of the Copper Kettles", "The Cedar Hall Orchestra", 29, 7},
    {"Rain Study No. 3", "Unknown pianist (field recording)", 21, 5},
    {"Harbour Bells, Christmas 1931", "St. Aldhelm Ringers", 11, 2},
};

constexpr int kTrendingCount = 25;
constexpr int kChartCount = 20;
constexpr int kFreshCount = 16;
constexpr int kNewArtistsSince = 2012;
constexpr int kNewThisWeekSince = 2019;

QJsonArray genreList(const DevCatalogue &catalogue)
{
    QJsonArray out;
    for (int g = 0; g < int(std::size(kGenres)); ++g) {
        const QString code = QString::fromUtf8(kGenres[g].code);
        const bool used = std::any_of(catalogue.albums().begin(), catalogue.albums().end(),
                                      [&](const QJsonValue &a) { return a[QStringLiteral("genre")].toString() == code; });
        if (used)
            out.append(QJsonObject{{QStringLiteral("id"), g + 1}, {QStringLiteral("name"), QString::fromUtf8(kGenres[g].name)}});
    }
    return out;
}

QJsonArray collectionList()
{
    QJsonArray out;
    for (int c = 0; c < int(std::size(kCollections)); ++c)
        out.append(QJsonObject{{QStringLiteral("id"), c + 1}, {QStringLiteral("name"), QString::fromUtf8(kCollections[c])}});
    return out;
}

// The position a 1-based id from the query names in a table of `size`, or
// nothing for an absent, unreadable or unknown id.
std::optional<int> indexOf(const QString &idText, int size)
{
    bool ok = false;
    const int id = idText.trimmed().toInt(&ok);
    if (!ok || id < 1 || id > size)
        return std::nullopt;
    return id - 1;
}

QJsonArray tracksOfGenre(const DevCatalogue &catalogue, const QString &code)
{
    QJsonArray out;
    for (const QJsonValue &a : catalogue.albums())
        if (a[QStringLiteral("genre")].toString() == code)
            for (const QJsonValue &t : catalogue.tracksOfAlbum(a[QStringLiteral("id")].toInteger()))
                out.append(t);
    return out;
}

QJsonArray tracksOfCollection(const DevCatalogue &catalogue, const QString &name)
{
    QJsonArray out;
    QList<qint64> seen;
    for (const QJsonValue &c : catalogue.channels()) {
        if (c[QStringLiteral("collection")].toString().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        for (const QJsonValue &t : catalogue.tracksOfChannel(c[QStringLiteral("slug")].toString())) {
            const qint64 id = t[QStringLiteral("id")].toInteger();
            if (!seen.contains(id)) {
                seen.append(id);
                out.append(t);
            }
        }
    }
    return out;
}

// The catalogue's tracks in a made-up order of how much they are played
// right now: every track once, none in id order.
QJsonArray trending(const DevCatalogue &catalogue)
{
    QList<QJsonObject> tracks;
    for (const QJsonValue &t : catalogue.tracks())
        tracks.append(t.toObject());
    auto heat = [n = qint64(tracks.size()) + 1](const QJsonObject &t) { return (t.value(QStringLiteral("id")).toInteger() * 29) % n; };
    std::stable_sort(tracks.begin(), tracks.end(), [&](const QJsonObject &a, const QJsonObject &b) { return heat(a) > heat(b); });
    QJsonArray out;
    for (qsizetype i = 0; i < tracks.size() && i < kTrendingCount; ++i)
        out.append(tracks.at(i));
    return out;
}

// The most played tracks: of all time by play_count, or of the week by a
// week's count that each row carries as week_play_count.
QJsonArray mostPlayed(const DevCatalogue &catalogue, bool allTime)
{
    QList<QJsonObject> tracks;
    for (const QJsonValue &t : catalogue.tracks()) {
        QJsonObject row = t.toObject();
        const qint64 id = row.value(QStringLiteral("id")).toInteger();
        if (!allTime)
            row.insert(QStringLiteral("week_play_count"), 5 + (id * 13) % 41);
        tracks.append(row);
    }
    const QString key = allTime ? QStringLiteral("play_count") : QStringLiteral("week_play_count");
    std::stable_sort(tracks.begin(), tracks.end(),
                     [&](const QJsonObject &a, const QJsonObject &b) { return a.value(key).toInteger() > b.value(key).toInteger(); });
    QJsonArray out;
    for (qsizetype i = 0; i < tracks.size() && i < kChartCount; ++i)
        out.append(tracks.at(i));
    return out;
}

// An artist as the feed lists it: the catalogue entry with its picture (the
// cover of its first album, a media path on this backend).
QJsonObject artistEntry(const QJsonObject &artist)
{
    QJsonObject row = artist;
    row.insert(QStringLiteral("image_url"), artist.value(QStringLiteral("cover_url")));
    return row;
}

QJsonArray popularArtists(const DevCatalogue &catalogue)
{
    QList<QPair<qint64, QJsonObject>> ranked;
    for (const QJsonValue &a : catalogue.artists()) {
        qint64 plays = 0;
        for (const QJsonValue &t : catalogue.tracksOfArtist(a[QStringLiteral("name")].toString()))
            plays += t[QStringLiteral("play_count")].toInteger();
        ranked.append({plays, artistEntry(a.toObject())});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QJsonArray out;
    for (const auto &[plays, row] : std::as_const(ranked))
        out.append(row);
    return out;
}

// Artists whose first album came out from kNewArtistsSince on, newest first.
QJsonArray newArtists(const DevCatalogue &catalogue)
{
    QList<QPair<int, QJsonObject>> ranked;
    for (const QJsonValue &a : catalogue.artists()) {
        int debut = 9999;
        for (const QJsonValue &album : catalogue.albumsOfArtist(a[QStringLiteral("name")].toString()))
            debut = std::min(debut, album[QStringLiteral("release_year")].toInt());
        if (debut != 9999 && debut >= kNewArtistsSince)
            ranked.append({debut, artistEntry(a.toObject())});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QJsonArray out;
    for (const auto &[debut, row] : std::as_const(ranked))
        out.append(row);
    return out;
}

QJsonArray newThisWeek(const DevCatalogue &catalogue)
{
    QJsonArray out;
    for (const QJsonValue &a : catalogue.albums())
        if (a[QStringLiteral("release_year")].toInt() >= kNewThisWeekSince)
            for (const QJsonValue &t : catalogue.tracksOfAlbum(a[QStringLiteral("id")].toInteger()))
                out.append(t);
    return out;
}

// The catalogue's latest tracks, newest first.
QJsonArray freshTracks(const DevCatalogue &catalogue)
{
    QJsonArray out;
    const QJsonArray &all = catalogue.tracks();
    for (qsizetype i = all.size() - 1; i >= 0 && out.size() < kFreshCount; --i)
        out.append(all.at(i));
    return out;
}

QJsonArray openTracks(const DevCatalogue &catalogue, const SeedOpenTrack *seeds, int count, qint64 firstId, const QString &source)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i) {
        const SeedOpenTrack &s = seeds[i];
        const QJsonObject audio = s.audioTrackId > 0 ? catalogue.track(s.audioTrackId) : QJsonObject();
        QJsonObject row{{QStringLiteral("id"), firstId + i},
                        {QStringLiteral("title"), QString::fromUtf8(s.title)},
                        {QStringLiteral("artist_name"), QString::fromUtf8(s.artist)},
                        {QStringLiteral("cover_url"), QStringLiteral("/media/covers/album-%1.png").arg(s.coverAlbumIndex + 1)},
                        {QStringLiteral("duration_sec"), audio.isEmpty() ? 180 : audio.value(QStringLiteral("duration_sec")).toInt()},
                        {QStringLiteral("source"), source}};
        // Without a stream the row has no audio_url at all.
        if (!audio.isEmpty())
            row.insert(QStringLiteral("audio_url"), audio.value(QStringLiteral("audio_url")));
        out.append(row);
    }
    return out;
}

// The feed map; with `withTrending` (the pulse) also its trending chart.
QJsonObject feed(const DevCatalogue &catalogue, bool allTime, bool withTrending)
{
    QJsonObject out{
        {QStringLiteral("genres"), genreList(catalogue)},
        {QStringLiteral("collections"), collectionList()},
        {QStringLiteral("new_this_week"), QJsonObject{{QStringLiteral("tracks"), newThisWeek(catalogue)}}},
        {QStringLiteral("popular_artists"), popularArtists(catalogue)},
        {QStringLiteral("new_artists"), newArtists(catalogue)},
        {QStringLiteral("most_played"), mostPlayed(catalogue, allTime)},
        {QStringLiteral("window"), allTime ? QStringLiteral("all") : QStringLiteral("week")},
        {QStringLiteral("featured_channels"), catalogue.channels()},
        {QStringLiteral("albums"), catalogue.albums()},
        {QStringLiteral("jamendo_tracks"), catalogue.jamendoTracks()},
        {QStringLiteral("audius_tracks"), openTracks(catalogue, kAudiusTracks, int(std::size(kAudiusTracks)), 9101, QStringLiteral("audius"))},
        {QStringLiteral("archive_tracks"), openTracks(catalogue, kArchiveTracks, int(std::size(kArchiveTracks)), 9201, QStringLiteral("archive"))},
        {QStringLiteral("fresh_tracks"), freshTracks(catalogue)},
    };
    if (withTrending)
        out.insert(QStringLiteral("trending"), trending(catalogue));
    return out;
}
} // namespace

CLM_DEV_ROUTES(discover)
{
    // window: "all" for the all-time chart; anything else is the week.
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/discover/pulse"), [&catalogue](const RecordedRequest &r) {
        return FakeResponse::json(feed(catalogue, r.queryValue(QStringLiteral("window")).trimmed() == QLatin1String("all"), true));
    });
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/discover"), [&catalogue](const RecordedRequest &) {
        return FakeResponse::json(feed(catalogue, false, false));
    });
    // The lists that change while the page is open, `limit` rows each.
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/discover/live"), [&catalogue](const RecordedRequest &r) {
        const int limit = limitOf(r, 24, 100);
        return FakeResponse::json(QJsonObject{{QStringLiteral("jamendo_tracks"), firstOf(catalogue.jamendoTracks(), limit)},
                                              {QStringLiteral("fresh_tracks"), firstOf(freshTracks(catalogue), limit)}});
    });
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/discover/trending"), [&catalogue](const RecordedRequest &) {
        return FakeResponse::json(QJsonObject{{QStringLiteral("tracks"), trending(catalogue)}});
    });
    // One mood's tracks: genre_id or collection_id (the ids of the feed's
    // genres and collections). {label, kind, id, tracks}; 404 for an unknown
    // id, 400 without either.
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/discover/style"), [&catalogue](const RecordedRequest &r) {
        const QString genreId = r.queryValue(QStringLiteral("genre_id"));
        const QString collectionId = r.queryValue(QStringLiteral("collection_id"));
        if (!genreId.trimmed().isEmpty()) {
            const std::optional<int> g = indexOf(genreId, int(std::size(kGenres)));
            if (!g)
                return failure(404, QStringLiteral("Genre not found"));
            return FakeResponse::json(QJsonObject{{QStringLiteral("label"), QString::fromUtf8(kGenres[*g].name)},
                                                  {QStringLiteral("kind"), QStringLiteral("genre")},
                                                  {QStringLiteral("id"), *g + 1},
                                                  {QStringLiteral("tracks"), tracksOfGenre(catalogue, QString::fromUtf8(kGenres[*g].code))}});
        }
        if (!collectionId.trimmed().isEmpty()) {
            const std::optional<int> c = indexOf(collectionId, int(std::size(kCollections)));
            if (!c)
                return failure(404, QStringLiteral("Collection not found"));
            return FakeResponse::json(QJsonObject{{QStringLiteral("label"), QString::fromUtf8(kCollections[*c])},
                                                  {QStringLiteral("kind"), QStringLiteral("collection")},
                                                  {QStringLiteral("id"), *c + 1},
                                                  {QStringLiteral("tracks"), tracksOfCollection(catalogue, QString::fromUtf8(kCollections[*c]))}});
        }
        return failure(400, QStringLiteral("genre_id or collection_id is required"));
    });
}
