// The development backend's recommendations, daily pick and taste profile,
// served on loopback and driven over HTTP.
#include "dev_catalogue.h"
#include "dev_routes.h"
#include "fake_backend.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

namespace {
struct Reply {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
    QJsonValue json() const
    {
        const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]");
        return doc.array().at(0);
    }
};
} // namespace

class RecsRoutesTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<DevCatalogue> m_catalogue;
    std::unique_ptr<FakeBackend> m_backend;
    QNetworkAccessManager m_net;

    Reply send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &token = {}, const QByteArray &body = {})
    {
        QNetworkRequest request(QUrl(m_backend->baseUrl() + pathAndQuery));
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token);
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply *reply = m_net.sendCustomRequest(request, method, body);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        Reply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.contentType = reply->rawHeader("Content-Type");
        out.body = reply->readAll();
        reply->deleteLater();
        return out;
    }

    QByteArray signIn(const QString &login)
    {
        const QJsonObject credentials{{QStringLiteral("username"), login},
                                      {QStringLiteral("password"), qEnvironmentVariable("CLM_DEV_DEMO_PASSWORD", QStringLiteral("demo-password-1"))}};
        const Reply reply = send("POST", QStringLiteral("/api/auth/login"), {}, QJsonDocument(credentials).toJson());
        return reply.json()[QStringLiteral("access_token")].toString().toLatin1();
    }

    static QList<qint64> idsOf(const QJsonArray &list)
    {
        QList<qint64> ids;
        for (const QJsonValue &v : list)
            ids.append(v[QStringLiteral("id")].toInteger());
        return ids;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_backend = std::make_unique<FakeBackend>();
        QVERIFY(m_backend->start() != 0);
        m_catalogue = std::make_unique<DevCatalogue>(m_dir.path(), m_backend->baseUrl());
        DevRoutes::installAll(*m_backend, *m_catalogue);
    }

    void homeHoldsPlayableListsWithCovers()
    {
        const Reply reply = send("GET", QStringLiteral("/api/recs/home"));
        QCOMPARE(reply.status, 200);
        const QJsonObject home = reply.json().toObject();
        const QJsonArray mixes = home[QStringLiteral("mixes")].toArray();
        QVERIFY(mixes.size() >= 3);
        bool bilingual = false;
        bool withoutCover = false;
        for (const QJsonValue &m : mixes) {
            bilingual |= m[QStringLiteral("title")].isString() && m[QStringLiteral("title_en")].isString();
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
        QVERIFY(global.at(0)[QStringLiteral("play_count")].toInteger() >= global.at(1)[QStringLiteral("play_count")].toInteger());
    }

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
        const Reply reply = send("GET", QStringLiteral("/api/ai/daily") + query);
        QCOMPARE(reply.status, 200);
        const QString blurb = reply.json()[QStringLiteral("blurb")].toString();
        QVERIFY(!blurb.isEmpty());
        QCOMPARE(blurb.contains(QChar(0x4eca)), chinese);
        const QJsonArray tracks = reply.json()[QStringLiteral("tracks")].toArray();
        QVERIFY(tracks.size() >= 5);
        QVERIFY(!tracks.at(0)[QStringLiteral("audio_url")].toString().isEmpty());
    }

    void dnaNeedsAnAccount_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::newRow("no token") << QByteArray();
        QTest::newRow("unknown token") << QByteArray("not-a-token");
    }
    void dnaNeedsAnAccount()
    {
        QFETCH(QByteArray, token);
        const Reply reply = send("GET", QStringLiteral("/api/ai/dna"), token);
        QCOMPARE(reply.status, 401);
        QCOMPARE(reply.json()[QStringLiteral("detail")].toString(), QStringLiteral("Not signed in"));
    }

    void dnaFollowsTheAccountsPlays()
    {
        const QByteArray token = signIn(QStringLiteral("liwei"));
        QVERIFY(!token.isEmpty());
        const QJsonObject before = send("GET", QStringLiteral("/api/ai/dna"), token).json()[QStringLiteral("dna")].toObject();
        const qint64 sampled = before[QStringLiteral("plays_sampled")].toInteger();
        // Five plays of one fast funk track.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(send("POST", QStringLiteral("/api/play/action"), token, R"({"action":"play","track_id":41})").status, 200);
        const Reply reply = send("GET", QStringLiteral("/api/ai/dna"), token);
        QCOMPARE(reply.status, 200);
        const QJsonObject dna = reply.json()[QStringLiteral("dna")].toObject();
        QCOMPARE(dna[QStringLiteral("plays_sampled")].toInteger(), sampled + 5);
        QVERIFY(!dna[QStringLiteral("label")].toString().isEmpty());
        QVERIFY(dna[QStringLiteral("avg_bpm")].toDouble() > 60);
        const QJsonObject axes = dna[QStringLiteral("axes")].toObject();
        for (const char *axis : {"energy", "variety", "loyalty", "discovery"}) {
            const double v = axes[QLatin1String(axis)].toDouble(-1);
            QVERIFY2(v >= 0 && v <= 1, axis);
        }
        const QJsonArray genres = dna[QStringLiteral("top_genres")].toArray();
        QVERIFY(!genres.isEmpty());
        QVERIFY(genres.size() <= 4);
        bool funk = false;
        for (const QJsonValue &g : genres) {
            funk |= g[QStringLiteral("genre")].toString() == QLatin1String("funk");
            QVERIFY(g[QStringLiteral("weight")].toDouble() > 0);
        }
        QVERIFY(funk);
    }
};

QTEST_GUILESS_MAIN(RecsRoutesTest)
#include "test_recs_routes.moc"
