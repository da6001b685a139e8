/*
 * Drives the engine and the cloud player against real libmpv playback of two short generated media
 * files, read from disk or fetched from the local server. The server and environment are rebuilt
 * around each test, so routes added by one test never reach another, while the media files are
 * made once. Some tests use a bare engine and read mpv's own properties through its handle; others
 * put the engine inside a player and watch index, position and errors. Starting a load gives a
 * task, and its result arrives only while the event loop runs, so tests wait with a time limit
 * before they judge it. Errors detected up front are expected in a task that has already finished
 * when the call returns.
 */
#include "domain/api/api_client.h"
#include "domain/playback/mpv_audio_engine.h"
#include "fake_backend.h"
#include "media_fixtures.h"
#include "platform/mpv_handle.h"
#include "state/offline_state.h"
#include "state/player_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

// The libmpv engine against a loopback server, with null audio output.
class MpvEngineTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Long enough for the transport test to seek to 4 s and still have playback left after it.
    QString tone;  // 6 s
    // Short, so that a natural end comes well inside the waits of the tests that need one.
    QString blip;  // 0.6 s
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<FakeBackend> server;

    // The null output needs no sound device but still plays at the normal pace, so positions
    // advance and tracks end in real time.
    static QMap<QString, QString> quiet() { return {{"ao", "null"}}; }

    // Gives an empty string when the run holds no error, so comparing it with QString() prints the
    // message on a failure. Call it after wait() or finished() has been checked, since it does not
    // itself look at whether the task is done.
    static QString failureOf(const TaskRunner<void> &run) { return run.outcome().error ? errorText(run.outcome().error) : QString(); }

