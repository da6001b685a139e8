#include "platform/preferences.h"

#include "log_capture.h"
#include "manual_scheduler.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The file's identity: each write puts a new file (a renamed temporary one)
// in the old one's place, so two reads differ exactly when a write came between.
quint64 fileIdentity(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// What the file on disk holds (another store on the same file would share
// the first one's unwritten changes).
QJsonObject onDisk(const QString &path) { return QJsonDocument::fromJson(readAll(path)).object(); }

// Counts the writes of a file, looked at after each turn of the event loop.
struct WriteCounter {
    QString path;
    quint64 last = fileIdentity(path);
    int writes = 0;
    void look()
    {
        const quint64 now = fileIdentity(path);
        if (now != last)
            ++writes;
        last = now;
    }
};
} // namespace

class PreferencesTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    QString path() const { return dir.filePath("prefs.json"); }

private Q_SLOTS:
    void init()
    {
        // The file and any copies set aside by the test before.
        QDir folder(dir.path());
        for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
            QVERIFY(folder.remove(name));
    }

    void typedValuesSurviveARestart()
    {
        {
            Preferences p(path());
            p.setString("clm_s", "5");
            p.setString("clm_unicode", "Mara Solé, \"quoted\"");
            p.setBool("clm_b", true);
            p.setInt("clm_i", 1234567890123);
            p.setDouble("clm_d", 0.85);
            p.setDouble("clm_whole", 2.0);
            p.setStringList("clm_one", {"only"});
            p.setStringList("clm_empty", {});
        }
        Preferences p(path());
        QCOMPARE(p.getString("clm_s"), std::optional<QString>("5"));
        QCOMPARE(p.getString("clm_unicode").value_or(""), QStringLiteral("Mara Solé, \"quoted\""));
        QCOMPARE(p.getBool("clm_b"), std::optional<bool>(true));
        QCOMPARE(p.getInt("clm_i"), std::optional<qint64>(1234567890123));
        QCOMPARE(p.getDouble("clm_d"), std::optional<double>(0.85));
        QCOMPARE(p.getDouble("clm_whole"), std::optional<double>(2.0));
        QCOMPARE(p.getStringList("clm_one"), std::optional<QStringList>(QStringList{"only"}));
        QCOMPARE(p.getStringList("clm_empty"), std::optional<QStringList>(QStringList{}));
    }

    // A value stored with another type reads as absent, so the default applies.
    void wrongTypeReadsAsDefault()
    {
        {
            Preferences p(path());
            p.setString("clm_s", "5");
            p.setInt("clm_i", 5);
            p.setDouble("clm_d", 0.5);
            p.setBool("clm_b", false);
            p.setStringList("clm_l", {"a"});
        }
        Preferences p(path());
        QCOMPARE(p.getInt("clm_s", 7), 7);
        QCOMPARE(p.getBool("clm_s", true), true);
        QCOMPARE(p.getString("clm_i", "d"), QStringLiteral("d"));
        QCOMPARE(p.getBool("clm_i", true), true);
        QCOMPARE(p.getInt("clm_d", 3), 3);
        QCOMPARE(p.getString("clm_b", "d"), QStringLiteral("d"));
        QCOMPARE(p.getString("clm_l", "d"), QStringLiteral("d"));
        QVERIFY(!p.getStringList("clm_s"));
        QCOMPARE(p.getDouble("clm_i", 1.0), 5.0); // an integer reads as a real
        QCOMPARE(p.getInt("clm_missing", 11), 11);
    }

    void damagedFileIsSetAsideAndStoreStartsEmpty()
    {
        {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{\"clm_a\": 1, broken");
        }
        {
            Preferences p(path());
            QVERIFY(!p.getInt("clm_a"));
            p.setInt("clm_b", 2);
            p.sync();
        }
        QVERIFY(QFile::exists(path() + ".damaged"));
        Preferences again(path());
        QCOMPARE(again.getInt("clm_b"), std::optional<qint64>(2));
    }

    // Files that hold no preferences: moved aside whole, said in the
    // preferences log and announced once; the store starts empty, and what
    // it writes next neither touches the kept copy nor is damaged again.
    void damagedFileIsKeptAsideSaidAndToldOnce_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cut short") << QByteArray("{\"clm_a\": 1, \"clm_theme\": \"mid");
        QTest::newRow("random bytes") << QByteArray("\x00\xff\x13\x37garbage\x01", 13);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray(" \n\t \n");
        QTest::newRow("a list") << QByteArray("[{\"clm_a\": 1}]");
    }

    void damagedFileIsKeptAsideSaidAndToldOnce()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(writeFile(path(), bytes));
        const QString kept = path() + ".damaged";
        LogCapture log("calimora.preferences");
        {
            Preferences p(path());
            QCOMPARE(log.warnings().size(), 1);
            QVERIFY2(log.warnings().first().contains(kept), qPrintable(log.warnings().first()));
            QVERIFY(p.keys().isEmpty());
            QCOMPARE(p.resetKeptAs(), kept);
            QVERIFY(!p.savingFailed());
            QCOMPARE(readAll(kept), bytes);
            QVERIFY(QFileInfo(kept).isFile());
            QVERIFY(!QFileInfo::exists(path())); // moved, not copied: the next start finds no damage
            QVERIFY(p.takeResetNotice());
            QVERIFY(!p.takeResetNotice());

            QSignalSpy reset(&p, &Preferences::settingsReset);
            p.setInt("clm_b", 2);
            p.sync();
            QCOMPARE(reset.count(), 0);
            QCOMPARE(onDisk(path()).value("clm_b").toInt(), 2);
        }
        QCOMPARE(readAll(kept), bytes);
        Preferences again(path());
        QCOMPARE(again.getInt("clm_b"), std::optional<qint64>(2));
        QVERIFY(again.resetKeptAs().isEmpty());
        QVERIFY(!again.takeResetNotice());
        QCOMPARE(log.warnings().size(), 1);
    }

    // A copy kept earlier is never replaced, not even by an empty file.
    void keptCopiesAreNeverReplaced()
    {
        QVERIFY(writeFile(path() + ".damaged", "the first damaged file"));
        QVERIFY(writeFile(path(), ""));
        {
            LogCapture log("calimora.preferences");
            Preferences p(path());
            QCOMPARE(p.resetKeptAs(), path() + ".damaged-2");
            QCOMPARE(log.warnings().size(), 1);
            p.setInt("clm_a", 1);
        }
        QVERIFY(writeFile(path(), "{ cut"));
        {
            Preferences p(path());
            QCOMPARE(p.resetKeptAs(), path() + ".damaged-3");
        }
        QCOMPARE(readAll(path() + ".damaged"), QByteArray("the first damaged file"));
        QVERIFY(QFileInfo(path() + ".damaged-2").isFile());
        QCOMPARE(readAll(path() + ".damaged-2"), QByteArray());
        QCOMPARE(readAll(path() + ".damaged-3"), QByteArray("{ cut"));
    }

    // With no free name to keep it under, the damaged file stays where it
    // is and is never written over: the store goes on in memory and says so.
    void damagedFileThatCannotBeMovedIsNotWrittenOver()
    {
        QTemporaryDir root;
        const QString file = root.filePath("prefs.json");
        QVERIFY(writeFile(file, "{\"clm_a\": 1, cut"));
        QVERIFY(writeFile(file + ".damaged", "older"));
        for (int n = 2; n < 100; ++n)
            QVERIFY(writeFile(file + ".damaged-" + QString::number(n), "older"));
        LogCapture log("calimora.preferences");
        {
            Preferences p(file);
            QVERIFY(p.resetKeptAs().isEmpty());
            QVERIFY(!p.takeResetNotice());
            QVERIFY(p.savingFailed());
            QVERIFY(p.takeSaveFailureNotice());
            QVERIFY(p.keys().isEmpty());
            p.setInt("clm_b", 2);
            p.sync();
            QCOMPARE(p.getInt("clm_b"), std::optional<qint64>(2));
            QCOMPARE(readAll(file), QByteArray("{\"clm_a\": 1, cut"));
        }
        QCOMPARE(readAll(file), QByteArray("{\"clm_a\": 1, cut"));
        QCOMPARE(readAll(file + ".damaged-99"), QByteArray("older"));
        QCOMPARE(log.warnings().size(), 2); // the damaged file, then that nothing is kept
        QVERIFY(log.warnings().at(0).contains("nor moved aside"));
        QVERIFY(log.warnings().at(1).contains("will not be kept"));
    }

    // A file damaged by someone else while the store is open is found at the
    // next write: set aside, said and announced, and written anew.
    void fileDamagedWhileOpenIsKeptAsideAndAnnounced()
    {
        Preferences p(path());
        p.setInt("clm_a", 1);
        p.sync();
        QSignalSpy reset(&p, &Preferences::settingsReset);
        const QByteArray damaged("{\"clm_a\": 1, \"clm_theme\": tr");
        QVERIFY(writeFile(path(), damaged));
        LogCapture log("calimora.preferences");
        p.setInt("clm_b", 2);
        p.sync();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(reset.at(0).at(0).toString(), path() + ".damaged");
        QCOMPARE(p.resetKeptAs(), path() + ".damaged");
        QCOMPARE(readAll(path() + ".damaged"), damaged);
        QCOMPARE(log.warnings().size(), 1);
        QVERIFY(p.takeResetNotice());
        QCOMPARE(onDisk(path()).value("clm_b").toInt(), 2);
        QVERIFY(!p.savingFailed());
    }

    void removeAndKeys()
    {
        Preferences p(path());
        p.setInt("clm_x", 1);
        p.setInt("clm_y", 2);
        p.remove("clm_x");
        QVERIFY(!p.contains("clm_x"));
        QCOMPARE(p.keys(), QStringList{"clm_y"});
    }

    // Ways the file stops being writable while the store is open.
    void unwritableFileIsSaidOnceAndValuesLastTheRun_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a folder took the file's place") << "folder";
        QTest::newRow("the folder is a file") << "under-file";
        QTest::newRow("a file took the folder's place") << "folder-replaced";
    }

    void unwritableFileIsSaidOnceAndValuesLastTheRun()
    {
        QFETCH(QString, how);
        QTemporaryDir root;
        QString file = root.filePath("prefs.json");
        QString guarded; // a file the failure must leave as it was
        QByteArray guardedBytes;
        if (how == "under-file") {
            guarded = root.filePath("blocker");
            guardedBytes = "not a folder";
            QVERIFY(writeFile(guarded, guardedBytes));
            file = guarded + "/prefs.json";
        } else if (how == "folder-replaced") {
            QVERIFY(QDir(root.path()).mkdir("sub"));
            file = root.filePath("sub/prefs.json");
        }

        Preferences p(file);
        QVERIFY(!p.savingFailed());
        if (how == "folder") {
            p.setInt("clm_old", 1);
            p.sync();
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkpath(file));
            guarded = file + "/inside.txt";
            guardedBytes = "kept";
            QVERIFY(writeFile(guarded, guardedBytes));
        } else if (how == "folder-replaced") {
            // The folder goes (a drive taken away, a folder moved) and a
            // file is put where it was: nothing can be written below it.
            p.setInt("clm_old", 1);
            p.sync();
            QVERIFY(QDir(root.path()).rename("sub", "moved"));
            QVERIFY(writeFile(root.filePath("sub"), "not a folder"));
            guarded = root.filePath("moved/prefs.json");
            guardedBytes = readAll(guarded);
            QVERIFY(!guardedBytes.isEmpty());
        }

        LogCapture log("calimora.preferences");
        QSignalSpy failed(&p, &Preferences::saveFailed);
        p.setInt("clm_a", 1);
        p.sync();
        p.setString("clm_b", "kept for the run");
        p.sync();

        QCOMPARE(failed.count(), 1);
        QVERIFY(!failed.at(0).at(0).toString().isEmpty());
        QVERIFY(p.savingFailed());
        QCOMPARE(p.saveFailureReason(), failed.at(0).at(0).toString());
        QCOMPARE(p.getInt("clm_a"), std::optional<qint64>(1));
        QCOMPARE(p.getString("clm_b"), std::optional<QString>("kept for the run"));
        QVERIFY(p.takeSaveFailureNotice());
        QVERIFY(!p.takeSaveFailureNotice());
        QCOMPARE(log.warnings().size(), 1);
        QVERIFY2(log.warnings().first().contains(p.saveFailureReason()), qPrintable(log.warnings().first()));

        QCOMPARE(readAll(guarded), guardedBytes);
        if (how == "folder")
            QVERIFY(QFileInfo(file).isDir());
        if (how == "folder-replaced")
            QCOMPARE(readAll(root.filePath("sub")), QByteArray("not a folder"));
    }

    // The write made by itself shortly after a change is watched too, and a
    // failure is said once however many writes fail after it.
    void coalescedWriteThatFailsIsSaid()
    {
        ManualScheduler clock;
        QTemporaryDir root;
        const QString file = root.filePath("prefs.json");
        Preferences p(file);
        QVERIFY(QDir().mkpath(file));
        QSignalSpy failed(&p, &Preferences::saveFailed);
        p.setBool("clm_a", true);
        QCoreApplication::sendPostedEvents(&p, 0);
        QCoreApplication::sendPostedEvents();
        clock.advance(Preferences::kWriteIntervalMs);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(p.getBool("clm_a"), std::optional<bool>(true));
        p.setBool("clm_a", false);
        clock.advance(Preferences::kWriteIntervalMs);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(p.getBool("clm_a"), std::optional<bool>(false));
        QVERIFY(QFileInfo(file).isDir());
    }

    // A burst of changes (a volume drag) is one write of the file, one
    // interval after the first change, with the last value; every change
    // reads back at once.
    void burstOfChangesIsOneFileWrite()
    {
        ManualScheduler clock;
        Preferences p(path());
        p.setString("clm_other", "kept");
        p.sync();
        WriteCounter counter{path()};
        for (int i = 1; i <= 500; ++i) {
            p.setDouble("clm_user_volume", i / 500.0);
            QCOMPARE(p.getDouble("clm_user_volume"), std::optional<double>(i / 500.0));
            clock.flush(); // the next turn of the event loop
            counter.look();
        }
        QCOMPARE(counter.writes, 0);
        clock.advance(Preferences::kWriteIntervalMs - 1);
        counter.look();
        QCOMPARE(counter.writes, 0);
        clock.advance(1);
        counter.look();
        QCOMPARE(counter.writes, 1);
        clock.advance(10 * Preferences::kWriteIntervalMs);
        counter.look();
        QCOMPARE(counter.writes, 1);

        QCOMPARE(onDisk(path()).value("clm_user_volume").toDouble(), 1.0);
        QCOMPARE(onDisk(path()).value("clm_other").toString(), QStringLiteral("kept"));
    }

    // Changes that never stop are written once per interval.
    void steadyChangesAreWrittenOncePerInterval()
    {
        ManualScheduler clock;
        Preferences p(path());
        WriteCounter counter{path()};
        const int steps = 300; // one change every 20 ms for 6 s
        for (int i = 0; i < steps; ++i) {
            p.setInt("clm_position", i);
            clock.advance(20);
            counter.look();
        }
        clock.advance(Preferences::kWriteIntervalMs);
        counter.look();
        const int intervals = int(steps * 20 / Preferences::kWriteIntervalMs);
        QVERIFY2(counter.writes >= intervals && counter.writes <= intervals + 1, qPrintable(QString::number(counter.writes)));
        QCOMPARE(onDisk(path()).value("clm_position").toInt(), steps - 1);
    }

    // sync() writes at once; the write the change had asked for is then
    // not made again. Removing a key is a change like any other.
    void syncWritesAtOnceAndOnce()
    {
        ManualScheduler clock;
        Preferences p(path());
        p.setInt("clm_a", 1);
        p.setInt("clm_b", 2);
        WriteCounter counter{path()};
        p.sync();
        counter.look();
        QCOMPARE(counter.writes, 1);
        clock.advance(10 * Preferences::kWriteIntervalMs);
        counter.look();
        QCOMPARE(counter.writes, 1);

        p.remove("clm_a");
        QVERIFY(!p.contains("clm_a"));
        clock.advance(Preferences::kWriteIntervalMs);
        counter.look();
        QCOMPARE(counter.writes, 2);
        QVERIFY(!onDisk(path()).contains("clm_a"));
        QCOMPARE(onDisk(path()).value("clm_b").toInt(), 2);
    }

    // A failure of the write at destruction (the last changes of the run)
    // is still seen and said.
    void failingWriteAtDestructionIsSaid()
    {
        ManualScheduler clock;
        QTemporaryDir root;
        const QString file = root.filePath("prefs.json");
        auto p = std::make_unique<Preferences>(file);
        QSignalSpy failed(p.get(), &Preferences::saveFailed);
        p->setInt("clm_a", 1);
        QVERIFY(QDir().mkpath(file));
        p.reset();
        QCOMPARE(failed.count(), 1);
    }

    // A folder at the path from the start: known at once, so a view shown
    // at start-up can tell it; the folder and its content stay as they were.
    void folderAtThePathFromTheStartIsNotTouched()
    {
        QTemporaryDir root;
        const QString file = root.filePath("prefs.json");
        QVERIFY(QDir().mkpath(file));
        QVERIFY(writeFile(file + "/inside.txt", "kept"));

        Preferences p(file);
        QVERIFY(p.savingFailed());
        QVERIFY(!p.saveFailureReason().isEmpty());
        QVERIFY(p.keys().isEmpty());
        QSignalSpy failed(&p, &Preferences::saveFailed);
        p.setDouble("clm_volume", 0.5);
        p.sync();
        p.setDouble("clm_volume", 0.25);
        p.sync();
        QCOMPARE(failed.count(), 0); // already said
        QCOMPARE(p.getDouble("clm_volume"), std::optional<double>(0.25));
        QVERIFY(p.takeSaveFailureNotice());

        QVERIFY(QFileInfo(file).isDir());
        QCOMPARE(readAll(file + "/inside.txt"), QByteArray("kept"));
        QCOMPARE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"prefs.json"});
    }

    void writableFileIsNeverSaidToFail()
    {
        Preferences p(path());
        QSignalSpy failed(&p, &Preferences::saveFailed);
        p.setInt("clm_a", 1);
        p.sync();
        QCoreApplication::sendPostedEvents();
        QCOMPARE(failed.count(), 0);
        QVERIFY(!p.savingFailed());
        QVERIFY(!p.takeSaveFailureNotice());
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "test_preferences.moc"
