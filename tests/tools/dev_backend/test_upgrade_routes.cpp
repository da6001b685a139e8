// The development backend's update offer: its modes, an exact reply for
// tests and scenes, and the mode taken from the environment at start.
#include "dev_routes_fixture.h"

#include <QVersionNumber>
#include <QtTest>

// Switches the backend's update offer through /dev/upgrade and reads what clients would get from
// /api/upgrade. The chosen mode stays in the backend from one slot to the next, so each test sets
// the mode it needs before it reads. The environment test starts a second backend of its own,
// because the variable counts only at start.
class UpgradeRoutesTest : public QObject {
    Q_OBJECT
private:
    using Reply = DevRoutesFixture::Reply;
    DevRoutesFixture m_dev;

    Reply setMode(const QByteArray &body) { return m_dev.send("POST", QStringLiteral("/dev/upgrade"), {}, body); }
    static QByteArray modeBody(const QString &mode)
    {
        return QJsonDocument(QJsonObject{{QStringLiteral("mode"), mode}}).toJson(QJsonDocument::Compact);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Has to come before start(), or a value left in the developer's shell would choose the
        // first mode.
        qunsetenv("CLM_DEV_UPGRADE");
        QVERIFY(m_dev.start());
    }

    void offersByMode_data()
    {
        QTest::addColumn<QString>("mode");
        // 0 means the same version as the project, 1 a higher one.
        QTest::addColumn<int>("newer"); // the offer against the project's version
        QTest::addColumn<bool>("force");
        QTest::newRow("current") << "current" << 0 << false;
        QTest::newRow("optional") << "optional" << 1 << false;
        QTest::newRow("forced") << "forced" << 1 << true;
    }
    void offersByMode()
    {
        QFETCH(QString, mode);
        QFETCH(int, newer);
        QFETCH(bool, force);
        QCOMPARE(setMode(modeBody(mode)).status, 200);
        const Reply reply = m_dev.send("GET", QStringLiteral("/api/upgrade"));
        QCOMPARE(reply.status, 200);
        const QJsonObject offer = reply.json().toObject();
        const QVersionNumber own = QVersionNumber::fromString(QStringLiteral(CLM_PROJECT_VERSION));
        const QVersionNumber latest = QVersionNumber::fromString(offer["latest_version"].toString());
        // Reduces the comparison to 1, 0 or -1, as compare() promises only the sign. The versions
        // are compared number by number, so 1.10 is higher than 1.9.
        QCOMPARE(QVersionNumber::compare(latest, own) > 0 ? 1 : QVersionNumber::compare(latest, own) == 0 ? 0 : -1, newer);
        QCOMPARE(offer["force"].toBool(), force);
        // Notes and the platform entry are checked only when there is something newer to install.
        if (newer) {
            QVERIFY(!offer["notes"].toString().isEmpty());
            const QJsonObject entry = offer["platforms"]["macos"].toObject();
            QCOMPARE(entry["version"].toString(), offer["latest_version"].toString());
            QVERIFY(!entry["size"].toString().isEmpty());
        }
    }

    void anExactReplyUntilTheNextMode()
    {
        // The odd spacing, the 2.0 and the key b before a are deliberate. The reply must lose only
        // its spaces; a round trip through QJsonDocument would sort the keys and write 2.0 as 2.
        QCOMPARE(setMode("{\"reply\": [1, 2.0, {\"b\": 1, \"a\": null}]}").status, 200);
        Reply reply = m_dev.send("GET", QStringLiteral("/api/upgrade"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, QByteArray("[1,2.0,{\"b\":1,\"a\":null}]"));

        // A refused change must leave the exact reply in force, for an unknown mode as well as for
        // text that is not JSON.
        QCOMPARE(setMode("{\"mode\": \"sideways\"}").status, 400);
        QCOMPARE(setMode("not json").status, 400);
        QCOMPARE(m_dev.send("GET", QStringLiteral("/api/upgrade")).body, reply.body);

        // A valid mode ends the exact reply and brings back the built offer.
        QCOMPARE(setMode(modeBody(QStringLiteral("current"))).status, 200);
        reply = m_dev.send("GET", QStringLiteral("/api/upgrade"));
        QCOMPARE(reply.json()["latest_version"].toString(), QStringLiteral(CLM_PROJECT_VERSION));
    }

    void theEnvironmentSetsTheFirstMode()
    {
        qputenv("CLM_DEV_UPGRADE", "forced");
        DevRoutesFixture other;
        const bool started = other.start();
        // Cleared before the checks, because a failing QVERIFY leaves the function at once and the
        // variable would stay set for whatever starts next.
        qunsetenv("CLM_DEV_UPGRADE");
        QVERIFY(started);
        QVERIFY(other.send("GET", QStringLiteral("/api/upgrade")).json()["force"].toBool());
    }
};

QTEST_GUILESS_MAIN(UpgradeRoutesTest)
#include "test_upgrade_routes.moc"
