// The LAN mesh on loopback: two devices hear each other through broadcast
// beacons and pull a track; what a beacon reader accepts; pruning on the
// manual clock; stopping frees the ports; what the HTTP server answers to
// catalogue and track paths; a cache too large for one beacon; the offline
// state when a port is taken.
#include "domain/api/api_client.h"
#include "domain/mesh/mesh_beacon.h"
#include "domain/mesh/mesh_network.h"
#include "raw_http_client.h"
#include "../cache/smart_cache_fixture.h"
#include "state/offline_state.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

using namespace cache_test;

namespace {
const QHostAddress kLoopbackBroadcast(QStringLiteral("127.255.255.255"));

// Port 0 lets the system choose a free port. The probe closes on return, which it must, since the
// mesh binds the number itself; until then the number is known but not held. Gives 0 if listening
// fails.
quint16 freeTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, 0) ? probe.serverPort() : 0;
}

// Works like freeTcpPort() but for UDP, whose port numbers are separate from those of TCP. A
// result of 0 means that no port could be bound, and init() stops the test on it.
quint16 freeUdpPort()
{
    QUdpSocket probe;
    return probe.bind(QHostAddress::AnyIPv4, 0) ? probe.localPort() : 0;
}

// JSON written with single quotes, for legibility.
QByteArray j(const char *text)
{
    // Each single quote becomes a double one, so a value passed through here cannot contain an
    // apostrophe.
    return QByteArray(text).replace('\'', '"');
}

// Takes the fixture's track and replaces only the title and the artist; the other fields stay as
// track() set them.
Track titled(qint64 id, const QString &title, const QString &artist)
{
    Track t = track(id);
    t.title = title;
    t.artistName = artist;
    return t;
}

// One device: its own cache folder and its mesh.
struct Device {
    // The order of the members matters: they are destroyed from last to first. The mesh goes
    // before the cache it points to, and the cache before the folder that holds its files.
    QTemporaryDir home;
    std::unique_ptr<SmartCache> cache;
    std::unique_ptr<MeshNetwork> mesh;
};

// Makes one GET on a connection of its own. An empty result means that there was no reply to
// judge, so callers check it before they look at the status.
std::optional<RawHttpClient::Reply> fetch(quint16 port, const QByteArray &target)
{
    RawHttpClient client;
    if (!client.connectTo(port))
        return std::nullopt;
    client.send(RawHttpClient::request("GET", target));
    return client.read();
}
} // namespace

// Each test gets a new environment, manual clock and UDP port. Devices made by device() share that
// UDP port, which is how they hear each other, while each serves HTTP on its own port.
class TestMesh : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    // Beacons and pruning follow this clock and move only when a test advances it. Sockets run in
    // real time, so their results are awaited with QTRY_COMPARE.
    std::unique_ptr<ManualScheduler> clock;
    quint16 udpPort = 0;

    // Builds a device with a ready cache and a mesh that is not started yet, so a test can fill
    // the cache before the first beacon goes out. The mesh keeps to the cache of the same Device.
    std::unique_ptr<Device> device(const QString &id, const QString &name)
    {
        auto d = std::make_unique<Device>();
        // Each device keeps its cache under a home of its own.
        PlatformDirs::setRoot(d->home.path());
        d->cache = std::make_unique<SmartCache>();
        finish(d->cache->init());
        // The root is shared by the whole process. It goes back only after the cache's init has
        // finished, because init must still find the device's own home.
        PlatformDirs::setRoot(env->root());
        MeshNetwork::Endpoints endpoints;
        // Both devices run on one machine, so two HTTP servers need two ports. The UDP port is the
        // opposite case: it must be the same for all, or a beacon would miss the other device.
        endpoints.httpPort = freeTcpPort();
        endpoints.udpPort = udpPort;
        endpoints.broadcast = kLoopbackBroadcast;
        d->mesh = std::make_unique<MeshNetwork>(d->cache.get(), id, name, endpoints);
        return d;
    }

    // Keeps the order of peers(), so comparing with a list also checks the order in which the
    // peers stand.
    static QStringList peerIds(const MeshNetwork &mesh)
    {
        QStringList ids;
        for (const MeshPeer &p : mesh.peers())
            ids << p.deviceId;
        return ids;
    }

