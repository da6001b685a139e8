// The local player's queue, transport and hand-over rules against a scripted
// engine, with time driven by the manual clock.
#include "manual_scheduler.h"
#include "scripted_media_engine.h"
#include "platform/completer.h"
#include "platform/errors.h"
#include "state/local_player_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Errors come back in the outcome and are not thrown. A test that expects one has to look at the
// result.
template<typename T>
TaskOutcome<T> finish(QCoro::Task<T> task)
{
    TaskRunner<T> run(std::move(task));
    run.wait(2000);
    return run.outcome();
}

QList<LocalMediaItem> items(const QString &names)
{
    QList<LocalMediaItem> list;
    for (const QString &n : names.split(',', Qt::SkipEmptyParts))
        list.append(LocalMediaItem::fromPath("/music/" + n + ".flac"));
    return list;
}

// The reverse of items(): titles are taken from the file names, so a queue made from "A,B" reads
// "A,B" again.
QString names(const QList<LocalMediaItem> &queue)
{
    QStringList out;
    for (const LocalMediaItem &i : queue)
        out << i.title;
    return out.join(',');
}

// The engine is given URIs and not plain paths: the file scheme with its two slashes, followed by
// the absolute path.
QString fileUri(const QString &name) { return QStringLiteral("file:///music/%1.flac").arg(name); }
} // namespace

