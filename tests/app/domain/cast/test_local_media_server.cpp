// The local media server: what it answers to paths and ranges (worked out
// alone, then through real HTTP on loopback), its address, kept-alive
// connections, closing, and the memory it holds while streaming 1 GiB.
#include "domain/cast/local_media_server.h"
#include "domain/cast/media_request.h"
#include "raw_http_client.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QtTest>

#include <optional>
#include <vector>

// QTest keeps each data cell by its meta type, so this type must be known before plan_data() adds
// a column of it and plan() fetches it back. The macro has to stand at global scope, ahead of that
// use.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {
// Passed to MediaRequest::plan() directly; the HTTP tests take the token of the running server
// instead. The percent-encoded row in plan_data() spells this value out by hand, so the two must
// change together.
const QString kToken = QStringLiteral("clm-0123456789abcdef0123456789abcdef");
// Serves as a file size in plan_data(), where the range arithmetic runs right up to the limit of
// qint64.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// 1000 bytes in which every offset has its own value pattern.
QByteArray thousandBytes()
{
    QByteArray out(1000, Qt::Uninitialized);
    // i * 7 alone repeats after 256 bytes, so i / 256 moves each later block on by one: byte 0 is
    // 0, byte 256 is (1792 + 1) & 0xff = 1. A body read from an offset wrong by 256 therefore
    // differs.
    for (int i = 0; i < out.size(); ++i)
        out[i] = char((i * 7 + i / 256) & 0xff);
    return out;
}

// Gives the path, or a null string when the file cannot be opened or takes fewer bytes than given.
// Leaving the function destroys the QFile, which flushes and closes it, so a caller finds the
// bytes on disk.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// The target of the server's URL: "/<token>/<encoded name>".
QByteArray targetOf(LocalMediaServer &server)
{
    // The path stays percent-encoded because a request line must carry it that way; decoding "%20"
    // here would put a blank into the middle of the line.
    return QUrl(server.url()).path(QUrl::FullyEncoded).toUtf8();
}

// One connection per call, dropped on return. Tests about kept-alive connections hold their own
// RawHttpClient instead. A failed connection gives nullopt, which callers check before they look
// into the reply.
std::optional<RawHttpClient::Reply> fetch(quint16 port, const QByteArray &method, const QByteArray &target,
                                          const QList<QPair<QByteArray, QByteArray>> &headers = {})
{
    RawHttpClient client;
    if (!client.connectTo(port))
        return std::nullopt;
    client.send(RawHttpClient::request(method, target, headers));
    // A reply to HEAD announces a length but has no body, so the reader has to be told not to wait
    // for one.
    return client.read(method == "HEAD");
}

// Resident memory of the whole test process, which runs both the server and the client. Gives -1
// when the status file cannot be opened or has no such line.
qint64 rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so the text is read to its end in one go and split
    // afterwards.
    for (const QByteArray &line : status.readAll().split('\n')) {
        // For "VmRSS:   12345 kB", mid(6) cuts the label, trimmed() the padding, and the first
        // word left is 12345, already in KiB.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}
} // namespace

// Qt Test feeds the rows of a _data slot to the slot of the same name without the suffix. The HTTP
// tests declare the temporary directory before the server, so the server is destroyed first and
// its file is removed after it.
class LocalMediaServerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void plan_data();
    void plan();
    void rangesOverHttp_data();
    void rangesOverHttp();
    void pathsAndMethods_data();
    void pathsAndMethods();
    void tokenAndUrlServeAnEncodedName();
    void unreadableFileGets500();
    void keptAliveConnectionServesSeveralRequests();
    void closeDropsConnectionsAndThePort();
    void idleConnectionsMakeRoomForRenderers();
    void gigabyteStreamsInLittleMemory();
};

