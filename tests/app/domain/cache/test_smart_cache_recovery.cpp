#include "domain/cache/cache_index_recovery.h"
#include "smart_cache_fixture.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace cache_test;

// A cache whose index was cut short, garbled or lost keeps its audio: the
// damaged index is kept aside and the files are taken back into the index;
// only an index read whole lets the start sweep unnamed files away.
class SmartCacheRecoveryTest : public SmartCacheFixture {
    Q_OBJECT

    QString indexFile() const { return cacheRoot() + "/index.json"; }
    QString damagedFile() const { return cacheRoot() + "/index.json.damaged"; }

    void writeIndex(const QByteArray &text) const
    {
        QFile f(indexFile());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(text), text.size());
    }

    // Eight full copies (ids 1..8) and three intros (ids 21..23), all intact.
    QStringList fillCache()
    {
        startCache();
        for (qint64 id = 1; id <= 8; ++id)
            finish(cache->putBytes(audioBytes(2000 + id), CacheKind::full, "download", track(id)));
        for (qint64 id = 21; id <= 23; ++id)
            finish(cache->putBytes(audioBytes(1500 + id), CacheKind::intro, "download", track(id, QStringLiteral("/a/%1.ogg").arg(id))));
        QStringList audio = filesUnder(cacheRoot());
        audio.removeAll("index.json");
        return audio;
    }

