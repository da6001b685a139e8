/*
 * Checks that the image cache's bookkeeping agrees with what is really stored, and that it stays
 * within its limits on disk and in memory. The index tests work on the database file directly and
 * compare the running total with a sum over the rows after changes, reopening and damage, then
 * count the work that storing costs. The cache tests load images from a local fake server and
 * compare the cache's own figures with the files in its folder or with the memory budget. An index
 * or cache is closed or destroyed before another one opens the same path.
 */
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/kit/image_cache.h"
#include "ui/kit/image_cache_index.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QtTest>

namespace {
// The bytes of every row, read back through the table itself.
qint64 sumOfRows(ImageCacheIndex &index)
{
    qint64 sum = 0;
    // The limit of 1,048,576 rows is far above what the tests list, so oldest() returns the whole
    // table. The sum does not rely on totalBytes(), which it is there to check.
    for (const auto &entry : index.oldest(1 << 20))
        sum += entry.bytes;
    return sum;
}

ImageCacheIndex::Entry entry(const QString &url, qint64 bytes, qint64 lastUsedMs)
{
    return ImageCacheIndex::Entry{url, QStringLiteral("images/") + url, bytes, lastUsedMs};
}

// An uncompressed image of `side`×`side`: every such image has the same size.
QByteArray bmp(int side, QRgb colour)
{
    QImage image(side, side, QImage::Format_RGB32);
    // The pattern is XORed into the lowest byte, the blue channel, so red and green stay as given.
    // With no compression the pattern has no effect on the file size.
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, colour ^ quint32((x * 7919 + y * 104729) & 0xff));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

qint64 filesBytes(const QString &folder)
{
    // Takes sizes from the file system and not from the index, so the two can be compared. A
    // missing folder counts as 0.
    qint64 sum = 0;
    const QDir images(QDir(folder).filePath(QStringLiteral("images")));
    for (const QFileInfo &info : images.entryInfoList(QDir::Files))
        sum += info.size();
    return sum;
}
} // namespace

class UiKitImageCacheIndexTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;