// Refusals, 403 as well as 416, expect start and length 0. A value that begins with "bytes=" leads
// to 206 or 416 on a valid path, however malformed the rest is; a plain 200 stands for a range
// that was absent or not in bytes.
void LocalMediaServerTest::plan_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<std::optional<QByteArray>>("range");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("length");

    const QByteArray ok = "/" + kToken.toLatin1() + "/song.mp3";
    // No Range header at all, which is not the same input as the R("") of the "empty header" row,
    // though both lead to 200.
    const std::optional<QByteArray> none;
    using R = std::optional<QByteArray>;
    // Paths: decoded segments, the token first, any name after it.
    QTest::newRow("root") << QByteArray("/") << none << qint64(1000) << 403 << qint64(0) << qint64(0);
    QTest::newRow("empty path") << QByteArray() << none << qint64(1000) << 403 << qint64(0) << qint64(0);
    // One segment is not enough. The next row differs by the closing slash alone: that makes a
    // second, empty segment, and the file is served.
    QTest::newRow("token alone") << "/" + kToken.toLatin1() << none << qint64(1000) << 403 << qint64(0) << qint64(0);
    QTest::newRow("token and empty name") << "/" + kToken.toLatin1() + "/" << none << qint64(1000) << 200 << qint64(0) << qint64(1000);
    QTest::newRow("token and deeper path") << "/" + kToken.toLatin1() + "/a/b" << none << qint64(1000) << 200 << qint64(0) << qint64(1000);
    // "%30" is the digit 0, so the first segment equals the token once it is decoded.
    QTest::newRow("token percent-encoded") << QByteArray("/clm-%30123456789abcdef0123456789abcdef/x") << none << qint64(1000) << 200 << qint64(0) << qint64(1000);
    // The path must be split before it is decoded. "%2F" then becomes a slash inside the one
    // segment "<token>/song.mp3", which is not the token; decoding first would give two segments
    // and a 200.
    QTest::newRow("encoded slash stays in its segment") << "/" + kToken.toLatin1() + "%2Fsong.mp3" << none << qint64(1000) << 403 << qint64(0) << qint64(0);
    // The double slash puts an empty segment first and the token second, where it does not count.
    QTest::newRow("empty first segment") << "//" + kToken.toLatin1() + "/song.mp3" << none << qint64(1000) << 403 << qint64(0) << qint64(0);
    QTest::newRow("other token") << QByteArray("/clm-00000000/song.mp3") << none << qint64(1000) << 403 << qint64(0) << qint64(0);
    // left(12) is "clm-01234567", a true beginning of the token, so comparing just the shared
    // length would let it through.
    QTest::newRow("token prefix") << "/" + kToken.left(12).toLatin1() + "/song.mp3" << none << qint64(1000) << 403 << qint64(0) << qint64(0);
    // The path is judged ahead of the range: the same range on a valid path would give 206 with 2
    // bytes.
    QTest::newRow("foreign path with a range") << QByteArray("/x/y") << R("bytes=0-1") << qint64(1000) << 403 << qint64(0) << qint64(0);
    // Whole files.
    QTest::newRow("no range") << ok << none << qint64(1000) << 200 << qint64(0) << qint64(1000);
    // A whole file of no bytes is still a 200. Asking for a range of it is refused, as the "range
    // on empty file" row shows.
    QTest::newRow("empty file") << ok << none << qint64(0) << 200 << qint64(0) << qint64(0);
    QTest::newRow("other unit") << ok << R("items=0-5") << qint64(1000) << 200 << qint64(0) << qint64(1000);
    QTest::newRow("empty header") << ok << R("") << qint64(1000) << 200 << qint64(0) << qint64(1000);
    // Ranges.
    QTest::newRow("from 0, open") << ok << R("bytes=0-") << qint64(1000) << 206 << qint64(0) << qint64(1000);
    // Both ends are included, so the length is 199 - 100 + 1 = 100.
    QTest::newRow("closed") << ok << R("bytes=100-199") << qint64(1000) << 206 << qint64(100) << qint64(100);
    QTest::newRow("last byte") << ok << R("bytes=999-999") << qint64(1000) << 206 << qint64(999) << qint64(1);
    QTest::newRow("blanks around numbers") << ok << R("bytes= 10 - 19 ") << qint64(1000) << 206 << qint64(10) << qint64(10);
    QTest::newRow("end below start") << ok << R("bytes=500-400") << qint64(1000) << 416 << qint64(0) << qint64(0);
    // The last offset is 999. An end at or past the size is refused and not cut down to it, unlike
    // a suffix that is too long.
    QTest::newRow("end at size") << ok << R("bytes=0-1000") << qint64(1000) << 416 << qint64(0) << qint64(0);
    QTest::newRow("start at size") << ok << R("bytes=1000-") << qint64(1000) << 416 << qint64(0) << qint64(0);
    QTest::newRow("range on empty file") << ok << R("bytes=0-") << qint64(0) << 416 << qint64(0) << qint64(0);
    // A missing start counts as 0 and a missing end as the last byte, which makes 0 to 999.
    QTest::newRow("only the unit") << ok << R("bytes=") << qint64(1000) << 206 << qint64(0) << qint64(1000);
    QTest::newRow("only a dash") << ok << R("bytes=-") << qint64(1000) << 206 << qint64(0) << qint64(1000);
    // Without a dash the number has no effect: the answer is the whole file, not the 500 bytes
    // from offset 500.
    QTest::newRow("no dash") << ok << R("bytes=500") << qint64(1000) << 206 << qint64(0) << qint64(1000);
    // A start that is no number counts as 0 while the end still holds, so 0 to 10 makes 11 bytes.
    QTest::newRow("garbage start") << ok << R("bytes=abc-10") << qint64(1000) << 206 << qint64(0) << qint64(11);
    // An end that is no number counts as the last byte: 999 - 10 + 1 = 990.
    QTest::newRow("garbage end") << ok << R("bytes=10-xyz") << qint64(1000) << 206 << qint64(10) << qint64(990);
    QTest::newRow("hex is no number") << ok << R("bytes=0x10-") << qint64(1000) << 206 << qint64(0) << qint64(1000);
    // No multipart reply: the answer is a single range over the whole file, since what follows the
    // first dash does not read as an end.
    QTest::newRow("several ranges") << ok << R("bytes=0-1,5-6") << qint64(1000) << 206 << qint64(0) << qint64(1000);
    // The start holds and the end falls back to the last byte: 999 - 5 + 1 = 995.
    QTest::newRow("negative end") << ok << R("bytes=5--3") << qint64(1000) << 206 << qint64(5) << qint64(995);
    // Not taken as a suffix. The expected bytes are 0 to 5, so 5 acts as the end and the 10 has no
    // effect.
    QTest::newRow("dash-led pair") << ok << R("bytes=-5-10") << qint64(1000) << 206 << qint64(0) << qint64(6);
    // Too large for qint64, yet it must count as a number beyond the file. Treated as garbage it
    // would become 0 and give a 206 for the whole file.
    QTest::newRow("huge start") << ok << R("bytes=99999999999999999999999999-") << qint64(1000) << 416 << qint64(0) << qint64(0);
    QTest::newRow("huge end") << ok << R("bytes=0-99999999999999999999999999") << qint64(1000) << 416 << qint64(0) << qint64(0);
    // The start is kMax - 1, which is also the last offset of a file of kMax bytes, so exactly one
    // byte is left. Start plus length comes to kMax, the largest sum that does not overflow.
    QTest::newRow("huge range of a huge file") << ok << R("bytes=9223372036854775806-") << kMax << 206 << kMax - 1 << qint64(1);
    // Suffix ranges: the last N bytes.
    QTest::newRow("suffix") << ok << R("bytes=-100") << qint64(1000) << 206 << qint64(900) << qint64(100);
    QTest::newRow("suffix of all") << ok << R("bytes=-1000") << qint64(1000) << 206 << qint64(0) << qint64(1000);
    // A suffix longer than the file is cut to the whole file: start 0, not 1000 - 5000. The next
    // row asks the same of a number that does not fit qint64.
    QTest::newRow("suffix longer than the file") << ok << R("bytes=-5000") << qint64(1000) << 206 << qint64(0) << qint64(1000);
    QTest::newRow("huge suffix") << ok << R("bytes=-99999999999999999999999999") << qint64(1000) << 206 << qint64(0) << qint64(1000);
    // The last 0 bytes are no range that could be sent, so this is a 416 and not an empty 206.
    QTest::newRow("empty suffix") << ok << R("bytes=-0") << qint64(1000) << 416 << qint64(0) << qint64(0);
    QTest::newRow("suffix of empty file") << ok << R("bytes=-10") << qint64(0) << 416 << qint64(0) << qint64(0);
}

