// Favourites of the development backend: catalogue ids and live (NetEase)
// favourites, kept in memory for the run. The first start marks every other
// catalogue track as a favourite.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <memory>

namespace {
struct Favorites {
    QList<qint64> ids;     // in the order they were added
    QList<qint64> netease;
    qint64 nextLiveId = 900000;
};

FakeResponse ok() { return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}}); }
FakeResponse failure(int status, const QString &detail) { return FakeResponse::json(QJsonObject{{QStringLiteral("detail"), detail}}, status); }

QJsonArray toArray(const QList<qint64> &ids)
{
    QJsonArray out;
    for (qint64 id : ids)
        out.append(id);
    return out;
}
} // namespace

CLM_DEV_ROUTES(favorites)
{
    auto state = std::make_shared<Favorites>();
    for (qsizetype i = 0; i < catalogue.tracks().size(); i += 2)
        state->ids.append(qint64(catalogue.tracks().at(i).toObject().value(QStringLiteral("id")).toDouble()));

    backend.on(QStringLiteral("GET"), QStringLiteral("/api/favorites"), [state, &catalogue](const RecordedRequest &) {
        QJsonArray tracks;
        for (qint64 id : std::as_const(state->ids)) {
            const QJsonObject t = catalogue.track(id);
            if (!t.isEmpty())
                tracks.append(t);
        }
        return FakeResponse::json(QJsonObject{{QStringLiteral("track_ids"), toArray(state->ids)},
                                              {QStringLiteral("netease_ids"), toArray(state->netease)},
                                              {QStringLiteral("tracks"), tracks}});
    });
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/favorites/*"), [state, &catalogue](const RecordedRequest &r) {
        bool okId = false;
        const qint64 id = r.path.section(QLatin1Char('/'), -1).toLongLong(&okId);
        if (!okId || catalogue.track(id).isEmpty())
            return failure(404, QStringLiteral("Track not found"));
        if (!state->ids.contains(id))
            state->ids.append(id);
        return ok();
    });
    backend.on(QStringLiteral("DELETE"), QStringLiteral("/api/favorites/*"), [state](const RecordedRequest &r) {
        bool okId = false;
        const qint64 id = r.path.section(QLatin1Char('/'), -1).toLongLong(&okId);
        if (!okId)
            return failure(404, QStringLiteral("Track not found"));
        state->ids.removeAll(id);
        return ok();
    });
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/favorites/live"), [state](const RecordedRequest &r) {
        const QJsonObject body = r.json().toObject();
        bool okId = false;
        const qint64 external = body.value(QStringLiteral("external_id")).toString().toLongLong(&okId);
        if (!okId || external < 1 || body.value(QStringLiteral("source")).toString() != QLatin1String("netease"))
            return failure(422, QStringLiteral("source and external_id are required"));
        if (!state->netease.contains(external))
            state->netease.append(external);
        const qint64 trackId = ++state->nextLiveId;
        if (!state->ids.contains(trackId))
            state->ids.append(trackId);
        return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("track_id"), trackId}});
    });
    backend.on(QStringLiteral("DELETE"), QStringLiteral("/api/favorites/live"), [state](const RecordedRequest &r) {
        bool okId = false;
        const qint64 external = r.queryValue(QStringLiteral("external_id")).toLongLong(&okId);
        if (!okId)
            return failure(422, QStringLiteral("external_id is required"));
        state->netease.removeAll(external);
        return ok();
    });
}
