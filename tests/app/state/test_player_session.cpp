/*
 * Runs the player state against a fake backend, a fake audio engine and a hand-moved clock, and
 * checks the sessions it stores, restores, publishes and accepts, along with its volume fades. A
 * test acts on the player, moves the clock, then compares the preferences, the engine's log or the
 * player's getters with exact values. The parts belong to one rig, built anew before a test, so
 * settings survive a player only where the test itself replaces it. Timers stand still until the
 * clock is moved, which is why tasks go through finish(). The engine's log keeps growing, so tests
 * clear it just before the step they measure.
 */
#include "player_rig.h"
#include "queue_tracks.h"

#include <QtTest>

using State = AudioEngine::ProcessingState;
using Outcome = FakeAudioEngine::Outcome;

namespace {
using QueueTracks::idsOf;
using QueueTracks::track;

// Compared as plain text, so key order, null fields and number format are all part of the
// expectation. The second track has no artist in the test and is written as "Unknown", while its
// missing cover, album and bpm become null. A backend path stays a path and is not turned into a
// full address.
const char kQueueGolden[] =
    "{\"mode\":\"queue\",\"track_id\":22,\"queue\":["
    "{\"id\":21,\"title\":\"Low Orbit\",\"artist_name\":\"Lumen Drift\",\"audio_url\":\"/media/audio/21.mp3\","
    "\"cover_url\":\"/media/covers/a.png\",\"duration_sec\":42,\"eco_audio_url\":null,\"album_title\":\"Glass Meridian\","
    "\"album_id\":1,\"bpm\":118},"
    "{\"id\":22,\"title\":\"Prism Weather\",\"artist_name\":\"Unknown\",\"audio_url\":\"https://cdn.example.com/22.mp3\","
    "\"cover_url\":null,\"duration_sec\":38,\"eco_audio_url\":\"/media/eco/22.mp3\",\"album_title\":null,\"album_id\":null,\"bpm\":null}],"
    "\"queue_index\":1,\"position_ms\":0,\"is_playing\":true,\"lyrics_lang\":null,\"lyrics_mode\":\"line\","
    "\"channel_slug\":null,\"channel_id\":null,\"label\":\"Evening\"}";

// The channel's id, slug and name end up in channel_id, channel_slug and label, and the queue
// holds the one track the channel reports as playing now. The genre and source in the backend's
// reply are not carried over.
const char kChannelGolden[] =
    "{\"mode\":\"channel\",\"track_id\":3,\"queue\":["
    "{\"id\":3,\"title\":\"Cold Neon Rain\",\"artist_name\":\"Lumen Drift\",\"audio_url\":\"/media/audio/3.mp3\","
    "\"cover_url\":\"/media/covers/album-1.png\",\"duration_sec\":45,\"eco_audio_url\":null,\"album_title\":\"Glass Meridian\","
    "\"album_id\":1,\"bpm\":110}],"
    "\"queue_index\":0,\"position_ms\":0,\"is_playing\":true,\"lyrics_lang\":null,\"lyrics_mode\":\"line\","
    "\"channel_slug\":\"chill\",\"channel_id\":1,\"label\":\"Chill Waves\"}";
} // namespace

class PlayerSessionTest : public QObject {
    Q_OBJECT

    // The shared rig, and short names for its parts (bound by bind()).
    std::unique_ptr<PlayerRig> rig;
    TestEnvironment *env = nullptr;
    ManualScheduler *clock = nullptr;
    FakeBackend *server = nullptr;
    ApiClient *api = nullptr;
    FakeOfflineState *offline = nullptr;
    FakeAudioEngine *engine = nullptr;
    PlayerState *player = nullptr;

    // The short names own nothing: they point into the rig and dangle once a part is replaced.
    // Call this again after anything that rebuilds a part, as makePlayer() does.
    void bind()
    {
        env = rig->env.get();
        clock = rig->clock.get();
        server = rig->server.get();
        api = rig->api.get();
        offline = rig->offline.get();
        engine = rig->engine;
        player = rig->player.get();
    }

    // A new player on the same preferences, as after a restart.
    void makePlayer()
    {
        rig->makePlayer();
        bind();
    }

