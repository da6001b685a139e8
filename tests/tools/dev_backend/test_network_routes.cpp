// The development backend's remote storage: a real folder in its data
// folder, served on loopback and driven over HTTP.
#include "dev_routes_fixture.h"
#include "domain/remote/task_runs.h"
#include "manual_scheduler.h"
#include "task_runner.h"

#include <QDir>
#include <QtTest>

namespace {
// Takes a braced list directly, as in the rows of pathsStayInside_data, where each body has to be
// ready as bytes.
QByteArray jsonOf(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Folders get a trailing slash, so one list comparison checks the names, the kinds and the order
// together.
QStringList namesOf(const QJsonArray &items)
{
    QStringList names;
    for (const QJsonValue &item : items)
        names.append(item[QStringLiteral("name")].toString() + (item[QStringLiteral("is_dir")].toBool() ? "/" : ""));
    return names;
}
// Runs a coroutine to its end and returns its result as a plain value. An error inside the run is
// thrown again here, so callers wrap it in try and turn it into a test failure.
template<typename T>
T finish(QCoro::Task<T> task)
{
    TaskRunner<T> run(std::move(task));
    run.wait(20000);
    // Looked at before the value, so that a failed run reports its own error. Having neither error
    // nor value means the wait ended first.
    if (run.outcome().error)
        std::rethrow_exception(run.outcome().error);
    if (!run.outcome().value)
        throw std::runtime_error("the run did not finish");
    // Copied out, because the runner that holds the outcome goes away with this function.
    return *run.outcome().value;
}

void put(const QString &path, const QByteArray &bytes)
{
    // Opening a file for writing does not create its folders, so they are made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed check here marks the test as failed but returns only from this helper. The file is
    // closed, and so written out, when the function ends.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
}

// The marker keeps a missing file from looking like an empty one in a comparison.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

// Exercises the storage routes from two sides: over HTTP, and by looking at the files in the
// remote folder on disk. The folder is shared by all tests and what they add stays there, so the
// tests that write use folders of their own. One test goes further and lets the upload and mirror
// runs work against the same backend.
class NetworkRoutesTest : public QObject {
    Q_OBJECT
private:
    using Reply = DevRoutesFixture::Reply;
    DevRoutesFixture m_dev;

    Reply call(const QString &route, const QJsonObject &body) { return m_dev.send("POST", "/api/media-tools/" + route, {}, jsonOf(body)); }
    // Only builds the path. The backend creates and fills the folder itself, so a route has to be
    // called before files are looked for here.
    QString remote() { return QDir(m_dev.catalogue().dataDir()).filePath("remote"); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dev.start()); }

    // Has to stay ahead of the tests that upload, since it expects exactly two folders at the top.
    void listsTheSeededFolder()
    {
        const Reply root = call("network-list", {{"uri", "smb://nas/"}, {"path", "/"}});
        QCOMPARE(root.status, 200);
        QCOMPARE(namesOf(root.json()["items"].toArray()), (QStringList{"Music/", "Videos/"}));
        const Reply music = call("network-list", {{"uri", "smb://nas/Music"}, {"path", "/Music"}});
        QCOMPARE(namesOf(music.json()["items"].toArray()), (QStringList{"Live/", "Low Orbit.mp3"}));
        const QJsonObject song = music.json()["items"].toArray().at(1).toObject();
        QVERIFY(song["size"].toInteger() > 0);
        QCOMPARE(song["is_media"].toBool(), true);
        QCOMPARE(song["modified"].toString(), QStringLiteral("2026-11-02T18:20:00"));
        const Reply tree = call("network-list-tree", {{"uri", "smb://nas/Music"}, {"path", "/Music"}});
        // The tree is one flat object keyed by the path below the listed folder. QJsonObject sorts
        // its keys, so this says nothing about the order the server sent.
        QCOMPARE(tree.json()["tree"].toObject().keys(),
                 (QStringList{"Live", "Live/Prism Weather (live).flac", "Live/setlist.txt", "Low Orbit.mp3"}));
        QCOMPARE(tree.json()["tree"]["Live"]["is_dir"].toBool(), true);
        QCOMPARE(tree.json()["tree"]["Live/setlist.txt"]["modified"].toString(), QStringLiteral("2026-10-14T09:06:00"));
        QCOMPARE(call("network-list", {{"path", "/Nothing"}}).status, 404);
    }

    void uploadFolderThenListAndDownload()
    {
        const QJsonArray files{QJsonObject{{"rel_path", "Sync/a.mp3"}, {"data", QString::fromLatin1(QByteArray("first").toBase64())}},
                               QJsonObject{{"rel_path", "Sync/Deep/b.mp3"}, {"data", QString::fromLatin1(QByteArray("second").toBase64())}}};
        // The URL carries a user, a password and an encoded space; the files must land in "Inbox
        // Two" all the same.
        const Reply upload = call("network-upload-folder", {{"target_url", "smb://me:pw@nas/Inbox%20Two"}, {"files", files}});
        QCOMPARE(upload.status, 200);
        QCOMPARE(upload.json()["uploaded"].toInt(), 2);
        const Reply tree = call("network-list-tree", {{"path", "/Inbox Two"}});
        // Two files make four entries, because the folders created on the way are listed too.
        // Capitals sort before small letters, which puts "Deep" ahead of "a.mp3".
        QCOMPARE(tree.json()["tree"].toObject().keys(), (QStringList{"Sync", "Sync/Deep", "Sync/Deep/b.mp3", "Sync/a.mp3"}));
        QCOMPARE(tree.json()["tree"]["Sync/a.mp3"]["size"].toInt(), 5);
        const Reply download = call("network-download", {{"url", "smb://nas/Inbox%20Two/Sync/Deep/b.mp3"}});
        QCOMPARE(download.status, 200);
        // A download answers with the raw bytes, not with JSON or base64.
        QCOMPARE(download.body, QByteArray("second"));
        QCOMPARE(call("network-delete", {{"url", "smb://nas/Inbox%20Two/Sync/a.mp3"}}).status, 200);
        QVERIFY(!QFile::exists(remote() + "/Inbox Two/Sync/a.mp3"));
        QCOMPARE(call("network-download", {{"url", "smb://nas/Inbox%20Two/Sync/a.mp3"}}).status, 404);
    }

    // Nothing outside the remote folder is named, read, written or deleted.
    void pathsStayInside_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("body");
        // Down one level and up two ends one level above the remote folder.
        QTest::newRow("list up") << "network-list" << jsonOf({{"path", "/Music/../.."}});
        QTest::newRow("tree up") << "network-list-tree" << jsonOf({{"path", "../"}});
        QTest::newRow("download up") << "network-download" << jsonOf({{"url", "smb://nas/Music/../../media_tools/x"}});
        // "%2E%2E" is ".." once decoded, so the path has to be checked after decoding, not before.
        QTest::newRow("encoded dots") << "network-download" << jsonOf({{"url", "smb://nas/Music/%2E%2E/%2E%2E/x"}});
        // This climbs out and comes back to the remote folder itself, which must not be deleted
        // either. The last check of the test looks for that.
        QTest::newRow("delete up") << "network-delete" << jsonOf({{"url", "smb://nas/../remote"}});
        // From Music, two steps up lead to the data folder, where the test then looks for the
        // file.
        QTest::newRow("upload up")
            << "network-upload-folder" << jsonOf({{"target_url", "smb://nas/Music"}, {"files", QJsonArray{QJsonObject{{"rel_path", "../../evil.txt"}, {"data", "eA=="}}}}});
        // The path has no dots at all; only following the link shows that it leads outside.
        QTest::newRow("through a link") << "network-list" << jsonOf({{"path", "/Linked"}});
    }
    void pathsStayInside()
    {
        QFETCH(QString, route);
        QFETCH(QByteArray, body);
        call("network-list", {{"path", "/"}}); // seeds the folder
        // The link points at the data folder, the parent of the remote one. From the second row on
        // it already exists and the call just fails, so its result is not checked.
        QFile::link(m_dev.catalogue().dataDir(), remote() + "/Linked");
        const Reply reply = m_dev.send("POST", "/api/media-tools/" + route, {}, body);
        // The answer must be a refusal, not a 404, which would only say that nothing was found
        // there.
        QCOMPARE(reply.status, 400);
        QVERIFY(!QFile::exists(QDir(m_dev.catalogue().dataDir()).filePath("evil.txt")));
        QVERIFY(!QFile::exists(remote() + "/../evil.txt"));
        QVERIFY(QFileInfo(remote()).isDir());
    }

