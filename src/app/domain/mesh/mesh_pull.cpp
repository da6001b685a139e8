#include "domain/mesh/mesh_network.h"

#include "domain/cache/smart_cache.h"
#include "domain/cache/stream_download.h"
#include "platform/errors.h"

#include <QFile>
#include <QPointer>
#include <QUrl>

#include <algorithm>
#include <memory>

// Copying one offered track from a peer into the cache. The body goes to a
// file beside the cache's files as it arrives and becomes an entry only when
// it is complete, within its limits and audio.

namespace {
// A peer's file may differ a little from the size it offered (tags rewritten
// since the beacon); more than this is not the offered track.
constexpr qint64 kOfferSlackBytes = 64 * 1024;

CacheKind kindOf(const QList<QPair<QByteArray, QByteArray>> &headers)
{
    for (const auto &[name, value] : headers) {
        if (name.compare("X-CLM-Kind", Qt::CaseInsensitive) == 0)
            return value == "intro" ? CacheKind::intro : CacheKind::full;
    }
    return CacheKind::full;
}
} // namespace

QCoro::Task<std::optional<CacheEntry>> MeshNetwork::pullTrack(MeshPeer peer, MeshTrackOffer offer)
{
    if (!m_cache)
        throw StateError(QStringLiteral("No cache to pull into"));
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(peer.address);
    url.setPort(peer.port);
    url.setPath(QStringLiteral("/clm/mesh/track/") + QString::number(offer.id));
    if (!url.isValid() || peer.address.isEmpty())
        throw PlainError(QStringLiteral("Bad peer address: %1").arg(peer.address));

    Track track;
    track.id = offer.id;
    track.title = offer.title;
    track.artistName = offer.artistName;
    track.audioUrl = QStringLiteral("/mesh/") + QString::number(offer.id);
    track.durationSec = 0;
    const QString source = QStringLiteral("mesh:") + peer.deviceId;

    StreamDownload::Options options;
    options.maxBytes = std::min(m_cache->downloadLimitBytes(), kMaxPullBytes);
    // The offer's size comes from the peer: compared before any sum.
    if (offer.bytes > 0 && offer.bytes < options.maxBytes)
        options.maxBytes = std::min(options.maxBytes, offer.bytes + kOfferSlackBytes);
    options.headTimeoutMs = kPullHeadTimeoutMs;
    // A peer answers for its own tracks; it does not send this device elsewhere.
    options.followRedirects = false;
    QPointer<MeshNetwork> self(this);
    options.fileAtHead = [self, track](int status, const QList<QPair<QByteArray, QByteArray>> &headers) -> QString {
        if (status != 200 || !self || !self->m_cache || !self->m_cache->isReady())
            return QString();
        return self->m_cache->partFileFor(kindOf(headers), track);
    };

    // The download owns the pull's HTTP client; both go when the pull ends,
    // however it ends.
    std::unique_ptr<StreamDownload, void (*)(StreamDownload *)> download(new StreamDownload(url, std::move(options)),
                                                                        [](StreamDownload *d) { d->deleteLater(); });
    const StreamDownload::Outcome out = co_await download->result.future();
    download.reset();

    if (!out.ok && !out.path.isEmpty())
        QFile::remove(out.path);
    if (out.timedOut)
        throw TimeoutError(QStringLiteral("No answer from %1 within %2 s").arg(peer.displayName).arg(kPullHeadTimeoutMs / 1000));
    if (out.status != 0 && out.status != 200)
        co_return std::nullopt;
    if (out.notAudio)
        throw StateError(SmartCache::nonAudioText(offer.id));
    if (!out.ok)
        throw NetworkError(out.error);
    if (!self || !self->m_cache) {
        QFile::remove(out.path);
        throw StateError(QStringLiteral("The mesh was closed during the pull"));
    }
    co_return co_await m_cache->putFile(out.path, kindOf(out.headers), source, track);
}
