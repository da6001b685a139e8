#include "smart_cache_fixture.h"

#include <QtTest>

using namespace cache_test;

// The app can stop at any step of storing a track: a download, a mesh pull or
// an offline download moves its finished file into place and saves the index
// afterwards. Each row builds what a stop at one step leaves on disk, then
// starts the cache: no complete audio file is lost, unfinished files go, and
// the index names every file that stays.
class CacheKillTest : public SmartCacheFixture {
    Q_OBJECT

    // A cache that was saved whole with track 1 (full, "Song 1") and track 3
    // (an intro head, "Song 3"), as it was before the stop.
    void savedCache()
    {
        startCache();
        finish(cache->putBytes(audioBytes(3000), CacheKind::full, "favorite", track(1)));
        finish(cache->putBytes(audioBytes(1500), CacheKind::intro, "download", track(3)));
        finish(cache->recordPlay(3));
        cache.reset();
    }

    static void setAge(const QString &path, int secondsAgo)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    }

    QString describe() const
    {
        QStringList out;
        for (const CacheEntry &e : cache->entries())
            out << QStringLiteral("%1:%2/%3:%4").arg(e.id).arg(cacheKindName(e.kind), e.fileName).arg(e.bytes);
        return out.join(' ');
    }

private Q_SLOTS:
    void init() { setUpCache(); }
    void cleanup() { tearDownCache(); }

    void stopAtEveryStepLosesNoCompleteFile_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<QString>("entries"); // id:kind/file:bytes after the start, in index order
        QTest::addColumn<QStringList>("files");

        const QString kept = QStringLiteral("1:full/1.mp3:3000 3:intro/3.mp3:1500");
        QTest::newRow("download mid-write") << "part" << kept << QStringList{"full/1.mp3", "index.json", "intro/3.mp3"};
        QTest::newRow("download moved into place, index not saved")
            << "renamed" << kept + " 2:full/2.mp3:5000" << QStringList{"full/1.mp3", "full/2.mp3", "index.json", "intro/3.mp3"};
        QTest::newRow("download moved into place, index saved")
            << "saved" << kept + " 2:full/2.mp3:5000" << QStringList{"full/1.mp3", "full/2.mp3", "index.json", "intro/3.mp3"};
        QTest::newRow("mesh pull mid-stream") << "pull part" << kept << QStringList{"full/1.mp3", "index.json", "intro/3.mp3"};
        QTest::newRow("store mid-write (save file)") << "save file" << kept << QStringList{"full/1.mp3", "index.json", "intro/3.mp3"};
        QTest::newRow("full copy over an intro, before the intro went")
            << "over intro" << QStringLiteral("1:full/1.mp3:3000 3:full/3.mp3:4000") << QStringList{"full/1.mp3", "full/3.mp3", "index.json"};
        QTest::newRow("full copy over an intro, after the intro went")
            << "over gone intro" << QStringLiteral("1:full/1.mp3:3000 3:full/3.mp3:4000") << QStringList{"full/1.mp3", "full/3.mp3", "index.json"};
        QTest::newRow("new copy under another name, before the old went")
            << "other name" << QStringLiteral("1:full/1.flac:3500 3:intro/3.mp3:1500") << QStringList{"full/1.flac", "index.json", "intro/3.mp3"};
        QTest::newRow("demotion, head written, full copy not yet removed")
            << "demoting" << kept << QStringList{"full/1.mp3", "index.json", "intro/3.mp3"};
        QTest::newRow("not audio under a track's name") << "not audio" << kept << QStringList{"full/1.mp3", "index.json", "intro/3.mp3"};
        QTest::newRow("full copy shorter than any audio") << "too short" << kept << QStringList{"full/1.mp3", "index.json", "intro/3.mp3"};
    }

    void stopAtEveryStepLosesNoCompleteFile()
    {
        QFETCH(QString, stop);
        QFETCH(QString, entries);
        QFETCH(QStringList, files);
        savedCache();
        if (stop == "part") {
            makeFile(fullPath("2.mp3.part"), 2500);
        } else if (stop == "renamed") {
            makeFile(fullPath("2.mp3"), 5000);
        } else if (stop == "saved") {
            startCache();
            finish(cache->putBytes(audioBytes(5000), CacheKind::full, "download", track(2)));
            cache.reset();
        } else if (stop == "pull part") {
            makeFile(fullPath("2.mp3.k3j9x.part"), 4000);
        } else if (stop == "save file") {
            makeFile(fullPath("2.mp3.Ab12Cd"), 4000);
        } else if (stop == "over intro") {
            makeFile(fullPath("3.mp3"), 4000);
        } else if (stop == "over gone intro") {
            makeFile(fullPath("3.mp3"), 4000);
            QVERIFY(QFile::remove(introPath("3.mp3")));
        } else if (stop == "other name") {
            setAge(fullPath("1.mp3"), 3600);
            makeFile(fullPath("1.flac"), 3500, "fLaC");
        } else if (stop == "demoting") {
            makeFile(introPath("1.mp3"), 1200);
        } else if (stop == "not audio") {
            makeFile(fullPath("2.mp3"), 5000, "<html><body>gone</body></html>");
        } else if (stop == "too short") {
            makeFile(fullPath("2.mp3"), 600);
        }

        startCache();
        QCOMPARE(describe(), entries);
        QCOMPARE(filesUnder(cacheRoot()), files);
        // The index on disk says the same after the start.
        QCOMPARE(savedIds(), cache->ids());
        for (const CacheEntry &e : cache->entries()) {
            QCOMPARE(QFileInfo(cache->fileFor(e)).size(), e.bytes);
            QVERIFY(cache->localFile(e.id).has_value());
        }
        // What only the index knew stays with a track whose copy was replaced.
        if (stop.startsWith("over")) {
            QCOMPARE(cache->entry(3)->title, QString("Song 3"));
            QCOMPARE(cache->entry(3)->listenCount, 1);
        }
        if (stop == "other name")
            QCOMPARE(cache->entry(1)->source, QString("favorite"));
        QCOMPARE(cache->usedBytes(), [&] {
            qint64 sum = 0;
            for (const CacheEntry &e : cache->entries())
                sum += e.bytes;
            return sum;
        }());
    }

    // A real store stopped between its move into place and its index save:
    // the file that was moved is the one the next start keeps.
    void storedFileWithoutItsIndexSaveIsKept()
    {
        savedCache();
        const QByteArray index = readFile(cacheRoot() + "/index.json");
        startCache();
        const QByteArray payload = audioBytes(7000);
        finish(cache->putBytes(payload, CacheKind::full, "mesh:peer-1", track(4)));
        cache.reset();
        // The index as it was before the store: the stop came before its save.
        QFile f(cacheRoot() + "/index.json");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(index), index.size());
        f.close();

        startCache();
        QVERIFY(cache->entry(4).has_value());
        QCOMPARE(cache->entry(4)->bytes, payload.size());
        QCOMPARE(readFile(fullPath("4.mp3")), payload);
        QCOMPARE(cache->songCount(), 3);
    }
};

QTEST_GUILESS_MAIN(CacheKillTest)
#include "test_cache_kill.moc"
