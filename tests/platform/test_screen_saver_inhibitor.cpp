// Keeping the display awake, against a fake screen saver service on a
// private session bus that the test starts for itself.
#include "child_servers.h"
#include "platform/screen_saver_inhibitor.h"

#include <QDBusConnection>
#include <QtTest>

namespace {
// Null when no session bus could be started; init() then skips the tests and cleanup() has nothing
// to undo.
std::unique_ptr<ChildServer> g_bus;
QString g_missing;
} // namespace

// What the desktop's screen saver answers: a new cookie for each Inhibit.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
    // Cookies given out and not yet handed back, so an empty set means nothing keeps the display
    // awake.
    QSet<uint> held;
    // Raised before use: a fresh fake answers 41, then 42. Each test gets a new fake, so the
    // expected cookies don't depend on test order.
    uint next = 40;

public Q_SLOTS:
    uint Inhibit(const QString &application, const QString &reason)
    {
        calls << QStringLiteral("Inhibit %1 %2").arg(application, reason);
        held.insert(++next);
        return next;
    }
    void UnInhibit(uint cookie)
    {
        calls << QStringLiteral("UnInhibit %1").arg(cookie);
        held.remove(cookie);
    }
};

class ScreenSaverInhibitorTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeScreenSaver> service;
    // Qt keeps connections by name for the whole process; a new number per test keeps one test
    // from picking up another's connection.
    int round = 0;

    // Looks up a connection already opened under this name and opens none itself, so it is of use
    // only between init() and cleanup().
    QDBusConnection serviceBus() const { return QDBusConnection(QStringLiteral("saver-%1").arg(round)); }
    QDBusConnection clientBus() const { return QDBusConnection(QStringLiteral("client-%1").arg(round)); }

private Q_SLOTS:
    void init()
    {
        if (!g_bus)
            QSKIP(qPrintable(g_missing));
        ++round;
        QDBusConnection saver = QDBusConnection::connectToBus(g_bus->address(), QStringLiteral("saver-%1").arg(round));
        // The client has its own connection, so its calls cross the bus as they would between two
        // programs.
        QDBusConnection::connectToBus(g_bus->address(), QStringLiteral("client-%1").arg(round));
        QVERIFY(saver.isConnected());
        service = std::make_unique<FakeScreenSaver>();
        QVERIFY(saver.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), service.get(),
                                     QDBusConnection::ExportAllSlots));
        QVERIFY(saver.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    }

    void cleanup()
    {
        if (!g_bus)
            return;
        // The name and object go while the connection is still open, and the fake is destroyed
        // last. A test that has already given up the name does no harm here.
        serviceBus().unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        serviceBus().unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
        QDBusConnection::disconnectFromBus(serviceBus().name());
        QDBusConnection::disconnectFromBus(clientBus().name());
        service.reset();
    }

    void inhibitsAndReleasesWithTheCookie()
    {
        ScreenSaverInhibitor keeper(clientBus(), QStringLiteral("Calimora Music"));
        keeper.inhibit(QStringLiteral("Playing a video"));
        keeper.inhibit(QStringLiteral("Playing a video")); // once only
        // The fake lives in this same thread, so both its answer and the reply need the event
        // loop, which QTRY_VERIFY keeps turning.
        QTRY_VERIFY(keeper.cookie().has_value());
        QCOMPARE(*keeper.cookie(), 41u);
        // A single entry shows that the second inhibit() sent no call.
        QCOMPARE(service->calls, QStringList{QStringLiteral("Inhibit Calimora Music Playing a video")});
        keeper.release();
        // The cookie is forgotten at once, while the service hears of the release only when the
        // event loop turns.
        QVERIFY(!keeper.cookie());
        QTRY_VERIFY(service->held.isEmpty());
        QCOMPARE(service->calls.last(), QStringLiteral("UnInhibit 41"));
        keeper.release(); // nothing more
        keeper.inhibit(QStringLiteral("again"));
        QTRY_COMPARE(keeper.cookie().value_or(0), 42u);
    }

    void aReleaseBeforeTheCookieArrivesHandsItBack()
    {
        ScreenSaverInhibitor keeper(clientBus(), QStringLiteral("app"));
        keeper.inhibit(QStringLiteral("r"));
        keeper.release();
        // The event loop has not turned between the two calls, so release() has no cookie to send
        // yet. UnInhibit 41 can follow only once the reply has brought it.
        QTRY_COMPARE(service->calls.size(), 2);
        QCOMPARE(service->calls.last(), QStringLiteral("UnInhibit 41"));
        QVERIFY(service->held.isEmpty());
        QVERIFY(!keeper.cookie());
    }

    void goingAwayHandsTheCookieBack()
    {
        {
            ScreenSaverInhibitor keeper(clientBus(), QStringLiteral("app"));
            keeper.inhibit(QStringLiteral("r"));
            // Without this wait the keeper would be destroyed before it held a cookie, which is a
            // different case.
            QTRY_VERIFY(keeper.cookie().has_value());
        }
        QTRY_VERIFY(service->held.isEmpty());
    }

    void withoutTheServiceNothingHappens()
    {
        // The bus stays up but nobody owns the name, so the daemon itself answers the call with an
        // error.
        serviceBus().unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        ScreenSaverInhibitor keeper(clientBus(), QStringLiteral("app"));
        QSignalSpy spy(&keeper, &ScreenSaverInhibitor::cookieChanged);
        keeper.inhibit(QStringLiteral("r"));
        QVERIFY(keeper.wanted());
        // The error reply comes back; no cookie, no failure.
        QVERIFY(keeper.pending());
        QTRY_VERIFY(!keeper.pending());
        QVERIFY(!keeper.cookie());
        QCOMPARE(spy.count(), 0);
        keeper.release();
        QVERIFY(service->calls.isEmpty());
    }

    void withoutABusNothingHappens()
    {
        // A name never connected gives a disconnected QDBusConnection; wanted() must still follow
        // inhibit() and release().
        ScreenSaverInhibitor keeper(QDBusConnection(QStringLiteral("no-such-connection")), QStringLiteral("app"));
        keeper.inhibit(QStringLiteral("r"));
        QVERIFY(keeper.wanted());
        QVERIFY(!keeper.cookie());
        keeper.release();
        QVERIFY(!keeper.wanted());
        QVERIFY(service->calls.isEmpty());
    }
};

int main(int argc, char **argv)
{
    QString failure;
    g_bus = ChildServer::sessionBus(&failure);
    if (!g_bus)
        g_missing = failure;
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        ScreenSaverInhibitorTest test;
        QTEST_SET_MAIN_SOURCE_PATH
        status = QTest::qExec(&test, argc, argv);
    }
    // The application and the test are gone by the end of the block above, so the bus outlives
    // everything that used it.
    g_bus.reset();
    return status;
}

#include "test_screen_saver_inhibitor.moc"
