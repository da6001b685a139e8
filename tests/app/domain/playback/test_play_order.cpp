// The next, previous, shuffle and repeat rules as one table, run against the
// order itself, the cloud player and the local player.
#include "domain/playback/play_order.h"
#include "player_rig.h"
#include "queue_tracks.h"
#include "scripted_media_engine.h"
#include "state/local_player_state.h"

#include <QtTest>

namespace {
using Kind = PlayOrder::Step::Kind;
using Action = PlayOrder::Action;

// What a row expects: play the entry at a place of the play order (the queue's
// order, or the shuffle order while shuffle is on), restart the current
// entry, stop at the end, or leave the queue (the cloud player then asks its
// channel).
struct Expect {
    Kind kind = Kind::stop;
    // Only used with Kind::play. The value -1 is no place at all, so reading it by mistake cannot
    // pass for an entry.
    int place = -1;
};
// Takes a place in the play order, not a queue index. The tests turn it into an index through
// their places list before comparing.
Expect play(int place) { return Expect{Kind::play, place}; }
const Expect restart{Kind::restart};
const Expect stop{Kind::stop};
const Expect leave{Kind::leaveQueue};

// One situation and its outcome. The cloud column is the common rule; an empty local column means
// that both players behave alike.
struct Row {
    const char *name;
    int length;
    int place; // of the current entry in the play order
    bool shuffle;
    // The name as the players themselves spell it, used both to set the mode and to know when
    // cycling has reached it.
    const char *repeat;
    Action action;
    // Matters to the previous action alone: at 3500 the cloud player still goes back, as that is
    // below 4000, while the local player restarts, as that is past 3000.
    qint64 positionMs;
    Expect cloud;
    std::optional<Expect> local; // set where the local player differs by design
};

// The one table. Local differences: a skip follows the repeat mode like a
// natural end (wraps only with "all", restarts with "one"); "previous" goes
// back up to 3 s inclusive rather than below 4 s; before the first entry it
// restarts instead of leaving the queue.
const QList<Row> &table()
{
    // Static, so the list is built once and the references that rowAt() hands out stay valid for
    // the whole run. Reading a row: in "skip at the end, repeat off", place 4 of 5 is the last
    // one, so the cloud player goes round to place 0 and the local player stops.
    static const QList<Row> rows = {
        {"skip from the first", 5, 0, false, "off", Action::skip, 0, play(1), {}},
        {"skip from the middle", 5, 2, false, "off", Action::skip, 0, play(3), {}},
        {"skip at the end, repeat off", 5, 4, false, "off", Action::skip, 0, play(0), stop},
        {"skip at the end, repeat all", 5, 4, false, "all", Action::skip, 0, play(0), {}},
        {"skip in the middle, repeat one", 5, 2, false, "one", Action::skip, 0, play(3), restart},
        {"skip at the end, repeat one", 5, 4, false, "one", Action::skip, 0, play(0), restart},
        {"skip, shuffled", 5, 2, true, "off", Action::skip, 0, play(3), {}},
        {"skip at the end of the shuffle", 5, 4, true, "off", Action::skip, 0, play(0), stop},
        {"skip at the end of the shuffle, repeat all", 5, 4, true, "all", Action::skip, 0, play(0), {}},
        {"skip, a single entry", 1, 0, false, "off", Action::skip, 0, play(0), stop},
        {"skip, a single shuffled entry, repeat all", 1, 0, true, "all", Action::skip, 0, play(0), {}},
        {"end of the first", 5, 0, false, "off", Action::complete, 0, play(1), {}},
        {"end of the last, repeat off", 5, 4, false, "off", Action::complete, 0, stop, {}},
        {"end of the last, repeat all", 5, 4, false, "all", Action::complete, 0, play(0), {}},
        {"end in the middle, repeat one", 5, 2, false, "one", Action::complete, 0, restart, {}},
        {"end of the last, repeat one", 5, 4, false, "one", Action::complete, 0, restart, {}},
        {"end, shuffled", 5, 2, true, "off", Action::complete, 0, play(3), {}},
        {"end of the shuffle, repeat off", 5, 4, true, "off", Action::complete, 0, stop, {}},
        {"end of the shuffle, repeat all", 5, 4, true, "all", Action::complete, 0, play(0), {}},
        {"end, shuffled, repeat one", 5, 3, true, "one", Action::complete, 0, restart, {}},
        {"end of a single entry", 1, 0, false, "off", Action::complete, 0, stop, {}},
        {"previous at 1 s", 5, 2, false, "off", Action::previous, 1000, play(1), {}},
        {"previous at 3 s", 5, 2, false, "off", Action::previous, 3000, play(1), {}},
        {"previous at 3.5 s", 5, 2, false, "off", Action::previous, 3500, play(1), restart},
        {"previous at 4 s", 5, 2, false, "off", Action::previous, 4000, restart, {}},
        {"previous on the first", 5, 0, false, "off", Action::previous, 1000, leave, restart},
        {"previous on the first never wraps", 5, 0, false, "all", Action::previous, 1000, leave, restart},
        {"previous, shuffled", 5, 2, true, "off", Action::previous, 1000, play(1), {}},
        {"previous, first of the shuffle", 5, 0, true, "off", Action::previous, 1000, leave, restart},
        {"previous from the last, repeat one", 5, 4, true, "one", Action::previous, 0, play(3), {}},
        {"previous late, repeat one", 5, 4, false, "one", Action::previous, 10000, restart, {}},
    };
    return rows;
}

// The data column carries just the row's number, because a QFETCH type must be known to Qt's
// meta-type system and Row is private to this source. Each test looks the row up again with
// rowAt().
void addRows(bool local)
{
    QTest::addColumn<int>("row");
    const QList<Row> &rows = table();
    for (int i = 0; i < rows.size(); ++i) {
        const Row &r = rows.at(i);
        // The suffix marks rows judged by the local column, so a failure shows at once which
        // expectation applied.
        QTest::addRow("%s%s", r.name, local && r.local ? " (local rule)" : "") << i;
    }
}

const Row &rowAt(int i) { return table().at(i); }
// Falls back to the cloud column when the local one is empty, which is the case for most rows.
Expect expectFor(const Row &r, bool local) { return local && r.local ? *r.local : r.cloud; }

// The play order without shuffle, where place and index are the same: a length of 3 gives 0, 1, 2.
// It lets the tests treat shuffled and plain rows with the same code.
QList<int> inOrder(int length)
{
    QList<int> order;
    for (int i = 0; i < length; ++i)
        order.append(i);
    return order;
}

// The index is part of the path, so the test can tell from the current item's path which entry was
// chosen.
QList<LocalMediaItem> localItems(int length)
{
    QList<LocalMediaItem> list;
    for (int i = 0; i < length; ++i)
        list.append(LocalMediaItem::fromPath(QStringLiteral("/music/%1.flac").arg(i)));
    return list;
}
} // namespace

