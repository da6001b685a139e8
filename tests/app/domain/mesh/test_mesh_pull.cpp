/*
 * Pulls tracks from a peer whose HTTP server is played by the fake backend, and checks what ends
 * up in the cache. Each test sets the backend's answer first, then runs pullTrack() with a peer
 * and an offer, and finally looks at the outcome, the entries and the files. A pull can store the
 * track, end without a result or fail, and the last two must leave nothing behind. The mesh is
 * never started, since a pull needs only the cache and the peer's address.
 */
#include "../cache/smart_cache_fixture.h"

#include "domain/mesh/mesh_network.h"

#include <QElapsedTimer>

#include <functional>

#if defined(__SANITIZE_ADDRESS__)
// The address checker's allocator: empties its store of freed blocks.
extern "C" void __sanitizer_purge_allocator();
#endif

using namespace cache_test;

namespace {
// Resident memory of this process, from /proc. Under the address checker its
// store of freed blocks is emptied first: those blocks are not the pull's.
qint64 residentBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_purge_allocator();
#endif
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For example, from "VmRSS:   12345 kB" the label is cut off, the spaces are trimmed and
        // the first word, 12345, is multiplied by 1024 to give 12,641,280 bytes.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// The difference between none and error matters to the caller: none is a task that succeeds with
// an empty result, error is a task that throws.
enum class Expect { stored, none, error };
} // namespace

// These let the types travel through the columns of a data table, which stores its values as
// QVariant.
Q_DECLARE_METATYPE(Expect)
Q_DECLARE_METATYPE(CacheKind)
Q_DECLARE_METATYPE(std::function<FakeResponse(const QString &)>)

class TestMeshPull : public SmartCacheFixture {
    Q_OBJECT

    std::unique_ptr<MeshNetwork> mesh;
    // A folder apart from the cache, so the files the backend serves are not mistaken for
    // left-overs of a pull. It lasts for the whole run, and a file of the same name is
    // overwritten.
    QTemporaryDir served;

    // The port is read from the running server, so this has to be called while the server exists.
    MeshPeer peer() const
    {
        MeshPeer p;
        p.deviceId = "dev-b";
        p.displayName = "Phone B";
        p.address = "127.0.0.1";
        p.port = server->port();
        return p;
    }

    // The size is what the peer claims and need not match what it sends; 0 stands for an offer
    // without a size. The kind is not set here, as the tests give it in the reply's header.
    static MeshTrackOffer offer(qint64 id, qint64 bytes)
    {
        MeshTrackOffer o;
        o.id = id;
        o.title = QStringLiteral("Song %1").arg(id);
        o.artistName = "Artist";
        o.bytes = bytes;
        return o;
    }

    QString servedFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = served.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write a served file");
        return path;
    }

    // Nothing of the track in the cache: no entry, no file, no left-over.
    void verifyNothingStored(qint64 id)
    {
        QVERIFY(!cache->entry(id));
        QCOMPARE(partFiles(), QStringList());
        // Only the two folders for audio must be empty. The cache may keep other files of its own
        // under its root.
        for (const QString &f : filesUnder(cacheRoot()))
            QVERIFY2(!f.startsWith("full/") && !f.startsWith("intro/"), qPrintable(f));
    }

