#include "domain/mesh/mesh_network.h"

#include "domain/cache/smart_cache.h"
#include "platform/completer.h"
#include "platform/errors.h"
#include "platform/scheduler.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <memory>

// Copying one offered track from a peer into the cache.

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

    // One HTTP client per pull, gone when the pull ends.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager *)> network(new QNetworkAccessManager(),
                                                                                     [](QNetworkAccessManager *n) { n->deleteLater(); });
    network->setAutoDeleteReplies(false);
    network->setTransferTimeout(0);
    QNetworkReply *reply = network->get(QNetworkRequest(url));
    reply->setParent(network.get());

    enum class End { none, head, finished, timedOut, tooLarge };
    auto end = std::make_shared<End>(End::none);
    auto headSeen = std::make_shared<bool>(false);
    Completer<> headOrEnd;
    Completer<> finished;
    auto post = [reply](Completer<> c) {
        QMetaObject::invokeMethod(reply->manager(), [c]() mutable { c.complete(); }, Qt::QueuedConnection);
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [headSeen, headOrEnd, post]() {
        *headSeen = true;
        post(headOrEnd);
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [end, headOrEnd, finished, post]() {
        if (*end == End::none)
            *end = End::finished;
        post(headOrEnd);
        post(finished);
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, end](qint64 received, qint64 total) {
        if ((received > kMaxPullBytes || total > kMaxPullBytes) && *end == End::none) {
            *end = End::tooLarge;
            reply->abort();
        }
    });
    Timer limit = Scheduler::instance().singleShot(kPullHeadTimeoutMs, [reply, end, headSeen]() {
        if (!*headSeen && *end == End::none) {
            *end = End::timedOut;
            reply->abort();
        }
    });
    co_await headOrEnd.future();
    limit.cancel();
    co_await finished.future();

    if (*end == End::timedOut)
        throw TimeoutError(QStringLiteral("No answer from %1 within %2 s").arg(peer.displayName).arg(kPullHeadTimeoutMs / 1000));
    if (*end == End::tooLarge)
        throw PlainError(QStringLiteral("The track from %1 is too large").arg(peer.displayName));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw NetworkError(reply->errorString());
    if (status.toInt() != 200)
        co_return std::nullopt;
    if (reply->error() != QNetworkReply::NoError)
        throw NetworkError(reply->errorString());
    const QByteArray body = reply->readAll();
    const CacheKind kind = reply->rawHeader("X-CLM-Kind") == "intro" ? CacheKind::intro : CacheKind::full;

    Track track;
    track.id = offer.id;
    track.title = offer.title;
    track.artistName = offer.artistName;
    track.audioUrl = QStringLiteral("/mesh/") + QString::number(offer.id);
    track.durationSec = 0;
    const QString source = QStringLiteral("mesh:") + peer.deviceId;
    co_return co_await m_cache->putBytes(body, kind, source, track);
}
