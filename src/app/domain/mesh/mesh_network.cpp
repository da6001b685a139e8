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

MeshNetwork::MeshNetwork(SmartCache *cache, QString deviceId, QString displayName, QObject *parent)
    : QObject(parent), m_cache(cache), m_deviceId(std::move(deviceId)), m_displayName(std::move(displayName))
{
}

MeshNetwork::~MeshNetwork() = default;

void MeshNetwork::setWaveBeacon(std::optional<QString> beacon)
{
    m_waveBeacon = std::move(beacon);
}

QList<MeshTrackOffer> MeshNetwork::localOffers() const
{
    QList<MeshTrackOffer> offers;
    if (!m_cache)
        return offers;
    for (const CacheEntry &e : m_cache->entries())
        offers.append(MeshTrackOffer::fromEntry(e));
    return offers;
}

JsonMap MeshNetwork::beacon() const
{
    JsonList tracks;
    for (const MeshTrackOffer &offer : localOffers())
        tracks.append(offer.toJson());
    JsonMap out;
    out.insert(QStringLiteral("magic"), QStringLiteral("CLM1"));
    out.insert(QStringLiteral("deviceId"), m_deviceId);
    out.insert(QStringLiteral("displayName"), m_displayName);
    out.insert(QStringLiteral("port"), qint64(kHttpPort));
    out.insert(QStringLiteral("tracks"), tracks);
    if (m_waveBeacon)
        out.insert(QStringLiteral("waveBeacon"), *m_waveBeacon);
    return out;
}

void MeshNetwork::setPeers(QList<MeshPeer> peers)
{
    m_peers = std::move(peers);
    Q_EMIT peersChanged(m_peers);
}

QCoro::Task<> MeshNetwork::start()
{
    if (m_running || m_disposed)
        co_return;
    m_running = true;
    co_await announce();
}

QCoro::Task<> MeshNetwork::stop()
{
    m_running = false;
    setPeers({});
    co_return;
}

QCoro::Task<> MeshNetwork::dispose()
{
    co_await stop();
    m_disposed = true;
}

QCoro::Task<> MeshNetwork::announce()
{
    // No socket is opened in this form, so there is nothing to send.
    co_return;
}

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
