// MusicBrainz routes of the development backend: the artist search and an
// artist's record (picture, country, timeline and its Jamendo page).
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "route_support.h"

using namespace DevHttp;

CLM_DEV_ROUTES(musicbrainz)
{
    // live=1 would ask the real service to look beyond its cache; here every
    // search is answered from the same list.
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/musicbrainz/artists/search"), [&catalogue](const RecordedRequest &r) {
        const QString key = searchKey(r.queryValue(QStringLiteral("q")).trimmed());
        const int limit = limitOf(r, 8, 25);
        QJsonArray out;
        for (const QJsonValue &a : catalogue.musicBrainzArtists())
            if (out.size() < limit && matches(a[QStringLiteral("name")].toString(), key))
                out.append(a);
        return FakeResponse::json(QJsonObject{{QStringLiteral("artists"), out}});
    });
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/musicbrainz/artists/*"), [&catalogue](const RecordedRequest &r) {
        const QStringList parts = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts); // api, musicbrainz, artists, <mbid>
        if (parts.size() != 4)
            return notFound();
        const QJsonObject record = catalogue.musicBrainzRecord(lastSegment(r));
        return record.isEmpty() ? notFound() : FakeResponse::json(record);
    });
}
