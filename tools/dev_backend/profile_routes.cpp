// The account's privacy flags and its overview (social counters and the
// listening report), kept in memory for the run.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QHash>
#include <QJsonObject>

#include <memory>

namespace {
constexpr qsizetype kMaxBodyBytes = 64 * 1024;

// The order ties the JSON names to the slots of Privacy::flags: key i names flags[i]. The overview
// route reads slot 2 directly as "listen_report", so moving a key here means changing that index
// too.
const char *const kFlagKeys[] = {"public_profile", "share_activity", "listen_report"};

// An account that has stored nothing has all three flags on, because QHash::value() gives a
// default-constructed Privacy for an absent id.
struct Privacy {
    bool flags[3] = {true, true, true};

    QJsonObject toJson() const
    {
        QJsonObject record;
        for (int i = 0; i < 3; ++i)
            record.insert(QLatin1String(kFlagKeys[i]), flags[i]);
        return record;
    }
};

FakeResponse signedOut() { return DevHttp::failure(401, QStringLiteral("Not signed in")); }

// Figures that differ from one account to the next and stay put for each.
QJsonObject overviewOf(qint64 user, bool reportOn)
{
    // The figures depend on the id alone, so they are the same on each request and after a
    // restart; ids that are 97 apart share them. User 100 gets seed 3: 21 hours in total, 5 this
    // week, 11 following, 36 followers, 191 likes and 294 plays.
    const int seed = int(user % 97);
    const int hours = 12 + seed * 3;
    const int weekHours = 2 + seed % 9;
    const QJsonObject social{{QStringLiteral("following"), 8 + seed % 23},
                             {QStringLiteral("followers"), 21 + seed * 5},
                             {QStringLiteral("likes_received"), 140 + seed * 17}};
    // The flag only sets "enabled"; the totals are sent whether the report is on or off.
    const QJsonObject listen{{QStringLiteral("enabled"), reportOn},
                             {QStringLiteral("total"), QJsonObject{{QStringLiteral("label"), QStringLiteral("%1 h").arg(hours)}}},
                             {QStringLiteral("week"), QJsonObject{{QStringLiteral("label"), QStringLiteral("%1 h").arg(weekHours)}}},
                             {QStringLiteral("plays"), hours * 14}};
    return QJsonObject{{QStringLiteral("social"), social},
                       {QStringLiteral("summary"), QStringLiteral("Mostly late-night lo-fi and jazz, with a pop streak on weekends.")},
                       {QStringLiteral("listen"), listen}};
}
} // namespace

CLM_DEV_ROUTES(profile)
{
    Q_UNUSED(catalogue);
    // Each handler holds a copy of this pointer, so the settings live on after this function
    // returns and all three routes see the same ones.
    auto store = std::make_shared<QHash<qint64, Privacy>>();

    backend.on(QStringLiteral("GET"), QStringLiteral("/api/me/privacy"), [store](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return signedOut();
        return FakeResponse::json(store->value(user).toJson());
    });

    backend.on(QStringLiteral("PUT"), QStringLiteral("/api/me/privacy"), [store](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return signedOut();
        const std::optional<QJsonObject> body = DevHttp::bodyObject(r, kMaxBodyBytes);
        if (!body)
            return DevHttp::failure(422, QStringLiteral("A JSON object is required"));
        // Every flag must be a boolean; one that is left out keeps its value.
        Privacy next = store->value(user);
        // Changes go into the copy `next`, which is stored only after all three keys have passed.
        // A body with "public_profile" false and "share_activity" 1 is answered with 422 and
        // changes nothing. A JSON null is not undefined, so it is refused as well, while unknown
        // keys are ignored.
        for (int i = 0; i < 3; ++i) {
            const QJsonValue value = body->value(QLatin1String(kFlagKeys[i]));
            if (value.isUndefined())
                continue;
            if (!value.isBool())
                return DevHttp::failure(422, QStringLiteral("%1 must be true or false").arg(QLatin1String(kFlagKeys[i])));
            next.flags[i] = value.toBool();
        }
        store->insert(user, next);
        return FakeResponse::json(next.toJson());
    });

    backend.on(QStringLiteral("GET"), QStringLiteral("/api/me/overview"), [store](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return signedOut();
        return FakeResponse::json(overviewOf(user, store->value(user).flags[2]));
    });
}
