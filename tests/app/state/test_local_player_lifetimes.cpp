// The local player destroyed while its coroutines wait on the engine, on the
// before-play hook or on a time-out: each resumes, finds the player gone and
// leaves it alone (AddressSanitizer reports any touch).
#include "manual_scheduler.h"
#include "platform/completer.h"
#include "scripted_media_engine.h"
#include "state/local_player_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The scripted engine, except that while `gate` is set the steps named in
// `held` wait for it; a step that resumes after the engine is gone returns
// without touching it, as the real engine's do.
class GatedEngine : public ScriptedEngine {
public:
    // Shared with each waiting step, so it outlives the engine. A resumed step reads its own copy
    // of the pointer to learn whether the object behind `this` still exists.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // While unset, all steps run straight through. Copies of a Completer share one state: a test
    // keeps its own copy and can complete it after the engine and this member are gone.
    std::optional<Completer<>> gate;
    // Compared with the names open, play, pause, stop, seek, next and jump. Another name,
    // "previous" for example, holds nothing up, because no override here looks for it.
    QStringList held;

    // Runs before the base class is torn down. A step that resumes later finds false and returns.
    ~GatedEngine() override { *alive = false; }

    // Flag and completer are copied into the coroutine frame before the wait, because afterwards
    // `this` may be dangling. Until the flag has been checked, no member may be touched. The
    // scripted open, with its bookkeeping, lies behind the wait, so a held open is not yet
    // counted.
    QCoro::Task<> open(QStringList medias, int startIndex, bool play) override
    {
        if (gate && held.contains(QStringLiteral("open"))) {
            const std::shared_ptr<bool> stillHere = alive;
            const Completer<> g = *gate;
            co_await g.future();
            // Returning normally lets the player's waiting coroutine resume without an error. That
            // coroutine then has to notice by itself that the player is gone.
            if (!*stillHere)
                co_return;
        }
        co_await ScriptedEngine::open(std::move(medias), startIndex, play);
    }
    // Held apart from open, so a test can let an open pass and stop the player at the step after
    // it.
    QCoro::Task<> play() override
    {
        if (gate && held.contains(QStringLiteral("play"))) {
            const std::shared_ptr<bool> stillHere = alive;
            const Completer<> g = *gate;
            co_await g.future();
            if (!*stillHere)
                co_return;
        }
        co_await ScriptedEngine::play();
    }
    // The first of the two steps that releaseForCloud() waits for.
    QCoro::Task<> pause() override
    {
        if (gate && held.contains(QStringLiteral("pause"))) {
            const std::shared_ptr<bool> stillHere = alive;
            const Completer<> g = *gate;
            co_await g.future();
            if (!*stillHere)
                co_return;
        }
        co_await ScriptedEngine::pause();
    }
    // Reached by clearQueue() and, once the pause has been answered, by releaseForCloud().
    QCoro::Task<> stop() override
    {
        if (gate && held.contains(QStringLiteral("stop"))) {
            const std::shared_ptr<bool> stillHere = alive;
            const Completer<> g = *gate;
            co_await g.future();
            if (!*stillHere)
                co_return;
        }
        co_await ScriptedEngine::stop();
    }
    // Serves seekTo() and also previous(), which restarts the first entry by seeking to zero.
    QCoro::Task<> seek(qint64 ms) override
    {
        if (gate && held.contains(QStringLiteral("seek"))) {
            const std::shared_ptr<bool> stillHere = alive;
            const Completer<> g = *gate;
            co_await g.future();
            if (!*stillHere)
                co_return;
        }
        co_await ScriptedEngine::seek(ms);
    }
    // Used when a gapless queue is skipped; with gapless off, moving on goes through open instead.
    QCoro::Task<> next() override
    {
        if (gate && held.contains(QStringLiteral("next"))) {
            const std::shared_ptr<bool> stillHere = alive;
            const Completer<> g = *gate;
            co_await g.future();
            if (!*stillHere)
                co_return;
        }
        co_await ScriptedEngine::next();
    }
    // How playIndex() moves inside a gapless playlist that the engine already holds.
    QCoro::Task<> jump(int index) override
    {
        if (gate && held.contains(QStringLiteral("jump"))) {
            const std::shared_ptr<bool> stillHere = alive;
            const Completer<> g = *gate;
            co_await g.future();
            if (!*stillHere)
                co_return;
        }
        co_await ScriptedEngine::jump(index);
    }

};

// Turns "A,B" into /music/A.flac and /music/B.flac. Empty parts are dropped, so an empty string
// gives an empty queue.
QList<LocalMediaItem> items(const QString &names)
{
    QList<LocalMediaItem> list;
    for (const QString &n : names.split(',', Qt::SkipEmptyParts))
        list.append(LocalMediaItem::fromPath("/music/" + n + ".flac"));
    return list;
}

