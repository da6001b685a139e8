#include "domain/remote/task_runs.h"

#include "domain/media/media_tools.h"
#include "domain/media/remote_tree_path.h"
#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/worker_task.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThreadPool>

namespace {
// Files above this size are left out of a sync (a file of exactly this size is taken).
constexpr qint64 kMaxFileBytes = 536'870'912;

// What a walk of the local folder found: paths and signatures, no bytes.
struct Walk {
    Manifest manifest;             // key → "size|mtimeMs", in walk order
    QHash<QString, QString> paths; // key → absolute path
    QHash<QString, qint64> sizes;  // key → size when walked
    QSet<QString> skipped;         // keys of files seen but left out
    QStringList unlisted;          // key prefixes ("Music/Jazz/") of folders that could not be listed
    bool rootUnreadable = false;
};

// The last non-empty "/"-separated part of the folder's path, or "sync".
QString folderName(const QString &localDir)
{
    const QStringList parts = localDir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QStringLiteral("sync") : parts.last();
}

using Readable = std::function<bool(const QFileInfo &entry)>;

bool canList(const QFileInfo &folder, const Readable &readable)
{
    return folder.isExecutable() && (readable ? readable(folder) : folder.isReadable());
}

void walkFolder(const QString &path, const QString &keyPrefix, QSet<QString> &visited, const Readable &readable, Walk &walk)
{
    const QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsLast);
    for (const QFileInfo &entry : entries) {
        const QString key = keyPrefix + entry.fileName();
        if (entry.isDir()) {
            // Links are followed, but a folder is walked once: no loop.
            const QString canonical = entry.canonicalFilePath();
            if (canonical.isEmpty() || visited.contains(canonical))
                continue;
            visited.insert(canonical);
            if (!canList(entry, readable)) {
                walk.unlisted.append(key + QLatin1Char('/'));
                continue;
            }
            walkFolder(entry.absoluteFilePath(), key + QLatin1Char('/'), visited, readable, walk);
            continue;
        }
        if (!entry.isFile()) {
            // A dangling link or a special file: nothing to send, nothing to
            // delete. A link that leads nowhere may stand for a folder (one on
            // a drive that is not there now): what was synced below it stays.
            walk.skipped.insert(key);
            if (entry.isSymLink())
                walk.unlisted.append(key + QLatin1Char('/'));
            continue;
        }
        const qint64 size = entry.size();
        const QDateTime modified = entry.fileTime(QFileDevice::FileModificationTime);
        if (size <= 0 || size > kMaxFileBytes || !modified.isValid() || !(readable ? readable(entry) : entry.isReadable())) {
            walk.skipped.insert(key);
            continue;
        }
        walk.manifest.insert(key, QString::number(size) + QLatin1Char('|') + QString::number(modified.toMSecsSinceEpoch()));
        walk.paths.insert(key, entry.absoluteFilePath());
        walk.sizes.insert(key, size);
    }
}

Walk walkLocal(const QString &localDir, const Readable &readable)
{
    Walk walk;
    const QFileInfo root(localDir);
    if (!canList(root, readable)) {
        walk.rootUnreadable = true;
        return walk;
    }
    QSet<QString> visited{root.canonicalFilePath()};
    walkFolder(root.absoluteFilePath(), folderName(localDir) + QLatin1Char('/'), visited, readable, walk);
    return walk;
}

