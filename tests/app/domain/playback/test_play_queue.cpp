// The cloud player's queue: its edits, the current index they move, and the
// shuffle order they keep in step.
#include "domain/playback/play_queue.h"
#include "queue_tracks.h"

#include <QtTest>

#include <algorithm>

namespace {
using QueueTracks::idsOf;
using QueueTracks::track;
using QueueTracks::tracks;

// The order is a permutation of the queue's indexes with the current first.
bool orderInStep(const PlayQueue &queue)
{
    // Works on a copy, because the sort below would otherwise destroy the order being checked. An
    // empty queue or shuffle turned off gives false, so use this only where a shuffled, filled
    // queue is expected.
    QList<int> order = queue.order().shuffleOrder();
    if (order.size() != queue.size() || order.isEmpty() || order.first() != queue.currentIndex())
        return false;
    std::sort(order.begin(), order.end());
    // After sorting, each index must stand at its own place. An order such as 0, 2, 2 has the
    // right size for three tracks but fails at 1.
    for (int i = 0; i < order.size(); ++i)
        if (order.at(i) != i)
            return false;
    return true;
}
} // namespace

class PlayQueueTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replaceClampsTheStart_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        QTest::newRow("inside") << 1 << 1;
        // The queue has three tracks, so 9 becomes the last index, 2, and a negative start becomes
        // 0.
        QTest::newRow("beyond the end") << 9 << 2;
        QTest::newRow("negative") << -3 << 0;
    }
    void replaceClampsTheStart()
    {
        QFETCH(int, start);
        QFETCH(int, expected);
        PlayQueue queue;
        QCOMPARE(queue.label(), QString("Queue"));
        // Shuffle is turned on while the queue is still empty, so the order that is checked at the
        // end can only have been drawn by replace().
        queue.order().setShuffle(true, 0, 0);
        queue.replace(tracks({1, 2, 3}), start, "Search");
        QCOMPARE(queue.currentIndex(), expected);
        // The ids run from 1 in queue order, so the id is the index plus one.
        QCOMPARE(queue.current().id, qint64(expected + 1));
        QCOMPARE(queue.label(), QString("Search"));
        QVERIFY(orderInStep(queue));
    }

    void replaceWithNothingKeepsTheQueue()
    {
        PlayQueue queue;
        queue.replace(tracks({1, 2}), 1, "Mix");
        queue.replace({}, 0, "Other");
        QCOMPARE(idsOf(queue.tracks()), (QList<qint64>{1, 2}));
        // An empty list changes nothing at all: tracks, index and label all stay, so a search
        // without results cannot wipe out what is playing.
        QCOMPARE(queue.currentIndex(), 1);
        QCOMPARE(queue.label(), QString("Mix"));
    }

    void insertAfterCurrent()
    {
        PlayQueue queue;
        // Nothing plays: the queue just takes the tracks.
        queue.insertAfterCurrent(tracks({5}), std::nullopt);
        QCOMPARE(idsOf(queue.tracks()), QList<qint64>{5});
        queue.replace(tracks({1, 2, 3}), 1, "Mix");
        // Index 1 is current, so the new tracks go in from index 2. The current index does not
        // move, as nothing before it changed.
        queue.insertAfterCurrent(tracks({7, 8}), track(2));
        QCOMPARE(idsOf(queue.tracks()), (QList<qint64>{1, 2, 7, 8, 3}));
        QCOMPARE(queue.currentIndex(), 1);
        queue.insertAfterCurrent({}, track(2));
        QCOMPARE(queue.size(), 5);
    }

    void insertWhileAChannelPlays()
    {
        PlayQueue queue;
        queue.order().setShuffle(true, 0, 0);
        // Track 40 plays but is not in the empty queue. It is put in first, so that index 0 names
        // what is really playing and 7 comes after it.
        queue.insertAfterCurrent(tracks({7}), track(40));
        QCOMPARE(idsOf(queue.tracks()), (QList<qint64>{40, 7}));
        QCOMPARE(queue.currentIndex(), 0);
        QVERIFY(orderInStep(queue));
    }

    void remove_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("removal");
        // The index expected after the removal. Taking index 0 moves 2 down to 1, so it still
        // names the same track; taking the current one keeps 2, which now names the follower.
        QTest::addColumn<int>("after");
        QTest::addColumn<QList<qint64>>("ids");
        using R = PlayQueue::Removal;
        QTest::newRow("before the current") << 2 << 0 << int(R::beforeCurrent) << 1 << QList<qint64>{2, 3, 4, 5};
        QTest::newRow("the current") << 2 << 2 << int(R::current) << 2 << QList<qint64>{1, 2, 4, 5};
        // The current entry was the last one, so no follower moves up and the index falls back
        // from 4 to 3.
        QTest::newRow("the current, last") << 4 << 4 << int(R::current) << 3 << QList<qint64>{1, 2, 3, 4};
        QTest::newRow("after the current") << 2 << 3 << int(R::afterCurrent) << 2 << QList<qint64>{1, 2, 3, 5};
        // An index outside the list is reported as none and leaves the queue untouched. Index 5 is
        // the first one past the end.
        QTest::newRow("outside") << 2 << 5 << int(R::none) << 2 << QList<qint64>{1, 2, 3, 4, 5};
        QTest::newRow("negative") << 2 << -1 << int(R::none) << 2 << QList<qint64>{1, 2, 3, 4, 5};
    }
    void remove()
    {
        QFETCH(int, current);
        QFETCH(int, index);
        QFETCH(int, removal);
        QFETCH(int, after);
        QFETCH(QList<qint64>, ids);
        PlayQueue queue;
        queue.replace(tracks({1, 2, 3, 4, 5}), current, "Mix");
        queue.setShuffle(true);
        QCOMPARE(int(queue.remove(index)), removal);
        QCOMPARE(idsOf(queue.tracks()), ids);
        QCOMPARE(queue.currentIndex(), after);
        // Shuffle is on, so each row also checks that the order was renumbered for the shorter
        // list. The two rows that remove nothing must keep it intact.
        QVERIFY(orderInStep(queue));
    }

    void removeTheLastEntry()
    {
        PlayQueue queue;
        queue.replace(tracks({1}), 0, "Mix");
        queue.setShuffle(true);
        // Has its own result, distinct from removing a current entry that leaves others behind.
        // The shuffle setting outlasts the entries and would apply to the next queue.
        QCOMPARE(int(queue.remove(0)), int(PlayQueue::Removal::emptied));
        QVERIFY(queue.isEmpty());
        QCOMPARE(queue.currentIndex(), 0);
        QVERIFY(queue.order().shuffleOrder().isEmpty());
        QVERIFY(queue.order().shuffleOn());
    }

    void reorderFollowsThePlayingTrack()
    {
        PlayQueue queue;
        queue.replace(tracks({1, 2, 3, 4, 5}), 0, "Mix");
        // The target 99 is cut down to the last index, 4. The third argument is the id of the
        // playing track, and the current index follows it from 0 to 4.
        QVERIFY(queue.reorder(0, 99, qint64(1)));
        QCOMPARE(idsOf(queue.tracks()), (QList<qint64>{2, 3, 4, 5, 1}));
        QCOMPARE(queue.currentIndex(), 4);
        QVERIFY(queue.reorder(3, 0, qint64(1)));
        QCOMPARE(idsOf(queue.tracks()), (QList<qint64>{5, 2, 3, 4, 1}));
        // Both ends of this move lie before index 4, so the playing track keeps its place.
        QCOMPARE(queue.currentIndex(), 4);
        // Nothing plays: the index stays where it was.
        QVERIFY(queue.reorder(4, 0, std::nullopt));
        QCOMPARE(queue.currentIndex(), 4);
        // A starting index outside the list is refused, unlike a target outside it, which is
        // clamped. The comparison below shows that neither refusal moved anything.
        QVERIFY(!queue.reorder(5, 0, qint64(1)));
        QVERIFY(!queue.reorder(-1, 0, qint64(1)));
        QCOMPARE(idsOf(queue.tracks()), (QList<qint64>{1, 5, 2, 3, 4}));
        PlayQueue empty;
        // An empty queue has nothing to move and answers true even for index 3, so the refusal
        // above applies to filled queues.
        QVERIFY(empty.reorder(3, 0, std::nullopt));
    }

    void reorderKeepsTheOrderInStep()
    {
        PlayQueue queue;
        queue.replace(tracks({1, 2, 3, 4}), 2, "Mix");
        queue.setShuffle(true);
        QVERIFY(queue.reorder(2, 0, qint64(3)));
        // The playing track itself was moved from 2 to 0, so the shuffled order has to put 0 in
        // front now.
        QCOMPARE(queue.currentIndex(), 0);
        QVERIFY(orderInStep(queue));
    }

    void stepsFollowTheOrder()
    {
        PlayQueue queue;
        queue.replace(tracks({1, 2, 3}), 2, "Mix");
        // Index 2 is the last of three: without wrapping nothing follows it, with wrapping it is
        // followed by 0. The skip below also goes to 0, though repeat is off.
        QCOMPARE(queue.nextIndex(false), std::nullopt);
        QCOMPARE(queue.nextIndex(true), std::optional<int>(0));
        QCOMPARE(queue.previousIndex(), std::optional<int>(1));
        const PlayOrder::Step step = queue.step(PlayOrder::Action::skip);
        QVERIFY(step == (PlayOrder::Step{PlayOrder::Step::Kind::play, 0}));
    }

    void idsFromCurrent()
    {
        PlayQueue queue;
        QVERIFY(queue.idsFromCurrent(3).isEmpty());
        queue.replace(tracks({1, 2, 3, 4, 5, 6}), 1, "Mix");
        // The argument counts the tracks after the current one, so 3 gives up to four ids. Near
        // the end the list just gets shorter.
        QCOMPARE(queue.idsFromCurrent(3), (QList<qint64>{2, 3, 4, 5}));
        queue.setCurrent(4);
        QCOMPARE(queue.idsFromCurrent(3), (QList<qint64>{5, 6}));
        // setCurrent() returns the index it really set, clamped to the six entries: 40 becomes 5
        // and -2 becomes 0.
        QCOMPARE(queue.setCurrent(40), 5);
        QCOMPARE(queue.setCurrent(-2), 0);
    }
    void eachEditOfTheEntriesCountsAndSaysWhatChanged()
    {
        using Kind = PlayQueue::Change::Kind;
        PlayQueue queue;
        QCOMPARE(queue.revision(), quint64(0));
        // A pointer, so that the helper below can be turned to the second queue later on.
        const PlayQueue *seen = &queue;
        auto expect = [&](quint64 revision, Kind kind, int first, int count, int to) {
            QCOMPARE(seen->revision(), revision);
            QCOMPARE(seen->lastChange().kind, kind);
            QCOMPARE(seen->lastChange().first, first);
            QCOMPARE(seen->lastChange().count, count);
            // Only a move has a target. The other calls pass 0 there as a filler that is never
            // compared.
            if (kind == Kind::moved)
                QCOMPARE(seen->lastChange().to, to);
        };
        queue.replace({}, 0, QStringLiteral("Q"));
        QCOMPARE(queue.revision(), quint64(0)); // nothing changed
        queue.replace(tracks({1, 2, 3, 4}), 1, QStringLiteral("Q"));
        expect(1, Kind::replaced, 0, 4, 0);
        queue.insertAfterCurrent(tracks({7, 8}), std::nullopt);
        // The current index is 1, so the two tracks start at index 2. No playing track was named,
        // but a filled queue still inserts after its current entry.
        expect(2, Kind::inserted, 2, 2, 0);
        QCOMPARE(idsOf(queue.tracks()), (QList<qint64>{1, 2, 7, 8, 3, 4}));
        queue.setCurrent(3);
        QCOMPARE(queue.revision(), quint64(2)); // the index is not an edit of the entries
        QCOMPARE(queue.remove(9), PlayQueue::Removal::none);
        QCOMPARE(queue.revision(), quint64(2));
        queue.remove(0);
        expect(3, Kind::removed, 0, 1, 0);
        QVERIFY(queue.reorder(0, 99, std::nullopt));
        // Removing one of six entries left five, so 99 is reported as 4. The recorded target is
        // the one really used, which a list view needs to repeat the move.
        expect(4, Kind::moved, 0, 1, 4); // clamped to the shortened list
        QVERIFY(!queue.reorder(7, 0, std::nullopt));
        QCOMPARE(queue.revision(), quint64(4));
        queue.setShuffle(true);
        // Shuffle changes the play order, not the entries, so the revision stays. The same goes
        // for the refused calls above.
        QCOMPARE(queue.revision(), quint64(4));

        PlayQueue channel;
        channel.insertAfterCurrent(tracks({5}), track(9));
        seen = &channel;
        // Putting the playing track in front of an empty queue counts as one replacement of two
        // entries, not as an insertion, so the revision rises by just one.
        expect(1, Kind::replaced, 0, 2, 0);
    }
};

QTEST_GUILESS_MAIN(PlayQueueTest)
#include "test_play_queue.moc"
