// The development backend's friends, friend requests and public profiles,
// served on loopback and driven over HTTP. The friendship graph lives for
// the whole run, so the steps below follow one another.
#include "dev_routes_fixture.h"

#include <QtTest>

// Signs in three sample accounts once, then drives the friends and profile routes through the
// shared fixture and checks status codes and JSON. Qt Test runs the slots in the order they are
// declared, and they all talk to the same backend. The refused calls without an account come
// first, then one long test that changes the graph, then refusals that count on demo and mia still
// being friends. Slots ending in _data only supply rows to the slot of the same name.
class FriendsRoutesTest : public QObject {
    Q_OBJECT
private:
    using Reply = DevRoutesFixture::Reply;
    DevRoutesFixture m_dev;
    // Tokens handed out by signIn, set once in initTestCase and passed to send to choose who is
    // asking. They must not be empty, because an empty token is how the tests call without an
    // account.
    QByteArray m_demo, m_mia, m_li;

    static QByteArray nameBody(const QString &name)
    {
        return QJsonDocument(QJsonObject{{"username", name}}).toJson(QJsonDocument::Compact);
    }
    // Keeps the order of the reply, as the callers compare whole lists. An error reply is a JSON
    // object, so toArray gives an empty list and the comparison fails instead of crashing.
    static QStringList names(const QJsonValue &list)
    {
        QStringList out;
        for (const QJsonValue &v : list.toArray())
            out.append(v[QStringLiteral("username")].toString());
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // When a check fails here, Qt Test runs none of the test slots, so they can take a running
        // server and three tokens for granted.
        QVERIFY(m_dev.start());
        m_demo = m_dev.signIn(QStringLiteral("demo"));
        m_mia = m_dev.signIn(QStringLiteral("mia"));
        m_li = m_dev.signIn(QStringLiteral("liwei"));
        QVERIFY(!m_demo.isEmpty() && !m_mia.isEmpty() && !m_li.isEmpty());
    }