// A key the walk left alone on purpose: its remote copy must stay.
bool keptBack(const Walk &walk, const QString &key)
{
    if (walk.skipped.contains(key))
        return true;
    for (const QString &prefix : walk.unlisted) {
        if (key.startsWith(prefix))
            return true;
    }
    return false;
}

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PlainError(QStringLiteral("Cannot read %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PlainError(QStringLiteral("Cannot read %1: %2").arg(QFileInfo(path).fileName(), file.errorString()));
    return bytes;
}

void report(const RunProgressFn &progress, int done, int total, const QString &text)
{
    if (progress)
        progress(RunProgress{done, total, text});
}

// The parts of a tree key, or none when one of them could step out of the
// folder or name the folder itself.
std::optional<QStringList> keyParts(const QString &key)
{
    if (!RemoteTreePath::isSafe(key))
        return std::nullopt;
    const QStringList parts = key.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    for (const QString &part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
    }
    return parts;
}

bool isInside(const QString &canonical, const QString &root)
{
    return canonical == root || canonical.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

// The canonical folder that holds `parts`' last part below `root`, made as
// needed one level at a time; none when an existing level leads outside the
// root (a link elsewhere) or is not a folder.
std::optional<QString> parentInside(const QString &root, const QStringList &parts, bool create)
{
    QString current = root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        const QString next = current + QLatin1Char('/') + parts.at(i);
        const QFileInfo info(next);
        if (info.exists() || info.isSymLink()) {
            const QString canonical = info.canonicalFilePath();
            if (canonical.isEmpty() || !isInside(canonical, root) || !QFileInfo(canonical).isDir())
                return std::nullopt;
            current = canonical;
            continue;
        }
        if (!create)
            return std::nullopt;
        if (!QDir().mkdir(next))
            throw PlainError(QStringLiteral("Cannot create the folder %1").arg(parts.at(i)));
        current = next;
    }
    return current;
}

QString canonicalRoot(const QString &localDir)
{
    if (!QFileInfo(localDir).isDir() && !QDir().mkpath(localDir))
        throw PlainError(QStringLiteral("Cannot create the folder %1").arg(localDir));
    const QString root = QFileInfo(localDir).canonicalFilePath();
    if (root.isEmpty())
        throw PlainError(QStringLiteral("Cannot open the folder %1").arg(localDir));
    return root;
}

// Writes a downloaded file into its (checked) folder: the file takes the
// place of whatever entry bore its name (a link is replaced, never followed).
void writeAt(const QString &parent, const QString &name, const QByteArray &bytes)
{
    const QString target = parent + QLatin1Char('/') + name;
    if (QFileInfo(target).isSymLink() && !QFile::remove(target))
        throw PlainError(QStringLiteral("Cannot replace %1").arg(name));
    AtomicFile::write(target, bytes);
}

// Deletes a regular file below the root; links, folders and paths leading
// outside are left alone. Whether a file was deleted.
bool deleteInside(const QString &root, const QStringList &parts)
{
    const std::optional<QString> parent = parentInside(root, parts, false);
    if (!parent)
        return false;
    const QString target = *parent + QLatin1Char('/') + parts.last();
    const QFileInfo info(target);
    if (info.isSymLink() || !info.isFile())
        return false;
    return QFile::remove(target);
}
} // namespace

QCoro::Task<UploadSync::Result> UploadSync::run(Request request, RunProgressFn progress, Options options)
{
    Result result;
    if (!QFileInfo(request.localDir).isDir()) {
        result.outcome = Outcome::FolderMissing;
        result.message = QStringLiteral("Folder not readable.");
        co_return result;
    }
    report(progress, 0, 0, QStringLiteral("Looking through %1…").arg(request.localDir));
    const QString localDir = request.localDir;
    std::function<Walk()> work = [localDir, readable = options.readable]() { return walkLocal(localDir, readable); };
    const Walk walk = co_await runOnWorker(*QThreadPool::globalInstance(), std::move(work));
    if (walk.rootUnreadable) {
        result.outcome = Outcome::FolderMissing;
        result.message = QStringLiteral("Folder not readable.");
        co_return result;
    }
    const int fileCount = walk.manifest.size();
    if (fileCount == 0) {
        result.outcome = Outcome::NoFiles;
        result.message = QStringLiteral("No files to sync.");
        co_return result;
    }

    QStringList changed;
    for (const auto &[key, signature] : walk.manifest.entries()) {
        if (!request.previous || request.previous->value(key) != signature)
            changed.append(key);
    }

    MediaTools &tools = MediaTools::instance();
    QString message;
    if (changed.isEmpty()) {
        message = QStringLiteral("Everything is up to date (%1 file(s)).").arg(fileCount);
    } else {
        const QString target = RemoteUrl::dirFor(request.remoteDir, request.server);
        const auto readFile = options.readFile ? options.readFile : std::function<QByteArray(const QString &)>(readWhole);
        const qint64 budget = qMax<qint64>(1, options.batchBytes);
        qsizetype next = 0;
        while (next < changed.size()) {
            // One batch: as many files as the budget holds, at least one.
            qsizetype end = next;
            qint64 bytes = 0;
            while (end < changed.size()) {
                const qint64 size = walk.sizes.value(changed.at(end));
                if (end > next && bytes + size > budget)
                    break;
                bytes += size;
                ++end;
            }
            report(progress, result.uploaded, int(changed.size()),
                   QStringLiteral("Uploading %1 of %2 files…").arg(end).arg(changed.size()));
            // Read off the UI thread: a batch can be tens of megabytes.
            QList<QPair<QString, QString>> batch;
            for (qsizetype i = next; i < end; ++i)
                batch.append({changed.at(i), walk.paths.value(changed.at(i))});
            std::function<QList<QPair<QString, QByteArray>>()> read = [batch, readFile]() {
                QList<QPair<QString, QByteArray>> files;
                for (const auto &[key, path] : batch)
                    files.append({key, readFile(path)});
                return files;
            };
            QList<QPair<QString, QByteArray>> files = co_await runOnWorker(*QThreadPool::globalInstance(), std::move(read));
            co_await tools.networkUploadFolder(request.backend.base, request.backend.token, std::move(files), target, request.server.password,
                                               request.server.user);
            result.uploaded += int(end - next);
            next = end;
        }
        message = QStringLiteral("Uploaded %1, up to date %2.").arg(result.uploaded).arg(fileCount - result.uploaded);
    }

    Manifest manifest = walk.manifest;
    if (request.previous) {
        QStringList gone;
        for (const auto &[key, signature] : request.previous->entries()) {
            if (walk.manifest.contains(key))
                continue;
            if (keptBack(walk, key))
                manifest.insert(key, signature); // still there as far as we know
            else
                gone.append(key);
        }
        for (qsizetype i = 0; i < gone.size(); ++i) {
            report(progress, int(i), int(gone.size()), QStringLiteral("Deleting %1 of %2 from the server…").arg(i + 1).arg(gone.size()));
            const QString url = RemoteUrl::fileUrl(request.remoteDir, request.server, gone.at(i));
            try {
                co_await tools.networkDelete(request.backend.base, request.backend.token, url);
                ++result.deleted;
            } catch (const std::exception &) {
                // Not counted and not tried again: the new manifest drops the key.
            }
        }
        if (result.deleted > 0)
            message += QStringLiteral(" · deleted %1 from cloud").arg(result.deleted);
    }
    result.message = message;
    result.manifest = manifest;
    co_return result;
}

