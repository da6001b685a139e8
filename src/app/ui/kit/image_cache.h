#pragma once
#include "ui/kit/image_cache_index.h"
#include "platform/in_flight.h"

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSize>
#include <qcoro/qcorotask.h>

#include <memory>

class QNetworkAccessManager;

// Images loaded over HTTP(S), kept on disk under one folder with an SQLite
// index of URL → file, and decoded images kept in memory for a while. A URL
// that is on disk is never fetched again; while a URL is being fetched, every
// further request for it waits for that one download. Downloads and decodes
// are limited in size: bodies above `maxBytes`, and images whose header
// declares more than `maxSide` pixels on a side or `maxPixels` in all, are
// refused before anything is allocated for them.
class ImageCache : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxBytes = 16 * 1024 * 1024;
        int maxSide = 8192;
        qint64 maxPixels = 40'000'000;
        qint64 diskBudgetBytes = 256 * 1024 * 1024;
        // Decoded images kept in memory: a few screens of covers.
        qint64 memoryBudgetBytes = 32 * 1024 * 1024;
        qint64 timeoutMs = 30000;
    };

    explicit ImageCache(const QString &folder, QObject *parent = nullptr);
    ImageCache(const QString &folder, Limits limits, QObject *parent = nullptr);
    ~ImageCache() override;

    // The app's cache, in the temporary folder; made on first use.
    static ImageCache &instance();
    // Replaces the app's cache (tests); null restores it.
    static void setInstance(ImageCache *cache);

    // The image at `url`, decoded; with `maxSide` > 0 scaled down at decode
    // time so that neither side exceeds it. Fails with PlainError (or the
    // network's error) when it cannot be had.
    QCoro::Task<QImage> load(QString url, int maxSide = 0);
    // Whether `url` is on disk.
    bool contains(const QString &url);
    void clearMemory() { m_memory.clear(); }
    // Bytes of the images kept on disk (their running total).
    qint64 diskBytes() const { return m_index.totalBytes(); }
    // Bytes and number of the decoded images kept in memory.
    qint64 memoryBytes() const { return qint64(m_memory.totalCost()); }
    int memoryCount() const { return int(m_memory.count()); }

    QString folder() const { return m_folder; }
    QString indexPath() const;
    const Limits &limits() const { return m_limits; }

    // Decodes `bytes` within `limits`; a null image when they are not an
    // image or break a limit.
    static QImage decode(const QByteArray &bytes, const Limits &limits, int maxSide, QString *error = nullptr);
    // Whether `bytes` start like an image within `limits` (reads the header only).
    static bool acceptable(const QByteArray &bytes, const Limits &limits, QString *error = nullptr);

private:
    // Downloads `url`, keeps it on disk and hands back its bytes.
    QCoro::Task<QByteArray> fetch(QString url);
    std::function<QCoro::Task<QByteArray>()> fetcher(QString url);
    QString fileFor(const QString &url) const;
    void evictOverBudget();
    void openIndex();

    QString m_folder;
    Limits m_limits;
    ImageCacheIndex m_index;
    QNetworkAccessManager *m_network;
    QCache<QString, QImage> m_memory;
    InFlight<QString, QByteArray> m_fetches;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
