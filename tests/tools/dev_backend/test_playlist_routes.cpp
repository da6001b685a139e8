// The development backend's per-account playlists, play history and own
// albums, served on loopback and driven over HTTP.
#include "dev_routes_fixture.h"

#include <QtTest>

// Signs in to the development backend and sends playlist, history, album and play requests over
// HTTP, judging each reply by its status and parsed JSON. One fixture is started before the first
// test and shared by all of them, so whatever a test stores on the server is there for the tests
// after it. Qt Test runs the slots in the order they are declared, and the count of two starting
// playlists is checked before any test creates one. The test that creates a playlist deletes it
// again, and the refused requests are checked to leave the lists as they were.
class PlaylistRoutesTest : public QObject {
    Q_OBJECT
private:
    using Reply = DevRoutesFixture::Reply;
    DevRoutesFixture m_dev;

private Q_SLOTS:
    // A failed check here makes Qt Test skip the test functions, so none of them runs against a
    // server that did not start.
    void initTestCase() { QVERIFY(m_dev.start()); }

    // The rows for single playlists expect 401 too, not the 404 of an unknown id: the missing
    // account decides the answer, whatever the path names.
    void signedOutIsRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("list") << QByteArray("GET") << QStringLiteral("/api/playlists?lite=true");
        QTest::newRow("history") << QByteArray("GET") << QStringLiteral("/api/playlists/history");
        QTest::newRow("one") << QByteArray("GET") << QStringLiteral("/api/playlists/1");
        QTest::newRow("create") << QByteArray("POST") << QStringLiteral("/api/playlists");
        QTest::newRow("delete") << QByteArray("DELETE") << QStringLiteral("/api/playlists/2");
    }
    void signedOutIsRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // The POST row carries a valid title, so its 401 can only come from the empty token and
        // not from a check of the body.
        const Reply reply = m_dev.send(method, path, {}, method == "POST" ? QByteArray(R"({"title":"x"})") : QByteArray());
        QCOMPARE(reply.status, 401);
        // Errors come as JSON with a readable detail text, and badRequests expects the same of its
        // refusals.
        QVERIFY(!reply.json()[QStringLiteral("detail")].toString().isEmpty());
    }

    void newAccountStartsWithContent()
    {
        const QByteArray token = m_dev.signIn(QStringLiteral("demo@calimora.test"));
        QVERIFY(!token.isEmpty());
        const QJsonArray lite = m_dev.send("GET", QStringLiteral("/api/playlists?lite=true"), token).json().toArray();
        // The order matters as well as the count: the system playlist comes first and the ordinary
        // one second. badRequests picks its ids by these two positions.
        QCOMPARE(lite.size(), qsizetype(2));
        const QJsonObject liked = lite.at(0).toObject();
        QCOMPARE(liked.value(QStringLiteral("system")), QJsonValue(true));
        QVERIFY(liked.value(QStringLiteral("track_count")).toInteger() > 0);
        // The lite form gives the number of tracks but leaves the track list out altogether.
        QVERIFY(!liked.contains(QStringLiteral("tracks")));
        QCOMPARE(lite.at(1)[QStringLiteral("system")], QJsonValue(false));

        const QJsonArray full = m_dev.send("GET", QStringLiteral("/api/playlists"), token).json().toArray();
        // The count in the lite form has to match the real length of the list in the full form.
        // The cast gives both sides of the comparison the same integer type.
        QCOMPARE(qint64(full.at(0)[QStringLiteral("tracks")].toArray().size()), liked.value(QStringLiteral("track_count")).toInteger());

        // History is an object with the list under "tracks", while the playlist and album lists
        // are bare arrays.
        const QJsonArray history = m_dev.send("GET", QStringLiteral("/api/playlists/history?limit=80"), token).json()[QStringLiteral("tracks")].toArray();
        QVERIFY(!history.isEmpty());
        QVERIFY(!history.at(0)[QStringLiteral("title")].toString().isEmpty());

        const QJsonArray albums = m_dev.send("GET", QStringLiteral("/api/albums?mine=true"), token).json().toArray();
        QCOMPARE(albums.size(), qsizetype(2));
        QCOMPARE(albums.at(0)[QStringLiteral("owner_username")].toString(), QStringLiteral("demo"));
        // Without mine, or signed out, the whole catalogue as before.
        QCOMPARE(m_dev.send("GET", QStringLiteral("/api/albums?mine=true")).json().toArray().size(), m_dev.catalogue().albums().size());
        // A token alone does not narrow the list. Only mine=true together with a signed-in account
        // does, which gave two albums above.
        QCOMPARE(m_dev.send("GET", QStringLiteral("/api/albums"), token).json().toArray().size(), m_dev.catalogue().albums().size());
    }

    void createRenameFillExportDelete()
    {
        const QByteArray token = m_dev.signIn(QStringLiteral("demo@calimora.test"));
        // The title has two spaces on each side and has to come back as "Road trip", so the server
        // trims before it stores.
        Reply created = m_dev.send("POST", QStringLiteral("/api/playlists"), token, R"({"title":"  Road trip  ","is_public":false})");
        QCOMPARE(created.status, 201);
        // The server hands out the id, so the later requests build their path from the reply and
        // not from a fixed number.
        const qint64 id = created.json()[QStringLiteral("id")].toInteger();
        QCOMPARE(created.json()[QStringLiteral("title")].toString(), QStringLiteral("Road trip"));
        const QString path = QStringLiteral("/api/playlists/") + QString::number(id);

        QCOMPARE(m_dev.send("PATCH", path, token, R"({"title":"Night drive"})").status, 200);
        // Track 3 is named twice and goes in once: [3,1,3] reports 2 added and leaves the list as
        // 3, 1. The first appearance sets the place.
        Reply added = m_dev.send("POST", path + QStringLiteral("/tracks"), token, R"({"track_ids":[3,1,3]})");
        QCOMPARE(added.status, 200);
        QCOMPARE(added.json()[QStringLiteral("added")].toInteger(), qint64(2));

        // The alarm's request: title and full track maps, in the order added.
        const QJsonObject one = m_dev.send("GET", path, token).json().toObject();
        QCOMPARE(one.value(QStringLiteral("title")).toString(), QStringLiteral("Night drive"));
        // The parentheses around the list are needed. Without them the preprocessor would split
        // the macro's arguments at the comma inside the braces.
        QCOMPARE(DevRoutesFixture::idsOf(one.value(QStringLiteral("tracks")).toArray()), (QList<qint64>{3, 1}));
        QCOMPARE(one.value(QStringLiteral("tracks")).toArray().at(0)[QStringLiteral("title")].toString(), QStringLiteral("Cold Neon Rain"));

        const Reply m3u = m_dev.send("GET", path + QStringLiteral("/export?format=m3u"), token);
        QCOMPARE(m3u.status, 200);
        // Only the start is compared, so a parameter such as a charset may follow the type.
        QVERIFY(m3u.contentType.startsWith("audio/x-mpegurl"));
        const QJsonObject t3 = m_dev.catalogue().track(3);
        const QJsonObject t1 = m_dev.catalogue().track(1);
        // Each arg() call fills the lowest place marker still left, so the order of the calls
        // matters: the length of track 3 goes to %1, the artist and base URL go together to %2 and
        // %3, then the length and artist of track 1 go to %4 and %5. As %3 stands in the text
        // twice, the one base URL lands in both media lines.
        const QString expected = QStringLiteral("#EXTM3U\n#EXTINF:%1,%2 - Cold Neon Rain\n%3/media/audio/3.mp3\n#EXTINF:%4,%5 - Low Orbit\n%3/media/audio/1.mp3\n")
                                     .arg(t3.value(QStringLiteral("duration_sec")).toInteger())
                                     .arg(t3.value(QStringLiteral("artist_name")).toString(), m_dev.backend().baseUrl())
                                     .arg(t1.value(QStringLiteral("duration_sec")).toInteger())
                                     .arg(t1.value(QStringLiteral("artist_name")).toString());
        QCOMPARE(QString::fromUtf8(m3u.body), expected);

        // The JSON export keeps the renamed title and the same track order as the m3u one.
        const QJsonObject json = m_dev.send("GET", path + QStringLiteral("/export?format=json"), token).json().toObject();
        QCOMPARE(json.value(QStringLiteral("title")).toString(), QStringLiteral("Night drive"));
        QCOMPARE(DevRoutesFixture::idsOf(json.value(QStringLiteral("tracks")).toArray()), (QList<qint64>{3, 1}));

        // Deleting has to show in both places: the playlist's own path turns to 404 and its id
        // leaves the list. It also takes away what this test added to the shared account.
        QCOMPARE(m_dev.send("DELETE", path, token).status, 200);
        QCOMPARE(m_dev.send("GET", path, token).status, 404);
        const QJsonArray left = m_dev.send("GET", QStringLiteral("/api/playlists?lite=true"), token).json().toArray();
        QVERIFY(!DevRoutesFixture::idsOf(left).contains(id));
    }

    // The statuses follow one pattern: 400 for a body that is not JSON, 422 for readable input
    // with a wrong value, 403 for changing the system playlist, and 404 for a path or playlist
    // this account does not have. The placeholders are filled in by badRequests, since the ids are
    // known only once the accounts are signed in.
    void badRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path"); // {own}, {system}, {other}: playlist ids
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("blank title") << QByteArray("POST") << QStringLiteral("/api/playlists") << QByteArray(R"({"title":"   "})") << 422;
        QTest::newRow("title not text") << QByteArray("POST") << QStringLiteral("/api/playlists") << QByteArray(R"({"title":5})") << 422;
        QTest::newRow("body not json") << QByteArray("POST") << QStringLiteral("/api/playlists") << QByteArray("title=x") << 400;
        QTest::newRow("rename blank") << QByteArray("PATCH") << QStringLiteral("/api/playlists/{own}") << QByteArray(R"({"title":""})") << 422;
        QTest::newRow("rename system") << QByteArray("PATCH") << QStringLiteral("/api/playlists/{system}") << QByteArray(R"({"title":"Mine"})") << 403;
        QTest::newRow("delete system") << QByteArray("DELETE") << QStringLiteral("/api/playlists/{system}") << QByteArray() << 403;
        // A string is not split into ids, even when its text looks like a list.
        QTest::newRow("ids not a list") << QByteArray("POST") << QStringLiteral("/api/playlists/{own}/tracks") << QByteArray(R"({"track_ids":"1,2"})") << 422;
        // One bad entry refuses the whole request. Track 1 is valid here and in the next row, yet
        // it must not be added, which the comparison of the full lists afterwards would show.
        QTest::newRow("id not a number") << QByteArray("POST") << QStringLiteral("/api/playlists/{own}/tracks") << QByteArray(R"({"track_ids":[1,"2"]})") << 422;
        QTest::newRow("unknown track") << QByteArray("POST") << QStringLiteral("/api/playlists/{own}/tracks") << QByteArray(R"({"track_ids":[1,999999]})") << 422;
        QTest::newRow("unknown playlist") << QByteArray("GET") << QStringLiteral("/api/playlists/987654") << QByteArray() << 404;
        // An id that is not a number counts as an unknown playlist, so it gives 404 and not 422.
        QTest::newRow("not an id") << QByteArray("GET") << QStringLiteral("/api/playlists/abc") << QByteArray() << 404;
        QTest::newRow("unknown part") << QByteArray("GET") << QStringLiteral("/api/playlists/{own}/cover") << QByteArray() << 404;
        // Another account's playlist gets the same 404 as one that does not exist, for reading and
        // for deleting.
        QTest::newRow("another account's") << QByteArray("GET") << QStringLiteral("/api/playlists/{other}") << QByteArray() << 404;
        QTest::newRow("delete another's") << QByteArray("DELETE") << QStringLiteral("/api/playlists/{other}") << QByteArray() << 404;
        QTest::newRow("export format") << QByteArray("GET") << QStringLiteral("/api/playlists/{own}/export?format=pls") << QByteArray() << 422;
    }
    void badRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const QByteArray demo = m_dev.signIn(QStringLiteral("demo@calimora.test"));
        const QByteArray mia = m_dev.signIn(QStringLiteral("mia@calimora.test"));
        const QJsonArray mine = m_dev.send("GET", QStringLiteral("/api/playlists?lite=true"), demo).json().toArray();
        const QJsonArray theirs = m_dev.send("GET", QStringLiteral("/api/playlists?lite=true"), mia).json().toArray();
        // Position 0 is the system playlist and position 1 the account's own, as
        // newAccountStartsWithContent checks. A path without a given placeholder passes through
        // replace() unchanged.
        path.replace(QStringLiteral("{system}"), QString::number(mine.at(0)[QStringLiteral("id")].toInteger()));
        path.replace(QStringLiteral("{own}"), QString::number(mine.at(1)[QStringLiteral("id")].toInteger()));
        path.replace(QStringLiteral("{other}"), QString::number(theirs.at(1)[QStringLiteral("id")].toInteger()));
        // Taken before the request under test and in the full form, so that a changed track list
        // would show up as well as a changed title or count.
        const QJsonArray before = m_dev.send("GET", QStringLiteral("/api/playlists"), demo).json().toArray();

        const Reply reply = m_dev.send(method, path, demo, body);
        QCOMPARE(reply.status, status);
        QVERIFY(!reply.json()[QStringLiteral("detail")].toString().isEmpty());
        // A refused request changes nothing, for either account.
        QCOMPARE(m_dev.send("GET", QStringLiteral("/api/playlists"), demo).json().toArray(), before);
        QCOMPARE(m_dev.send("GET", QStringLiteral("/api/playlists?lite=true"), mia).json().toArray(), theirs);
    }

    void playsGoIntoTheAccountsHistory()
    {
        const QByteArray demo = m_dev.signIn(QStringLiteral("demo@calimora.test"));
        const QByteArray mia = m_dev.signIn(QStringLiteral("mia@calimora.test"));
        const QString history = QStringLiteral("/api/playlists/history?limit=80");
        // The second account may already have plays, so its count is noted first and compared at
        // the end.
        const qsizetype miaBefore = m_dev.send("GET", history, mia).json()[QStringLiteral("tracks")].toArray().size();
        // The unknown track 999999 is still answered with 200 but must leave no entry. It is sent
        // last, so if it were kept it would take the first place, where track 2 is expected.
        for (const char *body : {R"({"action":"play","track_id":5})", R"({"action":"play","track_id":2})",
                                 R"({"action":"play","track_id":999999})"})
            QCOMPARE(m_dev.send("POST", QStringLiteral("/api/play/action"), demo, body).status, 200);
        // A play without a token belongs to nobody: track 7 must not turn up at the head of this
        // account's history or lengthen the other one's.
        m_dev.send("POST", QStringLiteral("/api/play/action"), {}, R"({"action":"play","track_id":7})");

        const QJsonArray tracks = m_dev.send("GET", history, demo).json()[QStringLiteral("tracks")].toArray();
        // The newest play comes first, so 5 followed by 2 reads back as 2, 5. Only the first two
        // entries are compared because the account starts with a history of its own.
        QCOMPARE(DevRoutesFixture::idsOf(tracks).mid(0, 2), (QList<qint64>{2, 5}));
        QVERIFY(!tracks.at(0)[QStringLiteral("played_at")].toString().isEmpty());
        QCOMPARE(m_dev.send("GET", QStringLiteral("/api/playlists/history?limit=1"), demo).json()[QStringLiteral("tracks")].toArray().size(), qsizetype(1));
        QCOMPARE(m_dev.send("GET", history, mia).json()[QStringLiteral("tracks")].toArray().size(), miaBefore);
    }
};

// This main sets up a core application without a GUI, so no display is needed. The moc file is
// included below because the Q_OBJECT class lives in a .cpp file.
QTEST_GUILESS_MAIN(PlaylistRoutesTest)
#include "test_playlist_routes.moc"