QCoro::Task<UploadSync::Result> UploadSync::run(Request request, RunProgressFn progress)
{
    return run(std::move(request), std::move(progress), Options());
}

QCoro::Task<DownloadMirror::Result> DownloadMirror::run(Request request, RunProgressFn progress)
{
    MediaTools &tools = MediaTools::instance();
    const QString folderUrl = RemoteUrl::dirFor(request.remoteDir, request.server);
    report(progress, 0, 0, QStringLiteral("Listing %1…").arg(request.remoteDir));
    const std::optional<RemoteTree> tree = co_await tools.networkTree(request.backend.base, request.backend.token, folderUrl, request.remoteDir);
    if (!tree)
        throw FormatError(QStringLiteral("The server's reply holds no file list"));

    const QString root = canonicalRoot(request.localDir);
    Result result;
    Manifest manifest;
    struct Fetch {
        QString key;
        QStringList parts;
        QString signature;
    };
    QList<Fetch> fetches;
    for (const auto &[key, state] : *tree) {
        const std::optional<QStringList> parts = keyParts(key);
        if (!parts)
            continue;
        if (state.isDir) {
            manifest.insert(key, QString());
            continue;
        }
        const QString signature = QString::number(state.size) + QLatin1Char('|') + state.modified.value_or(QString());
        if (request.previous.value(key) == signature) {
            manifest.insert(key, signature);
            continue;
        }
        fetches.append({key, *parts, signature});
        manifest.insert(key, signature);
    }

    QSet<QString> refused;
    for (qsizetype i = 0; i < fetches.size(); ++i) {
        const Fetch &fetch = fetches.at(i);
        report(progress, result.downloaded, int(fetches.size()),
               QStringLiteral("Downloading %1 of %2: %3").arg(i + 1).arg(fetches.size()).arg(fetch.parts.last()));
        const std::optional<QString> parent = parentInside(root, fetch.parts, true);
        if (!parent) {
            refused.insert(fetch.key); // would land outside the folder: neither fetched nor recorded
            continue;
        }
        const QString url = RemoteUrl::fileUrl(request.remoteDir, request.server, fetch.key);
        const QByteArray bytes = co_await tools.networkDownload(request.backend.base, request.backend.token, url);
        writeAt(*parent, fetch.parts.last(), bytes);
        ++result.downloaded;
    }

    if (!refused.isEmpty()) {
        Manifest kept;
        for (const auto &[key, signature] : manifest.entries()) {
            if (!refused.contains(key))
                kept.insert(key, signature);
        }
        manifest = kept;
    }

    QList<QStringList> gone;
    for (const auto &[key, signature] : request.previous.entries()) {
        if (manifest.contains(key))
            continue;
        if (const std::optional<QStringList> parts = keyParts(key))
            gone.append(*parts);
    }
    for (qsizetype i = 0; i < gone.size(); ++i) {
        report(progress, int(i), int(gone.size()), QStringLiteral("Deleting %1 of %2 in %3…").arg(i + 1).arg(gone.size()).arg(request.localDir));
        if (deleteInside(root, gone.at(i)))
            ++result.deleted;
    }

    QString message = QStringLiteral("Downloaded %1 file(s)").arg(result.downloaded);
    if (result.deleted > 0)
        message += QStringLiteral(" · deleted %1 locally").arg(result.deleted);
    result.message = message + QStringLiteral(". to ") + request.localDir;
    result.manifest = manifest;
    co_return result;
}
