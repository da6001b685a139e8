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
