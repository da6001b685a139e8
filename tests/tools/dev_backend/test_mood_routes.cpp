// The development backend's mood mixes and the saving of a mix as a
// playlist, served on loopback and driven over HTTP.
#include "dev_routes_fixture.h"

#include <QtTest>

// Posts weather and activity requests, reads a time capsule and saves tracks as a playlist,
// checking the JSON that comes back. The mixes are asked for without an account; saving needs one
// and is the only part that changes the backend. Most tests are driven by rows from the _data slot
// of the same name. The checks look at ranges, counts and order, so the sample songs can change as
// long as these still hold.
class MoodRoutesTest : public QObject {
    Q_OBJECT
private:
    using Reply = DevRoutesFixture::Reply;
    DevRoutesFixture m_dev;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dev.start()); }

    void weatherFollowsTheLatitude_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("warm");
        QTest::newRow("Lagos") << 6.52 << "Warm Sky Mix" << true;
        // A negative latitude must count by its distance from the equator: 23.55 degrees south is
        // as warm as the north would be. The rows leave the exact limit open, somewhere between
        // 23.55 and 51.51.
        QTest::newRow("São Paulo, south") << -23.55 << "Warm Sky Mix" << true;
        QTest::newRow("London") << 51.51 << "Cool Sky Mix" << false;
    }
    void weatherFollowsTheLatitude()
    {
        QFETCH(double, lat);
        QFETCH(QString, title);
        QFETCH(bool, warm);
        const QJsonObject body{{"lat", lat}, {"lon", 3.38}, {"limit", 24}};
        const Reply reply = m_dev.send("POST", QStringLiteral("/api/mood/weather"), {}, QJsonDocument(body).toJson());
        QCOMPARE(reply.status, 200);
        const QJsonObject json = reply.json().toObject();
        QCOMPARE(json["mix"]["title"].toString(), title);
        QVERIFY(!json["mix"]["blurb"].toString().isEmpty());
        QVERIFY(json["weather"]["temp_c"].isDouble());
        // Comparing with the flag tests both ways at once: a warm row needs at least 20 degrees
        // and a cool row needs less.
        QCOMPARE(json["weather"]["temp_c"].toDouble() >= 20, warm);
        QVERIFY(!json["weather"]["mood"].toString().isEmpty());
        const QJsonArray tracks = json["tracks"].toArray();
        // Exactly the number asked for in the body, not just at most that many.
        QCOMPARE(tracks.size(), qsizetype(24));
        QVERIFY(!tracks.at(0)["audio_url"].toString().isEmpty());
        // Warm weather starts quicker than cool weather.
        QCOMPARE(tracks.at(0)["bpm"].toInt() >= 120, warm);
    }

    void activityKeepsTheWindow_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<bool>("inWindow"); // every track lies inside the window
        // The window reaches 10 either side of the tempo, so 120 gives 110 to 130. Without a tempo
        // the activity brings its own: 110 for walking, 70 for resting and 160 for running.
        QTest::newRow("asked tempo") << QByteArray(R"({"activity":"walking","limit":24,"bpm":120})") << 110 << 130 << true;
        QTest::newRow("walking's own") << QByteArray(R"({"activity":"walking"})") << 100 << 120 << true;
        QTest::newRow("resting's own") << QByteArray(R"({"activity":"resting","limit":3})") << 60 << 80 << true;
        // No sample song lies between 150 and 170, yet the mix must not be empty. The false flag
        // demands that every track returned is outside the window.
        QTest::newRow("a tempo no song keeps") << QByteArray(R"({"activity":"running"})") << 150 << 170 << false;
    }
    void activityKeepsTheWindow()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(bool, inWindow);
        const Reply reply = m_dev.send("POST", QStringLiteral("/api/mood/activity"), {}, body);
        QCOMPARE(reply.status, 200);
        const QJsonObject json = reply.json().toObject();
        QCOMPARE(json["bpm_window"]["min"].toInt(), min);
        QCOMPARE(json["bpm_window"]["max"].toInt(), max);
        // The middle of the window is the tempo aimed at, and the title must name it: (110 + 130)
        // / 2 is 120.
        QVERIFY(json["mix"]["title"].toString().contains(QString::number((min + max) / 2)));
        const QJsonArray tracks = json["tracks"].toArray();
        // An empty list would let the loop below pass without testing a single track.
        QVERIFY(!tracks.isEmpty());
        // Rows without a limit fall back to 24. Only an upper bound is checked, since a window may
        // hold fewer songs than that.
        const int limit = QJsonDocument::fromJson(body).object().value("limit").toInt(24);
        QVERIFY(tracks.size() <= limit);
        for (const QJsonValue &t : tracks)
            QCOMPARE(t["bpm"].toInt() >= min && t["bpm"].toInt() <= max, inWindow);
    }

    void badBodiesAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // A body that is not a JSON object gives 400; an object with a value of the wrong type or
        // out of range gives 422. Keep the two apart when adding rows.
        QTest::newRow("weather, not an object") << "/api/mood/weather" << QByteArray("[1]") << 400;
        // Latitude ends at 90, so 91 is the first whole number past it.
        QTest::newRow("weather, latitude off the globe") << "/api/mood/weather" << QByteArray(R"({"lat":91,"lon":0})") << 422;
        QTest::newRow("weather, text for a number") << "/api/mood/weather" << QByteArray(R"({"lat":"1","lon":0})") << 422;
        QTest::newRow("activity, unknown") << "/api/mood/activity" << QByteArray(R"({"activity":"dancing"})") << 422;
        QTest::newRow("activity, tempo not whole") << "/api/mood/activity" << QByteArray(R"({"activity":"running","bpm":12.5})") << 422;
        QTest::newRow("activity, limit zero") << "/api/mood/activity" << QByteArray(R"({"activity":"running","limit":0})") << 422;
    }
    void badBodiesAreRefused()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const Reply reply = m_dev.send("POST", path, {}, body);
        QCOMPARE(reply.status, status);
        // The detail must be a string; a list or an object there would read as empty and fail.
        QVERIFY(!reply.json()["detail"].toString().isEmpty());
    }

    void capsuleLooksBack()
    {
        const Reply reply = m_dev.send("GET", QStringLiteral("/api/mood/time-capsule?years=5&limit=30"));
        QCOMPARE(reply.status, 200);
        const QJsonObject json = reply.json().toObject();
        // The label has to name the current UTC year less the years in the query, so in 2030 a
        // value of 5 would ask for 2025.
        const int year = QDateTime::currentDateTimeUtc().date().year() - 5;
        QVERIFY(json["label"].toString().contains(QString::number(year)));
        QVERIFY(!json["blurb"].toString().isEmpty());
        QCOMPARE(json["tracks"].toArray().size(), qsizetype(30));
        // The years can be left out, and the limit still holds.
        QCOMPARE(m_dev.send("GET", QStringLiteral("/api/mood/time-capsule?limit=2")).json()["tracks"].toArray().size(), qsizetype(2));
    }

    void savingMakesAPlaylistOfTheAccount()
    {
        const QString save = QStringLiteral("/api/mood/time-capsule/save");
        QCOMPARE(m_dev.send("POST", save, {}, R"({"track_ids":[3,1]})").status, 401);

        const QByteArray demo = m_dev.signIn(QStringLiteral("demo@calimora.test"));
        const QByteArray mia = m_dev.signIn(QStringLiteral("mia@calimora.test"));
        QVERIFY(!demo.isEmpty());
        // Counted before the refused saves, so finding just one more playlist at the end also
        // proves that none of those left anything behind.
        const qsizetype before = m_dev.send("GET", QStringLiteral("/api/playlists?lite=true"), demo).json().toArray().size();
        const qsizetype theirs = m_dev.send("GET", QStringLiteral("/api/playlists?lite=true"), mia).json().toArray().size();
        // In turn: no tracks, text among the ids, an id the catalogue lacks, a fraction, and a
        // body that is not JSON.
        for (const QByteArray &bad : {QByteArray(R"({"track_ids":[]})"), QByteArray(R"({"track_ids":[1,"2"]})"),
                                      QByteArray(R"({"track_ids":[999999]})"), QByteArray(R"({"track_ids":[1.5]})"),
                                      QByteArray("nope")}) {
            const Reply refused = m_dev.send("POST", save, demo, bad);
            // Either status will do here; what matters is that the save is refused.
            QVERIFY2(refused.status == 400 || refused.status == 422, bad.constData());
        }

        // Track 3 is listed twice. The playlist keeps its first place and drops the repeat, so 3,
        // 1, 3, 2 is stored as 3, 1, 2.
        const Reply saved = m_dev.send("POST", save, demo, R"({"track_ids":[3,1,3,2]})");
        QCOMPARE(saved.status, 201);
        const QString title = saved.json()["title"].toString();
        QVERIFY(title.startsWith(QStringLiteral("Mood mix")));
        const qint64 id = saved.json()["id"].toInteger();
        const QJsonArray lite = m_dev.send("GET", QStringLiteral("/api/playlists?lite=true"), demo).json().toArray();
        QCOMPARE(lite.size(), before + 1);
        // The new playlist goes to the end of the list, under the title the save reported.
        QCOMPARE(lite.last()["title"].toString(), title);
        const QJsonObject full = m_dev.send("GET", QStringLiteral("/api/playlists/%1").arg(id), demo).json().toObject();
        QCOMPARE(DevRoutesFixture::idsOf(full["tracks"].toArray()), (QList<qint64>{3, 1, 2}));
        // The other account's count is unchanged, so the playlist belongs to demo alone.
        QCOMPARE(m_dev.send("GET", QStringLiteral("/api/playlists?lite=true"), mia).json().toArray().size(), theirs);
    }
};

// These tests touch no images or windows, so a plain QCoreApplication is enough.
QTEST_GUILESS_MAIN(MoodRoutesTest)
#include "test_mood_routes.moc"
