/*
 * Checks the cache index from single entries up to whole restarts. The first tests convert a
 * CacheEntry to and from JSON and judge file names without starting a cache. The others prepare an
 * index.json and audio files, start a cache on them and compare the entries in memory, the files
 * left in the folder and the index that the start saved again. Order matters in these comparisons:
 * entries read from the index come first, and files taken back from disk follow.
 */
#include "domain/cache/cache_index_file.h"
#include "smart_cache_fixture.h"

#include <QtTest>

using namespace cache_test;

// The index on disk: what is written, and what is read back from a whole, a
// damaged or a tampered file.
class CacheIndexFileTest : public SmartCacheFixture {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs init() and cleanup() around each test function and each data row, so no row sees
    // another row's files.
    void init() { setUpCache(); }
    void cleanup() { tearDownCache(); }

    // ---- entries ----

    void entryJsonKeepsItsKeyOrder()
    {
        CacheEntry e;
        e.id = 7;
        e.title = "T";
        e.kind = CacheKind::intro;
        e.bytes = 5000000000LL; // beyond 32 bits
        e.fileName = "7.mp3";
        e.lastPlayedMs = 1700000000123LL;
        e.cachedAtMs = 1700000000456LL;
        e.source = "mesh:abc";
        const JsonMap json = e.toJson();
        QStringList keys;
        for (auto it = json.begin(); it != json.end(); ++it)
            keys << it.key().toString();
        QCOMPARE(keys, (QStringList{"id", "title", "artistName", "audioUrl", "kind", "bytes", "fileName", "coverUrl",
                                    "listenCount", "lastPlayedMs", "cachedAtMs", "source", "durationSec"}));
        // A missing cover is written as an explicit null; its key is still in the list above.
        QVERIFY(json.value("coverUrl").isNull());
        QCOMPARE(json.value("kind").toString(), QString("intro"));
        QCOMPARE(CacheEntry::fromJson(json), e);
    }

    void entryJsonDefaults()
    {
        // Reals lose their fraction (3.9 becomes 3, 2048.7 becomes 2048), and an unknown kind
        // reads as full.
        const auto doc = Json::parse("{\"id\": 3.9, \"kind\": \"weird\", \"bytes\": 2048.7, \"lastPlayedMs\": 55}");
        const CacheEntry e = CacheEntry::fromJson(doc->toMap());
        QCOMPARE(e.id, 3);
        QCOMPARE(e.kind, CacheKind::full);
        QCOMPARE(e.bytes, 2048);
        QCOMPARE(e.cachedAtMs, 55); // falls back to lastPlayedMs
        QCOMPARE(e.source, QString("download"));
        QVERIFY(!e.coverUrl);
        // An absent field takes its default, but a present one of the wrong type throws. Loading
        // relies on that to tell a damaged entry from a sparse one.
        QVERIFY_THROWS_EXCEPTION(TypeError, CacheEntry::fromJson(Json::parse("{\"id\": 1, \"title\": 5}")->toMap()));
    }

