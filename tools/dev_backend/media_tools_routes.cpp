// Media tools of the development backend: it says it has ffmpeg and a web
// downloader; conversions answer with small generated files of the right
// kind, whatever was sent; the remote storage calls work on a real folder,
// "remote" in the data folder, seeded on first use with a few samples.
//
// Only paths inside that folder are ever read, written or deleted: a path
// with a "." or ".." part, or one that passes through a link, is refused.
//
// Failures can be injected for the page's error states:
//   POST /dev/network-fail {"call": "network-list", "status": 502,
//                           "detail": "Share offline", "times": 1}
// makes the next `times` calls of that route (every call when `times` is
// missing or 0) fail with that status and detail;
//   POST /dev/network-fail {"clear": true}  (or DELETE /dev/network-fail)
// removes every injected failure.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"
#include "media_fixtures.h"
#include "multipart_parts.h"
#include "route_support.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <functional>
#include <memory>
#include <variant>
#include <optional>

namespace {
// Serves two groups of routes. The conversion routes go through sampleReply() to a generated file,
// while the network routes are registered through one wrapper that asks injected() first and only
// then runs the handler. Those handlers get their local paths from RemoteFolder, which creates the
// share on first use and refuses paths that lead out of it. The share and the failure table are
// held by shared pointers copied into the route lambdas, so both live as long as the routes and
// keep their state from one request to the next.
struct Sample {
    // Relative to the share's root and without a leading slash, since seed() joins the two with
    // one.
    QString path;
    QString kind; // "audio", "video" or "text"
    // Written as it stands for the "text" kind; the other kinds leave it empty and get generated
    // bytes.
    QByteArray text;
    // UTC without a zone mark, the same form modifiedText() produces, so a listing shows a seeded
    // file with exactly this text.
    QString modified;
};

QList<Sample> samples()
{
    return {
        {QStringLiteral("Music/Low Orbit.mp3"), QStringLiteral("audio"), {}, QStringLiteral("2026-11-02T18:20:00")},
        {QStringLiteral("Music/Live/Prism Weather (live).flac"), QStringLiteral("audio"), {}, QStringLiteral("2026-10-14T09:05:00")},
        {QStringLiteral("Music/Live/setlist.txt"), QStringLiteral("text"), QByteArray("1. Low Orbit\n2. Prism Weather\n"),
         QStringLiteral("2026-10-14T09:06:00")},
        {QStringLiteral("Videos/Harbour.mp4"), QStringLiteral("video"), {}, QStringLiteral("2026-09-30T21:40:00")},
    };
}

// The remote share: a real folder, seeded once.
class RemoteFolder {
public:
    explicit RemoteFolder(QString root) : m_root(std::move(root)) {}

    // Gives the share's folder and seeds it on the first call. A folder that already exists is
    // left alone, even an empty one, so changes made in an earlier run survive. The flag is set
    // before the check, so the disk is looked at once per object.
    QString root()
    {
        if (!m_seeded) {
            m_seeded = true;
            if (!QFileInfo::exists(m_root))
                seed();
        }
        return m_root;
    }

    // The local path of a remote path ("/Music/Live", "Music/x.mp3"): none
    // when a part is "." or "..", or an existing part is a link.
    std::optional<QString> resolve(const QString &remotePath)
    {
        // Going through root() ensures that the share is seeded before the first lookup. Empty
        // parts are skipped, so "" and "/" both give the root itself, and "//Music///Live/" gives
        // the same folder as "Music/Live".
        QString current = root();
        for (const QString &part : remotePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            // A backslash separates folders on Windows, so a part such as "..\x" would hide a step
            // upwards from the split on '/'. A null character cannot be part of a file name.
            if (part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QChar(0)) || part.contains(QLatin1Char('\\')))
                return std::nullopt;
            current += QLatin1Char('/') + part;
            // Tested after each part and not just at the end, so a link in the middle of the path
            // is caught too. A part that does not exist is no link, which lets the path of a file
            // still to be created resolve.
            if (QFileInfo(current).isSymLink())
                return std::nullopt;
        }
        return current;
    }

