// Media tools of the development backend: it says it has ffmpeg and a web
// downloader; conversions answer with small generated files of the right
// kind, whatever was sent; the remote storage calls work on a small tree
// kept in memory.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "media_fixtures.h"
#include "route_support.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <memory>

namespace {
struct StoredFile {
    QByteArray bytes;
    QString modified;
};
using Tree = QMap<QString, StoredFile>; // path inside the share -> file

Tree sampleTree()
{
    return {
        {QStringLiteral("Music/Low Orbit.mp3"), {QByteArray(48000, 'a'), QStringLiteral("2026-11-02T18:20:00")}},
        {QStringLiteral("Music/Live/Prism Weather (live).flac"), {QByteArray(96000, 'b'), QStringLiteral("2026-10-14T09:05:00")}},
        {QStringLiteral("Music/Live/setlist.txt"), {QByteArray("1. Low Orbit\n2. Prism Weather\n"), QStringLiteral("2026-10-14T09:06:00")}},
        {QStringLiteral("Videos/Harbour.mp4"), {QByteArray(120000, 'c'), QStringLiteral("2026-09-30T21:40:00")}},
    };
}

QString folderOf(const QString &path)
{
    QString folder = path;
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

bool isMedia(const QString &name)
{
    static const QRegularExpression media(QStringLiteral("\\.(mp3|flac|m4a|ogg|opus|wav|mp4|mkv|webm)$"), QRegularExpression::CaseInsensitiveOption);
    return media.match(name).hasMatch();
}

// The stored file a full URL names: the longest stored path it ends with.
QString fileOfUrl(const Tree &tree, const QString &url)
{
    QString found;
    for (auto it = tree.constBegin(); it != tree.constEnd(); ++it) {
        if (url.endsWith(QLatin1Char('/') + it.key()) && it.key().size() > found.size())
            found = it.key();
    }
    return found;
}

// A generated file, made once in the data folder; empty when ffmpeg fails.
QString sample(const DevCatalogue &catalogue, const QString &name)
{
    const QString dir = QDir(catalogue.dataDir()).filePath(QStringLiteral("media_tools"));
    QDir().mkpath(dir);
    if (name.endsWith(QLatin1String(".png")) || name.endsWith(QLatin1String(".jpg")))
        return MediaFixtures::cover(dir, name, 320, 240, QStringLiteral("teal"));
    if (name.endsWith(QLatin1String(".mp4")))
        return MediaFixtures::video(dir, name, 1.0);
    return MediaFixtures::tone(dir, name, 1.0);
}

FakeResponse sampleReply(const DevCatalogue &catalogue, const QString &name)
{
    const QString path = sample(catalogue, name);
    return path.isEmpty() ? DevHttp::failure(500, QStringLiteral("The development backend could not make the sample")) : FakeResponse::file(path);
}
} // namespace

CLM_DEV_ROUTES(media_tools)
{
    const DevCatalogue *source = &catalogue;
    auto tree = std::make_shared<Tree>(sampleTree());

    backend.on("GET", "/api/media-tools/capabilities", FakeResponse::json(QJsonObject{{"available", true}, {"download", true}}));
    backend.on("POST", "/api/media-tools/audio-convert", [source](const RecordedRequest &) { return sampleReply(*source, "converted.mp3"); });
    backend.on("POST", "/api/media-tools/video-convert", [source](const RecordedRequest &) { return sampleReply(*source, "converted.mp4"); });
    backend.on("POST", "/api/media-tools/video-effects", [source](const RecordedRequest &) { return sampleReply(*source, "effects.mp4"); });
    backend.on("POST", "/api/media-tools/video-capture", [source](const RecordedRequest &request) {
        return sampleReply(*source, request.body.contains("image/jpeg") ? "frame.jpg" : "frame.png");
    });
    backend.on("POST", "/api/media-tools/download-video", [source](const RecordedRequest &request) {
        if (request.json().toObject().value("url").toString().trimmed().isEmpty())
            return DevHttp::failure(400, QStringLiteral("A page address is needed"));
        return sampleReply(*source, request.json().toObject().value("prefer_audio").toBool() ? "download.mp3" : "download.mp4");
    });

    backend.on("POST", "/api/media-tools/network-list", [tree](const RecordedRequest &request) {
        const QString folder = folderOf(request.json().toObject().value("path").toString());
        const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        QMap<QString, QJsonObject> entries;
        for (auto it = tree->constBegin(); it != tree->constEnd(); ++it) {
            if (!it.key().startsWith(prefix))
                continue;
            const QString rest = it.key().mid(prefix.size());
            const qsizetype slash = rest.indexOf(QLatin1Char('/'));
            if (slash >= 0) {
                const QString name = rest.left(slash);
                entries.insert(name, QJsonObject{{"name", name}, {"is_dir", true}, {"size", 0}, {"is_media", false}});
            } else {
                entries.insert(rest, QJsonObject{{"name", rest},
                                                 {"is_dir", false},
                                                 {"size", it.value().bytes.size()},
                                                 {"is_media", isMedia(rest)},
                                                 {"extension", rest.section(QLatin1Char('.'), -1)},
                                                 {"modified", it.value().modified}});
            }
        }
        if (entries.isEmpty() && !folder.isEmpty())
            return DevHttp::failure(404, QStringLiteral("Not found"));
        QJsonArray items;
        for (const QJsonObject &entry : std::as_const(entries))
            items.append(entry);
        return FakeResponse::json(QJsonObject{{"items", items}});
    });
    backend.on("POST", "/api/media-tools/network-list-tree", [tree](const RecordedRequest &request) {
        const QString folder = folderOf(request.json().toObject().value("path").toString());
        const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        QJsonObject files;
        for (auto it = tree->constBegin(); it != tree->constEnd(); ++it) {
            if (it.key().startsWith(prefix))
                files.insert(it.key().mid(prefix.size()), QJsonObject{{"size", it.value().bytes.size()}, {"modified", it.value().modified}});
        }
        return FakeResponse::json(QJsonObject{{"tree", files}});
    });
    backend.on("POST", "/api/media-tools/network-download", [tree](const RecordedRequest &request) {
        const QString key = fileOfUrl(*tree, request.json().toObject().value("url").toString());
        if (key.isEmpty())
            return DevHttp::failure(404, QStringLiteral("Not found"));
        return FakeResponse::text(tree->value(key).bytes, 200, "application/octet-stream");
    });
    backend.on("POST", "/api/media-tools/network-delete", [tree](const RecordedRequest &request) {
        const QString key = fileOfUrl(*tree, request.json().toObject().value("url").toString());
        if (key.isEmpty())
            return DevHttp::failure(404, QStringLiteral("Not found"));
        tree->remove(key);
        return FakeResponse::json(QJsonObject{{"ok", true}});
    });
    backend.on("POST", "/api/media-tools/network-upload", [](const RecordedRequest &request) {
        if (!request.body.contains("name=\"file\""))
            return DevHttp::failure(400, QStringLiteral("No file"));
        return FakeResponse::json(QJsonObject{{"ok", true}, {"uploaded", 1}});
    });
    backend.on("POST", "/api/media-tools/network-upload-folder", [tree](const RecordedRequest &request) {
        const QJsonObject body = request.json().toObject();
        // Kept under the target's last folder name, so a later listing shows them.
        const QString target = folderOf(body.value("target_url").toString()).section(QLatin1Char('/'), -1);
        int stored = 0;
        for (const QJsonValue &file : body.value("files").toArray()) {
            const QString rel = file.toObject().value("rel_path").toString();
            if (rel.isEmpty() || rel.startsWith(QLatin1Char('/')) || rel.split(QLatin1Char('/')).contains(QStringLiteral("..")))
                continue;
            const QString key = target.isEmpty() ? rel : target + QLatin1Char('/') + rel;
            tree->insert(key, {QByteArray::fromBase64(file.toObject().value("data").toString().toLatin1()), QStringLiteral("2026-12-17T00:00:00")});
            ++stored;
        }
        return FakeResponse::json(QJsonObject{{"ok", true}, {"uploaded", stored}});
    });
}
