// The development backend's privacy flags and account overview, served on
// loopback and driven over HTTP.
#include "dev_routes_fixture.h"

#include <QtTest>

// Reads and saves an account's three privacy flags over HTTP and checks how they shape the account
// overview. The tests share one running backend, and the flags they save stay there for later
// tests. They run in the order they are declared: the overview test counts on the second account
// still having its listening report on, which holds because the earlier tests only read that
// account's flags. It then turns the report off itself.
class ProfileRoutesTest : public QObject {
    Q_OBJECT
private:
    using Reply = DevRoutesFixture::Reply;
    DevRoutesFixture m_dev;

    // Builds the body for a save. The tests also parse it back into an object for the expected
    // reply, so key order and spacing do not matter in the comparisons.
    static QByteArray flags(bool publicProfile, bool shareActivity, bool listenReport)
    {
        return QJsonDocument(QJsonObject{{"public_profile", publicProfile},
                                         {"share_activity", shareActivity},
                                         {"listen_report", listenReport}})
            .toJson(QJsonDocument::Compact);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dev.start()); }

    void everyRouteWantsAnAccount_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("privacy") << QByteArray("GET") << "/api/me/privacy";
        QTest::newRow("privacy saved") << QByteArray("PUT") << "/api/me/privacy";
        QTest::newRow("overview") << QByteArray("GET") << "/api/me/overview";
    }
    void everyRouteWantsAnAccount()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // The body for PUT is complete and valid, so a 401 can only be about the account.
        const QByteArray body = method == "PUT" ? flags(false, false, false) : QByteArray();
        QCOMPARE(m_dev.send(method, path, {}, body).status, 401);
        // A token the server never issued is refused just like a missing one.
        QCOMPARE(m_dev.send(method, path, "never-handed-out", body).status, 401);
    }

    void flagsAreKeptPerAccount()
    {
        const QByteArray demo = m_dev.signIn("demo");
        const QByteArray mia = m_dev.signIn("mia");
        QVERIFY(!demo.isEmpty() && !mia.isEmpty());
        // All on at first.
        QCOMPARE(m_dev.send("GET", "/api/me/privacy", demo).json().toObject(),
                 QJsonDocument::fromJson(flags(true, true, true)).object());

        // Only the middle flag differs from the starting values. The reply to the save and a fresh
        // read must both show it, so the new value is really stored and not just echoed.
        const Reply saved = m_dev.send("PUT", "/api/me/privacy", demo, flags(true, false, true));
        QCOMPARE(saved.status, 200);
        QCOMPARE(saved.json().toObject(), QJsonDocument::fromJson(flags(true, false, true)).object());
        QCOMPARE(m_dev.send("GET", "/api/me/privacy", demo).json().toObject(), saved.json().toObject());
        // Another account's flags are its own.
        QCOMPARE(m_dev.send("GET", "/api/me/privacy", mia).json()["share_activity"], QJsonValue(true));
    }

    // Values that could be read as true or false, such as "false" or 0, are refused and not
    // converted. The null row also holds one valid flag, and the body as a whole is still refused.
    void onlyBooleansAreTaken_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("text") << QByteArray("{\"public_profile\":\"false\"}");
        QTest::newRow("number") << QByteArray("{\"listen_report\":0}");
        QTest::newRow("null") << QByteArray("{\"share_activity\":null,\"public_profile\":false}");
        QTest::newRow("not an object") << QByteArray("[false,false,false]");
    }
    void onlyBooleansAreTaken()
    {
        QFETCH(QByteArray, body);
        const QByteArray token = m_dev.signIn("liwei");
        QVERIFY(!token.isEmpty());
        // Each row first saves a known mix, so the check at the end does not depend on the
        // starting values or on the row before.
        QCOMPARE(m_dev.send("PUT", "/api/me/privacy", token, flags(false, true, false)).status, 200);
        QCOMPARE(m_dev.send("PUT", "/api/me/privacy", token, body).status, 422);
        // Nothing of a refused body was stored.
        QCOMPARE(m_dev.send("GET", "/api/me/privacy", token).json().toObject(),
                 QJsonDocument::fromJson(flags(false, true, false)).object());
    }

    void overviewFollowsTheReportFlag()
    {
        const QByteArray token = m_dev.signIn("mia");
        QVERIFY(!token.isEmpty());
        const Reply reply = m_dev.send("GET", "/api/me/overview", token);
        QCOMPARE(reply.status, 200);
        const QJsonObject overview = reply.json().toObject();
        // isDouble() holds for any JSON number, zero included, but fails for a missing counter or
        // one sent as text.
        for (const char *counter : {"following", "followers", "likes_received"})
            QVERIFY2(overview["social"][QLatin1String(counter)].isDouble(), counter);
        QVERIFY(!overview["summary"].toString().isEmpty());
        QCOMPARE(overview["listen"]["enabled"], QJsonValue(true));
        QVERIFY(overview["listen"]["total"]["label"].toString().endsWith(" h"));
        QVERIFY(overview["listen"]["week"]["label"].toString().endsWith(" h"));
        QVERIFY(overview["listen"]["plays"].toInt() > 0);
        // The same figures on each request.
        QCOMPARE(m_dev.send("GET", "/api/me/overview", token).json().toObject(), overview);

        // Only the third flag is off, and it alone has to switch the listening part of the
        // overview to disabled. The account stays that way, so a test added after this one would
        // find the report off.
        QCOMPARE(m_dev.send("PUT", "/api/me/privacy", token, flags(true, true, false)).status, 200);
        QCOMPARE(m_dev.send("GET", "/api/me/overview", token).json()["listen"]["enabled"], QJsonValue(false));
    }
};

QTEST_MAIN(ProfileRoutesTest)
#include "test_profile_routes.moc"
