/*
 * Drives the song cache and its downloader with files in a temporary cache folder, HTTP replies
 * from local servers, and a clock the tests move by hand. Most tests call startCache() first;
 * those that need earlier state write index.json and the audio files before that call, because
 * that is when they are read. Tasks expected to succeed go through finish(), while a TaskRunner
 * holds a task whose failure is inspected or which must stay pending while the clock moves.
 * Results are then checked three ways: the returned value, the cache's own lists and counters, and
 * what is really on disk. Waits given in milliseconds to wait() and finish() are real time,
 * separate from the test clock.
 */
#include "domain/cache/stream_download.h"
#include "media_fixtures.h"
#include "platform/log.h"
#include "smart_cache_fixture.h"

#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace cache_test;

namespace {
// An HTTP server whose one reply never ends: an audio head, then body bytes
// for as long as the client keeps reading (a live stream). No length is
// announced; the body would end only when the connection closes.
class EndlessStream : public QTcpServer {
public:
    EndlessStream()
    {
        // No port is given, so the system picks a free one; url() reads it back through
        // serverPort().
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this]() {
            // One newConnection signal can stand for several waiting clients, so the queue is
            // drained until it returns null.
            while (QTcpSocket *socket = nextPendingConnection())
                serve(socket);
        });
    }

    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path); }
    // Counts complete request heads, not connections, so a client that connects and sends nothing
    // is not counted.
    int requests = 0;

private:
    // Serves both as the size of one write and as the mark below which the next write is made.
    static constexpr qint64 kChunk = 256 * 1024;

    // Two handlers share the work: readyRead waits for the request and sends the first chunk, and
    // bytesWritten then keeps the body going. Without that first write, bytesWritten would never
    // fire and the stream would not start.
    void serve(QTcpSocket *socket)
    {
        // The server owns the socket and would otherwise keep it until its own destruction; this
        // frees it as soon as the client leaves.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // The buffer outlives this call because the readyRead handler holds a share of it, and it
        // goes when that connection goes.
        auto request = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request]() {
            if (request->contains("\r\n\r\n"))
                return;
            // A request head may arrive in several pieces, so bytes are gathered until the blank
            // line that ends it. Once the blank line is in the buffer, the early return above
            // stops a second reply on the same connection.
            request->append(socket->readAll());
            if (!request->contains("\r\n\r\n"))
                return;
            ++requests;
            // With no Content-Length, the client cannot tell in advance that the body is too large
            // and has to count bytes as they come.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n\r\n");
            // The body opens with bytes that pass for audio, so a client that checks the signature
            // reads on instead of refusing at once.
            socket->write(audioBytes(kChunk));
        });
        // Sends more only as earlier bytes leave, so a client that stops reading also stops the
        // writes. Less than one chunk is queued when another is added, which keeps the queue under
        // 512 KiB.
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket]() {
            if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < kChunk)
                socket->write(QByteArray(kChunk, 'z'));
        });
    }
};

struct CapturedLog {
    QString category;
    QString text;
};
// Global because a Qt message handler is a plain function pointer and cannot carry captured state.
QList<CapturedLog> g_captured;
// While installed, this takes the place of the previous handler and does not pass messages on to
// it.
void captureLog(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    // The category pointer may be null, so it is replaced by an empty string before the
    // conversion.
    g_captured.append(CapturedLog{QString::fromLatin1(context.category ? context.category : ""), text});
}
} // namespace

class SmartCacheTest : public SmartCacheFixture {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init() and cleanup() around every data row as well as around plain tests, so no
    // row sees files or entries left by the one before.
    void init() { setUpCache(); }
    void cleanup() { tearDownCache(); }

    // ---- small rules ----

    void extensionFromUrl_data()
    {
        // The extension comes from the last path segment, and whatever does not look like a known
        // audio extension falls back to .mp3.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("ext");
        QTest::newRow("mp3") << "http://h/a/1.mp3" << ".mp3";
        // The query must be cut off first; otherwise the result would be ".flac?sig=1".
        QTest::newRow("flac with query") << "https://h/x/song.flac?sig=1" << ".flac";
        QTest::newRow("opus") << "/media/a.opus" << ".opus";
        QTest::newRow("webm") << "/media/a.webm" << ".webm";
        // The case survives into the file name on disk, as with 8.M4A in
        // realMp3IsCachedByteForByte().
        QTest::newRow("upper case kept") << "/media/A.M4A" << ".M4A";
        QTest::newRow("stream endpoint") << "http://h/api/stream" << ".mp3";
        QTest::newRow("trailing slash") << "http://h/a/1.ogg/" << ".ogg";
        // Three plain letters are not enough: .bin is well formed but is still replaced.
        QTest::newRow("bin") << "http://h/a/1.bin" << ".mp3";
        QTest::newRow("too long") << "http://h/a/1.abcdef" << ".mp3";
        QTest::newRow("no extension") << "http://h/a/track" << ".mp3";
        QTest::newRow("hidden name") << "http://h/a/.mp3" << ".mp3";
        QTest::newRow("empty") << "" << ".mp3";
        // The %20 stands for a space, so neither the encoded nor the decoded form is made up of
        // letters and digits alone.
        QTest::newRow("odd characters") << "http://h/a/1.m%20p" << ".mp3";
    }