private Q_SLOTS:
    void init() { setUpCache(); }
    void cleanup() { tearDownCache(); }

    void damagedIndexLosesNoAudio_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("cut at 50 %") << "half";
        QTest::newRow("cut at 75 %") << "three quarters";
        QTest::newRow("random bytes") << "random";
        QTest::newRow("an entry of the wrong shape") << "wrong type";
        QTest::newRow("no entries list") << "no list";
    }

    void damagedIndexLosesNoAudio()
    {
        QFETCH(QString, damage);
        const QStringList audio = fillCache();
        QCOMPARE(audio.size(), 11);
        const QByteArray good = readFile(indexFile());
        QByteArray bad;
        if (damage == "half")
            bad = good.left(good.size() / 2);
        else if (damage == "three quarters")
            bad = good.left(good.size() * 3 / 4);
        else if (damage == "random") {
            bad.resize(good.size());
            QRandomGenerator rng(39);
            for (char &c : bad)
                c = char(rng.bounded(256));
            bad[0] = char(0xfe); // never the start of a document
        } else if (damage == "wrong type") {
            bad = good;
            bad.replace("\"id\":5,\"title\":\"Song 5\"", "\"id\":5,\"title\":{}");
            QVERIFY(bad != good);
        } else {
            bad = good.left(good.indexOf(",\"entries\"")) + "}";
        }
        writeIndex(bad);

        startCache();
        // The damaged index is kept as it was found.
        QCOMPARE(readFile(damagedFile()), bad);
        // No audio file went, and every one is back in the index.
        QStringList after = filesUnder(cacheRoot());
        for (const QString &f : audio)
            QVERIFY2(after.contains(f), qPrintable(f));
        QList<qint64> ids = cache->ids();
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 21, 22, 23}));
        QList<qint64> saved = savedIds();
        std::sort(saved.begin(), saved.end());
        QCOMPARE(saved, ids);
        for (qint64 id : ids) {
            const CacheEntry e = *cache->entry(id);
            QCOMPARE(e.kind, id > 20 ? CacheKind::intro : CacheKind::full);
            QCOMPARE(e.bytes, QFileInfo(cache->fileFor(e)).size());
            QVERIFY(cache->localFile(id).has_value());
        }
        QCOMPARE(cache->entry(22)->fileName, QString("22.ogg"));
        QCOMPARE(cache->usedBytes(), 8 * 2000 + 36 + 3 * 1500 + 66);
    }

    void unnamedFilesWaitForACleanIndex()
    {
        fillCache();
        // Files no entry can be made for: not audio, unfinished, not a track
        // file name, a track without an id.
        makeFile(fullPath("30.mp3"), 4096, QByteArray("<html>not audio"));
        makeFile(fullPath("31.mp3.part"), 4096);
        makeFile(fullPath("cover.jpg"), 4096);
        makeFile(fullPath("0.mp3"), 4096);
        makeFile(introPath("3.mp3"), 4096); // id 3 already has its full copy
        const QStringList before = filesUnder(cacheRoot());
        writeIndex(readFile(indexFile()).left(300));

        startCache();
        QStringList expected = before;
        expected << "index.json.damaged";
        expected.sort();
        QCOMPARE(filesUnder(cacheRoot()), expected);
        QCOMPARE(cache->songCount(), 11);
        QVERIFY(!cache->entry(30) && !cache->entry(31) && !cache->entry(0));
        QCOMPARE(cache->entry(3)->kind, CacheKind::full);

        // The index is whole again: the next start sweeps the true orphans,
        // keeps every entry's file and the damaged copy.
        startCache();
        QCOMPARE(cache->songCount(), 11);
        QStringList swept = before;
        for (const char *f : {"full/30.mp3", "full/31.mp3.part", "full/cover.jpg", "full/0.mp3", "intro/3.mp3"})
            QVERIFY(swept.removeAll(f) == 1);
        swept << "index.json.damaged";
        swept.sort();
        QCOMPARE(filesUnder(cacheRoot()), swept);
    }

    void cleanIndexTakesCompleteFilesAndSweepsTheRest()
    {
        startCache();
        finish(cache->putBytes(audioBytes(2000), CacheKind::full, "download", track(1)));
        makeFile(fullPath("9.mp3"), 70000); // intact audio that no entry names yet
        makeFile(fullPath("8.mp3"), 70000, QByteArray("<html>not audio")); // not audio
        startCache();
        QCOMPARE(cache->ids(), (QList<qint64>{1, 9}));
        QCOMPARE(cache->entry(9)->bytes, 70000);
        QCOMPARE(filesUnder(cacheRoot()), (QStringList{"full/1.mp3", "full/9.mp3", "index.json"}));
    }

    void lostIndexTakesTheFilesBack()
    {
        fillCache();
        QVERIFY(QFile::remove(indexFile()));
        startCache();
        QCOMPARE(cache->songCount(), 11);
        QVERIFY(!QFile::exists(damagedFile())); // nothing to keep
        QCOMPARE(savedIds().size(), 11);
    }

    void newestDamageIsKept()
    {
        fillCache();
        writeIndex("{\"budgetBytes\": 1, \"entr");
        startCache();
        QCOMPARE(readFile(damagedFile()), QByteArray("{\"budgetBytes\": 1, \"entr"));
        writeIndex("garbage the second time");
        startCache();
        QCOMPARE(readFile(damagedFile()), QByteArray("garbage the second time"));
        QCOMPARE(cache->songCount(), 11);
        // The copy is independent of the index that replaced the damaged one.
        QVERIFY(readFile(indexFile()).startsWith("{\"budgetBytes\":"));
    }

    void trackIdsFromFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("id");
        QTest::newRow("mp3") << "42.mp3" << qint64(42);
        QTest::newRow("flac") << "7.flac" << qint64(7);
        QTest::newRow("upper case") << "7.M4A" << qint64(7);
        QTest::newRow("negative id") << "-12.mp3" << qint64(-12);
        QTest::newRow("id 0") << "0.mp3" << qint64(0);
        QTest::newRow("partial download") << "42.mp3.part" << qint64(0);
        QTest::newRow("leading zero") << "042.mp3" << qint64(0);
        QTest::newRow("no extension") << "42" << qint64(0);
        QTest::newRow("long extension") << "42.abcdef" << qint64(0);
        QTest::newRow("words") << "cover.jpg" << qint64(0);
        QTest::newRow("too large") << "99999999999999999999.mp3" << qint64(0);
    }

    void trackIdsFromFileNames()
    {
        QFETCH(QString, name);
        QFETCH(qint64, id);
        QCOMPARE(CacheIndexRecovery::idFromFileName(name).value_or(0), id);
    }
};

QTEST_GUILESS_MAIN(SmartCacheRecoveryTest)
#include "test_smart_cache_recovery.moc"