void LocalMediaServerTest::plan()
{
    QFETCH(QByteArray, path);
    QFETCH(std::optional<QByteArray>, range);
    QFETCH(qint64, size);
    QFETCH(int, status);
    QFETCH(qint64, start);
    QFETCH(qint64, length);
    // Takes plain values and needs neither file nor server, which is what makes a row with a size
    // of kMax possible.
    const MediaRequest::Plan p = MediaRequest::plan(path, range, kToken, size);
    QCOMPARE(p.status, status);
    QCOMPARE(p.start, start);
    QCOMPARE(p.length, length);
    QCOMPARE(p.size, size);
}

// An empty contentRange means that the reply has no such value, as for a 200. In a 416 the star
// takes the place of the range, and start and length 0 stand for an empty body.
void LocalMediaServerTest::rangesOverHttp_data()
{
    QTest::addColumn<QByteArray>("range"); // empty: no header
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");

    QTest::newRow("no range") << QByteArray() << 200 << QByteArray() << 0 << 1000;
    QTest::newRow("from 0, open") << QByteArray("bytes=0-") << 206 << QByteArray("bytes 0-999/1000") << 0 << 1000;
    QTest::newRow("middle") << QByteArray("bytes=100-199") << 206 << QByteArray("bytes 100-199/1000") << 100 << 100;
    QTest::newRow("last byte") << QByteArray("bytes=999-999") << 206 << QByteArray("bytes 999-999/1000") << 999 << 1;
    QTest::newRow("open from the middle") << QByteArray("bytes=600-") << 206 << QByteArray("bytes 600-999/1000") << 600 << 400;
    QTest::newRow("no dash") << QByteArray("bytes=600") << 206 << QByteArray("bytes 0-999/1000") << 0 << 1000;
    QTest::newRow("start not a number") << QByteArray("bytes=x-9") << 206 << QByteArray("bytes 0-9/1000") << 0 << 10;
    QTest::newRow("suffix") << QByteArray("bytes=-100") << 206 << QByteArray("bytes 900-999/1000") << 900 << 100;
    QTest::newRow("suffix longer than the file") << QByteArray("bytes=-4000") << 206 << QByteArray("bytes 0-999/1000") << 0 << 1000;
    QTest::newRow("end below start") << QByteArray("bytes=500-400") << 416 << QByteArray("bytes */1000") << 0 << 0;
    QTest::newRow("end at size") << QByteArray("bytes=0-1000") << 416 << QByteArray("bytes */1000") << 0 << 0;
    QTest::newRow("end past size") << QByteArray("bytes=990-2000") << 416 << QByteArray("bytes */1000") << 0 << 0;
    QTest::newRow("empty suffix") << QByteArray("bytes=-0") << 416 << QByteArray("bytes */1000") << 0 << 0;
}

