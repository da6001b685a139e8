// Finding renderers over SSDP (a responder on loopback) and driving one over
// UPnP AVTransport (a fake renderer on loopback), on the manual clock.
#include "domain/cast/cast_discovery.h"
#include "domain/cast/cast_error.h"
#include "domain/cast/cast_mime.h"
#include "domain/cast/cast_session.h"
#include "domain/cast/soap.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "platform/errors.h"
#include "ssdp_responder.h"
#include "task_runner.h"

#include <QtTest>

namespace {

const QString kRendererSt = QStringLiteral("urn:schemas-upnp-org:device:MediaRenderer:1");
const QString kDialSt = QStringLiteral("urn:dial-multiscreen-org:service:dial:1");

ScriptedReply ok(const QByteArray &location, const QByteArray &server = "Linux/6.1 UPnP/1.0 Renderer/2.0", const QString &from = QStringLiteral("127.0.0.1"),
                 const QString &onlyFor = kRendererSt)
{
    return {from, onlyFor, "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: " + location + "\r\nSERVER: " + server + "\r\nST: {ST}\r\n\r\n"};
}

// "<kind> <name>:<port> <url>"; the name is checked to be the host apart.
QString describe(const CastDevice &d)
{
    return QStringLiteral("%1 %2:%3 %4").arg(d.kind, d.name).arg(d.port).arg(d.url.value_or(QStringLiteral("-")));
}

QByteArray description(const QByteArray &avTransportControlUrl, const QByteArray &prolog = {})
{
    return prolog + "<?xml version=\"1.0\"?>\n"
                    "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>\n"
                    " <deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType>\n"
                    " <serviceList>\n"
                    "  <service><serviceType>urn:schemas-upnp-org:service:RenderingControl:1</serviceType>"
                    "<controlURL>/dev/RenderingControl/control</controlURL></service>\n"
                    "  <service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>\n"
                    "   <controlURL>" +
           avTransportControlUrl +
           "</controlURL></service>\n"
           " </serviceList>\n"
           "</device></root>\n";
}

QByteArray fault(const QByteArray &detail)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>"
           "<faultcode>s:Client</faultcode>" +
           detail + "</s:Fault></s:Body></s:Envelope>";
}

const QByteArray kEnvelopeHead = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                                 "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
const QByteArray kEnvelopeTail = "</s:Body></s:Envelope>";

} // namespace

Q_DECLARE_METATYPE(ScriptedReplies)

class DlnaTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> renderer;

    QString descriptionUrl() const { return renderer->baseUrl() + QStringLiteral("/dev/description.xml"); }
    QString controlPath() const { return QStringLiteral("/dev/AVTransport/control"); }

    std::unique_ptr<CastSession> connectRenderer()
    {
        CastDevice device{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1"), renderer->port(), CastDevice::kDlna, descriptionUrl()};
        TaskRunner<std::unique_ptr<CastSession>> run(CastSession::connect(device));
        if (!run.wait() || run.outcome().error)
            return nullptr;
        return std::move(const_cast<std::unique_ptr<CastSession> &>(*run.outcome().value));
    }

    // Runs a control call: the network answers in real time; the clock is
    // moved by `advanceMs` once the renderer has seen `requests` requests.
    TaskOutcome<void> control(QCoro::Task<> call, int requests, qint64 advanceMs = 0)
    {
        TaskRunner<void> run(std::move(call));
        QDeadlineTimer deadline(5000);
        while (!run.finished() && renderer->requests(QStringLiteral("POST"), controlPath()).size() < requests && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        if (advanceMs > 0 && !run.finished())
            clock->advance(advanceMs);
        run.wait();
        return run.outcome();
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_unique<ManualScheduler>();
        renderer = std::make_unique<FakeBackend>();
        QVERIFY(renderer->start() != 0);
    }
    void cleanup()
    {
        renderer.reset();
        clock.reset();
    }

    void texts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mime: upper-case FLAC") << "mime" << "http://10.0.0.2:8000/a/Song.FLAC?x=1" << "audio/flac";
        QTest::newRow("mime: no extension") << "mime" << "http://10.0.0.2:8000/stream/17" << "application/octet-stream";
        QTest::newRow("mime: empty path") << "mime" << "http://10.0.0.2:8000" << "video/mp4";
        QTest::newRow("mime: video") << "mime" << "/home/me/clip.MKV" << "video/x-matroska";
        QTest::newRow("escape: all four, apostrophe stays") << "escape" << "Tom's \"A\" & <B>" << "Tom's &quot;A&quot; &amp; &lt;B&gt;";
        QTest::newRow("escape: ampersand first") << "escape" << "&lt;" << "&amp;lt;";
    }
    void texts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(kind == "mime" ? guessMimeFromUrl(input) : Soap::xmlEscape(input), expected);
    }

    void discovery_data()
    {
        QTest::addColumn<ScriptedReplies>("replies");
        QTest::addColumn<QStringList>("expected");
        const QString all; // a reply to every search
        QTest::newRow("one box answers all three searches")
            << ScriptedReplies{ok("http://127.0.0.1:49152/d.xml", "Linux UPnP/1.0 Renderer", "127.0.0.1", all)}
            << QStringList{"dlna 127.0.0.1:49152 http://127.0.0.1:49152/d.xml"};
        QTest::newRow("two locations of one box")
            << ScriptedReplies{ok("http://127.0.0.1:49152/a.xml"), ok("http://127.0.0.1:49153/b.xml")}
            << QStringList{"dlna 127.0.0.1:49152 http://127.0.0.1:49152/a.xml", "dlna 127.0.0.1:49153 http://127.0.0.1:49153/b.xml"};
        QTest::newRow("malformed replies are skipped")
            << ScriptedReplies{{"127.0.0.1", kRendererSt, "HTTP/1.1 200 OK\r\nSERVER: x\r\nST: {ST}\r\n\r\n"},
                               {"127.0.0.1", kRendererSt, "HTTP/1.1 200 OK\nLOCATION: http://127.0.0.1:5001/d.xml\nST: {ST}\n\n"},
                               {"127.0.0.1", kRendererSt, "HTTP/1.1 404 Not Found\r\nLOCATION: http://127.0.0.1:5002/d.xml\r\n\r\n"},
                               {"127.0.0.1", kRendererSt, "M-SEARCH * HTTP/1.1\r\nLOCATION: http://127.0.0.1:5003/d.xml\r\n\r\n"},
                               {"127.0.0.1", kRendererSt, "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:5004:x/d.xml\r\n\r\n"},
                               {"127.0.0.1", kRendererSt, "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:0/d.xml\r\n\r\n"},
                               {"127.0.0.1", kRendererSt, "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:5005/d.xml\r\nX: " + QByteArray(9000, 'x') + "\r\n\r\n"},
                               {"127.0.0.1", kRendererSt, "NOTIFY * HTTP/1.1\r\nlocation :  http://127.0.0.1:5006/d.xml \r\nNT: {ST}\r\n\r\n"}}
            << QStringList{"dlna 127.0.0.1:5006 http://127.0.0.1:5006/d.xml"};
        QTest::newRow("Chromecast by SERVER, DIAL target or https on 8008")
            << ScriptedReplies{ok("http://127.0.0.1:8008/a.xml", "Linux/3.8 UPnP/1.0 Chromecast/1.36"),
                               ok("http://127.0.0.1:7001/b.xml", "Eureka CAST box"),
                               ok("http://127.0.0.1:7002/c.xml", "Linux UPnP/1.0", "127.0.0.1", kDialSt),
                               ok("https://127.0.0.1:8008/d.xml", "Linux UPnP/1.0"),
                               ok("http://127.0.0.1:7003/e.xml", "Linux UPnP/1.0 Renderer")}
            << QStringList{"dlna 127.0.0.1:7003 http://127.0.0.1:7003/e.xml", "chromecast 127.0.0.1:8009 http://127.0.0.1:8008/a.xml",
                           "chromecast 127.0.0.1:8009 http://127.0.0.1:7001/b.xml", "chromecast 127.0.0.1:8009 https://127.0.0.1:8008/d.xml",
                           "chromecast 127.0.0.1:8009 http://127.0.0.1:7002/c.xml"};
        QTest::newRow("a location on another host than the sender")
            << ScriptedReplies{ok("http://10.9.8.7:49152/d.xml"), ok("http://localhost:49153/d.xml"), ok("http://127.0.0.2:49154/d.xml"),
                               ok("http://127.0.0.2:49155/d.xml", "Linux UPnP/1.0", "127.0.0.2")}
            << QStringList{"dlna 127.0.0.2:49155 http://127.0.0.2:49155/d.xml"};
        QTest::newRow("renderers first, each kind by name")
            << ScriptedReplies{ok("http://127.0.0.3:80/d.xml", "Renderer", "127.0.0.3"), ok("http://127.0.0.2:80/d.xml", "Chromecast", "127.0.0.2"),
                               ok("http://127.0.0.10/d.xml", "Renderer", "127.0.0.10"), ok("http://127.0.0.1:80/d.xml", "Chromecast", "127.0.0.1")}
            << QStringList{"dlna 127.0.0.10:80 http://127.0.0.10/d.xml", "dlna 127.0.0.3:80 http://127.0.0.3:80/d.xml",
                           "chromecast 127.0.0.1:8009 http://127.0.0.1:80/d.xml", "chromecast 127.0.0.2:8009 http://127.0.0.2:80/d.xml"};
    }
    void discovery()
    {
        QFETCH(ScriptedReplies, replies);
        QFETCH(QStringList, expected);
        SsdpResponder responder(replies);
        TaskRunner<QList<CastDevice>> run(discoverCastDevices(SsdpTarget{QHostAddress::LocalHost, responder.port()}));
        QTRY_COMPARE(responder.searches.size(), 3);
        QCOMPARE(responder.searches[0], QByteArray("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                                                   "ST: urn:schemas-upnp-org:device:MediaRenderer:1\r\nMX: 3\r\nUSER-AGENT: CalimoraMusic\r\n\r\n"));
        QVERIFY(responder.searches[1].contains("\r\nST: urn:schemas-upnp-org:service:AVTransport:1\r\n"));
        QVERIFY(responder.searches[2].contains("\r\nST: urn:dial-multiscreen-org:service:dial:1\r\n"));
        QCoreApplication::processEvents(); // the replies are on their way

        // One datagram per 120 ms poll, for four seconds.
        qint64 elapsed = 0;
        while (!run.finished() && elapsed < 10000) {
            clock->advance(120);
            elapsed += 120;
            QCoreApplication::processEvents();
        }
        QVERIFY(run.finished());
        QVERIFY2(elapsed >= 4000 && elapsed <= 4200, qPrintable(QString::number(elapsed)));
        QVERIFY2(!run.outcome().error, qPrintable(errorText(run.outcome().error)));
        QStringList found;
        for (const CastDevice &device : *run.outcome().value) {
            QCOMPARE(device.host, device.name);
            found.append(describe(device));
        }
        QCOMPARE(found, expected);
    }

    void controlRequests()
    {
        renderer->on("GET", "/dev/description.xml", FakeResponse::text(description("\n     AVTransport/control \n  "), 200, "text/xml"));
        renderer->on("POST", controlPath(), FakeResponse::text("<s:Envelope/>", 200, "text/xml"));
        std::unique_ptr<CastSession> session = connectRenderer();
        QVERIFY(session);
        QCOMPARE(session->device().kind, CastDevice::kDlna);
        QCOMPARE(session->device().url, std::optional<QString>(renderer->baseUrl() + controlPath()));
        QCOMPARE(renderer->requests("GET", "/dev/description.xml").value(0).header("Accept"), QByteArray("text/xml, application/xml, text/html"));

        // SetAVTransportURI, then Play only once 300 ms have passed.
        TaskRunner<void> play(session->playUrl("http://me:secret@127.0.0.1:9/media/song.mp3?a=1&b=2", QStringLiteral("A & <B>")));
        QTRY_COMPARE(clock->nextDueIn(), qint64(300)); // the first reply is in: only the wait is left
        QCOMPARE(renderer->requests("POST", controlPath()).size(), 1);
        clock->advance(299);
        QCoreApplication::processEvents();
        QCOMPARE(clock->nextDueIn(), qint64(1));
        QCOMPARE(renderer->requests("POST", controlPath()).size(), 1);
        QVERIFY(!play.finished());
        clock->advance(1);
        QVERIFY(play.wait());
        QVERIFY2(!play.outcome().error, qPrintable(errorText(play.outcome().error)));

        for (QCoro::Task<> (CastSession::*call)() : {&CastSession::pause, &CastSession::resume, &CastSession::stop}) {
            const auto outcome = control((session.get()->*call)(), 0);
            QVERIFY2(!outcome.error, qPrintable(errorText(outcome.error)));
        }

        const QByteArray title = "A &amp;amp; &amp;lt;B&amp;gt;";
        const QByteArray media = "http://127.0.0.1:9/media/song.mp3?a=1&amp;b=2";
        const QList<QPair<QByteArray, QByteArray>> expected = {
            {"SetAVTransportURI",
             "<u:SetAVTransportURI xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID><CurrentURI>" + media +
                 "</CurrentURI><CurrentURIMetaData>&lt;?xml version=&quot;1.0&quot; encoding=&quot;utf-8&quot;?&gt;"
                 "&lt;DIDL-Lite xmlns:dc=&quot;http://purl.org/dc/elements/1.1/&quot; xmlns:upnp=&quot;urn:schemas-upnp-org:metadata-1-0/upnp/&quot; "
                 "xmlns=&quot;urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/&quot;&gt;&lt;item id=&quot;0&quot; parentID=&quot;-1&quot; restricted=&quot;1&quot;&gt;"
                 "&lt;dc:title&gt;" +
                 title +
                 "&lt;/dc:title&gt;&lt;upnp:class&gt;object.item.audioItem&lt;/upnp:class&gt;"
                 "&lt;res protocolInfo=&quot;http-get:*:audio/mpeg:*&quot;&gt;http://127.0.0.1:9/media/song.mp3?a=1&amp;amp;b=2&lt;/res&gt;"
                 "&lt;/item&gt;&lt;/DIDL-Lite&gt;</CurrentURIMetaData></u:SetAVTransportURI>"},
            {"Play", "<u:Play xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID><Speed>1</Speed></u:Play>"},
            {"Pause", "<u:Pause xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID></u:Pause>"},
            {"Play", "<u:Play xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID><Speed>1</Speed></u:Play>"},
            {"Stop", "<u:Stop xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID></u:Stop>"},
        };
        const QList<RecordedRequest> sent = renderer->requests("POST", controlPath());
        QCOMPARE(sent.size(), expected.size());
        for (qsizetype i = 0; i < sent.size(); ++i) {
            QCOMPARE(sent[i].header("SOAPAction"), "\"urn:schemas-upnp-org:service:AVTransport:1#" + expected[i].first + '"');
            QCOMPARE(sent[i].header("Content-Type"), QByteArray("text/xml; charset=\"utf-8\""));
            QCOMPARE(sent[i].body, kEnvelopeHead + expected[i].second + kEnvelopeTail);
        }
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("descriptionBody");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("replyBody");
        QTest::addColumn<bool>("hang");
        QTest::addColumn<QString>("error");
        const QByteArray good = description("AVTransport/control");
        const QByteArray upnpFault = fault("<faultstring>UPnPError</faultstring><detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\">"
                                           "<errorCode>701</errorCode><errorDescription>Transition not available</errorDescription></UPnPError></detail>");
        const QString noUrl = QStringLiteral("DLNA device has no AVTransport URL");
        QTest::newRow("500 with a UPnP fault") << good << 500 << upnpFault << false << "Pause failed: Transition not available";
        QTest::newRow("500 with a faultstring only") << good << 500 << fault("<faultstring>Action Failed</faultstring>") << false << "Pause failed: Action Failed";
        QTest::newRow("500 without a body") << good << 500 << QByteArray() << false << "Pause failed: HTTP 500";
        QTest::newRow("fault in a 200 reply") << good << 200 << upnpFault << false << "Pause failed: Transition not available";
        QTest::newRow("reply too large") << good << 200 << QByteArray(Soap::kMaxReplyBytes + 1, ' ') << false << "Exception: The reply is too large";
        QTest::newRow("no answer within 6 s") << good << 200 << QByteArray() << true << "TimeoutException: No answer within 6 s";
        QTest::newRow("no AVTransport service") << description("x").replace("AVTransport:1", "AVTransport:9") << 200 << QByteArray() << false << noUrl;
        QTest::newRow("description with a DTD")
            << description("&ctl;", "<!DOCTYPE root [<!ENTITY ctl \"AVTransport/control\">]>\n").replace("<?xml version=\"1.0\"?>\n", "")
            << 200 << QByteArray() << false << noUrl;
        QTest::newRow("control URL on another host") << description("http://10.9.8.7/dev/AVTransport/control") << 200 << QByteArray() << false << noUrl;
        QTest::newRow("description too large") << description("AVTransport/control") + QByteArray(256 * 1024, ' ') << 200 << QByteArray() << false << noUrl;
        QTest::newRow("description not well-formed") << good.left(good.size() - 8) + "</devic>" << 200 << QByteArray() << false << noUrl;
    }
    void failures()
    {
        QFETCH(QByteArray, descriptionBody);
        QFETCH(int, status);
        QFETCH(QByteArray, replyBody);
        QFETCH(bool, hang);
        QFETCH(QString, error);
        renderer->on("GET", "/dev/description.xml", FakeResponse::text(descriptionBody, 200, "text/xml"));
        FakeResponse reply = FakeResponse::text(replyBody, status, "text/xml");
        reply.hang = hang;
        renderer->on("POST", controlPath(), reply);
        std::unique_ptr<CastSession> session = connectRenderer();
        QVERIFY(session);
        const bool reachable = error != QStringLiteral("DLNA device has no AVTransport URL");
        QCOMPARE(session->device().url.has_value(), reachable);

        // A CastError reads as its message alone; time-outs and other errors
        // come through unchanged, with their own prefix.
        const auto outcome = control(session->pause(), reachable ? 1 : 0, hang ? 6000 : 0);
        QVERIFY(outcome.finished);
        QVERIFY(outcome.error);
        QCOMPARE(errorText(outcome.error), error);
        QCOMPARE(renderer->requests("POST", controlPath()).size(), reachable ? 1 : 0);
    }
};

QTEST_GUILESS_MAIN(DlnaTest)
#include "test_dlna.moc"