// Each row runs at three levels: as a pure decision of the order, as calls to the cloud player's
// scripted engine and server, and as the visible state of the local player. A row that fails at
// the first level points to the rule itself; one that fails only further up points to how a player
// carries the rule out.
class PlayOrderTest : public QObject {
    Q_OBJECT

    // --- the order alone ---
    void checkOrder(const Row &r, PlayOrder::Rules rules, const Expect &expect)
    {
        PlayOrder order(rules);
        // Seeded before shuffle is turned on, since turning it on draws the order. A failing
        // shuffled row then fails with the same order on the next run.
        order.setSeed(11);
        order.setRepeatName(QString::fromLatin1(r.repeat));
        // Index 0 is passed as the current one, which puts it first in the shuffled order. With
        // shuffle off no order is kept and the list stays empty.
        order.setShuffle(r.shuffle, r.length, 0);
        // Maps a place to a queue index. If the shuffled order were 0, 3, 1, 4, 2, a row at place
        // 2 would stand on index 1, and an expected play(3) would mean index 4.
        const QList<int> places = r.shuffle ? order.shuffleOrder() : inOrder(r.length);
        QCOMPARE(places.size(), r.length);
        QCOMPARE(places.first(), 0);
        // step() works in queue indexes on both sides, so the place is translated on the way in
        // here and on the way out below.
        const PlayOrder::Step step = order.step(r.action, r.length, places.at(r.place), r.positionMs);
        QCOMPARE(int(step.kind), int(expect.kind));
        if (expect.kind == Kind::play)
            QCOMPARE(step.index, places.at(expect.place));
        // Asking for a step must not draw a new order. If it did, entries could come twice or be
        // missed within one round.
        QCOMPARE(order.shuffleOrder(), r.shuffle ? places : QList<int>{});
    }

private Q_SLOTS:
    void orderWithCloudRules_data() { addRows(false); }
    void orderWithCloudRules()
    {
        QFETCH(int, row);
        checkOrder(rowAt(row), PlayOrder::Rules::cloud(), expectFor(rowAt(row), false));
    }

