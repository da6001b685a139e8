// The development backend's score export: a result for any catalogue track,
// built from the options sent, with files it serves itself.
#include "dev_routes_fixture.h"

#include <QImage>
#include <QtTest>

// Sends score-export options for a track and checks the result, then fetches the files that the
// result points to from the same backend. The slots share only the running backend and pass no
// results to each other, so after initTestCase their order does not matter. Track ids come from
// the live catalogue, which keeps the tests free of fixed ids except where an unknown one is
// wanted.
class StaffRoutesTest : public QObject {
    Q_OBJECT
private:
    using Reply = DevRoutesFixture::Reply;
    DevRoutesFixture m_dev;

    // The token is left empty, so the 200 replies also show that this route answers without a
    // sign-in. The body is raw bytes so that malformed options can be sent too.
    Reply exportTrack(qint64 id, const QByteArray &body)
    {
        return m_dev.send("POST", QStringLiteral("/api/staff/tracks/%1").arg(id), {}, body);
    }
    // Needs a catalogue with at least one track, since first() may not be called on an empty
    // array.
    qint64 firstTrack() { return m_dev.catalogue().tracks().first().toObject()["id"].toInteger(); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dev.start()); }

    void aKnownTrackGetsAResultAndItsFiles()
    {
        const qint64 id = firstTrack();
        // 3/4 differs from the 4/4 that an export without options gets, so a backend that ignored
        // the option would be caught.
        const Reply reply = exportTrack(id, R"({"include_bass":true,"time_signature":"3/4","bpm":120.0,"key":"Am"})");
        QCOMPARE(reply.status, 200);
        const QJsonObject result = reply.json().toObject()["result"].toObject();
        QCOMPARE(result["bpm"].toDouble(), 120.0);
        QCOMPARE(result["key"].toString(), QStringLiteral("Am"));
        QCOMPARE(result["time_signature"].toString(), QStringLiteral("3/4"));
        QCOMPARE(result["engine"].toString(), QStringLiteral("lilypond"));
        QVERIFY(result["melody_count"].toInt() > 0);
        QVERIFY(result["bass_count"].toInt() > 0);
        QVERIFY(result["measure_count"].toInt() > 0);
        QCOMPARE(result["instruments"].toArray().first().toObject()["name"].toString(), QStringLiteral("Piano"));
        // Pairs each link in the result with the first bytes its format must have. The escape \x89
        // ends before the P because P is not a hex digit.
        const QList<QPair<QString, QByteArray>> files{{"preview_url", "\x89PNG"}, {"pdf_url", "%PDF-"},
                                                      {"musicxml_url", "<?xml"}, {"ly_url", "\\version"}};
        for (const auto &[key, magic] : files) {
            // The link goes to send() just as the API paths do, so it has to be one that this
            // backend answers.
            const Reply file = m_dev.send("GET", result[key].toString());
            QCOMPARE(file.status, 200);
            QVERIFY2(file.body.startsWith(magic), qPrintable(key));
        }
        // The first bytes alone could stand before broken data; decoding shows that the preview is
        // a whole picture.
        QVERIFY(!QImage::fromData(m_dev.send("GET", result["preview_url"].toString()).body).isNull());
    }

    void defaultsAndTheBassSwitch_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("bass");
        // With no options at all the bass is on and the time is 4/4.
        QTest::newRow("no options") << QByteArray("{}") << true;
        QTest::newRow("bass off") << QByteArray(R"({"include_bass":false,"time_signature":"4/4"})") << false;
    }

    void defaultsAndTheBassSwitch()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, bass);
        const Reply reply = exportTrack(firstTrack(), body);
        QCOMPARE(reply.status, 200);
        const QJsonObject result = reply.json().toObject()["result"].toObject();
        QCOMPARE(result["time_signature"].toString(), QStringLiteral("4/4"));
        // The count is reduced to a yes or no, since its exact value depends on the track.
        QCOMPARE(result["bass_count"].toInt() > 0, bass);
        // The bass is an instrument of its own: two entries with it, one without.
        QCOMPARE(result["instruments"].toArray().size(), bass ? 2 : 1);
    }

    // An empty path stands for the first track's route, which refusals() fills in, so those rows
    // can fail only because of their body.
    void refusals_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown track") << QStringLiteral("/api/staff/tracks/999999") << QByteArray("{}") << 404;
        // Text in place of the id gives 404 like an unknown track, not the 422 used for bad
        // options.
        QTest::newRow("not an id") << QStringLiteral("/api/staff/tracks/abc") << QByteArray("{}") << 404;
        QTest::newRow("not an object") << QString() << QByteArray("[1]") << 422;
        QTest::newRow("bpm out of range") << QString() << QByteArray(R"({"bpm":12.0})") << 422;
        QTest::newRow("unknown time") << QString() << QByteArray(R"({"time_signature":"5/4"})") << 422;
    }

    void refusals()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // QFETCH makes a local copy, so changing path leaves the data row as it was.
        if (path.isEmpty())
            path = QStringLiteral("/api/staff/tracks/%1").arg(firstTrack());
        const Reply reply = m_dev.send("POST", path, {}, body);
        QCOMPARE(reply.status, status);
        // Every refusal here must also explain itself in a "detail" text.
        QVERIFY(!reply.json().toObject()["detail"].toString().isEmpty());
    }
};

QTEST_MAIN(StaffRoutesTest)
#include "test_staff_routes.moc"
