#pragma once
#include "domain/cache/cache_entry.h"
#include "domain/mesh/mesh_peer.h"
#include "domain/mesh/mesh_track_offer.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QUdpSocket;
class SmartCache;
class StreamingHttpServer;
class Timer;
struct HttpStreamReply;

// Sharing the audio cache with nearby devices of the app on the local
// network: this device's identity, its offers (one per cache entry), the
// peers it has heard and pulling a peer's track into the cache.
//
// While started it broadcasts a beacon every 3 s (who it is, its HTTP port,
// its offers), listens for the beacons of others, drops peers not heard for
// 12 s, and answers HTTP requests for its catalogue and its cached files.
class MeshNetwork : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kHttpPort = 3848;
    static constexpr quint16 kUdpPort = 3847;
    static constexpr qint64 kAnnounceMs = 3000;
    static constexpr qint64 kPruneMs = 5000;
    // A peer not heard for longer than this is dropped at the next prune.
    static constexpr qint64 kPeerTtlMs = 12000;

    // Where the mesh listens and sends; other values let two instances share
    // one machine (distinct HTTP ports) and tests run on loopback.
    struct Endpoints {
        quint16 httpPort = kHttpPort;
        quint16 udpPort = kUdpPort;
        QHostAddress broadcast = QHostAddress(QHostAddress::Broadcast);
    };
    // How long a pull waits for the peer's response head.
    static constexpr qint64 kPullHeadTimeoutMs = 90000;
    // Largest track accepted from a peer (it streams to a file in the cache).
    static constexpr qint64 kMaxPullBytes = 512LL * 1024 * 1024;

    MeshNetwork(SmartCache *cache, QString deviceId, QString displayName, QObject *parent = nullptr);
    MeshNetwork(SmartCache *cache, QString deviceId, QString displayName, Endpoints endpoints, QObject *parent = nullptr);
    ~MeshNetwork() override;

    const QString &deviceId() const { return m_deviceId; }
    const QString &displayName() const { return m_displayName; }
    SmartCache *cache() const { return m_cache; }
    bool running() const { return m_running; }
    const Endpoints &endpoints() const { return m_endpoints; }
    // The HTTP port listened on while running (the configured one otherwise).
    quint16 httpPort() const;
    QList<MeshPeer> peers() const { return m_peers; }
    const std::optional<QString> &waveBeacon() const { return m_waveBeacon; }
    void setWaveBeacon(std::optional<QString> beacon);

    // One offer per cache entry, in the cache's order.
    QList<MeshTrackOffer> localOffers() const;
    // The beacon this device sends: "magic", "deviceId", "displayName",
    // "port", "tracks" and, when set, "waveBeacon". With a cache too large
    // for one datagram, only the first offers that fit are listed.
    JsonMap beacon() const;
    // {"deviceId", "displayName", "tracks"}, as served at /clm/mesh/catalog.
    JsonMap catalog() const;

    // Starting binds the HTTP server, then the UDP socket; a failure of
    // either fails with the socket's error and leaves nothing open.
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
    void sendBeacon();
    void readDatagrams();
    void takeBeacon(const QByteArray &datagram, const QHostAddress &sender);
    void prune();
    void closeSockets();
    HttpStreamReply serve(const QByteArray &rawPath) const;
    HttpStreamReply serveTrack(const QByteArray &digits) const;

    Endpoints m_endpoints;
    std::unique_ptr<StreamingHttpServer> m_http;
    QUdpSocket *m_udp = nullptr;
    std::unique_ptr<Timer> m_announceTimer;
    std::unique_ptr<Timer> m_pruneTimer;
    SmartCache *m_cache;
    QString m_deviceId;
    QString m_displayName;
    bool m_running = false;
    bool m_disposed = false;
    QList<MeshPeer> m_peers;
    std::optional<QString> m_waveBeacon;
};
