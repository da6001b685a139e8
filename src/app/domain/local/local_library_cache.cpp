/*
 * Turns the library into JSON bytes and back, and keeps an older library from replacing a newer
 * one on disk. A writer takes a number from nextSequence and hands it to write, which compares it,
 * under one process-wide mutex, with the largest number seen for that path. Reading goes through
 * load, which decodes the file and drops the items whose files have gone. decode throws on bad
 * input, while load logs the failure and gives an empty list.
 */
#include "domain/local/local_library_cache.h"

#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/platform_dirs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <atomic>
#include <mutex>

#include <sys/stat.h>

namespace {

std::mutex &writeMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The largest sequence number written so far, per file (under writeMutex).
QHash<QString, quint64> &lastWritten()
{
    static QHash<QString, quint64> written;
    return written;
}

// Follows symbolic links, unlike the scan's walk, so a cached path that leads through a link to a
// regular file still counts.
bool isRegularFile(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

// mkpath also succeeds when the folder is there already. Its result is not looked at here.
void ensureFolder(const QString &path) { QDir().mkpath(QFileInfo(path).absolutePath()); }

} // namespace

QString LocalLibraryCache::path()
{
    return PlatformDirs::support() + QStringLiteral("/local_media/clm_local_library.json");
}

QByteArray LocalLibraryCache::encode(const QList<LocalMediaItem> &items)
{
    // Item by item: the same text as writing the whole document at once,
    // without holding the whole tree of values in memory.
    QByteArray out;
    // An estimate to save regrowth, not a limit: 10 items reserve 64 + 1920 = 1984 bytes, and
    // longer ones make the array grow.
    out.reserve(64 + items.size() * 192);
    out.append("{\"items\":[");
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            out.append(',');
        out.append(Json::write(items[i].toJson()));
    }
    out.append("]}");
    return out;
}

QList<LocalMediaItem> LocalLibraryCache::decode(const QByteArray &bytes)
{
    const std::optional<JsonValue> document = Json::parse(bytes, kMaxBytes);
    if (!document)
        throw FormatError(QStringLiteral("The library cache is no JSON document"));
    if (!document->isMap())
        throw TypeError(QStringLiteral("The library cache is no JSON object"));
    const JsonValue list = document->toMap().value(QStringLiteral("items"));
    QList<LocalMediaItem> items;
    // A document without the key is an empty library, not an error.
    if (Json::isAbsent(list))
        return items;
    if (!list.isArray())
        throw TypeError(QStringLiteral("items: a list is required"));
    const JsonList elements = list.toArray();
    items.reserve(elements.size());
    // One malformed element fails the whole document, so a partly read list is never returned.
    for (const JsonValue &element : elements) {
        if (!element.isMap())
            throw TypeError(QStringLiteral("items: every element must be an object"));
        items.append(LocalMediaItem::fromJson(element.toMap()));
    }
    return items;
}

std::optional<QList<LocalMediaItem>> LocalLibraryCache::load(const QString &path)
{
    ensureFolder(path);
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    try {
        // Checked before opening, so an oversized file is not read into memory.
        if (file.size() > kMaxBytes)
            throw FormatError(QStringLiteral("The library cache is too large (%1 bytes)").arg(file.size()));
        if (!file.open(QIODevice::ReadOnly))
            throw PlainError(QStringLiteral("Cannot read the library cache: %1").arg(file.errorString()));
        const QList<LocalMediaItem> cached = decode(file.readAll());
        QList<LocalMediaItem> present;
        present.reserve(cached.size());
        for (const LocalMediaItem &item : cached) {
            if (isRegularFile(item.path))
                present.append(item);
        }
        return present;
    } catch (const std::exception &) {
        logSetAside(lcLocal, "Reading the local library cache");
        return QList<LocalMediaItem>();
    }
}

quint64 LocalLibraryCache::nextSequence()
{
    static std::atomic<quint64> sequence{0};
    // The increment comes first, so the first number is 1; 0, the default of a scan job, ranks
    // below it.
    return ++sequence;
}

bool LocalLibraryCache::write(const QString &path, const QByteArray &bytes, quint64 sequence)
{
    const std::lock_guard<std::mutex> lock(writeMutex());
    // A path not seen before starts at 0. The reference stays valid because the mutex is held to
    // the end and nothing else is inserted meanwhile.
    quint64 &last = lastWritten()[path];
    // After a write numbered 5, one numbered 4 is turned away here, while 5 again would pass.
    if (sequence < last)
        return false;
    // Even when this write fails, what older requests hold is out of date.
    last = sequence;
    try {
        ensureFolder(path);
        AtomicFile::write(path, bytes);
        return true;
    } catch (const std::exception &) {
        logSetAside(lcLocal, "Writing the local library cache");
        return false;
    }
}