    // The remote path a URL names: its path, decoded.
    std::optional<QString> resolveUrl(const QString &url)
    {
        const QUrl parsed(url);
        if (!parsed.isValid())
            return std::nullopt;
        return resolve(parsed.path(QUrl::FullyDecoded));
    }

private:
    void seed()
    {
        // The generated originals go beside the share and not into it, so listings show only the
        // copies. This is the folder sample() uses as well.
        const QString made = QDir(m_root).filePath(QStringLiteral("../media_tools"));
        QDir().mkpath(made);
        for (const Sample &sample : samples()) {
            const QString target = m_root + QLatin1Char('/') + sample.path;
            QDir().mkpath(QFileInfo(target).absolutePath());
            QByteArray bytes = sample.text;
            if (sample.kind != QLatin1String("text")) {
                // "Music/Low Orbit.mp3" is generated as "remote-Low_Orbit.mp3". The prefix keeps
                // these files apart from the conversion samples, such as converted.mp3, in the
                // same folder.
                const QString name = QStringLiteral("remote-") + QFileInfo(sample.path).fileName().replace(QLatin1Char(' '), QLatin1Char('_'));
                const QString generated = sample.kind == QLatin1String("video") ? MediaFixtures::video(made, name, 1.0)
                                                                                  : MediaFixtures::tone(made, name, 2.0);
                QFile file(generated);
                // An empty name means that nothing was generated. That case and an unreadable file
                // both leave the bytes empty and lead to the filler below.
                if (!generated.isEmpty() && file.open(QIODevice::ReadOnly))
                    bytes = file.readAll();
                if (bytes.isEmpty())
                    bytes = QByteArray(48000, 'a'); // no ffmpeg: filler of a plausible size
            }
            QFile out(target);
            if (out.open(QIODevice::WriteOnly)) {
                out.write(bytes);
                out.flush(); // before the time: a later flush would move it
                // The added Z makes the text count as UTC, so the stored time does not depend on
                // the machine's time zone.
                out.setFileTime(QDateTime::fromString(sample.modified + QLatin1Char('Z'), Qt::ISODate), QFileDevice::FileModificationTime);
            }
        }
    }

    QString m_root;
    bool m_seeded = false;
};

// One injected answer. The table is keyed by route name, so a second injection for the same route
// replaces the first, count included.
struct Failure {
    int status = 500;
    QString detail;
    int times = 0; // 0: until cleared
};
using Failures = QHash<QString, Failure>;

// The injected failure of `call`, counted down; none when there is none.
std::optional<FakeResponse> injected(Failures &failures, const QString &call)
{
    const auto found = failures.find(call);
    if (found == failures.end())
        return std::nullopt;
    // Built before the countdown, because erase() destroys the entry that holds the status and
    // detail.
    const FakeResponse reply = DevHttp::failure(found->status, found->detail);
    // With times = 2 the first call leaves 1, the second reaches 0 and removes the entry, and the
    // third gets the real answer. An entry that starts at 0 fails the first test, so it is neither
    // counted down nor removed here.
    if (found->times > 0 && --found->times == 0)
        failures.erase(found);
    return reply;
}

// UTC to the second, with no zone mark; both listings use it, so their times can be compared as
// text.
QString modifiedText(const QFileInfo &info)
{
    return info.fileTime(QFileDevice::FileModificationTime).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// Files and folders below `folder`, links left out, parents before children.
void listTree(const QString &folder, const QString &prefix, QJsonObject &tree)
{
    // Hidden entries are included here, while network-list leaves them out.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        // Skipping links also keeps the recursion finite, since a link to a parent folder would
        // lead round in circles.
        if (entry.isSymLink())
            continue;
        // Keys are paths relative to the folder first asked for: listing "Music" gives "Live" and
        // then "Live/setlist.txt".
        const QString key = prefix + entry.fileName();
        if (entry.isDir()) {
            tree.insert(key, QJsonObject{{"is_dir", true}, {"size", 0}, {"modified", modifiedText(entry)}});
            listTree(entry.absoluteFilePath(), key + QLatin1Char('/'), tree);
        } else if (entry.isFile()) {
            tree.insert(key, QJsonObject{{"size", entry.size()}, {"modified", modifiedText(entry)}});
        }
    }
}

