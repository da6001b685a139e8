/*
 * Runs the player against a fake engine, a fake offline store and a manual clock, and checks which
 * sources it tries, in what order, and what state it ends up in. init() builds a new rig and binds
 * the short names to its parts before a test or data row runs; cleanup() drops it. A typical test
 * scripts the fakes, starts a player task in a TaskRunner, moves the clock by hand, then reads the
 * engine's log, the offline counters and the player's error and intent. streamUrl() needs none of
 * that and calls playableAudioUrl() directly.
 */
#include "domain/api/playable_audio_url.h"
#include "player_rig.h"

#include <QtTest>

using State = AudioEngine::ProcessingState;
using Outcome = FakeAudioEngine::Outcome;

namespace {
// Shared by the rig's options and the expected URLs. Two literals repeat it in full, the "own
// host, other case" row and the artUri in sourceCarriesTagAndHeaders(), so a change here has to be
// made there too.
const QString kBase = QStringLiteral("http://127.0.0.1:8765");

// The player with its current track settable, as the queue would set it.
class TestPlayer : public PlayerState {
public:
    using PlayerState::PlayerState;
    // Writes m_nowPlaying directly, so tests decide themselves when a load starts. Calling it
    // again is how a test changes the current track's duration, because editing its own Track
    // afterwards does not reach the player.
    void setNowPlaying(const Track &track, const QString &channel = QStringLiteral("Queue"))
    {
        NowPlaying now;
        now.channel = Channel::queue(channel);
        now.track = track;
        m_nowPlaying = now;
    }
};

// The 200 s duration shows up as durationMs 200000 in the source tag. Leaving out eco means the
// track has no low-bitrate copy at all, which is a different case from an empty eco URL.
Track track(qint64 id, const QString &audioUrl, std::optional<QString> eco = std::nullopt)
{
    Track t;
    t.id = id;
    t.title = QStringLiteral("Track %1").arg(id);
    t.artistName = QStringLiteral("Artist");
    t.audioUrl = audioUrl;
    t.ecoAudioUrl = std::move(eco);
    t.durationSec = 200;
    return t;
}

// No error gives an empty string, so comparing with QString() is the check for success.
QString errorOf(const TaskRunner<void> &run) { return run.outcome().error ? errorText(run.outcome().error) : QString(); }
} // namespace

class PlayerEngineTest : public QObject {
    Q_OBJECT

    // The shared rig, and short names for its parts (bound by bind()).
    std::unique_ptr<BasicPlayerRig<TestPlayer>> rig;
    // Borrowed pointers into the rig. They are valid from bind() until cleanup() resets the rig,
    // and must not be used outside that span.
    TestEnvironment *env = nullptr;
    ManualScheduler *clock = nullptr;
    ApiClient *api = nullptr;
    FakeOfflineState *offline = nullptr;
    FakeAudioEngine *engine = nullptr;
    TestPlayer *player = nullptr;

    // Has to run after every replacement of the rig, since the old pointers refer to parts that
    // are gone.
    void bind()
    {
        env = rig->env.get();
        clock = rig->clock.get();
        api = rig->api.get();
        offline = rig->offline.get();
        engine = rig->engine;
        player = rig->player.get();
    }
    QList<QPair<qint64, qint64>> started; // (track id, position) of the track-started hook

