/*
 * Drives the smart precache through a player and an offline state backed by a fake server, and
 * checks which tracks a pass pins and caches, in what order and under which source. A recording
 * subclass logs each request before forwarding it, so tests can compare both the requests and the
 * resulting cache entries. Passes start either from a direct call or from the rig's manual clock,
 * while replies still arrive through the event loop; hence the mix of clock steps and timed waits.
 * Setup builds the objects in dependency order, and teardown drains pending work before destroying
 * them in reverse.
 */
#include "audio_bytes.h"
#include "domain/cache/smart_cache.h"
#include "player_rig.h"
#include "queue_tracks.h"
#include "state/play_history_state.h"
#include "state/smart_precache_state.h"

#include <QJsonArray>
#include <QtTest>

namespace {
using QueueTracks::track;
using QueueTracks::tracks;

// Both ends are included: range(1, 7) gives seven ids. If from is greater than to, the list is
// empty.
QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> out;
    for (qint64 id = from; id <= to; ++id)
        out.append(id);
    return out;
}

// The real offline state over the fake backend, with a log of what the
// precache asks of it; track caching can be held open by the test.
class RecordingOffline : public OfflineState {
public:
    using OfflineState::OfflineState;

    // One entry per pinQueue call, so its size counts the passes that got as far as pinning. An
    // empty inner list is a pass with nothing to pin.
    QList<QList<qint64>> pins;
    QStringList calls; // "<id>:<source>" in the order asked
    QList<int> favoriteLimits;
    // Drops to false at the first track call that is not both full and silent, or favourites call
    // that is not silent, and stays there, so one check at the end covers the whole test.
    bool allSilentFull = true;
    // Read once by each cacheTrack call as it starts. Clearing it does not free calls that already
    // wait; releaseHeld() does that.
    bool hold = false;
    QList<Completer<>> held;

    void pinQueue(QList<qint64> ids) override
    {
        pins.append(ids);
        OfflineState::pinQueue(ids);
    }
    // The call is logged before any suspension, so calls shows the order of asking, not of
    // finishing. Track and source are taken by value because they must survive the wait in the
    // coroutine frame before being moved on to the base class.
    QCoro::Task<> cacheTrack(Track track, bool full, bool silent, QString source) override
    {
        calls.append(QStringLiteral("%1:%2").arg(track.id).arg(source));
        allSilentFull = allSilentFull && full && silent;
        if (hold) {
            // The copy put in held completes the future awaited here, so the test can resume this
            // coroutine from outside.
            Completer<> release;
            held.append(release);
            co_await release.future();
        }
        co_await OfflineState::cacheTrack(std::move(track), full, silent, std::move(source));
    }
    QCoro::Task<int> cacheAllFavorites(int limit, bool silent) override
    {
        favoriteLimits.append(limit);
        allSilentFull = allSilentFull && silent;
        co_return co_await OfflineState::cacheAllFavorites(limit, silent);
    }
    void releaseHeld()
    {
        // Emptying held first means that a call held while the loop runs goes into a fresh list,
        // not the one being iterated. Such a call needs another release.
        const QList<Completer<>> all = std::exchange(held, {});
        for (Completer<> c : all)
            c.complete();
    }
};
} // namespace

class SmartPrecacheTest : public QObject {
    Q_OBJECT

    std::unique_ptr<PlayerRig> rig;
    std::unique_ptr<RecordingOffline> offline;
    std::unique_ptr<PlayHistoryState> history;
    // Holds raw pointers to the player, offline state, API client and history, so it must be
    // destroyed before them. Declaring it after their owners gives that order too.
    std::unique_ptr<SmartPrecacheState> precache;
    // Copied out each time the predictor is called, so a test may fill it after init().
    QList<Track> prediction;
    QList<int> predictedFor;

    PlayerState *player() const { return rig->player.get(); }
    ManualScheduler *clock() const { return rig->clock.get(); }

    // The start argument is an index into ids, not a track id: play({1, 2, 3}, 1) makes track 2
    // current.
    void play(const QList<qint64> &ids, int start)
    {
        const auto outcome = rig->finish(player()->playQueue(tracks(ids), "Test", false, start));
        QVERIFY(outcome.finished && !outcome.error);
    }

    // A failed QVERIFY returns from this helper only; the test is marked as failed, but its caller
    // carries on.
    void runPass()
    {
        const auto outcome = rig->finish(precache->runPass());
        QVERIFY(outcome.finished && !outcome.error);
        QVERIFY(!precache->running());
    }

    // Passes started by the clock leave the test no task to await, so it polls the running flag
    // while the event loop spins.
    void waitIdle() { QTRY_VERIFY_WITH_TIMEOUT(!precache->running(), 5000); }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<PlayerRig>();
        QVERIFY(rig->started);
        FakeBackend &server = *rig->server;
        server.on("GET", "/media/audio/*", FakeResponse::text(audioBytes(3000), 200, "audio/mpeg"));
        server.on("POST", "/api/offline/downloads", FakeResponse::json(QJsonObject{{"ok", true}}));
        QJsonArray favourites;
        // Ids 90 and 91 appear in no queue or prediction of these tests, so a cache entry for them
        // can come only from the favourites.
        for (int id : {90, 91})
            favourites.append(QJsonObject{{"id", id}, {"title", "Fav"}, {"audio_url", QStringLiteral("/media/audio/%1.mp3").arg(id)}});
        server.on("GET", "/api/favorites", FakeResponse::json(QJsonObject{{"tracks", favourites}}));