    // A folder synced up and mirrored back down arrives whole, with names
    // that need encoding; a local delete reaches the mirror through both runs.
    void syncThenMirror()
    {
        ManualScheduler clock;
        QTemporaryDir local;
        const QString songs = local.filePath("Songs");
        put(songs + "/Blue Song (take 2).flac", "blue");
        // The percent sign, the space and the hash all have a meaning in URLs. A hash left
        // unencoded would cut the path short.
        put(songs + "/Jazz/100% #1.mp3", "hundred");
        RemoteServer server;
        server.id = "s1";
        server.host = "nas";
        server.user = "me";
        const RunBackend backend{m_dev.backend().baseUrl(), std::nullopt};

        // Declared outside the try block because its manifest is handed to the second upload
        // further down.
        UploadSync::Result up;
        try {
            up = finish(UploadSync::run({server, songs, "/Inbox", std::nullopt, backend}));
        } catch (const std::exception &error) {
            QFAIL(qPrintable(errorText(error)));
        }
        QCOMPARE(up.message, QStringLiteral("Uploaded 2, up to date 0."));
        // The local folder's own name is kept below the target, hence "Inbox/Songs".
        QCOMPARE(contents(remote() + "/Inbox/Songs/Jazz/100% #1.mp3"), QByteArray("hundred"));

        const QString mirror = local.filePath("Mirror");
        DownloadMirror::Result down;
        try {
            down = finish(DownloadMirror::run({server, "/Inbox", mirror, {}, backend}));
        } catch (const std::exception &error) {
            QFAIL(qPrintable(errorText(error)));
        }
        QCOMPARE(down.message, QStringLiteral("Downloaded 2 file(s). to ") + mirror);
        QCOMPARE(contents(mirror + "/Songs/Blue Song (take 2).flac"), QByteArray("blue"));
        QCOMPARE(contents(mirror + "/Songs/Jazz/100% #1.mp3"), QByteArray("hundred"));

        QVERIFY(QFile::remove(songs + "/Jazz/100% #1.mp3"));
        try {
            // Both second runs get the manifest their first run returned. The upload must go
            // first: it removes the song from the remote folder, and only then can the mirror see
            // it gone. One song is left, which gives "1 file(s)" up to date and one delete on each
            // side.
            up = finish(UploadSync::run({server, songs, "/Inbox", up.manifest, backend}));
            QCOMPARE(up.message, QStringLiteral("Everything is up to date (1 file(s)). · deleted 1 from cloud"));
            down = finish(DownloadMirror::run({server, "/Inbox", mirror, down.manifest, backend}));
            QCOMPARE(down.message, QStringLiteral("Downloaded 0 file(s) · deleted 1 locally. to ") + mirror);
        } catch (const std::exception &error) {
            QFAIL(qPrintable(errorText(error)));
        }
        QVERIFY(!QFile::exists(mirror + "/Songs/Jazz/100% #1.mp3"));
        // Only the file is deleted; the folder it leaves empty stays in the mirror.
        QVERIFY(QFileInfo(mirror + "/Songs/Jazz").isDir());
    }

