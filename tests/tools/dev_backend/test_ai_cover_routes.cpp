// The development backend's AI cover routes, served on loopback: the voice
// enrolment of each account, cover art and sung covers.
#include "dev_routes_fixture.h"
#include "domain/api/api_client.h"
#include "domain/api/api_exception.h"
#include "task_runner.h"

#include <QtTest>

// All tests share one backend, started once, and Qt Test runs the slots in the order they are
// declared, so what one leaves behind the next one sees. The account demo must not be enrolled
// before enrolThenSing(), and mia must not be enrolled at all, since both tests of enrolment
// expect her status to be false.
class AiCoverRoutesTest : public QObject {
    Q_OBJECT
private:
    using Reply = DevRoutesFixture::Reply;
    DevRoutesFixture m_dev;
    QByteArray m_demo, m_mia;

    // Posts `parts` as the app does; the status of the reply (200 or the error's).
    int enrol(const QByteArray &token, const QList<ApiClient::FilePart> &parts)
    {
        // A fresh client for each call, so no token carries over from one account to the next.
        ApiClient api(m_dev.backend().baseUrl());
        if (!token.isEmpty())
            api.setToken(QString::fromLatin1(token));
        TaskRunner run(api.postMultipart(parts));
        // -1 marks a task that did not finish in time, which no expected status can match.
        if (!run.wait())
            return -1;
        // The task gives no status on success, so ending without an error is reported as 200.
        if (!run.outcome().error)
            return 200;
        // The runner stores the error as an exception pointer; rethrowing it is the way to tell an
        // ApiException, which has a status, from anything else, which becomes 0.
        try {
            std::rethrow_exception(run.outcome().error);
        } catch (const ApiException &e) {
            return e.status();
        } catch (...) {
            return 0;
        }
    }
    static QByteArray singBody(bool confirm = true)
    {
        // The prompt is sent as an explicit null, and only the confirmation varies between calls.
        return QJsonDocument(QJsonObject{{"track_id", 1}, {"confirm_own_voice", confirm}, {"prompt", QJsonValue()}})
            .toJson(QJsonDocument::Compact);
    }
    static ApiClient::FilePart sample(const QString &field, const QByteArray &bytes)
    {
        return ApiClient::FilePart{field, QStringLiteral("voice.wav"), QStringLiteral("application/octet-stream"), bytes, {}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dev.start());
        m_demo = m_dev.signIn(QStringLiteral("demo"));
        m_mia = m_dev.signIn(QStringLiteral("mia"));
        QVERIFY(!m_demo.isEmpty() && !m_mia.isEmpty());
    }

    void signedOutIsRefused_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("status") << QByteArray("GET") << "/api/ai/voice/status";
        QTest::newRow("sing") << QByteArray("POST") << "/api/ai/cover/sing";
    }
    void signedOutIsRefused()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // The sing request carries a complete body, so the missing sign-in is what is wrong with
        // it.
        const QByteArray body = method == "POST" ? singBody() : QByteArray();
        QCOMPARE(m_dev.send(method, path, {}, body).status, 401);
        // A token the backend did not issue must be refused just like no token.
        QCOMPARE(m_dev.send(method, path, "never-handed-out", body).status, 401);
        QCOMPARE(enrol({}, {sample("file", "RIFF0000WAVE")}), 401);
    }

    void enrolmentWantsAFilePart_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("bytes");
        // One row has good bytes under the wrong field name, the other the right name with no
        // bytes, so each condition is tested alone.
        QTest::newRow("no file part") << "audio" << QByteArray("RIFF0000WAVE");
        QTest::newRow("empty file") << "file" << QByteArray();
    }
    void enrolmentWantsAFilePart()
    {
        QFETCH(QString, field);
        QFETCH(QByteArray, bytes);
        QCOMPARE(enrol(m_mia, {sample(field, bytes)}), 422);
        // A refused upload must not leave the account enrolled.
        QCOMPARE(m_dev.send("GET", "/api/ai/voice/status", m_mia).json()["enrolled"].toBool(), false);
    }

    // Steps in order: the enrolment lasts for the run.
    void enrolThenSing()
    {
        QCOMPARE(m_dev.send("GET", "/api/ai/voice/status", m_demo).json()["enrolled"].toBool(), false);
        // The same body succeeds further down, so the 409 comes from the missing enrolment alone.
        const Reply early = m_dev.send("POST", "/api/ai/cover/sing", m_demo, singBody());
        QCOMPARE(early.status, 409);
        QCOMPARE(early.json()["detail"].toString(), QStringLiteral("Enrol your voice first"));

        QCOMPARE(enrol(m_demo, {sample("file", QByteArray(4096, '\x7f'))}), 200);
        QCOMPARE(m_dev.send("GET", "/api/ai/voice/status", m_demo).json()["enrolled"].toBool(), true);
        // Enrolling demo must not enrol mia: the status belongs to the account, not to the server.
        QCOMPARE(m_dev.send("GET", "/api/ai/voice/status", m_mia).json()["enrolled"].toBool(), false);

        // Sent after the enrolment, so that the missing confirmation is the reason for the 422 and
        // not the 409 seen above.
        QCOMPARE(m_dev.send("POST", "/api/ai/cover/sing", m_demo, singBody(false)).status, 422);
        const Reply sung = m_dev.send("POST", "/api/ai/cover/sing", m_demo, singBody());
        QCOMPARE(sung.status, 200);
        QVERIFY(!sung.json()["reply"].toString().isEmpty());
        QVERIFY(sung.json()["links"]["studio"].toString().startsWith(QStringLiteral("/studio/covers/")));
    }

    void artIsACatalogueCover()
    {
        QStringList covers;
        // Gathers the cover of every catalogue track; the generated art must be one of these,
        // whichever the route picks.
        for (const QJsonValue &track : m_dev.catalogue().tracks())
            covers << track[QStringLiteral("cover_url")].toString();
        // No track is named here: a null track_id with a prompt is a valid request.
        const QByteArray body = QJsonDocument(QJsonObject{{"track_id", QJsonValue()}, {"prompt", "rain"}}).toJson();
        const Reply art = m_dev.send("POST", "/api/ai/cover/generate", m_demo, body);
        QCOMPARE(art.status, 200);
        const QString url = art.json()["url"].toString();
        QVERIFY(url.startsWith(QLatin1Char('/')));
        QVERIFY(covers.contains(url));
        // Valid JSON that is not an object is refused as well.
        QCOMPARE(m_dev.send("POST", "/api/ai/cover/generate", m_demo, "[1]").status, 422);
    }
};

QTEST_MAIN(AiCoverRoutesTest)
#include "test_ai_cover_routes.moc"
