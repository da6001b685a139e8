#pragma once
#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QThreadPool>

#include <memory>

// Thumbnails of picture files, decoded on worker threads and kept in a
// bounded cache (least recently used go first). A view asks `thumb(path)` for
// what is ready and `request(path)` for what it shows; `ready(path)` tells it
// to paint again. The most recent requests are decoded first and only a few
// wait, so scrolling past thousands of pictures decodes only those seen.
class PictureThumbCache : public QObject {
    Q_OBJECT
public:
    enum class Status { Missing, Pending, Ready, Failed };

    static constexpr int kWorkers = 2;
    static constexpr int kMaxWaiting = 96;
    static constexpr qint64 kBudgetBytes = 96LL * 1024 * 1024;

    explicit PictureThumbCache(QSize bound, QObject *parent = nullptr);
    ~PictureThumbCache() override;

    Status status(const QString &path) const;
    // The decoded thumbnail, or a null image.
    QImage thumb(const QString &path) const;
    // Starts decoding `path` unless it is ready, failed or under way.
    void request(const QString &path);
    // Forgets every thumbnail and failure (a new set of pictures).
    void clear();

    // The decoders' pool (tests wait on it).
    QThreadPool &pool() { return m_pool; }

Q_SIGNALS:
    void ready(const QString &path);

private:
    void pump();
    void decoded(const QString &path, const QImage &image);

    QSize m_bound;
    QThreadPool m_pool;
    QCache<QString, QImage> m_cache;
    QSet<QString> m_failed;
    QSet<QString> m_running;
    QStringList m_waiting; // front is the most recent request
    // Shared with the workers' replies: a reply after the cache is gone or
    // cleared is dropped.
    std::shared_ptr<int> m_generation;
};