    void extensionFromUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, ext);
        QCOMPARE(SmartCache::extFromUrl(url), ext);
    }

    void sourcePreference_data()
    {
        // Decides which reason for caching a track is kept when it is stored again. The choice
        // matters later, since the source is the first thing compared when the budget run picks
        // what to shrink.
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("kept");
        QTest::newRow("none") << "" << "stream" << "stream";
        QTest::newRow("queue keeps against stream") << "queue" << "stream" << "queue";
        QTest::newRow("predicted yields to download") << "predicted" << "download" << "download";
        QTest::newRow("equal ranks take incoming") << "mesh:x" << "mesh:y" << "mesh:x";
        // A mesh origin is held even against favorite, which replaces stream in the last row.
        QTest::newRow("mesh origin stays") << "mesh:peer" << "favorite" << "mesh:peer";
        // With "other" ranked level with download, the tie goes to the incoming source.
        QTest::newRow("unknown ranks as download") << "other" << "download" << "download";
        QTest::newRow("favorite wins") << "stream" << "favorite" << "favorite";
    }

    void sourcePreference()
    {
        QFETCH(QString, previous);
        QFETCH(QString, incoming);
        QFETCH(QString, kept);
        QCOMPARE(SmartCache::preferSource(previous, incoming), kept);
    }

    void audioSignatures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("audio");
        // Twelve bytes of padding lift the short signatures over the minimum length, so those rows
        // test the signature alone: "ID3" plus padding makes 15 bytes.
        const QByteArray pad(12, '\0');
        QTest::newRow("id3") << QByteArray("ID3") + pad << true;
        QTest::newRow("flac") << QByteArray("fLaC") + pad << true;
        QTest::newRow("ogg") << QByteArray("OggS") + pad << true;
        QTest::newRow("wav") << QByteArray("RIFF") + pad << true;
        // The length is passed because the leading zero bytes would end a C string at once. The
        // literal is split after \x20 since the f of "ftyp" is a hex digit and would be read as
        // part of the escape. The marker is at offset 4, not at the start.
        QTest::newRow("mp4") << QByteArray("\0\0\0\x20" "ftypM4A ", 12) + pad << true;
        QTest::newRow("mpeg sync") << QByteArray("\xFF\xFB\x90\x00", 4) + pad << true;
        QTest::newRow("adts sync") << QByteArray("\xFF\xF1\x50\x80", 4) + pad << true;
        // An MPEG sync needs eleven set bits. 0xFF gives eight, but 0xC0 is 1100 0000 and adds
        // just two, so this is refused, while 0xFB and 0xF1 above add the three needed.
        QTest::newRow("weak sync") << QByteArray("\xFF\xC0\x00\x00", 4) + pad << false;
        QTest::newRow("html") << QByteArray("<!DOCTYPE html><html>") << false;
        QTest::newRow("json") << QByteArray("{\"detail\":\"Not found\"}") << false;
        // The right signature at 11 bytes is still refused, so the length check applies before a
        // match counts.
        QTest::newRow("eleven bytes") << QByteArray("ID3abcdefgh") << false;
    }

    void audioSignatures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, audio);
        QCOMPARE(SmartCache::looksLikeAudioBytes(bytes), audio);
    }

    void headLengths_data()
    {
        // The head is a sixth of the file, rounded, and then held between 48 KiB and 2 MiB.
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("head");
        // A sixth would be 20480 bytes, so the lower bound of 49152 applies.
        QTest::newRow("120 KiB") << 122880LL << 49152LL;
        QTest::newRow("6 MiB") << 6 * MiB << MiB;
        // A sixth would be 5 MiB, so the upper bound applies.
        QTest::newRow("30 MiB") << 30 * MiB << 2 * MiB;
        QTest::newRow("rounds half up") << 300003LL << 50001LL; // 50000.5
        QTest::newRow("8 GiB") << 8192 * MiB << 2 * MiB;
        // Guards the rounding: adding half the divisor to this value before dividing would
        // overflow.
        QTest::newRow("largest") << std::numeric_limits<qint64>::max() << 2 * MiB;
        // A size below zero is treated like a very small file and gets the lower bound.
        QTest::newRow("negative") << -5LL << 49152LL;
    }

    void headLengths()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, head);
        QCOMPARE(SmartCache::headLengthFor(bytes), head);
    }

    // ---- budget: demotion and eviction ----

    // Entries as "id kind bytes source listens lastPlayed [pinned]", the
    // budget in MiB, and what is left as "id kind bytes".
    void budgetRuns_data()
    {
        // Every row ends with a budget of 32 MiB. While the total is above it, full copies are cut
        // to their heads and become intros, ordered by source rank, then fewest plays, then oldest
        // play. If that is not enough, intros are deleted, oldest play first. Pinned entries are
        // left alone in both stages.
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("left");
        // Two of these make exactly 32 MiB, so the first row is at the limit and the second is one
        // byte past it.
        const QString half = QString::number(16 * MiB);
        QTest::newRow("exactly at budget") << QStringList{"1 full " + half + " stream 0 1", "2 full " + half + " stream 0 2"}
                                           << QStringList{"1 full " + half, "2 full " + half};
        // Stream ranks below favorite, so entry 2 shrinks although it was played later. A sixth of
        // its size is about 2.7 MiB, which the upper bound cuts to 2 MiB.
        QTest::newRow("one byte over demotes the lowest rank")
            << QStringList{"1 full " + half + " favorite 0 1", "2 full " + QString::number(16 * MiB + 1) + " stream 0 2"}
            << QStringList{"1 full " + half, "2 intro 2097152"};
        // Fifty plays and a later play time do not help entry 2, because the source is compared
        // before either.
        QTest::newRow("predicted before favorite whatever the plays")
            << QStringList{"1 full " + QString::number(20 * MiB) + " favorite 0 1", "2 full " + QString::number(20 * MiB) + " predicted 50 9"}
            << QStringList{"1 full " + QString::number(20 * MiB), "2 intro 2097152"};
        // The sources are equal, so one play loses to three even though that play was the more
        // recent.
        QTest::newRow("fewer plays first")
            << QStringList{"1 full " + QString::number(20 * MiB) + " download 3 1", "2 full " + QString::number(20 * MiB) + " download 1 9"}
            << QStringList{"1 full " + QString::number(20 * MiB), "2 intro 2097152"};
        QTest::newRow("then the one played longest ago")
            << QStringList{"1 full " + QString::number(20 * MiB) + " download 1 2000", "2 full " + QString::number(20 * MiB) + " download 1 1000"}
            << QStringList{"1 full " + QString::number(20 * MiB), "2 intro 2097152"};
        // Entry 1 would go first by rank but is pinned, so the favorite shrinks instead: 36 MiB
        // becomes 31 MiB.
        QTest::newRow("6 MiB to a 1 MiB head")
            << QStringList{"1 full " + QString::number(30 * MiB) + " stream 0 1 pinned", "2 full " + QString::number(6 * MiB) + " favorite 0 1"}
            << QStringList{"1 full " + QString::number(30 * MiB), "2 intro 1048576"};
        // Shrinking entry 1 leaves 2 + 30 = 32 MiB, exactly the budget, so the run stops before it
        // reaches the favorite.
        QTest::newRow("30 MiB to a 2 MiB head")
            << QStringList{"1 full " + QString::number(30 * MiB) + " download 0 1", "2 full " + QString::number(30 * MiB) + " favorite 0 1"}
            << QStringList{"1 intro 2097152", "2 full " + QString::number(30 * MiB)};
        // The sizes are chosen to land on the limit: 33505280 + 49152 = 33554432, which is 32 MiB.
        QTest::newRow("120 KiB to a 48 KiB head")
            << QStringList{"1 full 33505280 stream 0 1 pinned", "2 full 122880 download 0 1"}
            << QStringList{"1 full 33505280", "2 intro 49152"};
        // The three files are one byte over budget together. Entry 2 goes first but at 30000 bytes
        // is below the 48 KiB minimum head, so it changes kind and frees nothing. The run must
        // therefore carry on to entry 3, whose head is 1048576 / 6, rounded to 174763.
        QTest::newRow("a file shorter than its head stays whole")
            << QStringList{"1 full " + QString::number(32 * MiB - 30000 - MiB + 1) + " stream 0 1 pinned", "2 full 30000 predicted 0 1",
                           "3 full 1048576 stream 0 1"}
            << QStringList{"1 full " + QString::number(32 * MiB - 30000 - MiB + 1), "2 intro 30000", "3 intro 174763"};
        // With nothing allowed to shrink or go, the run has to end at 40 MiB instead of looping
        // for space it cannot find.
        QTest::newRow("all pinned stays over budget")
            << QStringList{"1 full " + QString::number(20 * MiB) + " stream 0 1 pinned", "2 intro " + QString::number(20 * MiB) + " stream 0 1 pinned"}
            << QStringList{"1 full " + QString::number(20 * MiB), "2 intro " + QString::number(20 * MiB)};
        // The total starts 80000 bytes over. Deleting entry 3 leaves it 20000 over, deleting entry
        // 4 brings it 40000 under, and entry 2, the latest played, stays.
        QTest::newRow("oldest intros go first")
            << QStringList{"1 full " + QString::number(32 * MiB - 100000) + " stream 0 1 pinned", "2 intro 60000 stream 0 3000",
                           "3 intro 60000 stream 0 1000", "4 intro 60000 stream 0 2000"}
            << QStringList{"1 full " + QString::number(32 * MiB - 100000), "2 intro 60000"};
        // The intro was played far longer ago, yet the full copy shrinks first: 33 MiB becomes 15
        // MiB and nothing is deleted.
        QTest::newRow("full copies shrink before any intro goes")
            << QStringList{"1 full " + QString::number(20 * MiB) + " download 0 5000", "2 intro " + QString::number(13 * MiB) + " stream 0 1"}
            << QStringList{"1 intro 2097152", "2 intro " + QString::number(13 * MiB)};
    }

    void budgetRuns()
    {
        QFETCH(QStringList, entries);
        QFETCH(QStringList, left);
        JsonList list;
        QList<qint64> pins;
        for (const QString &spec : entries) {
            const QStringList f = spec.split(' ');
            CacheEntry e;
            e.id = f[0].toLongLong();
            e.kind = cacheKindFromName(f[1]);
            e.bytes = f[2].toLongLong();
            e.source = f[3];
            e.listenCount = f[4].toLongLong();
            e.lastPlayedMs = f[5].toLongLong();
            e.fileName = f[0] + ".mp3";
            // The seventh word counts by being there; its text is not looked at.
            if (f.size() > 6)
                pins << e.id;
            // The kind's name is also its folder name, and the file gets exactly the size the
            // index claims.
            makeFile(cacheRoot() + "/" + f[1] + "/" + e.fileName, e.bytes);
            list.append(e.toJson());
        }
        // A large budget first, so nothing moves before the pins are set.
        JsonMap doc{{"budgetBytes", 1024 * MiB}, {"hits", 0}, {"misses", 0}, {"entries", list}};
        QVERIFY(QDir().mkpath(cacheRoot()));
        QFile index(cacheRoot() + "/index.json");
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write(Json::write(doc));
        // Closed before the cache starts so that the whole index is on disk when it is read.
        index.close();

        startCache();
        // Shows that every planted entry was accepted, so later losses come from the budget change
        // alone.
        QCOMPARE(cache->songCount(), entries.size());
        // Pins must be in place before the budget drops, or the run could shrink an entry that the
        // row expects to be kept.
        cache->pin(pins);
        finish(cache->setBudgetMb(32));
        QCOMPARE(cache->budgetBytes(), 32 * MiB);

        QStringList got;
        for (const CacheEntry &e : cache->entries()) {
            got << QStringLiteral("%1 %2 %3").arg(e.id).arg(cacheKindName(e.kind)).arg(e.bytes);
            // The recorded size must match the real file, which would fail if an entry were turned
            // into an intro without cutting its file.
            QCOMPARE(QFileInfo(cache->fileFor(e)).size(), e.bytes);
        }
        // The order is compared too: shrinking or deleting entries must not rearrange those that
        // remain.
        QCOMPARE(got, left);
        // On disk: exactly the files of the entries left, and an index that names them.
        QStringList expectedFiles;
        for (const CacheEntry &e : cache->entries())
            expectedFiles << cacheKindName(e.kind) + "/" + e.fileName;
        expectedFiles << "index.json";
        expectedFiles.sort();
        QCOMPARE(filesUnder(cacheRoot()), expectedFiles);
        QCOMPARE(savedIds(), cache->ids());
        qint64 used = 0;
        for (const CacheEntry &e : cache->entries())
            used += e.bytes;
        // The reported total is checked against a fresh sum, so a shrink or deletion that forgets
        // to adjust it shows up here.
        QCOMPARE(cache->usedBytes(), used);
    }

    void budgetOfTenMegabytesIsTheMinimum()
    {
        startCache();
        // Below the minimum, the value is raised to 32 MiB, which is 33554432 bytes, and that
        // raised value is what gets saved.
        finish(cache->setBudgetMb(10));
        QCOMPARE(cache->budgetBytes(), 33554432LL);
        QCOMPARE(savedIndex().value("budgetBytes").toInteger(), 33554432LL);
        finish(cache->setBudgetMb(4096)); // 4 GiB does not fit 32 bits
        QCOMPARE(savedIndex().value("budgetBytes").toInteger(), 4096 * MiB);
        finish(cache->setBudgetMb(std::numeric_limits<qint64>::max())); // a stored preference can hold anything
        // The upper limit has to be applied while the value is still in megabytes, since the
        // largest qint64 times 1048576 does not fit in 64 bits.
        QCOMPARE(cache->budgetBytes(), SmartCache::kMaxBudgetMb * MiB);
        finish(cache->setBudgetMb(-5));
        QCOMPARE(cache->budgetBytes(), 32 * MiB);
    }

    // ---- stores ----

    void storingAnotherKindReplacesTheFile()
    {
        startCache();
        const CacheEntry intro = finish(cache->putBytes(audioBytes(5000), CacheKind::intro, "download", track(4)));
        QCOMPARE(intro.fileName, QString("4.mp3"));
        QVERIFY(QFile::exists(introPath("4.mp3")));
        // A track has one entry and one file, so storing the full copy must also delete the intro
        // in the other folder.
        const CacheEntry full = finish(cache->putBytes(audioBytes(9000), CacheKind::full, "stream", track(4)));
        QVERIFY(!QFile::exists(introPath("4.mp3")));
        QCOMPARE(full.kind, CacheKind::full);
        QCOMPARE(full.source, QString("download")); // the stronger reason stays
        QCOMPARE(QFileInfo(fullPath("4.mp3")).size(), 9000);
        // The latest store decides the kind, even when it replaces a full copy with a shorter
        // intro.
        finish(cache->putBytes(audioBytes(3000), CacheKind::intro, "queue", track(4)));
        QVERIFY(!QFile::exists(fullPath("4.mp3")));
        QCOMPARE(cache->entry(4)->kind, CacheKind::intro);
        QCOMPARE(cache->entry(4)->source, QString("queue"));
        QCOMPARE(cache->songCount(), 1);
        // Just the last file counts; the 5000 and 9000 bytes it replaced must have been taken off
        // the total.
        QCOMPARE(cache->usedBytes(), 3000);
        // Another extension for the same track leaves no file behind.
        finish(cache->putBytes(audioBytes(3000), CacheKind::intro, "queue", track(4, "/x/4.ogg")));
        QCOMPARE(filesUnder(cacheRoot()), (QStringList{"index.json", "intro/4.ogg"}));
    }

    void commitKeepsCountsAndTimes()
    {
        startCache();
        const qint64 t0 = clock->nowMs();
        finish(cache->putBytes(audioBytes(2000), CacheKind::full, "predicted", track(5)));
        // A new entry starts with its play time set to the moment of storing, so it does not look
        // like the oldest one to the budget run.
        QCOMPARE(cache->entry(5)->lastPlayedMs, t0);
        clock->advance(1000);
        finish(cache->recordPlay(5));
        finish(cache->recordPlay(5));
        clock->advance(1000);
        Track again = track(5);
        // Zero stands for an unknown length here, and storing again must not overwrite the known
        // 180 seconds with it.
        again.durationSec = 0;
        const CacheEntry e = finish(cache->putBytes(audioBytes(2100), CacheKind::full, "download", again));
        // Storing again renews the caching time to t0 + 2000 but keeps the two plays and their
        // time, t0 + 1000. Losing these would change the entry's place in the eviction order.
        QCOMPARE(e.listenCount, 2);
        QCOMPARE(e.lastPlayedMs, t0 + 1000);
        QCOMPARE(e.cachedAtMs, t0 + 2000);
        QCOMPARE(e.source, QString("download"));
        QCOMPARE(e.durationSec, 180); // kept from before
        QCOMPARE(e.coverUrl, std::optional<QString>("/covers/5.png"));
    }

    void putBytesRefusesNonAudio()
    {
        startCache();
        // Bytes handed over directly are refused with an error, unlike cacheFull(), which answers
        // the same kind of content with an empty result.
        TaskRunner run(cache->putBytes("<!DOCTYPE html><html><body>nope</body></html>", CacheKind::full, "mesh:x", track(7)));
        QVERIFY(run.wait());
        QCOMPARE(failureOf(run), QString("Bad state: Refusing to cache non-audio payload for track 7"));
        QCOMPARE(filesUnder(cacheRoot()), QStringList{"index.json"});
        QCOMPARE(cache->songCount(), 0);
    }

    void writesBeforeInitFail()
    {
        // Built directly instead of through startCache(), so this cache has not been initialised.
        cache = std::make_unique<SmartCache>();
        TaskRunner run(cache->putBytes(audioBytes(100), CacheKind::full, "download", track(1)));
        QVERIFY(run.wait());
        QVERIFY(failureOf(run).startsWith("Bad state: "));
        // Here cacheFull() does report an error: an empty result is for downloads that failed, not
        // for a cache that is not ready.
        TaskRunner full(cache->cacheFull(track(1), url("/audio/1.mp3"), "download"));
        QVERIFY(full.wait());
        QVERIFY(full.outcome().error);
        QVERIFY(!cache->localFile(1));
        finish(cache->saveIndex()); // nothing to do, no folder made
        QVERIFY(!QFile::exists(cacheRoot() + "/index.json"));
    }

    void removalAndClearing()
    {
        startCache();
        finish(cache->putBytes(audioBytes(2000), CacheKind::full, "favorite", track(1)));
        finish(cache->putBytes(audioBytes(2000), CacheKind::full, "stream", track(2)));
        finish(cache->putBytes(audioBytes(2000), CacheKind::intro, "queue", track(3)));
        finish(cache->putBytes(audioBytes(2000), CacheKind::full, "download", track(4)));
        // Zero is not a track id and is dropped from the pins.
        cache->pin({3, 0});
        QCOMPARE(cache->pinned(), QSet<qint64>{3});
        // With true, favorites and pinned entries are spared: 1 is a favorite and 3 is pinned, so
        // 2 and 4 go and the count is 2.
        QCOMPARE(finish(cache->clearAll(true)), 2);
        QCOMPARE(cache->ids(), (QList<qint64>{1, 3}));
        QCOMPARE(savedIds(), (QList<qint64>{1, 3}));
        QCOMPARE(filesUnder(cacheRoot()), (QStringList{"full/1.mp3", "index.json", "intro/3.mp3"}));
        finish(cache->remove(3)); // pins do not protect against removal
        QCOMPARE(cache->ids(), QList<qint64>{1});
        // With false the favorite goes as well.
        QCOMPARE(finish(cache->clearAll(false)), 1);
        QCOMPARE(filesUnder(cacheRoot()), QStringList{"index.json"});
        QCOMPARE(cache->usedBytes(), 0);
    }

    void localFileAndRecentPaths()
    {
        startCache();
        for (int id = 1; id <= 10; ++id)
            finish(cache->putBytes(audioBytes(2000), CacheKind::full, "download", track(id)));
        // The list holds eight paths, oldest first, so after ten stores tracks 1 and 2 have
        // dropped out and 3 is at the front.
        QCOMPARE(cache->recentPaths().size(), 8);
        QCOMPARE(cache->recentPaths().first().first, 3);
        // Track 1 is no longer in the recent list but still has an entry. Looking it up puts it at
        // the end, which pushes out 3 and leaves 4 in front.
        QCOMPARE(cache->localFile(1), std::optional<QString>(fullPath("1.mp3"))); // from the entries, then remembered
        QCOMPARE(cache->recentPaths().last().first, 1);
        QCOMPARE(cache->recentPaths().first().first, 4);
        // The file is deleted behind the cache's back, so the lookup must check the disk and not
        // rely on the entry.
        QFile::remove(fullPath("2.mp3"));
        QVERIFY(!cache->localFile(2));
        QVERIFY(!cache->localFile(99));
    }

    void statisticsAndCounts()
    {
        QVERIFY(QDir().mkpath(cacheRoot()));
        QFile index(cacheRoot() + "/index.json");
        QVERIFY(index.open(QIODevice::WriteOnly));
        // The counters are set just below the point of halving, since reaching it through single
        // calls would take 20000 of them.
        index.write("{\"budgetBytes\": 536870912, \"hits\": 15001, \"misses\": 5000, \"entries\": []}");
        index.close();
        startCache();
        QCOMPARE(cache->hits(), 15001);
        cache->recordMiss(); // 15001 + 5001 > 20000: both halved, rounded
        // 15001 / 2 is 7500.5 and 5001 / 2 is 2500.5, and both round up. Halving the two together
        // keeps the hit rate nearly the same.
        QCOMPARE(cache->hits(), 7501);
        QCOMPARE(cache->misses(), 2501);

        finish(cache->putBytes(audioBytes(2000), CacheKind::full, "predicted", track(1)));
        clock->advance(SmartCache::kDayMs);
        finish(cache->putBytes(audioBytes(2000), CacheKind::full, "favorite", track(2)));
        QCOMPARE(cache->recentCount(), 2); // cached exactly 24 hours ago still counts
        // One millisecond past the day, the first entry no longer counts while the second, cached
        // a day later, still does.
        clock->advance(1);
        QCOMPARE(cache->recentCount(), 1);
        QCOMPARE(cache->predictedCount(), 1);
        QCOMPARE(cache->favoriteCount(), 1);
        const JsonMap saved = savedIndex();
        QCOMPARE(saved.value("hits").toInteger(), 7501);
        QCOMPARE(saved.value("misses").toInteger(), 2501);
        QStringList keys;
        for (auto it = saved.begin(); it != saved.end(); ++it)
            keys << it.key().toString();
        // Compared as a list, so the order of the keys in the saved file matters as well as their
        // names.
        QCOMPARE(keys, (QStringList{"budgetBytes", "hits", "misses", "entries"}));
    }

    // ---- full downloads ----

    void fullDownloads_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("cached");
        // 1024 bytes is the smallest download accepted; this row and the next sit on either side
        // of it.
        QTest::newRow("1023 audio bytes") << 200 << audioBytes(1023) << false;
        QTest::newRow("1024 audio bytes") << 200 << audioBytes(1024) << true;
        QTest::newRow("1 MiB") << 200 << audioBytes(MiB) << true;
        // The body would pass as audio, so the status alone has to cause the refusal.
        QTest::newRow("not found") << 404 << audioBytes(4096) << false;
        QTest::newRow("server error") << 500 << QByteArray() << false;
        // Large enough to pass the size check, so it is the first bytes that give it away.
        QTest::newRow("html page") << 200 << QByteArray("<!DOCTYPE html><html>") + QByteArray(100000, 'x') << false;
        QTest::newRow("json") << 200 << QByteArray("{\"detail\":\"quota exceeded\", \"pad\":\"") + QByteArray(5000, 'y') + "\"}" << false;
        QTest::newRow("empty") << 200 << QByteArray() << false;
        QTest::newRow("flac") << 200 << QByteArray("fLaC") + audioBytes(3000) << true;
    }

    void fullDownloads()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, cached);
        startCache();
        // Every row is sent as audio/mpeg, error pages included, so the cache cannot tell them
        // apart by the declared type.
        server->on("GET", "/audio/3", FakeResponse::text(body, status, "audio/mpeg"));
        const auto result = finish(cache->cacheFull(track(3), url("/audio/3"), "download"));
        QCOMPARE(result.has_value(), cached);
        // One request even for the failing rows: a failed download is not tried again.
        QCOMPARE(server->count("GET", "/audio/3"), 1);
        const RecordedRequest request = server->requests().first();
        QCOMPARE(request.header("Accept"), QByteArray("*/*"));
        QCOMPARE(request.header("User-Agent"), QByteArray("CalimoraMusic/1.0 (fast-cache)"));
        QVERIFY(!request.hasHeader("Authorization"));
        // The body is written under a .part name first, and no such file may remain after success
        // or failure.
        QVERIFY(partFiles().isEmpty());
        if (cached) {
            QCOMPARE(readFile(fullPath("3.mp3")), body);
            QCOMPARE(result->bytes, body.size());
            QCOMPARE(result->fileName, QString("3.mp3"));
            QCOMPARE(cache->localFile(3), std::optional<QString>(fullPath("3.mp3")));
            QCOMPARE(savedIds(), QList<qint64>{3});
        } else {
            QCOMPARE(filesUnder(cacheRoot()), QStringList{"index.json"});
            QCOMPARE(cache->songCount(), 0);
        }
        // The download slot must come back on every path, since four slots that were never
        // returned would block later downloads.
        QCOMPARE(cache->activeSlots(), 0);
    }

    void realMp3IsCachedByteForByte()
    {
        if (!MediaFixtures::ffmpegAvailable())
            QSKIP("ffmpeg is not installed");
        const QString mp3 = MediaFixtures::tone(env->path("media"), "tone.mp3", 3.0);
        QVERIFY(!mp3.isEmpty());
        startCache();
        server->on("GET", "/api/stream/tracks/8", FakeResponse::file(mp3, "audio/mpeg"));
        // The file name follows the track's own URL, not the stream endpoint.
        const auto e = finish(cache->cacheFull(track(8, "https://cdn.example/x/8.M4A"), url("/api/stream/tracks/8"), "stream"));
        QVERIFY(e);
        QCOMPARE(e->fileName, QString("8.M4A"));
        QCOMPARE(readFile(fullPath("8.M4A")), readFile(mp3));
        // The check reads the content, so an MP3 stored under an .M4A name still passes.
        QVERIFY(SmartCache::looksLikeAudioFile(fullPath("8.M4A")));
    }

    void htmlIsRefusedAfterItsFirstBytes()
    {
        startCache();
        // The head and a little of the body arrive; the rest never does.
        FakeResponse page = FakeResponse::text("<!DOCTYPE html>\n<html><head><title>Login</title></head>" + QByteArray(8 * MiB, ' '), 200, "text/html");
        // The server goes quiet after 4096 of more than 8 MiB.
        page.stallAfterBytes = 4096;
        server->on("GET", "/audio/4", page);
        // The test clock stands still, so the 45 s timeout cannot end this download. Finishing
        // within 3 real seconds shows that the first bytes were enough to refuse it.
        const auto result = finish(cache->cacheFull(track(4), url("/audio/4"), "download"), 3000);
        QVERIFY(!result);
        QCOMPARE(filesUnder(cacheRoot()), QStringList{"index.json"});
        QCOMPARE(cache->activeSlots(), 0);
    }

    void headThatNeverComesGivesNoneAfter45s()
    {
        startCache();
        FakeResponse hang;
        hang.hang = true;
        server->on("GET", "/audio/5", hang);
        TaskRunner run(cache->cacheFull(track(5), url("/audio/5"), "download"));
        // The clock moves only after the request has reached the server, so what runs out is the
        // wait for a reply and not for the connection.
        QTRY_COMPARE(server->count("GET", "/audio/5"), 1);
        clock->advance(44999);
        // At 44999 ms the task gets 100 ms of real time in which a timeout that fires too early
        // would show.
        QVERIFY(!run.wait(100));
        clock->advance(1);
        QVERIFY(run.wait());
        QVERIFY(!run.outcome().error);
        // The task ended normally, and the optional it returned is empty; giving up is not an
        // error.
        QVERIFY(!*run.outcome().value);
        QCOMPARE(filesUnder(cacheRoot()), QStringList{"index.json"});
        QCOMPARE(cache->activeSlots(), 0);
    }

    void bodyThatStopsIsGivenUp()
    {
        startCache();
        FakeResponse slow = FakeResponse::text(audioBytes(MiB), 200, "audio/mpeg");
        slow.stallAfterBytes = 20000;
        server->on("GET", "/audio/6", slow);
        TaskRunner run(cache->cacheFull(track(6), url("/audio/6"), "download"));
        // Waits until what was sent is on disk, so the download is known to be in the middle of
        // its body before the clock moves.
        QTRY_COMPARE(QFileInfo(fullPath("6.mp3.part")).size(), 20000);
        clock->advance(44000);
        QVERIFY(!run.wait(100));
        clock->advance(1000);
        QVERIFY(run.wait());
        QVERIFY(!*run.outcome().value);
        QCOMPARE(filesUnder(cacheRoot()), QStringList{"index.json"});
    }

    void serverThatLiesAboutTheLength()
    {
        startCache();
        FakeResponse lie = FakeResponse::text(audioBytes(64 * 1024), 200, "audio/mpeg");
        // The 64 KiB that arrive would pass both the size and the signature check, so the gap to
        // the announced length has to be what refuses them.
        lie.declaredLength = 4 * MiB; // the connection closes after 64 KiB
        server->on("GET", "/audio/7", lie);
        const auto result = finish(cache->cacheFull(track(7), url("/audio/7"), "download"));
        QVERIFY(!result);
        QCOMPARE(filesUnder(cacheRoot()), QStringList{"index.json"});
    }

    void unreachableServerGivesNone()
    {
        startCache();
        // Built while the server still exists, as the next line destroys it.
        const QString deadUrl = url("/audio/1");
        server.reset(); // nothing listens on that port any more
        const auto result = finish(cache->cacheFull(track(1), deadUrl, "download"));
        QVERIFY(!result);
        QCOMPARE(filesUnder(cacheRoot()), QStringList{"index.json"});
        // A file: address also gives an empty result, so local files cannot be copied into the
        // cache this way.
        QVERIFY(!finish(cache->cacheFull(track(1), "file:///etc/hostname", "download")));
    }

    void fullDiskLeavesTheCacheConsistent()
    {
        startCache();
        finish(cache->putBytes(audioBytes(3000), CacheKind::full, "download", track(1)));
        const QByteArray indexBefore = readFile(cacheRoot() + "/index.json");
        server->on("GET", "/audio/2", FakeResponse::text(audioBytes(512 * 1024), 200, "audio/mpeg"));
        {
            // Stands in for a full disk: files cannot grow past 100 KiB inside this block, and
            // both bodies are larger. The limit ends with the block, so later steps can write
            // again.
            FileSizeLimit limit(100 * 1024);
            const auto result = finish(cache->cacheFull(track(2), url("/audio/2"), "download"));
            QVERIFY(!result);
            // The same lack of space is an empty result for a download but an error for bytes
            // stored directly.
            TaskRunner put(cache->putBytes(audioBytes(200 * 1024), CacheKind::intro, "mesh:x", track(3)));
            QVERIFY(put.wait());
            QVERIFY(failureOf(put).startsWith("Exception: Cannot write 3.mp3"));
        }
        QCOMPARE(filesUnder(cacheRoot()), (QStringList{"full/1.mp3", "index.json"}));
        QCOMPARE(cache->ids(), QList<qint64>{1});
        // A failed store must not touch the index, and the file is compared byte for byte to show
        // it.
        QCOMPARE(readFile(cacheRoot() + "/index.json"), indexBefore);

        // An index that cannot be written: the error reaches the caller and the old index stays whole.
        {
            FileSizeLimit limit(10);
            TaskRunner removal(cache->remove(1));
            QVERIFY(removal.wait());
            QVERIFY2(failureOf(removal).startsWith("Exception: Cannot write index.json"), qPrintable(failureOf(removal)));
        }
        QCOMPARE(readFile(cacheRoot() + "/index.json"), indexBefore);
        startCache(); // the entry whose file went is dropped at the next start
        QCOMPARE(cache->songCount(), 0);
    }

    void downloadLimitIsTheBudgetAtMostTwoGiB_data()
    {
        QTest::addColumn<qint64>("budgetMb");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("minimum budget") << qint64(32) << 32 * MiB;
        QTest::newRow("default budget") << qint64(512) << 512 * MiB;
        // This row and the next two surround the point where the limit stops following the budget:
        // 2047 passes unchanged, 2048 is the cap itself, and 100000 is cut down to it.
        QTest::newRow("just under 2 GiB") << qint64(2047) << 2047 * MiB;
        QTest::newRow("2 GiB") << qint64(2048) << 2048 * MiB;
        QTest::newRow("larger budget") << qint64(100000) << 2048 * MiB;
    }

    void downloadLimitIsTheBudgetAtMostTwoGiB()
    {
        QFETCH(qint64, budgetMb);
        QFETCH(qint64, limit);
        startCache();
        finish(cache->setBudgetMb(budgetMb));
        QCOMPARE(cache->downloadLimitBytes(), limit);
    }

    void streamThatNeverEndsStopsAtTheLimit()
    {
        // Straight to the downloader, with a tiny limit.
        EndlessStream stream;
        QVERIFY(stream.isListening());
        const QString part = env->path("live.mp3.part");
        // The tiny limit is already passed by the server's first chunk, which is four times as
        // large.
        auto *download = new StreamDownload(QUrl(stream.url("/live")), part, 64 * 1024);
        // The pointer is a parameter and not a capture. A coroutine keeps its parameters in its
        // own frame, while captures live in the lambda object, which is gone once this statement
        // ends.
        TaskRunner<StreamDownload::Outcome> run([](StreamDownload *d) -> QCoro::Task<StreamDownload::Outcome> {
            co_return co_await d->result.future();
        }(download));
        QVERIFY(run.wait(10000));
        // Deleted after the task has finished, because the coroutine waits on a member of this
        // object.
        delete download;
        const StreamDownload::Outcome out = *run.outcome().value;
        QVERIFY(!out.ok);
        QCOMPARE(out.error, QString("The audio is larger than the cache can hold (64 KiB); the download was stopped"));
        QVERIFY(out.bytes <= 64 * 1024);
        // Checked on disk as well as in the outcome: the bytes past the limit must not be written
        // first and counted afterwards.
        QVERIFY(QFileInfo(part).size() <= 64 * 1024);
    }

    void announcedBodyOverTheLimitIsNotStarted()
    {
        server->on("GET", "/audio/big", FakeResponse::text(audioBytes(200 * 1024), 200, "audio/mpeg"));
        const QString part = env->path("big.mp3.part");
        auto *download = new StreamDownload(QUrl(url("/audio/big")), part, 100 * 1024);
        TaskRunner<StreamDownload::Outcome> run([](StreamDownload *d) -> QCoro::Task<StreamDownload::Outcome> {
            co_return co_await d->result.future();
        }(download));
        QVERIFY(run.wait(10000));
        delete download;
        QVERIFY(!run.outcome().value->ok);
        QCOMPARE(run.outcome().value->error, QString("The audio is larger than the cache can hold (100 KiB); the download was stopped"));
        // The announced 200 KiB is over the limit of 100 KiB, so the refusal comes before the part
        // file is even created.
        QVERIFY(!QFileInfo::exists(part));
    }

    void liveStreamIsNotCachedAndItsPartFileGoes()
    {
        startCache();
        // The download limit follows the budget, so this is also how much of the stream is read
        // before it is stopped.
        finish(cache->setBudgetMb(SmartCache::kMinBudgetMb)); // the smallest budget: 32 MiB
        // A song already in the cache, to show that the failed download does not push it out.
        finish(cache->putBytes(audioBytes(3000), CacheKind::full, "download", track(1)));
        EndlessStream stream;
        g_captured.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("calimora.cache.debug=true"));
        QtMessageHandler previous = qInstallMessageHandler(captureLog);
        // The address carries a token so that the loop below can check that it does not reach the
        // log. The longer wait allows for reading 32 MiB.
        const auto result = finish(cache->cacheFull(track(9), stream.url("/api/stream/live/9?token=s3cret"), "stream"), 20000);
        // Put back before the checks, because a failing QVERIFY returns at once and would leave
        // the capturing handler installed.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(!result);
        QCOMPARE(stream.requests, 1);
        QVERIFY(partFiles().isEmpty());
        QCOMPARE(filesUnder(cacheRoot()), (QStringList{"full/1.mp3", "index.json"}));
        QCOMPARE(cache->ids(), QList<qint64>{1});
        QCOMPARE(cache->activeSlots(), 0);
        QVERIFY(!cache->isDownloading(9));
        // The reason is logged in words.
        bool logged = false;
        for (const CapturedLog &line : std::as_const(g_captured)) {
            QVERIFY(!line.text.contains("s3cret"));
            if (line.category == "calimora.cache"
                && line.text == "Caching track 9 failed: The audio is larger than the cache can hold (32 MiB); the download was stopped")
                logged = true;
        }
        QVERIFY(logged);
    }

    void sixDownloadsRunFourAtATimeInOrder()
    {
        startCache();
        FakeResponse hang;
        // Tracks 1 to 4 get no reply and so hold the four slots, while 5 and 6 could finish at
        // once if they were let in.
        hang.hang = true;
        for (int id = 1; id <= 4; ++id)
            server->on("GET", QStringLiteral("/audio/%1").arg(id), hang);
        for (int id = 5; id <= 6; ++id)
            server->on("GET", QStringLiteral("/audio/%1").arg(id), FakeResponse::text(audioBytes(4096 + id), 200, "audio/mpeg"));
        std::vector<std::unique_ptr<TaskRunner<std::optional<CacheEntry>>>> runs;
        for (int id = 1; id <= 6; ++id) {
            runs.push_back(std::make_unique<TaskRunner<std::optional<CacheEntry>>>(
                cache->cacheFull(track(id), url(QStringLiteral("/audio/%1").arg(id)), "download")));
            // Spacing the starts gives the first four downloads separate deadlines, at 45, 46, 47
            // and 48 s on the test clock.
            clock->advance(1000);
        }
        QTRY_COMPARE(server->requests().size(), 4);
        QCOMPARE(cache->activeSlots(), 4);
        QCOMPARE(cache->slotWaiters(), 2);
        QTest::qWait(50); // no fifth request sneaks out
        QCOMPARE(server->requests().size(), 4);

        // The first download gives up at 45 s; the first waiter takes its
        // slot, and the second waiter the slot the first gives back.
        clock->advance(45000 - 6000);
        QVERIFY(runs[0]->wait());
        QVERIFY(!*runs[0]->outcome().value);
        QVERIFY(runs[4]->wait());
        QVERIFY(runs[5]->wait());
        // Each reply is 4096 bytes plus the track id, so a size also shows that the right body
        // went to the right track.
        QCOMPARE((*runs[4]->outcome().value)->bytes, 4101);
        QCOMPARE((*runs[5]->outcome().value)->bytes, 4102);
        QStringList order;
        for (const RecordedRequest &r : server->requests())
            order << r.path;
        // The first four connect in any order; the waiters follow in theirs.
        QStringList firstFour = order.mid(0, 4);
        firstFour.sort();
        QCOMPARE(firstFour, (QStringList{"/audio/1", "/audio/2", "/audio/3", "/audio/4"}));
        QCOMPARE(order.mid(4), (QStringList{"/audio/5", "/audio/6"}));
        QCOMPARE(cache->activeSlots(), 3); // 2, 3 and 4 still wait for a head
        QCOMPARE(cache->slotWaiters(), 0);
        for (int i = 1; i <= 3; ++i)
            QVERIFY(!runs[i]->finished());

        // Now at 48 s, which is past the deadlines of tracks 2, 3 and 4.
        clock->advance(3000);
        for (auto &run : runs)
            QVERIFY(run->wait());
        QCOMPARE(cache->activeSlots(), 0);
        QCOMPARE(cache->ids(), (QList<qint64>{5, 6}));
        QVERIFY(partFiles().isEmpty());
    }

    void twoRequestsForOneTrackShareADownload()
    {
        startCache();
        FakeResponse audio = FakeResponse::text(audioBytes(300000), 200, "audio/mpeg");
        // The delay keeps the first download running while the second request comes in.
        audio.delayMs = 50;
        server->on("GET", "/audio/9", audio);
        TaskRunner first(cache->cacheFull(track(9), url("/audio/9"), "stream"));
        TaskRunner second(cache->cacheFull(track(9), url("/audio/9"), "queue"));
        QVERIFY(cache->isDownloading(9));
        QVERIFY(first.wait());
        QVERIFY(second.wait());
        QCOMPARE(server->count("GET", "/audio/9"), 1);
        QCOMPARE(*first.outcome().value, *second.outcome().value);
        // The second caller joins the running download and its own reason is not merged in,
        // although queue would win over stream in preferSource().
        QCOMPARE((*first.outcome().value)->source, QString("stream"));
        QVERIFY(!cache->isDownloading(9));

        // Cached in full already: no download; a favourite only changes the source.
        const CacheEntry before = *cache->entry(9);
        // Predicted ranks below stream, so the entry comes back unchanged, times included.
        const auto again = finish(cache->cacheFull(track(9), url("/audio/9"), "predicted"));
        QCOMPARE(*again, before);
        const auto favourite = finish(cache->cacheFull(track(9), url("/audio/9"), "favorite"));
        CacheEntry expected = before;
        expected.source = "favorite";
        QCOMPARE(*favourite, expected);
        // The new source must also be saved, or the favorite would lose its protection after a
        // restart.
        QCOMPARE(CacheEntry::fromJson(savedIndex().value("entries").toArray().at(0).toMap()), expected);
        QCOMPARE(server->count("GET", "/audio/9"), 1);
    }

    void overlappingStoresAllReachTheIndex()
    {
        startCache();
        for (int id = 20; id < 23; ++id)
            server->on("GET", QStringLiteral("/audio/%1").arg(id), FakeResponse::text(audioBytes(3000 + id), 200, "audio/mpeg"));
        std::vector<std::unique_ptr<TaskRunner<std::optional<CacheEntry>>>> downloads;
        std::vector<std::unique_ptr<TaskRunner<CacheEntry>>> stores;
        // Three downloads and ten direct stores run at the same time, so their index writes
        // overlap. The last one on disk must hold all 13 entries and not an older list.
        for (int id = 20; id < 23; ++id)
            downloads.push_back(std::make_unique<TaskRunner<std::optional<CacheEntry>>>(
                cache->cacheFull(track(id), url(QStringLiteral("/audio/%1").arg(id)), "download")));
        for (int id = 1; id <= 10; ++id)
            stores.push_back(std::make_unique<TaskRunner<CacheEntry>>(
                cache->putBytes(audioBytes(1000 + id), id % 2 ? CacheKind::full : CacheKind::intro, "mesh:x", track(id))));
        for (auto &d : downloads)
            QVERIFY(d->wait() && *d->outcome().value);
        for (auto &p : stores)
            QVERIFY(p->wait() && !p->outcome().error);
        QCOMPARE(cache->songCount(), 13);
        QList<qint64> saved = savedIds();
        QList<qint64> held = cache->ids();
        // The stores may finish in any order, so both lists are sorted and compared by content.
        std::sort(saved.begin(), saved.end());
        std::sort(held.begin(), held.end());
        QCOMPARE(saved, held);
    }

    void fullCopyReplacesAnIntro()
    {
        startCache();
        // An intro does not count as cached in full, so the call below still has to download.
        finish(cache->putBytes(audioBytes(5000), CacheKind::intro, "download", track(2)));
        server->on("GET", "/audio/2", FakeResponse::text(audioBytes(9000), 200, "audio/mpeg"));
        const auto e = finish(cache->cacheFull(track(2), url("/audio/2"), "stream"));
        QVERIFY(e);
        QCOMPARE(e->kind, CacheKind::full);
        QCOMPARE(filesUnder(cacheRoot()), (QStringList{"full/2.mp3", "index.json"}));
    }

    // ---- intro clips ----

    void introClips()
    {
        startCache();
        server->on("GET", "/api/offline/tracks/3/intro", FakeResponse::text(audioBytes(70000), 200, "audio/mpeg"));
        // A missing clip is an ordinary answer and gives an empty result, while the HTML page sent
        // with status 200 is refused with an error.
        server->on("GET", "/api/offline/tracks/4/intro", FakeResponse::json(QJsonObject{{"detail", "Not found"}}, 404));
        server->on("GET", "/api/offline/tracks/5/intro", FakeResponse::text("<html>not audio at all</html>", 200, "text/html"));
        const auto e = finish(cache->cacheIntro(track(3), url("/api/offline/tracks/3/intro")));
        QVERIFY(e);
        QCOMPARE(e->kind, CacheKind::intro);
        // No source is passed to cacheIntro(), and the entry is then recorded as a download.
        QCOMPARE(e->source, QString("download"));
        QCOMPARE(QFileInfo(introPath("3.mp3")).size(), 70000);
        QVERIFY(!finish(cache->cacheIntro(track(4), url("/api/offline/tracks/4/intro"))));
        TaskRunner html(cache->cacheIntro(track(5), url("/api/offline/tracks/5/intro")));
        QVERIFY(html.wait());
        QCOMPARE(failureOf(html), QString("Bad state: Refusing to cache non-audio payload for track 5"));
        QCOMPARE(cache->ids(), QList<qint64>{3});
    }

    void introMustArriveWithin20s()
    {
        startCache();
        FakeResponse hang;
        hang.hang = true;
        server->on("GET", "/api/offline/tracks/3/intro", hang);
        TaskRunner run(cache->cacheIntro(track(3), url("/api/offline/tracks/3/intro")));
        QTRY_COMPARE(server->count("GET", "/api/offline/tracks/3/intro"), 1);
        clock->advance(19999);
        QVERIFY(!run.wait(100));
        clock->advance(1);
        QVERIFY(run.wait());
        // Unlike a full download, a late intro ends in an error, so callers have to handle a
        // failed task as well as an empty result.
        QVERIFY(failureOf(run).startsWith("TimeoutException: "));
        QCOMPARE(filesUnder(cacheRoot()), QStringList{"index.json"});
    }

    void tooLargeIntroIsRefused()
    {
        startCache();
        // One byte over the limit, so a check that is off by one would let it through.
        server->on("GET", "/intro", FakeResponse::text(audioBytes(SmartCache::kMaxIntroBytes + 1), 200, "audio/mpeg"));
        TaskRunner run(cache->cacheIntro(track(3), url("/intro")));
        QVERIFY(run.wait(10000));
        QCOMPARE(failureOf(run), QString("Exception: The reply is too large"));
        QCOMPARE(cache->songCount(), 0);
    }
};

// The guiless main still provides the core application and event loop that sockets and timers
// need. The .moc include below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(SmartCacheTest)
#include "test_smart_cache.moc"
