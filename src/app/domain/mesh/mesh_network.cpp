/*
 * Finds other devices through UDP broadcasts and serves the cached tracks over HTTP. start() opens
 * the HTTP server and the UDP socket, then sets one timer that sends the beacon and one that drops
 * silent peers. Datagrams go from readDatagrams() to takeBeacon(), and changes to the peer list
 * pass through setPeers(), which stores it and tells the listeners. The beacon and the catalog
 * both come from the cache's entries, but only the beacon is cut to fit a datagram.
 */
#include "domain/mesh/mesh_network.h"

#include "domain/cache/smart_cache.h"
#include "domain/mesh/mesh_beacon.h"
#include "domain/net/streaming_http_server.h"
#include "platform/errors.h"
#include "platform/scheduler.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QUrl>

namespace {

const QByteArray kCatalogPath = "/clm/mesh/catalog";
const QByteArray kTrackPrefix = "/clm/mesh/track/";

// Percent-encoding of a URI component: letters, digits and - _ . ! ~ * ' ( ) stay.
QByteArray componentEncoded(const QString &text)
{
    return QUrl::toPercentEncoding(text, "!*'()");
}

bool allDigits(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

HttpStreamReply notFound()
{
    HttpStreamReply reply;
    reply.status = 404;
    return reply;
}

} // namespace

MeshNetwork::MeshNetwork(SmartCache *cache, QString deviceId, QString displayName, QObject *parent)
    : MeshNetwork(cache, std::move(deviceId), std::move(displayName), Endpoints{}, parent)
{
}

MeshNetwork::MeshNetwork(SmartCache *cache, QString deviceId, QString displayName, Endpoints endpoints, QObject *parent)
    : QObject(parent), m_cache(cache), m_deviceId(std::move(deviceId)), m_displayName(std::move(displayName)), m_endpoints(std::move(endpoints))
{
}

// The timers' callbacks hold `this`, so they must be cancelled before the object goes. Unlike
// stop(), this does not emit peersChanged.
MeshNetwork::~MeshNetwork()
{
    closeSockets();
}

// The running server's own port comes first, because the beacon tells peers where to connect.
quint16 MeshNetwork::httpPort() const
{
    return m_http ? m_http->port() : m_endpoints.httpPort;
}

// While running, the change goes out at once instead of waiting for the next period. Otherwise it
// is kept for the beacon that start() sends.
void MeshNetwork::setWaveBeacon(std::optional<QString> beacon)
{
    m_waveBeacon = std::move(beacon);
    if (m_running)
        sendBeacon();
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
    JsonMap out;
    out.insert(QStringLiteral("magic"), QString::fromLatin1(MeshBeacon::kMagic));
    out.insert(QStringLiteral("deviceId"), m_deviceId);
    out.insert(QStringLiteral("displayName"), m_displayName);
    out.insert(QStringLiteral("port"), qint64(httpPort()));
    // The empty list goes in first so that the measured size already covers the key and the
    // brackets; the filled list replaces it at the end.
    out.insert(QStringLiteral("tracks"), JsonList());
    if (m_waveBeacon)
        out.insert(QStringLiteral("waveBeacon"), *m_waveBeacon);
    // As many offers as fit in one datagram, first ones first: each one
    // adds its own text and a comma to the empty list's.
    qsizetype size = Json::write(out).size();
    JsonList tracks;
    for (const MeshTrackOffer &offer : localOffers()) {
        const JsonMap json = offer.toJson();
        size += Json::write(json).size() + (tracks.isEmpty() ? 0 : 1);
        // The limit is 61,440 bytes. With a base of 200 bytes and offers of 100, the size grows to
        // 300, 401, 502 and so on, and 606 offers fit. The first offer that does not fit ends the
        // loop, even if a later one is smaller.
        if (size > MeshBeacon::kMaxSentBytes)
            break;
        tracks.append(json);
    }
    out.insert(QStringLiteral("tracks"), tracks);
    return out;
}

JsonMap MeshNetwork::catalog() const
{
    JsonList tracks;
    for (const MeshTrackOffer &offer : localOffers())
        tracks.append(offer.toJson());
    JsonMap out;
    out.insert(QStringLiteral("deviceId"), m_deviceId);
    out.insert(QStringLiteral("displayName"), m_displayName);
    out.insert(QStringLiteral("tracks"), tracks);
    return out;
}

// Emits on every call, even when the list is unchanged, as after a prune that removed nobody.
void MeshNetwork::setPeers(QList<MeshPeer> peers)
{
    m_peers = std::move(peers);
    Q_EMIT peersChanged(m_peers);
}

// Does nothing when already running or once disposed. Both sockets are held in locals until both
// are open, so a failed start leaves the members as they were and can be tried again.
QCoro::Task<> MeshNetwork::start()
{
    if (m_running || m_disposed)
        co_return;
    auto http = std::make_unique<StreamingHttpServer>([this](const HttpStreamRequest &request) { return serve(request.rawPath); });
    QString error;
    if (!http->listen(QHostAddress::AnyIPv4, m_endpoints.httpPort, &error))
        throw NetworkError(error);
    auto *udp = new QUdpSocket(this);
    if (!udp->bind(QHostAddress::AnyIPv4, m_endpoints.udpPort, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        // The error text has to be copied before the socket is deleted. The HTTP server is closed
        // as well, so that a failed start does not keep its port.
        error = udp->errorString();
        delete udp;
        http->close();
        throw NetworkError(error);
    }
    udp->setSocketOption(QAbstractSocket::MulticastLoopbackOption, 1);
    connect(udp, &QUdpSocket::readyRead, this, &MeshNetwork::readDatagrams);
    m_http = std::move(http);
    m_udp = udp;
    Scheduler &scheduler = Scheduler::instance();
    m_announceTimer = std::make_unique<Timer>(scheduler.periodic(kAnnounceMs, [this]() { sendBeacon(); }));
    m_pruneTimer = std::make_unique<Timer>(scheduler.periodic(kPruneMs, [this]() { prune(); }));
    m_running = true;
    co_await announce();
}

// Used by both stop() and the destructor. Each part is tested first, so calling it before start()
// or twice in a row does nothing.
void MeshNetwork::closeSockets()
{
    if (m_announceTimer)
        m_announceTimer->cancel();
    if (m_pruneTimer)
        m_pruneTimer->cancel();
    m_announceTimer.reset();
    m_pruneTimer.reset();
    if (m_http) {
        m_http->close();
        m_http.reset();
    }
    if (m_udp) {
        m_udp->disconnect(this);
        m_udp->close();
        delete m_udp;
        m_udp = nullptr;
    }
}

QCoro::Task<> MeshNetwork::stop()
{
    // Cleared before the peer list is emptied, so that takeBeacon() no longer adds peers to it.
    m_running = false;
    closeSockets();
    setPeers({});
    co_return;
}

QCoro::Task<> MeshNetwork::dispose()
{
    co_await stop();
    // Permanent: start() returns at once from here on, whereas after a plain stop() it can run
    // again.
    m_disposed = true;
}

QCoro::Task<> MeshNetwork::announce()
{
    sendBeacon();
    co_return;
}

void MeshNetwork::sendBeacon()
{
    // A send that fails (no network, a full buffer) is left to the next period.
    if (m_udp)
        m_udp->writeDatagram(Json::write(beacon()), m_endpoints.broadcast, m_endpoints.udpPort);
}

void MeshNetwork::readDatagrams()
{
    // The socket is tested again on each round because takeBeacon() emits signals, and a handler
    // that calls stop() sets m_udp to null.
    while (m_udp && m_udp->hasPendingDatagrams()) {
        const qint64 size = m_udp->pendingDatagramSize();
        // An oversized datagram still has to be taken off the queue, or the loop would keep
        // meeting the same one.
        if (size < 0 || size > MeshBeacon::kMaxDatagramBytes) {
            // Dropped unread.
            m_udp->readDatagram(nullptr, 0);
            continue;
        }
        const QNetworkDatagram datagram = m_udp->receiveDatagram(size);
        if (datagram.isValid())
            takeBeacon(datagram.data(), datagram.senderAddress());
    }
}

void MeshNetwork::takeBeacon(const QByteArray &datagram, const QHostAddress &sender)
{
    const MeshBeaconReading reading = MeshBeacon::read(datagram, m_deviceId);
    if (reading.waveBeacon)
        Q_EMIT waveBeaconHeard(*reading.waveBeacon);
    // m_running is tested after the signal above, since its handler may have stopped the network;
    // a peer added then would refill the list that stop() has emptied.
    if (!reading.peer || !m_running)
        return;
    MeshPeer peer = *reading.peer;
    // An IPv4 sender may come as an IPv4-mapped IPv6 address.
    bool isV4 = false;
    const quint32 v4 = sender.toIPv4Address(&isV4);
    peer.address = isV4 ? QHostAddress(v4).toString() : sender.toString();
    // Taken from this device's clock, so prune() does not depend on the sender's.
    peer.lastSeenMs = Scheduler::instance().nowMs();
    QList<MeshPeer> peers = m_peers;
    // Peers are told apart by device id alone. One that returns with a new address or port
    // replaces its old entry in the same place, so the list holds no second copy.
    auto known = std::find_if(peers.begin(), peers.end(), [&](const MeshPeer &p) { return p.deviceId == peer.deviceId; });
    if (known != peers.end())
        *known = std::move(peer);
    else
        peers.append(std::move(peer));
    setPeers(std::move(peers));
}

void MeshNetwork::prune()
{
    const qint64 now = Scheduler::instance().nowMs();
    QList<MeshPeer> peers = m_peers;
    // A peer exactly kPeerTtlMs old is still kept; it goes once it is older than that.
    peers.removeIf([now](const MeshPeer &p) { return now - p.lastSeenMs > kPeerTtlMs; });
    setPeers(std::move(peers));
}

// Paths are compared byte for byte, without decoding, so a percent-encoded spelling of the same
// path gives 404.
HttpStreamReply MeshNetwork::serve(const QByteArray &rawPath) const
{
    if (rawPath == kCatalogPath) {
        HttpStreamReply reply;
        reply.status = 200;
        reply.headers = "content-type: application/json; charset=utf-8\r\n";
        reply.body = Json::write(catalog());
        return reply;
    }
    if (rawPath.startsWith(kTrackPrefix))
        return serveTrack(rawPath.mid(kTrackPrefix.size()));
    return notFound();
}

HttpStreamReply MeshNetwork::serveTrack(const QByteArray &digits) const
{
    // toLongLong() would also take a sign or surrounding spaces, so "+5" and "-5" are turned away
    // here first.
    if (!allDigits(digits))
        return notFound();
    bool ok = false;
    const qint64 id = digits.toLongLong(&ok);
    // Reached by digits beyond the 64-bit range, such as 9223372036854775808. This throws, while
    // an unknown id is answered with 404.
    if (!ok)
        throw FormatError(QStringLiteral("Track id out of range"));
    if (!m_cache)
        return notFound();
    const std::optional<CacheEntry> entry = m_cache->entry(id);
    if (!entry)
        return notFound();
    // Only a file inside the cache's own folder is ever served, whatever
    // the index names.
    const QFileInfo file(m_cache->fileFor(*entry));
    // Canonical paths have links and ".." resolved and are empty when nothing exists there. The
    // slash added to the root matters: with root "/data/cache", the file "/data/cache2/a" would
    // otherwise match.
    const QString root = QDir(m_cache->root()).canonicalPath();
    const QString path = file.canonicalFilePath();
    if (path.isEmpty() || root.isEmpty() || !path.startsWith(root + QLatin1Char('/')) || !file.isFile())
        return notFound();
    HttpStreamReply reply;
    reply.status = 200;
    // Title and artist are percent-encoded because they go into header lines: a line break becomes
    // %0A and cannot begin a new header, and letters outside ASCII become plain ASCII.
    reply.headers = "X-CLM-Track-Id: " + QByteArray::number(entry->id) + "\r\nX-CLM-Kind: " + cacheKindName(entry->kind).toLatin1()
        + "\r\nX-CLM-Title: " + componentEncoded(entry->title) + "\r\nX-CLM-Artist: " + componentEncoded(entry->artistName)
        + "\r\ncontent-type: audio/mpeg\r\n";
    reply.filePath = path;
    reply.length = file.size();
    return reply;
}