    // Loads and lets the zero-delay work run.
    void load(const Track &t)
    {
        // The checks below return from load() only. When one fails, the test is marked as failed
        // but the caller still carries on with its next line.
        TaskRunner<void> run(player->_loadAndPlay(t));
        clock->flush();
        QVERIFY(run.finished());
        QCOMPARE(errorOf(run), QString());
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row on the same test object, so
    // started has to be emptied here while the rig is simply replaced.
    void init()
    {
        rig = std::make_unique<BasicPlayerRig<TestPlayer>>(BasicPlayerRig<TestPlayer>::Options{false, kBase, {}});
        bind();
        started.clear();
        // The hook records and returns without suspending, so a load never waits on it. It appends
        // to a member of the test object, which outlives the player.
        player->onTrackStarted = [this](Track t, qint64 positionMs) -> QCoro::Task<> {
            started.append({t.id, positionMs});
            co_return;
        };
    }

    void cleanup() { rig.reset(); }

    // Each row gives a track id, its two URLs and the eco switch, with the URL the player should
    // open. Together the rows fix the precedence of the routing rules, so a new rule should come
    // with a row for the case it overrides.
    void streamUrl_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("audio");
        QTest::addColumn<QString>("eco");
        QTest::addColumn<bool>("ecoMode");
        QTest::addColumn<QString>("expected");
        // A null string stands for "no eco URL" and becomes std::nullopt in streamUrl(). The "" in
        // the "eco empty" row is not null, so it reaches the code as a present but empty URL.
        const QString none;
        QTest::newRow("empty") << qint64(3) << "" << none << false << "";
        QTest::newRow("relative media") << qint64(3) << "/media/audio/3.mp3" << none << false << kBase + "/media/audio/3.mp3";
        QTest::newRow("own host") << qint64(3) << kBase + "/media/audio/3.mp3" << none << false << kBase + "/media/audio/3.mp3";
        QTest::newRow("own host, other case") << qint64(3) << "http://127.0.0.1:8765/Files/3.mp3" << none << false
                                              << "http://127.0.0.1:8765/Files/3.mp3";
        // A path that is already a stream path is kept even on a foreign host and with a negative
        // id.
        QTest::newRow("stream path kept") << qint64(-5) << "https://cdn.example.com/api/stream/tracks/5" << none << false
                                          << "https://cdn.example.com/api/stream/tracks/5";
        QTest::newRow("relative stream path") << qint64(5) << "/api/stream/tracks/5" << none << false << kBase + "/api/stream/tracks/5";
        // A /media/ path on a foreign host is also left alone; without that rule, id 0 would send
        // it through the remote route like the "foreign, id 0" row.
        QTest::newRow("foreign media folder") << qint64(0) << "https://other.example.org/media/a.mp3" << none << false
                                              << "https://other.example.org/media/a.mp3";
        // A positive id lets the backend find the track itself, so the foreign URL is replaced by
        // /api/stream/tracks/7 and does not appear in the result.
        QTest::newRow("foreign catalogue track") << qint64(7) << "https://cdn.example.com/a.mp3" << none << false
                                                 << kBase + "/api/stream/tracks/7";
        // Id 0 names no catalogue track, so the URL itself has to travel, as base64 in the query.
        // The expected text contains "-", and the next row's contains "_"; these are the two
        // characters in which the URL-safe alphabet differs from the plain one.
        QTest::newRow("foreign, id 0") << qint64(0) << "https://cdn.example.com/a b.mp3?x=1>>" << none << false
                                       << kBase + "/api/stream/remote?b64=aHR0cHM6Ly9jZG4uZXhhbXBsZS5jb20vYSBiLm1wMz94PTE-Pg";
        // A negative id takes the same route as 0. The non-ASCII character checks that the URL is
        // turned into UTF-8 before it is encoded.
        QTest::newRow("foreign, negative id") << qint64(-42) << QString::fromUtf8("https://cdn.example.com/x.mp3?t=\u00ff") << none << false
                                              << kBase + "/api/stream/remote?b64=aHR0cHM6Ly9jZG4uZXhhbXBsZS5jb20veC5tcDM_dD3Dvw";
        // A positive id alone would give /api/stream/tracks/9, but this storage URL goes through
        // the remote route with its full address.
        QTest::newRow("jamendo storage") << qint64(9) << "https://prod-1.storage.jamendo.com/?trackid=1&format=mp31" << none << false
                                         << kBase + "/api/stream/remote?b64="
                                                + QString::fromLatin1(QByteArray("https://prod-1.storage.jamendo.com/?trackid=1&format=mp31")
                                                                          .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        // The own host is not enough to keep a URL unchanged: this one goes through the remote
        // route, unlike the "own host" row.
        QTest::newRow("mp32 endpoint on own host") << qint64(9) << kBase + "/tracks/9/mp32" << none << false
                                                   << kBase + "/api/stream/remote?b64="
                                                          + QString::fromLatin1((kBase + "/tracks/9/mp32").toUtf8().toBase64(
                                                              QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        QTest::newRow("eco chosen") << qint64(3) << "/media/audio/3.mp3" << "/media/eco/3.mp3" << true << kBase + "/media/eco/3.mp3";
        QTest::newRow("eco off") << qint64(3) << "/media/audio/3.mp3" << "/media/eco/3.mp3" << false << kBase + "/media/audio/3.mp3";
        // An empty eco URL counts as none, so eco mode falls back to the normal audio.
        QTest::newRow("eco empty") << qint64(3) << "/media/audio/3.mp3" << "" << true << kBase + "/media/audio/3.mp3";
        // The chosen eco URL passes through the same routing as a normal one: foreign host and id
        // 3 give the catalogue stream path, not the low-bitrate address.
        QTest::newRow("eco foreign") << qint64(3) << "/media/audio/3.mp3" << "https://cdn.example.com/3-low.mp3" << true
                                     << kBase + "/api/stream/tracks/3";
    }

    void streamUrl()
    {
        QFETCH(qint64, id);
        QFETCH(QString, audio);
        QFETCH(QString, eco);
        QFETCH(bool, ecoMode);
        QFETCH(QString, expected);
        Track t = track(id, audio, eco.isNull() ? std::nullopt : std::optional<QString>(eco));
        const QString url = playableAudioUrl(kBase, t, ecoMode);
        QCOMPARE(url, expected);
        const qsizetype b64 = url.indexOf("b64=");
        // Only the remote rows have this parameter. For them the text is decoded again and must
        // give back the source URL, which checks the encoding independently of the expected
        // column.
        if (b64 >= 0) {
            const QString text = url.mid(b64 + 4);
            // These three belong to plain base64 and its padding. In a query a "+" can be read as
            // a space, which would damage the URL on the way.
            QVERIFY(!text.contains('=') && !text.contains('+') && !text.contains('/'));
            QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding)),
                     ecoMode && !eco.isEmpty() ? eco : audio);
        }
    }