    void injectedFailures()
    {
        // Makes the named call fail with the given status and detail. With a count of 1 the first
        // listing fails and the next one works again.
        QCOMPARE(m_dev.send("POST", "/dev/network-fail", {}, jsonOf({{"call", "network-list"}, {"status", 502}, {"detail", "Share offline"}, {"times", 1}})).status,
                 200);
        const Reply failed = call("network-list", {{"path", "/"}});
        QCOMPARE(failed.status, 502);
        QCOMPARE(failed.json()["detail"].toString(), QStringLiteral("Share offline"));
        QCOMPARE(call("network-list", {{"path", "/"}}).status, 200); // once only

        // Without a count the failure stays in the backend, so it has to be removed with DELETE
        // before the call can work again.
        m_dev.send("POST", "/dev/network-fail", {}, jsonOf({{"call", "network-list-tree"}, {"status", 504}}));
        QCOMPARE(call("network-list-tree", {{"path", "/"}}).status, 504);
        QCOMPARE(call("network-list-tree", {{"path", "/"}}).status, 504); // until cleared
        QCOMPARE(m_dev.send("DELETE", "/dev/network-fail").status, 200);
        QCOMPARE(call("network-list-tree", {{"path", "/"}}).status, 200);
        QCOMPARE(m_dev.send("POST", "/dev/network-fail", {}, jsonOf({{"call", "auth-login"}})).status, 400);
    }
};

QTEST_GUILESS_MAIN(NetworkRoutesTest)
#include "test_network_routes.moc"