    void everyRouteWantsAnAccount_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("friends") << QByteArray("GET") << "/api/friends";
        QTest::newRow("pending") << QByteArray("GET") << "/api/friends/pending";
        QTest::newRow("request") << QByteArray("POST") << "/api/friends/request";
        QTest::newRow("accept") << QByteArray("POST") << "/api/friends/demo/accept";
        QTest::newRow("profile") << QByteArray("GET") << "/api/users/mia";
    }
    void everyRouteWantsAnAccount()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // Of the rows, only the friend request path ends in "request". It gets a well-formed body,
        // so a 401 comes from the missing account and not from a bad body.
        const QByteArray body = path.endsWith("request") ? nameBody("mia") : QByteArray();
        QCOMPARE(m_dev.send(method, path, {}, body).status, 401);
        // A made-up token must be refused just like no token at all.
        QCOMPARE(m_dev.send(method, path, "never-handed-out", body).status, 401);
    }

    void theSampleGraphRequestsAndAnswers()
    {
        // demo and mia are friends; liwei has asked demo.
        QCOMPARE(names(m_dev.send("GET", "/api/friends", m_demo).json()), QStringList{"mia"});
        const QJsonArray incoming = m_dev.send("GET", "/api/friends/pending", m_demo).json().toArray();
        QCOMPARE(incoming.size(), 1);
        // The whole object is compared, so a missing, extra or changed field fails here, not only
        // a wrong name.
        QCOMPARE(incoming.at(0).toObject(),
                 (QJsonObject{{"username", "liwei"}, {"display_name", "Li Wei"}, {"status", "incoming"}}));
        // The same request read from the other side: liwei's list names demo, and only the status
        // tells the two directions apart.
        const QJsonArray outgoing = m_dev.send("GET", "/api/friends/pending", m_li).json().toArray();
        QCOMPARE(outgoing.size(), 1);
        QCOMPARE(outgoing.at(0)[QStringLiteral("username")].toString(), QStringLiteral("demo"));
        QCOMPARE(outgoing.at(0)[QStringLiteral("status")].toString(), QStringLiteral("outgoing"));

        // Profiles as each side sees them.
        const QJsonObject liAsSeen = m_dev.send("GET", "/api/users/liwei", m_demo).json().toObject();
        QCOMPARE(liAsSeen["private"].toBool(), true);
        QCOMPARE(liAsSeen["is_friend"].toBool(), false);
        // Null although liwei has asked demo: the field tells of the viewer's own request, which
        // is why liwei sees "pending" on demo's profile below. A missing key would be undefined,
        // not null, so the field has to be present.
        QVERIFY(liAsSeen["request_status"].isNull());
        QVERIFY(liAsSeen["avatar_url"].isNull());
        QCOMPARE(m_dev.send("GET", "/api/users/demo", m_li).json()["request_status"].toString(), QStringLiteral("pending"));
        const QJsonObject own = m_dev.send("GET", "/api/users/demo", m_demo).json().toObject();
        QCOMPARE(own["is_self"].toBool(), true);
        const QJsonObject miaAsSeen = m_dev.send("GET", "/api/users/mia", m_demo).json().toObject();
        QCOMPARE(miaAsSeen["is_friend"].toBool(), true);
        QCOMPARE(miaAsSeen["private"].toBool(), false);
        QCOMPARE(miaAsSeen["display_name"].toString(), QStringLiteral("Mia Rose"));
        QVERIFY(!miaAsSeen["bio"].toString().isEmpty());

        // The name in the path is decoded ("%77" is "w").
        QCOMPARE(m_dev.send("POST", "/api/friends/li%77ei/accept", m_demo).status, 200);
        QCOMPARE(names(m_dev.send("GET", "/api/friends", m_demo).json()), (QStringList{"mia", "liwei"}));
        QVERIFY(m_dev.send("GET", "/api/friends/pending", m_demo).json().toArray().isEmpty());
        QCOMPARE(m_dev.send("POST", "/api/friends/liwei/accept", m_demo).status, 404);

        // mia asks liwei; liwei asking back makes them friends.
        Reply asked = m_dev.send("POST", "/api/friends/request", m_mia, nameBody("liwei"));
        QCOMPARE(asked.json()["status"].toString(), QStringLiteral("pending"));
        // The open request from mia is what turns this one into an acceptance, so the two sends
        // cannot be swapped without also swapping the names.
        Reply back = m_dev.send("POST", "/api/friends/request", m_li, nameBody("mia"));
        QCOMPARE(back.json()["status"].toString(), QStringLiteral("accepted"));
        QVERIFY(names(m_dev.send("GET", "/api/friends", m_mia).json()).contains("liwei"));

        // Asking a friend again changes nothing.
        QCOMPARE(m_dev.send("POST", "/api/friends/request", m_demo, nameBody("mia")).json()["status"].toString(),
                 QStringLiteral("already_friends"));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown user") << QByteArray("POST") << "/api/friends/request" << nameBody("ghost") << 404;
        QTest::newRow("oneself") << QByteArray("POST") << "/api/friends/request" << nameBody("demo") << 400;
        // demo and mia are already friends, so there is no open request to decline.
        QTest::newRow("no request to answer") << QByteArray("POST") << "/api/friends/mia/decline" << QByteArray() << 404;
        // "%2F" decodes to a slash, giving "li/wei". That must be looked up as no user's name and
        // must not reach liwei; the profile row below does the same with mia.
        QTest::newRow("a slash in the name") << QByteArray("POST") << "/api/friends/li%2Fwei/accept" << QByteArray() << 404;
        QTest::newRow("unknown profile") << QByteArray("GET") << "/api/users/ghost" << QByteArray() << 404;
        QTest::newRow("encoded slash profile") << QByteArray("GET") << "/api/users/mia%2Fx" << QByteArray() << 404;
    }
    void refusals()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // Each row is sent as demo, which is what makes the "oneself" row a request to oneself.
        const Reply reply = m_dev.send(method, path, m_demo, body);
        QCOMPARE(reply.status, status);
        // A bare status is not enough: the refusal must carry a text under "detail".
        QVERIFY(!reply.json()["detail"].toString().isEmpty());
    }
};

QTEST_MAIN(FriendsRoutesTest)
#include "test_friends_routes.moc"
