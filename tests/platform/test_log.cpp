/*
 * Checks what reaches the log: credentials are cut out of texts, failures that are set aside leave
 * a debug line, and failed background work is reported. A message handler installed before each
 * test collects the entries in one global list, which the tests then read. Debug output is
 * switched per category through filter rules, so a test has to set its rules before it logs.
 * Handler and rules belong to the whole process and are replaced again after each test.
 */
#include "platform/errors.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"

#include <QtTest>

namespace {
struct Logged {
    QtMsgType type;
    QString category;
    QString text;
};

// Global because a Qt message handler is a plain function pointer and cannot carry state. init()
// empties it before each test.
QList<Logged> g_logged;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // The category name in the context can be null, which must not reach fromLatin1 as if it were
    // text.
    g_logged.append(Logged{type, QString::fromLatin1(context.category ? context.category : ""), text});
}

// The co_return after the throw is never reached, but it makes this a coroutine: the exception is
// stored in the task instead of leaving the call. The message is taken by value so that the
// coroutine's frame owns it.
QCoro::Task<> failingWork(QString message)
{
    throw PlainError(message);
    co_return;
}
} // namespace

class LogTest : public QObject {
    Q_OBJECT
    QtMessageHandler m_previous = nullptr;

private Q_SLOTS:
    void init()
    {
        g_logged.clear();
        m_previous = qInstallMessageHandler(capture);
    }

    void cleanup()
    {
        // cleanup() also runs after a failed test, so neither the capturing handler nor a test's
        // rules can leak into the next one.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }

    void redaction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("redacted");
        // Secrets go.
        QTest::newRow("authorization header") << "Authorization: Bearer abc.DEF-123_x" << "Authorization: Bearer …";
        QTest::newRow("basic credentials") << "authorization=Basic YW15Omh1bnRlcjI=" << "authorization=Basic …";
        // The credential ends at the blank; the words on both sides stay readable.
        QTest::newRow("bearer in text") << "sent bearer eyJhbGci.eyJzdWIi.sig to the host" << "sent bearer … to the host";
        QTest::newRow("token in a query") << "https://h.example/api/stream?id=5&token=s3cr3t&page=2"
                                          << "https://h.example/api/stream?id=5&token=…&page=2";
        QTest::newRow("password in a query") << "GET /login?user=amy&password=hunter2 failed"
                                             << "GET /login?user=amy&password=… failed";
        // A prefix joined by an underscore, a hyphen or a dot does not hide a sensitive name.
        QTest::newRow("prefixed names") << "?access_token=abc&refresh-token=def&client.secret=ghi&api_key=jkl"
                                        << "?access_token=…&refresh-token=…&client.secret=…&api_key=…";
        QTest::newRow("upper case") << "PASSWORD=Abc&Token=x" << "PASSWORD=…&Token=…";
        QTest::newRow("signed link") << "https://cdn.example/a.mp3?expires=9&sig=Zx9&code=777"
                                     << "https://cdn.example/a.mp3?expires=9&sig=…&code=…";
        // Inside quotes the value runs to the closing quote, blanks included. The quotes stay, so
        // the line still reads as JSON.
        QTest::newRow("json fields") << "{\"token\":\"abc\",\"name\":\"Amy\",\"password\": \"two words\"}"
                                     << "{\"token\":\"…\",\"name\":\"Amy\",\"password\": \"…\"}";
        // The backslash keeps the inner quote from ending the value; stopping there would leave
        // the tail of the secret in the log.
        QTest::newRow("escaped quote in json") << "{\"secret\":\"a\\\"b\",\"n\":1}" << "{\"secret\":\"…\",\"n\":1}";
        QTest::newRow("header form") << "x-api-key: k123 sent" << "x-api-key: … sent";
        // Only the part before the @ goes, so the log still tells which host failed.
        QTest::newRow("user info") << "Cannot reach https://amy:pw@host.example/x" << "Cannot reach https://…@host.example/x";
        QTest::newRow("user info and token") << "ws://u:p@h/live?token=t" << "ws://…@h/live?token=…";
        // The rest stays.
        QTest::newRow("plain error") << "SocketException: Connection refused (https://api.example.com/v1/tracks?id=5&page=2)"
                                     << "SocketException: Connection refused (https://api.example.com/v1/tracks?id=5&page=2)";
        // As a query parameter, code is hidden in the signed link row; in running text before a
        // colon it stays.
        QTest::newRow("status code") << "HTTP error code: 500" << "HTTP error code: 500";
        // monkey ends in key and tokens_left begins with token: a name has to match as a whole
        // word, not as a part of one.
        QTest::newRow("words that only look alike") << "?monkey=3&keyboard=5&tokens_left=2 Token expired"
                                                    << "?monkey=3&keyboard=5&tokens_left=2 Token expired";
        QTest::newRow("e-mail in a query") << "https://h/find?email=amy@example.com" << "https://h/find?email=amy@example.com";
        QTest::newRow("empty") << "" << "";
    }

