// The local play queue's edits: the index stays on its entry and the shuffle
// order stays in step.
#include "domain/playback/local_play_queue.h"

#include <QtTest>

#include <algorithm>

namespace {
// Builds a queue from short names: "A,B" gives /music/A.flac and /music/B.flac. Empty parts are
// skipped, so an empty string gives an empty list.
QList<LocalMediaItem> items(const QString &names)
{
    QList<LocalMediaItem> list;
    for (const QString &n : names.split(',', Qt::SkipEmptyParts))
        list.append(LocalMediaItem::fromPath("/music/" + n + ".flac"));
    return list;
}

// Joins the titles, which fromPath takes from the file name without its extension, so the result
// can be compared with the text given to items().
QString names(const LocalPlayQueue &queue)
{
    QStringList out;
    for (const LocalMediaItem &i : queue.items())
        out << i.title;
    return out.join(',');
}

// Tells whether order holds each index from 0 to n - 1 exactly once. The list is taken by value so
// that sorting leaves the caller's order alone. {2,0,1} sorts to 0,1,2 and passes; {0,1,1} fails
// at position 2. The default of -1 catches a list that is too short, and the final size check one
// that is too long.
bool isPermutation(QList<int> order, int n)
{
    std::sort(order.begin(), order.end());
    for (int i = 0; i < n; ++i) {
        if (order.value(i, -1) != i)
            return false;
    }
    return order.size() == n;
}
} // namespace

class LocalPlayQueueTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replaceClampsTheStart_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("index");
        QTest::newRow("inside") << 1 << 1;
        // A start outside the queue is clamped to the nearest entry: 9 becomes 2, the last of
        // three, and -3 becomes 0.
        QTest::newRow("past the end") << 9 << 2;
        QTest::newRow("negative") << -3 << 0;
    }
    void replaceClampsTheStart()
    {
        QFETCH(int, start);
        QFETCH(int, index);
        LocalPlayQueue queue;
        queue.replace(items("A,B,C"), start);
        QCOMPARE(queue.index(), index);
        QCOMPARE(names(queue), QStringLiteral("A,B,C"));
    }

    void removal_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("remove");
        QTest::addColumn<int>("removal");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("index");
        using R = LocalPlayQueue::Removal;
        // C is current at index 2. Once A is gone it sits at 1, so the index must drop by one to
        // stay on it.
        QTest::newRow("before the current") << 2 << 0 << int(R::other) << "B,C,D" << 1;
        QTest::newRow("after the current") << 1 << 3 << int(R::other) << "A,B,C" << 1;
        // The index keeps its value and now stands for C, the entry that followed the removed one.
        // In the next row nothing follows, so it falls back from 3 to 2.
        QTest::newRow("the current") << 1 << 1 << int(R::current) << "A,C,D" << 1;
        QTest::newRow("the current, last in the queue") << 3 << 3 << int(R::current) << "A,B,C" << 2;
        // Index 4 is one past the end of four entries. Neither the queue nor the index may change.
        QTest::newRow("no such entry") << 1 << 4 << int(R::none) << "A,B,C,D" << 1;
        QTest::newRow("negative") << 1 << -1 << int(R::none) << "A,B,C,D" << 1;
    }
    void removal()
    {
        QFETCH(int, current);
        QFETCH(int, remove);
        QFETCH(int, removal);
        QFETCH(QString, after);
        QFETCH(int, index);
        LocalPlayQueue queue;
        queue.replace(items("A,B,C,D"), current);
        QCOMPARE(int(queue.remove(remove)), removal);
        QCOMPARE(names(queue), after);
        QCOMPARE(queue.index(), index);
    }

    void removingTheLastEntryEmptiesTheQueue()
    {
        LocalPlayQueue queue;
        // Shuffle is switched on first so that replace builds the order along with the queue.
        queue.setShuffle(true);
        queue.replace(items("A"), 0);
        QCOMPARE(queue.order().shuffleOrder(), QList<int>{0});
        // Emptying the queue has its own result, separate from removing the current entry, because
        // no entry is left to play next.
        QCOMPARE(queue.remove(0), LocalPlayQueue::Removal::last);
        QVERIFY(queue.isEmpty());
        // The index is 0 for an empty queue as well, so it does not prove that there is an entry;
        // isEmpty() has to be asked.
        QCOMPARE(queue.index(), 0);
        QVERIFY(queue.order().shuffleOrder().isEmpty());
    }

    // `to` counts before the removal; the index follows the current path.
    void moveFollowsTheCurrentEntry_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("after");
        // Target 2 is the gap in front of C. Taking A out first shifts that gap to 1, which gives
        // B,A,C,D.
        QTest::newRow("down") << 0 << 2 << "B,A,C,D";
        QTest::newRow("up to the front") << 3 << 0 << "D,A,B,C";
        // A target beyond the end is clamped, so the entry goes last.
        QTest::newRow("past the end") << 1 << 99 << "A,C,D,B";
    }
    void moveFollowsTheCurrentEntry()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, after);
        LocalPlayQueue queue;
        queue.replace(items("A,B,C,D"), 0);
        // The path names the playing entry, and wherever the move puts A, the index must point at
        // it afterwards.
        QVERIFY(queue.move(from, to, QStringLiteral("/music/A.flac")));
        QCOMPARE(names(queue), after);
        QCOMPARE(queue.at(queue.index()).title, QStringLiteral("A"));
    }

    void moveWithoutCurrentFollowsPositions_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("index");
        // B starts at index 1 in each of these rows. Target 4 becomes 3 after the removal, so B
        // ends up last and the index goes with it.
        QTest::newRow("the entry at the index") << 1 << 4 << 3;
        // A leaves the front and lands behind B, giving B,C,A,D, so the index drops to 0. In the
        // next row D goes to the front and pushes B to 2.
        QTest::newRow("from before to after") << 0 << 3 << 0;
        QTest::newRow("from after to before") << 3 << 0 << 2;
        QTest::newRow("elsewhere") << 2 << 4 << 1;
    }
    void moveWithoutCurrentFollowsPositions()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, index);
        LocalPlayQueue queue;
        queue.replace(items("A,B,C,D"), 1);
        QVERIFY(queue.move(from, to, std::nullopt));
        QCOMPARE(queue.index(), index);
    }

    void moveOfNoEntryChangesNothing()
    {
        LocalPlayQueue queue;
        queue.replace(items("A,B,C,D"), 2);
        // An invalid source position is refused, unlike an invalid target, which is clamped.
        QVERIFY(!queue.move(5, 0, std::nullopt));
        QVERIFY(!queue.move(-1, 0, std::nullopt));
        QCOMPARE(names(queue), QStringLiteral("A,B,C,D"));
        QCOMPARE(queue.index(), 2);
    }

    void editsKeepTheShuffleOrderInStep()
    {
        LocalPlayQueue queue;
        queue.setShuffle(true);
        queue.replace(items("A,B,C"), 1);
        QVERIFY(isPermutation(queue.order().shuffleOrder(), 3));
        // The order starts with the current entry, so turning on shuffle does not interrupt it and
        // the others follow. Later edits must keep it in front.
        QCOMPARE(queue.order().shuffleOrder().first(), 1);
        QVERIFY(!queue.append(items("D,E")));
        QVERIFY(isPermutation(queue.order().shuffleOrder(), 5));
        QCOMPARE(queue.order().shuffleOrder().first(), 1);
        // Removing index 0 also means lowering the larger indices kept in the order; otherwise it
        // would still name index 3, which no longer exists.
        queue.remove(0);
        QVERIFY(isPermutation(queue.order().shuffleOrder(), 4));
        QCOMPARE(queue.order().shuffleOrder().first(), 0); // B moved to index 0
        queue.setShuffle(false);
        QVERIFY(queue.order().shuffleOrder().isEmpty());
        // An empty order means that the engine plays in queue order.
        QVERIFY(queue.engineOrder().isEmpty());
    }

    void engineOrderIsRebuiltWhenOutOfStep()
    {
        LocalPlayQueue queue;
        queue.replace(items("A,B,C"), 2);
        // Sets the flag without building an order, so flag and order disagree. engineOrder() must
        // then build a full one that starts at the current index 2.
        queue.order().setShuffleFlag(true); // no order built yet
        const QList<int> order = queue.engineOrder();
        QVERIFY(isPermutation(order, 3));
        QCOMPARE(order.first(), 2);
    }

    void appendToEmptySaysSo()
    {
        LocalPlayQueue queue;
        // True means the queue was empty before, which lets the caller tell a first entry from an
        // addition.
        QVERIFY(queue.append(items("A")));
        QVERIFY(!queue.append(items("B")));
        QCOMPARE(names(queue), QStringLiteral("A,B"));
    }

    void updateCurrentOnlyForTheSamePath()
    {
        LocalPlayQueue queue;
        queue.replace(items("A,B"), 1);
        // The update replaces the current entry only if the paths match, so a late duration for
        // another entry is dropped, as the second call shows.
        queue.updateCurrent(queue.at(1).copyWith(5000));
        QCOMPARE(queue.at(1).durationMs, std::optional<qint64>(5000));
        queue.updateCurrent(queue.at(0).copyWith(7000)); // A is not the current entry
        QCOMPARE(queue.at(0).durationMs, std::nullopt);
        queue.clear();
        QVERIFY(queue.isEmpty());
        QCOMPARE(queue.index(), 0);
        // B was current before the clear, but an empty queue has no current entry to match.
        QVERIFY(!queue.currentIs(QStringLiteral("/music/B.flac")));
    }
};

QTEST_GUILESS_MAIN(LocalPlayQueueTest)
#include "test_local_play_queue.moc"
