// The development backend's live session relay, driven by real sockets.
#include "dev_routes_fixture.h"

#include <QWebSocket>
#include <QtTest>

#include <memory>

namespace {
QString textOf(const QJsonObject &object) { return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)); }
// Text that does not parse gives an empty object, so a bad frame fails the comparisons that follow
// and does not crash them.
QJsonObject objectOf(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// One device's socket and the frames it received.
struct Device {
    std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
    QStringList frames;
    bool closed = false;

    // Both handlers capture this, so a Device must stay at one address. That is why join() hands
    // it out in a unique_ptr.
    Device()
    {
        QObject::connect(socket.get(), &QWebSocket::textMessageReceived, socket.get(), [this](const QString &t) { frames.append(t); });
        QObject::connect(socket.get(), &QWebSocket::disconnected, socket.get(), [this]() { closed = true; });
    }
    // The count covers all frames since the connection was opened, greeting included, and not just
    // new ones. It returns at once if enough have arrived, and otherwise runs the event loop for
    // up to ten seconds.
    bool waitFrames(int count) { return QTest::qWaitFor([&]() { return frames.size() >= count; }, 10000); }
    // The const on the result makes ["key"] use the read-only lookup, which gives an undefined
    // value for a missing key and does not insert it.
    const QJsonObject last() const { return frames.isEmpty() ? QJsonObject() : objectOf(frames.last()); }
};
} // namespace

// Plays several devices of two accounts against the session relay. Each test joins its devices
// through join() and follows them by the number of frames received.
class SessionRoutesTest : public QObject {
    Q_OBJECT
    DevRoutesFixture m_dev;
    // Signed in once before the first test. Devices that join with the same token belong to the
    // same account.
    QByteArray m_demo;
    QByteArray m_mia;

    // Connects a device and waits for its greeting (or its close).
    std::unique_ptr<Device> join(const QByteArray &token, const QString &id, const QString &path = "/ws/session")
    {
        auto device = std::make_unique<Device>();
        QString base = m_dev.backend().baseUrl();
        base.replace(0, 4, "ws");
        // Every device asks to lead, whether or not its account has a leader already. The first
        // one gets it and later claims change nothing.
        device->socket->open(QUrl(base + path + "?token=" + QString::fromLatin1(token) + "&device_id=" + id + "&device_name=" + id
                                  + "&role=leader&claim_leader=1"));
        (void)QTest::qWaitFor([&]() { return !device->frames.isEmpty() || device->closed; }, 10000);
        return device;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dev.start());
        m_demo = m_dev.signIn(QStringLiteral("demo@calimora.test"));
        m_mia = m_dev.signIn(QStringLiteral("mia@calimora.test"));
        QVERIFY(!m_demo.isEmpty() && !m_mia.isEmpty());
    }

    void relaysWithinOneAccount()
    {
        auto phone = join(m_demo, "dv-phone");
        QCOMPARE(phone->last()["type"].toString(), "devices");
        QCOMPARE(phone->last()["state"]["leader_device_id"].toString(), "dv-phone");
        auto desk = join(m_demo, "dv-desk");
        QCOMPARE(desk->last()["state"]["leader_device_id"].toString(), "dv-phone");
        QCOMPARE(desk->last()["devices"].toArray().size(), 2);
        auto other = join(m_mia, "dv-mia");
        QCOMPARE(other->last()["state"]["leader_device_id"].toString(), "dv-mia");
        QCOMPARE(other->last()["devices"].toArray().size(), 1);

        // The leader's publish reaches the other device as a state.
        phone->socket->sendTextMessage(textOf({{"type", "publish"}, {"track_id", 7}, {"position_ms", 1200}}));
        // The greeting was frame 1, so the state is frame 2. The counts below build on this: a
        // joining device sends no frame to those already there.
        QVERIFY(desk->waitFrames(2));
        const QJsonObject state = desk->last();
        QVERIFY(!state.contains("type"));
        QCOMPARE(state["track_id"].toInt(), 7);
        QCOMPARE(state["position_ms"].toInt(), 1200);
        QCOMPARE(state["leader_device_id"].toString(), "dv-phone");

        // A follower's publish goes nowhere; its command reaches the leader as is.
        desk->socket->sendTextMessage(textOf({{"type", "publish"}, {"track_id", 9}}));
        // Sent after the publish on the same socket. The leader's second frame must be this
        // command, and the laptop joining next must still hear track 7 and not 9.
        desk->socket->sendTextMessage(R"({"type":"skip"})");
        QVERIFY(phone->waitFrames(2));
        QCOMPARE(phone->frames.last(), R"({"type":"skip"})");
        // A late device hears the last state at once.
        auto laptop = join(m_demo, "dv-laptop");
        QCOMPARE(laptop->last()["state"]["track_id"].toInt(), 7);
        QCOMPARE(laptop->last()["state"]["leader_device_id"].toString(), "dv-phone");

        // The leader leaves: the longest-connected remaining device leads.
        phone->socket->close();
        // The new device list is the third frame for the desk, after greeting and state, but only
        // the second for the laptop, which joined after that state.
        QVERIFY(desk->waitFrames(3));
        QVERIFY(laptop->waitFrames(2));
        QCOMPARE(desk->last()["type"].toString(), "devices");
        QCOMPARE(desk->last()["state"]["leader_device_id"].toString(), "dv-desk");
        QCOMPARE(laptop->last()["state"]["leader_device_id"].toString(), "dv-desk");
        // The same kind of publish that was dropped before now gets through, because this device
        // has become the leader.
        desk->socket->sendTextMessage(textOf({{"type", "publish"}, {"track_id", 8}}));
        QVERIFY(laptop->waitFrames(3));
        QCOMPARE(laptop->last()["leader_device_id"].toString(), "dv-desk");

        // The other account heard nothing but its own greeting.
        QTest::qWait(50);
        QCOMPARE(other->frames.size(), 1);
    }

    void closesSocketsWithoutAnAccount_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<QString>("path");
        QTest::newRow("no token") << QByteArray() << "/ws/session";
        QTest::newRow("unknown token") << QByteArray("0123abcd") << "/ws/session";
        // "good" is replaced by a valid token in the test below, so this row can fail only because
        // of its path.
        QTest::newRow("another path") << QByteArray("good") << "/ws/other";
    }
    void closesSocketsWithoutAnAccount()
    {
        QFETCH(QByteArray, token);
        QFETCH(QString, path);
        auto device = join(token == "good" ? m_demo : token, "dv-x", path);
        QVERIFY(QTest::qWaitFor([&]() { return device->closed; }, 10000));
        // The socket has to close without a greeting, so the device learns nothing about any
        // session.
        QVERIFY(device->frames.isEmpty());
    }
};

QTEST_MAIN(SessionRoutesTest)
#include "test_session_routes.moc"
