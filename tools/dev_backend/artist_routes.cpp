// Artist routes of the development backend: the artist list and its search,
// the track search by text or by artist, and an artist's catalogue with its
// albums and eras.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "route_support.h"

#include <QRegularExpression>

#include <algorithm>

using namespace DevHttp;

namespace {
// Answers three read-only routes from the catalogue: the list of artists, the track search and one
// artist's albums, tracks and eras. The handlers keep no state and hold the catalogue by
// reference, so it must outlive them. For a single artist, catalogueOf() first picks the albums
// that pass the filters, and the tracks then follow from the albums kept.
constexpr int kMaxList = 500;

// The decade an era names ("1990s", also "1990"), or nothing.
std::optional<int> decadeOf(const QString &era)
{
    // The pattern covers the whole text, so "1990s" and "1994" pass while "90s" does not. It is
    // static so that it is built only once.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})s?$"));
    const QRegularExpressionMatch m = pattern.match(era.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int year = m.captured(1).toInt();
    // 1994 gives 1994 - 4 = 1990.
    return year - year % 10;
}

// 1987 becomes "1980s", a form that decadeOf() reads back as 1980.
QString eraOf(int releaseYear) { return QStringLiteral("%1s").arg(releaseYear - releaseYear % 10); }

QJsonObject catalogueOf(const DevCatalogue &catalogue, const QString &name, int limit, const QString &era, const QString &albumTitle)
{
    const QJsonArray ownAlbums = catalogue.albumsOfArtist(name);
    // Collected from all of the artist's albums before any filter, so the list of eras stays
    // complete while one of them is chosen.
    QStringList eras;
    QList<int> years;
    for (const QJsonValue &a : ownAlbums)
        years.append(a[QStringLiteral("release_year")].toInt());
    // Sorting the years puts the eras in order, oldest first: 1994, 1987 and 1991 give "1980s",
    // "1990s", each once.
    std::sort(years.begin(), years.end());
    for (int year : std::as_const(years))
        if (!eras.contains(eraOf(year)))
            eras.append(eraOf(year));

    // An unreadable era keeps nothing.
    const std::optional<int> decade = era.isEmpty() ? std::nullopt : decadeOf(era);
    // decade is empty both when no era was asked for and when it could not be read; this flag
    // tells the two apart.
    const bool eraGiven = !era.isEmpty();
    // Both filters must hold, and an empty one lets every album through. The title has to match in
    // full apart from case; part of it is not enough.
    auto albumKept = [&](const QJsonValue &a) {
        if (eraGiven && (!decade || a[QStringLiteral("release_year")].toInt() / 10 * 10 != *decade))
            return false;
        return albumTitle.isEmpty() || a[QStringLiteral("title")].toString().compare(albumTitle, Qt::CaseInsensitive) == 0;
    };

    QJsonArray albums;
    QList<qint64> keptAlbumIds;
    for (const QJsonValue &a : ownAlbums) {
        if (!albumKept(a))
            continue;
        const qint64 id = a[QStringLiteral("id")].toInteger();
        keptAlbumIds.append(id);
        // A copy, so adding the tracks leaves the catalogue's own album untouched.
        QJsonObject row = a.toObject();
        // The album's full track list; the limit applies only to the flat list below.
        row.insert(QStringLiteral("tracks"), catalogue.tracksOfAlbum(id));
        albums.append(row);
    }
    // A track needs a kept album to get in. One whose album is not among the artist's own is left
    // out even when no filter is set.
    QJsonArray tracks;
    for (const QJsonValue &t : catalogue.tracksOfArtist(name))
        if (tracks.size() < limit && keptAlbumIds.contains(t[QStringLiteral("album_id")].toInteger()))
            tracks.append(t);
    return QJsonObject{{QStringLiteral("tracks"), tracks},
                       {QStringLiteral("albums"), albums},
                       {QStringLiteral("eras"), QJsonArray::fromStringList(eras)}};
}
} // namespace

CLM_DEV_ROUTES(artists)
{
    // Without q: every artist (limit still applies when given).
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/artists"), [&catalogue](const RecordedRequest &r) {
        // An empty key matches every artist.
        const QString key = searchKey(r.queryValue(QStringLiteral("q")).trimmed());
        const int limit = limitOf(r, kMaxList, kMaxList);
        QJsonArray out;
        for (const QJsonValue &a : catalogue.artists())
            if (out.size() < limit && (key.isEmpty() || matches(a[QStringLiteral("name")].toString(), key)))
                out.append(a);
        return FakeResponse::json(out);
    });
    // q: title, artist or album holds the text; artist: the artist's name
    // equals it (ignoring case). Both given: both must hold.
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/tracks/search"), [&catalogue](const RecordedRequest &r) {
        const QString key = searchKey(r.queryValue(QStringLiteral("q")).trimmed());
        const QString artist = r.queryValue(QStringLiteral("artist")).trimmed();
        const int limit = limitOf(r, 40, kMaxList);
        QJsonArray out;
        // With neither text nor artist the search finds nothing, unlike the artist list, which
        // then gives everyone.
        if (key.isEmpty() && artist.isEmpty())
            return FakeResponse::json(out);
        for (const QJsonValue &t : catalogue.tracks()) {
            // Tested before the track is looked at, so the scan ends as soon as the list is full.
            if (out.size() >= limit)
                break;
            if (!key.isEmpty() && !trackMatches(t.toObject(), key))
                continue;
            if (!artist.isEmpty() && t[QStringLiteral("artist_name")].toString().compare(artist, Qt::CaseInsensitive) != 0)
                continue;
            out.append(t);
        }
        return FakeResponse::json(out);
    });
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/artists/catalog"), [&catalogue](const RecordedRequest &r) {
        const QString name = r.queryValue(QStringLiteral("name")).trimmed();
        // Trimmed here because catalogueOf() takes empty text as "no filter"; without it, a few
        // blanks as the era would count as unreadable and empty the result.
        return FakeResponse::json(catalogueOf(catalogue, name, limitOf(r, 150, kMaxList), r.queryValue(QStringLiteral("era")).trimmed(),
                                              r.queryValue(QStringLiteral("album")).trimmed()));
    });
}