    void orderWithLocalRules_data() { addRows(true); }
    void orderWithLocalRules()
    {
        QFETCH(int, row);
        checkOrder(rowAt(row), PlayOrder::Rules::local(), expectFor(rowAt(row), true));
    }

    // --- the cloud player ---
    void cloudPlayer_data() { addRows(false); }
    void cloudPlayer()
    {
        QFETCH(int, row);
        const Row &r = rowAt(row);
        const Expect expect = expectFor(r, false);
        PlayerRig rig(PlayerRig::Options{true, {}, 7});
        QVERIFY(rig.started);
        // The channel has no previous track: the current one restarts.
        rig.server->on("POST", "/api/play/action", [](const RecordedRequest &request) {
            // Refusing just this action covers the leaveQueue rows; the other reports are accepted
            // so that they cannot fail a row.
            if (request.json()["action"].toString() == "previous")
                return FakeResponse::json(QJsonObject{{"detail", "No previous track"}}, 404);
            return FakeResponse::json(QJsonObject{{"ok", true}});
        });
        PlayerState &player = *rig.player;
        // Shuffle and repeat are set before the queue is handed over, so the order is drawn
        // together with the queue and stays the same from there on.
        player.setShuffle(r.shuffle);
        while (player.repeatMode() != QLatin1String(r.repeat))
            player.cycleRepeat();
        // Ids start at 10 so that an id cannot be mistaken for an index: index 3 has id 13.
        QList<qint64> ids;
        for (int i = 0; i < r.length; ++i)
            ids.append(10 + i);
        QVERIFY(!rig.finish(player.playQueue(QueueTracks::tracks(ids), "Mix")).error);
        // For a single entry the plain order is used whether or not the player keeps a shuffled
        // one, as both could hold nothing but index 0.
        const QList<int> places = r.shuffle && r.length > 1 ? player.shuffleOrder() : inOrder(r.length);
        QCOMPARE(places.size(), r.length);
        // Moves to the row's starting place. The places list was read before this call, so the
        // checks below also depend on the jump leaving a shuffled order as it was.
        QVERIFY(!rig.finish(player.playQueueIndex(places.at(r.place), false)).error);
        const int before = player.currentIndex();
        rig.engine->setPosition(r.positionMs);
        // Both logs are emptied after the set-up, so the checks below see only what the action
        // itself caused.
        rig.engine->clearLog();
        rig.server->clearLog();

        switch (r.action) {
        case Action::skip:
            QVERIFY(!rig.finish(player.skip()).error);
            break;
        case Action::complete:
            // A natural end has no task to wait for: the engine reports it, and flushing the clock
            // runs the work that was put off in answer to it.
            rig.engine->finish();
            rig.clock->flush();
            break;
        case Action::previous:
            QVERIFY(!rig.finish(player.previous()).error);
            break;
        }

        switch (expect.kind) {
        case Kind::play:
            QCOMPARE(player.currentIndex(), places.at(expect.place));
            QCOMPARE(player.nowPlaying()->track.id, qint64(10 + places.at(expect.place)));
            // Rows such as "skip, a single entry" play the entry that is already current, so
            // neither index nor id changes. Exactly one setSource call is what shows that it was
            // loaded anew rather than restarted.
            QCOMPARE(rig.engine->ops().count("setSource"), 1);
            QVERIFY(player.wantPlaying());
            break;
        case Kind::restart:
            QCOMPARE(player.currentIndex(), before);
            QVERIFY(!rig.engine->ops().isEmpty());
            // Only the first operation is fixed: the restart has to begin with a seek to 0. Later
            // calls are free, except that the source must not be loaded again.
            QCOMPARE(rig.engine->ops().first(), QString("seek"));
            QCOMPARE(rig.engine->calls.first().value, 0.0);
            QVERIFY(!rig.engine->ops().contains("setSource"));
            break;
        case Kind::stop:
            QCOMPARE(player.currentIndex(), before);
            // Pausing must be the one and only operation: the ended track stays loaded, and the
            // wish to play is dropped so nothing starts it again.
            QCOMPARE(rig.engine->ops(), QStringList{"pause"});
            QVERIFY(!player.wantPlaying());
            break;
        case Kind::leaveQueue:
            // The channel is asked for its previous track; refused, the track
            // starts again.
            QCOMPARE(rig.reports(), QStringList{QString("{\"action\":\"previous\",\"track_id\":%1,\"channel_id\":0}").arg(10 + before)});
            // The fallback restarts what is loaded with a single seek and does not load the track
            // a second time.
            QCOMPARE(rig.engine->ops(), QStringList{"seek"});
            QCOMPARE(player.currentIndex(), before);
            break;
        }
        // Holds for the refused request too: a channel without a previous track is an ordinary
        // case and must not show up as a player error.
        QVERIFY(!player.error());
    }

