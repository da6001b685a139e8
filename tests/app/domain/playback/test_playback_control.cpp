// The engine protocol of the cloud player on the fake engine and the manual
// clock: loads within their limits, starts that really start, pauses that
// really silence, the fades, and the control going away mid-wait.
#include "domain/api/api_client.h"
#include "domain/playback/playback_control.h"
#include "fake_audio_engine.h"
#include "manual_scheduler.h"
#include "platform/errors.h"
#include "queue_tracks.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QtTest>

using Outcome = FakeAudioEngine::Outcome;
using State = AudioEngine::ProcessingState;

// The control under test talks to a fake engine that logs its calls and can be scripted to fail or
// hang. Its waits run on the manual clock, so a test decides when a limit passes. Short tasks go
// through finish() or finishOverTime(); a task that has to be watched while it waits is held in a
// TaskRunner and the clock is moved by hand.
class PlaybackControlTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> clock;
    // The control is given this as a bare pointer, so the engine has to outlive it. The
    // declaration order takes care of that as well, as members are destroyed in reverse.
    std::unique_ptr<FakeAudioEngine> engine;
    std::unique_ptr<PlaybackControl> control;
    // What the control is told when it asks for the user's volume. The fades and the volume
    // restores below aim at this 0.6.
    double user = 0.6;
    // When true, tells the control that someone else is holding the volume, so that a start must
    // leave it alone.
    bool held = false;
    int changes = 0;

    // Runs a task without moving the time on: each round only flushes the clock and handles Qt
    // events. A task that waits for a time limit is still unfinished after the 100 rounds, so the
    // test reports it instead of hanging.
    template<typename T>
    TaskOutcome<T> finish(QCoro::Task<T> task)
    {
        TaskRunner<T> run(std::move(task));
        for (int i = 0; i < 100 && !run.finished(); ++i) {
            clock->flush();
            QCoreApplication::processEvents();
        }
        return run.outcome();
    }

    // The same, with the clock running on in steps of `stepMs`.
    template<typename T>
    TaskOutcome<T> finishOverTime(QCoro::Task<T> task, qint64 stepMs = 100)
    {
        // With the default step, 200 rounds cover at most 20 s of clock time, which bounds a task
        // that never ends.
        TaskRunner<T> run(std::move(task));
        for (int i = 0; i < 200 && !run.finished(); ++i) {
            clock->advance(stepMs);
            QCoreApplication::processEvents();
        }
        return run.outcome();
    }

    // QCOMPARE and QVERIFY2 return only from this helper, so a mismatch marks the test as failed
    // but the caller runs on. The tolerance is needed because steps such as 0.8 - 0.1 are not
    // exact in binary.
    static void compareVolumes(const QList<double> &actual, const QList<double> &expected)
    {
        QCOMPARE(actual.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(qAbs(actual[i] - expected[i]) < 1e-9, qPrintable(QString("step %1: %2 vs %3").arg(i).arg(actual[i]).arg(expected[i])));
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<ManualScheduler>();
        engine = std::make_unique<FakeAudioEngine>();
        control = std::make_unique<PlaybackControl>(engine.get());
        user = 0.6;
        held = false;
        changes = 0;
        // The callbacks read the members at the time of each call, so a test can change `user` or
        // `held` halfway and the control sees it at its next question.
        control->userVolume = [this]() { return user; };
        control->holdsVolume = [this]() { return held; };
        control->changed = [this]() { ++changes; };
    }
    void cleanup()
    {
        // The control goes before the engine it points to. In goneMidWait() it is gone already,
        // and a second reset does nothing.
        control.reset();
        engine.reset();
        clock.reset();
    }

    void sourceStopsFirstAndTimesOut()
    {
        QVERIFY(!finish(control->setSource(AudioSource::url("http://x/a.mp3", {}, {}))).error);
        QCOMPARE(engine->ops(), (QStringList{"stop", "setSource"}));
        // A stop that never ends holds the load up for half a second only.
        engine->clearLog();
        engine->script("stop", {Outcome::hang});
        // The task runs up to its first wait as soon as it is created, so the stop is in the log
        // before the clock has moved. The new source must not be set until that stop has ended or
        // timed out.
        TaskRunner<void> run(control->setSource(AudioSource::url("http://x/b.mp3", {}, {})));
        QCOMPARE(engine->ops(), QStringList{"stop"});
        clock->advance(PlaybackControl::kPreloadStopMs);
        QVERIFY(run.finished());
        QCOMPARE(engine->ops(), (QStringList{"stop", "setSource"}));
        // A load that never ends fails after 28 s and stops the engine.
        engine->clearLog();
        engine->script("setSource", {Outcome::hang});
        TaskRunner<void> hung(control->setSource(AudioSource::url("http://x/c.mp3", {}, {})));
        // One millisecond short of the limit the load must still be waiting, and the next one ends
        // it. This pins the limit exactly.
        clock->advance(PlaybackControl::kLoadTimeoutMs - 1);
        QVERIFY(!hung.finished());
        clock->advance(1);
        QVERIFY(hung.finished());
        QCOMPARE(errorText(hung.outcome().error), QString("TimeoutException: Audio load timed out after 28s"));
        QCOMPARE(engine->ops().last(), QString("stop"));
        engine->releaseHangs();
    }

    // The failure comes back as the task's value and not as its error, so a caller can try another
    // source without catching anything. The value is true when it holds a failure. The script has
    // one entry, so the second load succeeds and gives false.
    void trySourceReturnsTheFailure()
    {
        engine->script("setSource", {Outcome::fail});
        const auto failed = finish(control->trySource(AudioSource::file("/a.mp3", {})));
        QVERIFY(!failed.error);
        QVERIFY(bool(*failed.value));
        QCOMPARE(errorText(failed.value->error), QString("Exception: scripted failure"));
        QVERIFY(!bool(*finish(control->trySource(AudioSource::file("/a.mp3", {}))).value));
    }

    // Which sources a load tries, and what it tells the cache, by which fail.
    void loadLadder_data()
    {
        QTest::addColumn<bool>("fileFirst");
        QTest::addColumn<bool>("lastResort");
        QTest::addColumn<QList<int>>("failing"); // 0 stream, 1 raw, 2 file
        QTest::addColumn<QStringList>("tried");
        QTest::addColumn<QString>("told");
        QTest::addColumn<bool>("fails");
        QTest::newRow("stream") << false << true << QList<int>{} << QStringList{"stream"} << "miss warm" << false;
        QTest::newRow("raw after the stream") << false << true << QList<int>{0} << QStringList{"stream", "raw"} << "miss warm" << false;
        // With stream and raw both failing, the cached file plays. The cache hears of the miss but
        // is not told to warm, which happens only when a network source worked.
        QTest::newRow("file as the last resort") << false << true << QList<int>{0, 1} << QStringList{"stream", "raw", "file"} << "miss" << false;
        QTest::newRow("no last resort") << false << false << QList<int>{0, 1} << QStringList{"stream", "raw"} << "miss" << true;
        QTest::newRow("file first") << true << true << QList<int>{} << QStringList{"file"} << "hit" << false;
        // A cached file that does not load is evicted first. From then on the load counts as a
        // miss, and the stream that works warms the cache again.
        QTest::newRow("stream after the file") << true << true << QList<int>{2} << QStringList{"file", "stream"} << "evict miss warm" << false;
    }
    void loadLadder()
    {
        QFETCH(bool, fileFirst);
        QFETCH(bool, lastResort);
        QFETCH(QList<int>, failing);
        QFETCH(QStringList, tried);
        QFETCH(QString, told);
        QFETCH(bool, fails);
        TestEnvironment env;
        ApiClient api("http://127.0.0.1:8765");
        const TrackSources sources(api, QueueTracks::track(4), false, "fake", std::nullopt, false);
        // The stream and the raw URL are the same here: tell them apart by turn.
        QStringList seen;
        // Any source that is not a file counts as the stream the first time and as the raw URL
        // after that. For the row with 0 and 1 failing, the turns are stream, raw, file, so kinds
        // 0 and 1 fail and 2 succeeds. The rule must note each turn before it answers, or the raw
        // URL would be taken for the stream again.
        engine->sourceRule = [&](const AudioSource &source) {
            const int kind = source.kind == AudioSource::Kind::file ? 2 : (seen.contains("stream") ? 1 : 0);
            seen.append(QStringList{"stream", "raw", "file"}.at(kind));
            return failing.contains(kind) ? Outcome::fail : Outcome::succeed;
        };
        QStringList events;
        PlaybackControl::LoadPlan plan;
        plan.cachedPath = QStringLiteral("/cache/4.mp3");
        plan.fileFirst = fileFirst;
        plan.fileAsLastResort = lastResort;
        plan.miss = [&]() { events << "miss"; };
        plan.hit = [&]() { events << "hit"; };
        plan.warm = [&]() { events << "warm"; };
        // Eviction is a coroutine, unlike the other three callbacks, so the load can wait for it
        // before it goes on to the stream.
        plan.evict = [&]() -> QCoro::Task<> {
            events << "evict";
            co_return;
        };
        const auto outcome = finish(control->loadFirstWorking(sources, plan));
        QCOMPARE(seen, tried);
        QCOMPARE(events.join(' '), told);
        // When all the sources fail the task ends with an error and has no value, so the value is
        // read only on success.
        QCOMPARE(bool(outcome.error), fails);
        if (!fails)
            QVERIFY(*outcome.value);
    }

    // Being overtaken is no error: the task ends normally with false. The plan has a cached path
    // and allows it as a last resort, so the single setSource shows that the check on `current`
    // comes before any further source.
    void loadStopsWhenNoLongerWanted()
    {
        TestEnvironment env;
        ApiClient api("http://127.0.0.1:8765");
        const TrackSources sources(api, QueueTracks::track(4), false, "fake", std::nullopt, false);
        // The stream fails after a newer load took over: no raw URL is tried.
        engine->script("setSource", {Outcome::fail});
        PlaybackControl::LoadPlan plan;
        plan.cachedPath = QStringLiteral("/cache/4.mp3");
        plan.fileAsLastResort = true;
        plan.current = []() { return false; };
        const auto outcome = finish(control->loadFirstWorking(sources, plan));
        QVERIFY(!outcome.error);
        QCOMPARE(*outcome.value, false);
        QCOMPARE(engine->ops(), (QStringList{"stop", "setSource"}));
    }

    // The two scripted failures use up two presses and the third one starts the engine, so three
    // plays are logged. The clock has to run on here for the waits between presses to end.
    void startPressesPlayUntilItPlays()
    {
        QVERIFY(!finish(control->setSource(AudioSource::file("/a.mp3", {}))).error);
        engine->clearLog();
        engine->script("play", {Outcome::fail, Outcome::fail});
        QVERIFY(!finishOverTime(control->ensurePlaying(true)).error);
        QVERIFY(control->wantPlaying());
        QCOMPARE(engine->ops().count("play"), 3);
    }

    // Here the play calls themselves succeed but the engine never begins to play. After five
    // presses the start gives up, and the wish to play is taken back so that the control does not
    // go on claiming it.
    void startThatNeverStartsFails()
    {
        engine->playStarts = false;
        const auto outcome = finishOverTime(control->ensurePlaying(true));
        QCOMPARE(errorText(outcome.error), QString("Bad state: Playback did not start"));
        QVERIFY(!control->wantPlaying());
        QCOMPARE(engine->ops().count("play"), 5);
    }

    // A volume of 0.02 would make a good start sound like a failed one. While `held` is true it
    // stays at 0.02, since the fade that owns it will raise it; once released, the same start
    // lifts it to the user's 0.6.
    void startRestoresANearSilentVolumeUnlessAFadeHoldsIt()
    {
        QVERIFY(!finish(control->applyVolume(0.02)).error);
        engine->setState(State::ready);
        held = true;
        QVERIFY(!finish(control->ensurePlaying(true)).error);
        QCOMPARE(control->appliedVolume(), 0.02);
        held = false;
        QVERIFY(!finish(control->ensurePlaying(true)).error);
        QCOMPARE(control->appliedVolume(), 0.6);
    }

    // The engine accepts the pause but keeps playing, so the control has to follow up with a stop.
    // The position of 12000 is kept in stilledAtMs(), because a stopped engine can no longer be
    // relied on for it.
    void pauseSilencesAnEngineThatGoesOn()
    {
        QVERIFY(!finish(control->setSource(AudioSource::file("/a.mp3", {}))).error);
        QVERIFY(!finish(control->ensurePlaying(true)).error);
        engine->setPosition(12000);
        engine->keepsPlayingAfterPause = true;
        engine->clearLog();
        QVERIFY(!finishOverTime(control->userPause()).error);
        QVERIFY(!control->wantPlaying());
        QCOMPARE(engine->ops(), (QStringList{"pause", "stop"}));
        QCOMPARE(control->stilledAtMs(), std::optional<qint64>(12000));
        QVERIFY(changes >= 2);
    }

    // The steps build on each other. A restart seeks to 0 before it plays, a pause that fails at
    // the end of a track still ends the wish to play without an error, and settle() moves to a
    // position and then pauses or plays by its flag.
    void restartAndEnd()
    {
        QVERIFY(!finish(control->restartTrack()).error);
        QCOMPARE(engine->ops(), (QStringList{"seek", "play"}));
        QCOMPARE(engine->calls.first().value, 0.0);
        QVERIFY(control->wantPlaying());
        engine->clearLog();
        engine->script("pause", {Outcome::fail});
        QVERIFY(!finish(control->pauseAtEnd()).error);
        QVERIFY(!control->wantPlaying());
        QCOMPARE(engine->ops(), QStringList{"pause"});
        engine->clearLog();
        QVERIFY(!finish(control->settle(4000, false)).error);
        QCOMPARE(engine->ops(), (QStringList{"seek", "pause"}));
        QVERIFY(!control->wantPlaying());
        QVERIFY(!finish(control->settle(0, true)).error);
        QVERIFY(control->wantPlaying());
    }

    // Fading out from 0.8 takes eight equal steps of 0.1 down to 0. Fading in starts by setting 0,
    // rises in eight steps of 0.6 / 8 = 0.075, and then sets the user's volume once more, which
    // makes ten entries.
    void fades()
    {
        QVERIFY(!finish(control->applyVolume(0.8)).error);
        engine->clearLog();
        TaskRunner<void> out(control->fadeOut(188));
        for (int i = 0; i < 8; ++i)
            clock->advance(188);
        QVERIFY(out.finished());
        compareVolumes(engine->volumes(), {0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.0});
        engine->clearLog();
        TaskRunner<void> in(control->fadeIn(20));
        for (int i = 0; i < 8; ++i)
            clock->advance(20);
        QVERIFY(in.finished());
        compareVolumes(engine->volumes(), {0.0, 0.075, 0.15, 0.225, 0.3, 0.375, 0.45, 0.525, 0.6, 0.6});
    }

    void sleepPauseBringsTheVolumeBack()
    {
        QVERIFY(!finish(control->ensurePlaying(true)).error);
        engine->clearLog();
        TaskRunner<void> run(control->sleepPause());
        // Both hold before the clock has moved: the sound is cut and the wish to play dropped at
        // once. Only the return of the volume waits, so that it is not heard while the engine is
        // still going quiet.
        QVERIFY(!control->wantPlaying());
        QCOMPARE(control->appliedVolume(), 0.0);
        clock->advance(400);
        QVERIFY(run.finished());
        QCOMPARE(control->appliedVolume(), 0.6);
        // A pause that fails leaves no silence behind.
        engine->script("pause", {Outcome::fail});
        QVERIFY(!finish(control->applyVolume(0.1)).error);
        // finish() does not move the clock, so after a failed pause the volume is back without the
        // 400 ms wait. It returns to the user's 0.6, not to the 0.1 set just before.
        QVERIFY(!finish(control->sleepPause()).error);
        QCOMPARE(control->appliedVolume(), 0.6);
    }

    void sleepTimerFadesThenPauses()
    {
        QVERIFY(!finish(control->ensurePlaying(true)).error);
        QVERIFY(!finish(control->applyVolume(0.6)).error);
        control->startSleep(300000); // a window of 120 s
        QVERIFY(control->sleepTimer().running());
        // 130 s are left, still outside the 120 s window, so the volume has not moved yet.
        clock->advance(170000);
        QVERIFY(!control->sleepTimer().fading());
        QCOMPARE(control->appliedVolume(), 0.6);
        clock->advance(70000); // 60 s left: half the window
        QVERIFY(control->sleepTimer().fading());
        // The volume follows the share of the window that is left: 0.6 * 60 / 120 = 0.3.
        QVERIFY(qAbs(control->appliedVolume() - 0.3) < 1e-9);
        // A start while the sleep fade runs leaves the volume to it.
        engine->setState(State::ready);
        QVERIFY(!finish(control->ensurePlaying(true)).error);
        QVERIFY(qAbs(control->appliedVolume() - 0.3) < 1e-9);
        // The last 60 s run out, which ends the timer and pauses exactly once. The volume then
        // comes back after the same 400 ms as in sleepPause(), ready for the next start.
        clock->advance(60000);
        QVERIFY(!control->sleepTimer().running());
        QVERIFY(!control->wantPlaying());
        QCOMPARE(engine->ops().count("pause"), 1);
        clock->advance(400);
        QCOMPARE(control->appliedVolume(), 0.6);
    }

    // Halfway through a sleep of 60 s the fade is already on, so cancelling has a lowered volume
    // to undo. cancelSleep() gives no task to wait for; the flush lets the work it queued run
    // without time passing.
    void cancelledSleepBringsTheVolumeBack()
    {
        QVERIFY(!finish(control->applyVolume(0.6)).error);
        control->startSleep(60000);
        clock->advance(30000);
        QVERIFY(control->sleepTimer().fading());
        control->cancelSleep();
        clock->flush();
        QVERIFY(!control->sleepTimer().running());
        QVERIFY(!control->sleepTimer().fading());
        QCOMPARE(control->appliedVolume(), 0.6);
    }

    // The fade starts from silence and follows the clock: after 15 of 30 s it stands at 0.6 * 15 /
    // 30 = 0.3. The extra second at the end checks that a finished fade does not begin again.
    void wakeFadeRisesOverThirtySeconds()
    {
        QVERIFY(!finish(control->startWakeFade()).error);
        QVERIFY(control->wakeFading());
        QCOMPARE(control->appliedVolume(), 0.0);
        clock->advance(15000);
        QVERIFY(qAbs(control->appliedVolume() - 0.3) < 1e-9);
        clock->advance(15000);
        QCOMPARE(control->appliedVolume(), 0.6);
        QVERIFY(!control->wakeFading());
        clock->advance(1000);
        QVERIFY(!control->wakeFading());
    }

    // Three tasks are waiting on the clock when the control is destroyed. Each must still end once
    // its wait is over, without using the control that has gone, and the start must not report its
    // playback as failed. New waits inside the control need the same check after they resume.
    void goneMidWait()
    {
        engine->playStarts = false;
        TaskRunner<void> start(control->ensurePlaying(true));
        TaskRunner<void> fade(control->fadeOut(100));
        TaskRunner<void> wake(control->startWakeFade());
        QVERIFY(!start.finished());
        control.reset();
        clock->advance(60000);
        QVERIFY(start.finished());
        QVERIFY(!start.outcome().error);
        QVERIFY(fade.finished());
        QVERIFY(wake.finished());
    }
};

QTEST_GUILESS_MAIN(PlaybackControlTest)
#include "test_playback_control.moc"