private Q_SLOTS:
    void init()
    {
        setUpCache();
        startCache();
        // The mesh works on this cache, so the cache has to be set up and started first.
        mesh = std::make_unique<MeshNetwork>(cache.get(), "dev-a", "Phone A");
    }

    void cleanup()
    {
        // The mesh goes first because it still points to the cache that tearDownCache() takes
        // down.
        mesh.reset();
        tearDownCache();
    }

    void pullStoresTheTrack_data()
    {
        QTest::addColumn<QByteArray>("kindHeader");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("offered");
        QTest::addColumn<CacheKind>("kind");
        QTest::newRow("full") << QByteArray() << 3 * MiB + 17 << 3 * MiB + 17 << CacheKind::full;
        QTest::newRow("intro") << QByteArray("intro") << 200 * 1024LL << 200 * 1024LL << CacheKind::intro;
        // Only the header "intro" makes an intro; another value, like a missing header, means
        // full.
        QTest::newRow("other kind header is full") << QByteArray("clip") << 5000LL << 5000LL << CacheKind::full;
        QTest::newRow("offer without a size") << QByteArray("intro") << 2 * MiB << 0LL << CacheKind::intro;
        // The reply may exceed the offer a little: 60,000 bytes over is still within the 64 KiB,
        // or 65,536 bytes, at which the refusal table draws the line.
        QTest::newRow("a little over the offer") << QByteArray() << 100000LL + 60000 << 100000LL << CacheKind::full;
    }

    void pullStoresTheTrack()
    {
        QFETCH(QByteArray, kindHeader);
        QFETCH(qint64, size);
        QFETCH(qint64, offered);
        QFETCH(CacheKind, kind);
        const QByteArray body = audioBytes(size);
        FakeResponse reply = FakeResponse::file(servedFile("7", body), "audio/mpeg");
        if (!kindHeader.isEmpty())
            reply.headers.append({QByteArray("X-CLM-Kind"), kindHeader});
        server->on("GET", "/clm/mesh/track/7", reply);

        const auto got = finish(mesh->pullTrack(peer(), offer(7, offered)));
        QVERIFY(got);
        QCOMPARE(got->id, 7);
        QCOMPARE(got->kind, kind);
        QCOMPARE(got->source, QString("mesh:dev-b"));
        QCOMPARE(got->title, QString("Song 7"));
        QCOMPARE(got->artistName, QString("Artist"));
        QCOMPARE(got->audioUrl, QString("/mesh/7"));
        QCOMPARE(got->durationSec, 0);
        QCOMPARE(got->listenCount, 0);
        QCOMPARE(got->bytes, size);
        // The entry is checked in the returned value, in the cache, on disk and in the saved list,
        // because a pull has to update all of them.
        QCOMPARE(cache->entry(7)->kind, kind);
        const QString file = cache->fileFor(*got);
        QVERIFY(file.startsWith(cacheRoot() + (kind == CacheKind::intro ? "/intro/" : "/full/")));
        QVERIFY(readFile(file) == body);
        QCOMPARE(partFiles(), QStringList());
        QCOMPARE(savedIds(), QList<qint64>{7});
        // Exactly one request: the track is not asked for twice, for instance to learn its size
        // first.
        QCOMPARE(server->count("GET", "/clm/mesh/track/7"), 1);
    }

    // Each row builds its answer from the path of a 2 MiB file that the test has written. Rows
    // that answer with something else ignore the path.
    void refusedPullsStoreNothing_data()
    {
        using Make = std::function<FakeResponse(const QString &)>;
        QTest::addColumn<Make>("make");
        QTest::addColumn<qint64>("offered");
        QTest::addColumn<Expect>("expect");
        QTest::addColumn<QString>("error");
        const QString refusal = SmartCache::nonAudioText(9);
        // The page is padded with 1 MiB of spaces, so it is long enough to be recognised while it
        // is still arriving. The next row is the opposite case and can be judged only once it has
        // ended.
        QTest::newRow("html page") << Make([](const QString &) {
            return FakeResponse::text("<!DOCTYPE html>\n<html><body>Sign in</body></html>" + QByteArray(MiB, ' '), 200, "text/html");
        }) << 0LL << Expect::error << refusal;
        QTest::newRow("html too short for the early check") << Make([](const QString &) {
            return FakeResponse::text("<html></html>", 200, "text/html");
        }) << 0LL << Expect::error << refusal;
        QTest::newRow("empty body") << Make([](const QString &) { return FakeResponse::empty(200); }) << 0LL << Expect::error << refusal;
        // The file has 2 MiB and the offer is 65,537 bytes smaller, one byte more than the 64 KiB
        // allowed.
        QTest::newRow("larger than offered") << Make([](const QString &file) { return FakeResponse::file(file, "audio/mpeg"); })
                                             << 2 * MiB - 64 * 1024 - 1 << Expect::error << QString("larger");
        QTest::newRow("offer without a size, larger than the cache") << Make([](const QString &file) {
            // Without an offered size the cache itself sets the limit. The test lowers the budget
            // to its minimum, which a 33 MiB file exceeds; being sparse, the file takes hardly any
            // disk space.
            QFile(file).resize(33 * MiB); // sparse
            return FakeResponse::file(file, "audio/mpeg");
        }) << 0LL << Expect::error << QString("larger");
        QTest::newRow("not found") << Make([](const QString &) { return FakeResponse::text("no such track", 404); }) << 0LL
                                   << Expect::none << QString();
        // The body is good audio, but only status 200 counts as an answer with a track. Other
        // statuses give an empty result and no error.
        QTest::newRow("other success status") << Make([](const QString &file) {
            FakeResponse r = FakeResponse::file(file, "audio/mpeg");
            r.status = 203;
            return r;
        }) << 0LL << Expect::none << QString();
        QTest::newRow("redirect elsewhere") << Make([](const QString &) {
            FakeResponse r = FakeResponse::empty(302);
            r.headers.append({QByteArray("Location"), QByteArray("/elsewhere")});
            return r;
        }) << 0LL << Expect::none << QString();
        // The connection ends after 300 KiB of a 2 MiB body. The part already received must be
        // neither stored as a track nor left behind.
        QTest::newRow("closed mid-body") << Make([](const QString &file) {
            FakeResponse r = FakeResponse::file(file, "audio/mpeg");
            r.stallAfterBytes = 300 * 1024;
            r.closeAfterPartial = true;
            return r;
        }) << 2 * MiB << Expect::error << QString();
    }

    void refusedPullsStoreNothing()
    {
        QFETCH(std::function<FakeResponse(const QString &)>, make);
        QFETCH(qint64, offered);
        QFETCH(Expect, expect);
        QFETCH(QString, error);
        finish(cache->setBudgetMb(SmartCache::kMinBudgetMb));
        server->on("GET", "/clm/mesh/track/9", make(servedFile("9", audioBytes(2 * MiB))));
        // Real audio waits at the redirect's target, so a pull that followed the redirect would
        // succeed and be noticed.
        server->on("GET", "/elsewhere", FakeResponse::file(servedFile("elsewhere", audioBytes(MiB)), "audio/mpeg"));

        TaskRunner run(mesh->pullTrack(peer(), offer(9, offered)));
        QVERIFY(run.wait(10000));
        switch (expect) {
        case Expect::none:
            QVERIFY2(!run.outcome().error, qPrintable(failureOf(run)));
            // The outer value is the task's result, the inner one the optional entry. The task has
            // finished well and the entry is missing.
            QVERIFY(!*run.outcome().value);
            break;
        case Expect::error:
            QVERIFY(run.outcome().error);
            QVERIFY2(failureOf(run).contains(error), qPrintable(failureOf(run)));
            break;
        case Expect::stored:
            QFAIL("not a refusal");
        }
        verifyNothingStored(9);
        QCOMPARE(server->count("GET", "/elsewhere"), 0);
    }

    void headMustComeWithin90Seconds()
    {
        FakeResponse hang;
        hang.hang = true;
        server->on("GET", "/clm/mesh/track/3", hang);
        TaskRunner run(mesh->pullTrack(peer(), offer(3, 5000)));
        // The request must have reached the server before the clock moves, so that the time-out is
        // already running when it is advanced.
        QTRY_COMPARE(server->count("GET", "/clm/mesh/track/3"), 1);
        // One millisecond short of the limit the pull must still be waiting. The 100 ms below are
        // real time, in which a time-out that came too early would show.
        clock->advance(MeshNetwork::kPullHeadTimeoutMs - 1);
        QVERIFY(!run.wait(100));
        clock->advance(1);
        QVERIFY(run.wait());
        QVERIFY(run.outcome().error);
        // The outcome holds only an exception pointer, so its type can be checked only by throwing
        // it again.
        try {
            std::rethrow_exception(run.outcome().error);
        } catch (const TimeoutError &) {
        } catch (...) {
            QFAIL(qPrintable("not a time-out: " + failureOf(run)));
        }
        verifyNothingStored(3);
    }

    void connectionRefusedReachesTheCaller()
    {
        // Taken before the server goes, because peer() reads the port from it.
        MeshPeer gone = peer();
        server.reset(); // nobody listens on its port any more
        TaskRunner run(mesh->pullTrack(gone, offer(4, 5000)));
        QVERIFY(run.wait());
        QVERIFY(run.outcome().error);
        QVERIFY(!failureOf(run).isEmpty());
        verifyNothingStored(4);
        server = std::make_unique<FakeBackend>();
    }

    void meshGoneDuringThePull()
    {
        FakeResponse slow = FakeResponse::file(servedFile("5", audioBytes(MiB)), "audio/mpeg");
        // The delay keeps the answer outstanding while the mesh is destroyed. The task outlives
        // its mesh and has to end with an error instead of waiting forever.
        slow.delayMs = 200;
        server->on("GET", "/clm/mesh/track/5", slow);
        TaskRunner run(mesh->pullTrack(peer(), offer(5, MiB)));
        mesh.reset();
        QVERIFY(run.wait());
        QVERIFY(run.outcome().error);
        verifyNothingStored(5);
    }

    void bodyGoesToDiskNotMemory()
    {
        constexpr qint64 size = 50 * MiB;
        const QString path = served.filePath("big");
        {
            // The file is written in blocks of 1 MiB, so the test itself never holds the 50 MiB.
            // The inner scope closes the file and frees the block before memory is measured.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            const QByteArray block = audioBytes(MiB);
            for (qint64 i = 0; i < size / MiB; ++i)
                QCOMPARE(f.write(block), MiB);
        }
        server->on("GET", "/clm/mesh/track/8", FakeResponse::file(path, "audio/mpeg"));
        const qint64 before = residentBytes();
        qint64 peak = before;
        TaskRunner run(mesh->pullTrack(peer(), offer(8, size)));
        QElapsedTimer limit;
        limit.start();
        // Sampled while the body streams: a body held in memory shows before
        // it is written out and freed.
        while (!run.finished() && limit.elapsed() < 120000) {
            // Waits at most 10 ms for events, so memory is sampled often even when little arrives.
            // The pull advances only while events are processed here.
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
            peak = std::max(peak, residentBytes());
        }
        QVERIFY(run.finished());
        QVERIFY2(!run.outcome().error, qPrintable(failureOf(run)));
        const auto got = *run.outcome().value;
        QVERIFY(got);
        QCOMPARE(got->bytes, size);
        QCOMPARE(QFileInfo(cache->fileFor(*got)).size(), size);
        qInfo("resident memory %lld MiB before, at most %lld MiB during the pull", before / MiB, peak / MiB);
        // A body kept whole in memory would add about 50 MiB. The limit of 20 MiB leaves room for
        // the buffers of the pull and of the backend, which runs in the same process.
        QVERIFY2(peak - before < 20 * MiB, qPrintable(QString("grew by %1 MiB").arg((peak - before) / MiB)));
    }
};

QTEST_GUILESS_MAIN(TestMeshPull)
#include "test_mesh_pull.moc"