    // Drives a task to its end while time stands still: flush the manual clock, give the task up
    // to 25 ms of real time, and repeat. It gives up after 200 rounds, about 5 s. An exception in
    // the task comes back as the outcome's error and is not thrown, so a caller that cares has to
    // look at it.
    template<typename T>
    TaskOutcome<T> finish(QCoro::Task<T> task)
    {
        TaskRunner<T> run(std::move(task));
        for (int i = 0; i < 200 && !run.finished(); ++i) {
            clock->flush();
            run.wait(25);
        }
        return run.outcome();
    }

    // Empty when no session has been written, so a comparison with a golden text fails instead of
    // reading a missing value.
    QString stored() const { return env->preferences().getString("clm_session_v1").value_or(QString()); }

    // Compares with a tolerance, because fade steps are products and quotients of doubles. The
    // size check must come first, as the loop indexes both lists by the expected length. A failed
    // check returns from this helper alone: the test is marked as failed, but its next lines still
    // run.
    static void compareVolumes(const QList<double> &actual, const QList<double> &expected)
    {
        QCOMPARE(actual.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i)
            QVERIFY2(qAbs(actual[i] - expected[i]) < 1e-9, qPrintable(QString("step %1: %2 vs %3").arg(i).arg(actual[i]).arg(expected[i])));
    }

    // Goes through JSON text and the app's own parser, so that the player receives the value types
    // it would get from a parsed message and not Qt's JSON objects.
    JsonMap session(const QJsonObject &object) const
    {
        return Json::parse(QJsonDocument(object).toJson(QJsonDocument::Compact))->toMap();
    }

private Q_SLOTS:
    // Qt Test calls this before each test function, and before each row of those with a _data()
    // function, so one row cannot leave a queue or a running fade to the next.
    void init()
    {
        rig = std::make_unique<PlayerRig>(PlayerRig::Options{true, {}, 3});
        QVERIFY(rig->started);
        bind();
    }

    void cleanup() { rig.reset(); }

    void queueSnapshot()
    {
        Track a;
        a.id = 21;
        a.title = "Low Orbit";
        a.artistName = "Lumen Drift";
        a.audioUrl = "/media/audio/21.mp3";
        a.coverUrl = "/media/covers/a.png";
        a.durationSec = 42;
        a.albumTitle = "Glass Meridian";
        a.albumId = 1;
        a.bpm = 118;
        a.playCount = 500; // not part of the snapshot
        Track b;
        b.id = 22;
        b.title = "Prism Weather";
        b.audioUrl = "https://cdn.example.com/22.mp3";
        b.durationSec = 38;
        b.ecoAudioUrl = "/media/eco/22.mp3";
        QVERIFY(!finish(player->playQueue({a, b}, "Evening", false, 1)).error);
        // The session is written on a delay, so the preferences are read after the clock has moved
        // by the whole write interval.
        clock->advance(PlayerState::kSessionWriteIntervalMs);
        QCOMPARE(stored(), QString::fromLatin1(kQueueGolden));
        // A published snapshot carries the caller's lyrics language and the
        // position of the moment.
        engine->setPosition(61234);
        const auto published = finish(player->waveSnapshot(QStringLiteral("ja")));
        // The first star takes the task's result and the second the snapshot inside it, which is
        // absent when nothing plays, as channelSnapshot() checks.
        const QString text = QString::fromUtf8(Json::write(**published.value));
        QCOMPARE(text, QString::fromLatin1(kQueueGolden)
                           .replace("\"position_ms\":0", "\"position_ms\":61234")
                           .replace("\"lyrics_lang\":null", "\"lyrics_lang\":\"ja\""));
    }

