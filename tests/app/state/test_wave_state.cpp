// Handing playback over between two devices (A and B, each with its own
// cloud player and mesh) against the scripted backend, on the manual clock.
#include "domain/mesh/mesh_network.h"
#include "player_rig.h"
#include "state/auth_state.h"
#include "state/wave_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
// The mesh without sockets: the test says which wave beacons are heard.
class StandInMesh : public MeshNetwork {
public:
    using MeshNetwork::MeshNetwork;
    // The three overrides complete at once, so switching the mesh on or off and announcing touch
    // no network. Beacons reach a test when it emits waveBeaconHeard on the mesh itself.
    QCoro::Task<> start() override { co_return; }
    QCoro::Task<> stop() override { co_return; }
    QCoro::Task<> announce() override { co_return; }
};

// The id also decides the audio path: track(21, ...) gets /media/audio/21.mp3. The length of 240 s
// leaves room for the seek to 42 s in playOnA().
Track track(qint64 id, const QString &title)
{
    Track t;
    t.id = id;
    t.title = title;
    t.artistName = QStringLiteral("Lumen Drift");
    t.audioUrl = QStringLiteral("/media/audio/%1.mp3").arg(id);
    t.durationSec = 240;
    return t;
}

// One inbox entry in the shape the backend sends. The title follows from the device, so
// offer("wo-1", "Tablet", true) is titled "Song of Tablet".
QJsonObject offer(const QString &id, const QString &device, bool nearby)
{
    return QJsonObject{{"offer_id", id}, {"device_name", device}, {"track_title", "Song of " + device}, {"nearby", nearby}};
}

// Lists a body's keys in the order they were written. QJsonObject sorts its keys, so a check of
// the order has to go through Json::parse instead. A body that is no JSON object gives an empty
// list, and the comparison in the test then fails.
QStringList keysOf(const QByteArray &body)
{
    QStringList keys;
    const std::optional<JsonValue> parsed = Json::parse(body);
    if (parsed && parsed->isMap()) {
        for (auto it = parsed->toMap().constBegin(); it != parsed->toMap().constEnd(); ++it)
            keys << it.key().toString();
    }
    return keys;
}
} // namespace

