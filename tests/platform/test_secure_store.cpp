#include "platform/keychain_secure_store.h"
#include "platform/memory_secure_store.h"
#include "platform/session_bus.h"
#include "task_runner.h"

#include <QDirIterator>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {
// The test's own home, so nothing it does can touch the user's files; and no
// session bus, so no keyring answers.
QTemporaryDir *home()
{
    static QTemporaryDir dir;
    return &dir;
}

// Process ids of this user's bus daemons and their launchers.
QSet<QString> busDaemons()
{
    QSet<QString> found;
    const QString uid = QString::number(getuid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (const QString &pid : pids) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name != "dbus-daemon" && name != "dbus-launch")
            continue;
        // Buses that other tests run at the same time for themselves stay in
        // the foreground (--nofork); one that libdbus launches forks away.
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (name == "dbus-daemon" && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().split('\0').contains("--nofork"))
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly) && status.readAll().contains("\nUid:\t" + uid.toLatin1() + '\t'))
            found.insert(pid);
    }
    return found;
}

// Sets (or, for a null value, unsets) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};
} // namespace

class SecureStoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        qputenv("HOME", home()->path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home()->path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (home()->path() + "/.local/share").toUtf8());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/calimora-test-bus");
    }

    void memoryStoreRoundTrip()
    {
        MemorySecureStore store;
        TaskRunner w(store.write("clm_token", "abc"));
        TaskRunner r(store.read("clm_token"));
        QCOMPARE(r.outcome().value->value_or(""), QStringLiteral("abc"));
        TaskRunner d(store.remove("clm_token"));
        TaskRunner gone(store.read("clm_token"));
        QVERIFY(!gone.outcome().value->has_value());
    }

    // Without a keyring the secret lives in memory for the run and is never
    // written to disk in the clear.
    void withoutKeyringSecretsStayInMemory()
    {
        KeychainSecureStore store(QStringLiteral("Calimora Music Test"));
        const QString secret = QStringLiteral("tok-5f1e9c0a-never-on-disk");
        TaskRunner write(store.write("clm_token", secret));
        QVERIFY(write.wait(30000));
        QVERIFY(!write.outcome().error);
        QVERIFY(store.usingMemoryFallback());
        TaskRunner read(store.read("clm_token"));
        QVERIFY(read.wait(30000));
        QCOMPARE(read.outcome().value->value_or(""), secret);

        QDirIterator it(home()->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains(secret.toUtf8()), qPrintable(f.fileName()));
        }

        TaskRunner remove(store.remove("clm_token"));
        QVERIFY(remove.wait(30000));
        TaskRunner gone(store.read("clm_token"));
        QVERIFY(gone.wait(30000));
        QVERIFY(!gone.outcome().value->has_value());
    }

    void sessionBusAvailable_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("runtimeBus");
        QTest::addColumn<bool>("available");
        const QByteArray unset("<unset>");
        QTest::newRow("nothing") << unset << false << false;
        QTest::newRow("empty address") << QByteArray("") << false << false;
        QTest::newRow("user bus socket") << unset << true << true;
        QTest::newRow("address") << QByteArray("unix:path=/run/user/1000/bus") << false << true;
        QTest::newRow("autolaunch") << QByteArray("autolaunch:") << true << false;
        QTest::newRow("list with autolaunch") << QByteArray("unix:path=/nonexistent/bus;autolaunch:") << false << false;
        QTest::newRow("kept from launching") << QByteArray(SessionBus::kDisabledAddress) << true << false;
    }

    // Only the environment decides; a plain file named "bus" is no socket.
    void sessionBusAvailable()
    {
        QFETCH(QByteArray, address);
        QFETCH(bool, runtimeBus);
        QFETCH(bool, available);
        QTemporaryDir runtime;
        QLocalServer bus;
        if (runtimeBus) {
            bus.setSocketOptions(QLocalServer::UserAccessOption);
            QVERIFY(bus.listen(runtime.filePath(QStringLiteral("bus"))));
        } else {
            QFile file(runtime.filePath(QStringLiteral("bus")));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        ScopedEnv a("DBUS_SESSION_BUS_ADDRESS", address == "<unset>" ? QByteArray() : address);
        ScopedEnv r("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        QCOMPARE(SessionBus::available(), available);

        // Kept from launching: an address libdbus refuses when there is no
        // bus, the environment as it was when there is one.
        const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        SessionBus::keepFromLaunching();
        QCOMPARE(qgetenv("DBUS_SESSION_BUS_ADDRESS"), available ? before : QByteArray(SessionBus::kDisabledAddress));
        QCOMPARE(SessionBus::available(), available);
    }

    // With no session bus the store keeps secrets in memory from the start,
    // never reaching libdbus (which would launch a bus daemon of its own):
    // every call finishes at once, without the event loop turning.
    void withoutSessionBusNoDaemonIsStarted()
    {
        QTemporaryDir runtime;
        ScopedEnv a("DBUS_SESSION_BUS_ADDRESS", QByteArray());
        ScopedEnv r("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        const QSet<QString> before = busDaemons();

        KeychainSecureStore store(QStringLiteral("Calimora Music Test"));
        QVERIFY(store.usingMemoryFallback());
        TaskRunner missing(store.read("clm_token"));
        QVERIFY(missing.finished());
        QVERIFY(!missing.outcome().value->has_value());
        TaskRunner write(store.write("clm_token", "tok-1"));
        QVERIFY(write.finished());
        QVERIFY(!write.outcome().error);
        TaskRunner read(store.read("clm_token"));
        QVERIFY(read.finished());
        QCOMPARE(read.outcome().value->value_or(""), QStringLiteral("tok-1"));
        TaskRunner remove(store.remove("clm_token"));
        QVERIFY(remove.finished());
        TaskRunner gone(store.read("clm_token"));
        QVERIFY(gone.finished());
        QVERIFY(!gone.outcome().value->has_value());

        const QSet<QString> started = busDaemons() - before;
        QVERIFY2(started.isEmpty(), qPrintable(QStringList(started.begin(), started.end()).join(u' ')));
    }
};

QTEST_GUILESS_MAIN(SecureStoreTest)
#include "test_secure_store.moc"