    // --- the local player, through its public interface ---
    void localPlayer_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("gapless");
        const QList<Row> &rows = table();
        // The rules must not depend on how media are handed to the engine, so each row runs once
        // gapless and once one at a time.
        for (bool gapless : {true, false}) {
            for (int i = 0; i < rows.size(); ++i) {
                const Row &r = rows.at(i);
                QTest::addRow("%s%s, %s", r.name, r.local ? " (local rule)" : "", gapless ? "gapless" : "one at a time") << i << gapless;
            }
        }
    }
    void localPlayer()
    {
        QFETCH(int, row);
        QFETCH(bool, gapless);
        const Row &r = rowAt(row);
        const Expect expect = expectFor(r, true);
        // The environment and the clock are declared before the player so that they outlive it.
        TestEnvironment env;
        ManualScheduler clock;
        LocalPlayerState player;
        // A borrowed pointer, filled in by the factory. The player owns the engine, so this is
        // valid only while the player keeps it.
        ScriptedEngine *engine = nullptr;
        player.setEngineFactory([&engine]() {
            auto e = std::make_unique<ScriptedEngine>();
            engine = e.get();
            return e;
        });
        // Asking for the player makes it build its engine through the factory, so this must come
        // after setEngineFactory(). Otherwise the pointer would still be null.
        player.player();
        QVERIFY(engine);
        auto finish = [&](QCoro::Task<> task) {
            TaskRunner<void> run(std::move(task));
            // A task may wait on the manual clock or on the event loop, so each round serves both.
            // Fifty rounds of up to 20 ms bound the wait at about one second.
            for (int i = 0; i < 50 && !run.finished(); ++i) {
                clock.flush();
                run.wait(20);
            }
            // A task that ran out of rounds counts as failed, just like one that ended with an
            // error.
            return run.finished() && !run.outcome().error;
        };
        QVERIFY(finish(player.setGapless(gapless)));
        // As with the cloud player, set before the files are handed over so that the order is
        // drawn for this queue.
        if (r.shuffle)
            QVERIFY(finish(player.setShuffle(true)));
        // Cycling is a task here, so each turn has to finish before the mode is read again.
        while (player.repeat() != QLatin1String(r.repeat))
            QVERIFY(finish(player.cycleRepeat()));
        QVERIFY(finish(player.playFiles(localItems(r.length), 0)));
        const QList<int> places = r.shuffle && r.length > 1 ? player.shuffleOrder() : inOrder(r.length);
        QCOMPARE(places.size(), r.length);
        QVERIFY(finish(player.playIndex(places.at(r.place))));
        // Confirms the starting point, so that a later mismatch can be blamed on the action and
        // not on the set-up.
        QCOMPARE(player.queueIndex(), places.at(r.place));
        QVERIFY(player.playing());
        clock.advance(5000); // past any guard after a seek
        // Setting the field tells nobody. The signal below is what makes the player take over the
        // position, which decides between going back and restarting.
        engine->position = r.positionMs;
        Q_EMIT engine->positionChanged(r.positionMs);
        QCOMPARE(player.positionMs(), r.positionMs);
        const int before = player.queueIndex();
        engine->calls.clear();

        switch (r.action) {
        case Action::skip:
            QVERIFY(finish(player.skip()));
            break;
        case Action::complete:
            engine->finishMedium();
            // The end of a medium can set off a chain in which clock work posts events and those
            // schedule more. Several rounds let the chain run out, as there is no task to wait
            // for.
            for (int i = 0; i < 5; ++i) {
                clock.flush();
                QCoreApplication::processEvents();
            }
            break;
        case Action::previous:
            QVERIFY(finish(player.previous()));
            break;
        }

        switch (expect.kind) {
        case Kind::play:
            QCOMPARE(player.queueIndex(), places.at(expect.place));
            QVERIFY(player.current());
            // Checks the item as well as the index, so the two cannot drift apart: index 3 has to
            // be /music/3.flac.
            QCOMPARE(player.current()->path, QStringLiteral("/music/%1.flac").arg(places.at(expect.place)));
            QVERIFY(player.playing());
            break;
        case Kind::restart:
            QCOMPARE(player.queueIndex(), before);
            // For "previous at 3.5 s" the engine goes from 3500 to 0 while the entry stays the
            // same and keeps playing.
            QCOMPARE(engine->position, qint64(0));
            QVERIFY(player.playing());
            break;
        case Kind::stop:
            QCOMPARE(player.queueIndex(), before);
            QVERIFY(!player.playing());
            break;
        case Kind::leaveQueue:
            // Each row whose cloud column says leave gives restart as its local expectation.
            // Reaching this line therefore means that a new row lacks its local column.
            QFAIL("the local player never leaves its queue");
        }
    }

    // --- the parts of the order the table does not reach ---
    void repeatCyclesAndReadsNames()
    {
        PlayOrder order;
        QCOMPARE(order.repeatName(), QString("off"));
        // The cycle runs off, all, one and back to off. The players' tests above turn it until
        // their mode comes up, so each mode has to be reachable.
        order.cycleRepeat();
        QCOMPARE(order.repeatName(), QString("all"));
        order.cycleRepeat();
        QCOMPARE(order.repeatName(), QString("one"));
        order.cycleRepeat();
        QCOMPARE(order.repeatName(), QString("off"));
        // A name outside the three known ones must read as off, so text of unknown origin cannot
        // produce a fourth mode.
        order.setRepeatName("sometimes");
        QCOMPARE(order.repeat(), PlayOrder::Repeat::off);
        order.setRepeatName("one");
        QCOMPARE(order.repeat(), PlayOrder::Repeat::one);
    }

    void shuffleOrderIsAPermutationWithTheCurrentFirst()
    {
        PlayOrder order;
        // The first, a middle and the last index of seven. With 3 as the current one, the order
        // must start with 3 and, once sorted, give 0 to 6 without gap or repeat.
        for (int current : {0, 3, 6}) {
            order.setShuffle(true, 7, current);
            QList<int> sorted = order.shuffleOrder();
            QCOMPARE(sorted.first(), current);
            std::sort(sorted.begin(), sorted.end());
            QCOMPARE(sorted, inOrder(7));
        }
        // Shuffle on an empty queue gives an empty order. The next call shows that shuffle off
        // gives one too, whatever the length.
        order.setShuffle(true, 0, 0);
        QVERIFY(order.shuffleOrder().isEmpty());
        order.setShuffle(false, 7, 0);
        QVERIFY(order.shuffleOrder().isEmpty());
    }

    void seededOrdersRepeatAndDiffer()
    {
        PlayOrder a;
        PlayOrder b;
        a.setSeed(5);
        b.setSeed(5);
        // rebuild() draws an order even though shuffle was never turned on here, so the draw can
        // be tested by itself.
        a.rebuild(20, 0);
        b.rebuild(20, 0);
        QCOMPARE(a.shuffleOrder(), b.shuffleOrder());
        const QList<int> first = a.shuffleOrder();
        a.rebuild(20, 0);
        // The current entry stays in front, but the other 19 can stand in so many ways that an
        // equal second draw is practically ruled out. With the seed fixed, the result is also the
        // same on each run.
        QVERIFY(a.shuffleOrder() != first); // the next draw of the sequence
    }

    void nextRebuildsAnOrderOutOfStep()
    {
        PlayOrder order;
        order.setShuffle(true, 3, 0);
        // The queue grew without a rebuild: the lookup makes a full order first.
        const std::optional<int> next = order.nextIndex(6, 0, false);
        // The length passed in is 6 while the order holds 3. The mismatch is what causes the new
        // draw, with the current index 0 in front, so the next entry is the one at place 1.
        QCOMPARE(order.shuffleOrder().size(), 6);
        QCOMPARE(order.shuffleOrder().first(), 0);
        QCOMPARE(next, std::optional<int>(order.shuffleOrder().at(1)));
    }

    void currentMissingFromTheOrder()
    {
        PlayOrder order;
        order.setSeed(1);
        order.setShuffle(true, 4, 0);
        // An index the order does not hold: forward in queue order, no previous.
        QCOMPARE(order.nextIndex(4, 9, true), std::optional<int>(0));
        QCOMPARE(order.previousIndex(4, 9), std::nullopt);
        QCOMPARE(order.previousIndex(0, 0), std::nullopt);
        // A queue of length 0 has no next entry even with wrapping allowed, although the order
        // itself still holds four indexes from before.
        QCOMPARE(order.nextIndex(0, 0, true), std::nullopt);
    }

    void emptyQueueLeavesIt()
    {
        PlayOrder order;
        QCOMPARE(int(order.step(Action::skip, 0, 0).kind), int(Kind::leaveQueue));
        QCOMPARE(int(order.step(Action::complete, 0, 0).kind), int(Kind::leaveQueue));
        QCOMPARE(int(order.step(Action::previous, 0, 0, 100).kind), int(Kind::leaveQueue));
        // At 4000 the position alone decides: late in a track, previous means restart, and the
        // length of the queue does not come into it. At 100 the queue is consulted, and an empty
        // one is left.
        QCOMPARE(int(order.step(Action::previous, 0, 0, 4000).kind), int(Kind::restart));
    }
};

QTEST_GUILESS_MAIN(PlayOrderTest)
#include "test_play_order.moc"
