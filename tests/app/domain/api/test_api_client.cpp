/*
 * Drives ApiClient through whole requests against loopback servers and checks the value or error
 * that comes back. One server logs requests and answers by route; the other writes scripted bytes,
 * so a reply can break off at a chosen point. Time comes from a manual scheduler: a test first
 * lets the event loop bring a request to where it waits, then advances the clock to just before a
 * limit and then onto it. Many tests reduce a finished run to one line of text, so that data
 * tables can state values and failures alike. Scheduler and server are created before the client
 * and destroyed after it.
 */
#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace {
// One scripted answer of the raw server: the bytes written after the request
// head arrives, then how the connection ends.
struct RawAnswer {
    // Written as they are, so they must already hold the status line, the headers and any framing.
    QByteArray bytes;
    // Close lets the written bytes drain before an orderly end; Reset sends what it can and then
    // breaks the connection. A row that gives only bytes gets Close.
    enum Ending { Close, Reset } ending = Close;
};

// A bare HTTP server on loopback that writes exactly the scripted bytes, so a
// reply can announce a length it never sends or lose its connection mid-body.
// Each connection takes the next answer; the last one repeats.
class RawServer : public QTcpServer {
public:
    // The list must hold at least one answer, because answer() falls back on the last one.
    explicit RawServer(QList<RawAnswer> answers) : m_answers(std::move(answers))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = nextPendingConnection()) {
                // The server owns the socket, so a connection that is still open goes away with
                // the server at the end of a test.
                socket->setParent(this);
                // One buffer per connection, shared with the lambda and freed when the socket and
                // its connection are gone.
                auto head = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
                    // A request body that arrives after the head triggers readyRead again;
                    // stopping here keeps it to one answer per connection.
                    if (head->contains("\r\n\r\n"))
                        return;
                    // The head may come in pieces, so it is collected and searched for the blank
                    // line after each read.
                    head->append(socket->readAll());
                    if (head->contains("\r\n\r\n"))
                        answer(socket);
                });
            }
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    int answered() const { return m_answered; }

private:
    void answer(QTcpSocket *socket)
    {
        // With two answers, connections one to four take indexes 0, 1, 1, 1; with a single answer
        // the index stays 0.
        const RawAnswer &next = m_answers.at(qMin<qsizetype>(m_answered, m_answers.size() - 1));
        ++m_answered;
        socket->write(next.bytes);
        if (next.ending == RawAnswer::Reset) {
            // abort() throws away bytes still waiting in the socket's buffer, so they are pushed
            // out first. Without this the client might not even see the status line.
            socket->flush();
#ifdef Q_OS_UNIX
            // A zero linger time makes the close a reset (RST) instead of an orderly FIN.
            const linger now{1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
#endif
            socket->abort();
        } else {
            // Needs no flush: this call waits for pending data to be written before it closes.
            socket->disconnectFromHost();
        }
    }

    QList<RawAnswer> m_answers;
    int m_answered = 0;
};

// Adds nothing on its own, so a reply has no length or chunking unless the caller lists that
// header. The blank line at the end closes the head.
QByteArray httpHead(int status, const QList<QPair<QByteArray, QByteArray>> &headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\n";
    for (const auto &[name, value] : headers)
        head += name + ": " + value + "\r\n";
    return head + "\r\n";
}

// The announced length is separate from the body's real size; that gap makes a short reply. For
// example, 300 bytes with 1000 declared leave the client waiting for 700 that never come.
QByteArray jsonReply(int status, const QByteArray &body, qint64 declaredLength)
{
    return httpHead(status, {{"Content-Type", "application/json"}, {"Content-Length", QByteArray::number(declaredLength)}}) + body;
}

// A zlib stream as sent with "Content-Encoding: deflate".
QByteArray deflated(const QByteArray &data) { return qCompress(data).mid(4); }

// How a finished request ended, in one comparable line: "network", "timeout",
// "api <message>", "other <text>" or "value <compact JSON>".
template<typename T>
QString outcomeLine(const TaskRunner<T> &run)
{
    // Checked first, because there is no outcome to read until the run has ended.
    if (!run.finished())
        return QStringLiteral("unfinished");
    if (const std::exception_ptr error = run.outcome().error) {
        try {
            // The specific types are caught before std::exception, which would otherwise take them
            // all and turn each line into "other".
            std::rethrow_exception(error);
        } catch (const ApiException &e) {
            return QStringLiteral("api ") + e.message();
        } catch (const NetworkError &) {
            return QStringLiteral("network");
        } catch (const TimeoutError &) {
            return QStringLiteral("timeout");
        } catch (const std::exception &e) {
            return QStringLiteral("other ") + errorText(e);
        }
    }
    // A JsonValue is written back as compact JSON, so a missing value reads "value null". Other
    // result types are appended directly and so must be text, as with getText.
    if constexpr (std::is_same_v<T, JsonValue>)
        return QStringLiteral("value ") + QString::fromUtf8(Json::write(*run.outcome().value));
    else
        return QStringLiteral("value ") + *run.outcome().value;
}
} // namespace

class ApiClientTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    // Its time moves only through advance(), so a limit of seconds or minutes is tested without
    // waiting. The client is not handed this object; the fixture just makes sure that it exists
    // first.
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;

    template<typename T>
    static QString failureText(const TaskRunner<T> &run)
    {
        // The text a user would see. The placeholder makes an unexpected success show up as a
        // readable mismatch.
        return run.outcome().error ? formatApiError(run.outcome().error) : QStringLiteral("<no error>");
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        // Zero would mean the server did not start; its address is needed for the client on the
        // next line.
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
    }

    void cleanup()
    {
        // The client goes first, while the server and the scheduler it may still be using exist.
        api.reset();
        server.reset();
        clock.reset();
        env.reset();
    }

    void gatewayErrorIsResentOnceAfter800ms()
    {
        server->onSequence("GET", "/api/x", {FakeResponse::empty(502), FakeResponse::json(QJsonObject{{"ok", 1}})});
        TaskRunner run(api->get("/api/x"));
        // Runs the event loop until the first reply is in and the resend is scheduled. Advancing
        // earlier would move the clock before there was a timer to fire.
        QTRY_COMPARE(clock->nextDueIn(), ApiClient::kResendDelayMs);
        // 799 is one step short of the delay, so there is still one request; the next single step
        // reaches 800 and releases the second.
        clock->advance(799);
        QCOMPARE(server->count("GET", "/api/x"), 1);
        clock->advance(1);
        QVERIFY(run.wait());
        QVERIFY(!run.outcome().error);
        QCOMPARE(run.outcome().value->toMap().value("ok").toInteger(), 1);
        QCOMPARE(server->count("GET", "/api/x"), 2);
    }

    void secondGatewayErrorIsFinal_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The server's own words win; only a reply without them gets the general text of the row
        // below.
        QTest::newRow("with detail") << QByteArray("{\"detail\":\"Upstream down\"}") << "Upstream down";
        QTest::newRow("without detail") << QByteArray() << "Server is busy, please try again in a moment.";
    }

    void secondGatewayErrorIsFinal()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // One fixed answer for the route, so the resend meets the same 503 as the first attempt.
        server->on("GET", "/api/x", FakeResponse::text(body, 503, "application/json"));
        TaskRunner run(api->get("/api/x"));
        QTRY_COMPARE(clock->nextDueIn(), ApiClient::kResendDelayMs);
        clock->advance(800);
        QVERIFY(run.wait());
        QCOMPARE(failureText(run), message);
        // Exactly two requests: the first and one resend, with no third after the second failure.
        QCOMPARE(server->count("GET", "/api/x"), 2);
    }

    void postIsResentWithTheSameBody()
    {
        // 504 is resent just like the 502 and 503 used in the other tests, and for POST as well as
        // GET.
        server->onSequence("POST", "/api/play/action", {FakeResponse::empty(504), FakeResponse::json(true)});
        TaskRunner run(api->post("/api/play/action", JsonMap{{"track_id", 7}, {"action", "play"}}));
        QTRY_COMPARE(clock->nextDueIn(), ApiClient::kResendDelayMs);
        clock->advance(800);
        QVERIFY(run.wait());
        const auto sent = server->requests("POST", "/api/play/action");
        QCOMPARE(sent.size(), 2);
        // Compared as raw bytes, so the second attempt has to repeat the first body and not merely
        // carry equal JSON.
        QCOMPARE(sent[0].body, sent[1].body);
        QCOMPARE(sent[1].json().toObject().value("track_id").toInt(), 7);
    }

    void otherFailuresAreNotResent()
    {
        server->on("GET", "/api/x", FakeResponse::empty(500));
        TaskRunner run(api->get("/api/x"));
        QVERIFY(run.wait());
        // A full minute is far beyond the resend delay, so a resend that had been scheduled would
        // come due here.
        clock->advance(60000);
        QCOMPARE(server->count("GET", "/api/x"), 1);
        QCOMPARE(failureText(run), QStringLiteral("Request failed (500)"));
    }

    void attemptTimesOutAfter20s()
    {
        FakeResponse hang;
        hang.hang = true;
        server->on("GET", "/api/slow", hang);
        TaskRunner run(api->get("/api/slow"));
        // The request has to reach the server before the clock moves, so that the time advanced is
        // time spent waiting for a reply.
        QTRY_COMPARE(server->count("GET", "/api/slow"), 1);
        // 19999 leaves the run open and one more makes 20000, which fixes the limit to the
        // millisecond.
        clock->advance(19999);
        QVERIFY(!run.finished());
        clock->advance(1);
        QVERIFY(run.wait());
        QCOMPARE(failureText(run), QStringLiteral("The server took too long. Check the network and try again."));
        // A time-out is final: unlike a gateway error it leads to no second request, even a minute
        // later.
        clock->advance(60000);
        QCOMPARE(server->count("GET", "/api/slow"), 1);
    }

    void timeoutOfTheResendArrivesAt40800ms()
    {
        FakeResponse hang;
        hang.hang = true;
        // The first reply fails at once and the second never comes, so the run goes through the
        // resend delay and then a time-out.
        server->onSequence("GET", "/api/x", {FakeResponse::empty(502), hang});
        TaskRunner run(api->get("/api/x"));
        QTRY_COMPARE(clock->nextDueIn(), ApiClient::kResendDelayMs);
        clock->advance(800);
        QTRY_COMPARE(server->count("GET", "/api/x"), 2);
        // The resend has its own full 20 seconds, counted from when it is sent. The manual clock
        // moves 800 + 19999 + 1 = 20800 in all, since the first attempt takes none of its time.
        clock->advance(19999);
        QVERIFY(!run.finished());
        clock->advance(1);
        QVERIFY(run.wait());
        QVERIFY(failureText(run).contains("took too long"));
    }

    void detailMessages_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // The body is 6 + 294 = 300 bytes, too long to show to a user, so the status text replaces
        // it. The short body in the next row is shown as it is.
        QTest::newRow("404 long html") << 404 << ("<html>" + QByteArray(294, 'x')) << "Request failed (404)";
        QTest::newRow("404 short text") << 404 << QByteArray("Not Found") << "Not Found";
        QTest::newRow("404 padded text") << 404 << QByteArray("  gone \n") << "gone";
        // The leading "body" of each location is dropped and the rest is joined with dots, so
        // body, profile, age becomes "profile.age". Messages are trimmed and put on one line per
        // entry.
        QTest::newRow("422 list") << 422
                                  << QByteArray("{\"detail\":[{\"loc\":[\"body\",\"email\"],\"msg\":\" invalid email \"},{\"loc\":[\"body\",\"profile\",\"age\"],\"msg\":\"too young\"}]}")
                                  << "email: invalid email\nprofile.age: too young";
        // Three entries without a usable field name: no location at all, a plain string, and a
        // location that is empty once "body" is dropped. Each gives its bare text with no colon.
        QTest::newRow("422 list no loc") << 422 << QByteArray("{\"detail\":[{\"msg\":\"bad\"},\"plain item\",{\"loc\":[\"body\"],\"msg\":\"top\"}]}")
                                         << "bad\nplain item\ntop";
        QTest::newRow("422 empty") << 422 << QByteArray() << "Check the form and try again";
        QTest::newRow("401 detail") << 401 << QByteArray("{\"detail\":\"  Token expired \"}") << "Token expired";
        QTest::newRow("401 empty") << 401 << QByteArray() << "Invalid credentials";
        // Trimming leaves nothing, which counts as no detail, so the 401 text is used as for an
        // empty body.
        QTest::newRow("401 blank detail") << 401 << QByteArray("{\"detail\":\"   \"}") << "Invalid credentials";
        QTest::newRow("403 empty") << 403 << QByteArray() << "Not allowed";
        QTest::newRow("message") << 400 << QByteArray("{\"message\":\"Bad phone\"}") << "Bad phone";
        // A null field is passed over and the next candidate is tried.
        QTest::newRow("error when message null") << 400 << QByteArray("{\"message\":null,\"error\":\"Nope\"}") << "Nope";
        // A number is not taken as a message, so the short raw body is shown instead.
        QTest::newRow("non-text detail falls through") << 409 << QByteArray("{\"detail\":5}") << "{\"detail\":5}";
        // Valid JSON but without a known field, and at 6 + 300 + 2 = 308 bytes too long to show
        // raw.
        QTest::newRow("long json body") << 500 << ("{\"x\":\"" + QByteArray(300, 'a') + "\"}") << "Request failed (500)";
        // A body that does not parse is treated as plain text and, being short, shown unchanged.
        QTest::newRow("truncated json") << 400 << QByteArray("{\"detail\":\"cut") << "{\"detail\":\"cut";
    }

    void detailMessages()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        // All rows are sent as JSON, even the HTML and plain text ones, so the message is chosen
        // by the body and the status.
        server->on("GET", "/api/x", FakeResponse::text(body, status, "application/json"));
        TaskRunner run(api->get("/api/x"));
        QVERIFY(run.wait());
        QVERIFY(run.outcome().error);
        try {
            std::rethrow_exception(run.outcome().error);
        } catch (const ApiException &e) {
            // Read from the exception itself, so the row checks the message the client built,
            // before formatApiError has a part in it.
            QCOMPARE(e.message(), message);
        } catch (...) {
            QFAIL("expected ApiException");
        }
    }

    void successBodies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("expected"); // compact JSON of the result
        QTest::newRow("empty") << QByteArray() << QByteArray("application/json") << "null";
        // A successful status with a body that is not JSON is no error; the caller gets null.
        QTest::newRow("not json") << QByteArray("<html>oops</html>") << QByteArray("text/html") << "null";
        // The transfer is complete and only the JSON is cut, so this gives null too. A transfer
        // cut short is a network failure instead; see replyEndings.
        QTest::newRow("truncated") << QByteArray("{\"a\":[1,2") << QByteArray("application/json") << "null";
        QTest::newRow("bare text") << QByteArray("\"hello\"") << QByteArray("application/json") << "\"hello\"";
        QTest::newRow("bare number") << QByteArray("42") << QByteArray("application/json") << "42";
        QTest::newRow("bare null") << QByteArray("null") << QByteArray("application/json") << "null";
        // C3 B6 is "ö" in UTF-8, the encoding assumed when no charset is named.
        QTest::newRow("utf8 without charset") << QByteArray("\"K\xc3\xb6ln\"") << QByteArray("application/json") << "\"Köln\"";
        QTest::newRow("latin1 charset") << QByteArray("\"K\xf6ln\"") << QByteArray("application/json; charset=iso-8859-1") << "\"Köln\"";
        // A lone F6 is not valid UTF-8 but is "ö" in Latin-1, so the row shows that an unknown
        // charset name is read as Latin-1.
        QTest::newRow("unknown charset") << QByteArray("\"K\xf6ln\"") << QByteArray("application/json; charset=x-nonsense") << "\"Köln\"";
    }

    void successBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, expected);
        server->on("GET", "/api/x", FakeResponse::text(body, 200, contentType));
        TaskRunner run(api->get("/api/x"));
        QVERIFY(run.wait());
        QVERIFY2(!run.outcome().error, qPrintable(failureText(run)));
        // Compared as text, so null, strings, numbers and objects all fit in one column.
        QCOMPARE(QString::fromUtf8(Json::write(*run.outcome().value)), expected);
    }

    void queryReplacesThePathsQuery()
    {
        server->on("GET", "/api/search", FakeResponse::json(QJsonArray{}));
        // The value holds a space, plus signs, & and @. Left unencoded, the & would end the value
        // early and a plus could be read as a space, so getting it back whole proves the encoding.
        TaskRunner run(api->get("/api/search?stale=1", ApiClient::Query{{"q", "C++ & a+b@x.com"}, {"page", "2"}}));
        QVERIFY(run.wait());
        const auto sent = server->requests("GET", "/api/search");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].queryValue("q"), QStringLiteral("C++ & a+b@x.com"));
        QCOMPARE(sent[0].queryValue("page"), QStringLiteral("2"));
        // A given query takes the place of the one in the path; the two are not merged.
        QVERIFY(!sent[0].query.contains("stale"));
    }

    void headers()
    {
        server->on("GET", "/api/me", FakeResponse::json(QJsonObject{}));
        TaskRunner first(api->get("/api/me"));
        QVERIFY(first.wait());
        api->setToken(QStringLiteral("tok-123"));
        TaskRunner second(api->get("/api/me"));
        QVERIFY(second.wait());
        // An empty string is a token that was set, unlike the first request, where none was.
        api->setToken(QString(""));
        TaskRunner third(api->get("/api/me"));
        QVERIFY(third.wait());
        const auto sent = server->requests("GET", "/api/me");
        QCOMPARE(sent.size(), 3);
        // Sent on a GET as well, although it has no body.
        QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(sent[0].header("Accept"), QByteArray("application/json"));
        QVERIFY(!sent[0].hasHeader("Authorization"));
        QCOMPARE(sent[1].header("Authorization"), QByteArray("Bearer tok-123"));
        QVERIFY(sent[2].hasHeader("Authorization")); // an empty token still sends the header
    }

    void otherMethodsSendTheirVerbAndBody()
    {
        for (const char *m : {"PUT", "PATCH", "DELETE"})
            server->on(m, "/api/item/3", FakeResponse::json(QJsonObject{{"m", m}}));
        TaskRunner put(api->put("/api/item/3", JsonMap{{"name", "x"}}));
        TaskRunner patch(api->patch("/api/item/3", JsonMap{{"name", "y"}}));
        TaskRunner del(api->del("/api/item/3"));
        // All three requests are under way together; the log is read by verb, so their order of
        // arrival does not matter.
        QVERIFY(put.wait() && patch.wait() && del.wait());
        // value(0) gives a default request when none was logged, so a missing request fails the
        // comparison instead of indexing past the end.
        QCOMPARE(server->requests("PUT", "/api/item/3").value(0).json().toObject().value("name").toString(), QStringLiteral("x"));
        QCOMPARE(server->requests("PATCH", "/api/item/3").value(0).json().toObject().value("name").toString(), QStringLiteral("y"));
        QVERIFY(server->requests("DELETE", "/api/item/3").value(0).body.isEmpty());
    }

    void getTextIsNotResentAndReportsDetail()
    {
        server->on("GET", "/api/lyrics.lrc", FakeResponse::text("[00:01.00]hi", 200, "text/plain; charset=utf-8"));
        // The same status makes get() wait and resend; getText reports it at once, which the count
        // of 1 below confirms.
        server->on("GET", "/api/busy", FakeResponse::text("{\"detail\":\"later\"}", 503, "application/json"));
        TaskRunner ok(api->getText("/api/lyrics.lrc"));
        TaskRunner busy(api->getText("/api/busy"));
        QVERIFY(ok.wait() && busy.wait());
        QCOMPARE(*ok.outcome().value, QStringLiteral("[00:01.00]hi"));
        QCOMPARE(failureText(busy), QStringLiteral("later"));
        QCOMPARE(server->count("GET", "/api/busy"), 1);
        // Text may come in other formats, so the request accepts anything and not just JSON as
        // get() does.
        QCOMPARE(server->requests("GET", "/api/lyrics.lrc").value(0).header("Accept"), QByteArray("*/*"));
    }

    void multipartUpload()
    {
        server->on("POST", "/api/ai/voice/enroll", FakeResponse::json(QJsonObject{{"enrolled", true}}));
        api->setToken(QStringLiteral("t"));
        // The fields are the form name, file name, content type, bytes and file path. With the
        // path left empty the part is sent from the bytes in memory. No route is passed: the call
        // goes to the enroll route by itself.
        TaskRunner run(api->postMultipart({ApiClient::FilePart{"audio", "voice.wav", "audio/wav", QByteArray("RIFF0000WAVE"), {}}}));
        QVERIFY(run.wait());
        QVERIFY(run.outcome().value->toMap().value("enrolled").toBool());
        const auto sent = server->requests("POST", "/api/ai/voice/enroll");
        QCOMPARE(sent.size(), 1);
        // Only the start is compared, because the boundary text follows it.
        QVERIFY(sent[0].header("Content-Type").startsWith("multipart/form-data"));
        QVERIFY(sent[0].body.contains("filename=\"voice.wav\""));
        QVERIFY(sent[0].body.contains("RIFF0000WAVE"));
        QCOMPARE(sent[0].header("Authorization"), QByteArray("Bearer t"));
    }

    // A file part is sent from its file, byte for byte; a file that cannot be
    // opened fails before anything is sent; a connection where nothing moves
    // for five minutes ends with a time-out, and is not sent again.
    void multipartStreamsFileAndEndsWhenStalled()
    {
        QTemporaryDir dir;
        QByteArray bytes(300 * 1024, Qt::Uninitialized);
        // The pattern repeats every 251 bytes, which does not fit block sizes such as 4096, so a
        // block that is dropped, repeated or swapped on the way changes the content.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919) % 251);
        const QString path = dir.filePath(QStringLiteral("sample.bin"));
        {
            // The inner scope closes the file, so all bytes are written out before the upload
            // reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        server->on("POST", "/api/ai/voice/enroll", FakeResponse::json(QJsonObject{{"ok", true}}));
        // The bytes are empty and the path is set, so this part is read from disk.
        TaskRunner sent(api->postMultipart({ApiClient::FilePart{"file", "sample.bin", "application/octet-stream", {}, path}}));
        QVERIFY(sent.wait());
        QCOMPARE(outcomeLine(sent), QStringLiteral("value {\"ok\":true}"));
        const QByteArray body = server->requests("POST", "/api/ai/voice/enroll").value(0).body;
        QVERIFY(body.contains("name=\"file\"; filename=\"sample.bin\""));
        QVERIFY(body.contains(bytes));

        // Clears the first upload from the log, so a count of 0 below means the missing file led
        // to no request.
        server->clearLog();
        TaskRunner missing(api->postMultipart({ApiClient::FilePart{"file", "gone.bin", "application/octet-stream", {}, dir.filePath("gone.bin")}}));
        QVERIFY(missing.wait());
        QVERIFY2(outcomeLine(missing).contains(QStringLiteral("Cannot read gone.bin")), qPrintable(outcomeLine(missing)));
        QCOMPARE(server->count("POST", "/api/ai/voice/enroll"), 0);

        FakeResponse hang;
        hang.hang = true;
        server->on("POST", "/api/ai/voice/enroll", hang);
        TaskRunner stalled(api->postMultipart({ApiClient::FilePart{"file", "sample.bin", "application/octet-stream", {}, path}}));
        // The upload must have reached the server and be waiting for a reply before the clock is
        // moved onto the limit.
        QTRY_COMPARE(server->count("POST", "/api/ai/voice/enroll"), 1);
        clock->advance(ApiClient::kUploadStallTimeoutMs - 1);
        QVERIFY(!stalled.finished());
        clock->advance(1);
        QVERIFY(stalled.wait());
        QCOMPARE(outcomeLine(stalled), QStringLiteral("timeout"));
        QCOMPARE(formatApiError(stalled.outcome().error), QStringLiteral("The server took too long. Check the network and try again."));
        // Another full stall period goes by; the count still at 1 shows that nothing was sent
        // again.
        clock->advance(ApiClient::kUploadStallTimeoutMs);
        QCOMPARE(server->count("POST", "/api/ai/voice/enroll"), 1);
    }

    // Replies that end before their announced body, or whose connection
    // fails after the status line, are network failures; complete ones are
    // read as before.
    void replyEndings_data()
    {
        QTest::addColumn<QList<RawAnswer>>("answers");
        QTest::addColumn<QString>("outcome");
        const QByteArray twenty(20, 'x');
        const QByteArray html = "<html><body>maintenance</body></html>";
        const QByteArray object = "{\"a\":1}";
        // Three billion does not fit a signed 32-bit integer, so the announced length must be kept
        // in a wider type for the shortfall to be noticed.
        QTest::newRow("3 GB announced, 20 bytes, closed") << QList<RawAnswer>{{jsonReply(200, twenty, 3000000000LL)}} << "network";
        QTest::newRow("1000 announced, 300 sent, closed") << QList<RawAnswer>{{jsonReply(200, QByteArray(300, ' '), 1000)}} << "network";
        QTest::newRow("1000 announced, 300 sent, reset")
            << QList<RawAnswer>{{jsonReply(200, QByteArray(300, ' '), 1000), RawAnswer::Reset}} << "network";
        QTest::newRow("head only, closed") << QList<RawAnswer>{{jsonReply(200, QByteArray(), 50)}} << "network";
        // The chunk size is hexadecimal: 40 announces 64 bytes, and only 5 follow.
        QTest::newRow("chunked, cut inside a chunk")
            << QList<RawAnswer>{{httpHead(200, {{"Transfer-Encoding", "chunked"}}) + "40\r\n{\"a\":"}} << "network";
        // The status alone would make this an API error, but an incomplete body takes precedence
        // and no half message is shown.
        QTest::newRow("404 cut mid-body") << QList<RawAnswer>{{jsonReply(404, "{\"detail\":\"No", 200)}} << "network";
        // A complete 502 would be resent. The second answer is a valid reply, so a resend would
        // show as a value and as two connections.
        QTest::newRow("502 cut mid-body is not resent")
            << QList<RawAnswer>{{jsonReply(502, "{", 40)}, {jsonReply(200, object, object.size())}} << "network";
        QTest::newRow("complete html, status 200")
            << QList<RawAnswer>{{httpHead(200, {{"Content-Type", "text/html"}, {"Content-Length", QByteArray::number(html.size())}}) + html}}
            << "value null";
        QTest::newRow("complete json") << QList<RawAnswer>{{jsonReply(200, object, object.size())}} << "value {\"a\":1}";
        QTest::newRow("complete empty body") << QList<RawAnswer>{{jsonReply(200, QByteArray(), 0)}} << "value null";
        // With neither a length nor chunks, the end of the connection is the end of the body, so
        // closing is a proper ending here.
        QTest::newRow("no length, ended by close")
            << QList<RawAnswer>{{httpHead(200, {{"Content-Type", "application/json"}}) + object}} << "value {\"a\":1}";
        // One chunk of 7 bytes, the size of the object, and then the zero chunk that marks the
        // end.
        QTest::newRow("complete chunked")
            << QList<RawAnswer>{{httpHead(200, {{"Transfer-Encoding", "chunked"}}) + "7\r\n{\"a\":1}\r\n0\r\n\r\n"}}
            << "value {\"a\":1}";
        // The zlib header and checksum make these 7 bytes longer when packed. Comparing the
        // decoded size with the announced length would reject this complete reply.
        const QByteArray packed = deflated(object);
        QVERIFY(packed.size() > object.size()); // the decoded body is shorter than the announced length
        QTest::newRow("compressed, complete")
            << QList<RawAnswer>{{httpHead(200, {{"Content-Type", "application/json"}, {"Content-Encoding", "deflate"},
                                                 {"Content-Length", QByteArray::number(packed.size())}}) + packed}}
            << "value {\"a\":1}";
        const QByteArray bigPacked = deflated("[" + QByteArray(4000, '1').replace("11", "1,") + "]");
        // The length is that of the full stream but only half of it is sent, so the missing bytes
        // already show at the HTTP level.
        QTest::newRow("compressed, cut off")
            << QList<RawAnswer>{{httpHead(200, {{"Content-Type", "application/json"}, {"Content-Encoding", "deflate"},
                                                 {"Content-Length", QByteArray::number(bigPacked.size())}}) + bigPacked.left(bigPacked.size() / 2)}}
            << "network";
        // Here the announced length equals what is sent, so the HTTP transfer looks complete. Only
        // the unpacking can tell that the stream has no end.
        const QByteArray cut = bigPacked.left(bigPacked.size() / 2);
        QTest::newRow("compressed, stream cut, length matching the cut")
            << QList<RawAnswer>{{httpHead(200, {{"Content-Type", "application/json"}, {"Content-Encoding", "deflate"},
                                                 {"Content-Length", QByteArray::number(cut.size())}}) + cut}}
            << "network";
        // Starts with the two gzip marker bytes, but what follows is no gzip data. The 11 bytes
        // match the announced length, so the failure comes from unpacking.
        QTest::newRow("compressed, damaged")
            << QList<RawAnswer>{{httpHead(200, {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"},
                                                 {"Content-Length", "11"}}) + QByteArray("\x1f\x8b not gzip", 11)}}
            << "network";
        // Takes off the 2-byte zlib header and the 4-byte checksum, leaving bare deflate data.
        // Some servers send that under the same encoding name, so the client has to accept both
        // forms.
        const QByteArray rawDeflate = deflated(object).mid(2).chopped(4);
        QTest::newRow("raw deflate, complete")
            << QList<RawAnswer>{{httpHead(200, {{"Content-Type", "application/json"}, {"Content-Encoding", "deflate"},
                                                 {"Content-Length", QByteArray::number(rawDeflate.size())}}) + rawDeflate}}
            << "value {\"a\":1}";
        QTest::newRow("complete 404 keeps its status message")
            << QList<RawAnswer>{{jsonReply(404, "{\"detail\":\"No such track\"}", 26)}} << "api No such track";
    }

    void replyEndings()
    {
        QFETCH(QList<RawAnswer>, answers);
        QFETCH(QString, outcome);
        RawServer raw(answers);
        // With no port given the system picks a free one, so the base URL can be read only after
        // this call.
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        ApiClient client(raw.baseUrl());
        TaskRunner run(client.get("/api/x"));
        QVERIFY(run.wait());
        QCOMPARE(outcomeLine(run), outcome);
        // One connection in each row: none of these endings causes a resend, not even the broken
        // 502.
        QCOMPARE(raw.answered(), 1);
    }

    void cutOffReplyTellsTheUserTheConnectionFailed()
    {
        RawServer raw({{jsonReply(200, QByteArray(20, 'x'), 3000000000LL)}});
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        ApiClient client(raw.baseUrl());
        TaskRunner run(client.get("/api/me"));
        QVERIFY(run.wait());
        QVERIFY(run.outcome().error);
        // The error itself keeps the technical reason, while the text for the user below speaks
        // only of the connection and the address.
        QVERIFY2(errorText(run.outcome().error).contains("cut off"), qPrintable(errorText(run.outcome().error)));
        QCOMPARE(formatApiError(run.outcome().error),
                 QStringLiteral("Cannot reach %1. Check the network and try again.").arg(raw.baseUrl()));
    }

    void resendThatIsCutOffIsANetworkFailure()
    {
        // The first reply is complete and empty, so it counts as a gateway error and is resent;
        // the second brings 300 of 1000 bytes.
        RawServer raw({{jsonReply(503, QByteArray(), 0)}, {jsonReply(200, QByteArray(300, ' '), 1000)}});
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        ApiClient client(raw.baseUrl());
        TaskRunner run(client.post("/api/play/action", JsonMap{{"track_id", 7}}));
        QTRY_COMPARE(clock->nextDueIn(), ApiClient::kResendDelayMs);
        clock->advance(ApiClient::kResendDelayMs);
        QVERIFY(run.wait());
        QCOMPARE(outcomeLine(run), QStringLiteral("network"));
        // The cut-off second reply is final, so there is no third connection.
        QCOMPARE(raw.answered(), 2);
    }

    void textAndUploadRepliesCutOffAreNetworkFailures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("upload");
        QTest::newRow("cut off") << jsonReply(200, QByteArray(300, 'a'), 1000) << "network" << "network";
        QTest::newRow("3 GB announced") << jsonReply(200, QByteArray(20, 'a'), 3000000000LL) << "network" << "network";
        // Both columns look alike for different reasons: getText returns the raw four characters,
        // quotes included, while the upload reads a JSON string that is written back with quotes.
        QTest::newRow("complete") << jsonReply(200, "\"ok\"", 4) << "value \"ok\"" << "value \"ok\"";
        // Text is passed on unread; the upload expects JSON and so gives null for the same bytes.
        QTest::newRow("complete html")
            << (httpHead(200, {{"Content-Type", "text/html"}, {"Content-Length", "6"}}) + "<html>") << "value <html>" << "value null";
    }

    void textAndUploadRepliesCutOffAreNetworkFailures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, upload);
        // One scripted answer is enough for both requests, because the last one repeats.
        RawServer raw({{bytes}});
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        ApiClient client(raw.baseUrl());
        TaskRunner textRun(client.getText("/api/lyrics.lrc"));
        QVERIFY(textRun.wait());
        QCOMPARE(outcomeLine(textRun), text);
        TaskRunner uploadRun(client.postMultipart({ApiClient::FilePart{"audio", "voice.wav", "audio/wav", QByteArray("RIFF"), {}}}));
        QVERIFY(uploadRun.wait());
        QCOMPARE(outcomeLine(uploadRun), upload);
    }

    void fakeBackendShortBodyIsANetworkFailure()
    {
        FakeResponse shortBody = FakeResponse::text("{\"a\":1}", 200, "application/json");
        // The body is whole JSON, yet far shorter than announced. It still has to fail: parsing
        // well does not make a reply complete.
        shortBody.declaredLength = 3000000000LL;
        FakeResponse dropped = FakeResponse::text(QByteArray(1000, ' '), 200, "application/json");
        // Of the 1000 bytes, 300 are sent and then the connection is closed.
        dropped.stallAfterBytes = 300;
        dropped.closeAfterPartial = true;
        server->on("GET", "/api/short", shortBody);
        server->on("GET", "/api/dropped", dropped);
        TaskRunner first(api->get("/api/short"));
        TaskRunner second(api->get("/api/dropped"));
        QVERIFY(first.wait() && second.wait());
        QCOMPARE(outcomeLine(first), QStringLiteral("network"));
        QCOMPARE(outcomeLine(second), QStringLiteral("network"));
    }

    // Only the bytes that arrive count against the size limit, packed or
    // unpacked; an announced length reserves nothing.
    void oversizedRepliesAreStopped_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // One byte over the limit, the smallest body that must be refused. Spaces also pack very
        // well, which the second row relies on.
        const QByteArray huge(ApiClient::kMaxReplyBytes + 1, ' ');
        // Sends more than the limit, so it fails as too large. The row in replyEndings with the
        // same announced length but only 20 bytes fails as a cut-off transfer, which shows that
        // the announcement is not what counts.
        QTest::newRow("sent as it is") << jsonReply(200, huge, 3000000000LL);
        const QByteArray packed = deflated(huge);
        QTest::newRow("unpacking past the limit")
            << (httpHead(200, {{"Content-Type", "application/json"}, {"Content-Encoding", "deflate"},
                               {"Content-Length", QByteArray::number(packed.size())}}) + packed);
    }

    void oversizedRepliesAreStopped()
    {
        QFETCH(QByteArray, bytes);
        RawServer raw({{bytes}});
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        ApiClient client(raw.baseUrl());
        TaskRunner run(client.get("/api/x"));
        // Waits longer than the other tests, as these bodies are large.
        QVERIFY(run.wait(30000));
        QCOMPARE(outcomeLine(run), QStringLiteral("other Exception: The server's reply is too large"));
    }

    // Bodies over the inline size are unpacked and decoded on a worker with
    // the same results: values, null for what is not JSON, charsets, and the
    // detail messages of failed replies.
    void largeBodiesDecodeAsSmallOnesDo_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("packed");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("text"); // the outcome of getText
        const QByteArray json = "application/json";
        // One byte over the inline size, so adding it takes even a tiny body to the worker. Spaces
        // after a JSON value are allowed, so the decoded result stays the same.
        const QByteArray pad(ApiClient::kInlineDecodeBytes + 1, ' ');
        // Built without spaces, so the compact JSON written back from the parsed value equals the
        // body exactly.
        QByteArray list = "[";
        for (int i = 0; i < 20000; ++i)
            list += QByteArray(i ? "," : "") + QByteArray::number(i);
        list += "]";
        QByteArray details = "{\"detail\":[";
        QStringList lines;
        for (int i = 0; i < 3000; ++i) {
            // The expected line is built next to its entry: field f0 with " bad " becomes "f0:
            // bad", without "body" and trimmed.
            details += QByteArray(i ? "," : "") + "{\"loc\":[\"body\",\"f" + QByteArray::number(i) + "\"],\"msg\":\" bad \"}";
            lines.append(QStringLiteral("f%1: bad").arg(i));
        }
        details += "]}";
        const QString html = "<html>" + QString(ApiClient::kInlineDecodeBytes, 'x');
        const QString listText = "value " + QString::fromLatin1(list);
        QTest::newRow("list") << 200 << json << list << false << listText << listText;
        QTest::newRow("list, packed") << 200 << json << list << true << listText << listText;
        // Parsing drops the padding, while getText returns it, which is why the two expected
        // columns differ.
        QTest::newRow("padded object") << 200 << json << ("{\"a\":1}" + pad) << false << "value {\"a\":1}"
                                       << "value {\"a\":1}" + QString::fromLatin1(pad);
        QTest::newRow("not JSON") << 200 << QByteArray("text/html") << html.toLatin1() << false << "value null" << "value " + html;
        // Only the closing bracket is missing and the transfer is complete, so get() gives null
        // and getText the raw characters.
        QTest::newRow("cut off") << 200 << json << list.chopped(1) << false << "value null" << "value " + QString::fromLatin1(list.chopped(1));
        QTest::newRow("latin1 charset") << 200 << QByteArray("application/json; charset=iso-8859-1") << ("[\"K\xf6ln\"]" + pad) << false
                                        << "value [\"Köln\"]" << "value [\"Köln\"]" + QString::fromLatin1(pad);
        QTest::newRow("unknown charset") << 200 << QByteArray("application/json; charset=x-nonsense") << ("[\"K\xf6ln\"]" + pad) << false
                                         << "value [\"Köln\"]" << "value [\"Köln\"]" + QString::fromLatin1(pad);
        QTest::newRow("404 detail") << 404 << json << ("{\"detail\":\" Gone \"}" + pad) << false << "api Gone" << "api Gone";
        QTest::newRow("404 detail, packed") << 404 << json << ("{\"detail\":\" Gone \"}" + pad) << true << "api Gone" << "api Gone";
        QTest::newRow("422 detail list") << 422 << json << details << false << "api " + lines.join('\n') << "api " + lines.join('\n');
        QTest::newRow("401 blank detail") << 401 << json << ("{\"detail\":\"  \"}" + pad) << false << "api Invalid credentials"
                                          << "api Invalid credentials";
        QTest::newRow("500 long html") << 500 << QByteArray("text/html") << html.toLatin1() << false << "api Request failed (500)"
                                       << "api Request failed (500)";
    }

    void largeBodiesDecodeAsSmallOnesDo()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, packed);
        QFETCH(QString, outcome);
        QFETCH(QString, text);
        FakeResponse response = FakeResponse::text(packed ? deflated(body) : body, status, contentType);
        // The test packs the body itself, so the header that tells the client to unpack it is
        // added here as well.
        if (packed)
            response.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
        server->on("GET", "/api/x", response);
        TaskRunner run(api->get("/api/x"));
        QVERIFY(run.wait(30000));
        QCOMPARE(outcomeLine(run), outcome);
        TaskRunner textRun(api->getText("/api/x"));
        QVERIFY(textRun.wait(30000));
        QCOMPARE(outcomeLine(textRun), text);
        // One request for each of the two calls; the 404, 401 and 500 rows are not resent either.
        QCOMPARE(server->count("GET", "/api/x"), 2);
    }

    // A request may lower the reply limit: a reply that brings more, packed
    // or unpacked, fails as too large and is never decoded.
    void requestLimitStopsLargerReplies_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("packed");
        QTest::addColumn<bool>("tooLarge");
        // Builds an array with one string that is exactly the given number of bytes long: two
        // brackets and two quotes take 4, so 200000 gives 199996 letters. The argument must be at
        // least 4.
        const auto list = [](qint64 bytes) { return "[\"" + QByteArray(bytes - 4, 'a') + "\"]"; };
        // The limit itself is still allowed; the next row, one byte longer, is refused.
        QTest::newRow("at the limit") << qint64(200000) << list(200000) << false << false;
        QTest::newRow("one byte over") << qint64(200000) << list(200001) << false << true;
        QTest::newRow("12 MB") << qint64(200000) << list(12 * 1024 * 1024) << false << true;
        QTest::newRow("packed, at the limit") << qint64(200000) << list(200000) << true << false;
        // A run of one letter packs to far less than 200000 bytes, so the reply passes on the wire
        // and is stopped only while it is being unpacked.
        QTest::newRow("packed, unpacking past the limit") << qint64(200000) << list(12 * 1024 * 1024) << true << true;
        QTest::newRow("small limit, packed past it") << qint64(1000) << list(5000) << true << true;
    }

    void requestLimitStopsLargerReplies()
    {
        QFETCH(qint64, limit);
        QFETCH(QByteArray, body);
        QFETCH(bool, packed);
        QFETCH(bool, tooLarge);
        FakeResponse response = FakeResponse::text(packed ? deflated(body) : body, 200, "application/json");
        if (packed)
            response.headers.append(qMakePair(QByteArray("Content-Encoding"), QByteArray("deflate")));
        server->on("GET", "/api/x", response);
        server->on("POST", "/api/x", response);
        // The empty optional fills the query's place so that the limit can be given; for post the
        // limit follows the body.
        TaskRunner got(api->get("/api/x", std::nullopt, limit));
        TaskRunner posted(api->post("/api/x", JsonMap{{"a", 1}}, limit));
        QVERIFY(got.wait(30000) && posted.wait(30000));
        // GET and POST must treat the limit alike, so both runs go through the same checks.
        for (const auto *run : {&got, &posted}) {
            if (!tooLarge) {
                QCOMPARE(outcomeLine(*run), "value " + QString::fromLatin1(body));
                continue;
            }
            QCOMPARE(outcomeLine(*run), QStringLiteral("other Exception: The server's reply is too large"));
            try {
                std::rethrow_exception(run->outcome().error);
            } catch (const ReplyTooLargeError &e) {
                // The error carries the limit given with this request, not the client's general
                // one.
                QCOMPARE(e.limitBytes(), limit);
            } catch (...) {
                QFAIL("expected ReplyTooLargeError");
            }
        }
        // One GET and one POST: a reply that is too large is not asked for again.
        QCOMPARE(server->requests().size(), 2);
    }

    void unreachableBackend()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closedPort = probe.serverPort();
        // The port was free a moment ago and nothing listens on it now, so a connection to it is
        // refused.
        probe.close();
        ApiClient offline(QStringLiteral("http://127.0.0.1:%1").arg(closedPort));
        TaskRunner run(offline.get("/api/me"));
        QVERIFY(run.wait());
        QCOMPARE(failureText(run), QStringLiteral("Cannot reach http://127.0.0.1:%1. Check the network and try again.").arg(closedPort));
    }

    void baseUrlIsNormalised_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("base");
        QTest::newRow("spaces and slash") << "  https://api.example.com/  " << "https://api.example.com";
        // A single trailing slash is removed, so one of the two remains.
        QTest::newRow("only one slash") << "https://api.example.com//" << "https://api.example.com/";
        QTest::newRow("clean") << "http://127.0.0.1:8765" << "http://127.0.0.1:8765";
    }

    void baseUrlIsNormalised()
    {
        QFETCH(QString, raw);
        QFETCH(QString, base);
        QCOMPARE(ApiClient(raw).base(), base);
    }

    void resolveInitialBase()
    {
        TaskRunner first(ApiClient::resolveInitialBase());
        QVERIFY(first.wait());
        // Nothing is stored yet, so the default is returned, and the next check shows that it is
        // stored as well.
        QCOMPARE(*first.outcome().value, ApiClient::defaultBase());
        QCOMPARE(env->preferences().getString("clm_api_base").value_or(""), ApiClient::defaultBase());

        env->preferences().setString("clm_api_base", "https://music.example.org/");
        TaskRunner stored(ApiClient::resolveInitialBase());
        QVERIFY(stored.wait());
        // Returned exactly as stored, slash included; trimming happens when an ApiClient is built
        // from it.
        QCOMPARE(*stored.outcome().value, QStringLiteral("https://music.example.org/"));

        // An empty stored value counts as none, so the default is used again.
        env->preferences().setString("clm_api_base", "");
        TaskRunner empty(ApiClient::resolveInitialBase());
        QVERIFY(empty.wait());
        QCOMPARE(*empty.outcome().value, ApiClient::defaultBase());
    }

    void formatApiErrorTable()
    {
        // Sends no request. The messages below name this client's address and not that of the
        // fixture's client, which was created earlier.
        ApiClient client(QStringLiteral("https://api.example.com"));
        QCOMPARE(formatApiError(ApiException("Phone taken")), QStringLiteral("Phone taken"));
        QCOMPARE(formatApiError(PlainError(QStringLiteral("missing NetEase id — cannot favorite"))),
                 QStringLiteral("missing NetEase id — cannot favorite"));
        QCOMPARE(formatApiError(StateError("Playback did not start")), QStringLiteral("Bad state: Playback did not start"));
        QCOMPARE(formatApiError(TimeoutError("x")), QStringLiteral("The server took too long. Check the network and try again."));
        // A plain error is sorted by its wording: "timed out" gives the same text as a real
        // TimeoutError.
        QCOMPARE(formatApiError(PlainError("socket timed out")), QStringLiteral("The server took too long. Check the network and try again."));
        QCOMPARE(formatApiError(NetworkError("Connection refused")),
                 QStringLiteral("Cannot reach https://api.example.com. Check the network and try again."));
        // Also recognised by its wording, and reported like a NetworkError.
        QCOMPARE(formatApiError(PlainError("Failed host lookup: 'x'")),
                 QStringLiteral("Cannot reach https://api.example.com. Check the network and try again."));
        QCOMPARE(formatApiError(TlsError("bad cert")),
                 QStringLiteral("Cloud TLS certificate mismatch for this host.\nCheck https://api.example.com SSL and try again.\n\nHandshakeException: bad cert"));
        // An error that fits none of the known kinds is shown with its own text.
        QCOMPARE(formatApiError(std::runtime_error("boom")), QStringLiteral("boom"));
    }
};

QTEST_GUILESS_MAIN(ApiClientTest)
#include "test_api_client.moc"