void LocalMediaServerTest::rangesOverHttp()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(int, start);
    QFETCH(int, length);

    QTemporaryDir dir;
    const QByteArray bytes = thousandBytes();
    const QString path = writeFile(dir, QStringLiteral("track.flac"), bytes);
    const std::unique_ptr<LocalMediaServer> server = LocalMediaServer::start(path);
    QVERIFY(server);
    QList<QPair<QByteArray, QByteArray>> headers;
    // The name is written "Range" here and "range" in other tests; header names must match in
    // either case.
    if (!range.isEmpty())
        headers.append({"Range", range});
    const std::optional<RawHttpClient::Reply> reply = fetch(server->port(), "GET", targetOf(*server), headers);
    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    QCOMPARE(reply->header("content-range"), contentRange);
    // Type and accept-ranges are expected on all rows, the 416 ones included, whereas a 403 has no
    // content type.
    QCOMPARE(reply->header("content-type"), QByteArray("audio/flac"));
    QCOMPARE(reply->header("accept-ranges"), QByteArray("bytes"));
    QCOMPARE(reply->header("content-length"), QByteArray::number(length));
    QCOMPARE(reply->body, bytes.mid(start, length));
}

void LocalMediaServerTest::pathsAndMethods_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target"); // "<token>" stands for the server's token
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("bodyBytes");

    QTest::newRow("root") << QByteArray("GET") << QByteArray("/") << 403 << 0;
    QTest::newRow("token alone") << QByteArray("GET") << QByteArray("/<token>") << 403 << 0;
    QTest::newRow("other token") << QByteArray("GET") << QByteArray("/clm-0000/track.mp3") << 403 << 0;
    QTest::newRow("file's own name") << QByteArray("GET") << QByteArray("/<token>/track.mp3") << 200 << 1000;
    // The name ends in .wav but the test expects audio/mpeg: the type follows the file being
    // served, not the name asked for.
    QTest::newRow("any name") << QByteArray("GET") << QByteArray("/<token>/something%20else.wav") << 200 << 1000;
    QTest::newRow("a query is ignored") << QByteArray("GET") << QByteArray("/<token>/x?y=1") << 200 << 1000;
    // The body is empty, yet content-length must still say 1000, as it would for a GET.
    QTest::newRow("head: the head only") << QByteArray("HEAD") << QByteArray("/<token>/track.mp3") << 200 << 0;
    QTest::newRow("head: foreign path") << QByteArray("HEAD") << QByteArray("/track.mp3") << 403 << 0;
    QTest::newRow("post is served too") << QByteArray("POST") << QByteArray("/<token>/track.mp3") << 200 << 1000;
}