// The tests act on the player and then read what reached the scripted engine. Its calls are kept
// as text: "open 3@2 play" means three media, starting at index 2 and playing, and without "play"
// the open is paused. The engine and the clock do nothing by themselves, so each natural end,
// report and delay is triggered by a test.
class LocalPlayerQueueTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    // Drives seek guards, re-reads, probes, time-outs and the delayed update of the engine's
    // playlist. Tests advance it by exact amounts or flush it.
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<LocalPlayerState> player;
    // Null until the player first builds its engine, and borrowed from then on. Tests that run
    // without an engine must not use it.
    ScriptedEngine *engine = nullptr;
    int hookCalls = 0;

    // Leaves the player playing at the given index with an empty record, so later checks see only
    // what the test itself causes. The gapless argument can only switch the mode off: a second
    // call with the default keeps whatever is set.
    void start(const QString &queue, int index = 0, bool gapless = true)
    {
        if (!gapless)
            finish(player->setGapless(false));
        finish(player->playFiles(items(queue), index));
        engine->calls.clear();
        engine->opens = 0;
    }
    // The placeholder makes a missing entry show up as a readable mismatch; the empty optional is
    // never dereferenced.
    QString current() const { return player->current() ? player->current()->title : QStringLiteral("<none>"); }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        player = std::make_unique<LocalPlayerState>();
        player->setEngineFactory([this]() {
            auto e = std::make_unique<ScriptedEngine>();
            engine = e.get();
            return e;
        });
        hookCalls = 0;
        // Returns at once, so starts are not held up. Tests that need a waiting hook replace it
        // after their set-up.
        player->onBeforePlay = [this]() -> QCoro::Task<> {
            ++hookCalls;
            co_return;
        };
    }

    // Also called by hand in settings(), so it has to leave everything ready for another init()
    // and must bear being run again afterwards.
    void cleanup()
    {
        player.reset();
        engine = nullptr;
        clock.reset();
        env.reset();
    }

    void playFilesClampsAndIgnoresEmpty()
    {
        QSignalSpy changed(player.get(), &LocalPlayerState::changed);
        // An empty list is ignored before anything happens: no signal is sent and no engine is
        // built.
        finish(player->playFiles({}));
        QCOMPARE(changed.size(), 0);
        QVERIFY(!player->engineReady());

        // Index 9 lies beyond three entries and is clamped to the last, 2.
        finish(player->playFiles(items("A,B,C"), 9));
        QCOMPARE(current(), QStringLiteral("C"));
        QCOMPARE(player->queueIndex(), 2);
        QCOMPARE(engine->calls.first(), QStringLiteral("open 3@2 play"));
        QCOMPARE(engine->list.medias.first(), fileUri("A"));
        QVERIFY(player->playing());
    }

    void engineCreationFailureReachesCaller()
    {
        player->setEngineFactory([]() -> std::unique_ptr<LocalMediaEngine> { throw StateError("libmpv could not be created"); });
        // Asking for the engine directly throws to the caller, whereas the coroutine below carries
        // the same error in its outcome.
        QVERIFY_THROWS_EXCEPTION(StateError, player->player());
        const auto outcome = finish(player->playFiles(items("A")));
        QVERIFY(outcome.error);
        QCOMPARE(errorText(outcome.error), QStringLiteral("Bad state: libmpv could not be created"));
        // A queue that could not get an engine must not leave an entry marked as current.
        QVERIFY(!player->current());
    }

    void openFailureSetsLastError()
    {
        // Builds the engine early, because the failure has to be switched on before the first
        // open.
        player->player();
        engine->failOpen = true;
        finish(player->playFiles(items("A")));
        QCOMPARE(player->lastError(), std::optional<QString>("Exception: Cannot open " + fileUri("A")));
        engine->failOpen = false;
        // A later open that succeeds clears the old message, so lastError() speaks of the latest
        // attempt.
        finish(player->playIndex(0));
        QVERIFY(!player->lastError());
    }

    // Every way of starting playback waits for the hook (which pauses the
    // cloud player) before the engine is asked to play.
    void beforePlayHookGatesEveryStart_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("playFiles") << "playFiles";
        QTest::newRow("appendFiles to empty") << "appendEmpty";
        QTest::newRow("playIndex") << "playIndex";
        QTest::newRow("toggle to play") << "toggle";
        QTest::newRow("skip") << "skip";
        QTest::newRow("skip, one at a time") << "skipReopen";
        QTest::newRow("skip, repeat one") << "skipRepeatOne";
        QTest::newRow("previous") << "previous";
        QTest::newRow("previous, one at a time") << "previousReopen";
    }

    void beforePlayHookGatesEveryStart()
    {
        QFETCH(QString, action);
        // Two of the actions begin with an empty player. The others begin paused on B, which has a
        // neighbour on either side, so going forward and going back both have to restart playback.
        if (action != "playFiles" && action != "appendEmpty") {
            start("A,B,C", 1, !action.endsWith("Reopen"));
            finish(player->pause());
        }
        // Two steps lead from off through "all" to "one", where a skip restarts the current entry.
        if (action == "skipRepeatOne") {
            finish(player->cycleRepeat());
            finish(player->cycleRepeat());
        }
        Completer<> gate;
        int calls = 0;
        // Replaces the counting hook only now, so the starts made during set-up have already gone
        // through.
        player->onBeforePlay = [gate, &calls]() -> QCoro::Task<> {
            ++calls;
            co_await gate.future();
        };
        // There is no engine yet for the two actions that begin with an empty player.
        if (engine)
            engine->calls.clear();
        // Only the chosen branch of the chain is evaluated, so one task is created. The skip
        // prefix covers all three skip variants, and the last branch both previous variants.
        TaskRunner<void> run(action == "playFiles"      ? player->playFiles(items("A,B"))
                             : action == "appendEmpty"  ? player->appendFiles(items("A,B"))
                             : action == "playIndex"    ? player->playIndex(2)
                             : action == "toggle"       ? player->toggle()
                             : action.startsWith("skip") ? player->skip()
                                                         : player->previous());
        QCOMPARE(calls, 1);
        QVERIFY(!run.finished());
        // Read for every action, also those that began without an engine. The player therefore has
        // to build the engine before it waits for the hook.
        const QStringList before = engine->calls;
        // contains() compares whole entries, while an open is recorded with its numbers. The calls
        // are joined so that an open with any numbers is found as well.
        QVERIFY2(!before.contains("play") && !before.join(' ').contains("open") && !before.contains("next") &&
                     !before.contains("previous"),
                 qPrintable(before.join(", ")));
        gate.complete();
        QVERIFY(run.wait());
        QVERIFY(player->playing());
        // Opening and playing are two engine steps but one start, so the hook must not run a
        // second time.
        QCOMPARE(calls, 1);
    }

    void reorder_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("order");
        // The target is a gap counted before the entry is taken out. Moving A from 0 to 2 puts it
        // in front of C, and as its own place closes up it ends at index 1.
        QTest::newRow("0 to 2") << 0 << 2 << "B,A,C,D";
        QTest::newRow("3 to 0") << 3 << 0 << "D,A,B,C";
        // The target is clamped to the end of the queue: gap 4, which is index 3 once B has been
        // taken out.
        QTest::newRow("1 to 99") << 1 << 99 << "A,C,D,B";
        // There is no entry 5, so the queue stays as it was.
        QTest::newRow("5 to 0") << 5 << 0 << "A,B,C,D";
        QTest::newRow("2 to 2") << 2 << 2 << "A,B,C,D";
    }

    void reorder()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, order);
        start("A,B,C,D", 0);
        player->reorderQueue(from, to);
        QCOMPARE(names(player->queue()), order);
        // The current entry keeps playing, followed wherever it went.
        QCOMPARE(current(), QStringLiteral("A"));
        // The index has to move with the entry: after "0 to 2" A stands at 1, after "3 to 0"
        // likewise, and after "1 to 99" still at 0.
        QCOMPARE(player->queue().at(player->queueIndex()).title, QStringLiteral("A"));
        // The queue changes at once, but the engine's playlist is brought into line by delayed
        // work that only the clock releases.
        clock->flush();
        QStringList engineOrder;
        for (const QString &m : engine->list.medias)
            engineOrder << m.section('/', -1).section('.', 0, 0);
        QCOMPARE(engineOrder.join(','), order);
        QCOMPARE(engine->list.medias.at(engine->list.index), fileUri("A"));
        // The playlist is rearranged in place. An open would interrupt the entry that is playing.
        QCOMPARE(engine->opens, 0);
    }

    void reorderWithoutCurrentFollowsIndex_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("index");
        // The index starts at 1. Moving that entry to gap 4 puts it last, at 3.
        QTest::newRow("moves the current") << 1 << 4 << 3;
        // A leaves from in front of B and lands behind it, so B slides down from 1 to 0.
        QTest::newRow("from before to after") << 0 << 3 << 0;
        // D is put in front of everything, which pushes B from 1 to 2.
        QTest::newRow("from after to before") << 3 << 0 << 2;
        QTest::newRow("after stays after") << 2 << 4 << 1;
    }

    void reorderWithoutCurrentFollowsIndex()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(int, index);
        start("A,B,C,D", 1);
        // Leaves queue and index in place but no current entry. Nothing is playing that could be
        // looked up afterwards, so the index has to be worked out from the move alone.
        finish(player->releaseForCloud());
        player->reorderQueue(from, to);
        QCOMPARE(player->queueIndex(), index);
    }

    void skip_data()
    {
        QTest::addColumn<bool>("gapless");
        QTest::addColumn<int>("repeatSteps"); // cycleRepeat calls: 0 off, 1 all, 2 one
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<QString>("engineCall");
        // The engine already holds all three entries and is merely told to step.
        QTest::newRow("gapless middle") << true << 0 << 1 << "C" << true << "next";
        // With repeat off there is nothing after the last entry: the player pauses and stays on
        // it.
        QTest::newRow("gapless last, off") << true << 0 << 2 << "C" << false << "pause";
        // The same "next" wraps to the first entry, because repeat "all" puts the engine's
        // playlist in its loop mode.
        QTest::newRow("gapless last, all") << true << 1 << 2 << "A" << true << "next";
        // Repeat "one" starts the same entry again by seeking, so the playlist does not move.
        QTest::newRow("gapless last, one") << true << 2 << 2 << "C" << true << "seek 0";
        // With gapless off the engine holds one medium at a time, so each step is a fresh open of
        // a single entry at index 0.
        QTest::newRow("single middle") << false << 0 << 1 << "C" << true << "open 1@0 play";
        QTest::newRow("single last, off") << false << 0 << 2 << "C" << false << "pause";
        QTest::newRow("single last, all") << false << 1 << 2 << "A" << true << "open 1@0 play";
    }

    void skip()
    {
        QFETCH(bool, gapless);
        QFETCH(int, repeatSteps);
        QFETCH(int, index);
        QFETCH(QString, current);
        QFETCH(bool, playing);
        QFETCH(QString, engineCall);
        start("A,B,C", index, gapless);
        for (int i = 0; i < repeatSteps; ++i)
            finish(player->cycleRepeat());
        finish(player->skip());
        // The fetched column has the same name as the helper and hides it, hence the explicit
        // `this`.
        QCOMPARE(this->current(), current);
        QCOMPARE(player->playing(), playing);
        QVERIFY2(engine->calls.contains(engineCall), qPrintable(engine->calls.join(", ")));
        if (gapless)
            QCOMPARE(engine->opens, 0);
    }

    void previous_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("engineCall");
        QTest::newRow("2.9 s into the second") << 1 << qint64(2900) << "A" << "previous";
        // The limit is inclusive: at exactly 3000 ms the player still goes back, and only beyond
        // that does it restart the current entry.
        QTest::newRow("3.0 s into the second") << 1 << qint64(3000) << "A" << "previous";
        QTest::newRow("3.1 s into the second") << 1 << qint64(3100) << "B" << "seek 0";
        // There is no earlier entry and repeat is off, so the first one restarts even at half a
        // second.
        QTest::newRow("on the first") << 0 << qint64(500) << "A" << "seek 0";
    }

    void previous()
    {
        QFETCH(int, index);
        QFETCH(qint64, positionMs);
        QFETCH(QString, current);
        QFETCH(QString, engineCall);
        start("A,B,C", index);
        // Sent as if by the engine. No seek came before it, so no guard holds the report back and
        // the state takes it at once.
        Q_EMIT engine->positionChanged(positionMs);
        QCOMPARE(player->positionMs(), positionMs);
        finish(player->previous());
        QCOMPARE(this->current(), current);
        QVERIFY2(engine->calls.contains(engineCall), qPrintable(engine->calls.join(", ")));
    }

    void shuffleFollowsItsOrder()
    {
        start("A,B,C,D,E", 2);
        finish(player->setShuffle(true));
        // A list of queue indices in playing order. The queue itself is not rearranged; the
        // engine's playlist follows this list, so a place in the playlist has to be translated
        // through it.
        const QList<int> order = player->shuffleOrder();
        QCOMPARE(order.size(), 5);
        QCOMPARE(order.first(), 2); // the current entry leads a fresh order
        // Sorted, the order must give 0 to 4, which shows that no entry is missing or doubled.
        QList<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(sorted, (QList<int>{0, 1, 2, 3, 4}));
        // The engine holds the queue in shuffle order and starts over at the current entry.
        QCOMPARE(engine->calls.first(), QStringLiteral("open 5@0 play"));
        // The loop variable is a place in the order, while queueIndex() names the entry in the
        // unshuffled queue.
        for (int i = 1; i < 5; ++i) {
            finish(player->skip());
            QCOMPARE(player->queueIndex(), order.at(i));
        }
        finish(player->previous());
        QCOMPARE(player->queueIndex(), order.at(3));
        finish(player->skip());
        finish(player->skip()); // end of the order, repeat off
        QCOMPARE(player->queueIndex(), order.at(4));
        QVERIFY(!player->playing());
        finish(player->cycleRepeat()); // all
        finish(player->skip());
        // Wrapping goes back to the start of the same order and does not shuffle anew.
        QCOMPARE(player->queueIndex(), order.first());
        QVERIFY(player->playing());

        // The engine's own steps through the shuffled playlist map back to queue entries.
        engine->finishMedium();
        // The engine went from place 0 to place 1 of its playlist. Taking that 1 for a queue index
        // would name the wrong entry unless the order happened to put 1 there.
        QCOMPARE(player->queueIndex(), order.at(1));
    }

    void cycleRepeatAndEngineModes()
    {
        start("A,B", 0, false);
        const QStringList expected{"all", "one", "off"};
        // Without gapless, "all" must not become the engine's loop, which would repeat the one
        // medium it holds. Only "one" can be left to the engine.
        const QList<LocalMediaEngine::PlaylistMode> modes{LocalMediaEngine::PlaylistMode::none, LocalMediaEngine::PlaylistMode::single,
                                                          LocalMediaEngine::PlaylistMode::none};
        for (int i = 0; i < 3; ++i) {
            finish(player->cycleRepeat());
            QCOMPARE(player->repeat(), expected.at(i));
            // One entry at a time: the queue, not the engine, wraps for "all".
            QCOMPARE(engine->mode, modes.at(i));
        }
        // Three steps have brought repeat back to off, so the next one gives "all". With the whole
        // queue in the engine, that now maps to its loop mode.
        finish(player->setGapless(true));
        finish(player->cycleRepeat());
        QCOMPARE(engine->mode, LocalMediaEngine::PlaylistMode::loop);
    }

    void removeFromQueue()
    {
        start("A,B,C,D", 2);
        finish(player->removeFromQueue(0));
        QCOMPARE(names(player->queue()), QStringLiteral("B,C,D"));
        // A stood in front of the current entry, so C moves from index 2 to 1 and keeps playing
        // without a new open.
        QCOMPARE(player->queueIndex(), 1);
        QCOMPARE(current(), QStringLiteral("C"));
        QCOMPARE(engine->opens, 0);
        clock->flush();
        QCOMPARE(engine->list.medias.size(), 3); // the engine's playlist follows
        QCOMPARE(engine->list.medias.at(engine->list.index), fileUri("C"));

        finish(player->pause());
        finish(player->removeFromQueue(1)); // the current entry, while paused
        QCOMPARE(names(player->queue()), QStringLiteral("B,D"));
        QCOMPARE(current(), QStringLiteral("D"));
        // D moves up into index 1 and is opened there. The entry has no "play" at its end, because
        // removing something while paused must not start playback.
        QCOMPARE(engine->calls.last(), QStringLiteral("open 2@1"));
        QVERIFY(!player->playing());

        // Ignored: the queue still holds B and D, which the next two calls remove one by one.
        finish(player->removeFromQueue(7)); // out of range
        finish(player->removeFromQueue(0));
        finish(player->removeFromQueue(0));
        QVERIFY(player->queue().isEmpty());
        QVERIFY(!player->current());
        // When the last entry goes, the engine is stopped, so it does not hold on to a medium that
        // is no longer queued.
        QCOMPARE(engine->calls.last(), QStringLiteral("stop"));
    }

    void appendFiles()
    {
        // Appending to an empty queue counts as a start: it opens, plays from the first entry and
        // calls the hook.
        finish(player->appendFiles(items("A,B")));
        QCOMPARE(current(), QStringLiteral("A"));
        QVERIFY(player->playing());
        QCOMPARE(hookCalls, 1);
        engine->calls.clear();
        finish(player->appendFiles(items("C")));
        QCOMPARE(names(player->queue()), QStringLiteral("A,B,C"));
        QCOMPARE(current(), QStringLiteral("A"));
        // The one open belongs to the first append, as the count has not been reset since. Adding
        // C while A plays must not open anything.
        QCOMPARE(engine->opens, 1);
        clock->flush();
        QCOMPARE(engine->list.medias.size(), 3);
        // The second append starts nothing, so the hook, which would pause the cloud player, is
        // not called again.
        QCOMPARE(hookCalls, 1);
    }

    // Mended: with gapless off the engine holds one entry at a time, and the
    // queue still moves on at each natural end.
    void completionAdvancesOneAtATime()
    {
        start("A,B", 0, false);
        // Plays the part of a medium that reached its natural end. The player has to answer by
        // opening B and playing it.
        engine->finishMedium();
        QCOMPARE(current(), QStringLiteral("B"));
        QVERIFY(player->playing());
        QCOMPARE(engine->calls.last(), QStringLiteral("play"));
        // B is the last entry and repeat is off, so its end stops playback and the entry stays
        // current.
        engine->finishMedium();
        QCOMPARE(current(), QStringLiteral("B"));
        QVERIFY(!player->playing());

        // A pause just before the end keeps it where it is.
        start("A,B", 0, false);
        // The end is reported while the player is paused. Moving on would start playback the user
        // had just stopped.
        finish(player->pause());
        engine->finishMedium();
        QCOMPARE(current(), QStringLiteral("A"));
        QCOMPARE(engine->opens, 0);
    }

    void gaplessEndStopsOnLastEntry()
    {
        start("A,B,C", 0);
        // Here the scripted engine steps through its own playlist, so the player only follows and
        // issues no open.
        engine->finishMedium();
        engine->finishMedium();
        QCOMPARE(current(), QStringLiteral("C"));
        engine->finishMedium(); // the engine's playlist is done
        QCOMPARE(current(), QStringLiteral("C"));
        QVERIFY(!player->playing());
        QCOMPARE(engine->opens, 0);
    }

    // A hanging engine holds the cloud player up for at most 400 ms per step.
    void releaseForCloudWithHungEngine()
    {
        start("A,B", 1);
        // The engine's steps now wait on completers that it gathers in `hung`, so from here on
        // only the clock can move the release forward.
        engine->hang = true;
        TaskRunner<void> run(player->releaseForCloud());
        QVERIFY(!run.finished());
        QCOMPARE(engine->calls, QStringList{"pause"});
        // One millisecond short of the limit the release still waits for the pause. The next one
        // gives it up and sends the stop, which has its own 400 ms, so the whole takes 800 ms at
        // most.
        clock->advance(399);
        QVERIFY(!run.finished());
        clock->advance(1);
        QCOMPARE(engine->calls, (QStringList{"pause", "stop"}));
        QVERIFY(!run.finished());
        clock->advance(400);
        QVERIFY(run.finished());
        QVERIFY(!run.outcome().error);
        QVERIFY(!player->current());
        QVERIFY(!player->playing());
        QCOMPARE(player->queue().size(), 2);
        // The index stays along with the queue, so the player still knows which entry it was on.
        QCOMPARE(player->queueIndex(), 1);
        // Lets the abandoned engine steps end, so that no coroutine is left suspended when
        // cleanup() destroys the engine.
        for (Completer<> &c : engine->hung)
            c.complete();
    }

    void releaseForCloudIdle()
    {
        QSignalSpy changed(player.get(), &LocalPlayerState::changed);
        TaskRunner<void> run(player->releaseForCloud());
        // Checked without waiting: with nothing playing, the release ends at once and does not
        // delay the cloud player.
        QVERIFY(run.finished());
        QCOMPARE(changed.size(), 0);
        QVERIFY(!player->engineReady());
    }

    void nothingBeforeTheEngineExists()
    {
        QSignalSpy changed(player.get(), &LocalPlayerState::changed);
        // None of these commands has anything to act on, so they must neither signal a change nor
        // build an engine. That goes for toggle() too, as the queue is empty.
        finish(player->pause());
        finish(player->stop());
        finish(player->seekTo(1000));
        finish(player->reapplyAudioFx());
        finish(player->toggle());
        QCOMPARE(changed.size(), 0);
        QVERIFY(!player->engineReady());
    }

    void seekClampsAndGuards()
    {
        start("A", 0);
        // The duration is set both as the value the engine holds and as a report, since the player
        // learns it either way.
        engine->duration = 240000;
        Q_EMIT engine->durationChanged(240000);
        // Ten minutes into a four-minute medium is clamped to its end, 240000, both in the state
        // and in the call to the engine.
        finish(player->seekTo(600000));
        QCOMPARE(player->positionMs(), 240000);
        QCOMPARE(engine->calls.last(), QStringLiteral("play")); // it was playing
        QVERIFY(engine->calls.contains("seek 240000"));
        // Position reports inside the 450 ms guard are held back.
        clock->advance(449);
        Q_EMIT engine->positionChanged(5000);
        QCOMPARE(player->positionMs(), 240000);
        // This completes the 450 ms. The same report that was held back a millisecond earlier is
        // now taken.
        clock->advance(1);
        Q_EMIT engine->positionChanged(5000);
        QCOMPARE(player->positionMs(), 5000);
        // The re-read 500 ms after the seek takes the engine's word.
        engine->position = 239000;
        // 449, 1 and 50 add up to the 500 ms at which the re-read is due. It asks the engine, so
        // no report is needed.
        clock->advance(50);
        QCOMPARE(player->positionMs(), 239000);

        player->beginScrub();
        // Scrubbing moves the shown position only, with negative values clamped to zero. Until it
        // ends, the engine's reports are ignored, so they cannot pull the position away.
        player->updateScrub(-20);
        QCOMPARE(player->positionMs(), 0);
        Q_EMIT engine->positionChanged(7000);
        QCOMPARE(player->positionMs(), 0);
        // The seek goes to the value given here and not to the last one shown while scrubbing.
        finish(player->endScrub(1234));
        QVERIFY(!player->scrubbing());
        QCOMPARE(engine->position, 1234);

        // Unknown duration: a negative target becomes zero.
        start("B", 0);
        engine->duration = 0;
        QCOMPARE(player->effectiveDurationMs(), 0);
        // With the duration unknown there is no upper limit to clamp to, but zero still holds as
        // the lower one: 5 seconds back from the start becomes "seek 0".
        finish(player->seekRelative(-5000));
        QCOMPARE(engine->calls.last(), QStringLiteral("play"));
        QVERIFY(engine->calls.contains("seek 0"));
    }

    void settings()
    {
        // Written after the player was constructed, so it can only take effect if the preferences
        // are read later, at the latest when the engine is made. A stored 3.0 is out of range and
        // gives the default 1.0; it is not cut to the maximum.
        env->preferences().setDouble("clm_rate", 3.0);
        player->player();
        QCOMPARE(player->rate(), 1.0);
        QCOMPARE(player->volume(), 0.85);
        QCOMPARE(engine->volumePercent, -1.0); // creation leaves the engine's volume alone
        // 1.4 is clamped to 1.0, which the engine receives as 100 percent.
        finish(player->setVolume(1.4));
        QCOMPARE(player->volume(), 1.0);
        QCOMPARE(engine->volumePercent, 100.0);
        // The volume is not kept across runs, unlike rate and decoder.
        QVERIFY(!env->preferences().contains("clm_volume"));
        finish(player->setHardwareDecode("cuda"));
        QCOMPARE(env->preferences().getString("clm_hwdec"), std::optional<QString>("no"));
        QCOMPARE(engine->properties.value("hwdec"), QStringLiteral("no"));
        // A rate that is set, as opposed to loaded, is clamped: 9 becomes 2.0.
        finish(player->setPlaybackRate(9));
        QCOMPARE(player->rate(), 2.0);
        QCOMPARE(engine->rate, 2.0);

        // A stored 0.1 is kept but played at 0.25; the gapless flag comes back.
        cleanup();
        // A new environment and player take the place of the old ones, much as after a restart.
        // The preferences have to be written before player() reads them.
        init();
        env->preferences().setDouble("clm_rate", 0.1);
        env->preferences().setBool("clm_gapless", false);
        env->preferences().setString("clm_hwdec", "auto");
        player->player();
        QCOMPARE(player->rate(), 0.1);
        // Two lower limits apply. The stored value passes as it is and is shown as 0.1, but the
        // engine is not given less than 0.25.
        QCOMPARE(engine->rate, 0.25);
        QVERIFY(!player->gapless());
        QCOMPARE(engine->properties.value("hwdec"), QStringLiteral("auto"));
        QCOMPARE(player->volume(), 0.85);
    }

    void bitPerfectAndFilterChain()
    {
        QList<bool> stored;
        int applied = 0;
        // While this hook is set it is in charge of storing the switch, so it has to write the
        // preference itself.
        player->storeBitPerfect = [&stored](bool on) -> QCoro::Task<> {
            stored.append(on);
            Preferences::instance().setBool("clm_bit_perfect", on);
            co_return;
        };
        // Is handed the engine to work on, so it can only run once there is one. The parameter
        // hides the test's own engine pointer.
        player->applyAudioFx = [&applied](LocalMediaEngine *engine) -> QCoro::Task<> {
            ++applied;
            co_await engine->setEngineProperty("af", "");
        };
        finish(player->setBitPerfect(true)); // no engine yet: stored, not applied
        QCOMPARE(stored, QList<bool>{true});
        QCOMPARE(applied, 0);
        start("A,B,C", 0);
        QCOMPARE(applied, 1); // after the open
        finish(player->skip());
        QCOMPARE(applied, 2); // after an engine step
        engine->finishMedium();
        // When the engine moves on by itself, the filter chain is applied as delayed work, unlike
        // after skip(). Without the flush the count would still be 2.
        clock->flush();
        QCOMPARE(applied, 3); // after the engine moved on by itself
        finish(player->reapplyAudioFx());
        QCOMPARE(applied, 4);
        QVERIFY(player->bitPerfect());

        // Without a chain installed the switch is still kept.
        player->storeBitPerfect = nullptr;
        // With no hook installed, the player writes the preference itself.
        finish(player->setBitPerfect(false));
        QCOMPARE(env->preferences().getBool("clm_bit_perfect"), std::optional<bool>(false));
    }

    void durationProbeAndVideoTracks()
    {
        // A network address, and a local file whose extension does not tell of video.
        QList<LocalMediaItem> list{LocalMediaItem::fromPath("https://radio.example/live"), LocalMediaItem::fromPath("/music/odd.bin")};
        finish(player->playFiles(list));
        QCOMPARE(player->effectiveDurationMs(), 0);
        // The first three probes fall at 200, 450 and 950 ms and find no duration. It is set only
        // then, so the next probe, 750 ms later, has to bring it.
        clock->advance(200 + 250 + 500);
        engine->duration = 90000;
        clock->advance(750);
        QCOMPARE(player->durationMs(), 90000);
        // The probed duration is also written into the queue entry and the media info, so the
        // three have to agree.
        QCOMPARE(player->queue().at(0).durationMs, std::optional<qint64>(90000));
        QCOMPARE(player->mediaInfo().durationMs, 90000);

        LocalMediaTracks tracks;
        tracks.video.append(LocalMediaTrack{LocalMediaTrack::Kind::video, "1", {}});
        const bool wasVideo = player->current()->isVideo;
        Q_EMIT engine->tracksChanged(tracks);
        QCOMPARE(player->current()->isVideo, wasVideo); // a network item is never re-marked

        // Moves on to the local file. The same track report that left the network item alone now
        // marks this one as video.
        finish(player->skip());
        QVERIFY(!player->current()->isVideo);
        Q_EMIT engine->tracksChanged(tracks);
        QVERIFY(player->current()->isVideo);
        QCOMPARE(player->mediaInfo().tracks, tracks);
    }

    void probeGivesUpAfterElevenRetries()
    {
        finish(player->playFiles(items("A")));
        // The delays between all the probes add up to 16.7 seconds. After that nothing may be
        // pending, or the player would go on polling a medium without a duration for good.
        clock->advance(16700);
        QCOMPARE(clock->pending(), 0);
        engine->duration = 5000;
        // A duration that turns up after the last probe is not noticed by polling any more,
        // however long one waits.
        clock->advance(60000);
        QCOMPARE(player->durationMs(), 0);
    }

    // An open that a newer one overtook does not go on to play.
    void overtakenOpenStopsThere()
    {
        start("A,B,C", 0, false);
        // Paused first, so that the re-open caused by the removal below is a paused one, and a
        // "play" could only come from the overtaken task.
        finish(player->pause());
        Completer<> gate;
        engine->openGate = gate;
        TaskRunner<void> slow(player->playIndex(1)); // waits inside the engine's open
        QVERIFY(!slow.finished());
        // B became current with playIndex(1), so removing it makes the player open C in its place.
        // That newer open makes the waiting one out of date.
        finish(player->removeFromQueue(1)); // re-opens C, paused
        QCOMPARE(current(), QStringLiteral("C"));
        // Cleared just before the gate opens, so the record shows only what the overtaken task
        // does after it resumes.
        engine->calls.clear();
        gate.complete();
        QVERIFY(slow.wait());
        QVERIFY(!engine->calls.contains("play"));
        QVERIFY(!player->playing());
        QCOMPARE(current(), QStringLiteral("C"));
    }

    void subtitleFailure()
    {
        start("A", 0);
        // A subtitle that cannot be loaded ends up in lastError() with a prefix of its own, which
        // sets it apart from a failed open.
        finish(player->applySubtitleFile("/music/A.srt"));
        QCOMPARE(player->lastError(), std::optional<QString>("Subtitle: Exception: no such file"));
    }
};

// Provides the Qt event loop without a GUI; the scripted engine shows nothing on screen.
QTEST_GUILESS_MAIN(LocalPlayerQueueTest)
#include "test_local_player_queue.moc"
