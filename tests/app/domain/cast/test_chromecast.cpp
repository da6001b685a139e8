/*
 * Drives CastSession against a fake device on loopback, over real sockets and TLS, and feeds
 * CastFrame::Reader directly with handmade bytes. Two kinds of time are at work: network traffic
 * needs real time, spent in spinUntil() and settle(), while the session's delays run on a
 * ManualScheduler that moves when a test advances it. Session tests therefore wait for the traffic
 * first and advance the clock afterwards. connectSession() performs the opening exchange, which
 * leaves CONNECT and LAUNCH as frames 0 and 1, so later frames are counted from index 2.
 */
#include "domain/cast/cast_error.h"
#include "domain/cast/cast_frame.h"
#include "domain/cast/cast_session.h"
#include "manual_scheduler.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "task_runner.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// JSON written with ' for " keeps the expectations readable.
QByteArray json(const char *text)
{
    // The swap is blind, so an apostrophe cannot appear in the text itself. A quote inside a JSON
    // string is written \\' in the source and becomes \" here.
    return QByteArray(text).replace('\'', '"');
}

QByteArray frameOf(const QByteArray &record)
{
    // The four bytes start uninitialised because qToBigEndian fills them completely: a record of
    // 88 bytes gets the head 00 00 00 58. The length does not count the head itself.
    QByteArray head(4, Qt::Uninitialized);
    qToBigEndian(quint32(record.size()), head.data());
    return head + record;
}

QByteArray field(int number, const QByteArray &bytes)
{
    // The tag is the field number times 8 plus wire type 2, which means bytes with a length in
    // front. Field 6 gives 6 * 8 + 2 = 50, the byte 0x32; a length of 200 takes two bytes, c8 01.
    return CastFrame::varint(quint64(number) * 8 + 2) + CastFrame::varint(quint64(bytes.size())) + bytes;
}

// A well-formed frame from the device.
QByteArray deviceFrame(const QString &nameSpace, const QByteArray &payload, const QString &source = QStringLiteral("receiver-0"))
{
    // 08 00 is field 1 with the value 0 and 28 00 is field 5 with the value 0; the latter marks
    // the payload as text in field 6. A different `source` stands for an application on the device
    // rather than the receiver itself.
    return frameOf(QByteArray::fromHex("0800") + field(2, source.toUtf8()) + field(3, "sender-0") + field(4, nameSpace.toUtf8())
                   + QByteArray::fromHex("2800") + field(6, payload));
}

QString describe(const CastFrame::Message &m)
{
    // Joins the decoded parts with bars so that a whole message can be compared as one string; a
    // message with four empty parts reads "|||".
    return m.sourceId + u'|' + m.destinationId + u'|' + m.nameSpace + u'|' + QString::fromUtf8(m.payload);
}

bool spinUntil(const std::function<bool()> &done, int realMs = 5000)
{
    // This limit is real time and has nothing to do with ManualScheduler, so spinning does not
    // bring the session's timers any closer.
    QDeadlineTimer deadline(realMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    // Asked once more after the loop, so a condition met during the last round of events still
    // counts as success.
    return done();
}

// Turns the event loop a little, for "nothing more happens" checks.
void settle()
{
    // The condition stays false, so this runs for the full 60 ms of real time. It shows that
    // nothing happened in that span, which is enough for loopback traffic that is already on its
    // way.
    spinUntil([] { return false; }, 60);
}

// Takes the device by value: the caller's temporary is gone while the coroutine still waits, and a
// reference would dangle. Ownership leaves as a raw pointer, so whoever reads the outcome has to
// wrap it again, as connectSession() does.
QCoro::Task<CastSession *> connectTo(CastDevice device)
{
    std::unique_ptr<CastSession> session = co_await CastSession::connect(std::move(device));
    co_return session.release();
}

CastDevice chromecastAt(quint16 port)
{
    return CastDevice{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), port, CastDevice::kChromecast, QStringLiteral("http://127.0.0.1:8008/ssdp")};
}

// A Cast device on loopback: TLS with a certificate of its own, or a TCP
// server that accepts and then stays silent, or one that answers plain text.
class FakeReceiver : public QTcpServer {
public:
    // Tls completes the handshake, Silent accepts and answers nothing, and PlainText sends an HTTP
    // reply where the client expects a TLS handshake. The two failing modes exist for
    // connectFailures().
    enum class Mode { Tls, Silent, PlainText };

    FakeReceiver(const QSslCertificate &certificate, const QSslKey &key, Mode mode = Mode::Tls)
        : m_certificate(certificate), m_key(key), m_mode(mode)
    {
        // No port is given, so the system picks a free one; tests read it from serverPort().
        listen(QHostAddress::LocalHost);
    }
    ~FakeReceiver() override
    {
        // Before the server goes: a socket's last signals must not reach it.
        for (QTcpSocket *socket : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
            // Left to QObject, the children would be deleted after this class's own members are
            // gone, and a late disconnected signal would then write to peerGone in a dead object.
            socket->disconnect();
            delete socket;
        }
    }

