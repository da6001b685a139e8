// What the local queue hands to the engine, and which queue entry the
// engine's playlist position stands for.
#include "domain/playback/local_queue_playlist.h"

#include <QtTest>

namespace {
// A name containing "://" is kept as a full address, and anything else becomes a file below
// /music.
QList<LocalMediaItem> items(const QString &names)
{
    QList<LocalMediaItem> list;
    for (const QString &n : names.split(',', Qt::SkipEmptyParts))
        list.append(LocalMediaItem::fromPath(n.contains("://") ? n : "/music/" + n + ".flac"));
    return list;
}

// Gives the form in which the engine is expected to receive the entry that items() builds for the
// same name.
QString uri(const QString &name) { return QStringLiteral("file:///music/%1.flac").arg(name); }

QStringList uris(const QString &names)
{
    QStringList out;
    for (const QString &n : names.split(','))
        out << uri(n);
    return out;
}
} // namespace

class LocalQueuePlaylistTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mediaFor()
    {
        // Reserved characters must be escaped: the space becomes %20 and '#' becomes %23, since a
        // bare '#' would start a fragment and cut off the file name. An address that already has a
        // scheme passes through unchanged, query included.
        QCOMPARE(LocalQueuePlaylist::mediaFor(LocalMediaItem::fromPath("/music/a b#1.flac")),
                 QStringLiteral("file:///music/a%20b%231.flac"));
        QCOMPARE(LocalQueuePlaylist::mediaFor(LocalMediaItem::fromPath("https://radio.example/live?x=1")),
                 QStringLiteral("https://radio.example/live?x=1"));
    }

    void forOpen_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("gapless");
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<QStringList>("medias");
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("whole");
        // An empty order stands for queue order, so the start equals the queue index.
        QTest::newRow("gapless, in queue order") << "A,B,C" << 1 << true << QList<int>{} << uris("A,B,C") << 1 << true;
        // The start is a position in the shuffled list, not a queue index: entry 2 comes first in
        // {2,0,1}, so playback starts at 0.
        QTest::newRow("gapless, shuffled") << "A,B,C" << 2 << true << QList<int>{2, 0, 1} << uris("C,A,B") << 0 << true;
        // Index 1 is missing from the order, so the start falls back to 0 and C plays instead of
        // B.
        QTest::newRow("gapless, index not in order") << "A,B,C" << 1 << true << QList<int>{2, 0} << uris("C,A") << 0 << true;
        // Without gapless playback the engine gets the current entry alone, always at position 0,
        // and the queue itself has to move on. A queue of one entry, in the next row, is not
        // reported as a whole queue either.
        QTest::newRow("not gapless") << "A,B,C" << 1 << false << QList<int>{} << uris("B") << 0 << false;
        QTest::newRow("one entry") << "A" << 0 << true << QList<int>{} << uris("A") << 0 << false;
    }
    void forOpen()
    {
        QFETCH(QString, queue);
        QFETCH(int, index);
        QFETCH(bool, gapless);
        QFETCH(QList<int>, order);
        QFETCH(QStringList, medias);
        QFETCH(int, start);
        QFETCH(bool, whole);
        const LocalQueuePlaylist::Plan plan = LocalQueuePlaylist::forOpen(items(queue), index, gapless, order);
        QCOMPARE(plan.medias, medias);
        QCOMPARE(plan.start, start);
        QCOMPARE(plan.wholeQueue, whole);
    }

    void forSyncNeedsTheEntryInTheOrder()
    {
        const std::optional<LocalQueuePlaylist::Plan> plain = LocalQueuePlaylist::forSync(items("A,B,C"), 2, {});
        QVERIFY(plain);
        QCOMPARE(plain->medias, uris("A,B,C"));
        QCOMPARE(plain->start, 2);
        // Entry 0 sits at position 1 of {1,0,2}, hence the start of 1.
        const std::optional<LocalQueuePlaylist::Plan> shuffled = LocalQueuePlaylist::forSync(items("A,B,C"), 0, {1, 0, 2});
        QVERIFY(shuffled);
        QCOMPARE(shuffled->medias, uris("B,A,C"));
        QCOMPARE(shuffled->start, 1);
        // Unlike forOpen, which falls back to the first entry, a sync gives no plan when the order
        // lacks the current entry, so the engine is not moved to a different one.
        QVERIFY(!LocalQueuePlaylist::forSync(items("A,B,C"), 2, {1, 0}));
    }

    void queueIndexFor_data()
    {
        QTest::addColumn<QStringList>("medias");
        QTest::addColumn<int>("position");
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<int>("index"); // -1: none
        QTest::newRow("in queue order") << uris("A,B,C") << 1 << QList<int>{} << 1;
        // Position 0 leads through the order to its first element, 2, which is C in the queue.
        QTest::newRow("through the shuffle order") << uris("C,A,B") << 0 << QList<int>{2, 0, 1} << 2;
        // The order has two elements for three entries, so it is ignored and the position is read
        // as a queue index.
        QTest::newRow("order out of step is not used") << uris("A,B,C") << 1 << QList<int>{2, 0} << 1;
        // Position 0 would mean A, but the engine reports C there. The medium decides, and C is
        // found at index 2.
        QTest::newRow("engine behind an edit: found by medium") << uris("C,A,B") << 0 << QList<int>{} << 2;
        QTest::newRow("medium not in the queue") << QStringList{uri("X")} << 0 << QList<int>{} << -1;
        // Position -1 means that the engine has no current entry, so there is nothing to look up
        // even though the list is filled.
        QTest::newRow("engine idle") << uris("A,B,C") << -1 << QList<int>{} << -1;
        QTest::newRow("engine empty") << QStringList{} << 0 << QList<int>{} << -1;
    }
    void queueIndexFor()
    {
        QFETCH(QStringList, medias);
        QFETCH(int, position);
        QFETCH(QList<int>, order);
        QFETCH(int, index);
        const std::optional<int> found = LocalQueuePlaylist::queueIndexFor({medias, position}, items("A,B,C"), order);
        // A real index is never negative, so -1 can stand for no result in the table.
        QCOMPARE(found.value_or(-1), index);
    }
};

QTEST_GUILESS_MAIN(LocalQueuePlaylistTest)
#include "test_local_queue_playlist.moc"