    // Checks everything handed to the engine along with the URL. The tag is compared as written
    // JSON text, so the order of its keys matters as well as the values.
    void sourceCarriesTagAndHeaders()
    {
        Track t = track(12, "/media/audio/12.mp3");
        t.coverUrl = "/media/covers/album 1.png";
        // The track has no album title, so the channel name fills the album field of the tag. The
        // second track below has a title of its own and uses that, although the channel is still
        // set.
        player->setNowPlaying(t, "Chill Waves");
        load(t);
        QCOMPARE(engine->sources.size(), 1);
        const AudioSource &s = engine->sources.first();
        QCOMPARE(s.target, kBase + "/media/audio/12.mp3");
        QCOMPARE(s.headers, (PlayerState::Headers{{"User-Agent", "CalimoraMusic/1.0 (desktop; fake)"}, {"Accept", "*/*"}}));
        QCOMPARE(QString::fromUtf8(Json::write(s.tag)),
                 QString("{\"id\":\"12\",\"title\":\"Track 12\",\"artist\":\"Artist\",\"album\":\"Chill Waves\","
                         "\"artUri\":\"http://127.0.0.1:8765/media/covers/album%201.png\",\"durationMs\":200000}"));
        // The hot set without a queue is the current track; the miss is counted.
        QCOMPARE(offline->pins, QList<QList<qint64>>{{12}});
        QCOMPARE(offline->misses, 1);
        // A track streamed after a cache miss is passed on once for warming.
        QCOMPARE(offline->warmed.size(), 1);
        QCOMPARE(started, (QList<QPair<qint64, qint64>>{{12, 0}}));
        QVERIFY(player->playing());

        Track bare = track(13, "/media/audio/13.mp3");
        bare.albumTitle = "Glass Meridian";
        // Without a known duration the durationMs key is left out, while a missing cover is still
        // written as artUri null.
        bare.durationSec = 0;
        load(bare);
        QCOMPARE(QString::fromUtf8(Json::write(engine->sources.last().tag)),
                 QString("{\"id\":\"13\",\"title\":\"Track 13\",\"artist\":\"Artist\",\"album\":\"Glass Meridian\",\"artUri\":null}"));
    }

