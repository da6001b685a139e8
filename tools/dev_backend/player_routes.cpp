// Stream and play-report routes of the development backend.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_library.h"
#include "dev_routes.h"
#include "fake_backend.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace {
FakeResponse failure(int status, const QString &detail) { return FakeResponse::json(QJsonObject{{QStringLiteral("detail"), detail}}, status); }

// The catalogue is asked before the disk, so the two 404 replies tell an unknown id from a known
// track whose file is missing.
FakeResponse audioOf(const DevCatalogue &catalogue, qint64 id)
{
    if (catalogue.track(id).isEmpty())
        return failure(404, QStringLiteral("Track not found"));
    const QString path = catalogue.audioPath(id);
    if (!QFileInfo::exists(path))
        return failure(404, QStringLiteral("Audio not found"));
    return FakeResponse::file(path, "audio/mpeg");
}

// The file behind a URL of this backend's own audio folder; none for any
// other URL. The stand-in never fetches anything from elsewhere.
std::optional<QString> ownAudioFile(const DevCatalogue &catalogue, const QString &text)
{
    static const QRegularExpression safeName(QStringLiteral("^[A-Za-z0-9._-]+$"));
    const QUrl url(text);
    const QUrl base(catalogue.base());
    if (!url.isValid() || url.scheme() != base.scheme() || url.host() != base.host() || url.port(80) != base.port(80))
        return std::nullopt;
    const QString path = url.path();
    if (!path.startsWith(QLatin1String("/media/audio/")))
        return std::nullopt;
    const QString name = path.mid(int(qstrlen("/media/audio/")));
    // The pattern admits no slash, which keeps the name to a single path segment. It does admit
    // dots, so the second test is needed to refuse "." and "..".
    if (!safeName.match(name).hasMatch() || name.startsWith(QLatin1Char('.')))
        return std::nullopt;
    // Only the folder of the path for id 0 is used; the requested name takes the place of its file
    // name.
    const QString file = QFileInfo(catalogue.audioPath(0)).absolutePath() + QLatin1Char('/') + name;
    if (!QFileInfo::exists(file))
        return std::nullopt;
    return file;
}

// Gives an empty object when no channel has the id, which the caller tests with isEmpty().
QJsonObject channelById(const DevCatalogue &catalogue, qint64 id)
{
    for (const QJsonValue &c : catalogue.channels())
        if (c[QStringLiteral("id")].toInteger() == id)
            return c.toObject();
    return {};
}
} // namespace

CLM_DEV_ROUTES(player)
{
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/stream/tracks/*"), [&catalogue](const RecordedRequest &r) {
        bool ok = false;
        const qint64 id = r.path.section(QLatin1Char('/'), -1).toLongLong(&ok);
        return ok ? audioOf(catalogue, id) : failure(404, QStringLiteral("Track not found"));
    });
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/stream/remote"), [&catalogue](const RecordedRequest &r) {
        const QString b64 = r.queryValue(QStringLiteral("b64"));
        // The limit counts encoded characters: 8192 of them decode to at most 6144 bytes.
        if (b64.isEmpty() || b64.size() > 8192)
            return failure(400, QStringLiteral("Missing or oversized b64"));
        // Without the abort option, characters outside the alphabet would be skipped and a garbled
        // text would still decode to something.
        const auto decoded = QByteArray::fromBase64Encoding(b64.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return failure(400, QStringLiteral("Invalid b64"));
        // No value covers a foreign URL, a refused name and a missing file alike, so all three
        // answer 403.
        const std::optional<QString> file = ownAudioFile(catalogue, QString::fromUtf8(*decoded));
        if (!file)
            return failure(403, QStringLiteral("Only this backend's own media is proxied here"));
        return FakeResponse::file(*file, "audio/mpeg");
    });
    // Play reports. A signed-in play goes into the account's history. A
    // channel's skip, completion or previous answers with the channel's next
    // (or previous) track, in the channel's track order.
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/play/action"), [&catalogue](const RecordedRequest &r) {
        if (r.body.size() > 64 * 1024)
            return failure(413, QStringLiteral("Body too large"));
        // A body that is not a JSON object parses to an empty one, leaves the action empty and
        // ends at the 422 below.
        const QJsonObject body = QJsonDocument::fromJson(r.body).object();
        const QString action = body.value(QStringLiteral("action")).toString();
        if (action == QLatin1String("play")) {
            // recordPlay ignores user 0 and unknown tracks, so a signed-out play still answers ok
            // but is not kept.
            DevLibrary::recordPlay(catalogue, DevAuth::userIdOf(r), body.value(QStringLiteral("track_id")).toInteger());
            return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
        }
        if (action != QLatin1String("skip") && action != QLatin1String("complete") && action != QLatin1String("previous"))
            return failure(422, QStringLiteral("Unknown action"));
        const QJsonObject channel = channelById(catalogue, body.value(QStringLiteral("channel_id")).toInteger());
        if (channel.isEmpty())
            return failure(404, QStringLiteral("Channel not found"));
        const QJsonArray tracks = catalogue.tracksOfChannel(channel.value(QStringLiteral("slug")).toString());
        if (tracks.isEmpty())
            return failure(404, QStringLiteral("Channel has no tracks"));
        const qint64 current = body.value(QStringLiteral("track_id")).toInteger();
        // Stays -1 when the reported track is not in the channel. The loop does not stop at a
        // match, so the last position wins if a track is listed twice.
        int index = -1;
        for (int i = 0; i < tracks.size(); ++i)
            if (tracks.at(i)[QStringLiteral("id")].toInteger() == current)
                index = i;
        const int n = int(tracks.size());
        // Wraps at both ends. With 5 tracks, index 4 moves on to (4 + 1) % 5 = 0, and "previous"
        // at index 0 gives (0 + 5 - 1) % 5 = 4; adding n first keeps the left side from going
        // negative. A track not found starts the channel at 0, whatever the action. The empty
        // channel was answered above, so n is not zero here.
        const int next = index < 0 ? 0 : (action == QLatin1String("previous") ? (index + n - 1) % n : (index + 1) % n);
        return FakeResponse::json(QJsonObject{{QStringLiteral("channel"), channel}, {QStringLiteral("track"), tracks.at(next)}});
    });
}
