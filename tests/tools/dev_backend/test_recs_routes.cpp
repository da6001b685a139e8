// The development backend's recommendations, daily pick and taste profile,
// served on loopback and driven over HTTP.
#include "dev_routes_fixture.h"

#include <QtTest>

// Requests the home recommendations, the daily pick and the taste profile over HTTP and checks
// that the lists can be shown and played. Home and the daily pick are asked for without signing
// in, while the taste profile needs an account. The last test records plays through the play route
// and reads them back in the profile, so it changes the shared backend and compares against a
// value taken beforehand.
class RecsRoutesTest : public QObject {
    Q_OBJECT
private:
    using Reply = DevRoutesFixture::Reply;
    DevRoutesFixture m_dev;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dev.start()); }

    void homeHoldsPlayableListsWithCovers()
    {
        const Reply reply = m_dev.send("GET", QStringLiteral("/api/recs/home"));
        QCOMPARE(reply.status, 200);
        const QJsonObject home = reply.json().toObject();
        const QJsonArray mixes = home[QStringLiteral("mixes")].toArray();
        QVERIFY(mixes.size() >= 3);
        // These two collect over all mixes: at least one must have a title in both languages, and
        // at least one must lack a cover. It need not be the same mix.
        bool bilingual = false;
        bool withoutCover = false;
        for (const QJsonValue &m : mixes) {
            bilingual |= m[QStringLiteral("title")].isString() && m[QStringLiteral("title_en")].isString();
            // The key itself has to be absent. A cover_url that is present but empty would not
            // count.
            withoutCover |= !m.toObject().contains(QStringLiteral("cover_url"));
            QVERIFY(!m[QStringLiteral("tracks")].toArray().isEmpty());
        }
        QVERIFY(bilingual);
        QVERIFY(withoutCover);
        const QJsonArray artists = home[QStringLiteral("artists")].toArray();
        QVERIFY(!artists.isEmpty());
        QVERIFY(!artists.at(0)[QStringLiteral("name")].toString().isEmpty());
        QVERIFY(!artists.at(0)[QStringLiteral("reason")].toString().isEmpty());
        QVERIFY(!home[QStringLiteral("themes")].toArray().isEmpty());

        const QJsonObject charts = home[QStringLiteral("charts")].toObject();
        // Kept as plain C strings so that QVERIFY2 can name the chart that failed.
        for (const char *key : {"global", "rising", "songbook", "shared"}) {
            const QJsonArray list = charts[QLatin1String(key)].toArray();
            QVERIFY2(!list.isEmpty(), key);
            for (const QJsonValue &t : list) {
                QVERIFY(!t[QStringLiteral("audio_url")].toString().isEmpty());
                QVERIFY(!t[QStringLiteral("cover_url")].toString().isEmpty());
            }
        }
        // The global chart is the most played first.
        const QJsonArray global = charts[QStringLiteral("global")].toArray();
        // Equal counts are allowed, and only the first two places are compared.
        QVERIFY(global.at(0)[QStringLiteral("play_count")].toInteger() >= global.at(1)[QStringLiteral("play_count")].toInteger());
    }

    // Only zh gives Chinese text. A missing locale and an unknown one both fall back to the other
    // language, and the last row shows that odd characters in the value still get a normal 200
    // reply.
    void dailyBlurbFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("en") << QStringLiteral("?locale=en") << false;
        QTest::newRow("zh") << QStringLiteral("?locale=zh") << true;
        QTest::newRow("none") << QString() << false;
        QTest::newRow("odd text") << QStringLiteral("?locale=%27%3B%20DROP%20TABLE") << false;
    }
    void dailyBlurbFollowsTheLanguage()
    {
        QFETCH(QString, query);
        QFETCH(bool, chinese);
        const Reply reply = m_dev.send("GET", QStringLiteral("/api/ai/daily") + query);
        QCOMPARE(reply.status, 200);
        const QString blurb = reply.json()[QStringLiteral("blurb")].toString();
        QVERIFY(!blurb.isEmpty());
        // One Chinese character serves as the marker: it has to be in the blurb for zh and must be
        // missing in every other row.
        QCOMPARE(blurb.contains(QChar(0x4eca)), chinese);
        const QJsonArray tracks = reply.json()[QStringLiteral("tracks")].toArray();
        QVERIFY(tracks.size() >= 5);
        QVERIFY(!tracks.at(0)[QStringLiteral("audio_url")].toString().isEmpty());
    }

    // A missing token and an unknown one must get the same status and the same text.
    void dnaNeedsAnAccount_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("no token") << QByteArray();
        QTest::newRow("unknown token") << QByteArray("not-a-token");
    }
    void dnaNeedsAnAccount()
    {
        QFETCH(QByteArray, token);
        const Reply reply = m_dev.send("GET", QStringLiteral("/api/ai/dna"), token);
        QCOMPARE(reply.status, 401);
        QCOMPARE(reply.json()[QStringLiteral("detail")].toString(), QStringLiteral("Not signed in"));
    }

    void dnaFollowsTheAccountsPlays()
    {
        const QByteArray token = m_dev.signIn(QStringLiteral("liwei"));
        QVERIFY(!token.isEmpty());
        // The account may have plays already, so the sample size is read first and the later check
        // is relative: with n plays before, it expects n + 5.
        const QJsonObject before = m_dev.send("GET", QStringLiteral("/api/ai/dna"), token).json()[QStringLiteral("dna")].toObject();
        const qint64 sampled = before[QStringLiteral("plays_sampled")].toInteger();
        // Five plays of one fast funk track.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(m_dev.send("POST", QStringLiteral("/api/play/action"), token, R"({"action":"play","track_id":41})").status, 200);
        const Reply reply = m_dev.send("GET", QStringLiteral("/api/ai/dna"), token);
        QCOMPARE(reply.status, 200);
        const QJsonObject dna = reply.json()[QStringLiteral("dna")].toObject();
        QCOMPARE(dna[QStringLiteral("plays_sampled")].toInteger(), sampled + 5);
        QVERIFY(!dna[QStringLiteral("label")].toString().isEmpty());
        QVERIFY(dna[QStringLiteral("avg_bpm")].toDouble() > 60);
        const QJsonObject axes = dna[QStringLiteral("axes")].toObject();
        for (const char *axis : {"energy", "variety", "loyalty", "discovery"}) {
            // The default of -1 lies outside the range, so a missing axis fails the check below
            // and does not pass as 0.
            const double v = axes[QLatin1String(axis)].toDouble(-1);
            QVERIFY2(v >= 0 && v <= 1, axis);
        }
        const QJsonArray genres = dna[QStringLiteral("top_genres")].toArray();
        QVERIFY(!genres.isEmpty());
        // The list is cut at four genres, so the five plays must weigh enough to bring funk among
        // them.
        QVERIFY(genres.size() <= 4);
        bool funk = false;
        for (const QJsonValue &g : genres) {
            funk |= g[QStringLiteral("genre")].toString() == QLatin1String("funk");
            // A genre without any weight should not be listed at all.
            QVERIFY(g[QStringLiteral("weight")].toDouble() > 0);
        }
        QVERIFY(funk);
    }
};

// Runs without a GUI, as these tests only need an event loop and the network.
QTEST_GUILESS_MAIN(RecsRoutesTest)
#include "test_recs_routes.moc"