    // The connection accepted last; null until one arrives, which connectFailures() uses to learn
    // that the client has got through.
    QPointer<QTcpSocket> peer;
    QByteArray raw;                       // every byte received
    QList<CastFrame::Message> frames;     // as decoded
    QList<QByteArray> frameBytes;         // each frame's bytes
    // Set on the first disconnect and not reset, so a receiver serves one connection per test.
    bool peerGone = false;

    // Needs a connected peer, as the pointer is not checked. The flush pushes the bytes out at
    // once, so that two calls with a settle() between them reach the session as separate arrivals.
    void send(const QByteArray &bytes)
    {
        peer->write(bytes);
        peer->flush();
    }

protected:
    // Replaces the default handling, so the socket is made here and does not enter QTcpServer's
    // queue of pending connections. Every socket gets the server as its parent, which is how the
    // destructor finds it.
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket *socket = nullptr;
        if (m_mode == Mode::Tls) {
            auto *tls = new QSslSocket(this);
            tls->setSocketDescriptor(descriptor);
            tls->setLocalCertificate(m_certificate);
            tls->setPrivateKey(m_key);
            // The device does not ask the connecting side for a certificate.
            tls->setPeerVerifyMode(QSslSocket::VerifyNone);
            // Only begins the handshake; the rest happens as the event loop turns. After that
            // readAll() returns decrypted bytes, so take() sees plain frames.
            tls->startServerEncryption();
            socket = tls;
        } else {
            // Without TLS on this side, take() receives the client's handshake. That starts with
            // 16 03, which read as a length is more than 369 million, so the bytes stay pending
            // and no frame is recorded.
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
            if (m_mode == Mode::PlainText)
                socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        }
        peer = socket;
        // The socket is also the context object, so both connections end with it.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { take(socket->readAll()); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { peerGone = true; });
    }

private:
    // Cuts the incoming stream into frames, whatever way it arrived: several in one read are all
    // taken, and a partial one waits in m_pending for the next read.
    void take(const QByteArray &bytes)
    {
        raw += bytes;
        m_pending += bytes;
        while (m_pending.size() >= 4) {
            // Widened to qsizetype before 4 is added, so on a 64-bit platform even the largest
            // 32-bit length does not wrap in the comparison below.
            const qsizetype length = qFromBigEndian<quint32>(m_pending.constData());
            if (m_pending.size() < 4 + length)
                break;
            const QByteArray one = m_pending.left(4 + length);
            m_pending.remove(0, 4 + length);
            // A new reader for each frame keeps a bad frame from affecting how the following ones
            // are decoded.
            CastFrame::Reader reader;
            reader.feed(one);
            frameBytes.append(one);
            // A frame that does not decode still gets a placeholder, which keeps `frames` and
            // `frameBytes` in step: the same index means the same frame in both.
            frames.append(reader.next().value_or(CastFrame::Message{QStringLiteral("undecodable"), {}, {}, {}}));
        }
    }

    QSslCertificate m_certificate;
    QSslKey m_key;
    Mode m_mode;
    QByteArray m_pending;
};

// A frame the session is expected to send. The pointers refer to string literals, so nothing is
// owned; the source id is missing because expectFrame() requires "sender-0" for each one.
struct Sent {
    const char *nameSpace;
    const char *destination;
    const char *payload; // ' for "
};

} // namespace

class TestChromecast : public QObject {
    Q_OBJECT

    QTemporaryDir m_keys;
    // Made once in initTestCase() and shared by the receivers of all tests.
    QSslCertificate m_certificate;
    QSslKey m_key;

    // Connects a session to `receiver`, checking the opening exchange on the
    // way: CONNECT at once, LAUNCH after 120 ms, ready 1200 ms later.
    std::unique_ptr<CastSession> connectSession(FakeReceiver &receiver, ManualScheduler &clock)
    {
        // A failed step returns null instead of using QVERIFY, whose bare return does not fit a
        // function with a result; callers verify the pointer. `clock` has to exist before this
        // call, because the session's delays are measured on it.
        TaskRunner<CastSession *> run(connectTo(chromecastAt(receiver.serverPort())));
        if (!spinUntil([&] { return receiver.frames.size() == 1; }))
            return nullptr;
        // Each delay is tested from both sides: at 119 ms the LAUNCH must still be missing, and
        // one more millisecond must bring it.
        clock.advance(kLaunchDelay - 1);
        settle();
        if (receiver.frames.size() != 1)
            return nullptr;
        clock.advance(1);
        // Seeing the frame is not enough: the 1200 ms wait must already be on the clock, or the
        // next advance would pass before the timer started and the session would not become ready.
        if (!spinUntil([&] { return receiver.frames.size() == 2 && clock.nextDueIn() == kLaunchWait; }))
            return nullptr;
        clock.advance(kLaunchWait - 1);
        settle();
        if (run.finished())
            return nullptr;
        clock.advance(1);
        if (!run.wait() || !run.outcome().value)
            return nullptr;
        // Takes back the ownership that connectTo() released.
        return std::unique_ptr<CastSession>(*run.outcome().value);
    }

