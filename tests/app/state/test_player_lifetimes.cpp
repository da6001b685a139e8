// The cloud player destroyed while its coroutines wait: on the backend, on
// the engine, on the start hook or on a timer. Whatever resumes afterwards
// must not touch the player (the suite runs under ASan).
#include "platform/completer.h"
#include "player_rig.h"
#include "queue_tracks.h"

#include <QtTest>

using Outcome = FakeAudioEngine::Outcome;

namespace {
// The audio URL is relative, so the player resolves it against the rig's backend.
QJsonObject trackJson(int id)
{
    return QJsonObject{{"id", id}, {"title", QString("Track %1").arg(id)}, {"audio_url", QString("/media/audio/%1.mp3").arg(id)}, {"duration_sec", 120}};
}

// The same shape answers both the channel's "now" request and the skip action.
QJsonObject nowPlaying(int trackId)
{
    return QJsonObject{{"channel", QJsonObject{{"id", 1}, {"slug", "chill"}, {"name", "Chill Waves"}}}, {"track", trackJson(trackId)}};
}

// The delay leaves time to see the request at the server while its reply is still outstanding.
FakeResponse late(FakeResponse response)
{
    response.delayMs = 150;
    return response;
}

// Takes the gate by value so the coroutine frame owns its copy. The hook that calls this lives in
// the player and is destroyed with it, so a reference into the hook would dangle when the wait
// ends.
QCoro::Task<> waitFor(Completer<> gate) { co_await gate.future(); }
} // namespace

class PlayerLifetimesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PlayerRig> rig;

    // Destroys the player while `task` waits, then lets the wait end with
    // `release` and checks the task ends quietly.
    template<typename T>
    void destroyWhilePending(QCoro::Task<T> task, const std::function<void()> &release)
    {
        TaskRunner<T> run(std::move(task));
        rig->clock->flush();
        QCoreApplication::processEvents();
        // A task that is already done would make the rest of the check meaningless, so this guards
        // the test itself.
        QVERIFY2(!run.finished(), "the operation should still be waiting");
        // A QPointer turns null when its object is destroyed, which proves that the waiting task
        // does not keep the player alive.
        QPointer<PlayerState> gone(rig->player.get());
        rig->player.reset();
        QVERIFY(gone.isNull());
        release();
        // flush() runs work due on the manual clock and wait() gives real events up to 20 ms, so
        // the task has about two seconds to end.
        for (int i = 0; i < 100 && !run.finished(); ++i) {
            rig->clock->flush();
            run.wait(20);
        }
        QVERIFY(run.finished());
        QVERIFY(!run.outcome().error);
    }

    // Lets the backend's replies arrive and the manual clock run dry.
    void drain()
    {
        // Both sides are needed in each round, since a reply can queue work on the manual clock
        // and that work can wait for another event.
        for (int i = 0; i < 20; ++i) {
            rig->clock->flush();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    }

    // Puts the player on a channel with an immediate reply, as the starting point for a skip.
    void startChannel(int trackId)
    {
        rig->server->on("GET", "/api/channels/chill/now", FakeResponse::json(nowPlaying(trackId)));
        QVERIFY(!rig->finish(rig->player->startChannel("chill")).error);
        QCOMPARE(rig->player->nowPlaying()->track.id, qint64(trackId));
    }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<PlayerRig>();
        QVERIFY(rig->started);
    }

    void cleanup() { rig.reset(); }

    // --- a backend request pending ---

    void channelStartWaitsForTheBackend()
    {
        rig->server->on("GET", "/api/channels/chill/now", late(FakeResponse::json(nowPlaying(3))));
        // The player is gone before the release step runs, and that step only confirms that the
        // request arrived. The delayed reply then finds no player.
        destroyWhilePending(rig->player->startChannel("chill"), [this]() {
            QTRY_COMPARE_WITH_TIMEOUT(rig->server->count("GET", "/api/channels/chill/now"), 1, 3000);
        });
        drain();
    }

    void alarmWaitsForItsPlaylist()
    {
        rig->server->on("GET", "/api/playlists/5",
                        late(FakeResponse::json(QJsonObject{{"title", "Wake"}, {"tracks", QJsonArray{trackJson(1), trackJson(2)}}})));
        destroyWhilePending(rig->player->playPlaylistAlarm(5), [this]() {
            QTRY_COMPARE_WITH_TIMEOUT(rig->server->count("GET", "/api/playlists/5"), 1, 3000);
        });
        drain();
    }

    void channelSkipWaitsForTheBackend()
    {
        startChannel(3);
        rig->server->on("POST", "/api/play/action", late(FakeResponse::json(nowPlaying(4))));
        // Clears the requests made by startChannel(), so the count of 1 belongs to the skip.
        rig->server->clearLog();
        destroyWhilePending(rig->player->skip(), [this]() {
            QTRY_COMPARE_WITH_TIMEOUT(rig->server->count("POST", "/api/play/action"), 1, 3000);
        });
        drain();
    }

    // destroyWhilePending() would remove the player too early here. The load has to finish first,
    // so the loop runs until the report shows up at the server.
    void queueReportWaitsForTheBackend()
    {
        rig->server->on("POST", "/api/play/action", late(FakeResponse::json(QJsonObject{{"ok", true}})));
        TaskRunner<void> run(rig->player->playQueue(QueueTracks::tracks({1, 2}), "Mix"));
        // The load is done; the play report is on its way.
        for (int i = 0; i < 20 && rig->server->count("POST", "/api/play/action") == 0; ++i) {
            rig->clock->flush();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QVERIFY(!run.finished());
        rig->player.reset();
        QVERIFY(run.wait(3000));
        QVERIFY(!run.outcome().error);
    }

    // --- a load pending ---

    void loadWaitsForTheEngineToStop()
    {
        rig->engine->script("stop", {Outcome::hang});
        destroyWhilePending(rig->player->playQueue(QueueTracks::tracks({1, 2}), "Mix"), [this]() {
            // The stop before the load gives up after its time-out.
            rig->clock->advance(PlayerState::kPreloadStopMs + 10);
        });
    }

    void loadWaitsForTheSource()
    {
        rig->engine->script("setSource", {Outcome::hang});
        destroyWhilePending(rig->player->playQueue(QueueTracks::tracks({1, 2}), "Mix"), [this]() {
            rig->clock->advance(PlayerState::kLoadTimeoutMs + 10);
        });
    }

    void loadWaitsForTheStartHook()
    {
        // Copies of a Completer share one state, so completing the copy in the release step wakes
        // the coroutine that waits on the hook's copy.
        Completer<> gate;
        rig->player->beforeCloudPlay = [gate]() { return waitFor(gate); };
        destroyWhilePending(rig->player->playQueue(QueueTracks::tracks({1, 2}), "Mix"), [gate]() mutable { gate.complete(); });
    }

    void toggleWaitsForTheStartHook()
    {
        QVERIFY(!rig->finish(rig->player->playQueue(QueueTracks::tracks({1}), "Mix")).error);
        QVERIFY(!rig->finish(rig->player->pauseOnly()).error);
        // A toggle starts playback only from the paused state; otherwise it would pause and never
        // reach the hook.
        QVERIFY(!rig->player->wantPlaying());
        Completer<> gate;
        rig->player->beforeCloudPlay = [gate]() { return waitFor(gate); };
        destroyWhilePending(rig->player->toggle(), [gate]() mutable { gate.complete(); });
    }

    void startKeepsPressingPlayAfterTheLoad()
    {
        // The engine will not start: the start-up tries wait between presses.
        rig->engine->playStarts = false;
        // 5000 ms covers the whole series of presses, whose waits add up to 2400 ms.
        destroyWhilePending(rig->player->playQueue(QueueTracks::tracks({1}), "Mix"), [this]() { rig->clock->advance(5000); });
    }

    // --- fades and timers ---

    void crossfadeWaitsBetweenSteps()
    {
        // A fade needs a playing track and a length above zero. The 10000 ms below go well past
        // its 3000 ms.
        rig->player->setCrossfadeMs(3000);
        QVERIFY(!rig->finish(rig->player->playQueue(QueueTracks::tracks({1, 2, 3}), "Mix")).error);
        QVERIFY(rig->engine->playing());
        TaskRunner<void> run(rig->player->playQueueIndex(2));
        QVERIFY(!run.finished());
        rig->player.reset();
        rig->clock->advance(10000);
        QVERIFY(run.wait(1000));
    }

    void pauseWatchesTheEngineAfterwards()
    {
        // Keeps the engine running so the check after the pause would have something to stop, but
        // the player is destroyed before that check is due.
        rig->engine->keepsPlayingAfterPause = true;
        QVERIFY(!rig->finish(rig->player->playQueue(QueueTracks::tracks({1}), "Mix")).error);
        TaskRunner<void> run(rig->player->pauseOnly());
        rig->player.reset();
        rig->clock->advance(10000);
        QVERIFY(run.wait(1000));
    }

    void sleepAndWakeTimersStopWithThePlayer()
    {
        QVERIFY(!rig->finish(rig->player->playQueue(QueueTracks::tracks({1}), "Mix")).error);
        rig->player->startSleepTimer(120000);
        TaskRunner<void> wake(rig->player->startWakeFadeIn());
        rig->clock->advance(1000);
        rig->player.reset();
        // Passes the end of the 120000 ms sleep timer, which would fire here if it had outlived
        // the player.
        rig->clock->advance(200000);
        QVERIFY(wake.wait(1000));
    }
};

// The QCoreApplication made here provides the event loop that processEvents() and the delayed
// replies rely on.
QTEST_GUILESS_MAIN(PlayerLifetimesTest)
#include "test_player_lifetimes.moc"
