/*
 * Keeps each URL in at most one of three states: loading, loaded or failed. image starts a load
 * only for a URL in none of them.
 */
#include "ui/kit/row_covers.h"

#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "ui/kit/image_cache.h"

RowCovers::RowCovers(int maxSide, QObject *parent) : QObject(parent), m_maxSide(maxSide) {}

QImage RowCovers::image(const QString &url)
{
    if (url.isEmpty())
        return {};
    const auto it = m_images.constFind(url);
    if (it != m_images.constEnd())
        return *it;
    if (!m_failed.contains(url) && !m_loading.contains(url)) {
        // Marked before the call, since a load that completes without suspending removes the mark
        // again.
        m_loading.insert(url);
        fireAndForget(load(QPointer<RowCovers>(this), &ImageCache::instance(), url, m_maxSide));
    }
    return {};
}

QCoro::Task<> RowCovers::load(QPointer<RowCovers> self, ImageCache *cache, QString url, int maxSide)
{
    QImage image;
    try {
        image = co_await cache->load(url, maxSide);
    } catch (...) {
        // The URL may carry a signature: the text goes through the redaction.
        logSetAside(lcUi, "Loading a row's cover");
    }
    // The owner may be destroyed during the await, so members are reached only through the guarded
    // pointer.
    if (!self)
        co_return;
    self->m_loading.remove(url);
    if (image.isNull()) {
        self->m_failed.insert(url);
        co_return;
    }
    // Stored before the signal, so a repaint it triggers finds the cover.
    self->m_images.insert(url, image);
    Q_EMIT self->loaded(url);
}
