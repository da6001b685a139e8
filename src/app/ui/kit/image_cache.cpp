/*
 * Serves decoded images by URL, trying memory first, then the file on disk, then the network. load
 * walks these steps in turn; on a double miss it waits for the shared download run by fetch, which
 * checks the bytes, writes the file, adds the index row and evicts old files. Disk holds the bytes
 * as downloaded, while memory holds decoded images, one for each requested size. A coroutine may
 * outlive the cache while suspended, so it takes its own copy of the m_alive flag beforehand.
 */
#include "ui/kit/image_cache.h"

#include "platform/atomic_file.h"
#include "platform/completer.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/network_access.h"
#include "platform/platform_dirs.h"
#include "platform/scheduler.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
// Leaves deletion to the event loop, so fetch can let go of a reply even while one of the reply's
// own signals is being delivered.
struct DeleteLater {
    void operator()(QNetworkReply *reply) const
    {
        if (reply)
            reply->deleteLater();
    }
};

const QString kImagesDir = QStringLiteral("images");
} // namespace

ImageCache::ImageCache(const QString &folder, QObject *parent) : ImageCache(folder, Limits(), parent) {}

ImageCache::ImageCache(const QString &folder, Limits limits, QObject *parent)
    : QObject(parent), m_folder(folder), m_limits(limits), m_network(new NetworkAccess(this)),
      m_memory(qsizetype(limits.memoryBudgetBytes))
{
    // fetch owns each reply through a unique_ptr, so the manager must not delete it as well.
    m_network->setAutoDeleteReplies(false);
    // Zero turns off Qt's transfer timeout; the timer in fetch bounds the download instead.
    m_network->setTransferTimeout(0);
    QDir().mkpath(QDir(m_folder).filePath(kImagesDir));
    openIndex();
}

// Coroutines still waiting share this bool, so they can read it after the cache is gone.
ImageCache::~ImageCache() { *m_alive = false; }

namespace {
ImageCache *g_instance = nullptr;
}

ImageCache &ImageCache::instance()
{
    if (g_instance)
        return *g_instance;
    // Reached only while no replacement is set. The object is never deleted, so references to it
    // stay valid until the process ends.
    static ImageCache *cache = new ImageCache(QDir(PlatformDirs::temp()).filePath(QStringLiteral("clm_image_cache")));
    return *cache;
}

// Only the pointer is stored: the caller keeps ownership and must reset it before destroying the
// cache.
void ImageCache::setInstance(ImageCache *cache) { g_instance = cache; }

QString ImageCache::indexPath() const { return QDir(m_folder).filePath(QStringLiteral("index.sqlite")); }

void ImageCache::openIndex()
{
    bool recreated = false;
    if (!m_index.open(indexPath(), &recreated))
        qCWarning(lcUi).noquote() << "Image cache: the index" << indexPath() << "cannot be opened; images are not kept";
    if (recreated) {
        // The files the old index listed are unknown now: start empty.
        QDir images(QDir(m_folder).filePath(kImagesDir));
        for (const QString &name : images.entryList(QDir::Files))
            images.remove(name);
    }
}

