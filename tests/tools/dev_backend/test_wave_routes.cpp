// The development backend's hand-over offers, driven over HTTP: two devices
// of one account, one of another account, signed-out requests.
#include "dev_routes_fixture.h"

#include <QtTest>

namespace {
// Plays through the hand-over of a listening session: one device publishes an offer, other devices
// of the account find it in their inbox, one of them claims it and the publisher stops it. The
// free functions build the session and the request bodies, and the class helpers send them with an
// account's token. Offers stay in the one backend between slots, so a test that counts an inbox
// relies on the earlier tests having stopped theirs.
QByteArray jsonOf(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The same builder makes the session that is published and the one expected back from a claim. The
// queue holds one track, so queue_index 0 points at it.
QJsonObject snapshot(qint64 trackId, const QString &title, qint64 positionMs)
{
    return QJsonObject{{"mode", "queue"},
                       {"track_id", trackId},
                       {"queue", QJsonArray{QJsonObject{{"id", trackId}, {"title", title}, {"artist_name", "Lumen Drift"}}}},
                       {"queue_index", 0},
                       {"position_ms", positionMs},
                       {"is_playing", true}};
}

// The device fields go beside the session's own fields at the top level, not around them. An empty
// session gives a body with the device fields alone.
QJsonObject publishBody(const QString &device, const QJsonObject &session)
{
    QJsonObject body = session;
    body.insert("device_id", device);
    // The name is derived from the id, "dev-a" giving "DEV-A", so a test can tell which name to
    // expect.
    body.insert("device_name", device.toUpper());
    // Long enough to outlast a test. A caller can insert the key again to replace it, as the
    // expiry test does.
    body.insert("ttl_sec", 90);
    return body;
}
} // namespace

class WaveRoutesTest : public QObject {
    Q_OBJECT
private:
    using Reply = DevRoutesFixture::Reply;
    DevRoutesFixture m_dev;
    QByteArray m_demo;
    QByteArray m_mia;