    void channelSnapshot()
    {
        server->on("GET", "/api/channels/chill/now",
                   FakeResponse::json(QJsonObject{
                       {"channel", QJsonObject{{"id", 1}, {"slug", "chill"}, {"name", "Chill Waves"}, {"genre", "electronic"}}},
                       {"track", QJsonObject{{"id", 3}, {"title", "Cold Neon Rain"}, {"artist_name", "Lumen Drift"},
                                             {"audio_url", "/media/audio/3.mp3"}, {"cover_url", "/media/covers/album-1.png"},
                                             {"duration_sec", 45}, {"album_title", "Glass Meridian"}, {"album_id", 1}, {"bpm", 110},
                                             {"source", "calimora"}}}}));
        QVERIFY(!finish(player->startChannel("chill")).error);
        QVERIFY(!player->error());
        clock->advance(PlayerState::kSessionWriteIntervalMs);
        QCOMPARE(stored(), QString::fromLatin1(kChannelGolden));
        // Nothing playing: no snapshot.
        makePlayer();
        QVERIFY(!*finish(player->waveSnapshot()).value);
    }

    void restartOffersAndResumesTheSession()
    {
        finish(player->setUserVolume(0.6));
        player->setCrossfadeMs(2000);
        player->setShuffle(true);
        player->cycleRepeat();
        finish(player->setPlaybackRate(1.5));
        QVERIFY(!finish(player->playQueue({track(1), track(2), track(3)}, "Mix", false, 1)).error);
        engine->setPosition(73000);
        player->enqueue(track(4)); // stores the snapshot with the position of now
        clock->advance(PlayerState::kSessionWriteIntervalMs);
        QVERIFY(stored().contains("\"position_ms\":73000"));

        // A restart: a new player on the same preferences file.
        rig->player.reset();
        player = nullptr;
        env->reopenPreferences();
        makePlayer();
        // Building the player offers nothing yet: the stored session and settings are taken up by
        // bootstrapVolume().
        QVERIFY(!player->resumeOffer());
        QVERIFY(!finish(player->bootstrapVolume()).error);
        QVERIFY(player->resumeOffer());
        QCOMPARE(player->userVolume(), 0.6);
        QCOMPARE(player->appliedVolume(), 0.6);
        QCOMPARE(engine->volumes(), QList<double>{0.6});
        QCOMPARE(engine->speed(), 1.5);
        QCOMPARE(player->rate(), 1.5);
        QCOMPARE(player->crossfadeMs(), 2000);
        QVERIFY(player->shuffleOn());
        QCOMPARE(player->repeatMode(), QString("all"));
        // Bootstrapping restores settings and makes the offer, but starts nothing. Playback waits
        // for resumeSession().
        QVERIFY(!player->nowPlaying());

        engine->clearLog();
        const auto resumed = finish(player->resumeSession());
        QVERIFY(!resumed.error);
        QVERIFY(*resumed.value);
        QVERIFY(!player->resumeOffer());
        QCOMPARE(player->nowPlaying()->track.id, 2);
        QCOMPARE(player->nowPlaying()->channel.name, QString("Mix"));
        QCOMPARE(player->currentIndex(), 1);
        // Track 4 was enqueued while track 2 played at index 1, so it stands right behind that
        // track and ahead of track 3. The resume keeps this order although shuffle is on, because
        // shuffling lives in shuffleOrder() and leaves the queue alone.
        QCOMPARE(idsOf(player->queue()), (QList<qint64>{1, 2, 4, 3}));
        QCOMPARE(engine->targets(), QStringList{server->baseUrl() + "/media/audio/2.mp3"});
        // The seek has to come before the play, or the start of the track would sound before the
        // jump to 73000 ms. The next line reads that position from the call before the last.
        QCOMPARE(engine->ops().mid(engine->ops().size() - 2), (QStringList{"seek", "play"}));
        QCOMPARE(engine->calls.at(engine->calls.size() - 2).value, 73000.0);
        QVERIFY(player->wantPlaying());

        // A later run (the alarm's bootstrap) neither reshuffles the queue
        // that plays nor offers the resume again.
        const QList<int> order = player->shuffleOrder();
        QVERIFY(!finish(player->bootstrapVolume()).error);
        QCOMPARE(player->shuffleOrder(), order);
        QVERIFY(!player->resumeOffer());
        // The log was cleared before the resume, so the resume and the second bootstrap together
        // have set the volume once.
        QCOMPARE(engine->volumes(), QList<double>{0.6});
    }