    // The ladder for a foreign catalogue track is the backend's stream path, then the raw URL,
    // then a cached intro clip. Eco mode ends after the second step, so the same cached clip is
    // not used there.
    void fallbackLadder_data()
    {
        QTest::addColumn<bool>("eco");
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<QString>("error");
        QTest::newRow("intro clip plays") << false
                                          << QStringList{kBase + "/api/stream/tracks/7", "https://cdn.example.com/a.mp3", "/cache/intro/7.mp3"}
                                          << QString();
        QTest::newRow("eco mode fails") << true << QStringList{kBase + "/api/stream/tracks/7", "https://cdn.example.com/a.mp3"}
                                        << "Exception: no such stream";
    }

    void fallbackLadder()
    {
        QFETCH(bool, eco);
        QFETCH(QStringList, targets);
        QFETCH(QString, error);
        // Only an intro clip is cached, not a full copy. It is therefore not tried first, and the
        // lookup still counts as a miss.
        offline->cache(7, "/cache/intro/7.mp3", CacheKind::intro);
        engine->failureMessage = "no such stream";
        // Network sources fail and files succeed, so only the cached clip can end the ladder well.
        engine->sourceRule = [](const AudioSource &s) { return s.kind == AudioSource::Kind::url ? Outcome::fail : Outcome::succeed; };
        player->ecoMode = eco;
        const Track t = track(7, "https://cdn.example.com/a.mp3");
        // Not load(), because that helper demands success and one row is meant to fail.
        TaskRunner<void> run(player->_loadAndPlay(t));
        clock->flush();
        QVERIFY(run.finished());
        QCOMPARE(engine->targets(), targets);
        QCOMPARE(errorOf(run), error);
        QCOMPARE(player->error().value_or(QString()), error);
        QCOMPARE(offline->warmed.size(), 0);
        QCOMPARE(offline->misses, 1);
        // The wish to play survives only if some step worked; after a failed ladder it is dropped
        // and the start hook is not called.
        QCOMPARE(player->wantPlaying(), error.isEmpty());
        QCOMPARE(started.size(), error.isEmpty() ? 1 : 0);
        // Every attempt first stops the engine.
        QCOMPARE(engine->ops().mid(0, 2), (QStringList{"stop", "setSource"}));
    }

    void cachedFullCopy_data()
    {
        QTest::addColumn<bool>("fileFails");
        QTest::newRow("plays from the cache") << false;
        QTest::newRow("broken copy is evicted") << true;
    }

    // A full cached copy comes before the network. If the engine refuses the file, the copy is
    // evicted and the load goes on with the stream URL.
    void cachedFullCopy()
    {
        QFETCH(bool, fileFails);
        offline->cache(4, "/cache/full/4.mp3", CacheKind::full);
        if (fileFails)
            engine->sourceRule = [](const AudioSource &s) { return s.kind == AudioSource::Kind::file ? Outcome::fail : Outcome::succeed; };
        // An empty audio URL: only the cache can play it.
        const Track t = track(4, fileFails ? "/media/audio/4.mp3" : "");
        load(t);
        if (!fileFails) {
            QCOMPARE(engine->targets(), QStringList{"/cache/full/4.mp3"});
            QCOMPARE(offline->hits, 1);
            QCOMPARE(offline->misses, 0);
            QVERIFY(offline->warmed.isEmpty());
        } else {
            QCOMPARE(engine->targets(), (QStringList{"/cache/full/4.mp3", kBase + "/media/audio/4.mp3"}));
            QCOMPARE(offline->evicted, QList<qint64>{4});
            // A copy that would not play counts as a miss, and the track is warmed again to
            // replace it.
            QCOMPARE(offline->hits, 0);
            QCOMPARE(offline->misses, 1);
            QCOMPARE(offline->warmed.size(), 1);
        }
        // The counters are saved once per load, whichever way it went.
        QCOMPARE(offline->statsPersisted, 1);
        QVERIFY(!player->error());
    }

