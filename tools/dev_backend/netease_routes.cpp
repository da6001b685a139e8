// NetEase routes of the development backend: finding a NetEase artist by
// name and listing its popular songs (negative ids, source "netease"; one
// of them has no audio, as VIP-only songs have none).
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "route_support.h"

using namespace DevHttp;

CLM_DEV_ROUTES(netease)
{
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/discover/netease-artist-lookup"), [&catalogue](const RecordedRequest &r) {
        const QString name = r.queryValue(QStringLiteral("name")).trimmed();
        QJsonValue id = QJsonValue::Null;
        for (const QJsonValue &a : catalogue.neteaseArtists())
            if (!name.isEmpty() && a[QStringLiteral("name")].toString().compare(name, Qt::CaseInsensitive) == 0)
                id = a[QStringLiteral("artist_id")];
        return FakeResponse::json(QJsonObject{{QStringLiteral("artist_id"), id}});
    });
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/discover/netease-artist-tracks"), [&catalogue](const RecordedRequest &r) {
        bool ok = false;
        const qint64 artistId = r.queryValue(QStringLiteral("artist_id")).trimmed().toLongLong(&ok);
        if (!ok)
            return failure(422, QStringLiteral("artist_id must be a number"));
        const QJsonArray tracks = catalogue.neteaseTracksOfArtist(artistId);
        if (tracks.isEmpty())
            return notFound();
        return FakeResponse::json(QJsonObject{{QStringLiteral("tracks"), firstOf(tracks, limitOf(r, 50, 200))}});
    });
}
