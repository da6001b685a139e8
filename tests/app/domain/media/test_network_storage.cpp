/*
 * Checks the network storage calls of MediaTools, from the exact requests they send to how
 * replies, failures and timeouts come back, using a local fake HTTP server and a hand-driven
 * clock. A typical test registers a canned reply on the server, runs the coroutine to its end
 * through finish(), then looks at the outcome and at the requests the server recorded. The server
 * and clock are rebuilt around each test run, while the MediaTools instance is shared by the whole
 * class. Functions ending in _data supply rows to the test of the same name, and a row whose
 * expected text is "!" means the call must fail.
 */
#include "domain/api/api_exception.h"
#include "domain/media/media_tools.h"
#include "domain/media/remote_tree_path.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "platform/json.h"
#include "task_runner.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Runs a coroutine to completion from plain test code, waiting at most 10000 on the runner. The
// wait's own result is not looked at, so callers have to assert on the outcome's value or error.
template<typename T>
TaskOutcome<T> finish(QCoro::Task<T> task)
{
    // The task has to be moved in, since a QCoro task cannot be copied.
    TaskRunner<T> run(std::move(task));
    run.wait(10000);
    return run.outcome();
}

// Gives an empty string when there was no error, so comparing it with a non-empty expected message
// also fails if the call succeeded by mistake.
template<typename T>
QString failureText(const TaskOutcome<T> &outcome)
{
    return outcome.error ? errorText(outcome.error) : QString();
}

// Flattens entries to "name:isDir:size:isMedia" joined by spaces, with flags as 0 or 1, so a whole
// list can be compared as one string: a media file b.flac of size -3 becomes "b.flac:0:-3:1". List
// order is kept, so the comparison covers order too.
QString describe(const QList<RemoteEntry> &entries)
{
    QStringList out;
    for (const RemoteEntry &e : entries)
        out << QStringLiteral("%1:%2:%3:%4").arg(e.name).arg(e.isDir).arg(e.size).arg(e.isMedia);
    return out.join(QLatin1Char(' '));
}

// Writes each entry as "key:size:modified:isDir", with "-" when there is no modified text. QMap
// iterates in key order, so expected strings must be sorted by key, whatever order the reply had.
QString describe(const QMap<QString, RemoteFileState> &tree)
{
    QStringList out;
    for (auto it = tree.constBegin(); it != tree.constEnd(); ++it)
        out << QStringLiteral("%1:%2:%3:%4").arg(it.key()).arg(it.value().size).arg(it.value().modified.value_or("-")).arg(it.value().isDir);
    return out.join(QLatin1Char(' '));
}

// Routes used by more than one test; the download and delete paths are spelled out where they are
// used.
const QString kList = QStringLiteral("/api/media-tools/network-list");
const QString kTree = QStringLiteral("/api/media-tools/network-list-tree");
const QString kUpload = QStringLiteral("/api/media-tools/network-upload");
const QString kUploadFolder = QStringLiteral("/api/media-tools/network-upload-folder");
} // namespace

// Lets FakeResponse be a test data column, as failedReplies needs for addColumn and QFETCH. It
// must stay at global scope, ahead of the first use.
Q_DECLARE_METATYPE(FakeResponse)

class NetworkStorageTest : public QObject {
    Q_OBJECT

    MediaTools &tools = MediaTools::instance();
    // Timeouts in the calls follow this clock, so a test can pass minutes of limit without really
    // waiting.
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;

    // Has to be read anew in each test, because init() starts another server for each run.
    QString base() const { return server->baseUrl(); }

private Q_SLOTS:
    // Qt Test runs this before each test function and again before each data row, so no routes or
    // recorded requests carry over from one row to the next. A failure here keeps the test body
    // from running.
    void init()
    {
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
    }
    // Tears down in the reverse of the order in init(): the server goes first, while the clock
    // still exists.
    void cleanup()
    {
        server.reset();
        clock.reset();
    }