    // Both attempts hang, so the load takes 2 x 28000 ms to fail. The engine sees four stops: one
    // before each attempt and one after each time-out.
    void eachAttemptTimesOutAfter28s()
    {
        engine->sourceRule = [](const AudioSource &) { return Outcome::hang; };
        TaskRunner<void> run(player->_loadAndPlay(track(8, "/media/audio/8.mp3")));
        clock->flush();
        // One millisecond short of the limit, so the first attempt must still be the only one.
        clock->advance(27999);
        QVERIFY(!run.finished());
        QCOMPARE(engine->targets().size(), 1);
        clock->advance(1);
        QCOMPARE(engine->targets().size(), 2); // the raw URL now
        clock->advance(28000);
        QVERIFY(run.finished());
        QCOMPARE(errorOf(run), QString("TimeoutException: Audio load timed out after 28s"));
        QCOMPARE(*player->error(), QString("TimeoutException: Audio load timed out after 28s"));
        // Each time-out also stops the engine.
        QCOMPARE(engine->ops().count("stop"), 4);
    }

    // In eco mode the copy kept for later must be the low-bitrate one. The player warms a reduced
    // copy of the track whose audioUrl is the eco URL, still relative, so the cache does not fetch
    // the full file.
    void eco_warmsTheLowBitrateCopy()
    {
        player->ecoMode = true;
        Track t = track(5, "/media/audio/5.mp3", "/media/eco/5.mp3");
        t.albumId = 2;
        t.playCount = 99;
        t.moderationStatus = "ok";
        load(t);
        QCOMPARE(engine->targets(), QStringList{kBase + "/media/eco/5.mp3"});
        QCOMPARE(offline->warmed.size(), 1);
        const Track w = offline->warmed.first();
        QCOMPARE(w.audioUrl, QString("/media/eco/5.mp3"));
        QCOMPARE(w.ecoAudioUrl, std::optional<QString>("/media/eco/5.mp3"));
        QCOMPARE(w.albumId, std::optional<qint64>(2));
        // The album id is carried over but the play count of 99 and the moderation status are not.
        QCOMPARE(w.playCount, 0);
        QVERIFY(!w.moderationStatus);
    }

    void aNewerLoadSilencesTheOlder_data()
    {
        QTest::addColumn<bool>("waitInSource");
        QTest::newRow("waiting for the source") << true;
        QTest::newRow("waiting for the cache") << false;
    }

    // Starts a second load while the first is stuck, then lets the first one go on. A replaced
    // load has to end without an error, a start hook call or a new source, or it would disturb the
    // track that is playing now.
    void aNewerLoadSilencesTheOlder()
    {
        QFETCH(bool, waitInSource);
        if (waitInSource)
            engine->script("setSource", {Outcome::hang});
        else
            offline->holdPlayablePath = true;
        TaskRunner<void> first(player->_loadAndPlay(track(1, "/media/audio/1.mp3")));
        clock->flush();
        QVERIFY(!first.finished());
        // Only the first lookup stays held; the second load must get through.
        offline->holdPlayablePath = false;
        TaskRunner<void> second(player->_loadAndPlay(track(2, "/media/audio/2.mp3")));
        clock->flush();
        QVERIFY(second.finished());
        QCOMPARE(errorOf(second), QString());
        // The older load now fails (or goes on) and must stay silent.
        engine->releaseHangs(false);
        offline->releaseHeld();
        // Long enough for both 28 s time-outs of the older load, so a late one would show here.
        clock->advance(60000);
        QVERIFY(first.finished());
        QCOMPARE(errorOf(first), QString());
        QVERIFY(!player->error());
        QCOMPARE(started, (QList<QPair<qint64, qint64>>{{2, 0}}));
        QCOMPARE(engine->targets().last(), kBase + "/media/audio/2.mp3");
        // Stuck in the source, the older load had already reached the engine, which makes two
        // sources. Stuck in the cache lookup it never gets that far.
        QCOMPARE(engine->targets().size(), waitInSource ? 2 : 1);
    }