private Q_SLOTS:
    void init() { env = std::make_unique<TestEnvironment>(); }
    void cleanup() { env.reset(); }

    void runningTotalMatchesTheRows()
    {
        enum class Op { Put, Remove, EvictTo, Reopen, Damage };
        struct Step {
            const char *what;
            Op op;
            const char *url;
            qint64 bytes; // size to put, or the limit to evict to
            qint64 total; // expected afterwards
        };
        const Step steps[] = {
            {"insert a", Op::Put, "a", 100, 100},
            {"insert b", Op::Put, "b", 250, 350},
            {"replace a, smaller", Op::Put, "a", 40, 290},
            {"replace b, larger", Op::Put, "b", 900, 940},
            {"remove b", Op::Remove, "b", 0, 40},
            {"remove one never listed", Op::Remove, "zz", 0, 40},
            {"insert c", Op::Put, "c", 1000, 1040},
            {"insert d", Op::Put, "d", 7, 1047},
            {"reopen", Op::Reopen, "", 0, 1047},
            // a (oldest) and c go; d stays.
            {"evict to 50", Op::EvictTo, "", 50, 7},
            {"insert e", Op::Put, "e", 5, 12},
            {"reopen again", Op::Reopen, "", 0, 12},
            {"damaged file made anew", Op::Damage, "", 0, 0},
            {"insert after recovery", Op::Put, "f", 64, 64},
            {"replace after recovery", Op::Put, "f", 32, 32},
        };

        const QString path = env->path("images/index.sqlite");
        ImageCacheIndex index;
        QVERIFY(index.open(path));
        qint64 now = 0;
        for (const Step &step : steps) {
            // The step number serves as the time of last use, so putting an image again makes it
            // the newest. It has to grow with every step for the eviction order to hold.
            ++now;
            switch (step.op) {
            case Op::Put:
                index.put(entry(QString::fromLatin1(step.url), step.bytes, now));
                break;
            case Op::Remove:
                index.remove(QString::fromLatin1(step.url));
                break;
            case Op::EvictTo:
                // The total starts at 1047. Removing a (40 bytes, last put in step 3) leaves 1007,
                // and removing c (1000 bytes, step 7) leaves 7, which is within 50, so d from step
                // 8 stays.
                while (index.totalBytes() > step.bytes) {
                    const auto victims = index.oldest(1);
                    QVERIFY(!victims.isEmpty());
                    index.remove(victims.first().url);
                }
                QVERIFY(index.find(QStringLiteral("d")));
                QVERIFY(!index.find(QStringLiteral("a")));
                QVERIFY(!index.find(QStringLiteral("c")));
                break;
            case Op::Reopen:
                index.close();
                // Closing forgets the total, so the value checked after reopening has to come from
                // the file and cannot be left over in memory.
                QCOMPARE(index.totalBytes(), 0);
                QVERIFY(index.open(path));
                break;
            case Op::Damage: {
                // Closed first, so that the file is overwritten while the index does not have it
                // open.
                index.close();
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                file.write(QByteArray("no database here. ").repeated(300));
                file.close();
                // Has to be set before open(). QtTest also fails the test if the expected warning
                // does not arrive, so this checks the message as well as hiding it.
                QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Image cache: the index .* is damaged"));
                bool recreated = false;
                QVERIFY(index.open(path, &recreated));
                QVERIFY(recreated);
                break;
            }
            }
            QVERIFY2(index.totalBytes() == step.total,
                     qPrintable(QStringLiteral("%1: total %2, expected %3").arg(QLatin1String(step.what)).arg(index.totalBytes()).arg(step.total)));
            QVERIFY2(sumOfRows(index) == step.total,
                     qPrintable(QStringLiteral("%1: rows sum to %2, expected %3").arg(QLatin1String(step.what)).arg(sumOfRows(index)).arg(step.total)));
        }
    }

    void storingDoesNotScanTheTable()
    {
        const QString path = env->path("images/index.sqlite");
        // What storing costs (a new image, a replaced one, the total and a
        // removal) with `rows` images listed; and what picking eviction
        // candidates costs.
        auto costOfStore = [&](int rows, ImageCacheIndex::Work *cost, qint64 *candidateSteps) {
            QFile::remove(path);
            ImageCacheIndex index;
            // A failing QVERIFY leaves just this lambda, with a plain return. That is why the
            // results go out through pointers and the lambda returns nothing.
            QVERIFY(index.open(path));
            for (int i = 0; i < rows; ++i)
                index.put(entry(QStringLiteral("u%1").arg(i), 1000 + i, i));
            const ImageCacheIndex::Work before = index.work();
            // Three kinds of change to the total: a new row adds 4096, u0 goes from 1000 bytes to
            // 10, and u1 takes its 1001 bytes away. One row comes and one goes, so `rows` images
            // are listed again.
            index.put(entry(QStringLiteral("new"), 4096, rows + 1));
            index.put(entry(QStringLiteral("u0"), 10, rows + 2));
            QVERIFY(index.totalBytes() > 0);
            index.remove(QStringLiteral("u1"));
            cost->statements = index.work().statements - before.statements;
            cost->fullScanSteps = index.work().fullScanSteps - before.fullScanSteps;
            // Summing the rows reads the whole table, so it must come after the cost has been
            // taken and before the next counter reading.
            QCOMPARE(index.totalBytes(), sumOfRows(index));

            // The candidates are read in order of use, as far as asked for.
            const qint64 beforeCandidates = index.work().fullScanSteps;
            // The smaller run lists 20 images, enough to fill a request for 16.
            QCOMPARE(index.oldest(16).size(), 16);
            *candidateSteps = index.work().fullScanSteps - beforeCandidates;

            // The counter does see a scan: opening sums the table once.
            index.close();
            ImageCacheIndex reopened;
            QVERIFY(reopened.open(path));
            // Walking through n rows takes at least n - 1 steps from the first: 19 for 20 rows.
            // Without this check, a counter stuck at 0 would let the zero-scan checks pass.
            QVERIFY2(reopened.work().fullScanSteps >= rows - 1,
                     qPrintable(QStringLiteral("opening scanned %1 rows of %2").arg(reopened.work().fullScanSteps).arg(rows)));
        };
        ImageCacheIndex::Work small, large;
        qint64 smallCandidates = 0, largeCandidates = 0;
        costOfStore(20, &small, &smallCandidates);
        costOfStore(600, &large, &largeCandidates);
        QCOMPARE(small.fullScanSteps, 0);
        QCOMPARE(large.fullScanSteps, 0);
        QCOMPARE(large.statements, small.statements);
        QVERIFY(largeCandidates <= 16);
        QCOMPARE(largeCandidates, smallCandidates);
    }

    // The cache evicts the least recently used images past its disk budget
    // and its total stays that of the files it keeps.
    void cacheEvictsPastItsBudget()
    {
        ManualScheduler clock;
        FakeBackend server;
        QVERIFY(server.start() != 0);
        QList<QByteArray> bodies;
        for (int i = 0; i < 6; ++i) {
            bodies.append(bmp(40, qRgb(40 * i, 255 - 30 * i, 90)));
            server.on("GET", QStringLiteral("/img/%1.bmp").arg(i), FakeResponse::text(bodies.last(), 200, "image/bmp"));
        }
        ImageCache::Limits limits;
        // Two and a half images: two fit and a third goes over, so from the third load on an older
        // image has to leave.
        limits.diskBudgetBytes = bodies[0].size() * 5 / 2; // room for two
        const QString folder = env->path("image_cache");
        {
            ImageCache cache(folder, limits);
            for (int i = 0; i < 6; ++i) {
                // Gives each load its own time of use, which makes the order of eviction certain.
                clock.advance(1000);
                TaskRunner load(cache.load(server.baseUrl() + QStringLiteral("/img/%1.bmp").arg(i)));
                QVERIFY(load.wait());
                QVERIFY(!load.outcome().error);
                QVERIFY(cache.diskBytes() <= limits.diskBudgetBytes);
                QCOMPARE(cache.diskBytes(), filesBytes(folder));
                QVERIFY(cache.contains(server.baseUrl() + QStringLiteral("/img/%1.bmp").arg(i)));
            }
            QVERIFY(!cache.contains(server.baseUrl() + QStringLiteral("/img/0.bmp")));
            QVERIFY(!cache.contains(server.baseUrl() + QStringLiteral("/img/3.bmp")));
            QVERIFY(cache.contains(server.baseUrl() + QStringLiteral("/img/4.bmp")));
        }
        ImageCache reopened(folder, limits);
        QCOMPARE(reopened.diskBytes(), filesBytes(folder));
        QVERIFY(reopened.diskBytes() > 0);
    }

    // Decoded images kept in memory stay within their budget however many
    // are loaded; the latest is among them.
    void memoryStaysWithinItsBudget()
    {
        FakeBackend server;
        QVERIFY(server.start() != 0);
        const QByteArray body = bmp(64, qRgb(10, 200, 30));
        server.on("GET", "/img/a.bmp", FakeResponse::text(body, 200, "image/bmp"));
        // 64 × 64 pixels of 4 bytes are 16,384 bytes, so the budget below is 49,152.
        const qint64 decoded = QImage(64, 64, QImage::Format_RGB32).sizeInBytes();
        ImageCache::Limits limits;
        limits.memoryBudgetBytes = decoded * 3;
        ImageCache cache(env->path("image_cache"), limits);
        for (int i = 0; i < 40; ++i) {
            // One URL, many decode sizes: each size is an entry of its own.
            TaskRunner load(cache.load(server.baseUrl() + QStringLiteral("/img/a.bmp"), i == 0 ? 0 : 64 - i));
            QVERIFY(load.wait());
            QVERIFY(!load.outcome().error);
            QVERIFY2(cache.memoryBytes() <= limits.memoryBudgetBytes,
                     qPrintable(QStringLiteral("%1 bytes after %2 loads").arg(cache.memoryBytes()).arg(i + 1)));
            QVERIFY(cache.memoryCount() >= 1);
        }
        // The last decode sizes are the smallest, down to 25. Taking size n as n × n pixels of 4
        // bytes, the twelve from 25 to 36 need 45,224 bytes; adding 37 would make 50,700, over the
        // budget of 49,152.
        QVERIFY(cache.memoryCount() <= 12);
        QVERIFY(ImageCache::Limits().memoryBudgetBytes <= 32 * 1024 * 1024);
    }
};

QTEST_MAIN(UiKitImageCacheIndexTest)
#include "test_ui_kit_image_cache_index.moc"