    Reply publish(const QByteArray &token, const QString &device, const QJsonObject &session)
    {
        return m_dev.send("POST", "/api/wave/offer", token, jsonOf(publishBody(device, session)));
    }
    // A reply without "offers", such as a refusal, also reads as an empty list.
    QJsonArray inbox(const QByteArray &token, const QString &device)
    {
        return m_dev.send("GET", "/api/wave/inbox?device_id=" + device, token).json()["offers"].toArray();
    }
    // The reply is not checked here; handsAnOfferOverOnce confirms the effect by asking for the
    // status afterwards.
    void stop(const QByteArray &token, const QString &device)
    {
        m_dev.send("POST", "/api/wave/stop", token, jsonOf(QJsonObject{{"device_id", device}}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dev.start());
        m_demo = m_dev.signIn(QStringLiteral("demo@calimora.test"));
        m_mia = m_dev.signIn(QStringLiteral("mia@calimora.test"));
        QVERIFY(!m_demo.isEmpty() && !m_mia.isEmpty());
    }

    void handsAnOfferOverOnce()
    {
        // The second publish below differs in track, title and position, so anything kept from
        // this one would show in the inbox or the claim.
        const Reply first = publish(m_demo, "dev-a", snapshot(7, "Low Orbit", 1000));
        QCOMPARE(first.status, 200);
        const QString offerId = first.json()["offer_id"].toString();
        const QString beacon = first.json()["beacon"].toString();
        QVERIFY(!offerId.isEmpty() && !beacon.isEmpty());

        // A new publish of the same device replaces its offer and keeps its id.
        const Reply again = publish(m_demo, "dev-a", snapshot(8, "Prism Weather", 2500));
        QCOMPARE(again.json()["offer_id"].toString(), offerId);
        QCOMPARE(again.json()["beacon"].toString(), beacon);

        // The publishing device does not see its own offer; another device of
        // the account does; another account does not.
        QCOMPARE(inbox(m_demo, "dev-a").size(), 0);
        QCOMPARE(inbox(m_mia, "dev-m").size(), 0);
        const QJsonArray offers = inbox(m_demo, "dev-b");
        QCOMPARE(offers.size(), 1);
        QCOMPARE(offers[0]["offer_id"].toString(), offerId);
        QCOMPARE(offers[0]["device_name"].toString(), QString("DEV-A"));
        // The title is sent only inside the queue entry, yet the offer must show it as
        // track_title.
        QCOMPARE(offers[0]["track_title"].toString(), QString("Prism Weather"));
        // No device has reported this offer's beacon yet.
        QCOMPARE(offers[0]["nearby"].toBool(), false);

        // Status before and after the claim; the claim hands over the snapshot.
        QCOMPARE(m_dev.send("GET", "/api/wave/status/" + offerId + "?device_id=dev-a", m_demo).json()["claimed"].toBool(), false);
        const Reply claim = m_dev.send("POST", "/api/wave/claim/" + offerId, m_demo, jsonOf(QJsonObject{{"device_id", "dev-b"}}));
        QCOMPARE(claim.status, 200);
        // Compares the whole object, so device_id, device_name and ttl_sec, which were published
        // along with the session, must not come back in it. The order of the keys does not matter.
        QCOMPARE(claim.json()["session"].toObject(), snapshot(8, "Prism Weather", 2500));
        QCOMPARE(m_dev.send("GET", "/api/wave/status/" + offerId + "?device_id=dev-a", m_demo).json()["claimed"].toBool(), true);
        // A second claim gives 409 and not 404: the claimed offer still exists, and its publisher
        // can still ask for its status.
        QCOMPARE(m_dev.send("POST", "/api/wave/claim/" + offerId, m_demo, jsonOf(QJsonObject{{"device_id", "dev-c"}})).status, 409);
        // Once claimed, the offer is gone from the inbox even for the device that took it.
        QCOMPARE(inbox(m_demo, "dev-b").size(), 0);

        stop(m_demo, "dev-a");
        // Stopping removes the offer itself, so its id is now unknown.
        QCOMPARE(m_dev.send("GET", "/api/wave/status/" + offerId + "?device_id=dev-a", m_demo).status, 404);
    }

    void reportedBeaconMakesAnOfferNearby()
    {
        // Two offers are open at once, so the beacon has to pick out the right one.
        const QString plain = publish(m_demo, "dev-p", snapshot(1, "Plain", 0)).json()["offer_id"].toString();
        const Reply near = publish(m_demo, "dev-n", snapshot(2, "Near", 0));
        const QString nearId = near.json()["offer_id"].toString();
        const QString beacon = near.json()["beacon"].toString();

        // A beacon that fits no offer is answered with matched false.
        const Reply unknown = m_dev.send("POST", "/api/wave/proximity", m_demo, jsonOf(QJsonObject{{"device_id", "dev-r"}, {"beacon", "nothing"}}));
        QCOMPARE(unknown.json()["matched"].toBool(), false);
        // Sent in upper case to check that matching ignores case.
        const Reply heard = m_dev.send("POST", "/api/wave/proximity", m_demo, jsonOf(QJsonObject{{"device_id", "dev-r"}, {"beacon", beacon.toUpper()}}));
        QCOMPARE(heard.json()["matched"].toBool(), true);
        QCOMPARE(heard.json()["offer"]["offer_id"].toString(), nearId);
        QCOMPARE(heard.json()["offer"]["nearby"].toBool(), true);

        // Nearby for the device that heard it, not for others.
        for (const QJsonValue &o : inbox(m_demo, "dev-r"))
            QCOMPARE(o["nearby"].toBool(), o["offer_id"].toString() == nearId);
        // dev-s has reported no beacon, so both offers must look distant to it.
        for (const QJsonValue &o : inbox(m_demo, "dev-s"))
            QCOMPARE(o["nearby"].toBool(), false);
        QVERIFY(!plain.isEmpty());
        // Both offers must go, or the next test would find more than one in its inbox.
        stop(m_demo, "dev-p");
        stop(m_demo, "dev-n");
    }

    void shortLivedOfferExpires()
    {
        QJsonObject body = publishBody("dev-t", snapshot(3, "Brief", 0));
        // Replaces the 90 seconds that publishBody() put in.
        body.insert("ttl_sec", 1);
        QCOMPARE(m_dev.send("POST", "/api/wave/offer", m_demo, jsonOf(body)).status, 200);
        // Shows that the offer was there first; otherwise the empty inbox after the wait would
        // prove nothing.
        QCOMPARE(inbox(m_demo, "dev-u").size(), 1);
        // 1100 ms leaves a margin of 100 ms over the lifetime of one second.
        QTest::qWait(1100); // the backend keeps real time
        QCOMPARE(inbox(m_demo, "dev-u").size(), 0);
    }

    void refusesSignedOutAndMalformedRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // The signed-out rows cover each of the six routes and name a device, so the missing
        // sign-in is what gets refused.
        QTest::newRow("offer signed out") << QByteArray("POST") << "/api/wave/offer" << false << jsonOf(publishBody("x", {})) << 401;
        QTest::newRow("inbox signed out") << QByteArray("GET") << "/api/wave/inbox?device_id=x" << false << QByteArray() << 401;
        QTest::newRow("proximity signed out") << QByteArray("POST") << "/api/wave/proximity" << false << jsonOf({{"device_id", "x"}, {"beacon", "b"}}) << 401;
        QTest::newRow("status signed out") << QByteArray("GET") << "/api/wave/status/wo-1?device_id=x" << false << QByteArray() << 401;
        QTest::newRow("stop signed out") << QByteArray("POST") << "/api/wave/stop" << false << jsonOf({{"device_id", "x"}}) << 401;
        QTest::newRow("claim signed out") << QByteArray("POST") << "/api/wave/claim/wo-1" << false << jsonOf({{"device_id", "x"}}) << 401;
        // A device id that is a number counts as none at all.
        QTest::newRow("offer without device") << QByteArray("POST") << "/api/wave/offer" << true << jsonOf({{"device_id", 5}}) << 422;
        QTest::newRow("offer not an object") << QByteArray("POST") << "/api/wave/offer" << true << QByteArray("[1]") << 422;
        QTest::newRow("inbox without device") << QByteArray("GET") << "/api/wave/inbox" << true << QByteArray() << 422;
        // The request itself is in order here; only the offer is unknown, hence 404 and not 422.
        QTest::newRow("claim of no offer") << QByteArray("POST") << "/api/wave/claim/wo-none" << true << jsonOf({{"device_id", "x"}}) << 404;
    }

    void refusesSignedOutAndMalformedRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QCOMPARE(m_dev.send(method, path, signedIn ? m_demo : QByteArray(), body).status, status);
    }
};

QTEST_GUILESS_MAIN(WaveRoutesTest)
#include "test_wave_routes.moc"
