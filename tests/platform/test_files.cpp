/*
 * Checks that file writes are all or nothing, that the platform folders follow a settable root,
 * and that errors print in fixed text forms. The failure tests put known bytes in a temporary
 * folder, make a write fail, then read the file and list the folder to see that the old content
 * survived alone. The root and the file size limit are process-wide, so the tests that change them
 * put them back.
 */
#include "platform/atomic_file.h"
#include "platform/errors.h"
#include "platform/platform_dirs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

class FilesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void atomicWriteReplacesWhole()
    {
        QTemporaryDir dir;
        // The folder nested does not exist yet, so the first write has to create it as well as the
        // file.
        const QString path = dir.filePath("nested/index.json");
        AtomicFile::write(path, "first");
        AtomicFile::write(path, "second version");
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("second version"));
        QCOMPARE(QDir(dir.filePath("nested")).entryList(QDir::Files), QStringList{"index.json"}); // no temporary left
    }

    void failedWriteKeepsTheOldFile()
    {
        // The folder goes (a drive taken away, a folder moved) and a file is
        // put where it was: nothing can be written there, not even by root.
        QTemporaryDir dir;
        const QString path = dir.filePath("cache/index.json");
        AtomicFile::write(path, "old");
        // Renaming rather than deleting keeps the old file intact under moved, so it can be
        // brought back and read after the failed write.
        QVERIFY(QDir(dir.path()).rename("cache", "moved"));
        QFile blocker(dir.filePath("cache"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY_THROWS_EXCEPTION(PlainError, AtomicFile::write(path, "new"));
        QVERIFY(QFile::remove(dir.filePath("cache")));
        QVERIFY(QDir(dir.path()).rename("moved", "cache"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        QCOMPARE(QDir(dir.filePath("cache")).entryList(QDir::Files | QDir::Hidden), QStringList{"index.json"});
    }

    void shortWriteKeepsTheOldFile()
    {
        // A file size limit makes the write come up short, as a full disk does.
        QTemporaryDir dir;
        const QString path = dir.filePath("index.json");
        AtomicFile::write(path, "old");
        // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // leaves the write to fail with an error code instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit limited = old;
        // With a soft limit of 10 bytes the 60 byte write below cannot complete.
        limited.rlim_cur = 10;
        setrlimit(RLIMIT_FSIZE, &limited);
        QString error;
        const bool written = AtomicFile::tryWrite(path, QByteArray(60, 'x'), &error);
        // Restored before the checks, because a failing QVERIFY returns at once and would leave
        // the limit on for everything written later, the test report included.
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(!written);
        QVERIFY(!error.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"index.json"});
    }

    void writeIntoAFileInsteadOfAFolderFails()
    {
        QTemporaryDir dir;
        AtomicFile::write(dir.filePath("blocker"), "x");
        QString error;
        QVERIFY(!AtomicFile::tryWrite(dir.filePath("blocker/inner.json"), "y", &error));
        QVERIFY(!error.isEmpty());
    }

    void platformDirsFollowTheRoot()
    {
        QTemporaryDir dir;
        PlatformDirs::setRoot(dir.path());
        QCOMPARE(PlatformDirs::documents(), dir.filePath("documents"));
        QCOMPARE(PlatformDirs::support(), dir.filePath("support"));
        QCOMPARE(PlatformDirs::temp(), dir.filePath("tmp"));
        QVERIFY(QDir(PlatformDirs::documents()).exists());
        // Later code in this process must not keep using a folder that is deleted with dir.
        PlatformDirs::setRoot(QString());
        QVERIFY(!PlatformDirs::documents().startsWith(dir.path()));
    }

    void errorTextForms()
    {
        QCOMPARE(errorText(StateError("x")), QStringLiteral("Bad state: x"));
        QCOMPARE(errorText(PlainError("x")), QStringLiteral("Exception: x"));
        QCOMPARE(errorText(TimeoutError("x")), QStringLiteral("TimeoutException: x"));
        // A standard exception from outside the app gets the same prefix as PlainError.
        QCOMPARE(errorText(std::runtime_error("x")), QStringLiteral("Exception: x"));
        QCOMPARE(errorText(std::make_exception_ptr(StateError("y"))), QStringLiteral("Bad state: y"));
        QCOMPARE(QString::fromUtf8(StateError("z").what()), QStringLiteral("Bad state: z"));
    }
};

QTEST_GUILESS_MAIN(FilesTest)
#include "test_files.moc"