void LocalMediaServerTest::pathsAndMethods()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(int, status);
    QFETCH(int, bodyBytes);

    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("track.mp3"), thousandBytes());
    const std::unique_ptr<LocalMediaServer> server = LocalMediaServer::start(path);
    QVERIFY(server);
    // QFETCH made a local copy of the cell, so the replacement does not touch the row itself.
    target.replace("<token>", server->token().toLatin1());
    // Not fetch(), because this connection has to outlive the first reply for the second request
    // below.
    RawHttpClient client;
    QVERIFY(client.connectTo(server->port()));
    client.send(RawHttpClient::request(method, target, {{"content-length", "0"}}));
    const std::optional<RawHttpClient::Reply> reply = client.read(method == "HEAD");
    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    QCOMPARE(reply->body.size(), bodyBytes);
    if (status == 200) {
        QCOMPARE(reply->header("content-length"), QByteArray("1000"));
        QCOMPARE(reply->header("content-type"), QByteArray("audio/mpeg"));
    } else {
        QCOMPARE(reply->header("content-length"), QByteArray("0"));
        QVERIFY(!reply->hasHeader("content-type"));
    }
    // The connection stays usable after a HEAD and after a refusal.
    client.send(RawHttpClient::request("GET", "/" + server->token().toLatin1() + "/a", {{"range", "bytes=0-0"}}));
    // Had the HEAD reply or the refusal sent stray body bytes, they would be read here as the
    // start of this reply, and the status would not parse as 206.
    const std::optional<RawHttpClient::Reply> after = client.read();
    QVERIFY(after);
    QCOMPARE(after->status, 206);
    QCOMPARE(after->body, thousandBytes().left(1));
}