    // After a pause the player compares the engine with itself. Either sign of life is enough to
    // stop it: the first row has a still position but a playing flag, the second a cleared flag
    // but a move from 5020 to 5200.
    void stilledPauseThenToggleReloadsAndSeeks_data()
    {
        QTest::addColumn<bool>("engineKeepsPlaying");
        QTest::addColumn<QList<qint64>>("positions"); // p, a, b
        QTest::addColumn<qint64>("stilledAt");
        QTest::newRow("engine still playing") << true << QList<qint64>{61000, 61010, 61010} << qint64(61000);
        QTest::newRow("position still moving") << false << QList<qint64>{5000, 5020, 5200} << qint64(5000);
        // The remembered position is the first reading, never below zero, so -40 becomes 0.
        QTest::newRow("at the start") << true << QList<qint64>{-40, 0, 0} << qint64(0);
    }

    void stilledPauseThenToggleReloadsAndSeeks()
    {
        QFETCH(bool, engineKeepsPlaying);
        QFETCH(QList<qint64>, positions);
        QFETCH(qint64, stilledAt);
        const Track t = track(3, "/media/audio/3.mp3");
        player->setNowPlaying(t);
        load(t);
        QVERIFY(player->wantPlaying());
        engine->keepsPlayingAfterPause = engineKeepsPlaying;
        engine->scriptPositions(positions);
        engine->clearLog();

        TaskRunner<void> pause(player->toggle());
        // The intent drops at once, before the 250 ms check has decided whether the engine obeyed.
        QVERIFY(!player->wantPlaying());
        clock->advance(249);
        QVERIFY(!pause.finished());
        clock->advance(1);
        QVERIFY(pause.finished());
        QCOMPARE(engine->ops(), (QStringList{"pause", "stop"}));
        QCOMPARE(player->stilledAtMs(), std::optional<qint64>(stilledAt));
        QVERIFY(!player->playing());
        // The later checks find the engine silent and do nothing more.
        clock->advance(5000);
        QCOMPARE(engine->ops(), (QStringList{"pause", "stop"}));

        // Empties the log so that the lists below hold the second toggle's calls alone.
        engine->clearLog();
        engine->keepsPlayingAfterPause = false;
        TaskRunner<void> resume(player->toggle());
        clock->flush();
        QVERIFY(resume.finished());
        QCOMPARE(engine->targets(), QStringList{kBase + "/media/audio/3.mp3"});
        // The stop dropped the source, so resuming is a full load and not just a play. The seek
        // comes last, and is left out at position 0 because a new source starts there anyway.
        QStringList expected{"stop", "setSource", "play", "speed"};
        if (stilledAt > 0)
            expected << "seek";
        QCOMPARE(engine->ops(), expected);
        if (stilledAt > 0)
            QCOMPARE(engine->calls.last().value, double(stilledAt));
        // Once playback is back the remembered position is used up.
        QVERIFY(!player->stilledAtMs());
        QVERIFY(player->playing());
        QVERIFY(!player->error());
    }

    // A pause that worked is checked again later. The first later check comes 480 ms after the 250
    // ms one, and a playing engine is stopped then.
    void laterChecksSilenceAnEngineThatStartsAgain()
    {
        const Track t = track(3, "/media/audio/3.mp3");
        player->setNowPlaying(t);
        load(t);
        engine->setPosition(10000);
        TaskRunner<void> pause(player->pauseOnly());
        clock->advance(250);
        QVERIFY(pause.finished());
        QVERIFY(!player->stilledAtMs());
        engine->clearLog();
        // Something restarts the engine behind the player's back.
        engine->setPlayingFlag(true);
        engine->setPosition(10700);
        clock->advance(479);
        QVERIFY(engine->ops().isEmpty());
        clock->advance(1);
        QCOMPARE(engine->ops(), QStringList{"stop"});
        // The position remembered is the one at the time of the stop, not the 10000 of the pause.
        QCOMPARE(player->stilledAtMs(), std::optional<qint64>(10700));
        // Then it stays silent: the next check (960 ms later) stops nothing.
        clock->advance(5000);
        QCOMPARE(engine->ops(), QStringList{"stop"});
    }

