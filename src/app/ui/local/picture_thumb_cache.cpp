/*
 * Decodes thumbnails on pool threads and keeps the results in a cache limited by bytes. A request
 * goes to the front of the waiting list, pump() moves paths into the running set while a worker is
 * free, and decoded() files the result as an image or a failure, signals it and pumps again. The
 * workers touch none of these containers: they carry copies of the path and bound, and post their
 * image back through the application's event queue.
 */
#include "ui/local/picture_thumb_cache.h"

#include "ui/local/picture_files.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

PictureThumbCache::PictureThumbCache(QSize bound, QObject *parent)
    : QObject(parent), m_bound(bound), m_generation(std::make_shared<int>(0))
{
    m_pool.setMaxThreadCount(kWorkers);
    m_cache.setMaxCost(kBudgetBytes);
}

PictureThumbCache::~PictureThumbCache()
{
    // Replies still queued fail their check from here on. Jobs not yet started are dropped, and
    // the running ones finish before the members go.
    ++*m_generation;
    m_pool.clear();
    m_pool.waitForDone();
}

PictureThumbCache::Status PictureThumbCache::status(const QString &path) const
{
    if (m_cache.contains(path))
        return Status::Ready;
    if (m_failed.contains(path))
        return Status::Failed;
    if (m_running.contains(path) || m_waiting.contains(path))
        return Status::Pending;
    return Status::Missing;
}

QImage PictureThumbCache::thumb(const QString &path) const
{
    if (const QImage *image = m_cache.object(path))
        return *image;
    return {};
}

void PictureThumbCache::request(const QString &path)
{
    if (path.isEmpty() || m_cache.contains(path) || m_failed.contains(path) || m_running.contains(path))
        return;
    // A repeated request moves up instead of queueing twice: with a, b waiting, asking for b gives
    // b, a.
    m_waiting.removeOne(path);
    m_waiting.prepend(path);
    // Requests nobody has repeated for a while are for tiles long scrolled away.
    while (m_waiting.size() > kMaxWaiting)
        m_waiting.removeLast();
    pump();
}

void PictureThumbCache::clear()
{
    // Jobs under way go on, but their replies carry the old number, so they can't disturb the sets
    // that later requests fill.
    ++*m_generation;
    m_cache.clear();
    m_failed.clear();
    m_running.clear();
    m_waiting.clear();
}

void PictureThumbCache::pump()
{
    while (m_running.size() < kWorkers && !m_waiting.isEmpty()) {
        const QString path = m_waiting.takeFirst();
        m_running.insert(path);
        const int generation = *m_generation;
        std::weak_ptr<int> alive = m_generation;
        QPointer<PictureThumbCache> self(this);
        const QSize bound = m_bound;
        m_pool.start([self, alive, generation, path, bound]() {
            const QImage image = PictureFiles::decode(path, bound);
            // Handed back to the cache's thread; dropped when the cache went
            // away or was cleared meanwhile.
            QPointer<PictureThumbCache> target = self;
            QMetaObject::invokeMethod(
                qApp, [target, alive, generation, path, image]() {
                    const std::shared_ptr<int> live = alive.lock();
                    if (!target || !live || *live != generation)
                        return;
                    target->decoded(path, image);
                },
                Qt::QueuedConnection);
        });
    }
}

void PictureThumbCache::decoded(const QString &path, const QImage &image)
{
    m_running.remove(path);
    // A failure is remembered so that request() doesn't try the file again before clear().
    if (image.isNull())
        m_failed.insert(path);
    else
        m_cache.insert(path, new QImage(image), std::max<qint64>(1, image.sizeInBytes()));
    Q_EMIT ready(path);
    pump();
}