private Q_SLOTS:
    void initTestCase()
    {
        tone = MediaFixtures::tone(dir.path(), "tone.mp3", 6.0);
        blip = MediaFixtures::tone(dir.path(), "blip.ogg", 0.6);
        // An empty path counts as a failed fixture. A failure here makes Qt Test skip all the
        // tests, which could not run without the two media files.
        QVERIFY(!tone.isEmpty() && !blip.isEmpty());
    }

    void init()
    {
        env = std::make_unique<TestEnvironment>();
        // Qt Test calls init() before each data row too, so each row starts with an empty request
        // log and just these three routes.
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        server->on("GET", "/media/audio/1.mp3", FakeResponse::file(tone, "audio/mpeg"));
        server->on("GET", "/media/audio/missing.mp3", FakeResponse::json(QJsonObject{{"detail", "Not found"}}, 404));
        // The status and type are those of a good audio reply, so the load can fail only on the
        // content, not on the HTTP exchange.
        server->on("GET", "/media/audio/junk.mp3", FakeResponse::text(QByteArray(4096, 'x'), 200, "audio/mpeg"));
    }

    void cleanup()
    {
        // Released in the reverse order of init(). The engines and players are locals of the
        // tests, so they are already gone by now.
        server.reset();
        env.reset();
    }

    // The player's stream request carries exactly its User-Agent and Accept.
    void streamRequestsCarryThePlayersHeaders()
    {
        ApiClient api(server->baseUrl());
        OfflineState offline(&api);
        // The player takes over the engine. It also holds pointers to api and offline, which are
        // declared before it so that they are destroyed after it.
        PlayerState player(&api, &offline, std::make_unique<MpvAudioEngine>(quiet()));
        Track track;
        track.id = 1;
        track.title = "Low Orbit";
        track.audioUrl = "/media/audio/1.mp3";
        track.durationSec = 6;
        TaskRunner<void> run(player._loadAndPlay(track));
        QVERIFY(run.wait(10000));
        QCOMPARE(failureOf(run), QString());
        QVERIFY(player.playing());
        QVERIFY(!player.error());

        const auto requests = server->requests("GET", "/media/audio/1.mp3");
        // mpv may open a stream more than once, so the loop below checks each request. Without
        // this line an empty list would pass the loop unnoticed.
        QVERIFY(!requests.isEmpty());
        for (const RecordedRequest &r : requests) {
            // Values are collected in lists rather than looked up once: a header sent twice gives
            // two entries and a missing one gives none, and both fail the comparison.
            QList<QByteArray> agents, accepts;
            for (const auto &[name, value] : r.headers) {
                // HTTP header names do not depend on case, so the spelling on the wire must not
                // matter.
                if (name.compare("User-Agent", Qt::CaseInsensitive) == 0)
                    agents.append(value);
                if (name.compare("Accept", Qt::CaseInsensitive) == 0)
                    accepts.append(value);
            }
            QCOMPARE(agents, QList<QByteArray>{"CalimoraMusic/1.0 (desktop; libmpv)"});
            QCOMPARE(accepts, QList<QByteArray>{"*/*"});
        }
        QTRY_COMPARE_WITH_TIMEOUT(player.engine()->processingState(), AudioEngine::ProcessingState::ready, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 100, 5000);
        // The duration is in milliseconds and the division drops the rest, so 6000 to 6099 all
        // give 60. An unknown duration becomes 0 and fails.
        QCOMPARE(player.duration().value_or(0) / 100, 60); // 6.0 s as mpv measured it
    }

    void loadErrorsFailPromptly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        // The row's own limit, below the 10 s wait in the test, so a failure that arrives but
        // arrives late is told apart from one that never comes.
        QTest::addColumn<int>("withinMs");
        QTest::newRow("http 404") << "/media/audio/missing.mp3" << "Audio load failed" << 2000;
        // mpv tries every demuxer twice before it gives up on unknown data:
        // still long before the load's own time-out.
        QTest::newRow("not audio") << "/media/audio/junk.mp3" << "Audio load failed" << 8000;
    }

    void loadErrorsFailPromptly()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QFETCH(int, withinMs);
        MpvAudioEngine engine(quiet());
        AudioSource source = AudioSource::url(server->baseUrl() + path, {}, JsonMap());
        // Asks for playback as part of the load. That is why playing() is true right after
        // setSource(), before the outcome is known, and must fall back to false once the load
        // fails.
        source.playWhenReady = true;
        QElapsedTimer clock;
        clock.start();
        TaskRunner<void> run(engine.setSource(source));
        QVERIFY(engine.playing());
        QVERIFY(run.wait(10000));
        // Printing the elapsed time shows by how much a slow row missed its limit.
        QVERIFY2(clock.elapsed() < withinMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!engine.playing()); // a failed start does not count as playing
        QVERIFY2(failureOf(run).contains(expected), qPrintable(failureOf(run)));
        // After a failed load the engine must be back in its resting state, not stuck in a loading
        // one.
        QCOMPARE(engine.processingState(), AudioEngine::ProcessingState::idle);
    }

    void onlyWebStreamsAndFilesAreOpened_data()
    {
        QTest::addColumn<bool>("isFile");
        // The text goes to AudioSource::file() or AudioSource::url() depending on isFile, so the
        // same kind of string can be tried through either entrance.
        QTest::addColumn<QString>("target");
        QTest::newRow("empty url") << false << "";
        QTest::newRow("file url as stream") << false << "file:///etc/passwd";
        QTest::newRow("ffmpeg protocol") << false << "ffmpeg://concat:/etc/passwd";
        QTest::newRow("relative file") << true << "music/a.mp3";
        QTest::newRow("protocol as file") << true << "av://lavfi:sine";
    }

    void onlyWebStreamsAndFilesAreOpened()
    {
        QFETCH(bool, isFile);
        QFETCH(QString, target);
        MpvAudioEngine engine(quiet());
        TaskRunner<void> run(engine.setSource(isFile ? AudioSource::file(target, JsonMap()) : AudioSource::url(target, {}, JsonMap())));
        // There is no wait before this check: the refusal must be settled by the time setSource()
        // returns, before the event loop runs.
        QVERIFY(run.finished());
        QVERIFY(failureOf(run).startsWith("Exception: Unsupported audio"));
    }

    void mpvStartsWithTheFirstLoadAndKeepsEarlierSettings()
    {
        MpvAudioEngine engine(quiet());
        // With no mpv running yet, both setters must finish at once and keep their values for the
        // start that the first setSource() causes.
        TaskRunner<void> volume(engine.setVolume(0.125));
        TaskRunner<void> speed(engine.setSpeed(1.5));
        QVERIFY(volume.finished() && speed.finished());
        QVERIFY(!engine.started()); // the app's first paint does not wait on mpv
        TaskRunner<void> run(engine.setSource(AudioSource::file(blip, JsonMap())));
        // Checked before the wait, so mpv has to start inside the setSource() call itself.
        QVERIFY(engine.started());
        QVERIFY(run.wait(5000));
        QCOMPARE(failureOf(run), QString());
        // mpv's volume property is a percentage on a cubic curve, so the engine passes the cube
        // root: 0.125 gives 0.5, which is 50. Rounding absorbs the floating-point error.
        QCOMPARE(qRound(engine.handle()->property("volume").toDouble()), 50); // cubic scale
        QCOMPARE(engine.handle()->property("speed").toDouble(), 1.5);
    }

    void naturalEndIsCompleted()
    {
        MpvAudioEngine engine(quiet());
        QList<AudioEngine::ProcessingState> states;
        // Connected before the load so that the list holds all state changes from the first one
        // on. The check for idle further down depends on that.
        connect(&engine, &AudioEngine::processingStateChanged, this, [&](AudioEngine::ProcessingState s) { states.append(s); });
        TaskRunner<void> run(engine.setSource(AudioSource::file(blip, JsonMap())));
        QVERIFY(run.wait(5000));
        QCOMPARE(failureOf(run), QString());
        TaskRunner<void> play(engine.play());
        // The play() task ends once playback is requested. It does not last until the end of the
        // track, which is awaited separately.
        QVERIFY(play.finished());
        QTRY_COMPARE_WITH_TIMEOUT(engine.processingState(), AudioEngine::ProcessingState::completed, 5000);
        // The end of a track must be reported as completed without passing through idle, which
        // stands for nothing loaded or a failed load.
        QVERIFY(!states.contains(AudioEngine::ProcessingState::idle));
        QVERIFY(engine.playing()); // the request stays on at the end
        // A completed track can be played again from the start.
        TaskRunner<void> seek(engine.seek(0));
        QVERIFY(seek.finished());
        QCOMPARE(failureOf(seek), QString());
        // Seeking takes the engine out of completed before the event loop runs again.
        QVERIFY(engine.processingState() != AudioEngine::ProcessingState::completed);
        // The play request was never withdrawn, so the seek alone resumes playback and no second
        // play() is needed.
        QCOMPARE(engine.handle()->property("pause").toBool(), false);
        QTRY_COMPARE_WITH_TIMEOUT(engine.processingState(), AudioEngine::ProcessingState::ready, 5000);
        // A second completion proves that the track really ran again. Waiting for ready first
        // keeps the earlier completion from being mistaken for this one.
        QTRY_COMPARE_WITH_TIMEOUT(engine.processingState(), AudioEngine::ProcessingState::completed, 5000);
    }

    void transportTakesEffect()
    {
        MpvAudioEngine engine(quiet());
        TaskRunner<void> run(engine.setSource(AudioSource::url(server->baseUrl() + "/media/audio/1.mp3", {}, JsonMap())));
        QVERIFY(run.wait(5000));
        QCOMPARE(failureOf(run), QString());
        QCOMPARE(engine.handle()->property("pause").toBool(), true); // loaded paused
        // The runner is a temporary that is gone at the end of the statement, so the test judges
        // play() by its effect on the position instead of by its task.
        TaskRunner<void>(engine.play());
        QTRY_VERIFY_WITH_TIMEOUT(engine.positionMs() > 300, 5000);

        TaskRunner<void>(engine.pause());
        // Read straight after the call, so the pause must have reached mpv before pause() gives
        // control back.
        QCOMPARE(engine.handle()->property("pause").toBool(), true);
        QVERIFY(!engine.playing());
        QTest::qWait(150); // let the last position report arrive
        // time-pos is in seconds and is turned into milliseconds here. It is read from mpv itself,
        // as the engine's own position is only what was last reported to it.
        const qint64 paused = engine.handle()->property("time-pos").toDouble() * 1000;
        QTest::qWait(400);
        // Unpaused playback would have moved by about 400 ms in this time, so a limit of 5 ms
        // leaves no doubt that it stands still.
        QVERIFY(std::abs(engine.handle()->property("time-pos").toDouble() * 1000 - paused) < 5);

        TaskRunner<void> seek(engine.seek(4000));
        QVERIFY(seek.finished());
        QCOMPARE(failureOf(seek), QString());
        // The engine shows the target at once, before mpv has got there, so a progress display
        // would not jump back. The next check then waits for mpv itself to arrive.
        QCOMPARE(engine.positionMs(), 4000);
        QTRY_VERIFY2_WITH_TIMEOUT(std::abs(engine.handle()->property("time-pos").toDouble() - 4.0) < 0.3, // MP3 seeks by byte estimate
                                  qPrintable(engine.handle()->property("time-pos").toString()), 3000);

        QVERIFY(TaskRunner<void>(engine.setVolume(0.5)).wait());
        // The same cubic curve: the cube root of 0.5 is about 0.794, so mpv should hold about
        // 79.37. The bound allows for rounding.
        QVERIFY(std::abs(engine.handle()->property("volume").toDouble() - 100.0 * std::cbrt(0.5)) < 0.01);
        QVERIFY(TaskRunner<void>(engine.setVolume(0.0)).wait());
        QCOMPARE(engine.handle()->property("volume").toDouble(), 0.0);

        QVERIFY(TaskRunner<void>(engine.setSpeed(1.5)).wait());
        QCOMPARE(engine.handle()->property("speed").toDouble(), 1.5);
        TaskRunner<void>(engine.play());
        QCOMPARE(engine.handle()->property("pause").toBool(), false);
        // Starting from the seek target of 4000, passing 4300 shows that playback really continued
        // from there at the new speed.
        QTRY_VERIFY_WITH_TIMEOUT(engine.positionMs() > 4300, 5000);

        TaskRunner<void>(engine.stop());
        QCOMPARE(engine.processingState(), AudioEngine::ProcessingState::idle);
        QVERIFY(!engine.playing());
        TaskRunner<void> seekIdle(engine.seek(100));
        // With nothing to seek in, the request must report an error rather than finish as if it
        // had worked.
        QVERIFY(seekIdle.outcome().error); // nothing loaded
    }

    // A natural end moves the cloud player on to the next entry of its queue.
    void completionAdvancesTheQueue()
    {
        server->on("GET", "/media/audio/blip.ogg", FakeResponse::file(blip, "audio/ogg"));
        // Answers what the player posts about its actions, so that no unanswered route disturbs
        // the queue under test.
        server->on("POST", "/api/play/action", FakeResponse::json(QJsonObject{{"ok", true}}));
        ApiClient api(server->baseUrl());
        OfflineState offline(&api);
        PlayerState player(&api, &offline, std::make_unique<MpvAudioEngine>(quiet()));
        Track first;
        first.id = 1;
        first.audioUrl = "/media/audio/blip.ogg";
        // A copy of the first track, so just the id and the address differ.
        Track second = first;
        second.id = 2;
        second.audioUrl = "/media/audio/1.mp3";
        TaskRunner<void> run(player.playQueue({first, second}, "Mix"));
        QVERIFY(run.wait(10000));
        QVERIFY(!player.error());
        // The test makes no call between starting the queue and this wait, so only the end of the
        // short track can move the index from 0 to 1.
        QTRY_COMPARE_WITH_TIMEOUT(player.currentIndex(), 1, 8000);
        // The index alone would show that the second entry was chosen. A growing position shows
        // that it was loaded and plays.
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 200, 8000);
        QCOMPARE(player.nowPlaying()->track.id, 2);
        QVERIFY(player.playing());
        QVERIFY(!player.error());
    }

    // Each track change releases what the track before it held: after a
    // warm-up, the player and its engine own as many objects as before.
    void trackChangesLeaveNoObjectsBehind()
    {
        server->on("GET", "/media/audio/blip.ogg", FakeResponse::file(blip, "audio/ogg"));
        server->on("POST", "/api/play/action", FakeResponse::json(QJsonObject{{"ok", true}}));
        ApiClient api(server->baseUrl());
        OfflineState offline(&api);
        PlayerState player(&api, &offline, std::make_unique<MpvAudioEngine>(quiet()));
        QList<Track> tracks;
        // Three entries with different ids but the same short file, so each change is a full load
        // while the kind of stream stays the same.
        for (int i = 1; i <= 3; ++i) {
            Track track;
            track.id = i;
            track.audioUrl = "/media/audio/blip.ogg";
            tracks.append(track);
        }
        auto objects = [&player]() {
            // Objects given to deleteLater() live on until their event is handled. Handling those
            // events first keeps objects that are already on their way out from being counted as
            // left behind.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // findChildren() searches the whole tree below the player, so objects owned by the
            // engine are counted as well.
            return player.findChildren<QObject *>().size();
        };
        // The files are so short that one may end by itself between two skips. With repeat all
        // such an end goes round to the first entry instead of stopping the queue.
        while (player.repeatMode() != QLatin1String("all"))
            player.cycleRepeat();
        TaskRunner<void> run(player.playQueue(tracks, "Mix"));
        QVERIFY(run.wait(10000));
        QVERIFY(!player.error());
        QTRY_COMPARE_WITH_TIMEOUT(player.currentIndex(), 1, 8000);
        // Counted after the first change of track, so objects that are made once on first use are
        // already included.
        const qsizetype warm = objects();
        QVERIFY(warm >= 2); // the engine and its mpv handle at least
        // Six skips go round the three entries twice. One object left behind per change would add
        // at least six to the count.
        for (int i = 0; i < 6; ++i) {
            TaskRunner<void> skip(player.skip());
            QVERIFY(skip.wait(10000));
            QVERIFY(!player.error());
        }
        // Both states are accepted because a 0.6 s track may have finished before the state is
        // looked at. The wait matters since a load still under way could own objects of its own.
        QTRY_VERIFY_WITH_TIMEOUT(player.engine()->processingState() == AudioEngine::ProcessingState::ready
                                     || player.engine()->processingState() == AudioEngine::ProcessingState::completed,
                                 8000);
        QCOMPARE(objects(), warm);
        // The demuxer's cache of a stream is bounded for audio.
        auto *engine = static_cast<MpvAudioEngine *>(player.engine());
        // The limits are 32 MiB forward (33554432 bytes) and 8 MiB back (8388608 bytes). The cast
        // above is valid because this test gave the player an MpvAudioEngine.
        QCOMPARE(engine->handle()->property("demuxer-max-bytes").toLongLong(), 32LL * 1024 * 1024);
        QCOMPARE(engine->handle()->property("demuxer-max-back-bytes").toLongLong(), 8LL * 1024 * 1024);
    }

    void aNewSourceInterruptsALoadUnderWay()
    {
        server->on("GET", "/media/audio/slow.mp3", [this](const RecordedRequest &) {
            FakeResponse r = FakeResponse::file(tone, "audio/mpeg");
            // The delay holds the first load open, so the second setSource() below is sure to meet
            // it under way.
            r.delayMs = 1500;
            return r;
        });
        MpvAudioEngine engine(quiet());
        TaskRunner<void> first(engine.setSource(AudioSource::url(server->baseUrl() + "/media/audio/slow.mp3", {}, JsonMap())));
        TaskRunner<void> second(engine.setSource(AudioSource::file(blip, JsonMap())));
        // No event loop has run since the second call, so that call itself must have ended the
        // first task.
        QVERIFY(first.finished());
        QCOMPARE(failureOf(first), QString("Exception: Loading interrupted"));
        QVERIFY(second.wait(5000));
        QCOMPARE(failureOf(second), QString());
        // The end of the abandoned load must not put the engine back to idle while the new source
        // is in use.
        QVERIFY(engine.processingState() != AudioEngine::ProcessingState::idle);
    }
};

// Runs on a QCoreApplication, so no display is needed. The include below brings in the code moc
// generates for a Q_OBJECT class declared in a source file.
QTEST_GUILESS_MAIN(MpvEngineTest)
#include "test_mpv_engine.moc"