private Q_SLOTS:
    // The clock has to be there before a test makes its first mesh. Nothing of the mesh is created
    // here, since the tests differ in how many devices they need.
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        udpPort = freeUdpPort();
        QVERIFY(udpPort != 0);
    }

    // Devices are local to the tests and are gone by now. The clock and the environment then go in
    // the reverse order of their creation.
    void cleanup()
    {
        clock.reset();
        env.reset();
    }

    // Both listen on one UDP port; the loopback broadcast reaches each.
    // Within one announce period each lists the other (never itself), with
    // its address, HTTP port and offers; a wave beacon comes through; the
    // second pulls the first's track; a silent device is pruned between 12
    // and 17 s after its last beacon; stop reports the empty list and frees
    // the ports.
    void twoDevicesMeetPullAndPart()
    {
        // Neither device is started yet, so both caches are complete before any announcement.
        auto a = device("dev-a", "Alpha");
        auto b = device("dev-b", "Beta");
        const QByteArray audio = audioBytes(300000);
        // Stored before a starts, so that its beacons carry this offer. The id 7, the kind and the
        // size come back below in b's view of a.
        finish(a->cache->putBytes(audio, CacheKind::intro, "download", titled(7, "Song 7", "Artist")));

        finish(a->mesh->start());
        finish(b->mesh->start());
        QVERIFY(a->mesh->running() && b->mesh->running());
        // a started before b listened: its next periodic beacon reaches b.
        clock->advance(MeshNetwork::kAnnounceMs);
        QTRY_COMPARE(peerIds(*b->mesh), QStringList{"dev-a"});
        QTRY_COMPARE(peerIds(*a->mesh), QStringList{"dev-b"});

        // A copy, so the address, port and offer stay usable for the pull whatever happens to b's
        // list.
        const MeshPeer peerA = b->mesh->peers().first();
        QCOMPARE(peerA.displayName, QStringLiteral("Alpha"));
        QCOMPARE(peerA.address, QStringLiteral("127.0.0.1"));
        QCOMPARE(peerA.port, a->mesh->httpPort());
        QCOMPARE(peerA.tracks.size(), 1);
        QCOMPARE(peerA.tracks.first().id, qint64(7));
        QCOMPARE(peerA.tracks.first().kind, QStringLiteral("intro"));
        QCOMPARE(peerA.tracks.first().bytes, qint64(audio.size()));

        // The spy is attached before the wave beacon is set, or the signal could be missed. The
        // clock is not advanced here, so the beacon has to go out at once and not with the next
        // announce period.
        QSignalSpy waves(b->mesh.get(), &MeshNetwork::waveBeaconHeard);
        a->mesh->setWaveBeacon(QStringLiteral("wave-1"));
        QTRY_COMPARE(waves.size(), 1);
        QCOMPARE(waves.first().first().toString(), QStringLiteral("wave-1"));

        // Uses only what b learned from the beacon: the address and port to connect to and the
        // offer to ask for. The stored entry then names the sending device in its source.
        const std::optional<CacheEntry> pulled = finish(b->mesh->pullTrack(peerA, peerA.tracks.first()));
        QVERIFY(pulled);
        QCOMPARE(pulled->source, QStringLiteral("mesh:dev-a"));
        QCOMPARE(pulled->kind, CacheKind::intro);
        QCOMPARE(readFile(b->cache->fileFor(*pulled)), audio);

        // a goes silent; b's prune runs every 5 s.
        const quint16 httpA = a->mesh->httpPort();
        // The port was noted before this call because it is tried again further down. Stopping
        // also empties a's own list, although b is still running.
        finish(a->mesh->stop());
        QVERIFY(a->mesh->peers().isEmpty());
        // The starting point is b's own record of the last beacon, on the manual clock, and not
        // the moment at which a was stopped.
        const qint64 lastSeen = b->mesh->peers().first().lastSeenMs;
        qint64 goneAfter = -1;
        // Steps of one second, 20 at most, go past the 17 s limit. If b never drops the peer,
        // goneAfter stays at -1 and the check after the loop fails.
        for (int step = 0; step < 20 && goneAfter < 0; ++step) {
            clock->advance(1000);
            if (b->mesh->peers().isEmpty())
                goneAfter = clock->nowMs() - lastSeen;
        }
        // The upper bound is the 12 s a peer may stay silent plus one prune period of 5 s. A pass
        // at exactly 12 s may still keep the peer, and the next one at 17 s has to drop it.
        QVERIFY2(goneAfter > MeshNetwork::kPeerTtlMs && goneAfter <= 17000, qPrintable(QString::number(goneAfter)));

        const quint16 httpB = b->mesh->httpPort();
        // b's list is already empty at this point, since its only peer was pruned. Stopping must
        // still report the empty list, and exactly once.
        QSignalSpy lists(b->mesh.get(), &MeshNetwork::peersChanged);
        finish(b->mesh->stop());
        QCOMPARE(lists.size(), 1);
        QVERIFY(lists.first().first().value<QList<MeshPeer>>().isEmpty());
        QVERIFY(!b->mesh->running());
        // A server can listen on a port only if the old one has let go of it. The probe is closed
        // at the end of each round, so b's port is free for the restart below.
        for (quint16 port : {httpA, httpB}) {
            QTcpServer again;
            QVERIFY2(again.listen(QHostAddress::AnyIPv4, port), qPrintable(again.errorString()));
        }
        QUdpSocket udp;
        QVERIFY2(udp.bind(QHostAddress::AnyIPv4, udpPort), qPrintable(udp.errorString()));
        // Without this close the probe would still hold the port when b starts again.
        udp.close();

        // The same object starts again.
        finish(b->mesh->start());
        QVERIFY(b->mesh->running());
        finish(b->mesh->dispose());
    }

    // The wave column is checked for each row. The name, port and offers columns matter only where
    // a peer is expected; in the other rows they are fillers.
    void beaconReading_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<bool>("peer");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("offers");
        QTest::addColumn<QString>("wave");

        // The size is a real number on purpose: 12.9 has to be read as 12, cut off and not
        // rounded. beaconReading() checks this for the row "full".
        const QByteArray offer = j("{'id':5,'title':'T','artistName':'A','kind':'intro','bytes':12.9}");
        QTest::newRow("full") << QByteArray(j("{'magic':'CLM1','deviceId':'x','displayName':'Phone','port':4000,'tracks':[") + offer + "]}")
                              << true << "Phone" << 4000 << 1 << "";
        // The magic and the device id are enough for a peer. A missing name becomes "Peer", a
        // missing port 3848, and missing tracks an empty list.
        QTest::newRow("defaults") << QByteArray(j("{'magic':'CLM1','deviceId':'x'}")) << true << "Peer" << 3848 << 0 << "";
        QTest::newRow("real port truncated") << QByteArray(j("{'magic':'CLM1','deviceId':'x','port':4001.7}")) << true << "Peer" << 4001 << 0 << "";
        // An offer needs only its id. The values filled in for the rest are compared in
        // beaconReading().
        QTest::newRow("offer defaults") << QByteArray(j("{'magic':'CLM1','deviceId':'x','tracks':[{'id':3}]}")) << true << "Peer" << 3848 << 1 << "";
        QTest::newRow("wave") << QByteArray(j("{'magic':'CLM1','deviceId':'x','waveBeacon':'w'}")) << true << "Peer" << 3848 << 0 << "w";
        QTest::newRow("empty wave") << QByteArray(j("{'magic':'CLM1','deviceId':'x','waveBeacon':''}")) << true << "Peer" << 3848 << 0 << "";
        // The wave beacon does not depend on the tracks: an offer without an id costs the peer,
        // yet the wave "w" is still handed over.
        QTest::newRow("wave, tracks malformed") << QByteArray(j("{'magic':'CLM1','deviceId':'x','waveBeacon':'w','tracks':[{'title':'no id'}]}"))
                                                << false << "" << 0 << 0 << "w";
        QTest::newRow("wave, tracks not a list") << QByteArray(j("{'magic':'CLM1','deviceId':'x','waveBeacon':'w','tracks':{}}")) << false << ""
                                                 << 0 << 0 << "w";
        // This datagram carries a wave beacon that must not come out. Unlike malformed tracks, a
        // wrong magic, a missing device id or the reader's own id discards the whole beacon, wave
        // included.
        QTest::newRow("wrong magic") << QByteArray(j("{'magic':'CLM2','deviceId':'x','waveBeacon':'w'}")) << false << "" << 0 << 0 << "";
        QTest::newRow("no magic") << QByteArray(j("{'deviceId':'x'}")) << false << "" << 0 << 0 << "";
        QTest::newRow("no device id") << QByteArray(j("{'magic':'CLM1','waveBeacon':'w'}")) << false << "" << 0 << 0 << "";
        QTest::newRow("numeric device id") << QByteArray(j("{'magic':'CLM1','deviceId':7}")) << false << "" << 0 << 0 << "";
        // A device hears its own broadcasts. The reader is called with the id "me", so this beacon
        // counts as its own and gives neither peer nor wave.
        QTest::newRow("own id") << QByteArray(j("{'magic':'CLM1','deviceId':'me','waveBeacon':'w'}")) << false << "" << 0 << 0 << "";
        // A default is only for a missing field. A field that is present with the wrong type loses
        // the peer, here and in the rows below.
        QTest::newRow("numeric name") << QByteArray(j("{'magic':'CLM1','deviceId':'x','displayName':5}")) << false << "" << 0 << 0 << "";
        QTest::newRow("text port") << QByteArray(j("{'magic':'CLM1','deviceId':'x','port':'80'}")) << false << "" << 0 << 0 << "";
        // Ports end at 65535. Forced into 16 bits, 70000 would turn into 4464 and look valid, so
        // the range has to be checked before the conversion.
        QTest::newRow("port out of range") << QByteArray(j("{'magic':'CLM1','deviceId':'x','port':70000}")) << false << "" << 0 << 0 << "";
        // One bad offer refuses the whole peer; it is not just left out of the list.
        QTest::newRow("numeric title") << QByteArray(j("{'magic':'CLM1','deviceId':'x','tracks':[{'id':1,'title':9}]}")) << false << "" << 0 << 0
                                       << "";
        QTest::newRow("text id") << QByteArray(j("{'magic':'CLM1','deviceId':'x','tracks':[{'id':'1'}]}")) << false << "" << 0 << 0 << "";
        QTest::newRow("text bytes") << QByteArray(j("{'magic':'CLM1','deviceId':'x','tracks':[{'id':1,'bytes':'9'}]}")) << false << "" << 0 << 0
                                    << "";
        QTest::newRow("offer not a map") << QByteArray(j("{'magic':'CLM1','deviceId':'x','tracks':[1]}")) << false << "" << 0 << 0 << "";
        QTest::newRow("numeric wave") << QByteArray(j("{'magic':'CLM1','deviceId':'x','waveBeacon':1}")) << false << "" << 0 << 0 << "";
        // The beacon inside is good, but the outermost value has to be an object.
        QTest::newRow("list") << QByteArray(j("[{'magic':'CLM1','deviceId':'x'}]")) << false << "" << 0 << 0 << "";
        QTest::newRow("bad json") << QByteArray(j("{'magic':'CLM1','deviceId':'x'")) << false << "" << 0 << 0 << "";
        // The byte 0xff never occurs in valid UTF-8. The text is otherwise a complete beacon, so
        // the encoding alone is the reason to refuse it.
        QTest::newRow("bad utf-8") << QByteArray("{\"magic\":\"CLM1\",\"deviceId\":\"x\xff\"}") << false << "" << 0 << 0 << "";
        QTest::newRow("empty") << QByteArray() << false << "" << 0 << 0 << "";
        // The name alone is as long as the limit, so the datagram exceeds it although its JSON is
        // well formed.
        QByteArray oversize = j("{'magic':'CLM1','deviceId':'x','displayName':'") + QByteArray(MeshBeacon::kMaxDatagramBytes, 'n') + "\"}";
        QTest::newRow("oversize") << oversize << false << "" << 0 << 0 << "";
    }

    void beaconReading()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(bool, peer);
        QFETCH(QString, name);
        QFETCH(int, port);
        QFETCH(int, offers);
        QFETCH(QString, wave);

        const MeshBeaconReading reading = MeshBeacon::read(datagram, QStringLiteral("me"));
        // Checked before the peer, because a wave beacon may come without one. A missing wave and
        // an empty one look the same here.
        QCOMPARE(reading.waveBeacon.value_or(QString()), wave);
        QCOMPARE(bool(reading.peer), peer);
        if (!peer)
            return;
        QCOMPARE(reading.peer->deviceId, QStringLiteral("x"));
        QCOMPARE(reading.peer->displayName, name);
        QCOMPARE(int(reading.peer->port), port);
        QCOMPARE(reading.peer->tracks.size(), offers);
        if (QTest::currentDataTag() == QByteArray("full")) {
            const MeshTrackOffer o = reading.peer->tracks.first();
            QCOMPARE(o.id, qint64(5));
            QCOMPARE(o.title, QStringLiteral("T"));
            QCOMPARE(o.artistName, QStringLiteral("A"));
            QCOMPARE(o.kind, QStringLiteral("intro"));
            QCOMPARE(o.bytes, qint64(12));
        }
        // The extra parentheses keep the commas between the braces from being taken as separators
        // of the macro's arguments.
        if (QTest::currentDataTag() == QByteArray("offer defaults"))
            QCOMPARE(reading.peer->tracks.first(), (MeshTrackOffer{3, {}, {}, QStringLiteral("full"), 0}));
    }

    // Through the socket: a malformed beacon leaves the list as it was but
    // still hands over its wave beacon; a later good one from the same
    // device is listed, and a newer one replaces it in place.
    void beaconsThroughTheSocket()
    {
        auto d = device("me", "Me");
        finish(d->mesh->start());
        QSignalSpy waves(d->mesh.get(), &MeshNetwork::waveBeaconHeard);
        QUdpSocket sender;
        const auto send = [&](const QByteArray &datagram) {
            sender.writeDatagram(datagram, QHostAddress::LocalHost, udpPort);
        };
        send(j("{'magic':'CLM1','deviceId':'p1','displayName':'One'}"));
        QTRY_COMPARE(peerIds(*d->mesh), QStringList{"p1"});
        send(j("{'magic':'CLM1','deviceId':'p2','waveBeacon':'w2','tracks':[{'id':'bad'}]}"));
        // This one serves as a marker: it follows p2 through the same socket, so once p3 is
        // listed, p2 has been read as well and its absence from the list means something.
        send(j("{'magic':'CLM1','deviceId':'p3'}"));
        QTRY_COMPARE(peerIds(*d->mesh), (QStringList{"p1", "p3"}));
        QCOMPARE(waves.size(), 1);
        QCOMPARE(waves.first().first().toString(), QStringLiteral("w2"));
        send(j("{'magic':'CLM1','deviceId':'p1','displayName':'Renamed','tracks':[{'id':4}]}"));
        // The list has the same ids before and after, so the wait is for the new name. p1 must
        // keep the first place and now have one offer, where its first beacon had none.
        QTRY_COMPARE(d->mesh->peers().first().displayName, QStringLiteral("Renamed"));
        QCOMPARE(peerIds(*d->mesh), (QStringList{"p1", "p3"}));
        QCOMPARE(d->mesh->peers().first().tracks.size(), 1);
        finish(d->mesh->dispose());
    }

    // The ids refer to what serving() puts in the cache: 7 is stored with its file, 8 was never
    // stored, and 9 has an entry whose file is deleted.
    void serving_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("status");
        QTest::newRow("cached") << QByteArray("/clm/mesh/track/7") << 200;
        QTest::newRow("not cached") << QByteArray("/clm/mesh/track/8") << 404;
        QTest::newRow("file deleted") << QByteArray("/clm/mesh/track/9") << 404;
        QTest::newRow("letters") << QByteArray("/clm/mesh/track/abc") << 404;
        // The whole last segment has to be digits. Reading only the leading number would serve
        // track 7 here.
        QTest::newRow("digits then letters") << QByteArray("/clm/mesh/track/7x") << 404;
        QTest::newRow("signed") << QByteArray("/clm/mesh/track/-7") << 404;
        QTest::newRow("no id") << QByteArray("/clm/mesh/track/") << 404;
        QTest::newRow("trailing slash") << QByteArray("/clm/mesh/track/7/") << 404;
        QTest::newRow("traversal") << QByteArray("/clm/mesh/track/../../x") << 404;
        QTest::newRow("encoded traversal") << QByteArray("/clm/mesh/track/%2e%2e%2f%2e%2e%2fx") << 404;
        // An encoded digit is the digit itself.
        QTest::newRow("encoded digit") << QByteArray("/clm/mesh/track/%37") << 200;
        // It is made of digits only, so it matches the track path, but a signed 64-bit number has
        // at most 19 digits. The failed conversion is answered with 500, not 404.
        QTest::newRow("huge id") << QByteArray("/clm/mesh/track/99999999999999999999999999") << 500;
        QTest::newRow("other path") << QByteArray("/clm/mesh") << 404;
        QTest::newRow("catalog with suffix") << QByteArray("/clm/mesh/catalog/x") << 404;
    }

    // The HTTP server's answers to track paths; the served file's headers
    // and bytes.
    void serving()
    {
        QFETCH(QByteArray, target);
        QFETCH(int, status);
        auto d = device("me", "Me");
        // The odd 17 bytes make the last piece of the body a short one, so a server that sends
        // only full blocks would be caught.
        const QByteArray audio = audioBytes(3 * 1024 * 1024 + 17);
        finish(d->cache->putBytes(audio, CacheKind::full, "download", titled(7, "Rock & Roll (it's) é!", "A/B C")));
        const CacheEntry gone = finish(d->cache->putBytes(audioBytes(5000), CacheKind::full, "download", track(9)));
        // Deletes the file behind the cache's back. The entry was stored normally, so the server
        // is asked for a track that the cache had taken in.
        QVERIFY(QFile::remove(d->cache->fileFor(gone)));
        finish(d->mesh->start());

        const std::optional<RawHttpClient::Reply> reply = fetch(d->mesh->httpPort(), target);
        QVERIFY(reply);
        QCOMPARE(reply->status, status);
        if (status != 200) {
            QVERIFY(reply->body.isEmpty());
        } else {
            QCOMPARE(reply->header("x-clm-track-id"), QByteArray("7"));
            QCOMPARE(reply->header("x-clm-kind"), QByteArray("full"));
            // Header values are percent-encoded UTF-8: a space becomes %20, & becomes %26, and é,
            // two bytes long, becomes %C3%A9. The apostrophe, the parentheses and the exclamation
            // mark stay as they are.
            QCOMPARE(reply->header("x-clm-title"), QByteArray("Rock%20%26%20Roll%20(it's)%20%C3%A9!"));
            QCOMPARE(reply->header("x-clm-artist"), QByteArray("A%2FB%20C"));
            QCOMPARE(reply->header("content-type"), QByteArray("audio/mpeg"));
            QVERIFY(reply->body == audio);
        }
        finish(d->mesh->dispose());
    }

    void catalog()
    {
        auto d = device("me", "Me");
        // Track 2 goes in before track 1, so the expected reply shows that the catalogue is not
        // sorted by id.
        finish(d->cache->putBytes(audioBytes(4000), CacheKind::full, "download", track(2)));
        finish(d->cache->putBytes(audioBytes(3000), CacheKind::intro, "stream", track(1)));
        finish(d->mesh->start());
        const std::optional<RawHttpClient::Reply> reply = fetch(d->mesh->httpPort(), "/clm/mesh/catalog");
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QVERIFY(reply->header("content-type").startsWith("application/json"));
        // Compared byte for byte, so the order of the keys and the absence of spaces are part of
        // what is checked.
        QCOMPARE(reply->body, j("{'deviceId':'me','displayName':'Me','tracks':["
                                "{'id':2,'title':'Song 2','artistName':'Artist','kind':'full','bytes':4000},"
                                "{'id':1,'title':'Song 1','artistName':'Artist','kind':'intro','bytes':3000}]}"));
        finish(d->mesh->dispose());
    }

    // A cache whose offers do not fit one datagram announces the first ones
    // that do, and the beacon is readable as such.
    void bigCacheBeaconFits()
    {
        auto d = device("me", "Me");
        // With 250 tracks the titles alone come to 100,000 characters, more than the 65,507 bytes
        // that a UDP datagram over IPv4 can carry.
        const QString longTitle(400, QLatin1Char('t'));
        for (int id = 1; id <= 250; ++id)
            finish(d->cache->putBytes(audioBytes(100), CacheKind::full, "download", titled(id, longTitle, "Artist")));
        d->mesh->setWaveBeacon(QStringLiteral("wave"));
        const QByteArray sent = Json::write(d->mesh->beacon());
        QVERIFY2(sent.size() <= MeshBeacon::kMaxSentBytes, qPrintable(QString::number(sent.size())));
        // Read under another id, because a reader named "me" would drop the beacon as its own.
        const MeshBeaconReading reading = MeshBeacon::read(sent, QStringLiteral("other"));
        QVERIFY(reading.peer);
        QCOMPARE(reading.waveBeacon, std::optional<QString>(QStringLiteral("wave")));
        const QList<MeshTrackOffer> offers = reading.peer->tracks;
        QVERIFY(offers.size() > 100 && offers.size() < 250);
        // The offers must be an unbroken run from id 1 on: the list is cut at its end, and no
        // offer is skipped to fit in a later one.
        for (int i = 0; i < offers.size(); ++i)
            QCOMPARE(offers[i].id, qint64(i + 1));
        // One more offer would not have fitted.
        QVERIFY(sent.size() + Json::write(offers.first().toJson()).size() + 1 > MeshBeacon::kMaxSentBytes);
    }

    // A port already taken: start fails with the socket's error and leaves
    // nothing bound; the offline state stays off and says why.
    void portInUse()
    {
        QTcpServer taken;
        QVERIFY(taken.listen(QHostAddress::AnyIPv4, 0));
        // OfflineState is given no endpoints, so the ports and the broadcast address reach its
        // mesh through the environment.
        qputenv("CLM_MESH_HTTP_PORT", QByteArray::number(taken.serverPort()));
        qputenv("CLM_MESH_UDP_PORT", QByteArray::number(udpPort));
        qputenv("CLM_MESH_BROADCAST", "127.255.255.255");
        ApiClient api(QStringLiteral("http://127.0.0.1:9"));
        OfflineState state(&api);
        // The runner keeps the outcome of the task, so the expected error can be examined along
        // with the state it leaves.
        TaskRunner<void> run(state.toggleMesh(true));
        QVERIFY(run.wait(5000));
        QVERIFY(run.outcome().error);
        QVERIFY(!state.meshOn());
        QVERIFY2(state.status().value_or(QString()).startsWith(QStringLiteral("Mesh failed: ")), qPrintable(state.status().value_or("<none>")));
        QVERIFY(state.status()->contains(QStringLiteral("in use"), Qt::CaseInsensitive));
        // The variables belong to the whole process and would otherwise apply to meshes made
        // later.
        qunsetenv("CLM_MESH_HTTP_PORT");
        qunsetenv("CLM_MESH_UDP_PORT");
        qunsetenv("CLM_MESH_BROADCAST");

        // The UDP port is taken exclusively: the HTTP server bound first is closed again.
        QUdpSocket exclusive;
        // Without DontShareAddress the mesh might be able to bind the same port beside this
        // socket, and start would not fail.
        QVERIFY(exclusive.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
        MeshNetwork::Endpoints endpoints;
        endpoints.httpPort = freeTcpPort();
        endpoints.udpPort = exclusive.localPort();
        // No cache is needed: start has to fail at the UDP port, before any track is served.
        MeshNetwork mesh(nullptr, "me", "Me", endpoints);
        TaskRunner<void> failed(mesh.start());
        QVERIFY(failed.wait(5000));
        QVERIFY(failed.outcome().error);
        QVERIFY(!mesh.running());
        QTcpServer again;
        QVERIFY2(again.listen(QHostAddress::AnyIPv4, endpoints.httpPort), qPrintable(again.errorString()));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the code that moc generates for it has to
// be included at the end.
QTEST_MAIN(TestMesh)
#include "test_mesh.moc"
