// Offline download records, intro clips and (when no other area serves them)
// the favourites of the development backend.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>

namespace {
// The head of a track's audio served as its intro clip.
constexpr qint64 kIntroBytes = 256 * 1024;

FakeResponse notFound() { return FakeResponse::json(QJsonObject{{QStringLiteral("detail"), QStringLiteral("Not found")}}, 404); }

// Reads the number right after the prefix, up to the next slash: with the prefix
// /api/offline/tracks/, the path /api/offline/tracks/12/intro gives 12. Another prefix, or a
// segment that is empty or not a number, gives no value, which the callers answer with a 404. The
// sign is not checked, so negative ids pass.
std::optional<qint64> idAfter(const QString &path, const QString &prefix)
{
    if (!path.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    const qint64 id = path.mid(prefix.size()).section(QLatin1Char('/'), 0, 0).toLongLong(&ok);
    return ok ? std::optional<qint64>(id) : std::nullopt;
}
} // namespace

CLM_DEV_ROUTES(offline)
{
    // The downloads the app reported, by track id (kept for the run).
    static QMap<qint64, QJsonObject> downloads;

    backend.on(QStringLiteral("GET"), QStringLiteral("/api/offline/downloads"), [](const RecordedRequest &) {
        QJsonArray list;
        // QMap iterates in key order, so the list comes out by ascending track id, not in the
        // order of the reports.
        for (const QJsonObject &d : std::as_const(downloads))
            list.append(d);
        return FakeResponse::json(QJsonObject{{QStringLiteral("downloads"), list}});
    });
    backend.on(QStringLiteral("POST"), QStringLiteral("/api/offline/downloads"), [](const RecordedRequest &r) {
        const QJsonObject body = r.json().toObject();
        const QJsonValue id = body.value(QStringLiteral("track_id"));
        // A string such as "12" is refused, as is a missing id. A body that is not an object reads
        // as an empty one and ends here too.
        if (!id.isDouble() || id.toDouble() <= 0)
            return FakeResponse::json(QJsonObject{{QStringLiteral("detail"), QStringLiteral("track_id is required")}}, 422);
        // The record is built field by field, so anything else in the body is dropped. A missing
        // quality becomes "standard" and a missing size 0.
        QJsonObject record{{QStringLiteral("track_id"), id},
                           {QStringLiteral("quality"), body.value(QStringLiteral("quality")).toString(QStringLiteral("standard"))},
                           {QStringLiteral("file_size"), body.value(QStringLiteral("file_size")).toDouble()}};
        // Reporting the same track again replaces its earlier record.
        downloads.insert(qint64(id.toDouble()), record);
        return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
    });
    backend.on(QStringLiteral("DELETE"), QStringLiteral("/api/offline/downloads/*"), [](const RecordedRequest &r) {
        const auto id = idAfter(r.path, QStringLiteral("/api/offline/downloads/"));
        if (!id)
            return notFound();
        // Removing an id that is not in the map does nothing, so a repeated delete still answers
        // ok.
        downloads.remove(*id);
        return FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}});
    });
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/offline/tracks/*"), [&catalogue](const RecordedRequest &r) {
        const auto id = idAfter(r.path, QStringLiteral("/api/offline/tracks/"));
        // The test for an id comes first because the later ones dereference it.
        if (!id || !r.path.endsWith(QStringLiteral("/intro")) || catalogue.track(*id).isEmpty())
            return notFound();
        QFile file(catalogue.audioPath(*id));
        if (!file.open(QIODevice::ReadOnly))
            return notFound();
        // Reads at most 262144 bytes; a shorter file is sent whole.
        return FakeResponse::text(file.read(kIntroBytes), 200, "audio/mpeg");
    });

    // Favourites: every other catalogue track stands in for the user's.
    if (!backend.hasRoute(QStringLiteral("GET"), QStringLiteral("/api/favorites"))) {
        // The check above runs once, at registration, so it sees a favourites route only if that
        // was added before this function ran.
        backend.on(QStringLiteral("GET"), QStringLiteral("/api/favorites"), [&catalogue](const RecordedRequest &) {
            QJsonArray tracks;
            for (qsizetype i = 0; i < catalogue.tracks().size(); i += 2)
                tracks.append(catalogue.tracks().at(i));
            return FakeResponse::json(QJsonObject{{QStringLiteral("tracks"), tracks}});
        });
    }
}
