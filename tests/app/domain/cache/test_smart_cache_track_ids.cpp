/*
 * Tries id 0 by two routes: live calls that cache, put or pin a track, and an index that is read
 * when the cache starts. Both tests then look for traces of id 0 in the running cache and in what
 * is stored. A neighbouring good id, 4 or 5, shows that the refusal does not take valid ids with
 * it.
 */
#include "smart_cache_fixture.h"

#include <QtTest>

using namespace cache_test;

// A track whose id is missing reads as id 0; two such tracks must never share
// one cache entry, so none of them is cached, pinned or looked up.
class SmartCacheTrackIdsTest : public SmartCacheFixture {
    Q_OBJECT
private Q_SLOTS:
    void init() { setUpCache(); }
    void cleanup() { tearDownCache(); }

    void trackWithoutAnIdIsNeverStored()
    {
        startCache();
        Track first = track(0, "/audio/first.mp3");
        Track second = track(0, "/audio/second.mp3");
        server->on("GET", "/audio/first.mp3", FakeResponse::text(audioBytes(5000), 200, "audio/mpeg"));
        server->on("GET", "/intro/second", FakeResponse::text(audioBytes(5000), 200, "audio/mpeg"));

        QVERIFY(!finish(cache->cacheFull(first, url("/audio/first.mp3"), "stream")));
        QVERIFY(!finish(cache->cacheIntro(second, url("/intro/second"))));
        // Both refusals come before the download: the server had an answer ready for either path,
        // yet it saw no request.
        QCOMPARE(server->requests().size(), 0);
        TaskRunner<CacheEntry> put(cache->putBytes(audioBytes(5000), CacheKind::full, "mesh:peer", second));
        QVERIFY(put.wait());
        QCOMPARE(failureOf(put), "Bad state: " + SmartCache::kNoIdText);
        // The 0 is filtered out of the set; 4 stays pinned although the cache holds no song.
        cache->pin({0, 4});
        QCOMPARE(cache->pinned(), QSet<qint64>{4});

        QCOMPARE(cache->songCount(), 0);
        QCOMPARE(filesUnder(cacheRoot()), QStringList{"index.json"});
        QVERIFY(!cache->localFile(0));
    }

    void entryWithoutAnIdInTheIndexIsDropped()
    {
        // Both files match their entries in name and size, so the id is what gets the first entry
        // dropped.
        makeFile(fullPath("0.mp3"), 4096);
        makeFile(fullPath("5.mp3"), 4096);
        JsonList list;
        for (qint64 id : {0, 5}) {
            CacheEntry e;
            e.id = id;
            e.bytes = 4096;
            e.fileName = QStringLiteral("%1.mp3").arg(id);
            list.append(e.toJson());
        }
        QVERIFY(QDir().mkpath(cacheRoot()));
        QFile f(cacheRoot() + "/index.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Json::write(JsonMap{{"budgetBytes", 64 * MiB}, {"hits", 0}, {"misses", 0}, {"entries", list}}));
        // Closed before startCache(), so the buffered text is on disk when the index is read.
        f.close();

        startCache();
        QCOMPARE(cache->ids(), QList<qint64>{5});
        QVERIFY(!cache->localFile(0));
        QCOMPARE(savedIds(), QList<qint64>{5});
    }
};

QTEST_GUILESS_MAIN(SmartCacheTrackIdsTest)
#include "test_smart_cache_track_ids.moc"
