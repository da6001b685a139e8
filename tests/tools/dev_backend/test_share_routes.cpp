// The development backend's direct shares: only to friends, only of
// catalogue items, listed newest first in the recipient's inbox.
#include "dev_routes_fixture.h"

#include <QtTest>

// Posts shares and reads inboxes over HTTP against one backend that initTestCase starts and where
// it signs in two accounts. The slots share those tokens and also the shares the backend has
// stored, and Qt Test runs them in the order they are declared. The exact inbox sizes rest on that
// order: nothing may send mia a share before the friend test, which leaves two in her inbox. The
// refusals come later and so compare sizes instead of expecting a fixed number.
class ShareRoutesTest : public QObject {
    Q_OBJECT
private:
    using Reply = DevRoutesFixture::Reply;
    DevRoutesFixture m_dev;
    QByteArray m_demo;
    QByteArray m_mia;

    Reply share(const QByteArray &token, const QJsonObject &body)
    {
        return m_dev.send("POST", QStringLiteral("/api/shares"), token, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    // The ids and the message are QJsonValue so that a test can send an explicit JSON null or a
    // value of the wrong type.
    static QJsonObject body(const QString &to, const QJsonValue &album, const QJsonValue &track, const QJsonValue &message)
    {
        return QJsonObject{{"recipient_username", to}, {"album_id", album}, {"track_id", track}, {"message", message}};
    }
    // Any status other than 200 comes back as an empty array, so a failed read looks like an empty
    // inbox.
    QJsonArray inbox(const QByteArray &token)
    {
        const Reply reply = m_dev.send("GET", QStringLiteral("/api/shares/inbox"), token);
        return reply.status == 200 ? reply.json().toArray() : QJsonArray{};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dev.start());
        m_demo = m_dev.signIn(QStringLiteral("demo"));
        m_mia = m_dev.signIn(QStringLiteral("mia"));
        // Without both tokens no later test means anything; a failure here makes Qt Test skip them
        // all.
        QVERIFY(!m_demo.isEmpty() && !m_mia.isEmpty());
    }

    void theSampleInboxHoldsMiasShare()
    {
        const QJsonArray items = inbox(m_demo);
        // last() needs an array with at least one entry.
        QVERIFY(!items.isEmpty());
        // The list is newest first, so the share that was there from the start stays last, however
        // many arrive after it.
        const QJsonObject seeded = items.last().toObject();
        QCOMPARE(seeded["sharer_username"].toString(), QStringLiteral("mia"));
        const qint64 track = seeded["track_id"].toInteger();
        QCOMPARE(seeded["track_title"].toString(), m_dev.catalogue().track(track)["title"].toString());
        QVERIFY(!seeded["message"].toString().isEmpty());
    }

    void aShareToAFriendReachesTheirInboxFirst()
    {
        const QJsonObject track = m_dev.catalogue().tracks().at(1).toObject();
        const QJsonObject album = m_dev.catalogue().albums().first().toObject();
        QCOMPARE(share(m_demo, body("mia", QJsonValue::Null, track["id"], "for you")).status, 201);
        // The spaces check that the recipient's name is trimmed before it is looked up. This share
        // is sent second, so it must come out at index 0.
        QCOMPARE(share(m_demo, body(" mia ", album["id"], QJsonValue::Null, QJsonValue::Null)).status, 201);
        const QJsonArray items = inbox(m_mia);
        QCOMPARE(items.size(), qsizetype(2));
        const QJsonObject newest = items.at(0).toObject();
        QCOMPARE(newest["album_title"].toString(), album["title"].toString());
        // isNull() is false for a missing key, so the reply has to carry track_id and message as
        // real nulls.
        QVERIFY(newest["track_id"].isNull());
        QVERIFY(newest["message"].isNull());
        const QJsonObject older = items.at(1).toObject();
        QCOMPARE(older["track_id"].toInteger(), track["id"].toInteger());
        QCOMPARE(older["track_title"].toString(), track["title"].toString());
        QCOMPARE(older["sharer_username"].toString(), QStringLiteral("demo"));
        QCOMPARE(older["message"].toString(), QStringLiteral("for you"));
        // Ids must rise in the order of sending, which here is the track share and then the album
        // share.
        QVERIFY(older["id"].toInteger() < newest["id"].toInteger());
        // The sender's own inbox is unchanged.
        QCOMPARE(inbox(m_demo).size(), qsizetype(1));
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("status");
        QTest::newRow("signed out") << false << QByteArray(R"({"recipient_username":"mia","album_id":null,"track_id":1,"message":null})") << 401;
        // An account that exists but is no friend gives 403, and so does the sender's own name; a
        // name without an account gives 404.
        QTest::newRow("not a friend") << true << QByteArray(R"({"recipient_username":"liwei","album_id":null,"track_id":1,"message":null})") << 403;
        QTest::newRow("oneself") << true << QByteArray(R"({"recipient_username":"demo","album_id":null,"track_id":1,"message":null})") << 403;
        QTest::newRow("unknown user") << true << QByteArray(R"({"recipient_username":"nobody-here","album_id":null,"track_id":1,"message":null})") << 404;
        // An empty name counts as an unknown user (404), not as a malformed body (400).
        QTest::newRow("empty user") << true << QByteArray(R"({"recipient_username":"","album_id":null,"track_id":1,"message":null})") << 404;
        QTest::newRow("no ids") << true << QByteArray(R"({"recipient_username":"mia","album_id":null,"track_id":null,"message":"x"})") << 400;
        QTest::newRow("unknown track") << true << QByteArray(R"({"recipient_username":"mia","album_id":null,"track_id":999999,"message":null})") << 400;
        // An id must be a JSON number; the text "1" is not converted.
        QTest::newRow("id as text") << true << QByteArray(R"({"recipient_username":"mia","album_id":"1","track_id":null,"message":null})") << 400;
        QTest::newRow("not an object") << true << QByteArray(R"([1,2])") << 400;
    }
    void refusals()
    {
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, json);
        QFETCH(int, status);
        const qsizetype before = inbox(m_mia).size();
        // The raw bytes go out without share(), which could not send the array in the last row. An
        // empty token stands for a signed-out caller.
        const Reply reply = m_dev.send("POST", QStringLiteral("/api/shares"), signedIn ? m_demo : QByteArray(), json);
        QCOMPARE(reply.status, status);
        // A refusal must also store nothing, so mia's inbox keeps the size it had before the
        // request.
        QCOMPARE(inbox(m_mia).size(), before);
    }

    // Looks at the status itself, because inbox() would turn the 401 into an empty list.
    void theInboxNeedsASignIn() { QCOMPARE(m_dev.send("GET", QStringLiteral("/api/shares/inbox")).status, 401); }
};

QTEST_MAIN(ShareRoutesTest)
#include "test_share_routes.moc"
