// Channel routes of the development backend.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"

namespace {
FakeResponse failure(int status, const QString &detail) { return FakeResponse::json(QJsonObject{{QStringLiteral("detail"), detail}}, status); }
} // namespace

CLM_DEV_ROUTES(channels)
{
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/channels"), [&catalogue](const RecordedRequest &) {
        return FakeResponse::json(catalogue.channels());
    });
    // What a channel plays now: its first track. Skips and completions
    // (/api/play/action) walk on from there.
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/channels/*"), [&catalogue](const RecordedRequest &r) {
        const QStringList parts = r.path.split(QLatin1Char('/'), Qt::SkipEmptyParts); // api, channels, <slug>, now
        if (parts.size() != 4 || parts.at(3) != QLatin1String("now"))
            return failure(404, QStringLiteral("Not found"));
        const QString slug = QUrl::fromPercentEncoding(parts.at(2).toUtf8());
        const QJsonObject channel = catalogue.channel(slug);
        if (channel.isEmpty())
            return failure(404, QStringLiteral("Channel not found"));
        const QJsonArray tracks = catalogue.tracksOfChannel(slug);
        if (tracks.isEmpty())
            return failure(404, QStringLiteral("Channel has no tracks"));
        return FakeResponse::json(QJsonObject{{QStringLiteral("channel"), channel}, {QStringLiteral("track"), tracks.first()}});
    });
}
