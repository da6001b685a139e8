// Upload-sync and download-mirror runs against the scripted backend, on
// real temporary folders; and the task lists in the preferences.
#include "domain/remote/sync_task.h"
#include "domain/remote/task_runs.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "platform/errors.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Turns a coroutine into a plain outcome that a test slot can inspect. The task is moved into the
// runner, so it can be finished only once. The tests look at either value or error of the result
// before reading further.
template<typename T>
TaskOutcome<T> finish(QCoro::Task<T> task)
{
    TaskRunner<T> run(std::move(task));
    run.wait(20000);
    return run.outcome();
}

// Gives an empty string when there was no error, so it can serve as the message of a check
// whichever way the run ended.
template<typename T>
QString failureText(const TaskOutcome<T> &outcome)
{
    return outcome.error ? errorText(outcome.error) : QString();
}

// These paths are used twice: to register the scripted replies and to pick requests out of the
// backend's log. Sharing the constants keeps the two in step.
const QString kUploadFolder = QStringLiteral("/api/media-tools/network-upload-folder");
const QString kDelete = QStringLiteral("/api/media-tools/network-delete");
const QString kTree = QStringLiteral("/api/media-tools/network-list-tree");
const QString kDownload = QStringLiteral("/api/media-tools/network-download");

// The 123 milliseconds at the end matter. A signature cut to whole seconds would end in 000 and no
// longer match what the tests expect.
const qint64 kBaseTimeMs = 1'760'000'000'123;

// Writes a file with a fixed modification time.
void put(const QString &path, const QByteArray &bytes, qint64 mtimeMs = kBaseTimeMs)
{
    // Creates the parent folders, so callers can name a nested path directly. The result is not
    // checked here; a missing folder shows up when the file is opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed check leaves only this helper. The test is marked as failed, but the slot that
    // called it runs on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    QVERIFY(file.flush()); // a later flush would move the time again
    QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(mtimeMs), QFileDevice::FileModificationTime));
}

// The marker text keeps a file that cannot be opened apart from an empty one, which gives an empty
// byte array.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The relative paths an upload request carried, with their decoded bytes.
QList<QPair<QString, QByteArray>> sentFiles(const RecordedRequest &request)
{
    // A list of pairs, not a map, keeps the request's order and any repeated path, so a comparison
    // also notices a wrong order or a file sent twice.
    QList<QPair<QString, QByteArray>> files;
    for (const QJsonValue &file : request.json()[QStringLiteral("files")].toArray())
        files.append({file[QStringLiteral("rel_path")].toString(), QByteArray::fromBase64(file[QStringLiteral("data")].toString().toLatin1())});
    return files;
}

// Keeps the order of the manifest's own entries. The tests compare against literal lists, so that
// order is part of what they check.
QStringList keysOf(const Manifest &manifest)
{
    QStringList keys;
    for (const auto &entry : manifest.entries())
        keys.append(entry.first);
    return keys;
}

// A valid server description. The requests that the tests count go to the base URL in RunBackend;
// this host is only data that travels with the run.
RemoteServer nas()
{
    RemoteServer server;
    server.id = QStringLiteral("s1");
    server.host = QStringLiteral("nas");
    server.basePath = QStringLiteral("/Music");
    return server;
}

} // namespace

