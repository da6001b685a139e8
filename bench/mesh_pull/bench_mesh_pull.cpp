// Prints the loopback throughput of pulling a 50 MiB track from a peer into
// the cache, and the resident memory before the first pull and after the
// last (the body goes to disk as it arrives, so it stays flat). The peer is
// a second mesh in the same process and on the same thread, so one core
// serves and pulls; each figure is the median of several runs, printed
// beside the target.
#include "domain/cache/cache_entry.h"
#include "domain/cache/smart_cache.h"
#include "domain/mesh/mesh_network.h"
#include "platform/errors.h"
#include "platform/platform_dirs.h"
#include "bench_figures.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QTcpServer>
#include <QUdpSocket>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <optional>

using BenchFigures::median;

namespace {
constexpr qint64 kFileBytes = 50LL * 1024 * 1024;
constexpr qint64 kTrackId = 42;
constexpr int kRuns = 9;
constexpr double kTargetMBps = 250;

// A port nothing listens on now.
template<typename Socket>
quint16 freePort()
{
    Socket socket;
    if constexpr (std::is_same_v<Socket, QTcpServer>) {
        socket.listen(QHostAddress::AnyIPv4, 0);
        return socket.serverPort();
    } else {
        socket.bind(QHostAddress::AnyIPv4, 0);
        return socket.localPort();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    PlatformDirs::setRoot(dir.path());

    // The peer: a second mesh with a cache of its own (under its own home)
    // holding the 50 MiB track, random bytes behind an audio signature.
    const QString peerHome = dir.filePath(QStringLiteral("peer"));
    QDir().mkpath(peerHome);
    PlatformDirs::setRoot(peerHome);
    SmartCache peerCache;
    runTask(peerCache.init());
    runTask(peerCache.setBudgetMb(1024));
    PlatformDirs::setRoot(dir.path());
    {
        QByteArray body(kFileBytes, Qt::Uninitialized);
        QRandomGenerator rng(7);
        rng.fillRange(reinterpret_cast<quint32 *>(body.data()), body.size() / 4);
        body.replace(0, 3, "ID3");
        Track track;
        track.id = kTrackId;
        track.title = QStringLiteral("Benchmark");
        track.artistName = QStringLiteral("Bench");
        track.audioUrl = QStringLiteral("/bench.mp3");
        runTask(peerCache.putBytes(body, CacheKind::full, QStringLiteral("download"), track));
    }
    MeshNetwork::Endpoints endpoints;
    endpoints.httpPort = freePort<QTcpServer>();
    endpoints.udpPort = freePort<QUdpSocket>();
    endpoints.broadcast = QHostAddress(QStringLiteral("127.255.255.255"));
    MeshNetwork peerMesh(&peerCache, QStringLiteral("bench-b"), QStringLiteral("Bench B"), endpoints);
    try {
        runTask(peerMesh.start());
    } catch (const std::exception &error) {
        out << "the peer did not start: " << errorText(error) << "\n";
        return 1;
    }
    const quint16 port = peerMesh.httpPort();

    SmartCache cache;
    runTask(cache.init());
    runTask(cache.setBudgetMb(1024));
    MeshNetwork mesh(&cache, QStringLiteral("bench-a"), QStringLiteral("Bench A"));
    MeshPeer peer;
    peer.deviceId = QStringLiteral("bench-b");
    peer.displayName = QStringLiteral("Bench B");
    peer.address = QStringLiteral("127.0.0.1");
    peer.port = port;
    MeshTrackOffer offer;
    offer.id = kTrackId;
    offer.title = QStringLiteral("Benchmark");
    offer.artistName = QStringLiteral("Bench");
    offer.bytes = kFileBytes;

    auto pullOnce = [&]() -> double {
        runTask(cache.remove(kTrackId));
        QElapsedTimer timer;
        timer.start();
        try {
            const std::optional<CacheEntry> e = runTask(mesh.pullTrack(peer, offer));
            const double seconds = timer.nsecsElapsed() / 1e9;
            return e && e->bytes == kFileBytes ? kFileBytes / 1e6 / seconds : 0.0;
        } catch (const std::exception &error) {
            out << "pull failed: " << errorText(error) << "\n";
            return 0.0;
        }
    };

    const double rssStart = BenchFigures::rssMiB();
    pullOnce(); // warm-up
    const double rssBefore = BenchFigures::rssMiB();
    QList<double> runs;
    for (int r = 0; r < kRuns; ++r)
        runs << pullOnce();
    const double rssAfter = BenchFigures::rssMiB();

    const double m = median(runs);
    out << "mesh pull, loopback, 50 MiB track into the cache (MB = 10^6 bytes):\n";
    out << "  median " << QString::number(m, 'f', 0) << " MB/s   target >= " << kTargetMBps
        << " MB/s: " << (m >= kTargetMBps ? "met" : "NOT MET") << "   (runs: " << BenchFigures::runList(runs) << ")\n";
    out << "  resident memory: " << QString::number(rssStart, 'f', 0) << " MiB before the first pull, "
        << QString::number(rssBefore, 'f', 0) << " MiB after the warm-up pull, " << QString::number(rssAfter, 'f', 0)
        << " MiB after (peak " << QString::number(BenchFigures::peakRssMiB(), 'f', 0) << " MiB)\n";
    return 0;
}
