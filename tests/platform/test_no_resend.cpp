// The app's HTTP transport makes each request exactly once: a server that
// acts on a request and then closes the connection without replying sees it
// once, whichever client of the app sent it. Also the reply behaviours the
// app's callers rely on: headers as given, streamed bodies, redirects, read
// back-pressure, errors, abort.
#include "domain/api/api_client.h"
#include "domain/cache/stream_download.h"
#include "domain/cache/whole_reply.h"
#include "manual_scheduler.h"
#include "platform/errors.h"
#include "platform/network_access.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QBuffer>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {
// One request as the server read it.
struct Seen {
    QByteArray method;
    // As it stood on the request line, still percent-encoded, so tests can check the exact bytes.
    QByteArray target;
    // A list and not a map: order and repeated names are kept as received.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Counted from 1 in the order the connections were accepted; requests sharing a connection
    // share the number.
    int connection = 0;

    // Gives the first match, ignoring case. An absent header and one sent without a value both
    // come back empty; has() tells them apart.
    QByteArray header(const char *name) const
    {
        for (const auto &[key, value] : headers) {
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        }
        return QByteArray();
    }
    bool has(const char *name) const
    {
        for (const auto &header : headers) {
            if (header.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
};

// A bare HTTP/1.1 server on loopback. It reads each whole request (head and
// Content-Length body), records it ("acts on it"), then lets the test's
// handler answer on the socket, or close it without a word (the default).
// Connections stay open between requests unless the handler closes them.
class RawServer : public QTcpServer {
public:
    using Handler = std::function<void(QTcpSocket *socket, const Seen &request, int index)>;

    // Listens on a free port chosen by the system, which base() then reports. Each accepted socket
    // gets a buffer and a number of its own, and requests are cut out of that buffer as soon as
    // they are whole.
    explicit RawServer(Handler handler = {}) : m_handler(std::move(handler))
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->setParent(this);
                const int connection = ++m_connections;
                // One readyRead may bring part of a request or several at once, so bytes are kept
                // between signals. The lambda shares ownership, and the buffer goes when the
                // socket's connection does.
                auto pending = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending, connection] {
                    pending->append(socket->readAll());
                    // Takes requests until the buffer holds no whole one. The state check stops
                    // the loop once a handler has closed the connection, so bytes behind that
                    // request are not acted on.
                    while (socket->state() == QAbstractSocket::ConnectedState && takeRequest(socket, *pending, connection)) {
                    }
                });
            }
        });
    }

    // Has no slash at the end, so paths given to url() must begin with one.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    QUrl url(const QString &path) const { return QUrl(base() + path); }
    const QList<Seen> &seen() const { return m_seen; }
    int connections() const { return m_connections; }

    static void dropWithoutReply(QTcpSocket *socket) { socket->disconnectFromHost(); }
    // Adds the body's length and the Connection header itself, so callers pass neither in headers.
    // The reason phrase is made from the status, for example Reason 503, which httpStatusErrors
    // compares. disconnectFromHost still sends what was written before it closes.
    static void reply(QTcpSocket *socket, int status, const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body,
                      bool keepAlive = false)
    {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Reason " + QByteArray::number(status) + "\r\n";
        for (const auto &[name, value] : headers)
            head += name + ": " + value + "\r\n";
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        socket->write(head + body);
        if (!keepAlive)
            socket->disconnectFromHost();
    }

private:
    // Returns false and leaves the buffer untouched while the request is incomplete, so the next
    // readyRead can try again with more bytes. Returns true after removing exactly one request,
    // recording it and letting the handler answer.
    bool takeRequest(QTcpSocket *socket, QByteArray &pending, int connection)
    {
        const qsizetype headEnd = pending.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        // Splitting at the line feed leaves a carriage return on each line; trimmed() takes it
        // off.
        const QList<QByteArray> lines = pending.left(headEnd).split('\n');
        Seen request;
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        // value() gives an empty array when the request line has too few words, where at() would
        // fail an assertion.
        request.method = first.value(0);
        request.target = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            // A line without a name before its colon is skipped, while a header with a name and no
            // value is recorded, as the X-Empty check needs.
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // Without the header the empty text converts to 0, so the request ends with its head.
        const qint64 length = request.header("Content-Length").toLongLong();
        // The 4 is the blank line's two line ends. With the head ending at 120 and a length of 7,
        // the request is whole at 131 bytes.
        if (pending.size() < headEnd + 4 + length)
            return false;
        request.body = pending.mid(headEnd + 4, length);
        pending.remove(0, headEnd + 4 + length);
        request.connection = connection;
        // Recorded before the handler runs, so the index is the request's position in seen() and
        // counts across all connections. Even a request that is then dropped without a reply has
        // been counted.
        m_seen.append(request);
        const int index = int(m_seen.size()) - 1;
        if (m_handler)
            m_handler(socket, request, index);
        else
            dropWithoutReply(socket);
        return true;
    }

    Handler m_handler;
    QList<Seen> m_seen;
    int m_connections = 0;
};

// Turns the event loop until `done` holds or `realMs` pass.
template<typename Condition>
bool spin(Condition done, int realMs = 10000)
{
    QDeadlineTimer deadline(realMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    // Asked once more after the loop, so a condition that came true in the last turn still counts
    // when the time has run out.
    return done();
}

// A few more turns of the loop, so that anything sent late would arrive.
void settle()
{
    // A fixed number of turns, because something that must not happen offers no condition to wait
    // for.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// False means the reply was still running after spin's default of 10 seconds.
bool finishes(QNetworkReply *reply) { return spin([reply] { return reply->isFinished(); }); }

// Gives byte i the low 8 bits of 7 * i + i / 4096. The first term alone repeats every 256 bytes;
// the second shifts each block of 4096 by one, so byte 0 is 0 but byte 4096 is 1. A block lost,
// doubled or swapped in transit therefore shows up in a comparison.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 4096) & 0xff);
    return bytes;
}
} // namespace

class NoResendTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    // Stands in for real time: delays that go through it pass only when a test calls advance(). No
    // test hands it to ApiClient, yet the client's resend delay appears on it, so it is created in
    // init() before any client.
    std::unique_ptr<ManualScheduler> clock;

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
    }

    void cleanup()
    {
        // Taken down in the reverse of the order in init().
        clock.reset();
        env.reset();
    }

    // The backend client, as the app uses it: one request reaches the
    // server, and the caller gets the connection's failure (not a gateway
    // resend, not a second attempt).
    void apiRequestsReachTheServerOnce_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("GET") << QByteArray("GET") << QByteArray();
        QTest::newRow("POST") << QByteArray("POST") << QByteArray("{\"name\":\"Road trip\"}");
        // An empty body column selects the post() overload without a body, a different path from
        // sending an empty map.
        QTest::newRow("POST without body") << QByteArray("POST") << QByteArray();
        QTest::newRow("PATCH") << QByteArray("PATCH") << QByteArray("{\"ui_theme\":\"dark\"}");
        QTest::newRow("PUT") << QByteArray("PUT") << QByteArray("{\"track_ids\":[1,2]}");
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray();
    }

    void apiRequestsReachTheServerOnce()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        RawServer server;
        ApiClient api(server.base());
        const QString path = QStringLiteral("/api/playlists");
        // Empty text does not parse, so the optional would have nothing to dereference; an empty
        // map takes its place.
        const JsonMap map = body.isEmpty() ? JsonMap() : Json::parse(body)->toMap();
        QCoro::Task<JsonValue> call = method == "GET"    ? api.get(path)
                                      : method == "POST"  ? (body.isEmpty() ? api.post(path) : api.post(path, JsonValue(map)))
                                      : method == "PATCH" ? api.patch(path, map)
                                      : method == "PUT"   ? api.put(path, map)
                                                          : api.del(path);
        TaskRunner run(std::move(call));
        QVERIFY(run.wait(10000));
        // Gives a second request time to arrive. Without it the count would be taken before a
        // resend could be seen.
        settle();
        QCOMPARE(server.seen().size(), 1);
        QCOMPARE(server.seen().first().method, method);
        // Holds byte for byte although the body went through a map, because the writer keeps the
        // key order and adds no blanks.
        QCOMPARE(server.seen().first().body, body);
        QVERIFY(run.outcome().error);
        QVERIFY2(errorText(run.outcome().error).startsWith(QLatin1String("SocketException: ")), qPrintable(errorText(run.outcome().error)));
        QCOMPARE(formatApiError(run.outcome().error), QStringLiteral("Cannot reach %1. Check the network and try again.").arg(server.base()));
        // Not the gateway path: no resend is waiting on the clock.
        clock->advance(ApiClient::kResendDelayMs);
        settle();
        QCOMPARE(server.seen().size(), 1);
    }

    void streamedDownloadReachesTheServerOnce()
    {
        RawServer server;
        QTemporaryDir dir;
        StreamDownload download(server.url(QStringLiteral("/audio/7.mp3")), dir.filePath(QStringLiteral("7.part")), 1 << 20);
        // The coroutine gets the download by pointer, and run is declared after it, so the task is
        // destroyed before the object it waits on.
        TaskRunner run([](StreamDownload *d) -> QCoro::Task<StreamDownload::Outcome> { co_return co_await d->result.future(); }(&download));
        QVERIFY(run.wait(10000));
        settle();
        QCOMPARE(server.seen().size(), 1);
        // A failed download is a result and not an exception: ok is false, the status is 0 because
        // no response head came, and the error text is filled in.
        QVERIFY(!run.outcome().value->ok);
        QCOMPARE(run.outcome().value->status, 0);
        QVERIFY(!run.outcome().value->error.isEmpty());
    }

    void wholeReplyReachesTheServerOnce_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("POST") << QByteArray("POST");
    }

    void wholeReplyReachesTheServerOnce()
    {
        QFETCH(QByteArray, method);
        RawServer server;
        WholeReply::Request request;
        request.method = method;
        request.url = server.url(QStringLiteral("/comments/3/like"));
        // Only the POST row carries a body; both rows must behave the same when the connection
        // closes.
        request.body = method == "POST" ? QByteArray("{\"text\":\"nice\"}") : QByteArray();
        request.headers = {{"Content-Type", "application/json"}};
        request.timeoutMs = 20000;
        request.maxBytes = 1 << 20;
        TaskRunner run(WholeReply::send(request));
        QVERIFY(run.wait(10000));
        settle();
        QCOMPARE(server.seen().size(), 1);
        // Unlike the streamed download, this client reports the lost connection by throwing from
        // its task.
        QVERIFY(run.outcome().error);
        QVERIFY2(errorText(run.outcome().error).startsWith(QLatin1String("SocketException: ")), qPrintable(errorText(run.outcome().error)));
    }

    // The first request is answered on a kept-alive connection; the second
    // is dropped without a reply. Each was sent once, each on its own
    // connection.
    void droppedSecondRequestIsNotSentAgain()
    {
        RawServer server([](QTcpSocket *socket, const Seen &, int index) {
            // The index runs over the whole server, so the first request gets the reply whichever
            // connection it came in on. The true at the end leaves that connection open and offers
            // it for reuse.
            if (index == 0)
                RawServer::reply(socket, 200, {{"Content-Type", "application/json"}}, "{\"id\":1}", true);
            else
                RawServer::dropWithoutReply(socket);
        });
        ApiClient api(server.base());
        TaskRunner first(api.get(QStringLiteral("/api/discover")));
        QVERIFY(first.wait(10000));
        QVERIFY(!first.outcome().error);
        TaskRunner second(api.post(QStringLiteral("/api/playlists"), JsonValue(JsonMap{{"name", "Mix"}})));
        QVERIFY(second.wait(10000));
        settle();
        QVERIFY(second.outcome().error);
        QCOMPARE(server.seen().size(), 2);
        QCOMPARE(server.seen().at(0).method, QByteArray("GET"));
        QCOMPARE(server.seen().at(1).method, QByteArray("POST"));
        // Two connections although the first was kept open. curl may send a request again when a
        // reused connection closes before any reply, so not reusing one is what keeps the POST
        // from going out twice.
        QCOMPARE(server.connections(), 2);
    }

    // The gateway resend stays: exactly one more attempt, 800 ms later.
    void gatewayErrorIsStillResentOnce()
    {
        RawServer server([](QTcpSocket *socket, const Seen &, int index) {
            if (index == 0)
                RawServer::reply(socket, 503, {}, QByteArray());
            else
                RawServer::reply(socket, 200, {{"Content-Type", "application/json"}}, "{\"ok\":true}");
        });
        ApiClient api(server.base());
        TaskRunner run(api.post(QStringLiteral("/api/comments"), JsonValue(JsonMap{{"text", "hi"}})));
        // Waits until the 503 has been handled and the resend is scheduled. Advancing the clock
        // earlier would move past nothing, and the later delay would then never run out.
        QVERIFY(spin([&] { return clock->nextDueIn() == ApiClient::kResendDelayMs; }));
        QCOMPARE(server.seen().size(), 1);
        // Nothing is sent until this call, as the check above it shows; the delay costs the test
        // no real time.
        clock->advance(ApiClient::kResendDelayMs);
        QVERIFY(run.wait(10000));
        QVERIFY(!run.outcome().error);
        QCOMPARE(server.seen().size(), 2);
        // The second attempt must carry the complete body again, not what was left of it after the
        // first.
        QCOMPARE(server.seen().at(1).body, server.seen().at(0).body);
    }

    // Headers go out as the caller gave them: nothing added but Host and the
    // body's length.
    void requestHeadersAreSentAsGiven_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("body");
        // Tells a request with an empty body from one without any: the first must send a length of
        // 0, the second no length header at all, which the length column expresses as empty.
        QTest::addColumn<bool>("withBody");
        QTest::addColumn<QByteArray>("length");
        QTest::newRow("GET") << QByteArray("GET") << QByteArray() << false << QByteArray();
        QTest::newRow("DELETE without body") << QByteArray("DELETE") << QByteArray() << false << QByteArray();
        // 3 << 20 is 3145728 bytes. The size matters: for large uploads curl adds an Expect header
        // of its own accord, and the test lists that header among those that must not appear.
        QTest::newRow("POST with body") << QByteArray("POST") << QByteArray(3 << 20, 'p') << true << QByteArray("3145728");
        QTest::newRow("PATCH with body") << QByteArray("PATCH") << QByteArray("{\"a\":1}") << true << QByteArray("7");
        QTest::newRow("POST with empty body") << QByteArray("POST") << QByteArray() << true << QByteArray("0");
        QTest::newRow("custom verb with body") << QByteArray("REPORT") << QByteArray("<x/>") << true << QByteArray("4");
    }

    void requestHeadersAreSentAsGiven()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, body);
        QFETCH(bool, withBody);
        QFETCH(QByteArray, length);
        RawServer server([](QTcpSocket *socket, const Seen &, int) { RawServer::reply(socket, 204, {}, QByteArray()); });
        NetworkAccess network;
        // %2B is an encoded plus sign. Decoded on the way, it would be read as a blank by many
        // servers, so the target must arrive with the same spelling.
        QNetworkRequest request(server.url(QStringLiteral("/api/x?q=a%2Bb")));
        request.setRawHeader("Authorization", "Bearer t0k");
        // curl drops a header that is given as a bare name with a colon, so one without a value
        // needs special treatment to be sent.
        request.setRawHeader("X-Empty", "");
        std::unique_ptr<QNetworkReply> reply(withBody ? network.sendCustomRequest(request, verb, body) : network.sendCustomRequest(request, verb));
        QVERIFY(finishes(reply.get()));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(server.seen().size(), 1);
        const Seen &seen = server.seen().first();
        QCOMPARE(seen.method, verb);
        QCOMPARE(seen.target, QByteArray("/api/x?q=a%2Bb"));
        QCOMPARE(seen.body, body);
        QCOMPARE(seen.header("Authorization"), QByteArray("Bearer t0k"));
        // Asks has(), since header() would be empty whether or not the header arrived.
        QVERIFY(seen.has("X-Empty"));
        QCOMPARE(seen.header("Content-Length"), length);
        // Headers that an HTTP client tends to add by itself. The name is passed as the failure
        // text, so a failing run says which one slipped in.
        for (const char *invented : {"Expect", "Content-Type", "Accept", "Accept-Encoding", "Transfer-Encoding", "User-Agent", "Cookie"})
            QVERIFY2(!seen.has(invented), invented);
        QVERIFY(seen.has("Host"));
    }

    // A multipart form streams from its parts: a file part of several MiB is
    // read while it is sent, and arrives whole with the form's own type.
    void multipartBodyStreamsFromItsFile()
    {
        QTemporaryDir dir;
        const QByteArray content = pattern(6 << 20);
        QFile file(dir.filePath(QStringLiteral("voice.wav")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing writes out what is still buffered, so the second QFile below reads the full
        // content.
        file.close();
        RawServer server([](QTcpSocket *socket, const Seen &, int) { RawServer::reply(socket, 200, {}, "{}"); });
        NetworkAccess network;
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setRawHeader("Content-Disposition", "form-data; name=\"audio\"; filename=\"voice.wav\"");
        // setBodyDevice does not take ownership, so the device is made a child of the form and
        // lives as long as it.
        auto *device = new QFile(file.fileName(), form);
        QVERIFY(device->open(QIODevice::ReadOnly));
        part.setBodyDevice(device);
        form->append(part);
        std::unique_ptr<QNetworkReply> reply(network.post(QNetworkRequest(server.url(QStringLiteral("/api/ai/voice/enroll"))), form));
        // The upload reads from the form while it runs, so the form must not go before the reply.
        // As its child it is deleted together with the reply, and the file device with the form.
        form->setParent(reply.get());
        qint64 lastSent = 0;
        qint64 total = 0;
        connect(reply.get(), &QNetworkReply::uploadProgress, this, [&](qint64 sent, qint64 of) {
            lastSent = sent;
            total = of;
        });
        QVERIFY(finishes(reply.get()));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(server.seen().size(), 1);
        const Seen &seen = server.seen().first();
        // No Content-Type was set on the request: it comes from the form, because only the form
        // knows its boundary.
        QVERIFY(seen.header("Content-Type").startsWith("multipart/form-data; boundary="));
        // The body is larger than the file, as it also holds the boundaries and part headers, so
        // the length is checked against all of it.
        QCOMPARE(seen.header("Content-Length").toLongLong(), seen.body.size());
        QVERIFY(seen.body.contains(content));
        QCOMPARE(total, seen.body.size());
        // The last progress report must reach the total, or a progress bar would stop short of its
        // end.
        QCOMPARE(lastSent, total);
    }

    // A 307 asks for the same form again: it is read again from its start,
    // file part included.
    void multipartFormFollowsA307()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("cover.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pattern(100000));
        file.close();
        RawServer server([](QTcpSocket *socket, const Seen &request, int) {
            // Answers by target and not by index, so the request to the new place succeeds however
            // many came before it.
            if (request.target == "/old")
                RawServer::reply(socket, 307, {{"Location", "/new"}}, QByteArray());
            else
                RawServer::reply(socket, 200, {}, "ok");
        });
        NetworkAccess network;
        auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart text;
        text.setRawHeader("Content-Disposition", "form-data; name=\"caption\"");
        // One part held in memory and one read from a device: both kinds have to start from the
        // beginning for the second request.
        text.setBody("Listening");
        form->append(text);
        QHttpPart media;
        media.setRawHeader("Content-Disposition", "form-data; name=\"media\"; filename=\"cover.png\"");
        auto *device = new QFile(file.fileName(), form);
        QVERIFY(device->open(QIODevice::ReadOnly));
        media.setBodyDevice(device);
        form->append(media);
        std::unique_ptr<QNetworkReply> reply(network.post(QNetworkRequest(server.url(QStringLiteral("/old"))), form));
        form->setParent(reply.get());
        QVERIFY(finishes(reply.get()));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(server.seen().size(), 2);
        QCOMPARE(server.seen().at(1).target, QByteArray("/new"));
        QCOMPARE(server.seen().at(1).method, QByteArray("POST"));
        // The sizes are compared first because they make a readable failure; the full comparison
        // uses QVERIFY, which does not try to print the bytes.
        QCOMPARE(server.seen().at(1).body.size(), server.seen().at(0).body.size());
        QVERIFY(server.seen().at(1).body == server.seen().at(0).body);
    }

    // A body from a device that is still being filled: the transport waits
    // for it instead of ending the request early.
    void bodyFromADeviceStillBeingFilled()
    {
        // A sequential device with no known size and no end mark. It holds only what feed() has
        // put in, so the transport runs out of data in the middle of the body.
        class Pipe : public QIODevice {
        public:
            Pipe() { open(QIODevice::ReadOnly); }
            bool isSequential() const override { return true; }
            // The base class counts bytes it has buffered itself, so both amounts are added.
            qint64 bytesAvailable() const override { return m_data.size() + QIODevice::bytesAvailable(); }
            void feed(const QByteArray &bytes)
            {
                // The bytes are stored before the signal, since a reader may call read() from
                // inside it.
                m_data += bytes;
                Q_EMIT readyRead();
            }

        protected:
            // Hands out at most what is there and removes it. With nothing waiting it returns 0,
            // which for a sequential device means no data at the moment; -1 would mean that no
            // more will come and would end the body early.
            qint64 readData(char *data, qint64 maxSize) override
            {
                const qint64 n = qMin<qint64>(maxSize, m_data.size());
                std::memcpy(data, m_data.constData(), size_t(n));
                m_data.remove(0, n);
                return n;
            }
            qint64 writeData(const char *, qint64) override { return -1; }

        private:
            QByteArray m_data;
        } pipe;
        RawServer server([](QTcpSocket *socket, const Seen &, int) { RawServer::reply(socket, 201, {}, "stored"); });
        NetworkAccess network;
        QNetworkRequest request(server.url(QStringLiteral("/api/stories")));
        // A sequential device cannot tell its size, so the caller states it: first and -last are 5
        // bytes each.
        request.setRawHeader("Content-Length", "10");
        std::unique_ptr<QNetworkReply> reply(network.post(request, &pipe));
        QVERIFY(spin([&] { return server.connections() == 1; }));
        settle();
        pipe.feed("first");
        settle();
        // The server records a request only when all 10 bytes are there. With 5 sent, an entry
        // here would mean that the request was ended early.
        QVERIFY(server.seen().isEmpty());
        QVERIFY(!reply->isFinished());
        pipe.feed("-last");
        QVERIFY(finishes(reply.get()));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(server.seen().size(), 1);
        QCOMPARE(server.seen().first().body, QByteArray("first-last"));
        QCOMPARE(reply->readAll(), QByteArray("stored"));
    }

    void headRequestHasNoBody()
    {
        RawServer server([](QTcpSocket *socket, const Seen &, int) {
            // Written by hand because reply() states the length of the body it sends. A HEAD
            // answer names the length of a body that does not follow, and the client must finish
            // without waiting for those 1234 bytes.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
        });
        NetworkAccess network;
        std::unique_ptr<QNetworkReply> reply(network.head(QNetworkRequest(server.url(QStringLiteral("/audio/1.mp3")))));
        QVERIFY(finishes(reply.get()));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(server.seen().first().method, QByteArray("HEAD"));
        QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 1234);
        QCOMPARE(reply->readAll(), QByteArray());
    }

    // Redirects: each is one new request the server asked for, as the
    // policy allows and with the method browsers use.
    void redirects_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("otherOrigin");
        // A body from a device that cannot go back to its start, as opposed to one that can be
        // read twice.
        QTest::addColumn<bool>("sequentialBody");
        QTest::addColumn<QByteArray>("targetMethod"); // empty: the target is not asked
        QTest::addColumn<bool>("targetGetsBody");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("finalStatus");
        const int noLessSafe = QNetworkRequest::NoLessSafeRedirectPolicy;
        const int sameOrigin = QNetworkRequest::SameOriginRedirectPolicy;
        const int manual = QNetworkRequest::ManualRedirectPolicy;
        const int ok = QNetworkReply::NoError;
        QTest::newRow("POST 302 becomes GET") << noLessSafe << QByteArray("POST") << 302 << false << false << QByteArray("GET") << false << ok << 200;
        QTest::newRow("POST 301 becomes GET") << noLessSafe << QByteArray("POST") << 301 << false << false << QByteArray("GET") << false << ok << 200;
        QTest::newRow("PUT 303 becomes GET") << noLessSafe << QByteArray("PUT") << 303 << false << false << QByteArray("GET") << false << ok << 200;
        // Only POST turns into GET on a 301 or 302; other verbs keep both method and body. A 303
        // changes the verb, as the PUT row above shows.
        QTest::newRow("PUT 302 keeps PUT") << noLessSafe << QByteArray("PUT") << 302 << false << false << QByteArray("PUT") << true << ok << 200;
        QTest::newRow("POST 307 keeps POST and body") << noLessSafe << QByteArray("POST") << 307 << false << false << QByteArray("POST") << true << ok << 200;
        QTest::newRow("PATCH 308 to other origin") << noLessSafe << QByteArray("PATCH") << 308 << true << false << QByteArray("PATCH") << true << ok << 200;
        // The redirect is allowed but cannot be carried out: the body has been used up by the
        // first request. The reply ends with an error and keeps the 307, and the target is never
        // asked.
        QTest::newRow("307 with a body that cannot be read again")
            << noLessSafe << QByteArray("POST") << 307 << false << true << QByteArray() << false << int(QNetworkReply::ContentReSendError) << 307;
        QTest::newRow("same origin only, other origin")
            << sameOrigin << QByteArray("GET") << 302 << true << false << QByteArray() << false << int(QNetworkReply::InsecureRedirectError) << 302;
        // The target gets a body here although the verb is GET: the test sends one with every
        // verb, and a method that does not change keeps it.
        QTest::newRow("same origin only, same origin") << sameOrigin << QByteArray("GET") << 302 << false << false << QByteArray("GET") << true << ok << 200;
        // Not following under this policy is no error; the caller sees the 302 as the final
        // status.
        QTest::newRow("manual") << manual << QByteArray("GET") << 302 << false << false << QByteArray() << false << ok << 302;
    }

    void redirects()
    {
        QFETCH(int, policy);
        QFETCH(QByteArray, verb);
        QFETCH(int, status);
        QFETCH(bool, otherOrigin);
        QFETCH(bool, sequentialBody);
        QFETCH(QByteArray, targetMethod);
        QFETCH(bool, targetGetsBody);
        QFETCH(int, error);
        QFETCH(int, finalStatus);
        // Created before origin, whose answer needs this server's port. A different port on the
        // same host already makes a different origin.
        RawServer other([](QTcpSocket *socket, const Seen &, int) { RawServer::reply(socket, 200, {}, "landed"); });
        // Absolute for the other server, but only a path for the same one, so resolving a relative
        // Location is covered as well.
        const QByteArray location = otherOrigin ? other.url(QStringLiteral("/new")).toEncoded() : QByteArray("/new");
        RawServer origin([&](QTcpSocket *socket, const Seen &request, int) {
            if (request.target == "/new") // same origin: the target is this server
                RawServer::reply(socket, 200, {}, "landed");
            else
                RawServer::reply(socket, status, {{"Location", location}}, "moved");
        });
        NetworkAccess network;
        QNetworkRequest request(origin.url(QStringLiteral("/old")));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Authorization", "Bearer secret");
        const QByteArray body = "{\"name\":\"Mix\"}";
        // A sequential body: a socket-like device that cannot be rewound.
        QBuffer plain;
        plain.setData(body);
        plain.open(QIODevice::ReadOnly);
        class Sequential : public QBuffer {
        public:
            // Reporting itself as sequential is enough: the content is the same as in plain, but
            // the transport may no longer count on rewinding it.
            bool isSequential() const override { return true; }
        } sequential;
        sequential.setData(body);
        sequential.open(QIODevice::ReadOnly);
        if (sequentialBody)
            request.setRawHeader("Content-Length", QByteArray::number(body.size()));
        QIODevice *device = sequentialBody ? static_cast<QIODevice *>(&sequential) : &plain;
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, verb, device));
        QList<QUrl> redirectedTo;
        connect(reply.get(), &QNetworkReply::redirected, this, [&](const QUrl &url) { redirectedTo.append(url); });
        QVERIFY(finishes(reply.get()));
        // A request to the target that should not be made could still be under way when the reply
        // finishes.
        settle();
        QCOMPARE(int(reply->error()), error);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), finalStatus);
        QCOMPARE(origin.seen().first().method, verb);
        // The first entry at origin is the redirected request itself, so mid(1) leaves what came
        // after it. The conditional yields a new list, and the reference keeps it alive to the end
        // of the function.
        const QList<Seen> &atTarget = otherOrigin ? other.seen() : origin.seen().mid(1);
        QCOMPARE(origin.seen().size() + other.seen().size(), targetMethod.isEmpty() ? 1 : 2);
        // Rows that are not followed end here. The redirected signal must stay silent, but the
        // target is still offered as an attribute so that the caller can decide.
        if (targetMethod.isEmpty()) {
            QVERIFY(redirectedTo.isEmpty());
            QVERIFY(reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid());
            return;
        }
        QCOMPARE(redirectedTo.size(), 1);
        QCOMPARE(reply->url(), otherOrigin ? other.url(QStringLiteral("/new")) : origin.url(QStringLiteral("/new")));
        QCOMPARE(reply->readAll(), QByteArray("landed"));
        const Seen &landed = atTarget.first();
        QCOMPARE(landed.method, targetMethod);
        QCOMPARE(landed.body, targetGetsBody ? body : QByteArray());
        // The type describes the body, so it goes when the body goes.
        QCOMPARE(landed.has("Content-Type"), targetGetsBody);
        // The token stays with the origin it was meant for.
        QCOMPARE(landed.has("Authorization"), !otherOrigin);
    }

    void redirectLoopEnds()
    {
        RawServer server([](QTcpSocket *socket, const Seen &request, int) {
            // Each target is one x longer than the one before, so no address repeats and only the
            // count can end the chain.
            RawServer::reply(socket, 302, {{"Location", request.target + "x"}}, QByteArray());
        });
        NetworkAccess network;
        QNetworkRequest request(server.url(QStringLiteral("/a")));
        request.setMaximumRedirectsAllowed(3);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QVERIFY(finishes(reply.get()));
        QCOMPARE(reply->error(), QNetworkReply::TooManyRedirectsError);
        // /a, /ax, /axx and /axxx: the first request and the three allowed redirects. The fourth
        // 302 is the one that fails.
        QCOMPARE(server.seen().size(), 4);
    }

    // The read buffer size bounds what waits unread: curl stops reading the
    // socket until the caller reads, and the body then arrives whole.
    void readBufferSizeHoldsBackTheBody()
    {
        // 48 MiB is far more than the limit, so the body cannot all be waiting in the reply while
        // nobody reads.
        const QByteArray body = pattern(48 << 20);
        RawServer server([&](QTcpSocket *socket, const Seen &, int) { RawServer::reply(socket, 200, {}, body); });
        NetworkAccess network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(server.url(QStringLiteral("/big")))));
        constexpr qint64 kLimit = 1 << 20;
        reply->setReadBufferSize(kLimit);
        qint64 mostWaiting = 0;
        // Measured at each signal, since the amount waiting could go over the bound briefly and be
        // down again when the checks run.
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] { mostWaiting = qMax(mostWaiting, reply->bytesAvailable()); });
        QVERIFY(spin([&] { return reply->bytesAvailable() >= kLimit; }));
        // Reading has stopped on purpose. These turns give the transport the chance to overrun the
        // limit if it went on taking data.
        settle();
        settle();
        QVERIFY(!reply->isFinished());
        // At most the limit and one chunk of curl's buffer.
        QVERIFY2(reply->bytesAvailable() <= 2 * kLimit, qPrintable(QString::number(reply->bytesAvailable())));
        QByteArray received;
        // Each read makes room and lets the transfer go on. Both conditions are needed, because a
        // reply can be finished while its last bytes still wait to be read.
        QVERIFY(spin([&] {
            received += reply->readAll();
            return reply->isFinished() && reply->bytesAvailable() == 0;
        }, 30000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(received.size(), body.size());
        QVERIFY(received == body);
        QVERIFY(mostWaiting <= 2 * kLimit);
    }

    // The status, its text and the response head, with the error code a
    // caller reads beside the status.
    void httpStatusErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("error");
        QTest::newRow("200") << 200 << int(QNetworkReply::NoError);
        QTest::newRow("400") << 400 << int(QNetworkReply::ProtocolInvalidOperationError);
        QTest::newRow("401") << 401 << int(QNetworkReply::AuthenticationRequiredError);
        QTest::newRow("403") << 403 << int(QNetworkReply::ContentAccessDenied);
        QTest::newRow("404") << 404 << int(QNetworkReply::ContentNotFoundError);
        QTest::newRow("409") << 409 << int(QNetworkReply::ContentConflictError);
        // A 4xx status without an error code of its own falls back to UnknownContentError, as 502
        // below falls back to UnknownServerError.
        QTest::newRow("422") << 422 << int(QNetworkReply::UnknownContentError);
        QTest::newRow("500") << 500 << int(QNetworkReply::InternalServerError);
        QTest::newRow("502") << 502 << int(QNetworkReply::UnknownServerError);
        QTest::newRow("503") << 503 << int(QNetworkReply::ServiceUnavailableError);
    }

    void httpStatusErrors()
    {
        QFETCH(int, status);
        QFETCH(int, error);
        RawServer server([status](QTcpSocket *socket, const Seen &, int) {
            // The same header twice, to see that both values survive: rawHeader joins them as a,
            // b.
            RawServer::reply(socket, status, {{"Content-Type", "application/json"}, {"X-Two", "a"}, {"X-Two", "b"}}, "{\"detail\":\"why\"}");
        });
        NetworkAccess network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(server.url(QStringLiteral("/s")))));
        QList<QByteArray> order;
        connect(reply.get(), &QNetworkReply::metaDataChanged, this, [&] { order.append("head"); });
        connect(reply.get(), &QNetworkReply::readyRead, this, [&] {
            // How many chunks the body comes in is up to the network, so only the first is noted.
            if (!order.contains("data"))
                order.append("data");
        });
        connect(reply.get(), &QNetworkReply::errorOccurred, this, [&] { order.append("error"); });
        connect(reply.get(), &QNetworkReply::finished, this, [&] { order.append("finished"); });
        // The manager has its own finished signal, which must fire once for the reply and not
        // again for its error.
        QSignalSpy managerFinished(&network, &QNetworkAccessManager::finished);
        QVERIFY(finishes(reply.get()));
        QCOMPARE(int(reply->error()), error);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray(), "Reason " + QByteArray::number(status));
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
        QCOMPARE(reply->rawHeader("x-two"), QByteArray("a, b"));
        QCOMPARE(reply->readAll(), QByteArray("{\"detail\":\"why\"}"));
        // The error comes after the head and the data, so a slot on errorOccurred can already read
        // the status and the server's explanation. A 200 gives the same order without the error.
        QList<QByteArray> expected{"head", "data"};
        if (error != QNetworkReply::NoError)
            expected.append("error");
        expected.append("finished");
        QCOMPARE(order, expected);
        QCOMPARE(managerFinished.size(), 1);
    }

    // Failures in transit, each with its own code; none is tried again.
    void transportFailures_data()
    {
        QTest::addColumn<QByteArray>("answer"); // written after the request; "-": refused, "tls": an https request
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        QTest::newRow("closed without reply") << QByteArray() << int(QNetworkReply::RemoteHostClosedError) << 0;
        // 5 of the 100 promised bytes arrive. The head was complete, so the status 200 stays
        // readable beside the error, and a caller that looked at the status alone would take the
        // body for whole.
        QTest::newRow("body cut off") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort")
                                      << int(QNetworkReply::RemoteHostClosedError) << 200;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << int(QNetworkReply::ProtocolFailure) << 0;
        QTest::newRow("refused") << QByteArray("-") << int(QNetworkReply::ConnectionRefusedError) << 0;
        QTest::newRow("TLS to a plain server") << QByteArray("tls") << int(QNetworkReply::SslHandshakeFailedError) << 0;
    }

    void transportFailures()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, error);
        QFETCH(int, status);
        int connections = 0;
        // A plain QTcpServer and not RawServer, because the start of a TLS handshake never forms a
        // request head and would never be answered.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        connect(&server, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                ++connections;
                socket->setParent(&server);
                connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
                    socket->readAll();
                    // The client expects a handshake, so plain text HTTP is what makes it fail.
                    // The other rows get their answer as given, and an empty one simply closes the
                    // connection.
                    socket->write(answer == "tls" ? QByteArray("HTTP/1.1 400 Bad Request\r\n\r\n") : answer);
                    socket->disconnectFromHost();
                });
            }
        });
        // The port was read while the server listened. Closed now, the port has no listener, so
        // connecting to it is refused.
        if (answer == "-")
            server.close();
        const QString scheme = answer == "tls" ? QStringLiteral("https") : QStringLiteral("http");
        NetworkAccess network;
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(QStringLiteral("%1://127.0.0.1:%2/x").arg(scheme).arg(port)))));
        // Attached only after get() has returned, so even a refused connection has to be reported
        // from the event loop and not from inside the call.
        QSignalSpy errors(reply.get(), &QNetworkReply::errorOccurred);
        QVERIFY(finishes(reply.get()));
        settle();
        QCOMPARE(int(reply->error()), error);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        QVERIFY(!reply->errorString().isEmpty());
        if (answer == "tls")
            QVERIFY2(reply->errorString().startsWith(QLatin1String("SSL handshake failed: ")), qPrintable(reply->errorString()));
        // A count above 1 would mean that the transport tried again by itself.
        QCOMPARE(connections, answer == "-" ? 0 : 1);
    }

    // A packed body reaches the caller as it was sent, with its length.
    void compressedBodyIsNotUnpacked()
    {
        // qCompress puts 4 bytes with the unpacked size in front of the zlib data. Without them
        // the rest is what the deflate encoding stands for in HTTP.
        const QByteArray packed = qCompress(QByteArray(5000, 'a')).mid(4);
        RawServer server([&](QTcpSocket *socket, const Seen &, int) {
            RawServer::reply(socket, 200, {{"Content-Encoding", "deflate"}}, packed);
        });
        NetworkAccess network;
        QNetworkRequest request(server.url(QStringLiteral("/packed")));
        request.setRawHeader("Accept-Encoding", "gzip, deflate");
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        QVERIFY(finishes(reply.get()));
        QCOMPARE(server.seen().first().header("Accept-Encoding"), QByteArray("gzip, deflate"));
        // The length belongs to the packed bytes. Unpacking on the way would leave it disagreeing
        // with what the caller reads.
        QCOMPARE(reply->rawHeader("Content-Length").toLongLong(), packed.size());
        QCOMPARE(reply->readAll(), packed);
    }

    // Aborting from a slot, or deleting the reply there, ends it at once.
    void abortAndDeleteFromSlots_data()
    {
        QTest::addColumn<bool>("deleteIt");
        QTest::newRow("abort") << false;
        QTest::newRow("delete") << true;
    }

    void abortAndDeleteFromSlots()
    {
        QFETCH(bool, deleteIt);
        const QByteArray body = pattern(8 << 20);
        RawServer server([&](QTcpSocket *socket, const Seen &, int) { RawServer::reply(socket, 200, {}, body); });
        NetworkAccess network;
        // A QPointer turns null when the reply is deleted, which is how the test notices the
        // deletion made inside the slot.
        QPointer<QNetworkReply> reply = network.get(QNetworkRequest(server.url(QStringLiteral("/big"))));
        int finished = 0;
        QList<int> errors;
        connect(reply, &QNetworkReply::finished, this, [&] { ++finished; });
        connect(reply, &QNetworkReply::errorOccurred, this, [&](QNetworkReply::NetworkError code) { errors.append(code); });
        // Runs while the reply is emitting its own signal. In the delete row the object is gone
        // when the slot returns, so the transport must not touch it after emitting.
        connect(reply, &QNetworkReply::readyRead, this, [&] {
            if (deleteIt)
                delete reply.data();
            else
                reply->abort();
        });
        QVERIFY(spin([&] { return !reply || reply->isFinished(); }));
        settle();
        if (deleteIt) {
            QVERIFY(!reply);
            // A deleted reply sends no finished signal, so callers that delete one must not wait
            // for it.
            QCOMPARE(finished, 0);
        } else {
            // abort() ends the reply with a single finished and a single cancel error, although
            // most of the 8 MiB had not been read; what was buffered is thrown away.
            QCOMPARE(finished, 1);
            QCOMPARE(errors, QList<int>{QNetworkReply::OperationCanceledError});
            QCOMPARE(reply->bytesAvailable(), 0);
            delete reply.data();
        }
        // The transport goes on serving new requests.
        RawServer next([](QTcpSocket *socket, const Seen &, int) { RawServer::reply(socket, 200, {}, "again"); });
        std::unique_ptr<QNetworkReply> again(network.get(QNetworkRequest(next.url(QStringLiteral("/")))));
        QVERIFY(finishes(again.get()));
        QCOMPARE(again->readAll(), QByteArray("again"));
    }

    // Replies the manager owns go with it, mid-transfer or not.
    void managerTakesItsRepliesAlong()
    {
        // The empty lambda matters: with no handler at all the server would close the connection,
        // while this one leaves the request hanging.
        RawServer server([](QTcpSocket *, const Seen &, int) {}); // never answers
        auto network = std::make_unique<NetworkAccess>();
        QPointer<QNetworkReply> reply = network->get(QNetworkRequest(server.url(QStringLiteral("/slow"))));
        // Waits until the request is at the server, so the manager is destroyed in the middle of a
        // transfer and not before it began.
        QVERIFY(spin([&] { return server.seen().size() == 1; }));
        network.reset();
        QVERIFY(!reply);
        // Turns the loop once the manager is gone, so that a leftover timer or socket event would
        // come up here and not in a later test.
        settle();
    }

    void transferTimeoutEndsAStalledRequest()
    {
        RawServer server([](QTcpSocket *, const Seen &, int) {}); // never answers
        NetworkAccess network;
        // Set on the manager, so it applies to the request made below without that request naming
        // a limit. 100 ms keeps the test short.
        network.setTransferTimeout(100);
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(server.url(QStringLiteral("/slow")))));
        QVERIFY(finishes(reply.get()));
        QCOMPARE(reply->error(), QNetworkReply::TimeoutError);
        // The stalled request is given up, not sent a second time.
        QCOMPARE(server.seen().size(), 1);
    }

    void otherSchemesAreServedAsBefore()
    {
        NetworkAccess network;
        // A data URL carries its content after the comma and needs no server, so it shows that
        // NetworkAccess still answers schemes other than HTTP.
        std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(QStringLiteral("data:text/plain,hello")))));
        QVERIFY(finishes(reply.get()));
        QCOMPARE(reply->readAll(), QByteArray("hello"));
    }
};

QTEST_MAIN(NoResendTest)
#include "test_no_resend.moc"