    void redaction()
    {
        QFETCH(QString, text);
        QFETCH(QString, redacted);
        QCOMPARE(redactSecrets(text), redacted);
    }

    void setAsideLogsTheFailureWhenDebugIsOn()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("calimora.cache.debug=true"));
        try {
            throw NetworkError(QStringLiteral("Cannot reach https://h/a.mp3?token=abc123"));
        } catch (...) {
            // Called inside the catch block, where the exception being handled can be fetched
            // without passing it along.
            logSetAside(lcCache, "Fetching a track");
        }
        QCOMPARE(g_logged.size(), 1);
        QCOMPARE(g_logged[0].type, QtDebugMsg);
        QCOMPARE(g_logged[0].category, QString("calimora.cache"));
        QCOMPARE(g_logged[0].text, QString("Fetching a track failed: SocketException: Cannot reach https://h/a.mp3?token=…"));
        QVERIFY(!g_logged[0].text.contains("abc123"));
    }

    void setAsideLogsNothingWhenDebugIsOff()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("calimora.api.debug=true"));
        try {
            throw PlainError(QStringLiteral("disk full"));
        } catch (...) {
            // The category is accepted both as its function, here, and as the object that function
            // returns, in the next call.
            logSetAside(lcCache, "Writing the index"); // debug is off for this category
            logSetAside(lcCache(), "Writing the index");
        }
        QVERIFY(g_logged.isEmpty());
        QLoggingCategory::setFilterRules(QStringLiteral("calimora.*.debug=false"));
        try {
            throw PlainError(QStringLiteral("disk full"));
        } catch (...) {
            logSetAside(lcApi, "Signing in");
        }
        QVERIFY(g_logged.isEmpty());
    }

    void setAsideTakesAnyFailure()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("calimora.desktop.debug=true"));
        try {
            throw std::runtime_error("no handler");
        } catch (...) {
            logSetAside(lcDesktop(), "Opening a link");
        }
        // Outside a catch block only what was being done is logged.
        logSetAside(lcDesktop, "Registering the hotkeys");
        QCOMPARE(g_logged.size(), 2);
        QCOMPARE(g_logged[0].text, QString("Opening a link failed: Exception: no handler"));
        QCOMPARE(g_logged[1].text, QString("Registering the hotkeys"));
        QCOMPARE(g_logged[1].category, QString("calimora.desktop"));
    }

    void backgroundFailuresAreLogged()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("calimora.platform.debug=true"));
        std::exception_ptr handed;
        fireAndForget(failingWork(QStringLiteral("lost")), [&handed](std::exception_ptr e) { handed = e; });
        fireAndForget(failingWork(QStringLiteral("also lost")));
        // No event loop has run yet: a QCoro task starts when it is called, so both tasks have
        // already failed when fireAndForget returns.
        QVERIFY(handed);
        // Two entries, so handing the exception to a callback does not replace logging it.
        QCOMPARE(g_logged.size(), 2);
        QCOMPARE(g_logged[0].category, QString("calimora.platform"));
        QCOMPARE(g_logged[0].text, QString("Background work failed: Exception: lost"));
        QCOMPARE(g_logged[1].text, QString("Background work failed: Exception: also lost"));
    }
};

QTEST_GUILESS_MAIN(LogTest)
#include "test_log.moc"
