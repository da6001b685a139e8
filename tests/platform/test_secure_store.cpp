#include "platform/keychain_secure_store.h"
#include "platform/memory_secure_store.h"
#include "task_runner.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// The test's own home, so nothing it does can touch the user's files; and no
// session bus, so no keyring answers.
QTemporaryDir *home()
{
    static QTemporaryDir dir;
    return &dir;
}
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
};

QTEST_GUILESS_MAIN(SecureStoreTest)
#include "test_secure_store.moc"