    void pauseWhileIdleOnlyClearsTheIntent()
    {
        TaskRunner<void> start(player->toggle()); // nothing loaded: keeps trying
        QVERIFY(player->wantPlaying());
        TaskRunner<void> pause(player->pauseOnly());
        // Finished without any clock movement: with nothing loaded there is no engine to watch.
        QVERIFY(pause.finished());
        QVERIFY(!player->wantPlaying());
        QVERIFY(!engine->ops().contains("pause"));
        // Outlasts the waits of the start still in progress, so its task can end.
        clock->advance(5000);
        QVERIFY(start.finished());
        QVERIFY(!player->stilledAtMs());
    }

    // The waits grow by 160 ms with each press: 160, 320, 480, 640 and finally 800 before giving
    // up, 2400 ms in all.
    void nothingLoadedTriesFiveTimes()
    {
        TaskRunner<void> run(player->toggle());
        // The player already reports playing while it is still trying, although the engine has
        // nothing to play.
        QVERIFY(player->playing());
        QCOMPARE(engine->ops().count("play"), 1);
        const qint64 waits[] = {160, 320, 480, 640};
        for (int i = 0; i < 4; ++i) {
            clock->advance(waits[i] - 1);
            QCOMPARE(engine->ops().count("play"), i + 1);
            clock->advance(1);
            QCOMPARE(engine->ops().count("play"), i + 2);
            QVERIFY(player->wantPlaying());
        }
        // After the fifth press the player waits once more before it reports the failure.
        clock->advance(799);
        QVERIFY(!run.finished());
        clock->advance(1);
        QVERIFY(run.finished());
        QCOMPARE(errorOf(run), QString()); // toggle never throws
        QCOMPARE(*player->error(), QString("Bad state: Playback did not start"));
        QVERIFY(!player->wantPlaying());
        // Between tries the user's volume is sent again.
        QCOMPARE(engine->volumes(), (QList<double>{0.85, 0.85, 0.85, 0.85, 0.85}));
    }

    // When the reload fails, 42000 must stay remembered, or the next toggle would start the track
    // from the beginning.
    void failedReloadKeepsTheStilledPosition()
    {
        const Track t = track(3, "/media/audio/3.mp3");
        player->setNowPlaying(t);
        load(t);
        engine->keepsPlayingAfterPause = true;
        engine->setPosition(42000);
        TaskRunner<void> pause(player->toggle());
        clock->advance(250);
        QCOMPARE(player->stilledAtMs(), std::optional<qint64>(42000));
        engine->failureMessage = "gone";
        engine->sourceRule = [](const AudioSource &) { return Outcome::fail; };
        TaskRunner<void> resume(player->toggle());
        clock->flush();
        QVERIFY(resume.finished());
        QCOMPARE(*player->error(), QString("Exception: gone"));
        QCOMPARE(player->stilledAtMs(), std::optional<qint64>(42000));
        QVERIFY(!player->wantPlaying());
    }

    void rateIsClampedAppliedAndStored_data()
    {
        QTest::addColumn<double>("asked");
        QTest::addColumn<double>("applied");
        QTest::newRow("too fast") << 3.0 << 2.0;
        QTest::newRow("too slow") << 0.1 << 0.25;
        QTest::newRow("in range") << 1.25 << 1.25;
    }

    // The rate is held between 0.25 and 2.0, so 3.0 becomes 2.0 and 0.1 becomes 0.25.
    void rateIsClampedAppliedAndStored()
    {
        QFETCH(double, asked);
        QFETCH(double, applied);
        engine->script("speed", {Outcome::fail}); // ignored
        TaskRunner<void> run(player->setPlaybackRate(asked));
        QVERIFY(run.finished());
        QCOMPARE(errorOf(run), QString());
        QCOMPARE(player->rate(), applied);
        // The clamped value is stored, not the one asked for.
        QCOMPARE(env->preferences().getDouble("clm_cloud_rate"), std::optional<double>(applied));
        load(track(1, "/media/audio/1.mp3"));
        // The direct speed call failed above, so the rate reaches the engine through the next
        // load.
        QCOMPARE(engine->speed(), applied);
    }

