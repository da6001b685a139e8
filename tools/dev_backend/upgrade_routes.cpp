// The newest version of the app that the backend offers. The offer follows a
// mode: "current" (the app's own version, nothing to install), "optional" (a
// newer version with notes) or "forced" (a newer version that must be
// installed). CLM_DEV_UPGRADE sets the mode at start; POST /dev/upgrade
// changes it while running ({"mode": …}), or sets an exact reply body
// ({"reply": <any JSON>}) until the next mode is set. Sent with a bearer
// token, it sets the offer of that account alone.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "platform/json.h"
#include "route_support.h"

#include <QHash>
#include <QVersionNumber>

#include <memory>
#include <optional>

using DevHttp::failure;

namespace {
constexpr qsizetype kMaxBody = 64 * 1024;

struct Offer {
    QString mode = QStringLiteral("current");
    std::optional<QByteArray> reply; // an exact body, when set
};

// The offer for everyone, and the offers set by signed-in callers for their
// own account only (so that one caller's setting never reaches another's
// check, as when screenshots run side by side on one backend).
struct Offers {
    Offer global;
    QHash<qint64, Offer> perUser;

    Offer &of(const RecordedRequest &request)
    {
        const qint64 user = DevAuth::userIdOf(request);
        return user > 0 && perUser.contains(user) ? perUser[user] : global;
    }
};

bool knownMode(const QString &mode)
{
    return mode == QLatin1String("current") || mode == QLatin1String("optional") || mode == QLatin1String("forced");
}

// The app's own version, from the project.
QString appVersion() { return QStringLiteral(CLM_PROJECT_VERSION); }

// The next minor version after the app's own.
QString newerVersion()
{
    const QVersionNumber own = QVersionNumber::fromString(appVersion());
    return QVersionNumber(own.majorVersion(), own.minorVersion() + 1, 0).toString();
}

JsonMap offerFor(const QString &mode, const QString &base)
{
    JsonMap map;
    if (mode == QLatin1String("current")) {
        map.insert(QStringLiteral("latest_version"), appVersion());
        map.insert(QStringLiteral("notes"), QString());
        map.insert(QStringLiteral("force"), false);
        return map;
    }
    const bool forced = mode == QLatin1String("forced");
    const QString version = newerVersion();
    map.insert(QStringLiteral("latest_version"), version);
    map.insert(QStringLiteral("notes"),
               forced ? QStringLiteral("This release changes how the app signs in. Update now to keep listening.")
                      : QStringLiteral("Smoother playback on slow connections.\nNew styles for the lyrics poster.\n"
                                       "The queue editor keeps its place after a reorder."));
    map.insert(QStringLiteral("force"), forced);
    JsonMap entry;
    entry.insert(QStringLiteral("version"), version);
    entry.insert(QStringLiteral("url"), base + QStringLiteral("/download/calimora-music-") + version + QStringLiteral(".tar.gz"));
    entry.insert(QStringLiteral("size"), QStringLiteral("48.6 MB"));
    JsonMap platforms;
    platforms.insert(QStringLiteral("macos"), entry);
    map.insert(QStringLiteral("platforms"), platforms);
    return map;
}
} // namespace

CLM_DEV_ROUTES(upgrade)
{
    auto offers = std::make_shared<Offers>();
    const QString fromEnvironment = qEnvironmentVariable("CLM_DEV_UPGRADE").trimmed().toLower();
    if (knownMode(fromEnvironment))
        offers->global.mode = fromEnvironment;
    const QString base = catalogue.base();

    backend.on("GET", "/api/upgrade", [offers, base](const RecordedRequest &r) {
        const Offer *offer = &offers->of(r);
        const QByteArray body = offer->reply ? *offer->reply : Json::write(offerFor(offer->mode, base));
        return FakeResponse::text(body, 200, "application/json");
    });

    backend.on("POST", "/dev/upgrade", [offers](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        Offer *offer = user > 0 ? &offers->perUser[user] : &offers->global;
        const std::optional<JsonValue> parsed = Json::parse(r.body, kMaxBody);
        if (!parsed || !parsed->isMap())
            return failure(400, QStringLiteral("Send {\"mode\": \"current|optional|forced\"} or {\"reply\": …}"));
        const JsonMap map = parsed->toMap();
        if (map.contains(QStringLiteral("reply"))) {
            offer->reply = Json::write(map.value(QStringLiteral("reply")));
        } else {
            const QString mode = map.value(QStringLiteral("mode")).toString();
            if (!knownMode(mode))
                return failure(400, QStringLiteral("Unknown mode"));
            offer->mode = mode;
            offer->reply.reset();
        }
        JsonMap out;
        out.insert(QStringLiteral("mode"), offer->mode);
        out.insert(QStringLiteral("exact_reply"), offer->reply.has_value());
        return FakeResponse::text(Json::write(out), 200, "application/json");
    });
}