void LocalMediaServerTest::tokenAndUrlServeAnEncodedName()
{
    QTemporaryDir dir;
    const QByteArray bytes = thousandBytes();
    // Umlauts, blanks and parentheses need encoding, and a bare '#' would begin the URL's fragment
    // and cut the name short.
    const QString name = QStringLiteral("Grüße aus Köln #1 (live).mp3");
    const QString path = writeFile(dir, name, bytes);
    QVERIFY(!path.isEmpty());
    const std::unique_ptr<LocalMediaServer> server = LocalMediaServer::start(path);
    // Both servers run at once on the same file, so different tokens show that the token does not
    // come from the path.
    const std::unique_ptr<LocalMediaServer> other = LocalMediaServer::start(path);
    QVERIFY(server && other);
    QVERIFY(server->port() != 0);

    static const QRegularExpression tokenShape(QStringLiteral("^clm-[0-9a-f]{32}$"));
    QVERIFY2(tokenShape.match(server->token()).hasMatch(), qPrintable(server->token()));
    QVERIFY(server->token() != other->token());

    const QString url = server->url();
    // The host must be a numeric IPv4 address, and [^/]+ twice allows exactly two segments, token
    // and name.
    static const QRegularExpression urlShape(QStringLiteral("^http://(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+):(\\d+)/([^/]+)/([^/]+)$"));
    const QRegularExpressionMatch m = urlShape.match(url);
    QVERIFY2(m.hasMatch(), qPrintable(url));
    QCOMPARE(m.captured(5).toUInt(), uint(server->port()));
    QCOMPARE(m.captured(6), server->token());
    QCOMPARE(m.captured(7), QStringLiteral("Gr%C3%BC%C3%9Fe%20aus%20K%C3%B6ln%20%231%20%28live%29.mp3"));
    QCOMPARE(server->url(), url); // fixed once read

    // A renderer asks for exactly that URL (here through loopback).
    QUrl local(url);
    local.setHost(QStringLiteral("127.0.0.1"));
    const std::optional<RawHttpClient::Reply> reply = fetch(server->port(), "GET", local.path(QUrl::FullyEncoded).toUtf8());
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->header("content-type"), QByteArray("audio/mpeg"));
    QCOMPARE(reply->body, bytes);
}

void LocalMediaServerTest::unreadableFileGets500()
{
    QTemporaryDir dir;
    // The path is not created yet. start() must succeed all the same, since the file is looked at
    // when a request comes in.
    const QString path = dir.filePath(QStringLiteral("gone.mp3"));
    const std::unique_ptr<LocalMediaServer> server = LocalMediaServer::start(path);
    QVERIFY(server);
    const QByteArray target = "/" + server->token().toLatin1() + "/gone.mp3";
    struct Case {
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        int status;
    };
    // A file that cannot be read gives 500 even where a range was asked, not 416. The path check
    // comes first, hence the 403.
    const QList<Case> cases = {
        {target, {}, 500},
        {target, {{"range", "bytes=0-10"}}, 500},
        {"/other/gone.mp3", {}, 403}, // a foreign path learns nothing about the file
    };
    for (const Case &c : cases) {
        const std::optional<RawHttpClient::Reply> reply = fetch(server->port(), "GET", c.target, c.headers);
        QVERIFY(reply);
        QCOMPARE(reply->status, c.status);
        QCOMPARE(reply->header("content-length"), QByteArray("0"));
    }
    // Once the file is there, it is served: its length is read per request.
    QVERIFY(!writeFile(dir, QStringLiteral("gone.mp3"), "abc").isEmpty());
    const std::optional<RawHttpClient::Reply> reply = fetch(server->port(), "GET", target);
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->body, QByteArray("abc"));
}