// Both devices share one backend, one ApiClient and one AuthState; each has its own player,
// offline state and WaveState. They also share one preference store, which is why bootstrapBoth()
// has to swap the stored device id between the two starts.
class WaveStateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PlayerRig> rig;
    // These three point into the rig and are not owned here; they are valid from init() until
    // cleanup() resets the rig.
    ManualScheduler *clock = nullptr;
    FakeBackend *server = nullptr;
    ApiClient *api = nullptr;
    std::unique_ptr<AuthState> auth;
    // Device B: its own player, offline state and engine on the same account.
    std::unique_ptr<FakeOfflineState> offlineB;
    // Owned by playerB once init() has moved the engine into it; kept to read the position and the
    // calls made.
    FakeAudioEngine *engineB = nullptr;
    std::unique_ptr<PlayerState> playerB;
    std::unique_ptr<WaveState> waveA;
    std::unique_ptr<WaveState> waveB;
    // The inbox each device gets, by device id.
    QHash<QString, QJsonArray> inboxes;

    // Runs a task to its end while the manual clock is driven, and hands back the outcome, whose
    // error the caller checks. It suits calls that end by themselves; work started by a periodic
    // timer needs advance().
    template<typename T>
    TaskOutcome<T> finish(QCoro::Task<T> task)
    {
        return finishOnClock(std::move(task), *clock);
    }

    // Moves the manual clock and lets the requests its timers started finish.
    void advance(qint64 ms)
    {
        // The due timers fire first. The 40 rounds then give about 400 ms of real time for replies
        // to arrive over the local connection. The number of rounds is fixed, so the helper also
        // serves where the test expects that nothing is sent.
        clock->advance(ms);
        for (int i = 0; i < 40; ++i) {
            clock->flush();
            QTest::qWait(10);
        }
    }

    MeshNetwork *switchMeshOn(FakeOfflineState *offline)
    {
        offline->setMeshFactory([](SmartCache *cache, QString id, QString name, QObject *parent) { return new StandInMesh(cache, id, name, parent); });
        // QVERIFY returns from the enclosing function without a value, which a function returning
        // a pointer can't do. The lambda gives it a void function to leave; after a failure the
        // code below still runs.
        [&] { QVERIFY(!finish(offline->toggleMesh(true)).error); }();
        return offline->mesh();
    }

    // A goes first and keeps the id it has read. The stored id is then overwritten, so B starts as
    // "dv-b", the key the tests use in inboxes. Without the swap both would read the same id.
    void bootstrapBoth()
    {
        QVERIFY(!finish(waveA->bootstrap()).error);
        rig->env->preferences().setString("clm_wave_device_id", "dv-b");
        QVERIFY(!finish(waveB->bootstrap()).error);
        QVERIFY(waveA->deviceId() != waveB->deviceId());
    }

    // Starts at index 1 of two tracks, so track 22 is the current one, and moves to 42 s. The
    // handover test looks for these same values on B.
    void playOnA()
    {
        QVERIFY(!finish(rig->player->playQueue({track(21, "Low Orbit"), track(22, "Prism Weather")}, "Evening", false, 1)).error);
        QVERIFY(!finish(rig->player->seekTo(42000)).error);
    }

    // The newest matching request counts. With none recorded the result is an empty object, so a
    // missing request shows up as a failed comparison of its fields and not as a crash on last().
    QJsonObject lastBody(const QString &method, const QString &path) const
    {
        const QList<RecordedRequest> list = server->requests(method, path);
        return list.isEmpty() ? QJsonObject() : list.last().json().toObject();
    }