    // The engine's duration wins, then the track's own in milliseconds (90 s gives 90000), then 0.
    // Position events carry the same value.
    void effectiveDuration()
    {
        Track t = track(3, "/media/audio/3.mp3");
        t.durationSec = 0;
        player->setNowPlaying(t);
        QCOMPARE(player->effectiveDuration(), 0);
        t.durationSec = 90;
        player->setNowPlaying(t);
        QCOMPARE(player->effectiveDuration(), 90000);
        engine->setDuration(91234);
        QCOMPARE(player->effectiveDuration(), 91234);
        QList<PlayerStateEvent> events;
        connect(player, &PlayerState::positionStream, this, [&](PlayerStateEvent e) { events.append(e); });
        engine->setPosition(1500);
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().positionMs, 1500);
        QCOMPARE(events.first().durationMs, 91234);
    }

    // After a failed load the engine still reports 183000 from the track before. The player must
    // hide it, or the new track would be shown with the wrong length.
    void theEnginesDurationOfTheTrackBeforeIsNotShownForAFailedLoad()
    {
        Track first = track(1, "/media/audio/1.mp3");
        player->setNowPlaying(first);
        load(first);
        engine->setDuration(183000);
        QCOMPARE(player->duration(), std::optional<qint64>(183000));
        QVERIFY(player->wantPlaying());

        // The engine keeps the old duration when the next source fails.
        engine->sourceRule = [](const AudioSource &) { return Outcome::fail; };
        Track second = track(2, "/media/audio/2.mp3");
        // With no duration of its own, the second track leaves nothing to fall back on, so a
        // leaked 183000 would be seen.
        second.durationSec = 0;
        player->setNowPlaying(second);
        TaskRunner<void> run(player->_loadAndPlay(second));
        clock->flush();
        QVERIFY(run.finished());
        QVERIFY(!errorOf(run).isEmpty());
        QCOMPARE(engine->durationMs(), std::optional<qint64>(183000));
        QCOMPARE(player->duration(), std::optional<qint64>());
        QCOMPARE(player->effectiveDuration(), 0);
        QVERIFY(!player->wantPlaying());
        QVERIFY(!player->playing());
        QList<PlayerStateEvent> events;
        connect(player, &PlayerState::positionStream, this, [&](PlayerStateEvent e) { events.append(e); });
        engine->setPosition(0);
        engine->setPosition(10);
        QVERIFY(!events.isEmpty());
        QCOMPARE(events.last().durationMs, 0);

        // The failed track's own duration, when it has one.
        second.durationSec = 95;
        player->setNowPlaying(second);
        QCOMPARE(player->effectiveDuration(), 95000);

        // A load that works shows the engine's duration again.
        engine->sourceRule = nullptr;
        load(second);
        engine->setDuration(96500);
        QCOMPARE(player->duration(), std::optional<qint64>(96500));
        QCOMPARE(player->effectiveDuration(), 96500);
        QVERIFY(!player->error());
    }

    void stopAndSeekIgnoreEngineFailures()
    {
        const Track t = track(3, "/media/audio/3.mp3");
        load(t);
        // Scripted after load(), because a load begins with a stop of its own and would use up the
        // failure.
        engine->script("seek", {Outcome::fail});
        engine->script("stop", {Outcome::fail});
        TaskRunner<void> seek(player->seekTo(5000));
        QCOMPARE(errorOf(seek), QString());
        TaskRunner<void> stop(player->stop());
        QCOMPARE(errorOf(stop), QString());
        QVERIFY(!player->wantPlaying());
        QVERIFY(!player->error());
    }
};

// Supplies a main() with a QCoreApplication but no GUI. The .moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(PlayerEngineTest)
#include "test_player_engine.moc"
