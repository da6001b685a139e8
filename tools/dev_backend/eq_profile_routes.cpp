// The listening profile of each signed-in account (equaliser preset, three
// bands, kind of headphones), kept in memory for the run. Only a well-formed
// profile is stored; anything else is refused with 400.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "platform/json.h"
#include "route_support.h"

#include <QHash>

#include <cmath>
#include <memory>

using DevHttp::failure;

namespace {
// Two handlers share one table of profiles keyed by user id: PUT checks a body with profileOf and
// stores the result, and GET hands it back. Both resolve the account first and answer 401 when the
// id is 0. A refused PUT returns before the table is touched, so the profile saved earlier stays
// in place.
constexpr qsizetype kMaxBody = 4096;

// Names are compared exactly, so "Flat" is refused where "flat" passes.
const QStringList kPresets{QStringLiteral("flat"), QStringLiteral("bass_boost"), QStringLiteral("vocal"),
                           QStringLiteral("bright"), QStringLiteral("night"), QStringLiteral("custom")};
const QStringList kHeadphones{QStringLiteral("unknown"), QStringLiteral("earbuds"), QStringLiteral("over_ear"),
                              QStringLiteral("speakers"), QStringLiteral("car")};

FakeResponse jsonReply(const JsonMap &map) { return FakeResponse::text(Json::write(map), 200, "application/json"); }

// The profile in the body, in its stored form; none when it is not one.
std::optional<JsonMap> profileOf(const QByteArray &body)
{
    // Counts bytes, not characters; a body of exactly 4096 bytes still passes.
    if (body.size() > kMaxBody)
        return std::nullopt;
    const std::optional<JsonValue> parsed = Json::parse(body, kMaxBody);
    if (!parsed || !parsed->isMap())
        return std::nullopt;
    const JsonMap in = parsed->toMap();
    // Built afresh from the five known keys, so extra keys in the body are neither stored nor
    // echoed.
    JsonMap out;
    const JsonValue preset = in.value(QStringLiteral("preset"));
    if (!preset.isString() || !kPresets.contains(preset.toString()))
        return std::nullopt;
    out.insert(QStringLiteral("preset"), preset);
    for (const QString key : {QStringLiteral("bass"), QStringLiteral("mid"), QStringLiteral("treble")}) {
        const JsonValue value = in.value(key);
        if (!Json::isNumber(value))
            return std::nullopt;
        // Whole numbers are held apart from fractions; both become double here, so a band sent as
        // 1 is stored as 1.0.
        const double number = value.isInteger() ? double(value.toInteger()) : value.toDouble();
        // Both ends are allowed: 0 and 1 pass, 1.2 does not. The finite test is needed because NaN
        // compares false with both limits and would slip through.
        if (!std::isfinite(number) || number < 0.0 || number > 1.0)
            return std::nullopt;
        out.insert(key, number);
    }
    const JsonValue headphone = in.value(QStringLiteral("headphone"));
    if (!headphone.isString() || !kHeadphones.contains(headphone.toString()))
        return std::nullopt;
    out.insert(QStringLiteral("headphone"), headphone);
    return out;
}
} // namespace

CLM_DEV_ROUTES(eq_profile)
{
    Q_UNUSED(catalogue);
    auto profiles = std::make_shared<QHash<qint64, JsonMap>>();

    backend.on(QStringLiteral("GET"), QStringLiteral("/api/ai/eq-profile"), [profiles](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return failure(401, QStringLiteral("Not signed in"));
        JsonMap reply;
        const auto it = profiles->constFind(user);
        // An account that has saved nothing gets an explicit null profile, not an error.
        reply.insert(QStringLiteral("profile"), it == profiles->constEnd() ? JsonValue(nullptr) : JsonValue(*it));
        return jsonReply(reply);
    });

    backend.on(QStringLiteral("PUT"), QStringLiteral("/api/ai/eq-profile"), [profiles](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        if (user == 0)
            return failure(401, QStringLiteral("Not signed in"));
        const std::optional<JsonMap> profile = profileOf(r.body);
        if (!profile)
            return failure(400, QStringLiteral("Invalid listening profile"));
        // Replaces the whole profile without merging, so a PUT has to carry all five fields.
        profiles->insert(user, *profile);
        JsonMap reply;
        reply.insert(QStringLiteral("ok"), true);
        reply.insert(QStringLiteral("profile"), *profile);
        return jsonReply(reply);
    });
}
