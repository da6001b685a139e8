// Catalogue and media routes of the development backend. The artist list
// lives with the other artist routes.
#include "dev_auth.h"
#include "dev_catalogue.h"
#include "dev_library.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "route_support.h"

#include <QFileInfo>
#include <QRegularExpression>

using DevHttp::notFound;

namespace {
// Gives the number at the end of the path, or -1 when it is not a whole number, as in
// "/api/tracks/abc".
qint64 lastSegmentId(const RecordedRequest &request)
{
    bool ok = false;
    const qint64 id = DevHttp::lastSegment(request).toLongLong(&ok);
    return ok ? id : -1;
}
} // namespace

CLM_DEV_ROUTES(catalogue)
{
    // The reply never changes, so a finished response is registered in place of a handler.
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/health"), FakeResponse::json(QJsonObject{{QStringLiteral("ok"), true}}));
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/tracks"), [&catalogue](const RecordedRequest &) {
        return FakeResponse::json(catalogue.tracks());
    });
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/tracks/*"), [&catalogue](const RecordedRequest &r) {
        const QJsonObject t = catalogue.track(lastSegmentId(r));
        return t.isEmpty() ? notFound() : FakeResponse::json(t);
    });
    // With mine=true and signed in: the account's own albums.
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/albums"), [&catalogue](const RecordedRequest &r) {
        const qint64 user = DevAuth::userIdOf(r);
        // Without a valid token, "mine" is ignored and the full album list is returned, not an
        // error.
        if (user != 0 && r.queryValue(QStringLiteral("mine")) == QLatin1String("true"))
            return FakeResponse::json(DevLibrary::albumsOf(catalogue, user));
        return FakeResponse::json(catalogue.albums());
    });
    backend.on(QStringLiteral("GET"), QStringLiteral("/api/albums/*"), [&catalogue](const RecordedRequest &r) {
        const qint64 id = lastSegmentId(r);
        QJsonObject a = catalogue.album(id);
        if (a.isEmpty())
            return notFound();
        // The album object is a local copy, so the track list is added to this reply only.
        a.insert(QStringLiteral("tracks"), catalogue.tracksOfAlbum(id));
        return FakeResponse::json(a);
    });
    // Media files: only plain names inside the data folder are served.
    static const QRegularExpression safeName(QStringLiteral("^[A-Za-z0-9._-]+$"));
    backend.on(QStringLiteral("GET"), QStringLiteral("/media/audio/*"), [&catalogue](const RecordedRequest &r) {
        const QString name = r.path.section(QLatin1Char('/'), -1);
        // The pattern allows dots, which file extensions need, so names that start with one, "."
        // and ".." included, are refused separately.
        if (!safeName.match(name).hasMatch() || name.startsWith(QLatin1Char('.')))
            return notFound();
        // Only the folder part of track 0's path is used; the requested name is then added to it.
        return FakeResponse::file(QFileInfo(catalogue.audioPath(0)).absolutePath() + QLatin1Char('/') + name, "audio/mpeg");
    });
    backend.on(QStringLiteral("GET"), QStringLiteral("/media/covers/*"), [&catalogue](const RecordedRequest &r) {
        const QString name = r.path.section(QLatin1Char('/'), -1);
        // Same rule as for audio, applied before the name becomes part of a path.
        if (!safeName.match(name).hasMatch() || name.startsWith(QLatin1Char('.')))
            return notFound();
        return FakeResponse::file(catalogue.coverPath(name), "image/png");
    });
}
