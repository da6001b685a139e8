/*
 * Checks FavoriteState down to the bytes of its requests, with data tables feeding shared test
 * bodies. The free helpers build tracks, replies and expected bodies. seed() signs in, loads known
 * sets through a real refresh and clears the request log, so later counts belong to the step under
 * test alone. Rows are written against the sets their body seeds, so a row and its seed() call
 * have to be changed together.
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

// Lets the data tables hold Track and FakeResponse columns, which QFETCH takes back out by type.
Q_DECLARE_METATYPE(Track)
Q_DECLARE_METATYPE(FakeResponse)

namespace {
// Sets neither a source nor any NetEase id, so toggles and lookups of this track go by its plain
// id.
Track catalogue(qint64 id)
{
    Track t;
    t.id = id;
    t.title = QStringLiteral("Song %1").arg(id);
    t.artistName = QStringLiteral("Band");
    t.audioUrl = QStringLiteral("/media/audio/%1.mp3").arg(id);
    t.durationSec = 180;
    return t;
}

// With no neteaseId the key must come from the id or from an external id added by withExternal().
// Passing blank audio moves the track over to its catalogue id.
Track netEase(qint64 id, std::optional<qint64> neteaseId = std::nullopt, QString audio = QStringLiteral("https://music.example/1.mp3"))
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

// Takes the track by value and returns the changed copy, so calls can be nested inside a data row.
Track withExternal(Track t, const QString &external)
{
    t.externalId = external;
    return t;
}

Track withCover(Track t, const QString &cover)
{
    t.coverUrl = cover;
    return t;
}

// Both id lists are given, while "tracks" stays empty: the sets are read from the id lists and not
// from the tracks.
QJsonObject favoritesReply(const QJsonArray &ids, const QJsonArray &netease)
{
    return QJsonObject{{"track_ids", ids}, {"netease_ids", netease}, {"tracks", QJsonArray()}};
}

// The exact body of a live add of a track made by netEase(), keys in order.
QByteArray liveBody(const char *externalId, const char *tail)
{
    // Starting from a QByteArray makes each + append text. The tail goes in just before the
    // closing brace, so an optional field must bring its own leading comma, as in
    // ,"cover_url":"...".
    return QByteArray("{\"source\":\"netease\",\"external_id\":\"") + externalId
        + "\",\"title\":\"Remote\",\"artist_name\":\"Someone\",\"audio_url\":\"https://music.example/1.mp3\",\"duration_sec\":200"
        + tail + "}";
}

bool hasBearer(const RecordedRequest &request)
{
    for (const auto &[name, value] : request.headers) {
        // Header names are compared without regard to case. The first authorization header
        // decides, and its value must carry the token "t" that seed() sets.
        if (name.compare("authorization", Qt::CaseInsensitive) == 0)
            return value == "Bearer t";
    }
    return false;
}

// Tells the sign-in failure from others by rethrowing. The pointer must not be null, so callers
// check that there is an error first.
bool isNeedSignIn(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FavoriteNeedSignIn &) {
        return true;
    } catch (...) {
        return false;
    }
}
} // namespace

class FavoritesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<FavoriteState> favorites;

    template<typename T>
    TaskOutcome<T> run(QCoro::Task<T> task)
    {
        return finishOnClock(std::move(task), *clock, 300, 10);
    }

    // Signs in and loads the given sets through a refresh.
    void seed(const QJsonArray &ids, const QJsonArray &netease)
    {
        // The token comes first, since a signed-out refresh would send nothing and leave both sets
        // empty. It stays set afterwards, so a seeded test runs signed in.
        api->setToken(QStringLiteral("t"));
        server->on("GET", "/api/favorites", FakeResponse::json(favoritesReply(ids, netease)));
        QVERIFY(!run(favorites->refresh()).error);
        // Drops the seeding GET from the log; without this the checks for one request, or for
        // none, would count it.
        server->clearLog();
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        // The client below takes its base URL from this server, so the server has to be up first.
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
        favorites = std::make_unique<FavoriteState>(api.get());
    }

    void cleanup()
    {
        // favorites holds the raw api pointer it was built with, so it goes first and the rest
        // follows in reverse order of init().
        favorites.reset();
        api.reset();
        server.reset();
        clock.reset();
        env.reset();
    }

    void refreshReadsBothListsAndSignedOutEmptiesThem()
    {
        server->on("GET", "/api/favorites", FakeResponse::json(favoritesReply(QJsonArray{3, 7.9}, QJsonArray{123})));
        QSignalSpy notified(favorites.get(), &Observable::changed);
        QVERIFY(!run(favorites->refresh()).error);
        QCOMPARE(server->count("GET", "/api/favorites"), 0); // signed out: no request
        // One notification even though the sets were empty before as well.
        QCOMPARE(notified.count(), 1);

        api->setToken(QStringLiteral("t"));
        QVERIFY(!run(favorites->refresh()).error);
        QCOMPARE(favorites->ids(), (QSet<qint64>{3, 7})); // a real's whole part
        QCOMPARE(favorites->neteaseIds(), (QSet<qint64>{123}));
        QCOMPARE(notified.count(), 2);

        // A later refresh replaces both sets.
        server->on("GET", "/api/favorites", FakeResponse::json(favoritesReply(QJsonArray{4}, QJsonArray{})));
        // 4 takes the place of 3 and 7, and the empty NetEase list clears 123: nothing is merged.
        QVERIFY(!run(favorites->refresh()).error);
        QCOMPARE(favorites->ids(), (QSet<qint64>{4}));
        QVERIFY(favorites->neteaseIds().isEmpty());

        api->setToken(std::nullopt);
        QVERIFY(!run(favorites->refresh()).error);
        QVERIFY(favorites->ids().isEmpty());
        QVERIFY(favorites->neteaseIds().isEmpty());
        // Two requests, from the two signed-in refreshes; the signed-out ones at either end add
        // none.
        QCOMPARE(server->count("GET", "/api/favorites"), 2);
    }

    void aRefreshFailingPartWayKeepsBothSets_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::newRow("server error") << FakeResponse::json(QJsonObject{{"detail", "down"}}, 500);
        // Good entries stand next to the bad one: 5 before "six" here, and a whole valid catalogue
        // list in the next row. Storing one list before the other is checked would show up as 5 or
        // 9 in a set.
        QTest::newRow("bad catalogue id") << FakeResponse::json(favoritesReply(QJsonArray{5, "six"}, QJsonArray{9}));
        QTest::newRow("bad NetEase id") << FakeResponse::json(favoritesReply(QJsonArray{5}, QJsonArray{9, QJsonObject()}));
    }

    void aRefreshFailingPartWayKeepsBothSets()
    {
        QFETCH(FakeResponse, reply);
        seed(QJsonArray{1, 2}, QJsonArray{123});
        server->on("GET", "/api/favorites", reply);
        QSignalSpy notified(favorites.get(), &Observable::changed);
        QVERIFY(!run(favorites->refresh()).error); // never fails
        // Views are notified once after a failed refresh too, although the sets are as before.
        QCOMPARE(notified.count(), 1);
        QCOMPARE(favorites->ids(), (QSet<qint64>{1, 2}));
        QCOMPARE(favorites->neteaseIds(), (QSet<qint64>{123}));
    }

    void aRefreshOvertakenBySignOutIsDropped()
    {
        seed(QJsonArray{1}, QJsonArray{});
        FakeResponse slow = FakeResponse::json(favoritesReply(QJsonArray{1, 2}, QJsonArray{7}));
        // The delay keeps the reply on its way long enough for the sign-out below to come in
        // between.
        slow.delayMs = 150;
        server->on("GET", "/api/favorites", slow);
        TaskRunner<void> pending(favorites->refresh());
        // Waits until the server has the request. Clearing the token earlier could stop the
        // refresh from being sent, and nothing would be overtaken.
        QTRY_COMPARE(server->count("GET", "/api/favorites"), 1);
        api->setToken(std::nullopt);
        QVERIFY(!run(favorites->refresh()).error);
        QVERIFY(favorites->ids().isEmpty());
        // Lets the late reply arrive and the first refresh finish; checking before that would
        // prove nothing. Its ids 1, 2 and 7 must not turn up in the sets.
        QVERIFY(pending.wait(3000));
        QVERIFY(favorites->ids().isEmpty()); // the signed-out state stands
        QVERIFY(favorites->neteaseIds().isEmpty());
    }

    void signedOutTogglesNeedSignInAndSendNothing_data()
    {
        QTest::addColumn<Track>("track");
        QTest::addColumn<bool>("byId");
        QTest::newRow("catalogue track") << catalogue(5) << false;
        QTest::newRow("live track") << netEase(-124) << false;
        // This track would fail signed in as well, for want of a key. Signed out it must still ask
        // for sign-in, so the account is checked before the key.
        QTest::newRow("live track without a key") << netEase(9) << false;
        QTest::newRow("by id") << catalogue(5) << true;
    }

    void signedOutTogglesNeedSignInAndSendNothing()
    {
        QFETCH(Track, track);
        QFETCH(bool, byId);
        // byId picks the entry point: toggle() with the bare id, or toggleTrack() with the whole
        // track.
        auto outcome = run(byId ? favorites->toggle(track.id) : favorites->toggleTrack(track));
        QVERIFY(outcome.error);
        QVERIFY(isNeedSignIn(outcome.error));
        QCOMPARE(server->requests().size(), 0);
    }

    // Each toggle sends exactly one request, flips the answer views show,
    // and returns the new state.
    void toggleSendsTheExactRequest_data()
    {
        QTest::addColumn<Track>("track");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("now");
        const QString live = QStringLiteral("/api/favorites/live");
        const QString remove = QStringLiteral("source=netease&external_id=");
        // The body seeds catalogue id 2 and NetEase key 123. A row that hits one of them is a
        // removal with now = false, the others are adds with now = true.
        QTest::newRow("catalogue add") << catalogue(5) << "POST" << "/api/favorites/5" << "" << QByteArray() << true;
        QTest::newRow("catalogue remove") << catalogue(2) << "DELETE" << "/api/favorites/2" << "" << QByteArray() << false;
        QTest::newRow("live add, key from the id")
            << netEase(-457) << "POST" << live << ""
            << liveBody("456", "")
            << true;
        QTest::newRow("live add with cover, key from the external id")
            << withCover(withExternal(netEase(31), QStringLiteral(" 789 ")), QStringLiteral("https://img.example/c.jpg")) << "POST" << live << ""
            << liveBody("789", ",\"cover_url\":\"https://img.example/c.jpg\"")
            << true;
        // The catalogue id 4001 is not seeded. The NetEase id 123 is, so the track counts as a
        // favourite and is removed.
        QTest::newRow("live remove, NetEase id") << netEase(4001, 123) << "DELETE" << live << remove + "123" << QByteArray() << false;
        QTest::newRow("live remove, key from the id") << netEase(-124) << "DELETE" << live << remove + "123" << QByteArray() << false;
        QTest::newRow("NetEase without audio goes by catalogue id")
            << netEase(77, 123, QStringLiteral("  ")) << "POST" << "/api/favorites/77" << "" << QByteArray() << true;
    }

    void toggleSendsTheExactRequest()
    {
        QFETCH(Track, track);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(bool, now);
        seed(QJsonArray{2}, QJsonArray{123});
        // The reply holds no track_id, so a live add has to succeed without one.
        server->on(method, path, FakeResponse::json(QJsonObject{{"ok", true}}));
        // Guards the row itself: the toggle's direction comes from the current state, so the track
        // must start as the opposite of the expected result.
        QCOMPARE(favorites->isFavorite(track), !now);
        QSignalSpy notified(favorites.get(), &Observable::changed);

        auto outcome = run(favorites->toggleTrack(track));
        QVERIFY(!outcome.error);
        QCOMPARE(*outcome.value, now);
        QCOMPARE(favorites->isFavorite(track), now);
        QCOMPARE(notified.count(), 1);
        // One request and one notification per toggle, so no refresh is sent behind it.
        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest sent = server->requests().first();
        QCOMPARE(sent.method, method);
        QCOMPARE(sent.path, path);
        QCOMPARE(sent.query, query);
        // Compared byte for byte, so key order, spacing and number format all count. The expected
        // body is empty for removals and catalogue toggles.
        QCOMPARE(sent.body, body);
        QVERIFY(hasBearer(sent));
    }

    void liveAddKeepsTheCatalogueIdUntilTheNextRefresh()
    {
        seed(QJsonArray{}, QJsonArray{});
        server->on("POST", "/api/favorites/live", FakeResponse::json(QJsonObject{{"ok", true}, {"track_id", 4001}}));
        server->on("DELETE", "/api/favorites/live", FakeResponse::json(QJsonObject{{"ok", true}}));
        const Track remote = netEase(-124);
        QCOMPARE(FavoriteState::neteaseKeyFor(remote), std::optional<qint64>(123));
        QVERIFY(*run(favorites->toggleTrack(remote)).value);
        QVERIFY(favorites->isNetFav(remote));
        // 4001 comes from the reply's track_id. The later removal takes away only the key 123, as
        // the last check shows.
        QVERIFY(favorites->isFav(4001));
        QVERIFY(!*run(favorites->toggleTrack(remote)).value);
        QVERIFY(!favorites->isNetFav(remote));
        QVERIFY(favorites->isFav(4001));
    }

    void aLiveFavouriteWithoutAUsableIdFails_data()
    {
        QTest::addColumn<Track>("track");
        QTest::newRow("no key at all") << netEase(9);
        QTest::newRow("unreadable external id") << withExternal(netEase(9), QStringLiteral("abc"));
        // The complement of -1 is 0, and a key has to be above zero. Plain 9 gives -10 and fails
        // the same way.
        QTest::newRow("complement is zero") << netEase(-1);
        QTest::newRow("NetEase id zero") << netEase(9, 0);
        QTest::newRow("negative external id") << withExternal(netEase(9), QStringLiteral("-5"));
    }

    void aLiveFavouriteWithoutAUsableIdFails()
    {
        QFETCH(Track, track);
        // Puts 9 in the catalogue set, so a lookup that fell back to the plain id would wrongly
        // answer true below.
        seed(QJsonArray{9}, QJsonArray{});
        QVERIFY(!favorites->isFavorite(track)); // looked up where its toggle would go
        auto failed = run(favorites->toggleTrack(track));
        QVERIFY(failed.error);
        QCOMPARE(errorText(failed.error), QStringLiteral("Exception: missing NetEase id — cannot favorite"));
        // The failure comes before anything is sent.
        QCOMPARE(server->requests().size(), 0);
        QCOMPARE(favorites->ids(), (QSet<qint64>{9}));
    }

    void aFailingToggleLeavesTheSets_data()
    {
        QTest::addColumn<Track>("track");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        // Both directions of both kinds: 2 and 123 are seeded and get removed, 5 and 456 are new
        // and get added.
        QTest::newRow("catalogue remove") << catalogue(2) << "DELETE" << "/api/favorites/2";
        QTest::newRow("catalogue add") << catalogue(5) << "POST" << "/api/favorites/5";
        QTest::newRow("live add") << netEase(-457) << "POST" << "/api/favorites/live";
        QTest::newRow("live remove") << netEase(-124) << "DELETE" << "/api/favorites/live";
    }

    void aFailingToggleLeavesTheSets()
    {
        QFETCH(Track, track);
        QFETCH(QString, method);
        QFETCH(QString, path);
        seed(QJsonArray{2}, QJsonArray{123});
        server->on(method, path, FakeResponse::json(QJsonObject{{"detail", "nope"}}, 500));
        const bool before = favorites->isFavorite(track);
        auto outcome = run(favorites->toggleTrack(track));
        QVERIFY(outcome.error);
        QCOMPARE(errorText(outcome.error), QStringLiteral("nope"));
        QCOMPARE(favorites->isFavorite(track), before);
        QCOMPARE(favorites->ids(), (QSet<qint64>{2}));
        // Both whole sets are compared, so a change made ahead of the reply and not taken back
        // would be seen in either one.
        QCOMPARE(favorites->neteaseIds(), (QSet<qint64>{123}));
    }

    void lookupsByTheirKeys()
    {
        seed(QJsonArray{77}, QJsonArray{123});
        Track plain = netEase(77);
        plain.source = QStringLiteral("catalog");
        // isNetFav() and isFavorite() have to agree on each of these tracks; 77 is found in the
        // catalogue set.
        QVERIFY(favorites->isNetFav(plain)); // another source: by its id
        QVERIFY(favorites->isFavorite(plain));
        QVERIFY(!favorites->isNetFav(netEase(77))); // NetEase without a key
        QVERIFY(!favorites->isFavorite(netEase(77)));
        // Id 5 is in neither set. The explicit key 123 alone makes the track a favourite, and the
        // external id does the same in the last check.
        QVERIFY(favorites->isNetFav(netEase(5, 123)));
        QVERIFY(favorites->isFavorite(netEase(5, 123)));
        QVERIFY(favorites->isFavorite(withExternal(netEase(5), QStringLiteral("123"))));
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a .cpp.
QTEST_GUILESS_MAIN(FavoritesTest)
#include "test_favorites.moc"