// The result is relative to m_folder, "images/" plus 40 hex digits. One URL gives one name, so a
// repeated download replaces its earlier file.
QString ImageCache::fileFor(const QString &url) const
{
    // Named by a hash of the URL: no part of the URL reaches the path.
    return kImagesDir + QLatin1Char('/')
        + QString::fromLatin1(QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// Needs both the row and the file, as either can vanish without the other. It does not decode the
// file or count as a use for eviction.
bool ImageCache::contains(const QString &url)
{
    const auto entry = m_index.find(url);
    return entry && QFileInfo::exists(QDir(m_folder).filePath(entry->file));
}

namespace {
// Opens `reader` on `buffer` and checks the header against the limits.
bool checkHeader(QBuffer &buffer, QImageReader &reader, const QByteArray &bytes, const ImageCache::Limits &limits,
                 QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (bytes.isEmpty())
        return fail(QStringLiteral("empty image"));
    if (bytes.size() > limits.maxBytes)
        return fail(QStringLiteral("image too large"));
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    reader.setDevice(&buffer);
    // Applies the orientation stored in the image when it is read. size() still reports the stored
    // dimensions, but the limits on a side are the same for width and height, so a quarter turn
    // does not matter.
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty())
        return fail(QStringLiteral("not an image"));
    // Both tests are needed: with the default limits 8192 x 8192 passes on its sides but has
    // 67,108,864 pixels and is refused, while 8000 x 5000 is exactly 40,000,000 and passes. The
    // product is taken in 64 bits so that larger custom limits cannot overflow it.
    if (size.width() > limits.maxSide || size.height() > limits.maxSide
        || qint64(size.width()) * size.height() > limits.maxPixels)
        return fail(QStringLiteral("image dimensions too large"));
    return true;
}
} // namespace

bool ImageCache::acceptable(const QByteArray &bytes, const Limits &limits, QString *error)
{
    // The reader keeps a pointer to the buffer, so the buffer is declared first and destroyed
    // last.
    QBuffer buffer;
    QImageReader reader;
    return checkHeader(buffer, reader, bytes, limits, error);
}

QImage ImageCache::decode(const QByteArray &bytes, const Limits &limits, int maxSide, QString *error)
{
    QBuffer buffer;
    QImageReader reader;
    if (!checkHeader(buffer, reader, bytes, limits, error))
        return QImage();
    const QSize size = reader.size();
    // Only shrinks, never enlarges: 4000 x 1000 with maxSide 500 is read as 500 x 125. For 8000 x
    // 10 with maxSide 300 the height rounds down to 0, and expandedTo lifts it to 1 so the size
    // stays valid.
    if (maxSide > 0 && (size.width() > maxSide || size.height() > maxSide))
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull() && error)
        *error = reader.errorString();
    return image;
}

QCoro::Task<QImage> ImageCache::load(QString url, int maxSide)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || parsed.host().isEmpty())
        throw PlainError(QStringLiteral("Unsupported image URL"));

    // Each size is a separate entry, such as "url@0" for the full image and "url@200" for a
    // thumbnail; both can be decoded from the one file on disk.
    const QString memoryKey = url + QLatin1Char('@') + QString::number(maxSide);
    if (const QImage *hit = m_memory.object(memoryKey))
        co_return *hit;

    auto alive = m_alive;
    // From disk when it is there; a missing or undecodable file is dropped.
    if (const auto entry = m_index.find(url)) {
        QFile file(QDir(m_folder).filePath(entry->file));
        // The size is tested before readAll so that an oversized file is not pulled into memory. A
        // missing file has size 0 and fails at open instead.
        if (file.size() <= m_limits.maxBytes && file.open(QIODevice::ReadOnly)) {
            const QImage image = decode(file.readAll(), m_limits, maxSide);
            if (!image.isNull()) {
                // Moves the image to the back of the eviction order. A memory hit returns earlier
                // and leaves the time as it was.
                m_index.touch(url, Scheduler::instance().nowMs());
                // QCache takes ownership, and deletes the new object at once if its cost exceeds
                // the whole budget. The local image is therefore what gets returned.
                m_memory.insert(memoryKey, new QImage(image), qsizetype(image.sizeInBytes()));
                co_return image;
            }
        }
        m_index.remove(url);
        QFile::remove(QDir(m_folder).filePath(entry->file));
    }

    // Waiting callers share the raw bytes rather than an image, because each may want a different
    // maxSide and decodes for itself.
    const QByteArray body = co_await m_fetches.run(url, fetcher(url));
    // The cache may have been destroyed during the wait, so this comes before any further use of a
    // member.
    if (!*alive)
        throw PlainError(QStringLiteral("Image cache closed"));
    QString error;
    const QImage image = decode(body, m_limits, maxSide, &error);
    if (image.isNull()) {
        // Its header looked right but the rest does not decode: not kept.
        if (const auto entry = m_index.find(url)) {
            m_index.remove(url);
            QFile::remove(QDir(m_folder).filePath(entry->file));
        }
        throw PlainError(QStringLiteral("Invalid image data: ") + error);
    }
    m_memory.insert(memoryKey, new QImage(image), qsizetype(image.sizeInBytes()));
    co_return image;
}

std::function<QCoro::Task<QByteArray>()> ImageCache::fetcher(QString url)
{
    // Built outside any coroutine body: GCC 12 mishandles lambdas that
    // capture a coroutine's parameters.
    return [this, url]() { return fetch(url); };
}

