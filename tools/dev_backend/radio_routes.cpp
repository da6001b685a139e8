// Radio routes of the development backend: the tracks that sound like a
// given one. The catalogue has no audio analysis, so "similar" means the
// same artist first, then the same album's genre, then the nearest ids; the
// track itself is never among them. The reply is a bare list, as the
// service sends it.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "route_support.h"

#include <algorithm>

using namespace DevHttp;

namespace {

constexpr int kDefaultLimit = 12;
constexpr int kMaxLimit = 50;

QString genreOf(const DevCatalogue &catalogue, const QJsonObject &track)
{
    const QJsonValue albumId = track.value(QStringLiteral("album_id"));
    if (!albumId.isDouble())
        return QString();
    return catalogue.album(albumId.toInteger()).value(QStringLiteral("genre")).toString();
}

QJsonArray similarTo(const DevCatalogue &catalogue, qint64 id, int limit)
{
    const QJsonObject seed = catalogue.track(id);
    if (seed.isEmpty())
        return {};
    const QString artist = seed.value(QStringLiteral("artist_name")).toString();
    const QString genre = genreOf(catalogue, seed);
    struct Candidate {
        int rank;
        qint64 distance;
        QJsonObject track;
    };
    QList<Candidate> candidates;
    for (const QJsonValue &value : catalogue.tracks()) {
        const QJsonObject track = value.toObject();
        const qint64 other = track.value(QStringLiteral("id")).toInteger();
        if (other == id)
            continue;
        int rank = 2;
        if (track.value(QStringLiteral("artist_name")).toString().compare(artist, Qt::CaseInsensitive) == 0)
            rank = 0;
        else if (!genre.isEmpty() && genreOf(catalogue, track) == genre)
            rank = 1;
        candidates.append({rank, qAbs(other - id), track});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return a.rank != b.rank ? a.rank < b.rank : a.distance < b.distance;
    });
    QJsonArray out;
    for (qsizetype i = 0; i < candidates.size() && i < limit; ++i)
        out.append(candidates.at(i).track);
    return out;
}

} // namespace

CLM_DEV_ROUTES(radio)
{
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/radio/similar/*"), [&catalogue](const RecordedRequest &r) {
        bool ok = false;
        const qint64 id = lastSegment(r).toLongLong(&ok);
        if (!ok)
            return notFound();
        return FakeResponse::json(similarTo(catalogue, id, limitOf(r, kDefaultLimit, kMaxLimit)));
    });
}