void LocalMediaServerTest::keptAliveConnectionServesSeveralRequests()
{
    QTemporaryDir dir;
    const QByteArray bytes = thousandBytes();
    const QString path = writeFile(dir, QStringLiteral("clip.mkv"), bytes);
    const std::unique_ptr<LocalMediaServer> server = LocalMediaServer::start(path);
    QVERIFY(server);
    const QByteArray target = targetOf(*server);
    RawHttpClient client;
    QVERIFY(client.connectTo(server->port()));

    // One after the other, as a renderer seeks.
    client.send(RawHttpClient::request("GET", target, {{"range", "bytes=0-99"}}));
    std::optional<RawHttpClient::Reply> first = client.read();
    QVERIFY(first);
    QCOMPARE(first->status, 206);
    QCOMPARE(first->header("content-type"), QByteArray("video/x-matroska"));
    QCOMPARE(first->body, bytes.left(100));
    client.send(RawHttpClient::request("GET", target, {{"range", "bytes=900-"}}));
    std::optional<RawHttpClient::Reply> second = client.read();
    QVERIFY(second);
    QCOMPARE(second->status, 206);
    QCOMPARE(second->body, bytes.mid(900));

    // Sent together: answered in order, each body whole, none mixed in.
    client.send(RawHttpClient::request("GET", target) + RawHttpClient::request("HEAD", target, {{"range", "bytes=5-9"}})
                + RawHttpClient::request("GET", target, {{"range", "bytes=10-19"}}) + RawHttpClient::request("GET", "/"));
    // Replies are read in the order the requests were sent. The second needs read(true): otherwise
    // the reader would wait for the 5 bytes that the HEAD reply announces and take them from the
    // third.
    const std::optional<RawHttpClient::Reply> whole = client.read();
    const std::optional<RawHttpClient::Reply> head = client.read(true);
    const std::optional<RawHttpClient::Reply> part = client.read();
    const std::optional<RawHttpClient::Reply> refused = client.read();
    QVERIFY(whole && head && part && refused);
    QCOMPARE(whole->status, 200);
    QCOMPARE(whole->body, bytes);
    QCOMPARE(head->status, 206);
    QCOMPARE(head->header("content-range"), QByteArray("bytes 5-9/1000"));
    QCOMPARE(part->body, bytes.mid(10, 10));
    QCOMPARE(refused->status, 403);
    QCOMPARE(client.socket().state(), QAbstractSocket::ConnectedState);

    // "connection: close" ends the connection after its reply.
    client.send(RawHttpClient::request("GET", target, {{"Connection", "close"}, {"range", "bytes=1-2"}}));
    const std::optional<RawHttpClient::Reply> last = client.read();
    QVERIFY(last);
    QCOMPARE(last->body, bytes.mid(1, 2));
    QVERIFY(client.waitClosed());
}

void LocalMediaServerTest::closeDropsConnectionsAndThePort()
{
    QTemporaryDir dir;
    QFile big(dir.filePath(QStringLiteral("big.mp4")));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // Sets the length without writing data. 64 MiB is far more than socket buffers usually hold,
    // so the reply cannot finish while the client is not reading.
    QVERIFY(big.resize(64LL * 1024 * 1024));
    big.close();
    std::unique_ptr<LocalMediaServer> server = LocalMediaServer::start(big.fileName());
    QVERIFY(server);
    const quint16 port = server->port();
    const QByteArray target = targetOf(*server);

    // One connection idle after a reply, one in the middle of a body it has
    // stopped reading, one that never sent anything.
    RawHttpClient idle, streaming, silent;
    QVERIFY(idle.connectTo(port) && streaming.connectTo(port) && silent.connectTo(port));
    idle.send(RawHttpClient::request("GET", target, {{"range", "bytes=0-0"}}));
    QVERIFY(idle.read());
    streaming.send(RawHttpClient::request("GET", target));
    // Waits for the first bytes without reading on, so that close() below meets a body that is
    // partly sent.
    QVERIFY(streaming.waitReadable());

    server->close();
    QVERIFY(idle.waitClosed());
    QVERIFY(streaming.waitClosed());
    QVERIFY(silent.waitClosed());
    RawHttpClient late;
    // The listening socket must be gone as well, not just the open connections.
    QVERIFY(!late.connectTo(port));
    server->close(); // twice is harmless
    server.reset();
}