    static constexpr qint64 kLaunchDelay = 120;
    static constexpr qint64 kLaunchWait = 1200;

    // A failed check returns from this helper but not from the test, so callers that loop look at
    // QTest::currentTestFailed() afterwards. An index past the end is reported as a missing frame
    // instead of being read.
    void expectFrame(const FakeReceiver &receiver, int index, const Sent &sent)
    {
        QVERIFY2(index < receiver.frames.size(), qPrintable(QStringLiteral("frame %1 missing").arg(index)));
        const CastFrame::Message &m = receiver.frames[index];
        QCOMPARE(m.sourceId, QStringLiteral("sender-0"));
        QCOMPARE(m.destinationId, QString::fromLatin1(sent.destination));
        QCOMPARE(m.nameSpace, QString::fromLatin1(sent.nameSpace));
        QCOMPARE(m.payload, json(sent.payload));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QSslSocket::supportsSsl());
        QVERIFY(m_keys.isValid());
        QProcess openssl;
        openssl.setWorkingDirectory(m_keys.path());
        // Creates a self-signed certificate that lasts one day. The option -nodes leaves the key
        // unencrypted, since QSslKey below is given no passphrase. A failure here makes Qt Test
        // skip the remaining tests.
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                                  QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("k.pem"), QStringLiteral("-out"),
                                                  QStringLiteral("c.pem"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                                                  QStringLiteral("/CN=cast-test")});
        QVERIFY2(openssl.waitForFinished(60000) && openssl.exitCode() == 0, openssl.readAllStandardError().constData());
        QFile certificate(m_keys.filePath(QStringLiteral("c.pem")));
        QFile key(m_keys.filePath(QStringLiteral("k.pem")));
        QVERIFY(certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
        m_certificate = QSslCertificate(&certificate, QSsl::Pem);
        m_key = QSslKey(&key, QSsl::Rsa, QSsl::Pem);
        QVERIFY(!m_certificate.isNull() && !m_key.isNull());
    }

    // The whole life of a session without replies from the device: the exact
    // CONNECT bytes, the launch timing, then every control message in order
    // with its request id, all addressed to the receiver.
    void sessionSendsInOrder()
    {
        // Locals are destroyed in reverse order: the session goes first, then the receiver, and
        // the clock last, so the clock outlives the session that uses it.
        ManualScheduler clock;
        FakeReceiver receiver(m_certificate, m_key);
        std::unique_ptr<CastSession> session = connectSession(receiver, clock);
        QVERIFY(session);

        // The parts add up to the length in the frame's head: 2 for field 1, then 10, 12 and 42
        // for the three texts with their tags and lengths, 2 for field 5 and 20 for the payload,
        // together 88 or 0x58.
        const QByteArray connectRecord = QByteArray::fromHex("08001208") + "sender-0" + QByteArray::fromHex("1a0a") + "receiver-0"
                                         + QByteArray::fromHex("2228") + "urn:x-cast:com.google.cast.tp.connection" + QByteArray::fromHex("28003212")
                                         + "{\"type\":\"CONNECT\"}";
        QCOMPARE(receiver.frameBytes[0], QByteArray::fromHex("00000058") + connectRecord);
        expectFrame(receiver, 1, {"urn:x-cast:com.google.cast.tp.receiver", "receiver-0", "{'appId':'CC1AD845','type':'LAUNCH','requestId':2}"});

        struct Step {
            const char *name;
            std::function<QCoro::Task<>(CastSession &)> run;
            Sent sent;
        };
        // Request ids continue from the LAUNCH, which used 2, so the steps take 3 to 7 and their
        // order matters. The first load has no title and gets a default one. The second shows that
        // the content type is found from "Song.FLAC?x=1" despite the capitals and the query.
        const QList<Step> steps{
            {"load, no title", [](CastSession &s) { return s.playUrl(QStringLiteral("http://192.168.1.20:8090/media/clip.mp4")); },
             {"urn:x-cast:com.google.cast.media", "receiver-0",
              "{'type':'LOAD','requestId':3,'autoplay':true,'currentTime':0,'media':{'contentId':'http://192.168.1.20:8090/media/clip.mp4',"
              "'streamType':'BUFFERED','contentType':'video/mp4','metadata':{'type':0,'metadataType':0,'title':'Calimora Music'}}}"}},
            {"pause", [](CastSession &s) { return s.pause(); }, {"urn:x-cast:com.google.cast.media", "receiver-0", "{'type':'PAUSE','requestId':4}"}},
            {"resume", [](CastSession &s) { return s.resume(); }, {"urn:x-cast:com.google.cast.media", "receiver-0", "{'type':'PLAY','requestId':5}"}},
            {"load, titled", [](CastSession &s) { return s.playUrl(QStringLiteral("http://h:1/a/Song.FLAC?x=1"), QStringLiteral("Tom & \"Jerry\"")); },
             {"urn:x-cast:com.google.cast.media", "receiver-0",
              "{'type':'LOAD','requestId':6,'autoplay':true,'currentTime':0,'media':{'contentId':'http://h:1/a/Song.FLAC?x=1',"
              "'streamType':'BUFFERED','contentType':'audio/flac','metadata':{'type':0,'metadataType':0,'title':'Tom & \\'Jerry\\''}}}"}},
            {"stop", [](CastSession &s) { return s.stop(); },
             {"urn:x-cast:com.google.cast.tp.receiver", "receiver-0", "{'type':'STOP_APPLICATION','requestId':7}"}},
        };
        for (int i = 0; i < steps.size(); ++i) {
            // Runs each call to its end before the next begins, so the order of the frames is that
            // of the list.
            TaskRunner<void> run(steps[i].run(*session));
            QVERIFY2(run.wait() && !run.outcome().error, steps[i].name);
            // Two opening frames, the i earlier steps and this one: step 0 waits for 3 frames and
            // then checks index 2.
            QVERIFY2(spinUntil([&] { return receiver.frames.size() == 3 + i; }), steps[i].name);
            expectFrame(receiver, 2 + i, steps[i].sent);
            if (QTest::currentTestFailed())
                QFAIL(steps[i].name);
        }
        QCOMPARE(session->requestId(), 7);

        // Closing tells the device nothing and drops the connection; later
        // sends fail.
        session->close();
        QVERIFY(spinUntil([&] { return receiver.peerGone; }));
        // Still 2 + 5 = 7 frames, so close() sent no farewell message.
        QCOMPARE(receiver.frames.size(), 2 + steps.size());
        TaskRunner<void> late(session->pause());
        QVERIFY(late.wait());
        QVERIFY(late.outcome().error);
        QCOMPARE(errorText(late.outcome().error), QStringLiteral("Chromecast connection is closed"));
    }

    // Whatever way the device's bytes arrive, each whole frame whose payload
    // is a JSON object is one message; anything else yields nothing. A PING
    // is answered with a PONG to its sender.
    void inboundMessages_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<QList<QByteArray>>("replies"); // frames sent after the launch: "namespace|destination|payload"

        const QString receiverNs = CastFrame::kReceiverNamespace;
        const QByteArray status = deviceFrame(receiverNs, json("{'type':'X','n':1}"));
        const QByteArray other = deviceFrame(receiverNs, json("{'type':'Y','list':[1,2.5,null]}"));

        QList<QByteArray> bytewise;
        // One write for each byte, which also splits the four-byte length.
        for (char c : status)
            bytewise.append(QByteArray(1, c));
        QTest::newRow("one frame, a byte a write") << bytewise << QList<QByteArray>{json("{'type':'X','n':1}")} << QList<QByteArray>{};
        // The first cut falls after two of the four length bytes, the second at byte 11, which is
        // seven bytes into the record.
        QTest::newRow("split inside the length and the record")
            << QList<QByteArray>{status.left(2), status.mid(2, 9), status.mid(11)} << QList<QByteArray>{json("{'type':'X','n':1}")}
            << QList<QByteArray>{};
        // The last piece of the first write is five bytes: a complete length and a single byte of
        // its record. The session has to keep them until the rest comes.
        QTest::newRow("two frames in one write, the third split")
            << QList<QByteArray>{status + other + status.left(5), status.mid(5)}
            << QList<QByteArray>{json("{'type':'X','n':1}"), json("{'type':'Y','list':[1,2.5,null]}"), json("{'type':'X','n':1}")}
            << QList<QByteArray>{};
        // Six whole frames in one write yield no message, yet the session must stay open and still
        // deliver the END frame that follows.
        QTest::newRow("payloads that are not objects")
            << QList<QByteArray>{deviceFrame(receiverNs, "[1,2]") + deviceFrame(receiverNs, "\"text\"") + deviceFrame(receiverNs, "not json")
                                 + deviceFrame(receiverNs, "") + deviceFrame(receiverNs, "{\"a\":1} trailing") + deviceFrame(receiverNs, "{\"a\":")}
            << QList<QByteArray>{} << QList<QByteArray>{};
        // The lone byte ff becomes EF BF BD, the replacement character U+FFFD in UTF-8. This
        // happens before the JSON is judged, so the message is delivered rather than dropped.
        QTest::newRow("malformed UTF-8 is replaced")
            << QList<QByteArray>{deviceFrame(receiverNs, "{\"t\":\"a\xff\"}")} << QList<QByteArray>{QByteArray("{\"t\":\"a\xef\xbf\xbd\"}")}
            << QList<QByteArray>{};
        // The PING is also reported as an ordinary message. Its source is "Tr-9" rather than the
        // default, which proves that the PONG goes back to the frame's sender and not to a fixed
        // address.
        QTest::newRow("ping answered with pong")
            << QList<QByteArray>{deviceFrame(CastFrame::kHeartbeatNamespace, json("{'type':'PING'}"), QStringLiteral("Tr-9"))}
            << QList<QByteArray>{json("{'type':'PING'}")}
            << QList<QByteArray>{"urn:x-cast:com.google.cast.tp.heartbeat|Tr-9|" + json("{'type':'PONG'}")};
    }

    void inboundMessages()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QList<QByteArray>, messages);
        QFETCH(QList<QByteArray>, replies);

        ManualScheduler clock;
        FakeReceiver receiver(m_certificate, m_key);
        std::unique_ptr<CastSession> session = connectSession(receiver, clock);
        QVERIFY(session);
        QList<QByteArray> received;
        // Writing the parsed map out again compares content and key order: "type" has to stay in
        // front of "n".
        connect(session.get(), &CastSession::messageReceived, this, [&](const JsonMap &m) { received.append(Json::write(m)); });

        for (const QByteArray &bytes : writes) {
            receiver.send(bytes);
            // Gives the session time to read this piece alone; without the pause several writes
            // could arrive as one and the split would go untested.
            settle();
        }
        // A last frame marks the end of what the device sent.
        receiver.send(deviceFrame(CastFrame::kReceiverNamespace, json("{'type':'END'}")));
        // One connection delivers in order, so once END has arrived everything sent before it has
        // been handled, including frames that rightly produced no message.
        QVERIFY(spinUntil([&] { return !received.isEmpty() && received.last() == json("{'type':'END'}"); }));
        received.removeLast();
        QCOMPARE(received, messages);

        // Accepts more frames than expected so that the wait ends; after the settle() a surplus
        // reply shows up in the comparison of the lists.
        QVERIFY(spinUntil([&] { return receiver.frames.size() >= 2 + replies.size(); }));
        settle();
        QList<QByteArray> sent;
        for (qsizetype i = 2; i < receiver.frames.size(); ++i) {
            const CastFrame::Message &m = receiver.frames[i];
            QCOMPARE(m.sourceId, QStringLiteral("sender-0"));
            sent.append(m.nameSpace.toUtf8() + '|' + m.destinationId.toUtf8() + '|' + m.payload);
        }
        QCOMPARE(sent, replies);
        QVERIFY(!session->closed());
    }

    // A device that announces a record over the limit loses its session:
    // nothing after it is read, the connection is dropped and sends fail. A
    // connection the device drops leaves the session as it is, and the next
    // send fails with the socket's error.
    void deviceEndsSession_data()
    {
        QTest::addColumn<bool>("oversize");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("error");
        QTest::newRow("record over the limit") << true << true << QStringLiteral("Chromecast connection is closed");
        // Just the prefix is compared, because the text after it depends on the socket's error.
        QTest::newRow("connection dropped by the device") << false << false << QStringLiteral("SocketException: ");
    }

    void deviceEndsSession()
    {
        QFETCH(bool, oversize);
        QFETCH(bool, closed);
        QFETCH(QString, error);

        ManualScheduler clock;
        FakeReceiver receiver(m_certificate, m_key);
        std::unique_ptr<CastSession> session = connectSession(receiver, clock);
        QVERIFY(session);
        int received = 0;
        connect(session.get(), &CastSession::messageReceived, this, [&] { ++received; });

        const QByteArray good = deviceFrame(CastFrame::kReceiverNamespace, json("{'type':'X'}"));
        if (oversize) {
            QByteArray over(4, Qt::Uninitialized);
            // A head alone, announcing one byte more than the limit. The record does not follow,
            // so the session must give up on the length itself instead of waiting for data.
            qToBigEndian(quint32(CastFrame::kMaxRecordBytes + 1), over.data());
            // The frame before the bad head counts and the one after it must not, which makes one
            // message in total.
            receiver.send(good + over + good);
            QVERIFY(spinUntil([&] { return session->closed(); }));
            QVERIFY(spinUntil([&] { return receiver.peerGone; }));
        } else {
            receiver.send(good);
            // Waits for the good frame before hanging up, so that both rows arrive at the count of
            // one.
            QVERIFY(spinUntil([&] { return received == 1; }));
            receiver.peer->disconnectFromHost();
            QVERIFY(spinUntil([&] { return receiver.peerGone; }));
            // peerGone is the device's view; the session's own socket needs a moment to notice the
            // end before the send below is tried.
            settle();
        }
        QCOMPARE(received, 1);
        QCOMPARE(session->closed(), closed);

        TaskRunner<void> pause(session->pause());
        QVERIFY(pause.wait());
        QVERIFY(pause.outcome().error);
        QVERIFY2(errorText(pause.outcome().error).startsWith(error), qPrintable(errorText(pause.outcome().error)));
    }

    // Connecting fails with the network's error, or with the time-out after
    // 8 s on the clock; it never hangs.
    void connectFailures_data()
    {
        // A row with clockMs 0 must fail without any movement of the clock; the silent device
        // needs the full 8000 ms.
        QTest::addColumn<int>("mode"); // -1: nothing listens, else FakeReceiver::Mode
        QTest::addColumn<int>("clockMs");  // clock time the failure needs
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing listening") << -1 << 0 << QStringLiteral("SocketException: Connection refused");
        QTest::newRow("plain text instead of TLS") << int(FakeReceiver::Mode::PlainText) << 0 << QStringLiteral("HandshakeException:");
        QTest::newRow("accepted, never a handshake") << int(FakeReceiver::Mode::Silent) << 8000
                                                     << QStringLiteral("TimeoutException: Connection timed out");
    }

    void connectFailures()
    {
        QFETCH(int, mode);
        QFETCH(int, clockMs);
        QFETCH(QString, error);

        ManualScheduler clock;
        std::unique_ptr<FakeReceiver> receiver;
        quint16 port = 0;
        if (mode < 0) {
            // Listening briefly yields a port number that was free; the server closes at the end
            // of this block, so the connection is refused.
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            port = closed.serverPort();
        } else {
            receiver = std::make_unique<FakeReceiver>(m_certificate, m_key, FakeReceiver::Mode(mode));
            port = receiver->serverPort();
        }

        TaskRunner<CastSession *> run(connectTo(chromecastAt(port)));
        if (clockMs > 0) {
            // The clock may move only after the connection was accepted, so that what runs out is
            // the wait for a handshake and not for the connection itself.
            QVERIFY(spinUntil([&] { return receiver->peer != nullptr; }));
            settle();
            // At 7999 ms the attempt must still be open, and the next millisecond ends it.
            clock.advance(clockMs - 1);
            settle();
            QVERIFY(!run.finished());
            clock.advance(1);
        }
        QVERIFY(run.wait());
        QVERIFY(!run.outcome().value);
        QVERIFY2(errorText(run.outcome().error).startsWith(error), qPrintable(errorText(run.outcome().error)));
        // A failed attempt must also let go of its socket, which the device sees as a disconnect.
        if (receiver)
            QVERIFY(spinUntil([&] { return receiver->peerGone; }));
        // No timer may be left behind, including the time-out of an attempt that failed long
        // before 8 s.
        QCOMPARE(clock.pending(), 0);
    }

    // Once the receiver names the media application's transport, the session
    // connects to it and sends media messages there, with the media session
    // a status reply named; receiver messages still go to the receiver.
    void mediaFollowsLaunchedApplication()
    {
        ManualScheduler clock;
        FakeReceiver receiver(m_certificate, m_key);
        std::unique_ptr<CastSession> session = connectSession(receiver, clock);
        QVERIFY(session);
        int received = 0;
        connect(session.get(), &CastSession::messageReceived, this, [&] { ++received; });

        // Another application comes first in the list, so taking the first transport would pick
        // "other-1"; the session has to match the appId it launched.
        const QByteArray status = deviceFrame(CastFrame::kReceiverNamespace,
                                              json("{'requestId':2,'status':{'applications':[{'appId':'E8C28D3C','transportId':'other-1'},"
                                                   "{'appId':'CC1AD845','sessionId':'s-1','transportId':'web-5'}]},'type':'RECEIVER_STATUS'}"));
        // The same status twice must lead to one CONNECT: three frames in total, not four.
        receiver.send(status + status);
        QVERIFY(spinUntil([&] { return received == 2 && receiver.frames.size() == 3; }));
        expectFrame(receiver, 2, {"urn:x-cast:com.google.cast.tp.connection", "web-5", "{'type':'CONNECT'}"});

        auto call = [&](QCoro::Task<> task) {
            TaskRunner<void> run(std::move(task));
            return run.wait() && !run.outcome().error;
        };
        QVERIFY(call(session->playUrl(QStringLiteral("http://10.0.0.3:8090/a.mp3"), QStringLiteral("A"))));
        // The first status entry has no mediaSessionId, so the 7 has to be found in the second.
        receiver.send(deviceFrame(CastFrame::kMediaNamespace,
                                  json("{'type':'MEDIA_STATUS','status':[{'playerState':'BUFFERING'},{'mediaSessionId':7,'playerState':'PLAYING'}],'requestId':0}"),
                                  QStringLiteral("web-5")));
        // The status must have been handled before pause() is called, or the PAUSE could go out
        // without the media session.
        QVERIFY(spinUntil([&] { return received == 3; }));
        QVERIFY(call(session->pause()));
        QVERIFY(call(session->resume()));
        QVERIFY(call(session->stop()));
        // Two opening frames, the CONNECT to "web-5" and the four calls make 7.
        QVERIFY(spinUntil([&] { return receiver.frames.size() == 7; }));
        // The CONNECT used up no request id, so the LOAD has 3. It was sent before the status
        // arrived and carries no mediaSessionId; PAUSE and PLAY carry 7, and STOP_APPLICATION goes
        // to the receiver without one.
        const QList<Sent> expected{
            {"urn:x-cast:com.google.cast.media", "web-5",
             "{'type':'LOAD','requestId':3,'autoplay':true,'currentTime':0,'media':{'contentId':'http://10.0.0.3:8090/a.mp3',"
             "'streamType':'BUFFERED','contentType':'audio/mpeg','metadata':{'type':0,'metadataType':0,'title':'A'}}}"},
            {"urn:x-cast:com.google.cast.media", "web-5", "{'type':'PAUSE','requestId':4,'mediaSessionId':7}"},
            {"urn:x-cast:com.google.cast.media", "web-5", "{'type':'PLAY','requestId':5,'mediaSessionId':7}"},
            {"urn:x-cast:com.google.cast.tp.receiver", "receiver-0", "{'type':'STOP_APPLICATION','requestId':6}"},
        };
        for (int i = 0; i < expected.size(); ++i) {
            expectFrame(receiver, 3 + i, expected[i]);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // The record reader on its own: fed in pieces of every size, it hands
    // out whole records, skips unknown fields of any wire type, drops records
    // that do not decode without reading past them, and gives up on a record
    // announced over the limit.
    void readerDecodesRecords_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("piece"); // bytes per feed; 0: all at once
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("failed");

        const QString ns = CastFrame::kMediaNamespace;
        const QByteArray good = CastFrame::encode(ns, QStringLiteral("{\"ok\":1}"), QStringLiteral("web-1"), QStringLiteral("sender-0"));
        const QString goodText = QStringLiteral("web-1|sender-0|") + ns + QStringLiteral("|{\"ok\":1}");
        const QByteArray fields = field(2, "src") + field(3, "dst") + field(4, "ns");

        QTest::newRow("encoded frame, a byte a feed") << good << 1 << QStringList{goodText} << false;
        QTest::newRow("two frames, 5-byte pieces") << good + good << 5 << QStringList{goodText, goodText} << false;

        const QByteArray longPayload(200, 'p');
        // 08 ac 02 is field 1 with 44 + 2 * 128 = 300, c8 01 is the length 72 + 128 = 200, and 80
        // 80 00 is a zero stretched over three bytes, which still has to count as a text payload.
        QTest::newRow("varints over several bytes")
            << frameOf(QByteArray::fromHex("08ac02") + fields + QByteArray::fromHex("28808000") + QByteArray::fromHex("32c801") + longPayload) << 7
            << QStringList{QStringLiteral("src|dst|ns|") + QString::fromLatin1(longPayload)} << false;

        // Each tag is the number times 8 plus the wire type: 0x51 is 10 * 8 + 1 and 0x5d is 11 * 8
        // + 5. The group holds another group and a bytes field, so the skipper must match each end
        // tag to its own start.
        const QByteArray unknown = QByteArray::fromHex("48ffffffffffffffffff01")       // 9: ten-byte varint
                                   + QByteArray::fromHex("510102030405060708")         // 10: fixed64
                                   + QByteArray::fromHex("5d01020304")                 // 11: fixed32
                                   + field(12, "xyz")                                  // 12: bytes
                                   + QByteArray::fromHex("6b" "7308" "01" "74" "6202" "3232" "6c") // 13: group holding group 14
                                   + CastFrame::varint(2000 * 8 + 2) + QByteArray::fromHex("0141") // 2000: two-byte tag
                                   + QByteArray::fromHex("1005")                       // 2 as a varint: not a source id
                                   + QByteArray::fromHex("3a03") + "bin";              // 7: binary payload
        // The unknown fields stand before, between and after the known ones. The varint under
        // number 2 also follows the real source id and must not overwrite it.
        QTest::newRow("unknown fields of every wire type") << frameOf(unknown + fields + unknown + field(6, "{}") + unknown) << 3
                                                           << QStringList{QStringLiteral("src|dst|ns|{}")} << false;
        // Field 5 with the value 1 declares a binary payload, so the message comes out with an
        // empty payload even though field 6 holds "{}".
        QTest::newRow("binary payload type") << frameOf(fields + QByteArray::fromHex("2801") + field(7, "bin") + field(6, "{}")) << 0
                                             << QStringList{QStringLiteral("src|dst|ns|")} << false;
        // A length of 0 is a valid frame whose parts are all empty, not an error.
        QTest::newRow("empty record") << frameOf({}) << 0 << QStringList{QStringLiteral("|||")} << false;

        // Each bad record is followed by a good one: the reader must skip the
        // first whole and read the second as it is.
        const QList<QPair<const char *, QByteArray>> bad{
            {"text longer than the record", fields + QByteArray::fromHex("3264") + "{}"},
            {"varint cut by the record's end", fields + QByteArray::fromHex("08ffff")},
            {"eleven-byte varint", QByteArray::fromHex("08ffffffffffffffffffff01")},
            {"wire type 6", fields + QByteArray::fromHex("36")},
            {"wire type 7", QByteArray::fromHex("3f") + fields},
            {"group never closed", QByteArray::fromHex("6b0801") + fields},
            {"group closed by another number", QByteArray::fromHex("6b0801740801")},
            {"end of group alone", QByteArray::fromHex("6c") + fields},
            {"field number 0", QByteArray::fromHex("0200") + fields},
            {"fixed64 cut short", QByteArray::fromHex("51010203")},
        };
        // The reader skips by the frame's length, not by what the record claims. In the first case
        // field 6 announces 0x64 = 100 bytes where two remain; the record is dropped and the next
        // frame is still found. A bad record does not put the reader into its failed state.
        for (const auto &[name, record] : bad)
            QTest::newRow(name) << frameOf(record) + good << 0 << QStringList{goodText} << false;

        QByteArray nested;
        for (int i = 0; i < 40; ++i)
            nested += QByteArray::fromHex("6b");
        // As many ends as starts, so the groups balance and the depth of 40 is the reason for
        // dropping the record.
        for (int i = 0; i < 40; ++i)
            nested += QByteArray::fromHex("6c");
        QTest::newRow("groups nested too deep") << frameOf(nested) + good << 0 << QStringList{goodText} << false;

        const QByteArray head = fields + QByteArray::fromHex("2800");
        // A three-byte length covers 16384 to 2097151. If the limit moved so that `room` left this
        // range, the size check below would fail.
        const qsizetype room = qsizetype(CastFrame::kMaxRecordBytes) - head.size() - 1 - 3; // tag and a three-byte length
        const QByteArray atLimit = head + QByteArray::fromHex("32") + CastFrame::varint(quint64(room)) + QByteArray(room, 'z');
        QCOMPARE(atLimit.size(), qsizetype(CastFrame::kMaxRecordBytes));
        QTest::newRow("record of exactly the limit") << frameOf(atLimit) << 4096
                                                     << QStringList{QStringLiteral("src|dst|ns|") + QString(room, u'z')} << false;
        QByteArray over(4, Qt::Uninitialized);
        qToBigEndian(quint32(CastFrame::kMaxRecordBytes + 1), over.data());
        // Unlike a record that does not decode, this one ends the reader: the good frame after it
        // is not handed out.
        QTest::newRow("record over the limit") << good + over + good << 0 << QStringList{goodText} << true;
        // With the last byte missing there is no message and no failure either; the reader keeps
        // waiting.
        QTest::newRow("incomplete frame") << good.left(good.size() - 1) << 1 << QStringList{} << false;
    }

    void readerDecodesRecords()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, piece);
        QFETCH(QStringList, messages);
        QFETCH(bool, failed);

        CastFrame::Reader reader;
        QStringList got;
        // For a piece of 0 the step is the whole stream, so the loop feeds once.
        const qsizetype step = piece > 0 ? piece : stream.size();
        for (qsizetype at = 0; at < stream.size(); at += step) {
            reader.feed(QByteArray(stream.constData() + at, qMin(step, stream.size() - at)));
            // Emptied after each feed, because one piece can complete several records.
            while (std::optional<CastFrame::Message> m = reader.next())
                got.append(describe(*m));
        }
        QCOMPARE(got, messages);
        QCOMPARE(reader.failed(), failed);
        if (failed) {
            // The stream begins with a good frame, so a reader that had recovered would return it;
            // failure has to be final.
            reader.feed(stream);
            QVERIFY(!reader.next());
        }
    }
};

QTEST_GUILESS_MAIN(TestChromecast)
#include "test_chromecast.moc"
