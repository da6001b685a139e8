#pragma once
#include "domain/cache/cache_entry.h"
#include "domain/mesh/mesh_peer.h"
#include "domain/mesh/mesh_track_offer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class SmartCache;

// Sharing the audio cache with nearby devices of the app on the local
// network: this device's identity, its offers (one per cache entry), the
// peers it has heard and pulling a peer's track into the cache.
//
// This form runs no sockets yet: start and stop only switch the running
// flag (stop also reports the empty peer list), announce sends nothing and
// no peer is ever heard. Pulling from a peer whose address is known works.
class MeshNetwork : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kHttpPort = 3848;
    static constexpr quint16 kUdpPort = 3847;
    // How long a pull waits for the peer's response head.
    static constexpr qint64 kPullHeadTimeoutMs = 90000;
    // Largest track accepted from a peer (it is held in memory).
    static constexpr qint64 kMaxPullBytes = 512LL * 1024 * 1024;

    MeshNetwork(SmartCache *cache, QString deviceId, QString displayName, QObject *parent = nullptr);
    ~MeshNetwork() override;

    const QString &deviceId() const { return m_deviceId; }
    const QString &displayName() const { return m_displayName; }
    SmartCache *cache() const { return m_cache; }
    bool running() const { return m_running; }
    QList<MeshPeer> peers() const { return m_peers; }
    const std::optional<QString> &waveBeacon() const { return m_waveBeacon; }
    void setWaveBeacon(std::optional<QString> beacon);

    // One offer per cache entry, in the cache's order.
    QList<MeshTrackOffer> localOffers() const;
    // The beacon this device sends: "magic", "deviceId", "displayName",
    // "port", "tracks" and, when set, "waveBeacon".
    JsonMap beacon() const;

    virtual QCoro::Task<> start();
    virtual QCoro::Task<> stop();
    virtual QCoro::Task<> dispose();
    virtual QCoro::Task<> announce();
    // Copies one offered track from a peer into the cache; none when the
    // peer answers with another status than 200. Connection errors, the
    // time-out and a payload that is not audio reach the caller.
    virtual QCoro::Task<std::optional<CacheEntry>> pullTrack(MeshPeer peer, MeshTrackOffer offer);

Q_SIGNALS:
    // The current peer list, after every change and on stop.
    void peersChanged(const QList<MeshPeer> &peers);
    // A wave beacon heard in another device's beacon.
    void waveBeaconHeard(const QString &beacon);

protected:
    void setPeers(QList<MeshPeer> peers);

private:
    SmartCache *m_cache;
    QString m_deviceId;
    QString m_displayName;
    bool m_running = false;
    bool m_disposed = false;
    QList<MeshPeer> m_peers;
    std::optional<QString> m_waveBeacon;
};
