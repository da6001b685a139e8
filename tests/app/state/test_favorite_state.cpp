/*
 * Exercises FavoriteState against a fake HTTP backend: the refresh that loads the two id sets, the
 * toggles that change them, and the lookups by catalogue id or NetEase key. init() builds a new
 * chain of backend, ApiClient and FavoriteState for each test, so no set, token or request log
 * carries over. Tasks go through run(), which drives the manual clock and the wait for the reply
 * together. The tests then compare the sets with what the backend recorded.
 */
#include "domain/api/api_client.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "state/favorite_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

class FavoriteStateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<FavoriteState> favorites;

    template<typename T>
    TaskOutcome<T> run(QCoro::Task<T> task)
    {
        TaskRunner<T> runner(std::move(task));
        // A request needs both the manual clock and real socket traffic, so each round serves one
        // and then the other. The loop gives up after 300 rounds, so a stuck task yields its
        // unfinished outcome instead of hanging the run.
        for (int i = 0; i < 300 && !runner.finished(); ++i) {
            clock->flush();
            runner.wait(10);
        }
        return runner.outcome();
    }

    // The defaults give a track with audio but no explicit NetEase id, so a key can only come from
    // the id itself: -124 yields one, a positive id such as 9 does not.
    static Track netEase(qint64 id, std::optional<qint64> neteaseId = std::nullopt, QString audio = QStringLiteral("https://music.example/1.mp3"))
    {
        Track t;
        t.id = id;
        t.title = QStringLiteral("Remote");
        t.artistName = QStringLiteral("Someone");
        t.audioUrl = audio;
        t.durationSec = 200;
        t.source = QStringLiteral("NetEase");
        t.neteaseId = neteaseId;
        return t;
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        // The server starts before its base URL is read for the client; a start that returns 0
        // fails here.
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
        favorites = std::make_unique<FavoriteState>(api.get());
    }

    void cleanup()
    {
        // Reverse order of init(): favorites was built on the raw api pointer, so it has to go
        // before api does.
        favorites.reset();
        api.reset();
        server.reset();
        clock.reset();
        env.reset();
    }

    void refreshReadsBothListsAndSignedOutEmptiesThem()
    {
        // The 7.9 shows that a real number is cut to 7, neither rounded to 8 nor refused.
        server->on("GET", "/api/favorites",
                   FakeResponse::json(QJsonObject{{"track_ids", QJsonArray{3, 7.9}}, {"netease_ids", QJsonArray{123}}, {"tracks", QJsonArray()}}));
        QSignalSpy notified(favorites.get(), &Observable::changed);
        QVERIFY(!run(favorites->refresh()).error);
        QCOMPARE(server->count("GET", "/api/favorites"), 0); // signed out: no request
        QCOMPARE(notified.count(), 1);

        api->setToken(QStringLiteral("t"));
        QVERIFY(!run(favorites->refresh()).error);
        QVERIFY(favorites->isFav(3));
        QVERIFY(favorites->isFav(7)); // a real's whole part
        QVERIFY(favorites->neteaseIds().contains(123));
        QCOMPARE(notified.count(), 2);

        api->setToken(std::nullopt);
        QVERIFY(!run(favorites->refresh()).error);
        QVERIFY(favorites->ids().isEmpty());
        QVERIFY(favorites->neteaseIds().isEmpty());
        // Still one request in all: the signed-out refresh empties the sets without asking the
        // backend.
        QCOMPARE(server->count("GET", "/api/favorites"), 1);
    }

    void failedOrMalformedRefreshKeepsTheSets()
    {
        api->setToken(QStringLiteral("t"));
        // The first reply has no netease_ids and is still accepted. The second has a valid 5 ahead
        // of the bad entry, so filling the set while reading would leave 5 behind.
        server->onSequence("GET", "/api/favorites",
                           {FakeResponse::json(QJsonObject{{"track_ids", QJsonArray{1, 2}}}),
                            FakeResponse::json(QJsonObject{{"track_ids", QJsonArray{5, "six"}}}),
                            FakeResponse::json(QJsonObject{{"detail", "down"}}, 500)});
        QVERIFY(!run(favorites->refresh()).error);
        QCOMPARE(favorites->ids(), (QSet<qint64>{1, 2}));
        // A list with a non-number changes nothing at all (no half-filled set).
        QVERIFY(!run(favorites->refresh()).error);
        QCOMPARE(favorites->ids(), (QSet<qint64>{1, 2}));
        // The 500 reply is not reported to the caller either: refresh() ends without an error and
        // the sets stay.
        QVERIFY(!run(favorites->refresh()).error);
        QCOMPARE(favorites->ids(), (QSet<qint64>{1, 2}));
    }

    void toggleNeedsAnAccountAndFollowsTheBackend()
    {
        auto outcome = run(favorites->toggleTrack(netEase(5)));
        QVERIFY(outcome.error);
        bool needSignIn = false;
        try {
            // The failure is held as an exception pointer, so its type shows only by rethrowing
            // it. The check above keeps a null pointer from getting here, and another exception
            // type leaves the flag false.
            std::rethrow_exception(outcome.error);
        } catch (const FavoriteNeedSignIn &) {
            needSignIn = true;
        } catch (...) {
        }
        QVERIFY(needSignIn);
        QCOMPARE(server->requests().size(), 0);

        api->setToken(QStringLiteral("t"));
        server->on("POST", "/api/favorites/5", FakeResponse::json(QJsonObject{{"ok", true}}));
        server->on("DELETE", "/api/favorites/5", FakeResponse::json(QJsonObject{{"detail", "nope"}}, 500));
        // 5 is not in the set yet, so this toggle posts; the next one finds it there and sends the
        // DELETE.
        auto added = run(favorites->toggle(5));
        QVERIFY(!added.error);
        QCOMPARE(*added.value, true);
        QVERIFY(favorites->isFav(5));
        // A failing removal reaches the caller and leaves the set alone.
        auto removed = run(favorites->toggle(5));
        QVERIFY(removed.error);
        // The caller sees the "detail" text of the 500 reply.
        QCOMPARE(errorText(removed.error), QStringLiteral("nope"));
        QVERIFY(favorites->isFav(5));
    }

    void liveFavouritesGoByTheirNetEaseKey()
    {
        api->setToken(QStringLiteral("t"));
        server->on("POST", "/api/favorites/live", FakeResponse::json(QJsonObject{{"ok", true}, {"track_id", 4001}}));
        server->on("DELETE", "/api/favorites/live", FakeResponse::json(QJsonObject{{"ok", true}}));

        const Track remote = netEase(-124); // key: the complement of the id
        // The complement of -124 is 124 - 1 = 123.
        QCOMPARE(FavoriteState::neteaseKeyFor(remote), std::optional<qint64>(123));
        QVERIFY(!favorites->isNetFav(remote));
        auto added = run(favorites->toggleTrack(remote));
        QVERIFY(!added.error);
        QVERIFY(*added.value);
        const RecordedRequest post = server->requests("POST", "/api/favorites/live").first();
        const QJsonObject body = post.json().toObject();
        QCOMPARE(body.value("source").toString(), QStringLiteral("netease"));
        QCOMPARE(body.value("external_id").toString(), QStringLiteral("123"));
        // The track has no cover, so the field is left out, not sent empty.
        QVERIFY(!body.contains("cover_url"));
        QVERIFY(favorites->isNetFav(remote));
        QVERIFY(favorites->isFav(4001));

        auto removed = run(favorites->toggleTrack(remote));
        QVERIFY(!removed.error);
        QVERIFY(!*removed.value);
        // The removal carries the key in the query, where the add carries it in the body.
        QCOMPARE(server->requests("DELETE", "/api/favorites/live").first().queryValue("external_id"), QStringLiteral("123"));
        QVERIFY(!favorites->isNetFav(remote));
        QVERIFY(favorites->isFav(4001)); // until the next refresh

        // No usable NetEase id: a plain failure before any request.
        Track keyless = netEase(9);
        // "abc" is not a number, and the complement of the positive id 9 is -10, so neither gives
        // a key.
        keyless.externalId = QStringLiteral("abc");
        auto failed = run(favorites->toggleTrack(keyless));
        QVERIFY(failed.error);
        QCOMPARE(errorText(failed.error), QStringLiteral("Exception: missing NetEase id — cannot favorite"));

        // An empty audio URL: toggled by the catalogue id.
        server->on("POST", "/api/favorites/77", FakeResponse::json(QJsonObject{{"ok", true}}));
        // The audio is only blanks, so the explicit key 55 is passed over and the request goes to
        // 77.
        QVERIFY(!run(favorites->toggleTrack(netEase(77, 55, QStringLiteral("  ")))).error);
        QVERIFY(favorites->isFav(77));
        QCOMPARE(server->count("POST", "/api/favorites/live"), 1);
        // Another source is looked up by its id; a NetEase track without a key is not a favourite.
        Track plain = netEase(77);
        plain.source = QStringLiteral("catalog");
        // 77 joined the catalogue set a few lines up, which is why the same id answers true here
        // and false for the NetEase source below.
        QVERIFY(favorites->isNetFav(plain));
        QVERIFY(!favorites->isNetFav(netEase(77)));
    }
};

// Runs the slots under an application object without a GUI. Q_OBJECT stands in a .cpp here, so the
// moc include that follows is needed for the class to link.
QTEST_GUILESS_MAIN(FavoriteStateTest)
#include "test_favorite_state.moc"