private Q_SLOTS:
    // Builds device A from the rig and device B by hand, then scripts a backend where publishing
    // works and nothing has been claimed or matched. The tests replace single answers by calling
    // on() again for the same path.
    void init()
    {
        rig = std::make_unique<PlayerRig>();
        QVERIFY(rig->started);
        clock = rig->clock.get();
        server = rig->server.get();
        api = rig->api.get();
        api->setToken(QStringLiteral("tok-wave"));
        auth = std::make_unique<AuthState>(api);
        offlineB = std::make_unique<FakeOfflineState>(api);
        auto engine = std::make_unique<FakeAudioEngine>();
        // Taken before the move below, after which the unique_ptr is empty.
        engineB = engine.get();
        playerB = std::make_unique<PlayerState>(api, offlineB.get(), std::move(engine));
        waveA = std::make_unique<WaveState>(api, rig->player.get(), auth.get(), rig->offline.get());
        waveB = std::make_unique<WaveState>(api, playerB.get(), auth.get(), offlineB.get());

        inboxes.clear();
        // The answer is looked up when the request arrives, so a test can fill inboxes at any time
        // after this. A device without an entry gets an empty list.
        server->on("GET", "/api/wave/inbox", [this](const RecordedRequest &r) {
            return FakeResponse::json(QJsonObject{{"offers", inboxes.value(r.queryValue("device_id"))}});
        });
        server->on("POST", "/api/wave/offer", FakeResponse::json(QJsonObject{{"offer_id", "wo-1"}, {"beacon", "bc-1"}}));
        server->on("GET", "/api/wave/status/*", FakeResponse::json(QJsonObject{{"claimed", false}}));
        server->on("POST", "/api/wave/stop", FakeResponse::json(QJsonObject{{"ok", true}}));
        server->on("POST", "/api/wave/proximity", FakeResponse::json(QJsonObject{{"matched", false}}));
        server->on("PATCH", "/api/auth/me/settings", FakeResponse::json(QJsonObject{{"ok", true}}));
    }

    void cleanup()
    {
        // The wave states go first because they were given the raw pointers of the players, the
        // AuthState and the offline states. dispose() comes before the deletion. The null checks
        // matter when init() stopped at its first check and the two were not made yet.
        if (waveA)
            waveA->dispose();
        if (waveB)
            waveB->dispose();
        waveA.reset();
        waveB.reset();
        playerB.reset();
        offlineB.reset();
        auth.reset();
        rig.reset();
    }

    // The id has the form dv-<milliseconds>-<number>, for example dv-1700000000000-52311. It is
    // made when none is stored, and a later start reads it back.
    void identityIsMadeOnceAndKept()
    {
        rig->env->preferences().remove("clm_wave_device_id");
        rig->env->preferences().remove("clm_wave_device_name");
        // The time inside the id is compared with the system clock, read just before and just
        // after, and not with the manual clock.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(!finish(waveA->bootstrap()).error);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        const QStringList parts = waveA->deviceId().split('-');
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts[0], QString("dv"));
        QVERIFY(parts[1].toLongLong() >= before && parts[1].toLongLong() <= after);
        bool ok = false;
        const qint64 n = parts[2].toLongLong(&ok);
        QVERIFY(ok && n >= 0 && n < 1048576);
        QCOMPARE(waveA->deviceName(), QString("Tablet"));
        QCOMPARE(rig->env->preferences().getString("clm_wave_device_name"), std::optional<QString>("Tablet"));
        // One inbox poll at once, then one every 3 s.
        QCOMPARE(server->count("GET", "/api/wave/inbox"), 1);
        advance(WaveState::kInboxIntervalMs);
        QCOMPARE(server->count("GET", "/api/wave/inbox"), 2);

        // The next start keeps the same id.
        WaveState again(api, rig->player.get(), auth.get(), rig->offline.get());
        QVERIFY(!finish(again.bootstrap()).error);
        QCOMPARE(again.deviceId(), waveA->deviceId());
        again.dispose();
    }

    // Follows one handover from end to end: A publishes, B finds the offer and claims it, and A
    // learns of the claim from its status poll and lets go.
    void handsPlaybackOverFromAToB()
    {
        MeshNetwork *meshA = switchMeshOn(rig->offline.get());
        QVERIFY(meshA);
        bootstrapBoth();
        playOnA();

        QVERIFY(!finish(waveA->setWaving(true)).error);
        QVERIFY(waveA->waving());
        QCOMPARE(waveA->offerId(), std::optional<QString>("wo-1"));
        QCOMPARE(waveA->beacon(), std::optional<QString>("bc-1"));
        QCOMPARE(meshA->waveBeacon(), std::optional<QString>("bc-1"));
        QCOMPARE(waveA->status(), std::optional<QString>(QStringLiteral("Wave on — bring another device close")));

        // The first publish: the snapshot's entries, then who publishes.
        const RecordedRequest first = server->requests("POST", "/api/wave/offer").first();
        // The order of the keys is part of the check. The first publish has no beacon key, as the
        // backend has not given one yet.
        QCOMPARE(keysOf(first.body),
                 QStringList({"mode", "track_id", "queue", "queue_index", "position_ms", "is_playing", "lyrics_lang", "lyrics_mode",
                              "channel_slug", "channel_id", "label", "device_id", "device_name", "ttl_sec"}));
        QCOMPARE(first.json()["device_id"].toString(), waveA->deviceId());
        QCOMPARE(first.json()["ttl_sec"].toInt(), 90);
        // Later publishes carry the beacon the backend gave.
        advance(WaveState::kPublishIntervalMs);
        QCOMPARE(server->count("POST", "/api/wave/offer"), 2);
        QStringList later = keysOf(server->requests("POST", "/api/wave/offer").last().body);
        // The last four keys show where the beacon goes: between device_name and ttl_sec.
        QCOMPARE(later.mid(later.size() - 4), QStringList({"device_id", "device_name", "beacon", "ttl_sec"}));

        // B's inbox: the nearby offer comes first.
        inboxes.insert("dv-b", QJsonArray{offer("wo-0", "Laptop", false), offer("wo-1", "Tablet", true)});
        // The far offer is listed first on purpose of the check: wo-1 has to win by being nearby,
        // not by its place.
        QVERIFY(!finish(waveB->pollInbox()).error);
        QVERIFY(waveB->incoming());
        QCOMPARE(waveB->incoming()->offerId, QString("wo-1"));
        QVERIFY(waveB->incoming()->nearby);

        // B claims: the backend hands over what A published.
        const QJsonObject published = lastBody("POST", "/api/wave/offer");
        server->on("POST", "/api/wave/claim/*", FakeResponse::json(QJsonObject{{"session", published}}));
        QVERIFY(!finish(waveB->continueHere()).error);
        QCOMPARE(lastBody("POST", "/api/wave/claim/wo-1")["device_id"].toString(), QString("dv-b"));
        QCOMPARE(waveB->status(), std::optional<QString>("Wave Transfer complete"));
        QVERIFY(!waveB->incoming());
        QVERIFY(!waveB->busy());
        QVERIFY(playerB->nowPlaying());
        QCOMPARE(playerB->nowPlaying()->track.id, 22);
        QCOMPARE(playerB->queue().size(), 2);
        // Index 1 and track 22 together show that B took over A's place in the queue and did not
        // start from its top.
        QCOMPARE(playerB->currentIndex(), 1);
        QCOMPARE(engineB->positionMs(), published["position_ms"].toInteger());
        // A lower bound, as the position published is read while A is playing, after the seek to
        // 42000.
        QVERIFY(published["position_ms"].toInteger() >= 42000);

        // A sees the claim: it pauses, stops waving and clears its beacon.
        QVERIFY(rig->player->playing());
        server->on("GET", "/api/wave/status/*", FakeResponse::json(QJsonObject{{"claimed", true}}));
        advance(WaveState::kStatusIntervalMs);
        // The player checks for a short while that the pause took hold.
        advance(300);
        QVERIFY(!rig->player->playing());
        QVERIFY(!waveA->waving());
        QCOMPARE(waveA->status(), std::optional<QString>("Continued on another device"));
        QVERIFY(!waveA->offerId());
        QVERIFY(!meshA->waveBeacon());
        QCOMPARE(lastBody("POST", "/api/wave/stop")["device_id"].toString(), waveA->deviceId());
        QCOMPARE(server->requests("GET", "/api/wave/status/wo-1").last().queryValue("device_id"), waveA->deviceId());
        // Nothing is published or watched any more.
        const int offers = server->count("POST", "/api/wave/offer");
        advance(WaveState::kPublishIntervalMs * 2);
        QCOMPARE(server->count("POST", "/api/wave/offer"), offers);
    }

    void refusedStarts_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("status");
        QTest::newRow("signed out") << false << "Sign in to Wave";
        QTest::newRow("nothing playing") << true << "Play a track first";
    }

    // A refusal is told in the status text and does not end the task with an error. Waving stays
    // off and no offer is sent.
    void refusedStarts()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, status);
        QVERIFY(!finish(waveA->bootstrap()).error);
        // The token is dropped after the bootstrap, so setWaving() is what meets the signed-out
        // state.
        if (!signedIn)
            api->setToken(std::nullopt);
        QVERIFY(!finish(waveA->setWaving(true)).error);
        QVERIFY(!waveA->waving());
        QCOMPARE(waveA->status(), std::optional<QString>(status));
        QCOMPARE(server->count("POST", "/api/wave/offer"), 0);
    }

    // A failed publish leaves waving on, and the publish timer makes the next try. Once that one
    // succeeds the offer id is taken from its reply.
    void publishFailureIsShownAndWavingGoesOn()
    {
        QVERIFY(!finish(waveA->bootstrap()).error);
        playOnA();
        server->on("POST", "/api/wave/offer", FakeResponse::json(QJsonObject{{"detail", "down"}}, 500));
        QVERIFY(!finish(waveA->startWave()).error);
        QVERIFY(waveA->waving());
        QCOMPARE(waveA->status(), std::optional<QString>("Wave publish failed"));
        const int tries = server->count("POST", "/api/wave/offer");
        server->on("POST", "/api/wave/offer", FakeResponse::json(QJsonObject{{"offer_id", "wo-9"}, {"beacon", "bc-9"}}));
        advance(WaveState::kPublishIntervalMs);
        QVERIFY(server->count("POST", "/api/wave/offer") > tries);
        QCOMPARE(waveA->offerId(), std::optional<QString>("wo-9"));
    }

    // The two missing values are treated differently: without a beacon the known one stays,
    // without an offer id the known one is cleared.
    void publishRepliesWithMissingValues()
    {
        QVERIFY(!finish(waveA->bootstrap()).error);
        playOnA();
        QVERIFY(!finish(waveA->startWave()).error);
        QCOMPARE(waveA->beacon(), std::optional<QString>("bc-1"));

        // No beacon: the old one stays.
        server->on("POST", "/api/wave/offer", FakeResponse::json(QJsonObject{{"offer_id", "wo-2"}}));
        advance(WaveState::kPublishIntervalMs);
        QCOMPARE(waveA->offerId(), std::optional<QString>("wo-2"));
        QCOMPARE(waveA->beacon(), std::optional<QString>("bc-1"));

        // No offer id: the offer is not watched until one comes.
        server->on("POST", "/api/wave/offer", FakeResponse::json(QJsonObject{{"beacon", "bc-3"}}));
        advance(WaveState::kPublishIntervalMs);
        QVERIFY(!waveA->offerId());
        QCOMPARE(waveA->beacon(), std::optional<QString>("bc-3"));
        // Earlier status polls are dropped from the log, so the count below starts from the moment
        // the id was lost.
        server->clearLog();
        advance(WaveState::kStatusIntervalMs);
        advance(WaveState::kStatusIntervalMs);
        // Counted by the start of the path, because a poll under any id would be wrong here.
        int statusPolls = 0;
        for (const RecordedRequest &r : server->requests())
            statusPolls += r.path.startsWith("/api/wave/status/") ? 1 : 0;
        QCOMPARE(statusPolls, 0);

        server->on("POST", "/api/wave/offer", FakeResponse::json(QJsonObject{{"offer_id", "wo-4"}}));
        advance(WaveState::kPublishIntervalMs);
        advance(WaveState::kStatusIntervalMs);
        QVERIFY(server->count("GET", "/api/wave/status/wo-4") > 0);
    }

    // Stopping while the first offer is on its way: its late reply sets
    // nothing, not even the mesh's beacon.
    void stopDuringAPublishLeavesNothingBehind()
    {
        MeshNetwork *mesh = switchMeshOn(rig->offline.get());
        QVERIFY(!finish(waveA->bootstrap()).error);
        playOnA();
        FakeResponse slow = FakeResponse::json(QJsonObject{{"offer_id", "wo-late"}, {"beacon", "bc-late"}});
        // The delay keeps the reply on its way long enough for stopWave() to run in between.
        slow.delayMs = 300;
        server->on("POST", "/api/wave/offer", slow);
        // The task is started without waiting for it; finish() would return only after the slow
        // reply.
        TaskRunner<void> start(waveA->startWave());
        // Stops as soon as the backend has the request, so that the stop below falls between the
        // request and its reply.
        for (int i = 0; i < 20 && server->count("POST", "/api/wave/offer") == 0; ++i) {
            clock->flush();
            QTest::qWait(10);
        }
        QCOMPARE(server->count("POST", "/api/wave/offer"), 1);
        QVERIFY(!finish(waveA->stopWave()).error);
        // Bounded at 100 rounds of 25 ms, well above the 300 ms delay; a task that hangs fails the
        // check below instead of blocking the run.
        for (int i = 0; i < 100 && !start.finished(); ++i) {
            clock->flush();
            start.wait(25);
        }
        QVERIFY(start.finished());
        QVERIFY(!waveA->waving());
        QVERIFY(!waveA->offerId());
        QVERIFY(!waveA->beacon());
        QVERIFY(!mesh->waveBeacon());
        // No timers were left running.
        advance(WaveState::kPublishIntervalMs * 2);
        QCOMPARE(server->count("POST", "/api/wave/offer"), 1);
    }

    // The message column is a prefix. The row "queue as text" fixes just the start, and
    // claimFailures() checks that some reason follows it.
    void claimFailures_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("no session") << QJsonObject{{"ok", true}} << 200 << "Claim failed: TypeError";
        QTest::newRow("queue as text") << QJsonObject{{"session", QJsonObject{{"mode", "queue"}, {"queue", "abc"}}}} << 200 << "Claim failed: ";
        QTest::newRow("refused") << QJsonObject{{"detail", "Offer already claimed"}} << 409 << "Claim failed: Offer already claimed";
    }

    // After a failed claim the offer is still there and busy is off, so the claim can be tried
    // again. B's player and engine must not have been touched.
    void claimFailures()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(int, status);
        QFETCH(QString, message);
        bootstrapBoth();
        inboxes.insert("dv-b", QJsonArray{offer("wo-7", "Phone", false)});
        QVERIFY(!finish(waveB->pollInbox()).error);
        server->on("POST", "/api/wave/claim/*", FakeResponse::json(reply, status));
        QVERIFY(!finish(waveB->continueHere()).error);
        QVERIFY(waveB->status());
        QVERIFY2(waveB->status()->startsWith(message), qPrintable(*waveB->status()));
        // A bare "Claim failed: " would pass the prefix check of the row "queue as text", so the
        // length is compared too.
        QVERIFY(waveB->status()->size() > QString("Claim failed: ").size());
        QVERIFY(waveB->incoming());
        QCOMPARE(waveB->incoming()->offerId, QString("wo-7"));
        QVERIFY(!waveB->busy());
        QVERIFY(!playerB->nowPlaying());
        QVERIFY(engineB->calls.isEmpty());
    }

    void claimedLyricsLanguageIsTaken()
    {
        bootstrapBoth();
        inboxes.insert("dv-b", QJsonArray{offer("wo-7", "Phone", false)});
        QVERIFY(!finish(waveB->pollInbox()).error);
        const QJsonObject t{{"id", 5}, {"title", "Five"}, {"audio_url", "/media/audio/5.mp3"}};
        // A sparse session, without position or play state, is still accepted.
        const QJsonObject session{{"mode", "queue"}, {"queue", QJsonArray{t}}, {"queue_index", 0}, {"lyrics_lang", "ja"}};
        server->on("POST", "/api/wave/claim/*", FakeResponse::json(QJsonObject{{"session", session}}));
        QVERIFY(!finish(waveB->continueHere()).error);
        QCOMPARE(waveB->status(), std::optional<QString>("Wave Transfer complete"));
        // The language has to arrive in two places: in the shared AuthState, and in the account's
        // settings on the backend.
        QCOMPARE(auth->lyricsDisplayLang(), std::optional<QString>("ja"));
        QCOMPARE(lastBody("PATCH", "/api/auth/me/settings")["lyrics_display_lang"].toString(), QString("ja"));
    }

    // A single entry of the wrong type or without an id makes the whole reply count for nothing,
    // and the offer shown before stays. An empty list is a valid reply and clears it.
    void inboxReplies_data()
    {
        QTest::addColumn<QJsonValue>("offers");
        QTest::addColumn<QString>("expected"); // the incoming offer's id; "" for none; "keep" when unchanged
        QTest::newRow("empty") << QJsonValue(QJsonArray{}) << "";
        QTest::newRow("plain then nearby") << QJsonValue(QJsonArray{offer("wo-a", "A", false), offer("wo-b", "B", true)}) << "wo-b";
        QTest::newRow("in order") << QJsonValue(QJsonArray{offer("wo-a", "A", false), offer("wo-b", "B", false)}) << "wo-a";
        QTest::newRow("nearby as text") << QJsonValue(QJsonArray{QJsonObject{{"offer_id", "wo-a"}, {"nearby", "yes"}}}) << "keep";
        QTest::newRow("title as number") << QJsonValue(QJsonArray{QJsonObject{{"offer_id", "wo-a"}, {"track_title", 3}}}) << "keep";
        QTest::newRow("position as text") << QJsonValue(QJsonArray{QJsonObject{{"offer_id", "wo-a"}, {"position_ms", "1"}}}) << "keep";
        QTest::newRow("no id") << QJsonValue(QJsonArray{QJsonObject{{"device_name", "A"}}}) << "keep";
        QTest::newRow("offers not a list") << QJsonValue("none") << "keep";
    }

    void inboxReplies()
    {
        QFETCH(QJsonValue, offers);
        QFETCH(QString, expected);
        bootstrapBoth();
        // An older offer is put in place first, so that "unchanged" and "none" give different
        // results.
        inboxes.insert("dv-b", QJsonArray{offer("wo-old", "Old", false)});
        QVERIFY(!finish(waveB->pollInbox()).error);
        QCOMPARE(waveB->incoming()->offerId, QString("wo-old"));
        // Replaces the answer by device id from init(); from here on both devices would get the
        // same reply.
        server->on("GET", "/api/wave/inbox", FakeResponse::json(QJsonObject{{"offers", offers}}));
        // The outcome is left unchecked, since the rows include malformed replies; what counts is
        // the offer left afterwards.
        finish(waveB->pollInbox());
        if (expected == "keep")
            QCOMPARE(waveB->incoming()->offerId, QString("wo-old"));
        else if (expected.isEmpty())
            QVERIFY(!waveB->incoming());
        else
            QCOMPARE(waveB->incoming()->offerId, expected);
    }

    // B's mesh is switched on only after its bootstrap: the beacons it hears
    // are still reported, in lower case, and a match becomes its offer.
    void meshSwitchedOnLaterIsHeard()
    {
        bootstrapBoth();
        MeshNetwork *meshB = switchMeshOn(offlineB.get());
        QVERIFY(meshB);
        server->on("POST", "/api/wave/proximity",
                   FakeResponse::json(QJsonObject{{"matched", true}, {"offer", offer("wo-n", "Tablet", true)}}));
        // Mixed case going in, lower case expected in the request below.
        Q_EMIT meshB->waveBeaconHeard(QStringLiteral("BC-Near"));
        for (int i = 0; i < 50 && !waveB->incoming(); ++i) {
            clock->flush();
            QTest::qWait(10);
        }
        QCOMPARE(server->count("POST", "/api/wave/proximity"), 1);
        const QJsonObject body = lastBody("POST", "/api/wave/proximity");
        QCOMPARE(body["beacon"].toString(), QString("bc-near"));
        QCOMPARE(body["device_id"].toString(), QString("dv-b"));
        QVERIFY(waveB->incoming());
        QVERIFY(waveB->incoming()->nearby);
        // Heard once per beacon, even after the offline state notifies again.
        offlineB->notifyListeners();
        Q_EMIT meshB->waveBeaconHeard(QStringLiteral("bc-near"));
        for (int i = 0; i < 20; ++i) {
            clock->flush();
            QTest::qWait(10);
        }
        // Two beacons were heard, so two requests are right. A second connection made by the
        // notification would have added a third. The fixed wait above gives such an extra request
        // time to arrive.
        QCOMPARE(server->count("POST", "/api/wave/proximity"), 2);
    }
};

QTEST_MAIN(WaveStateTest)
#include "test_wave_state.moc"
