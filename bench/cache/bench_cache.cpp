// Prints the cache's figures: index load and save with 20,000 entries, and the
// throughput of a full-copy download from a loopback server next to a plain
// copy of the same file on disk. Each figure is the median of several runs.
#include "domain/cache/cache_entry.h"
#include "domain/cache/smart_cache.h"
#include "fake_backend.h"
#include "platform/json.h"
#include "platform/network_access.h"
#include "platform/platform_dirs.h"
#include "bench_figures.h"
#include "run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>

using BenchFigures::median;

namespace {
// Measures SmartCache in two independent parts under one temporary root and prints both to a
// shared text stream. The index part writes an index and stub files by hand, lets a cache start on
// them, then times loads and saves in turns. The throughput part serves one generated file from a
// second thread and alternates a disk copy, a download into the cache and a bare GET. Between the
// two, main() deletes the cache folder, so the downloads don't start with the prepared entries.
constexpr int kEntries = 20000;
constexpr int kRuns = 7;
constexpr int kThroughputRuns = 9;
constexpr qint64 kFileBytes = 256LL * 1024 * 1024;

// Prepares the folder directly instead of filling a cache through downloads. If init() doesn't end
// with the expected number of songs, the function returns early, so no figures are printed for a
// smaller index.
void indexFigures(QTextStream &out)
{
    const QString root = PlatformDirs::documents() + QStringLiteral("/clm_cache");
    QDir().mkpath(root + QStringLiteral("/full"));
    QDir().mkpath(root + QStringLiteral("/intro"));
    JsonList list;
    for (int i = 1; i <= kEntries; ++i) {
        CacheEntry e;
        e.id = i;
        e.title = QStringLiteral("Track number %1 of the benchmark").arg(i);
        e.artistName = QStringLiteral("Benchmark Artist %1").arg(i % 97);
        e.audioUrl = QStringLiteral("/media/audio/%1.mp3").arg(i);
        e.kind = i % 5 ? CacheKind::full : CacheKind::intro;
        e.bytes = 4000000 + i;
        e.fileName = QStringLiteral("%1.mp3").arg(i);
        e.coverUrl = QStringLiteral("/media/covers/%1.png").arg(i % 50);
        e.listenCount = i % 13;
        e.lastPlayedMs = 1700000000000LL + i;
        e.cachedAtMs = 1700000000000LL + i;
        e.source = i % 3 ? QStringLiteral("download") : QStringLiteral("stream");
        e.durationSec = 180 + i % 60;
        // The entry claims 4,000,000 + i bytes, but the stub holds just three. Its folder comes
        // from cacheKindName(), so the two folders made above have to carry the names that
        // function returns.
        QFile f(root + QLatin1Char('/') + cacheKindName(e.kind) + QLatin1Char('/') + e.fileName);
        f.open(QIODevice::WriteOnly);
        f.write("ID3");
        list.append(e.toJson());
    }
    JsonMap doc;
    // 2^50 bytes, far above the roughly 80.2 GB the entries' sizes add up to, so the budget gives
    // no reason to drop entries and upset the count. The LL is needed: shifting a 32-bit int by 50
    // is undefined.
    doc.insert(QStringLiteral("budgetBytes"), 1LL << 50);
    doc.insert(QStringLiteral("hits"), 0);
    doc.insert(QStringLiteral("misses"), 0);
    doc.insert(QStringLiteral("entries"), list);
    QFile index(root + QStringLiteral("/index.json"));
    index.open(QIODevice::WriteOnly);
    index.write(Json::write(doc));
    index.close();
    const qint64 indexBytes = index.size();

    SmartCache cache;
    QElapsedTimer timer;
    timer.start();
    // Timed once, not as a median. This cache stays alive and supplies the entries for the save
    // runs below.
    runTask(cache.init());
    const double initMs = timer.nsecsElapsed() / 1e6;
    if (cache.songCount() != kEntries) {
        out << "index: expected " << kEntries << " entries, loaded " << cache.songCount() << "\n";
        return;
    }
    QList<double> loads, saves;
    for (int r = 0; r < kRuns; ++r) {
        {
            // A load at start: into an empty cache.
            SmartCache fresh;
            timer.restart();
            fresh.loadIndex();
            loads << timer.nsecsElapsed() / 1e6;
            if (fresh.songCount() != kEntries)
                out << "index: loaded " << fresh.songCount() << " entries\n";
        }
        // The fresh cache was destroyed at the end of its block, so its teardown counts towards
        // neither the load nor the save.
        timer.restart();
        runTask(cache.saveIndex());
        saves << timer.nsecsElapsed() / 1e6;
    }
    out << "index with " << kEntries << " entries (" << QString::number(indexBytes / 1048576.0, 'f', 1) << " MiB):\n";
    out << "  load  median " << QString::number(median(loads), 'f', 1) << " ms  (runs: " << BenchFigures::runList(loads, 1) << ")\n";
    out << "  save  median " << QString::number(median(saves), 'f', 1) << " ms  (runs: " << BenchFigures::runList(saves, 1) << ")\n";
    out << "  first start (load, folder check, budget run, save): " << QString::number(initMs, 'f', 1) << " ms\n";
    out.flush();
}

void throughputFigures(QTextStream &out, const QString &workDir)
{
    const QString source = workDir + QStringLiteral("/source.mp3");
    {
        QFile f(source);
        f.open(QIODevice::WriteOnly);
        QByteArray chunk(1024 * 1024, Qt::Uninitialized);
        // The fixed seed gives the same bytes each time. fillRange() counts 32-bit words, hence
        // 1,048,576 / 4 = 262,144.
        QRandomGenerator rng(42);
        rng.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        chunk.replace(0, 3, "ID3");
        for (qint64 written = 0; written < kFileBytes; written += chunk.size()) {
            f.write(chunk);
            chunk[0] = 'x'; // only the first chunk carries the signature
        }
    }

    // The server runs on a thread of its own, as a real one is another
    // machine (or at least another process).
    QThread serverThread;
    auto *server = new FakeBackend();
    server->on(QStringLiteral("GET"), QStringLiteral("/audio/1.mp3"), FakeResponse::file(source, "audio/mpeg"));
    server->moveToThread(&serverThread);
    serverThread.start();
    // Runs start() on the server's own thread, which needs that thread's event loop, so
    // serverThread.start() comes first. The call blocks until start() has returned; only then is
    // baseUrl() read.
    QMetaObject::invokeMethod(server, [server]() { server->start(); }, Qt::BlockingQueuedConnection);
    const QString base = server->baseUrl();

    SmartCache cache;
    runTask(cache.init());
    runTask(cache.setBudgetMb(4096));
    Track track;
    track.id = 1;
    track.title = QStringLiteral("Benchmark");
    track.audioUrl = QStringLiteral("/audio/1.mp3");

    // A plain copy of the same file on disk, in 1 MiB steps.
    const QString copyPath = workDir + QStringLiteral("/copy.mp3");
    auto copyOnce = [&]() {
        QFile::remove(copyPath);
        QElapsedTimer timer;
        timer.start();
        QFile in(source), outFile(copyPath);
        in.open(QIODevice::ReadOnly);
        outFile.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
        QByteArray buffer(1024 * 1024, Qt::Uninitialized);
        qint64 n;
        while ((n = in.read(buffer.data(), buffer.size())) > 0)
            outFile.write(buffer.constData(), n);
        outFile.close();
        return (kFileBytes / 1048576.0) / (timer.nsecsElapsed() / 1e9);
    };
    auto downloadOnce = [&]() -> double {
        // Drops the previous round's entry before the clock starts; with it still cached,
        // cacheFull() could answer without a transfer.
        runTask(cache.remove(1));
        QElapsedTimer timer;
        timer.start();
        const std::optional<CacheEntry> e = runTask(cache.cacheFull(track, base + track.audioUrl, QStringLiteral("download")));
        const double seconds = timer.nsecsElapsed() / 1e9;
        // A failed or short download counts as 0 MiB/s and stays in the list, so it shows up among
        // the printed runs.
        return e && e->bytes == kFileBytes ? (kFileBytes / 1048576.0) / seconds : 0.0;
    };

    // For comparison: the same GET with its body read and dropped, which is
    // the most any download through the HTTP client can reach here.
    auto receiveOnce = [&]() -> double {
        NetworkAccess network;
        QElapsedTimer timer;
        timer.start();
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(base + track.audioUrl)));
        // Caps what the reply holds at 4 MiB. More is taken from the connection only as this
        // buffer is read, so drain() has to empty it on readyRead or the transfer stalls.
        reply->setReadBufferSize(4 * 1024 * 1024);
        QByteArray buffer(1024 * 1024, Qt::Uninitialized);
        qint64 received = 0;
        auto drain = [&]() {
            qint64 n;
            while ((n = reply->read(buffer.data(), buffer.size())) > 0)
                received += n;
        };
        QObject::connect(reply, &QNetworkReply::readyRead, drain);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        // Picks up bytes still buffered when finished arrives; without them the total would fall
        // short and the result would be 0.
        drain();
        delete reply;
        return received == kFileBytes ? (kFileBytes / 1048576.0) / (timer.nsecsElapsed() / 1e9) : 0.0;
    };

    // One warm-up of each, then copies and downloads in turns, so that both
    // see the same load of the machine.
    copyOnce();
    downloadOnce();
    receiveOnce();
    QList<double> copies, downloads, receives, ratios;
    for (int r = 0; r < kThroughputRuns; ++r) {
        copies << copyOnce();
        downloads << downloadOnce();
        receives << receiveOnce();
        // Sets each download against the copy made just before it: 600 MiB/s after a copy at 800
        // gives 75 %. The median of these pairs can differ from the quotient of the two medians.
        ratios << 100.0 * downloads.last() / copies.last();
    }
    QFile::remove(copyPath);
    // The order matters. The server is deleted on its own thread while that event loop still runs;
    // then the loop is told to quit and waited for, since destroying a running QThread aborts the
    // program.
    QMetaObject::invokeMethod(server, [server]() { delete server; }, Qt::BlockingQueuedConnection);
    serverThread.quit();
    serverThread.wait();
    const double copy = median(copies);
    const double download = median(downloads);
    out << "full copy of " << kFileBytes / 1048576 << " MiB:\n";
    out << "  disk copy          median " << QString::number(copy, 'f', 0) << " MiB/s  (runs: " << BenchFigures::runList(copies, 0) << ")\n";
    out << "  loopback download  median " << QString::number(download, 'f', 0) << " MiB/s  (runs: " << BenchFigures::runList(downloads, 0) << ")\n";
    out << "  download / copy    median " << QString::number(median(ratios), 'f', 0) << " %  (pairs: " << BenchFigures::runList(ratios, 0) << ")\n";
    out << "  receive only       median " << QString::number(median(receives), 'f', 0) << " MiB/s  (the same GET, body dropped: runs: "
        << BenchFigures::runList(receives, 0) << ")\n";
    out.flush();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    // Set before either part asks for documents(), so the files land in the temporary folder,
    // which goes away with dir.
    PlatformDirs::setRoot(dir.path());
    const QStringList args = app.arguments();
    // --index or --download runs only that part.
    if (!args.contains(QStringLiteral("--download")))
        indexFigures(out);
    QDir(PlatformDirs::documents() + QStringLiteral("/clm_cache")).removeRecursively();
    // With both options given, each part is skipped and no figures are printed.
    if (!args.contains(QStringLiteral("--index")))
        throughputFigures(out, dir.path());
    return 0;
}