// Writes `bytes` at `remotePath` below the folder, making its parents.
bool storeFile(RemoteFolder &remote, const QString &remotePath, const QByteArray &bytes)
{
    const std::optional<QString> path = remote.resolve(remotePath);
    // mkpath() comes last, so a refused path or one that names an existing folder creates nothing
    // on disk. An empty remote path resolves to the root, which is a folder, and is refused here
    // as well.
    if (!path || QFileInfo(*path).isDir() || !QDir().mkpath(QFileInfo(*path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and puts it in place on commit(), so an early return
    // leaves an existing file at that path as it was.
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

// The parts of a multipart/form-data body: field name → (file name, bytes).
QHash<QString, QPair<QString, QByteArray>> formParts(const RecordedRequest &request)
{
    QHash<QString, QPair<QString, QByteArray>> parts;
    for (const MultipartPart &part : multipartParts(request))
        parts.insert(part.name, {part.fileName, part.bytes});
    return parts;
}

bool isMedia(const QString &name)
{
    // Anchored at the end: "Harbour.mp4" and "HARBOUR.MP4" match, "Harbour.mp4.txt" does not.
    // Being static, the pattern is built once.
    static const QRegularExpression media(QStringLiteral("\\.(mp3|flac|m4a|ogg|opus|wav|mp4|mkv|webm)$"), QRegularExpression::CaseInsensitiveOption);
    return media.match(name).hasMatch();
}

// A generated file, made once in the data folder; empty when ffmpeg fails.
QString sample(const DevCatalogue &catalogue, const QString &name)
{
    const QString dir = QDir(catalogue.dataDir()).filePath(QStringLiteral("media_tools"));
    QDir().mkpath(dir);
    // The extension chooses the generator; a name that is neither a picture nor an .mp4, such as
    // converted.mp3, becomes a tone.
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
// The folder a listing's "path" names inside the share, or the answer that refuses it.
std::variant<QString, FakeResponse> listedFolder(RemoteFolder &remote, const RecordedRequest &request)
{
    // A missing or non-text "path" reads as an empty string and therefore lists the root of the
    // share.
    const std::optional<QString> folder = remote.resolve(request.json().toObject().value("path").toString());
    if (!folder)
        return DevHttp::failure(400, QStringLiteral("The path leaves the share"));
    if (!QFileInfo(*folder).isDir())
        return DevHttp::failure(404, QStringLiteral("Not found"));
    return *folder;
}
} // namespace

CLM_DEV_ROUTES(media_tools)
{
    // The route lambdas copy this pointer, so the catalogue must outlive the backend's routes.
    const DevCatalogue *source = &catalogue;
    // Creating the object does not touch the disk; seeding waits for the first network request
    // that resolves a path.
    auto remote = std::make_shared<RemoteFolder>(QDir(catalogue.dataDir()).filePath(QStringLiteral("remote")));
    auto failures = std::make_shared<Failures>();

    backend.on("GET", "/api/media-tools/capabilities", FakeResponse::json(QJsonObject{{"available", true}, {"download", true}}));
    backend.on("POST", "/api/media-tools/audio-convert", [source](const RecordedRequest &) { return sampleReply(*source, "converted.mp3"); });
    backend.on("POST", "/api/media-tools/video-convert", [source](const RecordedRequest &) { return sampleReply(*source, "converted.mp4"); });
    backend.on("POST", "/api/media-tools/video-effects", [source](const RecordedRequest &) { return sampleReply(*source, "effects.mp4"); });
    backend.on("POST", "/api/media-tools/video-capture", [source](const RecordedRequest &request) {
        // The raw body is searched for the type's name instead of being parsed, and a request
        // without it gets a PNG.
        return sampleReply(*source, request.body.contains("image/jpeg") ? "frame.jpg" : "frame.png");
    });
    backend.on("POST", "/api/media-tools/download-video", [source](const RecordedRequest &request) {
        // The address only has to be non-blank; it is not fetched, and the answer is a generated
        // sample.
        if (request.json().toObject().value("url").toString().trimmed().isEmpty())
            return DevHttp::failure(400, QStringLiteral("A page address is needed"));
        return sampleReply(*source, request.json().toObject().value("prefer_audio").toBool() ? "download.mp3" : "download.mp4");
    });

    // A remote storage route, unless a failure was injected for it.
    auto network = [&backend, failures](const QString &call, std::function<FakeResponse(const RecordedRequest &)> answer) {
        backend.on(QStringLiteral("POST"), QStringLiteral("/api/media-tools/") + call, [failures, call, answer](const RecordedRequest &request) {
            // Asked before the handler looks at the request, so an injected failure also answers,
            // and counts down for, a request the handler would have refused.
            if (const auto failure = injected(*failures, call))
                return *failure;
            return answer(request);
        });
    };

    backend.on("POST", "/dev/network-fail", [failures](const RecordedRequest &request) {
        const QJsonObject body = request.json().toObject();
        // "clear" wins over the other fields: a body that also holds "call" clears the table and
        // adds nothing.
        if (body.value("clear").toBool()) {
            failures->clear();
            return FakeResponse::json(QJsonObject{{"ok", true}});
        }
        const QString call = body.value("call").toString();
        if (!call.startsWith(QLatin1String("network-")))
            return DevHttp::failure(400, QStringLiteral("\"call\" names a network route, such as network-list"));
        // The key must equal the route's name after "/api/media-tools/", because network() looks
        // it up by that. A negative "times" becomes 0 and so lasts until cleared.
        failures->insert(call, Failure{body.value("status").toInt(500), body.value("detail").toString(QStringLiteral("Injected failure")),
                                       qMax(0, body.value("times").toInt(0))});
        return FakeResponse::json(QJsonObject{{"ok", true}});
    });
    backend.on("DELETE", "/dev/network-fail", [failures](const RecordedRequest &) {
        failures->clear();
        return FakeResponse::json(QJsonObject{{"ok", true}});
    });

    network("network-list", [remote](const RecordedRequest &request) {
        const auto listed = listedFolder(*remote, request);
        // The variant holds either the folder or the refusal, so past this return the get_if below
        // cannot give null.
        if (const FakeResponse *refusal = std::get_if<FakeResponse>(&listed))
            return *refusal;
        const QString *folder = std::get_if<QString>(&listed);
        QJsonArray items;
        // Folders come before files, each group sorted by name without regard to case.
        const QFileInfoList entries =
            QDir(*folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &entry : entries) {
            if (entry.isSymLink())
                continue;
            const QString name = entry.fileName();
            if (entry.isDir())
                items.append(QJsonObject{{"name", name}, {"is_dir", true}, {"size", 0}, {"is_media", false}, {"modified", modifiedText(entry)}});
            else
                items.append(QJsonObject{{"name", name},
                                         {"is_dir", false},
                                         {"size", entry.size()},
                                         {"is_media", isMedia(name)},
                                         {"extension", entry.suffix()},
                                         {"modified", modifiedText(entry)}});
        }
        return FakeResponse::json(QJsonObject{{"items", items}});
    });
    network("network-list-tree", [remote](const RecordedRequest &request) {
        const auto listed = listedFolder(*remote, request);
        if (const FakeResponse *refusal = std::get_if<FakeResponse>(&listed))
            return *refusal;
        const QString *folder = std::get_if<QString>(&listed);
        QJsonObject tree;
        // The empty prefix makes the keys start at the folder asked for, not at the root of the
        // share.
        listTree(*folder, QString(), tree);
        return FakeResponse::json(QJsonObject{{"tree", tree}});
    });
    network("network-download", [remote](const RecordedRequest &request) {
        const std::optional<QString> path = remote->resolveUrl(request.json().toObject().value("url").toString());
        if (!path)
            return DevHttp::failure(400, QStringLiteral("The path leaves the share"));
        // A folder gets the same 404 as a missing path, since only a file can be sent.
        if (!QFileInfo(*path).isFile())
            return DevHttp::failure(404, QStringLiteral("Not found"));
        return FakeResponse::file(*path);
    });
    network("network-delete", [remote](const RecordedRequest &request) {
        const std::optional<QString> path = remote->resolveUrl(request.json().toObject().value("url").toString());
        if (!path || *path == remote->root())
            return DevHttp::failure(400, QStringLiteral("The path leaves the share"));
        const QFileInfo info(*path);
        // A folder goes with everything in it. A path that is neither folder nor file gives false,
        // so the 404 below covers both a missing path and a removal that failed.
        const bool removed = info.isDir() ? QDir(*path).removeRecursively() : info.isFile() && QFile::remove(*path);
        if (!removed)
            return DevHttp::failure(404, QStringLiteral("Not found"));
        return FakeResponse::json(QJsonObject{{"ok", true}});
    });
    network("network-upload", [remote](const RecordedRequest &request) {
        const auto parts = formParts(request);
        // Tests for the part and not for its content, so an empty file can be uploaded.
        if (!parts.contains(QStringLiteral("file")))
            return DevHttp::failure(400, QStringLiteral("No file"));
        // A missing "target_url" gives an empty path, which resolves to the root, so the file
        // lands there under its own name.
        const QUrl target(QString::fromUtf8(parts.value(QStringLiteral("target_url")).second));
        const QString fileName = parts.value(QStringLiteral("file")).first;
        QString remotePath = target.path(QUrl::FullyDecoded);
        // A folder takes the file under its own name; anything else names the file.
        const std::optional<QString> folder = remote->resolve(remotePath);
        if (folder && QFileInfo(*folder).isDir()) {
            // Without the slash test a file name could choose a subfolder. A name such as ".." is
            // left to resolve() inside storeFile().
            if (fileName.isEmpty() || fileName.contains(QLatin1Char('/')))
                return DevHttp::failure(400, QStringLiteral("Bad file name"));
            remotePath += QLatin1Char('/') + fileName;
        }
        // A target that did not resolve above was not answered there; it arrives here unchanged
        // and storeFile() refuses it.
        if (!storeFile(*remote, remotePath, parts.value(QStringLiteral("file")).second))
            return DevHttp::failure(400, QStringLiteral("The file could not be stored there"));
        return FakeResponse::json(QJsonObject{{"ok", true}, {"uploaded", 1}});
    });
    network("network-upload-folder", [remote](const RecordedRequest &request) {
        const QJsonObject body = request.json().toObject();
        const QString target = QUrl(body.value("target_url").toString()).path(QUrl::FullyDecoded);
        // storeFile() checks each full path again; this early test also refuses a bad target when
        // "files" is empty.
        if (!remote->resolve(target))
            return DevHttp::failure(400, QStringLiteral("The path leaves the share"));
        int stored = 0;
        for (const QJsonValue &file : body.value("files").toArray()) {
            const QString rel = file.toObject().value("rel_path").toString();
            // resolve() skips empty parts and would take a leading slash as harmless, so absolute
            // paths have to be refused here.
            if (rel.isEmpty() || rel.startsWith(QLatin1Char('/')))
                return DevHttp::failure(400, QStringLiteral("Bad relative path: ") + rel);
            // Files are stored one by one, so those before a refused entry stay in the share. A
            // path such as "Live/a.mp3" makes its subfolder on the way.
            if (!storeFile(*remote, target + QLatin1Char('/') + rel, QByteArray::fromBase64(file.toObject().value("data").toString().toLatin1())))
                return DevHttp::failure(400, QStringLiteral("The file could not be stored there: ") + rel);
            ++stored;
        }
        return FakeResponse::json(QJsonObject{{"ok", true}, {"uploaded", stored}});
    });
}