void LocalMediaServerTest::idleConnectionsMakeRoomForRenderers()
{
    QTemporaryDir dir;
    const QByteArray bytes = thousandBytes();
    const std::unique_ptr<LocalMediaServer> server = LocalMediaServer::start(writeFile(dir, QStringLiteral("a.ogg"), bytes));
    QVERIFY(server);
    // More connections than the server keeps, none of them asking anything
    // (or only half a request).
    std::vector<std::unique_ptr<RawHttpClient>> crowd;
    // The count must stay above the server's limit on connections, or nothing would have to make
    // room.
    for (int i = 0; i < 40; ++i) {
        crowd.push_back(std::make_unique<RawHttpClient>());
        QVERIFY(crowd.back()->connectTo(server->port()));
        // Odd clients send a request that breaks off inside a header. With no blank line it is
        // never complete, so such a connection has to count as idle too.
        if (i % 2)
            crowd.back()->send("GET /" + server->token().toLatin1() + "/a.ogg HTTP/1.1\r\nrange: by");
    }
    const std::optional<RawHttpClient::Reply> reply = fetch(server->port(), "GET", targetOf(*server));
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->body, bytes);
    // The oldest made room.
    QVERIFY(crowd.front()->waitClosed());
    // Client 39, the newest of the crowd, stays: connections are dropped from the oldest on, and
    // no more than needed.
    QCOMPARE(crowd.back()->socket().state(), QAbstractSocket::ConnectedState);
}

void LocalMediaServerTest::gigabyteStreamsInLittleMemory()
{
    constexpr qint64 kSize = 1024LL * 1024 * 1024;
    QTemporaryDir dir;
    QFile sparse(dir.filePath(QStringLiteral("long.wav")));
    QVERIFY(sparse.open(QIODevice::WriteOnly));
    // On file systems with sparse files this takes next to no disk space, and reading it gives
    // zeros.
    QVERIFY(sparse.resize(kSize));
    sparse.close();
    const std::unique_ptr<LocalMediaServer> server = LocalMediaServer::start(sparse.fileName());
    QVERIFY(server);
    RawHttpClient client;
    QVERIFY(client.connectTo(server->port()));

    // Taken once the server is up and the client connected, so that the difference shows the
    // streaming alone.
    const qint64 before = rssKiB();
    client.send(RawHttpClient::request("GET", targetOf(*server)));
    const std::optional<RawHttpClient::Reply> reply = client.read(false, false, 240000);
    const qint64 after = rssKiB();
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->header("content-length"), QByteArray::number(kSize));
    // Counted, not compared as a body: the client shares this process, and holding 1 GiB would
    // spoil the measurement.
    QCOMPARE(reply->bodyBytes, kSize);
    qInfo("resident memory: %lld KiB before, %lld KiB after 1 GiB", before, after);
    // The limit is 60 MiB in KiB. Holding the whole file at once would add about 1048576 KiB and
    // go far past it.
    QVERIFY2(after - before < 60 * 1024, qPrintable(QStringLiteral("grew by %1 KiB").arg(after - before)));
}

QTEST_GUILESS_MAIN(LocalMediaServerTest)
#include "test_local_media_server.moc"