// Each test, and each data row, works on its own backend and temporary folder. A test puts files
// in place, runs sync() or mirrorRun() through the real code, then checks the outcome, the
// backend's request log and the disk. Many tests run twice: the first manifest becomes the input
// of the second run, which shows what counts as changed or gone.
class SyncTasksTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<QTemporaryDir> temp;
    // Counts calls of the readFile hook from countingOptions(). Runs started without those
    // options, such as the mirror runs, leave it alone.
    int reads = 0;
    // Set this before calling sync(), because the readable hook captures a copy when the options
    // are built. An empty value refuses nothing, since no absolute path is empty.
    QString refused; // a file or folder the walk may not read

    // Both folders sit side by side under the temporary folder. That leaves room next to them for
    // places outside the synced tree, such as Other, Drive and Outside.
    QString music() const { return temp->filePath(QStringLiteral("Music")); }
    QString mirror() const { return temp->filePath(QStringLiteral("Mirror")); }

    // The default budget is 33,554,432 bytes, far above the few bytes most tests write, so their
    // changed files fit in one request. The batching test passes 100 instead.
    UploadSync::Options countingOptions(qint64 batchBytes = 32 * 1024 * 1024)
    {
        UploadSync::Options options;
        options.batchBytes = batchBytes;
        // Replaces the run's file reading so that reads can be counted. It throws on a file that
        // will not open, because returning no bytes would look like an empty file.
        options.readFile = [this](const QString &path) {
            ++reads;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw PlainError(QStringLiteral("unreadable"));
            return file.readAll();
        };
        // Refused as another user's file or folder would be; permissions do
        // not bind root, so the walk is told instead.
        options.readable = [refused = refused](const QFileInfo &entry) {
            // The path is compared exactly and with links unresolved. Refusing a folder therefore
            // refuses that entry only, not the names below it; the run itself must work out what
            // the refusal means for them.
            return entry.absoluteFilePath() != refused && entry.isReadable();
        };
        return options;
    }

    // Passing std::nullopt stands for a task that has never run, while an empty Manifest is a run
    // that recorded nothing. The token is fixed so that a test can check the Authorization header.
    TaskOutcome<UploadSync::Result> sync(std::optional<Manifest> previous, qint64 batchBytes = 32 * 1024 * 1024)
    {
        UploadSync::Request request{nas(), music(), QStringLiteral("/Music"), std::move(previous), RunBackend{server->baseUrl(), QStringLiteral("tok")}};
        return finish(UploadSync::run(std::move(request), {}, countingOptions(batchBytes)));
    }

    // Mirrors /Music into the local Mirror folder without a token. With the default empty manifest
    // there is nothing recorded to compare with or to delete.
    TaskOutcome<DownloadMirror::Result> mirrorRun(Manifest previous = {})
    {
        DownloadMirror::Request request{nas(), QStringLiteral("/Music"), mirror(), std::move(previous), RunBackend{server->baseUrl(), std::nullopt}};
        return finish(DownloadMirror::run(std::move(request)));
    }

    // Three files, one in a subfolder; the manifest of a first run over them.
    Manifest threeFilesSynced()
    {
        // The sizes 4, 6 and 8 differ while the time is the same for all three, so the signatures
        // are 4|1760000000123, 6|1760000000123 and 8|1760000000123.
        put(music() + "/a.mp3", "aaaa");
        put(music() + "/b.mp3", "bbbbbb");
        put(music() + "/Jazz/Blue Song.flac", "cccccccc");
        const auto first = sync(std::nullopt);
        // This function returns a value, so it cannot use the QVERIFY macros, which return
        // nothing. A failed first run shows up as an empty manifest instead.
        if (!first.value)
            return {};
        // Clears the traces of the first run, so that the counts in a test describe the second run
        // alone.
        server->clearLog();
        reads = 0;
        return first.value->manifest;
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so no files or recorded
    // requests carry over.
    void init()
    {
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        // Uploads and deletes succeed by default, and a test that needs a failure registers its
        // own reply for the same path. Listings and downloads have no default, so mirror tests
        // script them.
        server->on("POST", kUploadFolder, FakeResponse::json(QJsonObject{{"ok", true}}));
        server->on("POST", kDelete, FakeResponse::json(QJsonObject{{"ok", true}}));
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
        QVERIFY(QDir().mkpath(music()));
        QVERIFY(QDir().mkpath(mirror()));
        // Qt Test uses one object for all the slots, so plain members keep their last value unless
        // they are reset here.
        reads = 0;
        refused.clear();
    }
    // Runs after a failed test too. Dropping temp deletes the real folder with everything in it.
    void cleanup()
    {
        server.reset();
        clock.reset();
        temp.reset();
    }

    // ---- upload-sync ----

    void firstRunUploadsEveryFile()
    {
        put(music() + "/a.mp3", "aaaa", kBaseTimeMs);
        put(music() + "/Jazz/Blue Song.flac", "cccccccc", kBaseTimeMs + 7);
        put(music() + "/b.mp3", "bbbbbb");
        const auto outcome = sync(std::nullopt);
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        QCOMPARE(outcome.value->outcome, UploadSync::Outcome::Done);
        QCOMPARE(outcome.value->message, QStringLiteral("Uploaded 3, up to date 0."));
        // The three files hold 18 bytes together, well within the default budget, so one request
        // carries them all.
        QCOMPARE(server->count("POST", kUploadFolder), 1);
        const RecordedRequest sent = server->requests("POST", kUploadFolder).value(0);
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
        // This is neither the order of creation, as b.mp3 was written last, nor plain byte order,
        // where the capital J would put Jazz first.
        const QList<QPair<QString, QByteArray>> files{
            {"Music/a.mp3", "aaaa"}, {"Music/b.mp3", "bbbbbb"}, {"Music/Jazz/Blue Song.flac", "cccccccc"}};
        QCOMPARE(sentFiles(sent), files);
        // A signature is the size, a bar and the modification time in milliseconds. Four bytes at
        // the base time give 4|1760000000123.
        QCOMPARE(outcome.value->manifest.value("Music/a.mp3").value_or("<none>"), QStringLiteral("4|%1").arg(kBaseTimeMs));
        // The time set 7 ms later must appear as 1760000000130, which shows that each entry
        // carries its own file's time at full precision.
        QCOMPARE(outcome.value->manifest.value("Music/Jazz/Blue Song.flac").value_or("<none>"), QStringLiteral("8|%1").arg(kBaseTimeMs + 7));
        QCOMPARE(server->count("POST", kDelete), 0); // a new task deletes nothing
    }

    void unchangedRunUploadsNothing()
    {
        const Manifest previous = threeFilesSynced();
        // Catches a failed first run here, where the helper would have returned an empty manifest
        // and the rest of the test would mean little.
        QCOMPARE(previous.size(), 3);
        const auto outcome = sync(previous);
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        QCOMPARE(outcome.value->message, QStringLiteral("Everything is up to date (3 file(s))."));
        QCOMPARE(server->count("POST", kUploadFolder), 0);
        // Changes are found from size and time alone, so an unchanged file is never opened.
        QCOMPARE(reads, 0);
        QCOMPARE(outcome.value->manifest, previous);
    }

    // Only the changed file's bytes are read and sent: a new size, or the
    // same size with a new time.
    void changedFileAloneIsSent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("mtime");
        // The size goes from 6 to 10 bytes while the time stays, so only the part before the bar
        // changes.
        QTest::newRow("new contents") << QByteArray("bbbbbbbbbb") << kBaseTimeMs;
        // The six bytes stay the same and the time moves by 1 ms, to 1760000000124. Equal contents
        // do not spare the file an upload.
        QTest::newRow("touched") << QByteArray("bbbbbb") << kBaseTimeMs + 1;
    }
    void changedFileAloneIsSent()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, mtime);
        // The first sync has to come before the change. The helper writes b.mp3 itself, so in the
        // other order it would overwrite the new bytes.
        const Manifest previous = threeFilesSynced();
        put(music() + "/b.mp3", bytes, mtime);
        const auto outcome = sync(previous);
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        QCOMPARE(outcome.value->message, QStringLiteral("Uploaded 1, up to date 2."));
        QCOMPARE(reads, 1);
        const QList<QPair<QString, QByteArray>> files{{"Music/b.mp3", bytes}};
        QCOMPARE(sentFiles(server->requests("POST", kUploadFolder).value(0)), files);
        // The manifest takes the new signature, which is what the next run will compare with.
        QCOMPARE(outcome.value->manifest.value("Music/b.mp3").value_or("<none>"), QStringLiteral("%1|%2").arg(bytes.size()).arg(mtime));
    }

    // Changed files go in batches within the byte budget; a file larger than
    // the budget goes alone; every file is sent once.
    void batchesKeepTheBudget()
    {
        // With a budget of 100, files 1 and 2 make 80 bytes. File 3 would bring that to 120, so it
        // starts a new batch; file 4 has 150 and goes alone, and file 5 follows in its own batch.
        // The batches hold 2, 1, 1 and 1 files.
        put(music() + "/1.mp3", QByteArray(40, '1'));
        put(music() + "/2.mp3", QByteArray(40, '2'));
        put(music() + "/3.mp3", QByteArray(40, '3'));
        put(music() + "/4.mp3", QByteArray(150, '4'));
        put(music() + "/5.mp3", QByteArray(60, '5'));
        QStringList progress;
        // The request is built by hand because sync() passes no progress callback.
        UploadSync::Request request{nas(), music(), QStringLiteral("/Music"), std::nullopt, RunBackend{server->baseUrl(), std::nullopt}};
        RunProgressFn onProgress = [&progress](const RunProgress &step) { progress.append(QStringLiteral("%1/%2 %3").arg(step.done).arg(step.total).arg(step.text)); };
        const auto outcome = finish(UploadSync::run(std::move(request), std::move(onProgress), countingOptions(100)));
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        QCOMPARE(outcome.value->message, QStringLiteral("Uploaded 5, up to date 0."));
        // The first step is left out of the comparison. In the others, done counts files from
        // finished batches, while the text already includes the batch being sent: the first batch
        // shows 0/5 but says 2 of 5. No step follows the last batch.
        QCOMPARE(progress.mid(1), (QStringList{"0/5 Uploading 2 of 5 files…", "2/5 Uploading 3 of 5 files…", "3/5 Uploading 4 of 5 files…",
                                               "4/5 Uploading 5 of 5 files…"}));
        QStringList sent;
        QList<int> counts;
        for (const RecordedRequest &request : server->requests("POST", kUploadFolder)) {
            const auto files = sentFiles(request);
            qint64 bytes = 0;
            for (const auto &[key, data] : files) {
                sent.append(key);
                bytes += data.size();
            }
            // The 150-byte file may break the limit only because it is alone in its request.
            QVERIFY(files.size() == 1 || bytes <= 100);
            counts.append(int(files.size()));
        }
        QCOMPARE(sent, (QStringList{"Music/1.mp3", "Music/2.mp3", "Music/3.mp3", "Music/4.mp3", "Music/5.mp3"}));
        QCOMPARE(counts, (QList<int>{2, 1, 1, 1}));
        // Five reads for five files: splitting into batches does not make any file be read again.
        QCOMPARE(reads, 5);
    }

    // A file counts as deleted when the previous manifest has its key but the folder no longer
    // does. Here b.mp3 is up to date, new.mp3 is uploaded, and the other two keys are deleted
    // remotely.
    void deletedFilesGoFromTheServer()
    {
        const Manifest previous = threeFilesSynced();
        QVERIFY(QFile::remove(music() + "/a.mp3"));
        QVERIFY(QFile::remove(music() + "/Jazz/Blue Song.flac"));
        put(music() + "/new.mp3", "nn");
        const auto outcome = sync(previous);
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        QCOMPARE(outcome.value->message, QStringLiteral("Uploaded 1, up to date 1. · deleted 2 from cloud"));
        // Each key gets a delete request of its own.
        QCOMPARE(server->count("POST", kDelete), 2);
        QCOMPARE(keysOf(outcome.value->manifest), (QStringList{"Music/b.mp3", "Music/new.mp3"}));
    }

    // A failed delete is not counted, the next key is still tried, and the
    // key leaves the manifest all the same.
    void failedDeleteIsNotCounted()
    {
        const Manifest previous = threeFilesSynced();
        QVERIFY(QFile::remove(music() + "/a.mp3"));
        QVERIFY(QFile::remove(music() + "/b.mp3"));
        // The first delete gets a 502 and the second an empty object. The second still counts, so
        // success does not depend on an "ok" field in the reply. Unlike a failed upload, a failed
        // delete does not fail the run.
        server->onSequence("POST", kDelete, {FakeResponse::json(QJsonObject{{"detail", "Share offline"}}, 502), FakeResponse::json(QJsonObject{})});
        const auto outcome = sync(previous);
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        QCOMPARE(outcome.value->message, QStringLiteral("Everything is up to date (1 file(s)). · deleted 1 from cloud"));
        QCOMPARE(server->count("POST", kDelete), 2);
        QCOMPARE(keysOf(outcome.value->manifest), QStringList{"Music/Jazz/Blue Song.flac"});
    }

    // A file the walk skipped, one under a folder it could not list, and one
    // under a link it could not follow keep their remote copy and manifest
    // entry.
    void skippedFilesAreNotDeleted_data()
    {
        // In every row the song can no longer be synced, yet something still stands at its path or
        // its folder's path. That is the difference from a real deletion.
        QTest::addColumn<QString>("kind");
        QTest::newRow("emptied file") << "empty";
        QTest::newRow("dangling link") << "link";
        QTest::newRow("unreadable file") << "file";
        QTest::newRow("unreadable folder") << "folder";
        QTest::newRow("folder behind a link loop") << "loop";
        QTest::newRow("folder behind a link to a drive not there") << "gone";
    }
    void skippedFilesAreNotDeleted()
    {
        QFETCH(QString, kind);
        const Manifest previous = threeFilesSynced();
        const QString jazz = music() + "/Jazz";
        if (kind == "empty") {
            // Opening for writing cuts the file to zero bytes, and empty files are not synced. The
            // file still exists, so its remote copy must stay.
            put(jazz + "/Blue Song.flac", "");
        } else if (kind == "link") {
            QVERIFY(QFile::remove(jazz + "/Blue Song.flac"));
            // The target does not exist, so the link resolves to nothing, but the folder still
            // holds an entry with the song's name.
            QVERIFY(QFile::link(jazz + "/nowhere.flac", jazz + "/Blue Song.flac"));
        } else if (kind == "file") {
            refused = jazz + "/Blue Song.flac";
        } else if (kind == "folder") {
            // The walk never gets to see the song here. Its key can be kept only because it lies
            // below the refused folder.
            refused = jazz;
        } else {
            // In the folder's place, a link that leads back to itself, or
            // to a folder on a drive that is not plugged in.
            QVERIFY(QDir().rename(jazz, temp->filePath("Drive")));
            // The real folder was moved out of Music first, so the link named Jazz is the only
            // sign left that the song's folder belongs there.
            QVERIFY(QFile::link(kind == "loop" ? jazz : temp->filePath("Unplugged/Jazz"), jazz));
        }
        const auto outcome = sync(previous);
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        QCOMPARE(server->count("POST", kDelete), 0);
        // The skipped song is left out of the up-to-date count, although its manifest entry stays.
        QCOMPARE(outcome.value->message, QStringLiteral("Everything is up to date (2 file(s))."));
        // The entry keeps the old signature, so a song that comes back with the same size and time
        // still counts as unchanged.
        QCOMPARE(outcome.value->manifest.value("Music/Jazz/Blue Song.flac").value_or("<none>"), previous.value("Music/Jazz/Blue Song.flac"));
    }

    void emptyOrMissingFolderStops_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::newRow("only empty files") << false;
        QTest::newRow("folder gone") << true;
    }
    void emptyOrMissingFolderStops()
    {
        QFETCH(bool, missing);
        put(music() + "/empty.mp3", "");
        put(music() + "/Sub/also empty.mp3", "");
        if (missing)
            QVERIFY(QDir(music()).removeRecursively());
        const auto outcome = sync(Manifest());
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        // Both cases end with an ordinary result and its own outcome code, not an error. Empty
        // files in a subfolder count as no files at all.
        QCOMPARE(outcome.value->outcome, missing ? UploadSync::Outcome::FolderMissing : UploadSync::Outcome::NoFiles);
        QCOMPARE(outcome.value->message, missing ? QStringLiteral("Folder not readable.") : QStringLiteral("No files to sync."));
        QCOMPARE(server->requests().size(), 0);
    }

    // Sizes are taken up to 512 MiB included (sparse files: never read here,
    // their signatures are already recorded).
    void sizeCap()
    {
        QFile exact(music() + "/exact.bin");
        // 512 times 1024 times 1024 is 536,870,912, the largest size taken; the other file is one
        // byte larger. resize() sets the length without writing any data.
        QVERIFY(exact.open(QIODevice::WriteOnly) && exact.resize(536'870'912));
        exact.close();
        QFile over(music() + "/over.bin");
        QVERIFY(over.open(QIODevice::WriteOnly) && over.resize(536'870'913));
        over.close();
        Manifest previous;
        // The time is read back from the disk after the file is closed, because this file is not
        // written through put() and has no fixed time.
        const qint64 mtime = QFileInfo(exact.fileName()).fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
        // With the matching signature recorded, exact.bin counts as unchanged and its half
        // gigabyte is never read. The larger file is missing from both the count and the manifest.
        previous.insert("Music/exact.bin", QStringLiteral("536870912|%1").arg(mtime));
        const auto outcome = sync(previous);
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        QCOMPARE(outcome.value->message, QStringLiteral("Everything is up to date (1 file(s))."));
        QCOMPARE(keysOf(outcome.value->manifest), QStringList{"Music/exact.bin"});
    }

    // Links are followed, but a folder that leads back up is walked once.
    void linkLoopEnds()
    {
        put(music() + "/Jazz/a.mp3", "aa");
        QVERIFY(QFile::link(music(), music() + "/Jazz/back"));
        // The link is made before its target exists; the put() below then creates the Other folder
        // it points to.
        QVERIFY(QFile::link(temp->filePath("Other"), music() + "/other"));
        put(temp->filePath("Other/b.mp3"), "bb");
        const auto outcome = sync(std::nullopt);
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        // Keys follow the path through the link, so b.mp3 appears under Music/other. The way back
        // through Jazz/back adds no second key for a.mp3.
        QCOMPARE(keysOf(outcome.value->manifest), (QStringList{"Music/Jazz/a.mp3", "Music/other/b.mp3"}));
    }

    // The run has both an upload and a delete to do. That no delete is sent shows that uploads
    // come first and that a failed one ends the run before anything is removed. The error text is
    // the "detail" of the reply.
    void uploadFailureFailsTheRun()
    {
        const Manifest previous = threeFilesSynced();
        put(music() + "/a.mp3", "changed!");
        QVERIFY(QFile::remove(music() + "/b.mp3"));
        server->on("POST", kUploadFolder, FakeResponse::json(QJsonObject{{"detail", "Quota exceeded"}}, 507));
        const auto outcome = sync(previous);
        QVERIFY(outcome.error);
        QCOMPARE(failureText(outcome), QStringLiteral("Quota exceeded"));
        QCOMPARE(server->count("POST", kDelete), 0);
    }

    // A server whose URL cannot be written fails either run before anything
    // is sent, with the URL's own reason.
    void badServerUrlFailsTheRun()
    {
        // Gives the upload something to send, so that an empty request log is due to the bad URL
        // and not to an empty folder.
        put(music() + "/a.mp3", "aaaa");
        RemoteServer broken = nas();
        // A slash ends the host part of a URL, so this value cannot be written as a host name.
        broken.host = QStringLiteral("nas/evil");
        const RunBackend backend{server->baseUrl(), std::nullopt};
        const auto up = finish(UploadSync::run({broken, music(), QStringLiteral("/Music"), std::nullopt, backend}));
        const auto down = finish(DownloadMirror::run({broken, QStringLiteral("/Music"), mirror(), {}, backend}));
        QVERIFY(up.error && down.error);
        // Only a fragment of the reason is checked, so the words around it may change.
        QVERIFY2(failureText(up).contains("host name"), qPrintable(failureText(up)));
        QVERIFY2(failureText(down).contains("host name"), qPrintable(failureText(down)));
        QCOMPARE(server->requests().size(), 0);
    }

    // ---- download-mirror ----

    void mirrorDownloadsChangedFiles()
    {
        // The tree is flat: each key is a whole relative path, and folders are marked with is_dir.
        // QJsonObject keeps its keys sorted with capitals first, which puts Live/b.flac before
        // a.mp3 and decides which scripted download goes to which file.
        server->on("POST", kTree,
                   FakeResponse::json(QJsonObject{{"tree", QJsonObject{{"a.mp3", QJsonObject{{"size", 3}, {"modified", "m1"}}},
                                                                        {"Live", QJsonObject{{"is_dir", true}}},
                                                                        {"Live/b.flac", QJsonObject{{"size", 5}}}}}}));
        // In the reply's order: "Live/b.flac" comes first.
        server->onSequence("POST", kDownload, {FakeResponse::text("BBBBB", 200, "application/octet-stream"), FakeResponse::text("AAA")});
        const auto first = mirrorRun();
        QVERIFY2(first.value, qPrintable(failureText(first)));
        QCOMPARE(first.value->message, QStringLiteral("Downloaded 2 file(s). to ") + mirror());
        QCOMPARE(contents(mirror() + "/a.mp3"), QByteArray("AAA"));
        QCOMPARE(contents(mirror() + "/Live/b.flac"), QByteArray("BBBBB"));
        // Mirror signatures use the listing's own "modified" text after the bar. Where the listing
        // has none, as for Live/b.flac, the part after the bar stays empty.
        QCOMPARE(first.value->manifest.value("a.mp3").value_or("<none>"), QStringLiteral("3|m1"));
        QCOMPARE(first.value->manifest.value("Live/b.flac").value_or("<none>"), QStringLiteral("5|"));
        // A folder is recorded with an empty signature. The fallback text tells that apart from
        // having no entry.
        QCOMPARE(first.value->manifest.value("Live").value_or("<none>"), QString());
        QCOMPARE(server->requests("POST", kTree).value(0).json()["path"].toString(), QStringLiteral("/Music"));

        server->clearLog();
        // The listing is the same as before, so every signature matches and nothing is downloaded
        // again.
        const auto again = mirrorRun(first.value->manifest);
        QVERIFY2(again.value, qPrintable(failureText(again)));
        QCOMPARE(again.value->message, QStringLiteral("Downloaded 0 file(s). to ") + mirror());
        QCOMPARE(server->count("POST", kDownload), 0);
        QCOMPARE(again.value->manifest, first.value->manifest);
    }

    // What went away remotely goes locally: regular files only.
    void mirrorDeletesWhatWentAway()
    {
        // One byte and no modified time give the signature 1|, as in the manifest and the listing,
        // so keep.mp3 is neither downloaded nor deleted.
        put(mirror() + "/keep.mp3", "k");
        put(mirror() + "/gone.mp3", "g");
        put(mirror() + "/Old/inner.mp3", "i");
        QVERIFY(QDir().mkpath(mirror() + "/Old Folder"));
        Manifest previous;
        previous.insert("keep.mp3", "1|");
        previous.insert("gone.mp3", "1|");
        previous.insert("Old", "");
        previous.insert("Old/inner.mp3", "1|");
        // Recorded with a file's signature although a folder stands there. What is on disk
        // decides, so the folder stays.
        previous.insert("Old Folder", "1|");
        previous.insert("never there.mp3", "1|");
        server->on("POST", kTree, FakeResponse::json(QJsonObject{{"tree", QJsonObject{{"keep.mp3", QJsonObject{{"size", 1}}}}}}));
        const auto outcome = mirrorRun(previous);
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        // The two are gone.mp3 and Old/inner.mp3. The file that was never there is not counted,
        // and neither are the two folders.
        QCOMPARE(outcome.value->message, QStringLiteral("Downloaded 0 file(s) · deleted 2 locally. to ") + mirror());
        QVERIFY(QFile::exists(mirror() + "/keep.mp3"));
        QVERIFY(!QFile::exists(mirror() + "/gone.mp3"));
        QVERIFY(!QFile::exists(mirror() + "/Old/inner.mp3"));
        // Losing its last file does not remove a folder.
        QVERIFY(QFileInfo(mirror() + "/Old").isDir());
        QVERIFY(QFileInfo(mirror() + "/Old Folder").isDir());
        // Every key absent from the listing leaves the manifest, even where nothing was deleted
        // locally.
        QCOMPARE(keysOf(outcome.value->manifest), QStringList{"keep.mp3"});
    }

    // A reply with no tree, or one naming a path outside the folder, fails
    // the run: nothing is written or deleted.
    void brokenListingChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("no tree") << QByteArray("{}");
        QTest::newRow("tree not an object") << QByteArray("{\"tree\":[]}");
        // The valid new.mp3 beside the bad key must not be fetched either: one path outside the
        // folder rejects the whole listing.
        QTest::newRow("a parent key") << QByteArray("{\"tree\":{\"new.mp3\":{\"size\":1},\"../x.mp3\":{\"size\":1}}}");
    }
    void brokenListingChangesNothing()
    {
        QFETCH(QByteArray, reply);
        put(mirror() + "/old.mp3", "o");
        Manifest previous;
        previous.insert("old.mp3", "1|");
        server->on("POST", kTree, FakeResponse::text(reply, 200, "application/json"));
        // A download would succeed if it were asked for, so the zero count below means that no
        // request was made.
        server->on("POST", kDownload, FakeResponse::text("x"));
        const auto outcome = mirrorRun(previous);
        QVERIFY(outcome.error);
        QVERIFY(!failureText(outcome).isEmpty());
        QVERIFY(QFile::exists(mirror() + "/old.mp3"));
        QCOMPARE(server->count("POST", kDownload), 0);
        // Listing the whole folder also rules out leftovers such as partly written files.
        QCOMPARE(QDir(mirror()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"old.mp3"});
    }

    // Nothing is written or deleted outside the folder, whatever links it holds.
    void mirrorStaysInsideTheFolder()
    {
        const QString outside = temp->filePath("Outside");
        QVERIFY(QDir().mkpath(outside));
        put(outside + "/victim.mp3", "precious");
        put(outside + "/y.mp3", "mine");
        QVERIFY(QFile::link(outside, mirror() + "/evil"));
        QVERIFY(QFile::link(outside + "/victim.mp3", mirror() + "/link.mp3"));
        Manifest previous;
        // The key is recorded but absent from the listing, so it is due for deletion. Its path
        // leads through the evil link to a file outside.
        previous.insert("evil/y.mp3", "4|");
        // The keys cover a file behind a folder link, one that would need a new subfolder there,
        // the folder itself, a path with a dot part, and a plain name whose local place is a link.
        // The first four are passed over without failing the run, unlike a key with a parent part.
        server->on("POST", kTree,
                   FakeResponse::json(QJsonObject{{"tree", QJsonObject{{"evil/x.mp3", QJsonObject{{"size", 1}}},
                                                                        {"evil/sub/z.mp3", QJsonObject{{"size", 1}}},
                                                                        {".", QJsonObject{{"size", 1}}},
                                                                        {"./dot.mp3", QJsonObject{{"size", 1}}},
                                                                        {"link.mp3", QJsonObject{{"size", 3}}}}}}));
        server->on("POST", kDownload, FakeResponse::text("new"));
        const auto outcome = mirrorRun(previous);
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"victim.mp3", "y.mp3"}));
        QCOMPARE(contents(outside + "/victim.mp3"), QByteArray("precious"));
        QCOMPARE(contents(outside + "/y.mp3"), QByteArray("mine"));
        // The final link was replaced by a file of its own.
        QVERIFY(!QFileInfo(mirror() + "/link.mp3").isSymLink());
        QCOMPARE(contents(mirror() + "/link.mp3"), QByteArray("new"));
        QVERIFY(!QFile::exists(mirror() + "/dot.mp3"));
        // Only link.mp3 is downloaded. The passed-over keys are missing from the count and also
        // from the manifest below.
        QCOMPARE(outcome.value->downloaded, 1);
        QCOMPARE(outcome.value->deleted, 0);
        QCOMPARE(keysOf(outcome.value->manifest), QStringList{"link.mp3"});
    }

    // A failed download fails the run; what was written stays.
    void downloadErrorFailsTheRun()
    {
        server->on("POST", kTree,
                   FakeResponse::json(QJsonObject{{"tree", QJsonObject{{"a.mp3", QJsonObject{{"size", 1}}}, {"b.mp3", QJsonObject{{"size", 1}}}}}}));
        // The listing gives a.mp3 before b.mp3, so the first file is written before the 404
        // arrives.
        server->onSequence("POST", kDownload, {FakeResponse::text("A"), FakeResponse::json(QJsonObject{{"detail", "Gone"}}, 404)});
        const auto outcome = mirrorRun();
        QVERIFY(outcome.error);
        QCOMPARE(failureText(outcome), QStringLiteral("Gone"));
        QCOMPARE(contents(mirror() + "/a.mp3"), QByteArray("A"));
    }

    // ---- the task lists ----

    void listsRoundTrip()
    {
        // The z key is inserted before the a key on purpose: the written JSON must keep insertion
        // order, not sort the keys. The quotes in the second key check the escaping.
        SyncTask sync{"/home/me/Music", "s1", "/Music", {}};
        sync.manifest.insert("Music/z.mp3", "3|17");
        sync.manifest.insert("Music/a \"b\".mp3", "4|18");
        MirrorTask download{"s2", "/Backup", "/home/me/Mirror", {}};
        download.manifest.insert("Live", "");
        download.manifest.insert("Live/x.flac", "9|2026-01-01T00:00:00");
        const QString syncJson = TaskStore::writeSyncTasks({sync, SyncTask()});
        // The order of the fields is fixed and differs between the two lists: sync tasks begin
        // with localDir, download tasks with serverId. The default-built task shows that empty
        // fields survive too.
        QVERIFY(syncJson.startsWith(QStringLiteral("[{\"localDir\":\"/home/me/Music\",\"serverId\":\"s1\",\"remoteDir\":\"/Music\",\"manifest\":{\"Music/z.mp3\":\"3|17\"")));
        QCOMPARE(TaskStore::readSyncTasks(syncJson), (QList<SyncTask>{sync, SyncTask()}));
        const QString downloadJson = TaskStore::writeDownloadTasks({download});
        QVERIFY(downloadJson.startsWith(QStringLiteral("[{\"serverId\":\"s2\",\"remoteDir\":\"/Backup\",\"localDir\":\"/home/me/Mirror\",\"manifest\":{\"Live\"")));
        QCOMPARE(TaskStore::readDownloadTasks(downloadJson), QList<MirrorTask>{download});

        TestEnvironment environment;
        TaskStore::saveSyncTasks({sync});
        TaskStore::saveDownloadTasks({download});
        // Writes the preferences out and opens them again before loading, so that the lists have
        // to come back from their stored form.
        environment.preferences().sync();
        environment.reopenPreferences();
        QCOMPARE(TaskStore::loadSyncTasks(), QList<SyncTask>{sync});
        QCOMPARE(TaskStore::loadDownloadTasks(), QList<MirrorTask>{download});
    }

    void olderSizesForm()
    {
        // Tasks may hold "sizes" in place of "manifest". Each number loses its fraction and gets
        // an empty time, so 12.9 becomes 12| and null becomes 0|. Where both fields are present,
        // as in the second task, the manifest wins.
        const QList<SyncTask> tasks = TaskStore::readSyncTasks(
            R"([{"localDir":"/m","serverId":"s","remoteDir":"/M","sizes":{"M/a.mp3":12.9,"M/b.mp3":null,"M/c.mp3":7}},
                {"serverId":"t","manifest":{"k":"v"},"sizes":{"ignored":1}}])");
        QCOMPARE(tasks.size(), qsizetype(2));
        QCOMPARE(tasks[0].manifest.entries(), (QList<QPair<QString, QString>>{{"M/a.mp3", "12|"}, {"M/b.mp3", "0|"}, {"M/c.mp3", "7|"}}));
        QCOMPARE(tasks[1].localDir, QString());
        QCOMPARE(tasks[1].manifest.entries(), (QList<QPair<QString, QString>>{{"k", "v"}}));
    }

    // Decoding stops at the first fault, keeping what came before.
    void corruptValueKeepsWhatCameBefore_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("serverIds");
        // The closing bracket is missing, so the text is not valid JSON as a whole and even the
        // complete first task is not returned.
        QTest::newRow("not json") << "[{\"serverId\":\"a\"}" << QStringList();
        QTest::newRow("not a list") << "{\"serverId\":\"a\"}" << QStringList();
        QTest::newRow("a number among tasks") << "[{\"serverId\":\"a\"},5,{\"serverId\":\"c\"}]" << QStringList{"a"};
        // The wrong type in b drops that whole task, not just the field, and c after it is lost as
        // well.
        QTest::newRow("a field of the wrong type") << "[{\"serverId\":\"a\"},{\"serverId\":\"b\",\"localDir\":3},{\"serverId\":\"c\"}]"
                                                   << QStringList{"a"};
        // A null is read as an empty field, not as a fault, so the list holds one task with an
        // empty id.
        QTest::newRow("null fields read empty") << "[{\"serverId\":null,\"manifest\":null}]" << QStringList{""};
    }
    void corruptValueKeepsWhatCameBefore()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, serverIds);
        QStringList sync;
        // The same text goes through both readers, which must stop at the same place. The rows use
        // only fields that both kinds of task have.
        for (const SyncTask &task : TaskStore::readSyncTasks(json))
            sync.append(task.serverId);
        QStringList download;
        for (const MirrorTask &task : TaskStore::readDownloadTasks(json))
            download.append(task.serverId);
        QCOMPARE(sync, serverIds);
        QCOMPARE(download, serverIds);
    }
};

// Gives the test program an event loop without a GUI. The moc include below is needed because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SyncTasksTest)
#include "test_sync_tasks.moc"
