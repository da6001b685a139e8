/*
 * Turns a cover address into an image: local files are read on the spot, http and https are
 * downloaded, anything else gives an empty cover. An empty cover means there is none to show,
 * while no value means a download has begun. Such a download ends in finished(), which decodes,
 * caches and announces it, or drops it without a signal on failure.
 */
#include "artwork_loader.h"

#include "platform/log.h"
#include "platform/network_access.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {
// A cover is small; anything larger is not one.
constexpr qint64 kMaxCoverBytes = 16 * 1024 * 1024;

std::optional<ArtworkLoader::Cover> readFile(const QUrl &url)
{
    // Only a regular file: a pipe blocks on opening and a device may never end.
    if (!QFileInfo(url.toLocalFile()).isFile())
        return std::nullopt;
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxCoverBytes)
        return std::nullopt;
    // The size was checked above, but the file may have grown since. Asking for one byte over the
    // limit tells a file of exactly 16 MiB, which passes, from a longer one.
    const QByteArray bytes = file.read(kMaxCoverBytes + 1);
    if (bytes.size() > kMaxCoverBytes)
        return std::nullopt;
    const QImage image = QImage::fromData(bytes);
    if (image.isNull())
        return std::nullopt;
    return ArtworkLoader::Cover{image, url.toLocalFile()};
}
} // namespace

ArtworkLoader::ArtworkLoader(QObject *parent) : QObject(parent), m_network(new NetworkAccess(this))
{
    // Follows redirects except those from https down to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

ArtworkLoader::~ArtworkLoader()
{
    cancel();
}

void ArtworkLoader::setCacheFolder(const QString &folder)
{
    m_cache = ArtworkCache(folder);
}

void ArtworkLoader::cancel()
{
    ++m_generation;
    if (QNetworkReply *reply = m_reply.data()) {
        // Forget and disconnect the reply before aborting: abort() emits finished at once, which
        // would otherwise run finished() from in here. That slot then no longer deletes the reply,
        // so it is done here.
        m_reply.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

std::optional<ArtworkLoader::Cover> ArtworkLoader::load(const std::optional<QString> &text)
{
    // Comes before the checks, so clearing the cover also stops an older download from arriving
    // later.
    cancel();
    if (!text || text->isEmpty())
        return Cover{};
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return Cover{};
    const QString scheme = url.scheme().toLower();
    if (url.isLocalFile()) {
        if (std::optional<Cover> cover = readFile(url))
            return cover;
        return Cover{};
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return Cover{};

    QNetworkRequest request(url);
    QNetworkReply *reply = m_network->get(request);
    ++m_downloads;
    m_reply = reply;
    const quint64 generation = m_generation;
    const QString source = *text;
    // Counts bytes received, since the announced total may be missing. The abort ends in
    // finished() with an error, which cleans up.
    connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64) {
        if (received > kMaxCoverBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, source, generation]() { finished(reply, source, generation); });
    return std::nullopt;
}

void ArtworkLoader::finished(QNetworkReply *reply, QString url, quint64 generation)
{
    reply->deleteLater();
    if (m_reply == reply)
        m_reply.clear();
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcDesktop) << "Cover not loaded:" << int(reply->error());
        return;
    }
    const QByteArray bytes = reply->readAll();
    const QImage image = QImage::fromData(bytes);
    // Checked before storing, so an outdated cover is not written to disk either.
    if (image.isNull() || generation != m_generation)
        return;
    const QString file = m_cache.store(url, bytes, image);
    // If storing failed the path is empty, and the image is still delivered.
    Q_EMIT loaded(url, generation, Cover{image, file});
}