    void listRequest()
    {
        // An empty item list is still a successful reply, so the next check asks whether a value
        // is present, not whether it holds entries.
        server->on("POST", kList, FakeResponse::json(QJsonObject{{"items", QJsonArray{}}}));
        QVERIFY(finish(tools.networkList(base(), QStringLiteral("tok"), "smb://nas/share", "/Music/A b")).value);
        // value(0) gives a default-constructed request when nothing was recorded, so a missing
        // request shows up as a failed comparison instead of an out-of-range access.
        const RecordedRequest sent = server->requests().value(0);
        // Compared byte for byte, which pins the key order as well: "uri" comes before "path", an
        // order QJsonObject would not give because it sorts its keys.
        QCOMPARE(sent.body, QByteArray("{\"uri\":\"smb://nas/share\",\"path\":\"/Music/A b\"}"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
    }

    void listParsing_data()
    {
        // Two kinds of bad reply are told apart. A wrong container (a bare list, no "items",
        // "items" as an object) gives an empty list, while a field of the wrong type inside an
        // entry fails the call. Sizes are cut towards zero, so 12.9 becomes 12 and -3.7 becomes
        // -3, and an item that is not an object, such as 5, is skipped.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("entries"); // "!" : the call fails
        QTest::newRow("fraction truncated, number skipped") << QByteArray("{\"items\":[{\"name\":\"a.mp3\",\"size\":12.9},5]}") << "a.mp3:0:12:0";
        QTest::newRow("full entries in order")
            << QByteArray("{\"items\":[{\"name\":\"z\",\"is_dir\":true,\"size\":0,\"extension\":null,\"modified\":\"2024\"},"
                          "{\"name\":\"b.flac\",\"is_dir\":false,\"size\":-3.7,\"is_media\":true,\"extension\":\"flac\"}]}")
            << "z:1:0:0 b.flac:0:-3:1";
        QTest::newRow("a list") << QByteArray("[{\"name\":\"a\"}]") << "";
        QTest::newRow("no items") << QByteArray("{\"files\":[]}") << "";
        QTest::newRow("items not a list") << QByteArray("{\"items\":{}}") << "";
        // The first entry is valid, yet the call must fail as a whole and not return a partial
        // list.
        QTest::newRow("is_dir as text") << QByteArray("{\"items\":[{\"name\":\"a\"},{\"name\":\"b\",\"is_dir\":\"true\"}]}") << "!";
        QTest::newRow("size as text") << QByteArray("{\"items\":[{\"size\":\"12\"}]}") << "!";
        QTest::newRow("extension a number") << QByteArray("{\"items\":[{\"extension\":3}]}") << "!";
        QTest::newRow("modified a bool") << QByteArray("{\"items\":[{\"modified\":true}]}") << "!";
        QTest::newRow("not json") << QByteArray("<html>") << "!";
    }
    void listParsing()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, entries);
        server->on("POST", kList, FakeResponse::text(body, 200, "application/json"));
        const auto outcome = finish(tools.networkList(base(), std::nullopt, "u", "/"));
        // Catches a run that ended with neither value nor error, such as one that did not finish
        // within the wait in finish().
        QVERIFY(outcome.value || outcome.error);
        if (entries == "!") {
            QVERIFY(outcome.error);
            QVERIFY(!failureText(outcome).isEmpty());
        } else {
            QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
            QCOMPARE(describe(*outcome.value), entries);
        }
        // The token was nullopt, and that must leave the header out altogether, also in the rows
        // where parsing fails.
        QVERIFY(!server->requests().value(0).hasHeader("Authorization"));
    }