// The URL is taken by value because the coroutine suspends, and a reference could outlive the
// caller's string.
QCoro::Task<QByteArray> ImageCache::fetch(QString url)
{
    auto alive = m_alive;
    QNetworkRequest request{QUrl(url)};
    // Follows redirects, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setRawHeader("Accept", "image/*");
    std::unique_ptr<QNetworkReply, DeleteLater> reply(m_network->get(request));
    QNetworkReply *raw = reply.get();
    const qint64 maxBytes = m_limits.maxBytes;

    Completer<> done;
    auto timedOut = std::make_shared<bool>(false);
    auto tooLarge = std::make_shared<bool>(false);
    // An aborted reply also emits finished, so the two size checks below end the wait through this
    // same handler.
    QObject::connect(raw, &QNetworkReply::finished, raw, [done]() mutable { done.complete(); });
    // Refuses by the declared length before the body arrives. The flag is set before abort,
    // because abort can emit finished straight away and the code after the wait must already see
    // the reason.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, tooLarge, maxBytes]() {
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxBytes && !*tooLarge) {
            *tooLarge = true;
            raw->abort();
        }
    });
    // Covers bodies that declare no length or send more than they declared.
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [raw, tooLarge, maxBytes](qint64 received, qint64) {
        if (received > maxBytes && !*tooLarge) {
            *tooLarge = true;
            raw->abort();
        }
    });
    // Bounds the whole download, 30 seconds by default, however steadily data keeps arriving.
    Timer limit = Scheduler::instance().singleShot(m_limits.timeoutMs, [done, timedOut]() mutable {
        *timedOut = true;
        done.complete();
    });
    co_await done.future();
    limit.cancel();

    if (*timedOut) {
        // Disconnected first, so that the finished signal from abort does not complete `done` a
        // second time.
        raw->disconnect();
        raw->abort();
        throw TimeoutError(QStringLiteral("The image download timed out"));
    }
    if (*tooLarge)
        throw PlainError(QStringLiteral("The image is too large"));
    // No status means no HTTP response came, as with a failed name lookup or a refused connection.
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw NetworkError(raw->errorString());
    // Anything but 200 is an error, so the body of an error page is never stored as an image.
    if (status.toInt() != 200)
        throw PlainError(QStringLiteral("HTTP %1 for image").arg(status.toInt()));
    const QByteArray body = raw->readAll();
    if (!*alive)
        throw PlainError(QStringLiteral("Image cache closed"));

    QString error;
    // Reads only the header; the full decode is left to load, which knows the wanted size.
    if (!acceptable(body, m_limits, &error))
        throw PlainError(QStringLiteral("Invalid image data: ") + error);

    // Kept on disk when it can be; a full or read-only disk only costs the
    // next download.
    const QString relative = fileFor(url);
    QString writeError;
    // The file is written before its row, so a new row does not name a file that was never
    // written. If the process ends in between, the next download reuses the same file name.
    if (AtomicFile::tryWrite(QDir(m_folder).filePath(relative), body, &writeError)) {
        m_index.put(ImageCacheIndex::Entry{url, relative, qint64(body.size()), Scheduler::instance().nowMs()});
        evictOverBudget();
    } else {
        // Not an error for the caller, who still gets the downloaded bytes.
        qCWarning(lcUi).noquote() << "Image cache: cannot keep an image:" << writeError;
    }
    co_return body;
}

void ImageCache::evictOverBudget()
{
    // The least recently used go first, until the total is within the
    // budget. The index keeps the total as it removes rows; a pass that frees
    // nothing (the index cannot be written) ends the eviction.
    while (m_index.totalBytes() > m_limits.diskBudgetBytes) {
        const qint64 before = m_index.totalBytes();
        // Taken in batches of 16, oldest first; an empty list means there is nothing to remove or
        // the query failed.
        const QList<ImageCacheIndex::Entry> victims = m_index.oldest(16);
        if (victims.isEmpty())
            break;
        for (const auto &victim : victims) {
            // Stops within a batch: 2 MB over budget with files of 1 MB each removes two, not
            // sixteen.
            if (m_index.totalBytes() <= m_limits.diskBudgetBytes)
                break;
            m_index.remove(victim.url);
            QFile::remove(QDir(m_folder).filePath(victim.file));
        }
        if (m_index.totalBytes() >= before)
            break;
    }
}