using Operation = std::function<QCoro::Task<>(LocalPlayerState *)>;

} // namespace

// Lets a std::function travel through a test data column. The macro has to stand at global scope,
// outside the unnamed namespace. Rows are built before init() has made a player, which is why an
// operation takes the player as its argument.
Q_DECLARE_METATYPE(Operation)

class LocalPlayerLifetimesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<LocalPlayerState> player;
    // Borrowed from the player, which owns the engine. It is cleared wherever the player is reset,
    // as it would dangle otherwise.
    GatedEngine *engine = nullptr;

    // A player with A, B, C queued (gapless or not) and A playing.
    void startPlaying(bool gapless)
    {
        // Has to come before playFiles(), so that the first open already follows the chosen mode.
        if (!gapless)
            TaskRunner<void>(player->setGapless(false)).wait(2000);
        TaskRunner<void> run(player->playFiles(items("A,B,C")));
        QVERIFY(run.wait(2000));
        QVERIFY(player->playing());
    }

    // Destroys the player while `run` waits, then lets the wait end.
    void destroyThenRelease(TaskRunner<void> &run, Completer<> gate)
    {
        // If the operation had already ended, nothing would be waiting and the test would prove
        // nothing.
        QVERIFY(!run.finished());
        player.reset();
        engine = nullptr;
        // Completed only after the player is gone, so the waiting coroutines resume into exactly
        // the situation under test. The gate came in by value and does not depend on the destroyed
        // engine.
        gate.complete();
        clock->advance(1000); // time-outs, re-reads and probes find nothing to do
        QVERIFY(run.wait(2000));
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        player = std::make_unique<LocalPlayerState>();
        player->setEngineFactory([this]() {
            auto e = std::make_unique<GatedEngine>();
            // Taken before the unique_ptr is handed to the player; the object keeps its address
            // when ownership moves.
            engine = e.get();
            return e;
        });
    }

    void cleanup()
    {
        player.reset();
        engine = nullptr;
        clock.reset();
        env.reset();
    }

    // Each operation is left waiting on one engine step.
    void destroyedWhileEngineStepPending_data()
    {
        QTest::addColumn<bool>("gapless");
        QTest::addColumn<QString>("step");
        QTest::addColumn<Operation>("operation");
        // With gapless off, another index means a fresh open. The same call on a gapless queue
        // appears further down as a jump.
        QTest::newRow("open of playIndex") << false << "open" << Operation([](LocalPlayerState *p) { return p->playIndex(2); });
        // Entry 0 is the one playing, so removing it makes the player open its successor.
        QTest::newRow("open of removeFromQueue") << false << "open" << Operation([](LocalPlayerState *p) { return p->removeFromQueue(0); });
        // Only play is held, so the open goes through and the player is destroyed one step later
        // than in the rows above.
        QTest::newRow("play after open") << false << "play" << Operation([](LocalPlayerState *p) { return p->playIndex(1); });
        QTest::newRow("seekTo") << false << "seek" << Operation([](LocalPlayerState *p) { return p->seekTo(1000); });
        // A is the first entry, so there is nothing to go back to and it is restarted instead.
        QTest::newRow("previous seeking to zero") << false << "seek" << Operation([](LocalPlayerState *p) { return p->previous(); });
        QTest::newRow("pause") << false << "pause" << Operation([](LocalPlayerState *p) { return p->pause(); });
        QTest::newRow("stop of clearQueue") << false << "stop" << Operation([](LocalPlayerState *p) { return p->clearQueue(); });
        QTest::newRow("engine step of skip") << true << "next" << Operation([](LocalPlayerState *p) { return p->skip(); });
        QTest::newRow("engine jump of playIndex") << true << "jump" << Operation([](LocalPlayerState *p) { return p->playIndex(2); });
        QTest::newRow("gapless re-open of setShuffle") << true << "open" << Operation([](LocalPlayerState *p) { return p->setShuffle(true); });
        QTest::newRow("releaseForCloud pausing") << false << "pause" << Operation([](LocalPlayerState *p) { return p->releaseForCloud(); });
        // The pause is answered at once here, which carries the release on to its second step.
        QTest::newRow("releaseForCloud stopping") << false << "stop" << Operation([](LocalPlayerState *p) { return p->releaseForCloud(); });
    }

    void destroyedWhileEngineStepPending()
    {
        QFETCH(bool, gapless);
        QFETCH(QString, step);
        QFETCH(Operation, operation);
        // Playback is started before the gate is set; otherwise the set-up itself would hang on
        // the held step.
        startPlaying(gapless);
        Completer<> gate;
        engine->gate = gate;
        engine->held = {step};
        // The operation runs up to its first wait right away, so the helper can check at once that
        // it is still pending.
        TaskRunner<void> run(operation(player.get()));
        destroyThenRelease(run, gate);
        QVERIFY(!run.outcome().error);
    }

    // The control case: with the player alive the held open goes on to play.
    void heldOpenGoesOnWhileThePlayerLives()
    {
        startPlaying(false);
        Completer<> gate;
        engine->gate = gate;
        engine->held = {"open"};
        // Drops the calls recorded during set-up, so that a "play" found below can only come from
        // the held operation.
        engine->calls.clear();
        TaskRunner<void> run(player->playIndex(2));
        QVERIFY(!run.finished());
        QVERIFY(!engine->calls.contains("play"));
        gate.complete();
        QVERIFY(run.wait(2000));
        QVERIFY(!run.outcome().error);
        QCOMPARE(player->current()->title, QStringLiteral("C"));
        QVERIFY(player->playing());
    }

    // The engine's step never answers: releaseForCloud's time-out fires after
    // the player is gone.
    void releaseForCloudTimesOutAfterDestruction()
    {
        startPlaying(false);
        Completer<> gate;
        engine->gate = gate;
        // Both steps are held, so neither can answer and only the time-out can end the wait.
        engine->held = {"pause", "stop"};
        TaskRunner<void> run(player->releaseForCloud());
        QVERIFY(!run.finished());
        player.reset();
        engine = nullptr;
        // A single step's time-out is enough: with the player gone, no second wait for the stop
        // follows. The gate is completed last, so the abandoned step can still end.
        clock->advance(400);
        QVERIFY(run.wait(2000));
        QVERIFY(!run.outcome().error);
        gate.complete();
    }

    // The first open of a new queue waits inside the engine.
    void destroyedWhileFirstLoadPending()
    {
        // The engine is built inside playFiles(), too late for a test to set its gate from
        // outside. The factory therefore hands it over with the gate already in place.
        player->setEngineFactory([this]() {
            auto e = std::make_unique<GatedEngine>();
            e->held = {"open"};
            e->gate = Completer<>();
            engine = e.get();
            return e;
        });
        TaskRunner<void> run(player->playFiles(items("A,B")));
        // Copied out now because the engine, and this member with it, is destroyed before the gate
        // is completed.
        const Completer<> gate = *engine->gate;
        QCOMPARE(engine->opens, 0);
        destroyThenRelease(run, gate);
        QVERIFY(!run.outcome().error);
    }

    // Operations that wait for the cloud player's pause (the before-play
    // hook) before they touch the queue or the engine.
    void destroyedWhileBeforePlayHookPending_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::newRow("playFiles") << Operation([](LocalPlayerState *p) { return p->playFiles(items("D,E")); });
        QTest::newRow("playIndex") << Operation([](LocalPlayerState *p) { return p->playIndex(1); });
        QTest::newRow("toggle") << Operation([](LocalPlayerState *p) { return p->toggle(); });
        QTest::newRow("skip") << Operation([](LocalPlayerState *p) { return p->skip(); });
        QTest::newRow("previous") << Operation([](LocalPlayerState *p) { return p->previous(); });
    }

    void destroyedWhileBeforePlayHookPending()
    {
        QFETCH(Operation, operation);
        startPlaying(true);
        // Moves to B, so that previous() has to start another entry and therefore waits for the
        // hook.
        TaskRunner<void>(player->playIndex(1)).wait(2000); // previous has an entry before
        TaskRunner<void>(player->pause()).wait(2000); // toggle resumes
        Completer<> gate;
        // Installed only after the set-up, whose own playIndex() would otherwise wait for it. The
        // engine has no gate in this test, so the hook is the one thing being waited for.
        player->onBeforePlay = [gate]() -> QCoro::Task<> { co_await gate.future(); };
        TaskRunner<void> run(operation(player.get()));
        destroyThenRelease(run, gate);
        QVERIFY(!run.outcome().error);
    }

    // The late re-read after a seek and the duration probe are timers: they
    // die with the player.
    void timersEndWithThePlayer()
    {
        startPlaying(false);
        TaskRunner<void> seek(player->seekTo(1000));
        QVERIFY(seek.wait(2000));
        player.reset();
        engine = nullptr;
        // Well past the 500 ms re-read and the whole run of duration probes, so a timer that
        // survived the player would fire here.
        clock->advance(20000);
    }
};

// The scripted engine needs no window, so a core application with an event loop is enough.
QTEST_GUILESS_MAIN(LocalPlayerLifetimesTest)
#include "test_local_player_lifetimes.moc"