    void treeParsing_data()
    {
        // Unlike in the list, a value that is not an object is kept with default state: "a":5
        // becomes "a:0:-:0". The reply names b, a, d but the expected text has a, b, d because the
        // result is a sorted map.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("tree");
        QTest::newRow("only size") << QByteArray("{\"tree\":{\"x/y.flac\":{\"size\":3}}}") << "x/y.flac:3:-:0";
        QTest::newRow("every field, value not an object")
            << QByteArray("{\"tree\":{\"b\":{\"size\":7.9,\"modified\":\"2024-05-01T10:00:00\",\"is_dir\":false},\"a\":5,\"d\":{\"is_dir\":true}}}")
            << "a:0:-:0 b:7:2024-05-01T10:00:00:0 d:0:-:1";
        QTest::newRow("tree a list") << QByteArray("{\"tree\":[]}") << "";
        QTest::newRow("a list") << QByteArray("[]") << "";
        QTest::newRow("modified a number") << QByteArray("{\"tree\":{\"a\":{\"modified\":5}}}") << "!";
        QTest::newRow("is_dir as text") << QByteArray("{\"tree\":{\"a\":{\"is_dir\":\"no\"}}}") << "!";
        QTest::newRow("not json") << QByteArray("{") << "!";
    }
    void treeParsing()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, tree);
        server->on("POST", kTree, FakeResponse::text(body, 200, "application/json"));
        const auto outcome = finish(tools.networkListTree(base(), std::nullopt, "u", "p"));
        if (tree == "!") {
            QVERIFY(outcome.error);
        } else {
            QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
            QCOMPARE(describe(*outcome.value), tree);
        }
        // Checked for failing rows too, since the request goes out before the reply can be parsed.
        QCOMPARE(server->requests().value(0).body, QByteArray("{\"uri\":\"u\",\"path\":\"p\"}"));
    }

    // A tree key that would lead outside the listed folder fails the whole call.
    void treePaths_data()
    {
        // Dots count only when they form a whole path segment, so "..a/b..c/...mp3" passes while
        // "a/.." does not. Backslashes are treated as separators as well, which is why "a\..\..\x"
        // is refused like its slash form.
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("nested") << "a/b/c.mp3" << true;
        QTest::newRow("dots inside names") << "..a/b..c/...mp3" << true;
        QTest::newRow("absolute") << "/etc/passwd" << false;
        QTest::newRow("parent") << "../x.mp3" << false;
        QTest::newRow("parent in the middle") << "a/../../x.mp3" << false;
        QTest::newRow("parent at the end") << "a/.." << false;
        QTest::newRow("backslash rooted") << "\\share\\x.mp3" << false;
        QTest::newRow("backslash parent") << "a\\..\\..\\x" << false;
        QTest::newRow("drive") << "C:\\x.mp3" << false;
        // QStringLiteral keeps the embedded NUL. A plain C string would end at it and turn the key
        // into "a", which is acceptable, so the row would test nothing.
        QTest::newRow("nul") << QStringLiteral("a\u0000b") << false;
        QTest::newRow("empty") << "" << false;
    }
    // Tests the rule twice: directly through RemoteTreePath::isSafe, and through networkListTree,
    // which has to enforce it on real replies.
    void treePaths()
    {
        QFETCH(QString, key);
        QFETCH(bool, accepted);
        QCOMPARE(RemoteTreePath::isSafe(key), accepted);
        JsonMap tree;
        // A harmless key sits next to the tested one. An accepted key must give two entries, and a
        // refused key must fail the call even though this entry is fine.
        tree.insert(QStringLiteral("ok.mp3"), JsonMap{{QStringLiteral("size"), 1}});
        tree.insert(key, JsonMap{{QStringLiteral("size"), 2}});
        JsonMap root;
        root.insert(QStringLiteral("tree"), tree);
        // The body is built with Json::write, so backslashes and the NUL in the key are escaped
        // properly and the call fails over the path, not over broken JSON.
        server->on("POST", kTree, FakeResponse::text(Json::write(root), 200, "application/json"));
        const auto outcome = finish(tools.networkListTree(base(), std::nullopt, "u", "p"));
        if (accepted) {
            QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
            QCOMPARE(outcome.value->size(), 2);
        } else {
            QVERIFY(!outcome.value);
            QVERIFY2(failureText(outcome).contains("outside the folder"), qPrintable(failureText(outcome)));
        }
    }

    void downloadAndDelete()
    {
        // The explicit length is needed because the data starts with a zero byte, where a length
        // measured as for a C string would stop. This shows that the download hands back binary
        // data untouched.
        const QByteArray bytes("\x00\x01binary", 8);
        server->on("POST", "/api/media-tools/network-download", FakeResponse::text(bytes, 200, "application/octet-stream"));
        server->on("POST", "/api/media-tools/network-delete", FakeResponse::json(QJsonObject{{"ok", true}}));
        QCOMPARE(finish(tools.networkDownload(base(), std::nullopt, "smb://nas/a b.mp3")).value.value_or(QByteArray()), bytes);
        QVERIFY(finish(tools.networkDelete(base(), std::nullopt, "smb://nas/a b.mp3")).value);
        // Requests are recorded in call order, so index 0 is the download and index 1 the delete.
        // Both send the same body but ask for different reply types.
        const auto sent = server->requests();
        QCOMPARE(sent[0].header("Accept"), QByteArray("application/octet-stream"));
        QCOMPARE(sent[0].body, QByteArray("{\"url\":\"smb://nas/a b.mp3\"}"));
        QCOMPARE(sent[1].header("Accept"), QByteArray("application/json"));
        QCOMPARE(sent[1].body, QByteArray("{\"url\":\"smb://nas/a b.mp3\"}"));
    }

    // A redirect is not followed: the token goes to the given base only.
    void redirectIsNotFollowed()
    {
        // A second server stands in for the redirect target. It answers the same route, so a
        // followed redirect would be recorded there and would bring back "other".
        FakeBackend elsewhere;
        QVERIFY(elsewhere.start() != 0);
        elsewhere.on("POST", "/api/media-tools/network-download", FakeResponse::text("other"));
        // Status 307 tells a client to repeat the request with the same method and body, so
        // following it would hit the POST route of the second server.
        FakeResponse moved = FakeResponse::empty(307);
        moved.headers.append({"Location", (elsewhere.baseUrl() + "/api/media-tools/network-download").toUtf8()});
        server->on("POST", "/api/media-tools/network-download", moved);
        const auto outcome = finish(tools.networkDownload(base(), QStringLiteral("tok"), "smb://nas/a.mp3"));
        // The redirect does not count as a failure here: the call succeeds with the redirect's own
        // empty body.
        QVERIFY(outcome.value);
        QVERIFY(outcome.value->isEmpty());
        QCOMPARE(elsewhere.requests().size(), 0);
    }

    void failedReplies_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<QString>("text");
        // Shows where the message comes from: a JSON "detail" is used as it is, a plain text body
        // is trimmed (" upstream down \n" becomes "upstream down"), and an empty body falls back
        // to a fixed text.
        QTest::newRow("404 empty") << FakeResponse::empty(404) << "Request failed";
        QTest::newRow("404 detail") << FakeResponse::json(QJsonObject{{"detail", "Not found"}}, 404) << "Not found";
        QTest::newRow("502 text") << FakeResponse::text(" upstream down \n", 502) << "upstream down";
    }
    void failedReplies()
    {
        QFETCH(FakeResponse, reply);
        QFETCH(QString, text);
        // The wildcard route gives the same reply to four different calls, so they must all report
        // failures in the same way.
        server->on("POST", "/api/media-tools/*", reply);
        QCOMPARE(failureText(finish(tools.networkDelete(base(), std::nullopt, "x"))), text);
        QCOMPARE(failureText(finish(tools.networkList(base(), std::nullopt, "x", "y"))), text);
        QCOMPARE(failureText(finish(tools.networkDownload(base(), std::nullopt, "x"))), text);
        QCOMPARE(failureText(finish(tools.networkUploadFolder(base(), std::nullopt, {}, "x", std::nullopt, std::nullopt))), text);
        QCOMPARE(server->requests().size(), 4); // never retried
    }

    void uploadWithoutCredentials()
    {
        server->on("POST", kUpload, FakeResponse::json(QJsonObject{{"uploaded", 1}}));
        const auto outcome =
            finish(tools.networkUpload(base(), std::nullopt, "ID3bytes", "song \"1\".mp3", "smb://nas/in", std::nullopt, std::nullopt));
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        QCOMPARE(outcome.value->value("uploaded").toInt(), 1);
        const RecordedRequest sent = server->requests().value(0);
        QCOMPARE(sent.header("Accept"), QByteArray("application/json"));
        QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data"));
        QVERIFY(sent.body.contains("name=\"target_url\"\r\n\r\nsmb://nas/in\r\n"));
        // Missing credentials must leave their form parts out, not send them empty.
        QVERIFY(!sent.body.contains("name=\"user\""));
        QVERIFY(!sent.body.contains("name=\"password\""));
        // Quotes inside the file name are escaped with a backslash in the part header; unescaped,
        // the name would end at its first inner quote.
        QVERIFY(sent.body.contains("name=\"file\"; filename=\"song \\\"1\\\".mp3\"\r\nContent-Type: application/octet-stream\r\n\r\nID3bytes\r\n"));
    }

    void uploadWithCredentialsInOrder()
    {
        server->on("POST", kUpload, FakeResponse::json(QJsonArray{1}));
        // Mind the argument order: the password comes before the user in the call, but the form
        // sends the user first.
        const auto outcome = finish(tools.networkUpload(base(), QStringLiteral("tok"), "b", "f.mp3", "t", QStringLiteral("s3cret"), QStringLiteral("me")));
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        // A JSON reply that is not an object, here the list [1], counts as success with an empty
        // map.
        QVERIFY(outcome.value->isEmpty()); // not an object
        const QByteArray body = server->requests().value(0).body;
        const qsizetype target = body.indexOf("name=\"target_url\"");
        const qsizetype user = body.indexOf("name=\"user\"\r\n\r\nme\r\n");
        const qsizetype password = body.indexOf("name=\"password\"\r\n\r\ns3cret\r\n");
        const qsizetype file = body.indexOf("name=\"file\"");
        // indexOf gives -1 for a missing part, and the chained comparisons catch that as well:
        // with target at 0 or more, a missing user (-1) fails user > target, and so on down to the
        // file.
        QVERIFY(target >= 0 && user > target && password > user && file > password);
        QCOMPARE(server->requests().value(0).header("Authorization"), QByteArray("Bearer tok"));
    }

    // The streamed upload sends the same form as the upload of bytes, with
    // the file's contents as the file part.
    void uploadFileStreamsTheFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Marks every 997th byte with a value that depends on its position, for example 997 % 251
        // = 244 at offset 997. Chunks that are lost, repeated or swapped on the way would then
        // change the data, which a run of plain x bytes would not show as clearly.
        QByteArray bytes(300'000, 'x');
        for (int i = 0; i < bytes.size(); i += 997)
            bytes[i] = char(i % 251);
        const QString path = dir.filePath(QStringLiteral("song.flac"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        // Closing flushes the buffered data to disk, so the upload reads the complete file.
        file.close();
        server->on("POST", kUpload, FakeResponse::json(QJsonObject{{"uploaded", 1}}));
        const auto outcome =
            finish(tools.networkUploadFile(base(), QStringLiteral("tok"), path, "song.flac", "smb://nas/in", QStringLiteral("pw"), QStringLiteral("me")));
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        QCOMPARE(outcome.value->value("uploaded").toInt(), 1);
        const RecordedRequest sent = server->requests().value(0);
        QCOMPARE(sent.header("Authorization"), QByteArray("Bearer tok"));
        QVERIFY(sent.header("Content-Type").startsWith("multipart/form-data"));
        QVERIFY(sent.body.contains("name=\"target_url\"\r\n\r\nsmb://nas/in\r\n"));
        QVERIFY(sent.body.contains("name=\"user\"\r\n\r\nme\r\n"));
        QVERIFY(sent.body.contains("name=\"password\"\r\n\r\npw\r\n"));
        QVERIFY(sent.body.contains("name=\"file\"; filename=\"song.flac\"\r\nContent-Type: application/octet-stream\r\n\r\n" + bytes + "\r\n"));
    }

    void uploadFileNeedsAReadableFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        // An empty name stands for the temporary folder itself, which exists but cannot be
        // uploaded as a file. The test passes "x" as its file name, and that name is what appears
        // in the message.
        QTest::newRow("missing") << "gone.mp3" << "The file to upload was not found: gone.mp3";
        QTest::newRow("a folder") << "" << "The file to upload was not found: x";
    }
    void uploadFileNeedsAReadableFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = name.isEmpty() ? dir.path() : dir.filePath(name);
        const auto outcome = finish(tools.networkUploadFile(base(), std::nullopt, path, name.isEmpty() ? "x" : name, "t", std::nullopt, std::nullopt));
        QVERIFY(outcome.error);
        QVERIFY2(failureText(outcome).contains(text), qPrintable(failureText(outcome)));
        // The file is checked before anything is sent, so the server must have seen no request.
        QCOMPARE(server->requests().size(), 0);
    }

    void treeTellsAMissingTreeApart_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("entries"); // "none": no tree in the reply
        // networkTree separates "no tree" from "a tree with nothing in it", while networkListTree
        // gives an empty map for both. A tree of the wrong type counts as no tree. Entries keep
        // the order of the reply, so z.mp3 stays ahead of a.
        QTest::newRow("no tree") << QByteArray("{}") << "none";
        QTest::newRow("tree a list") << QByteArray("{\"tree\":[]}") << "none";
        QTest::newRow("empty tree") << QByteArray("{\"tree\":{}}") << "";
        QTest::newRow("reply order kept") << QByteArray("{\"tree\":{\"z.mp3\":{\"size\":2},\"a\":{\"is_dir\":true}}}") << "z.mp3:2:0 a:0:1";
    }
    void treeTellsAMissingTreeApart()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, entries);
        server->on("POST", kTree, FakeResponse::text(body, 200, "application/json"));
        const auto outcome = finish(tools.networkTree(base(), std::nullopt, "u", "/"));
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        if (entries == "none") {
            // Two layers are in play: the outer value says that the call succeeded, the inner one
            // whether the reply contained a tree.
            QVERIFY(!outcome.value->has_value());
            return;
        }
        QVERIFY(outcome.value->has_value());
        QStringList out;
        // The double dereference unwraps the call's value and then the tree; both were checked
        // above.
        for (const auto &[key, state] : **outcome.value)
            out << QStringLiteral("%1:%2:%3").arg(key).arg(state.size).arg(state.isDir);
        QCOMPARE(out.join(QLatin1Char(' ')), entries);
    }

    // A password is not sent in the clear to another machine.
    void passwordNeedsASafeBase_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("refused");
        // Plain http is refused when a password is given, unless the host is the local machine, by
        // name or as the IPv6 loopback address. The loopback rows are not refused but still have
        // to end in an error, from the request itself, since the tests do not start a server at
        // those addresses.
        QTest::newRow("http elsewhere") << "http://192.0.2.1:9" << true;
        QTest::newRow("http by name") << "http://backend.invalid" << true;
        QTest::newRow("http loopback name") << "http://localhost:1" << false;
        QTest::newRow("http loopback v6") << "http://[::1]:1" << false;
    }
    void passwordNeedsASafeBase()
    {
        // Hides the base() member on purpose of the row: the calls below go to the address from
        // the data, not to the fake server.
        QFETCH(QString, base);
        QFETCH(bool, refused);
        const QString text = QStringLiteral("does not use https");
        const auto one = finish(tools.networkUpload(base, std::nullopt, "b", "f", "t", QStringLiteral("pw"), std::nullopt));
        const auto folder = finish(tools.networkUploadFolder(base, std::nullopt, {}, "t", QStringLiteral("pw"), QStringLiteral("u")));
        QVERIFY(one.error && folder.error);
        // Both kinds of row fail, so the message is what tells a refusal from an ordinary request
        // failure.
        QCOMPARE(failureText(one).contains(text), refused);
        QCOMPARE(failureText(folder).contains(text), refused);
    }

    void uploadFolderBody()
    {
        server->on("POST", kUploadFolder, FakeResponse::json(QJsonObject{{"uploaded", 2}}));
        // The names are deliberately out of alphabetical order, and the body below must keep them
        // that way. The second file holds bytes that are not valid text, with an explicit length
        // because one of them is zero.
        const QList<QPair<QString, QByteArray>> files{{"z/2.mp3", "hello"}, {"a/1.mp3", QByteArray("\xff\x00", 2)}};
        const auto outcome = finish(tools.networkUploadFolder(base(), std::nullopt, files, "smb://nas/out", QStringLiteral("p"), QStringLiteral("u")));
        QVERIFY2(outcome.value, qPrintable(failureText(outcome)));
        QCOMPARE(outcome.value->value("uploaded").toInt(), 2);
        // File contents travel as base64: "hello" becomes "aGVsbG8=" and the two bytes ff 00
        // become "/wA=".
        QCOMPARE(server->requests().value(0).body,
                 QByteArray("{\"target_url\":\"smb://nas/out\",\"user\":\"u\",\"password\":\"p\",\"files\":["
                            "{\"rel_path\":\"z/2.mp3\",\"data\":\"aGVsbG8=\"},{\"rel_path\":\"a/1.mp3\",\"data\":\"/wA=\"}]}"));
        // Empties the record so that value(0) below is the second request. The route stays
        // registered and answers again.
        server->clearLog();
        // An empty file list is still sent, as "files":[], while the absent user and password
        // leave no keys at all.
        QVERIFY(finish(tools.networkUploadFolder(base(), std::nullopt, {}, "t", std::nullopt, std::nullopt)).value);
        QCOMPARE(server->requests().value(0).body, QByteArray("{\"target_url\":\"t\",\"files\":[]}"));
    }

    void timeOuts_data()
    {
        // The number selects the call in the switch of timeOuts(), so rows and cases have to be
        // changed together. Limits are in milliseconds and differ from call to call.
        QTest::addColumn<int>("call");
        QTest::addColumn<qint64>("limitMs");
        QTest::newRow("list") << 0 << qint64(40'000);
        QTest::newRow("tree") << 1 << qint64(120'000);
        QTest::newRow("download") << 2 << qint64(360'000);
        QTest::newRow("delete") << 3 << qint64(180'000);
        QTest::newRow("upload") << 4 << qint64(300'000);
    }
    void timeOuts()
    {
        QFETCH(int, call);
        QFETCH(qint64, limitMs);
        FakeResponse hang;
        hang.hang = true;
        server->on("POST", "/api/media-tools/*", hang);
        // Turns calls with different result types into one Task<> type, so a single runner can
        // handle them all. Each wrapper coroutine takes its task as a by-value parameter, which
        // lives in the coroutine frame; a lambda capture would be gone once the temporary lambda
        // is destroyed. The delete call already has the right type and needs no wrapper.
        auto start = [&]() -> QCoro::Task<> {
            switch (call) {
            case 0:
                return [](QCoro::Task<QList<RemoteEntry>> t) -> QCoro::Task<> { co_await std::move(t); }(tools.networkList(base(), {}, "u", "p"));
            case 1:
                return [](QCoro::Task<QMap<QString, RemoteFileState>> t) -> QCoro::Task<> { co_await std::move(t); }(
                           tools.networkListTree(base(), {}, "u", "p"));
            case 2:
                return [](QCoro::Task<QByteArray> t) -> QCoro::Task<> { co_await std::move(t); }(tools.networkDownload(base(), {}, "u"));
            case 3:
                return tools.networkDelete(base(), {}, "u");
            default:
                return [](QCoro::Task<QVariantMap> t) -> QCoro::Task<> { co_await std::move(t); }(
                           tools.networkUpload(base(), {}, "b", "f", "t", std::nullopt, std::nullopt));
            }
        };
        TaskRunner<void> run(start());
        // Waits in real time until the request has reached the server, so the clock is not moved
        // before the call is under way.
        QTRY_COMPARE(server->requests().size(), 1);
        // Pins the limit from both sides. For the list call the clock stops at 39999 ms, where the
        // call must still be pending, and one more millisecond must end it with a timeout.
        clock->advance(limitMs - 1);
        QVERIFY(!run.wait(50));
        clock->advance(1);
        QVERIFY(run.wait());
        QVERIFY(errorText(run.outcome().error).startsWith("TimeoutException"));
    }

    // The upload's limit ends once the reply has started; its body may then take its time.
    void uploadLimitEndsWhenTheReplyStarts()
    {
        // The long note makes the body far larger than the 10 bytes after which the server stalls,
        // so the reply starts but cannot complete.
        FakeResponse slowBody = FakeResponse::json(QJsonObject{{"uploaded", 1}, {"note", QString(2000, 'x')}});
        slowBody.stallAfterBytes = 10;
        server->on("POST", kUpload, slowBody);
        TaskRunner run(tools.networkUpload(base(), std::nullopt, "b", "f", "t", std::nullopt, std::nullopt));
        QTRY_COMPARE(server->requests().size(), 1);
        // This real-time wait lets the start of the reply reach the client before the clock moves.
        // Without it the limit might still be running and the advance could trigger it.
        QVERIFY(!run.wait(200));
        // Twice the 300000 ms limit of the upload, so a limit still in force would certainly have
        // fired.
        clock->advance(600'000);
        QVERIFY(!run.wait(50));
        QVERIFY(!run.finished());
    }
};

// Provides a main() with an event loop but no GUI, which the coroutines and local servers need.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_GUILESS_MAIN(NetworkStorageTest)
#include "test_network_storage.moc"