    void resumeOfferNeedsAQueue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("offer");
        QTest::newRow("empty queue") << "{\"mode\":\"queue\",\"queue\":[]}" << false;
        QTest::newRow("no queue") << "{\"mode\":\"queue\"}" << false;
        QTest::newRow("not json") << "{\"mode\":" << false;
        QTest::newRow("not an object") << "[1,2]" << false;
        // This row has no mode and is still offered: a queue with a track in it is what counts.
        QTest::newRow("a queue") << "{\"queue\":[{\"id\":1,\"title\":\"A\",\"audio_url\":\"/media/audio/1.mp3\"}]}" << true;
    }

    void resumeOfferNeedsAQueue()
    {
        QFETCH(QString, text);
        QFETCH(bool, offer);
        env->preferences().setString("clm_session_v1", text);
        QVERIFY(!finish(player->bootstrapVolume()).error);
        QCOMPARE(player->resumeOffer(), offer);
        // Resuming without an offer is no error: the task ends normally with false. In both cases
        // no offer is left afterwards, so a session cannot be resumed twice.
        const auto resumed = finish(player->resumeSession());
        QVERIFY(!resumed.error);
        QCOMPARE(*resumed.value, offer);
        QCOMPARE(player->resumeOffer(), false);
    }

    // Two kinds of repair show here. Volume and crossfade are pulled to the nearest bound (1.7
    // becomes 1.0, 50000 becomes 12000), while an unknown repeat mode or rate falls back to the
    // default. The rate of 3.0 is not clamped: 1.5 is accepted elsewhere, so 1.0 is no upper
    // bound.
    void restoredSettingsAreBounded()
    {
        env->preferences().setDouble("clm_user_volume", 1.7);
        env->preferences().setInt("clm_crossfade_ms", 50000);
        env->preferences().setString("clm_repeat", "sometimes");
        env->preferences().setDouble("clm_cloud_rate", 3.0);
        env->preferences().setString("clm_shuffle", "yes"); // wrong type: the default
        QVERIFY(!finish(player->bootstrapVolume()).error);
        QCOMPARE(player->userVolume(), 1.0);
        QCOMPARE(player->crossfadeMs(), 12000);
        QCOMPARE(player->repeatMode(), QString("off"));
        QCOMPARE(player->rate(), 1.0);
        QVERIFY(!player->shuffleOn());
    }

    void userVolume()
    {
        QVERIFY(!finish(player->setUserVolume(1.5)).error);
        QCOMPARE(player->userVolume(), 1.0);
        // The bounded value is what gets stored, not the 1.5 that was asked for.
        QCOMPARE(env->preferences().getDouble("clm_user_volume"), std::optional<double>(1.0));
        QCOMPARE(engine->volumes(), QList<double>{1.0});
        finish(player->setUserVolume(1.0));
        QCOMPARE(engine->volumes(), QList<double>{1.0}); // the same value does nothing
        finish(player->setUserVolume(-2));
        QCOMPARE(player->userVolume(), 0.0);
    }

    // The rows fit a window of 40 percent of the timer, held between 60 and 300 s: 600 s gives 240
    // and 500 s gives 200, while 900 s would give 360 and is cut to 300, and 100 s would give 40
    // and is raised to 60.
    void sleepFadeWindow_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("window");
        QTest::newRow("30 min") << 1800 << 300;
        QTest::newRow("15 min") << 900 << 300;
        QTest::newRow("10 min") << 600 << 240;
        QTest::newRow("500 s") << 500 << 200;
        QTest::newRow("100 s") << 100 << 60;
    }

    void sleepFadeWindow()
    {
        QFETCH(int, seconds);
        QFETCH(int, window);
        QVERIFY(!finish(player->playQueue({track(1)}, "Mix")).error);
        engine->clearLog();
        player->startSleepTimer(qint64(seconds) * 1000);
        QCOMPARE(player->sleepRemaining(), std::optional<qint64>(qint64(seconds) * 1000));
        // Stops one second short of the window, where the volume must still be untouched. The next
        // second enters it, and the first step is the full 0.85, because the whole window is still
        // left.
        clock->advance(qint64(seconds - window - 1) * 1000);
        QVERIFY(!player->sleepFading());
        QVERIFY(engine->volumes().isEmpty());
        clock->advance(1000);
        QVERIFY(player->sleepFading());
        compareVolumes(engine->volumes(), {0.85});
        clock->advance(qint64(window / 2) * 1000);
        // One step a second, plus the one at the window's start. For the 10 minute row that is 120
        // + 1 = 121 volumes, the last being 0.85 * 120 / 240 = 0.425.
        QCOMPARE(engine->volumes().size(), window / 2 + 1);
        QVERIFY(qAbs(engine->volumes().last() - 0.85 * (window - window / 2) / window) < 1e-9);
    }

    void sleepTimerEndsPaused()
    {
        QVERIFY(!finish(player->playQueue({track(1)}, "Mix")).error);
        engine->clearLog();
        player->startSleepTimer(30000);
        // A 30 s timer fades over 60 s: at once, from about half volume.
        QList<double> expected;
        // After k seconds, 30 - k of the 60 s window are left. The first step is therefore 0.85 *
        // 29 / 60, about 0.41, and the 29th is 0.85 / 60, about 0.014.
        for (int k = 1; k <= 29; ++k)
            expected.append(0.85 * (30 - k) / 60.0);
        clock->advance(29000);
        compareVolumes(engine->volumes(), expected);
        QVERIFY(player->sleepFading());
        clock->advance(1000);
        QVERIFY(!player->sleepEndsAt());
        QVERIFY(!player->sleepFading());
        QVERIFY(!player->playing());
        QVERIFY(engine->ops().contains("pause"));
        expected.append(0.0);
        compareVolumes(engine->volumes(), expected);
        // The volume stays at zero for 400 ms after the pause and then returns to 0.85, so that
        // the next play is not silent. Stepping 399 ms and then 1 ms pins the exact moment.
        clock->advance(399);
        compareVolumes(engine->volumes(), expected);
        clock->advance(1);
        expected.append(0.85);
        compareVolumes(engine->volumes(), expected);
        clock->advance(10000);
        compareVolumes(engine->volumes(), expected); // the tick is gone
    }

    void failedFinalPauseRestoresTheVolume()
    {
        QVERIFY(!finish(player->playQueue({track(1)}, "Mix")).error);
        // The one pause that ends the timer fails. The player then skips the zero step and goes
        // straight back to the user's volume, and it no longer wants to play although the engine
        // did not obey.
        engine->script("pause", {Outcome::fail});
        player->startSleepTimer(30000);
        clock->advance(30000);
        QVERIFY(!player->sleepEndsAt());
        QCOMPARE(engine->volumes().last(), 0.85);
        QVERIFY(!engine->volumes().contains(0.0));
        QCOMPARE(player->appliedVolume(), 0.85);
        QVERIFY(!player->wantPlaying());
    }

    void cancelledFadeRestoresTheVolume()
    {
        QVERIFY(!finish(player->playQueue({track(1)}, "Mix")).error);
        engine->clearLog();
        player->startSleepTimer(600000);
        // A 600 s timer has a 240 s window. After 500 s, 100 s are left, so the volume is 0.85 *
        // 100 / 240, about 0.354. One second later the new user volume is the base: 0.5 * 99 /
        // 240, about 0.206.
        clock->advance(500000);
        QVERIFY(player->sleepFading());
        QVERIFY(qAbs(engine->volumes().last() - 0.85 * 100 / 240) < 1e-9);
        // While fading, a new user volume waits for the next step.
        finish(player->setUserVolume(0.5));
        QVERIFY(qAbs(engine->volumes().last() - 0.85 * 100 / 240) < 1e-9);
        clock->advance(1000);
        QVERIFY(qAbs(engine->volumes().last() - 0.5 * 99 / 240) < 1e-9);
        player->cancelSleepTimer();
        // Cancelling returns to the volume the user chose during the fade, not to the 0.85 from
        // before it.
        QCOMPARE(engine->volumes().last(), 0.5);
        QVERIFY(!player->sleepFading());
        QVERIFY(!player->sleepRemaining());
        const qsizetype count = engine->volumes().size();
        // Runs past the moment the timer would have ended: a tick left alive would change the
        // volume or pause the player.
        clock->advance(200000);
        QCOMPARE(engine->volumes().size(), count);
        QVERIFY(player->wantPlaying());
    }

    void alarmPlaylistFadesIn()
    {
        QJsonArray list;
        list.append(QJsonObject{{"id", 5}, {"title", "Dawn"}, {"audio_url", "/media/audio/5.mp3"}});
        list.append(QJsonObject{{"id", 6}, {"title", "Day"}, {"audio_url", "/media/audio/6.mp3"}});
        server->on("GET", "/api/playlists/12", FakeResponse::json(QJsonObject{{"tracks", list}}));
        QVERIFY(!finish(player->playPlaylistAlarm(12)).error);
        QCOMPARE(player->queueLabel(), QString("Morning alarm"));
        QCOMPARE(player->nowPlaying()->track.id, 5);
        QVERIFY(player->wakeFading());
        // Silent from the first sound: no restore on the way.
        compareVolumes(engine->volumes(), {0.0, 0.0});
        // The wake fade is linear over 30 s, with its first step after 200 ms: 0.85 * 200 / 30000,
        // about 0.0057. At 15 s it stands at half, and at 30 s it lands exactly on 0.85 and its
        // steps stop.
        clock->advance(200);
        compareVolumes(engine->volumes(), {0.0, 0.0, 0.85 * 200 / 30000});
        clock->advance(14800);
        QVERIFY(qAbs(engine->volumes().last() - 0.85 * 0.5) < 1e-9);
        clock->advance(15000);
        QCOMPARE(engine->volumes().last(), 0.85);
        QVERIFY(!player->wakeFading());
        const qsizetype count = engine->volumes().size();
        clock->advance(5000);
        QCOMPARE(engine->volumes().size(), count);
    }

    void emptyAlarmPlaylistFails()
    {
        server->on("GET", "/api/playlists/99", FakeResponse::json(QJsonObject{{"title", "Empty"}, {"tracks", QJsonArray()}}));
        const auto outcome = finish(player->playPlaylistAlarm(99));
        QCOMPARE(errorText(outcome.error), QString("Exception: Playlist has no tracks"));
        QVERIFY(!player->nowPlaying());
        // The empty list is noticed before the engine is touched, so a failed alarm leaves no
        // half-started playback behind.
        QVERIFY(engine->calls.isEmpty());
    }

    // Accepted are http and https URLs with a host, and backend paths that begin with a single
    // slash. Two slashes are refused although the text begins with one, because such a URL names a
    // host of its own. The rule covers audio, eco audio and cover alike.
    void receivedSnapshotUrls_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("file audio") << "audio_url" << "file:///home/u/Music/a.mp3" << false;
        QTest::newRow("file cover") << "cover_url" << "file:///tmp/cover.png" << false;
        QTest::newRow("windows path") << "audio_url" << "C:\\Music\\a.mp3" << false;
        QTest::newRow("relative path") << "audio_url" << "music/a.mp3" << false;
        QTest::newRow("home path") << "audio_url" << "~/a.mp3" << false;
        QTest::newRow("protocol relative") << "audio_url" << "//evil.example/a.mp3" << false;
        QTest::newRow("other scheme") << "audio_url" << "smb://nas/a.mp3" << false;
        QTest::newRow("data eco") << "eco_audio_url" << "data:audio/mpeg;base64,AAAA" << false;
        QTest::newRow("http-like scheme") << "audio_url" << "httpx://host/a.mp3" << false;
        QTest::newRow("no host") << "audio_url" << "https:///a.mp3" << false;
        QTest::newRow("backend path") << "audio_url" << "/media/audio/7.mp3" << true;
        QTest::newRow("https audio") << "audio_url" << "https://cdn.example.com/7.mp3" << true;
        QTest::newRow("http cover") << "cover_url" << "http://img.example.com/7.png" << true;
    }

    void receivedSnapshotUrls()
    {
        QFETCH(QString, field);
        QFETCH(QString, url);
        QFETCH(bool, accepted);
        QJsonObject t{{"id", 7}, {"title", "Seven"}, {"audio_url", "/media/audio/7.mp3"}};
        // Replaces or adds a single field of an otherwise valid track, so a refusal can only come
        // from that URL.
        t.insert(field, url);
        const auto outcome = finish(player->applyWaveSession(session(QJsonObject{{"mode", "queue"}, {"queue", QJsonArray{t}}, {"label", "From phone"}})));
        if (accepted) {
            QVERIFY(!outcome.error);
            QCOMPARE(player->nowPlaying()->track.id, 7);
            QCOMPARE(player->queueLabel(), QString("From phone"));
        } else {
            QVERIFY(errorText(outcome.error).contains("not a web URL"));
            QVERIFY(!player->nowPlaying());
            // One bad URL refuses the whole session before anything has happened: no queue, no
            // engine call and no play action sent to the backend.
            QVERIFY(player->queue().isEmpty());
            QVERIFY(engine->calls.isEmpty());
            QCOMPARE(server->count("POST", "/api/play/action"), 0);
        }
    }

    // Two sessions in quick succession: the older one, still loading when the
    // newer one has settled, must not seek or resume over it.
    void anOlderSessionDoesNotSettleOverANewerOne()
    {
        auto queueOf = [this](qint64 id, qint64 positionMs, bool playing) {
            const QJsonObject t{{"id", id}, {"title", "Track"}, {"audio_url", QString("/media/audio/%1.mp3").arg(id)}};
            return session(QJsonObject{{"mode", "queue"}, {"queue", QJsonArray{t}}, {"queue_index", 0},
                                       {"position_ms", positionMs}, {"is_playing", playing}});
        };
        // Holds back one setSource, the older session's. The newer session's load is not scripted
        // and goes through.
        engine->script("setSource", {Outcome::hang});
        // Started in its own runner because finish() would wait for a load that cannot end yet.
        // The flush lets it get as far as the hanging call.
        TaskRunner<void> older(player->applyWaveSession(queueOf(7, 20000, true)));
        clock->flush();
        QVERIFY(!older.finished());
        QVERIFY(!finish(player->applyWaveSession(queueOf(8, 1000, false))).error);
        QCOMPARE(player->nowPlaying()->track.id, 8);
        QVERIFY(!player->wantPlaying());
        // Taken once the newer session has settled. If the older one still acted after its
        // release, it would seek to 20000 and start playing, and both would show below.
        const qint64 settledAt = engine->positionMs();

        engine->releaseHangs(true);
        for (int i = 0; i < 200 && !older.finished(); ++i) {
            clock->flush();
            older.wait(25);
        }
        QVERIFY(older.finished());
        QCOMPARE(player->nowPlaying()->track.id, 8);
        QVERIFY(!player->wantPlaying());
        QCOMPARE(engine->positionMs(), settledAt);
    }

    // Each row puts one value of the wrong type into a snapshot that is otherwise valid, either
    // over its queue or mode or as an added key.
    void malformedSnapshotChangesNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::newRow("queue not a list") << "queue" << QJsonValue("abc");
        QTest::newRow("entry not a map") << "queue" << QJsonValue(QJsonArray{1});
        QTest::newRow("entry with a bad field") << "queue" << QJsonValue(QJsonArray{QJsonObject{{"id", 1}, {"cover_url", 5}}});
        QTest::newRow("position as text") << "position_ms" << QJsonValue("10");
        QTest::newRow("playing as text") << "is_playing" << QJsonValue("yes");
        QTest::newRow("mode as number") << "mode" << QJsonValue(5);
        QTest::newRow("label as number") << "label" << QJsonValue(3);
    }

    void malformedSnapshotChangesNothing()
    {
        QVERIFY(!finish(player->playQueue({track(1), track(2)}, "Mine")).error);
        engine->clearLog();
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject s{{"mode", "queue"}, {"queue", QJsonArray{QJsonObject{{"id", 9}, {"title", "Nine"}, {"audio_url", "/media/audio/9.mp3"}}}}};
        s.insert(key, value);
        const auto outcome = finish(player->applyWaveSession(session(s)));
        QVERIFY(outcome.error);
        QVERIFY(errorText(outcome.error).startsWith("TypeError: "));
        // The types are checked before any state changes, so the queue that was playing keeps its
        // tracks, its label and its wish to play, and the engine hears nothing.
        QCOMPARE(idsOf(player->queue()), (QList<qint64>{1, 2}));
        QCOMPARE(player->nowPlaying()->track.id, 1);
        QCOMPARE(player->queueLabel(), QString("Mine"));
        QVERIFY(engine->calls.isEmpty());
        QVERIFY(player->wantPlaying());
    }

    void appliedSnapshots()
    {
        // Paused at its position.
        const QJsonArray queue{QJsonObject{{"id", 1}, {"audio_url", "/media/audio/1.mp3"}},
                               QJsonObject{{"id", 2}, {"audio_url", "/media/audio/2.mp3"}}};
        // Fractions are cut off, not rounded: index 1.9 means 1, the second track, where rounding
        // would give 2, past the end of this queue. Position 5000.7 becomes 5000 in the same way.
        // With no label given, the queue is called "Wave".
        QVERIFY(!finish(player->applyWaveSession(session(
                            QJsonObject{{"mode", "queue"}, {"queue", queue}, {"queue_index", 1.9}, {"position_ms", 5000.7}, {"is_playing", false}})))
                     .error);
        QCOMPARE(player->nowPlaying()->track.id, 2);
        QCOMPARE(player->queueLabel(), QString("Wave"));
        QCOMPARE(engine->ops().mid(engine->ops().size() - 2), (QStringList{"seek", "pause"}));
        QCOMPARE(engine->calls.at(engine->calls.size() - 2).value, 5000.0);
        QVERIFY(!player->playing());
        // A channel snapshot without a slug plays its queue.
        QVERIFY(!finish(player->applyWaveSession(session(QJsonObject{{"mode", "channel"}, {"channel_slug", ""}, {"queue", queue}, {"label", "Radio"}})))
                     .error);
        QCOMPARE(player->nowPlaying()->track.id, 1);
        QCOMPARE(player->queueLabel(), QString("Radio"));
        QVERIFY(player->wantPlaying());
        // A snapshot with nothing in it changes nothing.
        engine->clearLog();
        QVERIFY(!finish(player->applyWaveSession(session(QJsonObject{{"mode", "queue"}}))).error);
        QVERIFY(engine->calls.isEmpty());
    }

    void ecoReloadKeepsThePlace_data()
    {
        QTest::addColumn<bool>("wasPlaying");
        QTest::newRow("playing") << true;
        QTest::newRow("paused") << false;
    }

    void ecoReloadKeepsThePlace()
    {
        QFETCH(bool, wasPlaying);
        int started = 0;
        player->onTrackStarted = [&started](Track, qint64) -> QCoro::Task<> {
            ++started;
            co_return;
        };
        Track t = track(8);
        t.ecoAudioUrl = "/media/eco/8.mp3";
        QVERIFY(!finish(player->playQueue({t}, "Mix")).error);
        // Stopping clears the wish to play, and the engine's state is then set by hand to loaded
        // but not playing, which is the starting point of the paused case.
        if (!wasPlaying) {
            finish(player->stop());
            engine->setState(State::ready);
        }
        engine->setPosition(42000);
        engine->clearLog();
        // Setting the flag is not enough for the track already loaded, so the reload has to follow
        // it.
        player->ecoMode = true;
        QVERIFY(!finish(player->reloadCurrentForEco()).error);
        QCOMPARE(engine->targets(), QStringList{server->baseUrl() + "/media/eco/8.mp3"});
        QCOMPARE(engine->ops().contains("play"), wasPlaying);
        // A reload loads a new source, which loses the place, so a seek back to 42000 has to come
        // last. Here it follows the play, unlike in a resumed session, where the seek comes first.
        QCOMPARE(engine->ops().last(), QString("seek"));
        QCOMPARE(engine->calls.last().value, 42000.0);
        QCOMPARE(player->wantPlaying(), wasPlaying);
        // Once for playQueue() and once for the reload, which counts as a start even when the
        // player is paused.
        QCOMPARE(started, 2);
    }
};

// No widgets are used, so a core application without a display is enough. The moc include below is
// needed because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(PlayerSessionTest)
#include "test_player_session.moc"
