// Jamendo routes of the development backend: an album's tracks and an
// artist's page (tracks, albums, picture and, with ai=1, a short biography).
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "route_support.h"

using namespace DevHttp;

CLM_DEV_ROUTES(jamendo)
{
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/discover/jamendo/album/*"), [&catalogue](const RecordedRequest &r) {
        const QStringList parts = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts); // api, discover, jamendo, album, <id>
        if (parts.size() != 5)
            return notFound();
        const QJsonArray tracks = catalogue.jamendoAlbumTracks(lastSegment(r));
        return tracks.isEmpty() ? notFound() : FakeResponse::json(QJsonObject{{QStringLiteral("tracks"), tracks}});
    });
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/discover/jamendo/artist/*"), [&catalogue](const RecordedRequest &r) {
        const QStringList parts = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts); // api, discover, jamendo, artist, <id>
        if (parts.size() != 5)
            return notFound();
        const bool withBlurb = r.queryValue(QStringLiteral("ai")) == QLatin1String("1");
        const QJsonObject page = catalogue.jamendoArtist(lastSegment(r), limitOf(r, 80, 200), withBlurb);
        return page.isEmpty() ? notFound() : FakeResponse::json(page);
    });
}
