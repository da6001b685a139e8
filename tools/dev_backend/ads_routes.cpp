// Sponsored cards of the development backend: one sample ad for the Home
// feed's slot, a fresh impression id for every slot request, and the click
// report that answers with the ad's link. Kept in memory for the run.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QHash>
#include <QJsonObject>

#include <memory>

using DevHttp::failure;

namespace {
constexpr qsizetype kMaxImpressions = 500;
const char *const kTarget = "https://example.com/calimora-premium";

struct Impressions {
    QHash<QString, QString> targets; // impression id -> link
    QList<QString> order;            // oldest first, to keep the table bounded
    qint64 next = 1;
};
} // namespace

CLM_DEV_ROUTES(ads)
{
    auto state = std::make_shared<Impressions>();
    backend.on("GET", "/api/ads/slots", [state, &catalogue](const RecordedRequest &r) {
        if (r.queryValue(QStringLiteral("slot")) != QLatin1String("home_feed"))
            return FakeResponse::json(QJsonObject{{QStringLiteral("ad"), QJsonValue::Null}});
        const QString impression = QStringLiteral("imp-%1").arg(state->next++);
        state->targets.insert(impression, QString::fromLatin1(kTarget));
        state->order.append(impression);
        while (state->order.size() > kMaxImpressions)
            state->targets.remove(state->order.takeFirst());
        const QJsonArray &albums = catalogue.albums();
        const QString image = albums.isEmpty() ? QString() : albums.at(0)[QStringLiteral("cover_url")].toString();
        const QJsonObject ad{{QStringLiteral("impression_id"), impression},
                             {QStringLiteral("title"), QStringLiteral("Calimora Premium")},
                             {QStringLiteral("description"),
                              QStringLiteral("Lossless audio, offline downloads and no interruptions. Try it free for a month.")},
                             {QStringLiteral("image_url"), image},
                             {QStringLiteral("target_url"), QString::fromLatin1(kTarget)}};
        return FakeResponse::json(QJsonObject{{QStringLiteral("ad"), ad}});
    });
    backend.on("POST", "/api/ads/click", [state](const RecordedRequest &r) {
        const std::optional<QJsonObject> body = DevHttp::bodyObject(r, 4096);
        const QJsonValue id = body ? body->value(QStringLiteral("impression_id")) : QJsonValue();
        if (!id.isString() || !state->targets.contains(id.toString()))
            return failure(400, QStringLiteral("Unknown impression"));
        return FakeResponse::json(QJsonObject{{QStringLiteral("target_url"), state->targets.value(id.toString())}});
    });
}