    void plainFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("plain") << "12.mp3" << true;
        QTest::newRow("unicode") << "Caf\u00e9.ogg" << true;
        // Dots are refused only when they make up the whole name, as in the two dot rows below.
        QTest::newRow("leading dot") << ".7.mp3" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("dot") << "." << false;
        QTest::newRow("dot dot") << ".." << false;
        QTest::newRow("up a folder") << "../x.mp3" << false;
        QTest::newRow("absolute") << "/etc/hostname" << false;
        // Refused although a backslash is an ordinary file name character on Unix.
        QTest::newRow("backslash") << "a\\b.mp3" << false;
        QTest::newRow("newline") << "a\nb.mp3" << false;
        // The delete character lies above the space, so a check for codes below 0x20 alone would
        // let it through.
        QTest::newRow("delete") << QString("a") + QChar(0x7f) << false;
    }

    void plainFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(CacheIndexFile::isPlainFileName(name), plain);
    }

    // ---- the index on disk ----

    void indexSurvivesARestart()
    {
        startCache();
        finish(cache->setBudgetMb(64));
        finish(cache->putBytes(audioBytes(2000), CacheKind::full, "download", track(1)));
        finish(cache->putBytes(audioBytes(2000), CacheKind::intro, "stream", track(2)));
        cache->recordHit();
        // Awaited so that the hit just counted is on disk before the second cache reads the index.
        finish(cache->saveIndex());
        // A copy, because startCache() destroys the cache the entries came from.
        const QList<CacheEntry> before = cache->entries();
        startCache();
        QCOMPARE(cache->entries(), before);
        // A megabyte here is 1048576 bytes, so 64 becomes 67108864.
        QCOMPARE(cache->budgetBytes(), 64 * MiB);
        QCOMPARE(cache->hits(), 1);
    }

    // After each save the file must equal, byte for byte, a fresh write of the cache's whole
    // state. This guards a writer that reuses the text of unchanged entries: stale or foreign text
    // would show up as a difference.
    void savedIndexIsTheWrittenMap()
    {
        // One entry as the writer writes it, one written by hand (spaces, a real).
        CacheEntry first;
        first.id = 1;
        first.title = "Caf\u00e9 \"Noir\"";
        first.fileName = "1.mp3";
        first.bytes = 2048;
        first.lastPlayedMs = 1700000000000LL;
        first.cachedAtMs = 1700000000000LL;
        // Both files must exist with the sizes their entries name, since a load drops entries
        // whose file is missing.
        makeFile(fullPath("1.mp3"), 2048);
        makeFile(introPath("2.ogg"), 3000);
        const QByteArray text = "{\"budgetBytes\": 104857600, \"hits\": 3, \"misses\": 1, \"entries\": ["
                                + Json::write(first.toJson())
                                + ", { \"id\": 2.0, \"kind\": \"intro\", \"bytes\": 3000, \"fileName\": \"2.ogg\", \"title\": \"\\u0041\" }]}";
        QVERIFY(QDir().mkpath(cacheRoot()));
        QFile f(cacheRoot() + "/index.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();

        startCache(); // the start ends with a save
        // Built anew at each call from the cache's current state, so one lambda serves all three
        // comparisons.
        auto expected = [&]() {
            JsonList list;
            for (const CacheEntry &e : cache->entries())
                list.append(e.toJson());
            return Json::write(JsonMap{{"budgetBytes", cache->budgetBytes()}, {"hits", cache->hits()}, {"misses", cache->misses()}, {"entries", list}});
        };
        QCOMPARE(cache->ids(), (QList<qint64>{1, 2}));
        QCOMPARE(cache->entry(2)->title, QString("A"));
        // The handwritten entry has been normalised by now: 2.0 is saved as 2, and the escaped
        // title as a plain A.
        QCOMPARE(readFile(cacheRoot() + "/index.json"), expected());
        // The next save has to carry three kinds of change at once: a play in an old entry, a
        // header counter and a new entry. The removal after it takes an entry from the middle of
        // the list.
        finish(cache->recordPlay(1));
        cache->recordMiss();
        finish(cache->putBytes(audioBytes(4000), CacheKind::full, "queue", track(3)));
        QCOMPARE(readFile(cacheRoot() + "/index.json"), expected());
        finish(cache->remove(2));
        QCOMPARE(readFile(cacheRoot() + "/index.json"), expected());
    }

    void missingFilesAreDroppedAtLoad()
    {
        startCache();
        finish(cache->putBytes(audioBytes(2000), CacheKind::full, "download", track(1)));
        finish(cache->putBytes(audioBytes(2000), CacheKind::full, "download", track(2)));
        // Deleted behind the cache's back, so the index still names it when the next start reads
        // it.
        QFile::remove(fullPath("1.mp3"));
        startCache();
        QCOMPARE(cache->ids(), QList<qint64>{2});
        QCOMPARE(savedIds(), QList<qint64>{2});
    }

    void damagedIndexKeepsTheValidEntries_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated") << "truncate";
        QTest::newRow("garbage after the second entry") << "garbage";
        QTest::newRow("an entry of the wrong shape") << "wrong type";
    }

    void damagedIndexKeepsTheValidEntries()
    {
        QFETCH(QString, damage);
        startCache();
        finish(cache->setBudgetMb(100));
        for (int id = 1; id <= 3; ++id)
            finish(cache->putBytes(audioBytes(2000), CacheKind::full, "download", track(id)));
        QByteArray text = readFile(cacheRoot() + "/index.json");
        // The writer puts id first and adds no spaces, so this text marks the start of the third
        // entry.
        const qsizetype third = text.indexOf("{\"id\":3");
        QVERIFY(third > 0);
        // The first two kinds break the JSON inside or at the third entry, leaving two whole
        // entries in front. The last kind stays valid JSON but gives entry 2 a list as its title,
        // so entry 3 after it can still be read.
        if (damage == "truncate")
            text = text.left(third + 40);
        else if (damage == "garbage")
            text = text.left(third) + "\xff\xfe garbage";
        else
            text.replace("\"id\":2,\"title\":\"Song 2\"", "\"id\":2,\"title\":[1,2]");
        QFile f(cacheRoot() + "/index.json");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();

        startCache();
        // The entries read come first; the lost entry's file is taken back after them.
        const QList<qint64> expected = damage == "wrong type" ? QList<qint64>{1, 3, 2} : QList<qint64>{1, 2, 3};
        QCOMPARE(cache->ids(), expected);
        QCOMPARE(cache->budgetBytes(), 100 * MiB); // read from before the damage
        // The last id is the entry taken back (3, 3 and 2 in the three rows), and its size comes
        // from the file.
        QCOMPARE(cache->entry(expected.last())->bytes, 2000);
        // Nothing outside the budget, the damaged index kept aside, the index whole again.
        QCOMPARE(filesUnder(cacheRoot()),
                 (QStringList{"full/1.mp3", "full/2.mp3", "full/3.mp3", "index.json", "index.json.damaged"}));
        // The copy kept aside holds the damaged text unchanged.
        QCOMPARE(readFile(cacheRoot() + "/index.json.damaged"), text);
        QCOMPARE(savedIds(), expected);
    }

    void hugeNumbersInTheIndexDoNotOverflow()
    {
        makeFile(fullPath("1.mp3"), 4096);
        makeFile(fullPath("2.mp3"), 4096);
        makeFile(fullPath("3.mp3"), 4096);
        JsonList list;
        for (qint64 id : {1, 2, 3}) {
            CacheEntry e;
            e.id = id;
            e.fileName = QStringLiteral("%1.mp3").arg(id);
            // Adding one 4096-byte file to this size would pass the largest qint64, as would one
            // more play of entry 2. Entry 3 stays in range and is the only one accepted as
            // written.
            e.bytes = id == 1 ? std::numeric_limits<qint64>::max() - 10 : 4096;
            e.listenCount = id == 2 ? std::numeric_limits<qint64>::max() : 3;
            list.append(e.toJson());
        }
        QVERIFY(QDir().mkpath(cacheRoot()));
        QFile f(cacheRoot() + "/index.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Json::write(JsonMap{{"budgetBytes", std::numeric_limits<qint64>::max()},
                                    {"hits", std::numeric_limits<qint64>::max()},
                                    {"misses", std::numeric_limits<qint64>::max()},
                                    {"entries", list}}));
        f.close();
        startCache();
        // The entries out of range are damage: their files are taken back
        // with the sizes found on disk and no play count.
        QCOMPARE(cache->ids(), (QList<qint64>{3, 1, 2}));
        QCOMPARE(cache->usedBytes(), 3 * 4096);
        QCOMPARE(cache->entry(2)->listenCount, 0);
        QCOMPARE(cache->hits(), SmartCache::kStatsLimit);
        cache->recordHit();
        // A counter at its limit is halved before the new hit is added, so it never passes the
        // limit.
        QCOMPARE(cache->hits(), SmartCache::kStatsLimit / 2 + 1);
        finish(cache->recordPlay(3));
        QCOMPARE(cache->entry(3)->listenCount, 4);
    }

    void entriesOutsideTheCacheAreDropped()
    {
        // A file outside the cache that a tampered index points at.
        const QString victim = PlatformDirs::documents() + "/victim.mp3";
        makeFile(victim, 4096);
        makeFile(fullPath("5.mp3"), 4096);
        JsonList list;
        // Names are taken relative to full/ or intro/: from there "../../victim.mp3" reaches the
        // victim file beside the cache folder, while "../victim.mp3" stays in the cache root and
        // is refused all the same.
        for (const QString &name : {QString("../../victim.mp3"), QString("../victim.mp3"), QString("/etc/hostname"), QString(""),
                                    QString(".."), QString("5.mp3")}) {
            CacheEntry e;
            // The bad names get ids 100 to 104, so the one good entry stands out as 5.
            e.id = name == "5.mp3" ? 5 : 100 + list.size();
            e.bytes = 4096;
            e.fileName = name;
            list.append(e.toJson());
        }
        QVERIFY(QDir().mkpath(cacheRoot()));
        QFile f(cacheRoot() + "/index.json");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Json::write(JsonMap{{"budgetBytes", 64 * MiB}, {"entries", list}}));
        f.close();

        startCache();
        QCOMPARE(cache->ids(), QList<qint64>{5});
        // Clearing and shrinking the budget are where a surviving bad entry could get its file
        // deleted.
        finish(cache->clearAll(false));
        finish(cache->setBudgetMb(32));
        QVERIFY(QFile::exists(victim));
    }

    void leftoversAreRemovedAtStart()
    {
        startCache();
        finish(cache->putBytes(audioBytes(2000), CacheKind::full, "download", track(1)));
        makeFile(fullPath("2.mp3.part"), 70000);
        makeFile(fullPath("9.mp3"), 70000);
        makeFile(introPath("1.mp3"), 5000); // named by no intro entry
        makeFile(cacheRoot() + "/index.json.Ab12Cd", 100);
        // An empty folder must not disturb the start; filesUnder() does not list it.
        QVERIFY(QDir().mkpath(cacheRoot() + "/full/subfolder"));
        startCache();
        // The complete file joins the index; the unfinished ones and the
        // second copy of track 1 go.
        QCOMPARE(cache->ids(), (QList<qint64>{1, 9}));
        QCOMPARE(filesUnder(cacheRoot()), (QStringList{"full/1.mp3", "full/9.mp3", "index.json"}));
    }

    void unreadableIndexLeavesTheFilesAlone()
    {
        makeFile(fullPath("1.mp3"), 4096);
        // One byte over the size limit, and the content is not JSON either, so no entry can come
        // from the index.
        makeFile(cacheRoot() + "/index.json", SmartCache::kMaxIndexBytes + 1); // sparse
        startCache();
        // The file stays and, its track being known from its name, is taken back.
        QVERIFY(QFile::exists(fullPath("1.mp3")));
        QCOMPARE(cache->ids(), QList<qint64>{1});
        QVERIFY(QFile::exists(cacheRoot() + "/index.json.damaged"));
    }
};

QTEST_GUILESS_MAIN(CacheIndexFileTest)
#include "test_cache_index_file.moc"