        offline = std::make_unique<RecordingOffline>(rig->api.get());
        QVERIFY(rig->finish(offline->bootstrap()).finished);
        history = std::make_unique<PlayHistoryState>();
        precache = std::make_unique<SmartPrecacheState>(player(), offline.get(), rig->api.get(), history.get());
        prediction.clear();
        predictedFor.clear();
        precache->setPredictor([this](int id) {
            predictedFor.append(id);
            return prediction;
        });
    }

    void cleanup()
    {
        if (offline) {
            // Held calls would keep their pass running and make the wait below time out. Clearing
            // hold before the release lets calls that the resumed pass makes later go straight
            // through.
            offline->hold = false;
            offline->releaseHeld();
        }
        if (precache)
            waitIdle();
        precache.reset();
        history.reset();
        // Let the unawaited caching of the current track land before the cache goes.
        if (offline)
            QTRY_VERIFY_WITH_TIMEOUT(offline->smartCache().activeSlots() == 0, 5000);
        offline.reset();
        rig.reset();
        // Objects given to deleteLater() are destroyed now, before the next test builds its own,
        // instead of waiting for an event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void passCachesInOrder_data()
    {
        QTest::addColumn<QList<qint64>>("queue");
        QTest::addColumn<int>("start"); // -1: nothing plays
        QTest::addColumn<QList<qint64>>("predicted");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QList<qint64>>("pinned");
        QTest::addColumn<QStringList>("calls");
        // Used only as zero or non-zero: whether the pass should ask for the favourites.
        QTest::addColumn<int>("favourites");

        // Index 2 is track 3. The pins are the current track and the next three, wrapping to 1,
        // while caching covers the whole rest of the queue, so track 2 is cached but not pinned.
        QTest::newRow("third of five current: the rest wraps round")
            << QList<qint64>{1, 2, 3, 4, 5} << 2 << QList<qint64>{} << false << QList<qint64>{3, 4, 5, 1}
            << QStringList{"3:stream", "4:queue", "5:queue", "1:queue", "2:queue"} << 0;
        QTest::newRow("predicted after the queue; one also upcoming is cached once, as queue")
            << QList<qint64>{1, 2, 3} << 0 << QList<qint64>{3, 40, 2, 41} << true << QList<qint64>{1, 2, 3}
            << QStringList{"1:stream", "2:queue", "3:queue", "40:predicted", "41:predicted"} << 1;
        QTest::newRow("nothing plays: no pins, prediction for 0 and favourites still run")
            << QList<qint64>{} << -1 << QList<qint64>{50} << true << QList<qint64>{} << QStringList{"50:predicted"} << 1;

        // Index 10 of 1 to 12 is track 11, so the eight upcoming tracks are 12 and then 1 to 7. Of
        // the 25 predicted ids, 100 to 124, only the first 20 are asked for, ending at 119.
        QStringList capped{"11:stream", "12:queue"};
        for (qint64 id : range(1, 7))
            capped << QStringLiteral("%1:queue").arg(id);
        for (qint64 id : range(100, 119))
            capped << QStringLiteral("%1:predicted").arg(id);
        QTest::newRow("at most 8 upcoming and 20 predicted")
            << range(1, 12) << 10 << range(100, 124) << false << QList<qint64>{11, 12, 1, 2} << capped << 0;
    }

    void passCachesInOrder()
    {
        QFETCH(QList<qint64>, queue);
        QFETCH(int, start);
        QFETCH(QList<qint64>, predicted);
        QFETCH(bool, signedIn);
        QFETCH(QList<qint64>, pinned);
        QFETCH(QStringList, calls);
        QFETCH(int, favourites);

        if (start >= 0)
            play(queue, start);
        prediction = tracks(predicted);
        if (signedIn)
            rig->api->setToken(QStringLiteral("token"));

        runPass();

        QCOMPARE(offline->pins, QList<QList<qint64>>{pinned});
        QCOMPARE(offline->calls, calls);
        QCOMPARE(predictedFor, QList<int>{start >= 0 ? int(queue[start]) : 0});
        QCOMPARE(offline->favoriteLimits, favourites ? QList<int>{SmartPrecacheState::kFavoritesLimit} : QList<int>{});
        QVERIFY(offline->allSilentFull);
        QVERIFY(!offline->status());
        QCOMPARE(offline->smartCache().pinned(), QSet<qint64>(pinned.begin(), pinned.end()));

        // Every track lands in the cache under the source it was asked with.
        for (const QString &call : calls) {
            const qint64 id = call.section(':', 0, 0).toLongLong();
            // Caching of the current track is not awaited by the pass, so its entry may appear
            // after runPass() has returned.
            QTRY_VERIFY_WITH_TIMEOUT(offline->smartCache().entry(id).has_value(), 5000);
            QCOMPARE(offline->smartCache().entry(id)->source, call.section(':', 1));
        }
        for (qint64 id : {90, 91}) {
            const std::optional<CacheEntry> e = offline->smartCache().entry(id);
            QCOMPARE(e.has_value(), favourites > 0);
            if (e)
                QCOMPARE(e->source, QString("favorite"));
        }
    }

    void trackChangesWithinTwoSecondsMakeOnePass()
    {
        QVERIFY(rig->finish(precache->bootstrap()).finished);
        clock()->advance(SmartPrecacheState::kChangeCheckMs);
        QVERIFY(offline->pins.isEmpty()); // nothing plays, nothing changed

        // Both changes fall between two checks, so the next check sees only track 2, and track 1
        // gets no pass of its own.
        play({1, 2, 3}, 0);
        play({1, 2, 3}, 1);
        clock()->advance(SmartPrecacheState::kChangeCheckMs);
        waitIdle();
        QCOMPARE(offline->pins, (QList<QList<qint64>>{{2, 3, 1}}));
        QCOMPARE(offline->calls.first(), QString("2:stream"));
        QCOMPARE(precache->lastSeenTrackId(), qint64(2));

        // No change, no pass.
        clock()->advance(SmartPrecacheState::kChangeCheckMs);
        QCOMPARE(offline->pins.size(), 1);
    }

    void passesNeverOverlap()
    {
        offline->hold = true;
        prediction = tracks({7});
        play({1, 2, 3}, 0);
        QVERIFY(rig->finish(precache->bootstrap()).finished);
        clock()->advance(SmartPrecacheState::kChangeCheckMs);
        QVERIFY(precache->running());
        // Tracks 2 and 3 are asked for while track 1 is still held, so the queue group does not
        // run one by one. Track 7 is absent because predictions come after the group.
        QCOMPARE(offline->calls, (QStringList{"1:stream", "2:queue", "3:queue"}));

        // A track change and the 45 s trigger during the pass start nothing;
        // the change is remembered.
        play({1, 2, 3}, 2);
        // The clock already stands one check interval past bootstrap; this step brings it to
        // exactly one pass interval.
        clock()->advance(SmartPrecacheState::kPassIntervalMs - SmartPrecacheState::kChangeCheckMs);
        QCOMPARE(precache->lastSeenTrackId(), qint64(3));
        QCOMPARE(offline->pins.size(), 1);
        QCOMPARE(offline->calls.size(), 3);
        QVERIFY(precache->running());

        offline->hold = false;
        offline->releaseHeld();
        waitIdle();
        // Ending the held pass does not start a catch-up pass for the track that changed
        // meanwhile.
        QCOMPARE(offline->pins.size(), 1);
        // The prediction waited for the queue group.
        QCOMPARE(offline->calls.mid(3), QStringList{"7:predicted"});

        // The next 45 s pass covers the new track.
        clock()->advance(SmartPrecacheState::kPassIntervalMs);
        waitIdle();
        QCOMPARE(offline->pins, (QList<QList<qint64>>{{1, 2, 3}, {3, 1, 2}}));
        QCOMPARE(offline->calls.mid(4), (QStringList{"3:stream", "1:queue", "2:queue", "7:predicted"}));
    }

    void favouritesEveryTwoHoursWhileSignedIn()
    {
        QVERIFY(rig->finish(precache->bootstrap()).finished);
        clock()->advance(SmartPrecacheState::kPassIntervalMs);
        // The timed pass runs even though nothing plays, and pins an empty list.
        QCOMPARE(offline->pins, QList<QList<qint64>>{QList<qint64>{}});
        QVERIFY(offline->favoriteLimits.isEmpty()); // signed out

        rig->api->setToken(QStringLiteral("token"));
        clock()->advance(SmartPrecacheState::kPassIntervalMs);
        QCOMPARE(offline->favoriteLimits.size(), 1);
        waitIdle();
        QTRY_COMPARE(rig->server->count("GET", "/api/favorites"), 1);

        // Exactly two hours later is not yet more than two hours.
        clock()->advance(SmartPrecacheState::kFavoritesEveryMs);
        QCOMPARE(offline->favoriteLimits.size(), 1);
        clock()->advance(SmartPrecacheState::kPassIntervalMs);
        QCOMPARE(offline->favoriteLimits.size(), 2);
        waitIdle();

        rig->api->setToken(std::nullopt);
        // Long enough for another fetch, so only the missing token can hold it back.
        clock()->advance(SmartPrecacheState::kFavoritesEveryMs + SmartPrecacheState::kPassIntervalMs);
        QCOMPARE(offline->favoriteLimits.size(), 2);

        // Disposed: no more passes.
        const qsizetype passes = offline->pins.size();
        precache->dispose();
        clock()->advance(SmartPrecacheState::kPassIntervalMs * 3);
        QCOMPARE(offline->pins.size(), passes);
    }
};

QTEST_GUILESS_MAIN(SmartPrecacheTest)
#include "test_smart_precache.moc"
