// Steps in the local engine's own playlist, its mode for each repeat mode,
// and the engine calls whose failures are set aside.
#include "domain/playback/local_engine_calls.h"
#include "domain/playback/local_engine_playlist.h"
#include "manual_scheduler.h"
#include "scripted_media_engine.h"
#include "task_runner.h"

#include <QtTest>

namespace {
// Refuses the operations named in `refuse`.
class RefusingEngine : public ScriptedEngine {
public:
    // Holds the short names tested in the overrides below: "next", "play", "pause" and "rate".
    // Note that setRate is listed as "rate".
    QStringList refuse;
    // Being a coroutine, it does not throw at the call: the exception is kept in the task and
    // surfaces where the task is awaited. A refused operation never reaches the base class, so the
    // scripted state stays as it was. The other overrides work the same way.
    QCoro::Task<> next() override
    {
        if (refuse.contains("next"))
            throw PlainError("no next");
        co_await ScriptedEngine::next();
    }
    QCoro::Task<> play() override
    {
        if (refuse.contains("play"))
            throw PlainError("no play");
        co_await ScriptedEngine::play();
    }
    QCoro::Task<> pause() override
    {
        if (refuse.contains("pause"))
            throw PlainError("no pause");
        co_await ScriptedEngine::pause();
    }
    QCoro::Task<> setRate(double r) override
    {
        if (refuse.contains("rate"))
            throw PlainError("no rate");
        co_await ScriptedEngine::setRate(r);
    }
};

// Drives a task to its end, waiting up to 2000 ms, and returns the outcome with either a value or
// an error, so a test can check a failure without catching it.
template<typename T>
TaskOutcome<T> finish(QCoro::Task<T> task)
{
    TaskRunner<T> run(std::move(task));
    run.wait(2000);
    return run.outcome();
}
} // namespace

class LocalEnginePlaylistTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modeFor_data()
    {
        // The enums travel through the table as int and are cast back in the test.
        QTest::addColumn<int>("repeat");
        QTest::addColumn<bool>("holdsQueue");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("mode");
        using R = PlayOrder::Repeat;
        using M = LocalMediaEngine::PlaylistMode;
        QTest::newRow("one") << int(R::one) << false << 3 << int(M::single);
        QTest::newRow("all, engine holds the queue") << int(R::all) << true << 3 << int(M::loop);
        // An engine that holds one entry of a longer queue must not loop, or it would repeat that
        // entry and never let the queue move on. With a queue of length 1, as in the next row,
        // looping that entry is the same as repeating all.
        QTest::newRow("all, one entry at a time") << int(R::all) << false << 3 << int(M::none);
        QTest::newRow("all, a single entry") << int(R::all) << false << 1 << int(M::loop);
        QTest::newRow("off") << int(R::off) << true << 3 << int(M::none);
    }
    void modeFor()
    {
        QFETCH(int, repeat);
        QFETCH(bool, holdsQueue);
        QFETCH(int, length);
        QFETCH(int, mode);
        LocalEnginePlaylist playlist;
        playlist.setHoldsQueue(holdsQueue);
        QCOMPARE(int(playlist.modeFor(PlayOrder::Repeat(repeat), length)), mode);
    }

    // The engine's playlist event for the step arrives while stepping.
    void stepMarksItselfAndPlays()
    {
        RefusingEngine engine;
        engine.list = {{"a", "b", "c"}, 0};
        LocalEnginePlaylist playlist;
        playlist.bind(&engine);
        QList<bool> steppingAtEvent;
        // Samples the flag at the moment of the event. It has to be raised before the engine is
        // called, so that a listener can tell the player's own step from a change made elsewhere.
        connect(&engine, &LocalMediaEngine::playlistChanged, this, [&]() { steppingAtEvent << playlist.stepping(); });
        const TaskOutcome<bool> out = finish(playlist.step(LocalEnginePlaylist::Step::next, 1));
        QCOMPARE(out.value, std::optional<bool>(true));
        QCOMPARE(steppingAtEvent, QList<bool>{true});
        QVERIFY(!playlist.stepping());
        // The step comes first and play follows it, so playback also resumes if the engine was
        // paused.
        QCOMPARE(engine.calls, (QStringList{"next", "play"}));
        QCOMPARE(engine.list.index, 1);

        // For a jump the number is the target position: 2 lands on index 2. The step back from
        // there lands on 1.
        QVERIFY(finish(playlist.step(LocalEnginePlaylist::Step::jump, 2)).value.value());
        QCOMPARE(engine.list.index, 2);
        QVERIFY(finish(playlist.step(LocalEnginePlaylist::Step::previous, 1)).value.value());
        QCOMPARE(engine.list.index, 1);
    }

    void refusedStepsComeBackFalse_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::newRow("the step") << "next";
        // Here the engine has already moved to the next entry when play fails, yet the step as a
        // whole must still report false.
        QTest::newRow("the play after it") << "play";
    }
    void refusedStepsComeBackFalse()
    {
        QFETCH(QString, refused);
        RefusingEngine engine;
        engine.list = {{"a", "b"}, 0};
        engine.refuse = {refused};
        LocalEnginePlaylist playlist;
        playlist.bind(&engine);
        const TaskOutcome<bool> out = finish(playlist.step(LocalEnginePlaylist::Step::next, 1));
        // The exception must be turned into a plain false, and the stepping flag must be lowered
        // on this path too, or later playlist events would be mistaken for part of a step.
        QVERIFY(!out.error);
        QCOMPARE(out.value, std::optional<bool>(false));
        QVERIFY(!playlist.stepping());
    }

    void withoutAnEngineNothingHappens()
    {
        LocalEnginePlaylist playlist;
        QCOMPARE(finish(playlist.step(LocalEnginePlaylist::Step::next, 1)).value, std::optional<bool>(false));
        QCOMPARE(finish(playlist.sync({"a"}, 0)).value, std::optional<bool>(false));
        {
            // The engine is destroyed at the end of this block while still bound. The playlist has
            // to notice that and answer as if none had been bound, instead of using a dangling
            // pointer.
            ScriptedEngine engine;
            playlist.bind(&engine);
        }
        QCOMPARE(finish(playlist.step(LocalEnginePlaylist::Step::next, 1)).value, std::optional<bool>(false));
    }

    void syncReplacesThePlaylist()
    {
        ScriptedEngine engine;
        LocalEnginePlaylist playlist;
        playlist.bind(&engine);
        QCOMPARE(finish(playlist.sync({"a", "b"}, 1)).value, std::optional<bool>(true));
        // Both the entries and the position are handed over, so the engine ends up on "b".
        QCOMPARE(engine.list, (LocalMediaEngine::Playlist{{"a", "b"}, 1}));
    }

    // Failures of settings, pause and stop are set aside.
    void callsSetFailuresAside()
    {
        RefusingEngine engine;
        engine.refuse = {"pause", "rate"};
        // The engine throws, yet the task must finish with a value.
        QVERIFY(finish(LocalEngineCalls::pause(&engine)).value);
        QVERIFY(finish(LocalEngineCalls::setRate(&engine, 1.5)).value);
        // The refused rate of 1.5 never reached the engine's state. The volume and property calls
        // below are not refused and must go through.
        QCOMPARE(engine.rate, 1.0);
        QVERIFY(finish(LocalEngineCalls::setVolume(&engine, 40)).value);
        QCOMPARE(engine.volumePercent, 40.0);
        QVERIFY(finish(LocalEngineCalls::setProperty(&engine, "hwdec", "no")).value);
        QCOMPARE(engine.properties.value("hwdec"), QStringLiteral("no"));
    }

    // A hanging engine: 400 ms for the pause, 400 ms for the stop.
    void releaseGivesEachStepItsTime()
    {
        ManualScheduler clock;
        ScriptedEngine engine;
        engine.hang = true;
        // The pause is issued as soon as the task starts, before the clock moves. As the hanging
        // engine never answers, only the time limit can move the release on.
        TaskRunner<void> run(LocalEngineCalls::release(&engine, 400));
        QCOMPARE(engine.calls, QStringList{"pause"});
        // The first limit runs out at 400 ms and the stop is sent; the second runs out at 800 ms.
        // Each step has its own limit, so a stuck pause does not use up the time for the stop.
        clock.advance(400);
        QCOMPARE(engine.calls, (QStringList{"pause", "stop"}));
        QVERIFY(!run.finished());
        clock.advance(400);
        QVERIFY(run.finished());
        QVERIFY(!run.outcome().error);
        // The abandoned calls are still pending, so they are completed here before the engine goes
        // out of scope.
        for (Completer<> &c : engine.hung)
            c.complete();
    }
};

QTEST_GUILESS_MAIN(LocalEnginePlaylistTest)
#include "test_local_engine_playlist.moc"
