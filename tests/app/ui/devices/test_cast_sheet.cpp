// The cast sheet: what it prepares for the device, what it shows while and
// after scanning, casting and transport on a stand-in session, overlapping
// scans and casts, closing while work runs, keyboard use, and one wired run
// over loopback SSDP, a fake DLNA renderer and the real local media server.
#include "domain/cast/cast_error.h"
#include "domain/cast/cast_session.h"
#include "domain/cast/local_media_server.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "platform/scheduler.h"
#include "raw_http_client.h"
#include "ssdp_responder.h"
#include "task_runner.h"
#include "ui/devices/cast_sheet.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/progress_ring.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QtTest>

namespace {

// What the stand-in sessions saw, shared by all of them.
struct Ledger {
    // Sessions constructed and not yet closed. Zero at the end of a test means each one made was
    // let go.
    int live = 0;
    QStringList connects;
    QStringList urls;
    // Runs parallel to urls: entry i belongs to the same play call.
    QList<std::optional<QString>> titles;
    QStringList controls;
    // Makes each transport command throw after it has been recorded.
    bool failControls = false;
};

// A session that drives no device and counts itself while open.
class FakeSession : public CastSession {
public:
    // Counting starts at construction, so a session that is opened but never asked to play is
    // still seen.
    FakeSession(CastDevice device, std::shared_ptr<Ledger> ledger) : CastSession(std::move(device)), m_ledger(std::move(ledger))
    {
        ++m_ledger->live;
    }
    // Inside a destructor the call resolves to this class's close(), so a session dropped without
    // an explicit close is still counted down.
    ~FakeSession() override { close(); }

    QCoro::Task<> playUrl(QString url, std::optional<QString> title = std::nullopt) override
    {
        m_ledger->urls.append(url);
        m_ledger->titles.append(title);
        co_return;
    }
    QCoro::Task<> pause() override { return control(QStringLiteral("pause")); }
    QCoro::Task<> resume() override { return control(QStringLiteral("resume")); }
    QCoro::Task<> stop() override { return control(QStringLiteral("stop")); }
    // May run twice, once explicitly and once from the destructor. The flag lets only the first
    // call lower the count, otherwise live could fall below zero.
    void close() override
    {
        if (!m_counted)
            return;
        m_counted = false;
        --m_ledger->live;
        CastSession::close();
    }

private:
    // The command is logged before the throw, so failing and answered runs leave the same list.
    // The exception stays in the returned task and surfaces where that task is awaited.
    QCoro::Task<> control(QString command)
    {
        m_ledger->controls.append(command);
        if (m_ledger->failControls)
            throw CastError(QStringLiteral("No answer"));
        co_return;
    }
    // Shared ownership keeps the ledger alive for a session that is destroyed late.
    std::shared_ptr<Ledger> m_ledger;
    bool m_counted = true;
};

// With only a name given this is a DLNA device on port 49152. The Chromecast kind changes the port
// to 8009, while the description URL keeps 49152 for both.
CastDevice device(const QString &name, const QString &kind = CastDevice::kDlna, const QString &host = QStringLiteral("192.168.1.20"))
{
    return CastDevice{name, host, kind == CastDevice::kChromecast ? 8009 : 49152, kind, QStringLiteral("http://%1:49152/d.xml").arg(host)};
}

// Objects released with deleteLater() are destroyed first, by sending their deferred deletes
// explicitly, because processEvents() alone may leave those pending. Whatever their destruction
// posts is then handled.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Visibility is asked relative to the sheet, because most tests never show it on screen and
// isVisible() would then be false for every child.
QList<ClmButton *> shownButtons(QWidget *sheet, const QString &name)
{
    QList<ClmButton *> out;
    for (ClmButton *button : sheet->findChildren<ClmButton *>(name))
        if (button->isVisibleTo(sheet))
            out.append(button);
    return out;
}

// Texts keep the order of findChildren(), which lets a caller pair two lists by index.
QStringList shownTexts(QWidget *sheet, const QString &name)
{
    QStringList out;
    for (PlainLabel *label : sheet->findChildren<PlainLabel *>(name))
        if (label->isVisibleTo(sheet))
            out.append(label->text());
    return out;
}

// False both for a child that does not exist and for one that is hidden. Only the first child with
// the name is looked at.
bool shown(QWidget *sheet, const QString &name)
{
    QWidget *child = sheet->findChild<QWidget *>(name);
    return child && child->isVisibleTo(sheet);
}

// Blocks for at most two seconds. The connection ends with the local socket, so a probe leaves
// nothing open on the server.
bool portAnswers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

// The least a renderer has to describe here: its device type and one AVTransport service. The
// control path must match the POST route that wiredRun() registers.
QByteArray rendererDescription()
{
    return "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>"
           "<deviceType>urn:schemas-upnp-org:device:MediaRenderer:1</deviceType><serviceList>"
           "<service><serviceType>urn:schemas-upnp-org:service:AVTransport:1</serviceType>"
           "<controlURL>/dev/AVTransport/control</controlURL></service></serviceList></device></root>";
}

} // namespace

// Lets lists of devices travel through the QVariant-based test table columns. The macro has to
// stand outside any namespace.
Q_DECLARE_METATYPE(CastDevice)

class CastSheetTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ManualScheduler> clock;
    std::shared_ptr<Ledger> ledger;
    QTemporaryDir dir;
    QString mediaPath;
    // 21 bytes repeated 300 times, 6300 in all, which wiredRun() compares with what the local
    // server delivers.
    const QByteArray mediaBytes = QByteArray("ID3-not-really-audio-").repeated(300);
    // Scan results handed out in order (the last one repeats); how long each
    // scan takes on the clock; an error text makes scans fail.
    QList<QList<CastDevice>> scanResults;
    // Milliseconds by scan number, with the last entry repeating. An empty list means 100 for
    // every scan.
    QList<qint64> scanDelays;
    QString scanFailure;
    int scansStarted = 0;
    // Milliseconds by device name. A device without an entry takes 50.
    QHash<QString, qint64> connectDelays;

    // Starts from the defaults and replaces only discovery and connecting, so the remaining hooks
    // keep their usual values.
    CastSheet::Hooks fakeHooks()
    {
        CastSheet::Hooks hooks = CastSheet::Hooks::defaults();
        hooks.discover = [this]() -> QCoro::Task<QList<CastDevice>> {
            // The number is taken when the scan starts, not when it ends, so overlapping scans
            // each keep their own delay and result.
            const int index = scansStarted++;
            // With delays {1000, 100}, scan 0 waits 1000, scan 1 waits 100, and scan 2 falls past
            // the end and also waits 100.
            const qint64 wait = scanDelays.value(index, scanDelays.isEmpty() ? 100 : scanDelays.last());
            const QList<CastDevice> result = scanResults.value(index, scanResults.isEmpty() ? QList<CastDevice>() : scanResults.last());
            const QString failure = scanFailure;
            // The coroutine takes parameters and captures nothing. Parameters are copied into its
            // frame, while captures would live in the temporary lambda object, which is gone once
            // this statement ends and before the wait is over.
            return [](qint64 wait, QList<CastDevice> result, QString failure) -> QCoro::Task<QList<CastDevice>> {
                co_await Scheduler::instance().delay(wait);
                // Thrown only after the wait, so a failing scan also keeps the sheet in its
                // scanning state for a while.
                if (!failure.isEmpty())
                    throw CastError(failure);
                co_return result;
            }(wait, result, failure);
        };
        hooks.connect = [this](CastDevice target) -> QCoro::Task<std::unique_ptr<CastSession>> {
            // Logged before the wait, so a connection whose sheet closes in the meantime still
            // shows up as attempted.
            ledger->connects.append(target.name);
            return [](CastDevice target, qint64 wait, std::shared_ptr<Ledger> ledger) -> QCoro::Task<std::unique_ptr<CastSession>> {
                // The session is made after the wait, so a pending connection does not count as
                // live.
                co_await Scheduler::instance().delay(wait);
                co_return std::make_unique<FakeSession>(target, ledger);
            }(target, connectDelays.value(target.name, 50), ledger);
        };
        return hooks;
    }

    // Moves the hand-driven clock, then handles the events that the woken coroutines posted.
    // advance(0) does the second part without letting time pass.
    void advance(qint64 ms)
    {
        clock->advance(ms);
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        mediaPath = dir.filePath(QStringLiteral("Morning Tone.mp3"));
        // The file is closed, and so flushed, when this object leaves scope, before any test
        // serves it.
        QFile file(mediaPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(mediaBytes), mediaBytes.size());
    }

    void init()
    {
        // The clock has to exist before a sheet is built, because the sheet's constructor starts a
        // scan that waits on the scheduler.
        clock = std::make_unique<ManualScheduler>();
        ledger = std::make_shared<Ledger>();
        scanResults = {{device(QStringLiteral("Living Room TV"))}};
        scanDelays.clear();
        scanFailure.clear();
        scansStarted = 0;
        connectDelays.clear();
        // hooks() hands out shared state that outlives a sheet, so it is set before every test and
        // put back in cleanup().
        CastSheet::hooks() = fakeHooks();
    }

    void cleanup()
    {
        settle();
        CastSheet::hooks() = CastSheet::Hooks::defaults();
        clock.reset();
    }

    void shortUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        // The fixed part has 21 characters, so 19 more make exactly 40, the longest text that
        // stays whole.
        const QString forty = QStringLiteral("http://10.0.0.2:8000/") + QString(19, QLatin1Char('a'));
        QTest::newRow("40 characters stay") << forty << forty;
        // The cut text has 38 characters: 37 kept and the ellipsis.
        QTest::newRow("41 are cut to 37 and an ellipsis") << forty + "b" << forty.left(37) + QStringLiteral("…");
        QTest::newRow("short") << "http://x/a.mp3" << "http://x/a.mp3";
    }
    void shortUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(CastSheet::shortUrl(url), expected);
    }

    // Without anything to cast the sheet still scans and connects, and then
    // says there is nothing to cast; that session is let go.
    void openedWithoutAPath()
    {
        CastSheet sheet(std::nullopt, std::nullopt);
        QVERIFY(!shown(&sheet, "castSubtitle"));
        QVERIFY(shown(&sheet, "castNoMedia"));
        QCOMPARE(sheet.findChild<PlainLabel *>("castNoMedia")->text(), QStringLiteral("No media currently loaded. Play a track or enter a URL to cast."));
        // True without any click, since building the sheet starts the first scan.
        QVERIFY(sheet.scanning());
        QVERIFY(shown(&sheet, "castSpinner"));
        QVERIFY(!sheet.server());

        advance(100);
        QVERIFY(!sheet.scanning());
        QVERIFY(!shown(&sheet, "castSpinner"));
        QList<ClmButton *> play = shownButtons(&sheet, "castDevicePlay");
        QCOMPARE(play.size(), 1);
        play[0]->click();
        advance(50);
        QCOMPARE(ledger->connects, QStringList{"Living Room TV"});
        QCOMPARE(sheet.error(), std::optional<QString>(QStringLiteral("Nothing to cast yet")));
        QCOMPARE(shownTexts(&sheet, "castError"), QStringList{"Nothing to cast yet"});
        QVERIFY(!sheet.session());
        QVERIFY(!shown(&sheet, "castTransport"));
        QVERIFY(ledger->urls.isEmpty());
        QCOMPARE(ledger->live, 0);
    }

    // What the device receives and what the header shows, for each kind of path.
    void prepared_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("served");
        QTest::addColumn<QString>("subtitle"); // "<short url>": the short form of what was cast
        // A title, where there is one, takes the place of the address in the header, even for a
        // file that is missing.
        QTest::newRow("local file with a title") << "{file}" << "Morning Tone" << true << "Morning Tone";
        QTest::newRow("local file without a title") << "{file}" << "" << true << "<short url>";
        QTest::newRow("file URL") << "{fileurl}" << "Morning Tone" << true << "Morning Tone";
        // A path that names no existing file gets no local server and goes to the device
        // unchanged.
        QTest::newRow("missing local file") << "/nowhere/gone.mp3" << "" << false << "/nowhere/gone.mp3";
        QTest::newRow("missing file URL") << "file:///nowhere/gone.mp3" << "Gone" << false << "Gone";
        QTest::newRow("network URL") << "https://media.example.net/library/albums/2024/track-07.flac" << "" << false << "https://media.example.net/library/alb…";
    }
    void prepared()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QFETCH(bool, served);
        QFETCH(QString, subtitle);
        path.replace("{fileurl}", QUrl::fromLocalFile(mediaPath).toString()).replace("{file}", mediaPath);
        CastSheet sheet(path, title.isEmpty() ? std::nullopt : std::optional<QString>(title));
        QCOMPARE(sheet.server() != nullptr, served);
        // The server picks its own address, so the expected value for a served file has to be read
        // from it.
        const QString expectedUrl = served ? sheet.server()->url() : path;
        QCOMPARE(sheet.castUrl(), std::optional<QString>(expectedUrl));
        if (subtitle == "<short url>") {
            // Makes sure the address is long enough to be cut. At 40 characters or fewer the
            // expectation built below would not apply.
            QVERIFY(expectedUrl.size() > 40);
            subtitle = expectedUrl.left(37) + QStringLiteral("…");
        }
        QVERIFY(shown(&sheet, "castSubtitle"));
        QCOMPARE(sheet.findChild<PlainLabel *>("castSubtitle")->text(), subtitle);
        QVERIFY(!shown(&sheet, "castNoMedia"));

        advance(100);
        shownButtons(&sheet, "castDevicePlay").value(0)->click();
        advance(50);
        // The device gets the full address even where the header shows the short form.
        QCOMPARE(ledger->urls, QStringList{expectedUrl});
        QCOMPARE(ledger->titles.value(0), title.isEmpty() ? std::nullopt : std::optional<QString>(title));
        QVERIFY(sheet.session());
        QVERIFY(!sheet.error());
        QVERIFY(shown(&sheet, "castTransport"));
        QCOMPARE(ledger->live, 1);
    }

    void scanOutcomes_data()
    {
        QTest::addColumn<QList<CastDevice>>("found");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<bool>("emptyShown");
        QTest::newRow("nothing found") << QList<CastDevice>() << "" << QStringList() << true;
        // A failed scan shows the same empty state as one that finds nothing, with the error text
        // in addition.
        QTest::newRow("discovery fails") << QList<CastDevice>() << "Cannot bind a UDP socket" << QStringList() << true;
        QTest::newRow("renderers and a Chromecast")
            << QList<CastDevice>{device("Bedroom Speaker", CastDevice::kDlna, "192.168.1.31"), device("Kitchen Display", CastDevice::kChromecast, "192.168.1.44")}
            << "" << QStringList{"Bedroom Speaker|DLNA · 192.168.1.31", "Kitchen Display|Chromecast · 192.168.1.44"} << false;
        QTest::newRow("names are plain text")
            << QList<CastDevice>{device("<b>Den</b> & co", CastDevice::kDlna, "192.168.1.9")} << "" << QStringList{"<b>Den</b> & co|DLNA · 192.168.1.9"} << false;
    }
    void scanOutcomes()
    {
        QFETCH(QList<CastDevice>, found);
        QFETCH(QString, failure);
        QFETCH(QStringList, rows);
        QFETCH(bool, emptyShown);
        scanResults = {found};
        scanFailure = failure;
        CastSheet sheet(mediaPath, QStringLiteral("Morning Tone"));
        advance(100);
        QVERIFY(!sheet.scanning());
        QStringList seen;
        const QStringList names = shownTexts(&sheet, "castDeviceName");
        const QStringList details = shownTexts(&sheet, "castDeviceDetail");
        // Names and details are joined by index, so a row whose detail belonged to another device
        // would show up as a mismatch.
        for (int i = 0; i < names.size(); ++i)
            seen.append(names[i] + "|" + details.value(i));
        QCOMPARE(seen, rows);
        // Plain format makes a name such as <b>Den</b> appear letter by letter instead of being
        // rendered as bold text.
        for (PlainLabel *label : sheet.findChildren<PlainLabel *>("castDeviceName"))
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(shown(&sheet, "castEmpty"), emptyShown);
        if (emptyShown) {
            const QStringList texts = [&]() {
                QStringList out;
                for (PlainLabel *label : sheet.findChild<QWidget *>("castEmpty")->findChildren<PlainLabel *>())
                    out.append(label->text());
                return out;
            }();
            QCOMPARE(texts, (QStringList{"No renderers found.", "Make sure your TV / Chromecast is on the same network."}));
        }
        QCOMPARE(sheet.error(), failure.isEmpty() ? std::nullopt : std::optional<QString>(failure));
        QCOMPARE(shownTexts(&sheet, "castError"), failure.isEmpty() ? QStringList() : QStringList{failure});
        if (!failure.isEmpty())
            QVERIFY(sheet.devices().isEmpty());
    }

    // The transport reaches the session; its failures are silent and the
    // session stays after a stop.
    void transport_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("answered") << false;
        QTest::newRow("failing") << true;
    }
    void transport()
    {
        QFETCH(bool, fail);
        ledger->failControls = fail;
        CastSheet sheet(mediaPath, QStringLiteral("Morning Tone"));
        // The expected list further down holds only the four clicks, which shows that this early
        // call was not kept for later.
        sheet.control(QStringLiteral("pause")); // no session yet: nothing happens
        advance(100);
        shownButtons(&sheet, "castDevicePlay").value(0)->click();
        advance(50);
        QVERIFY(sheet.session());
        // The play button sends resume. Pause comes again after stop to show that the session
        // still takes commands.
        for (const char *name : {"castPause", "castPlay", "castStop", "castPause"})
            sheet.findChild<ClmButton *>(name)->click();
        // No time has to pass, but the outcome of the commands must have arrived before the error
        // is checked.
        advance(0);
        QCOMPARE(ledger->controls, (QStringList{"pause", "resume", "stop", "pause"}));
        QVERIFY(!sheet.error());
        QVERIFY(!shown(&sheet, "castError"));
        QVERIFY(sheet.session());
        QVERIFY(shown(&sheet, "castTransport"));
    }

    // Two casts in quick succession: whichever order they finish in, one
    // session stays open, the one that finished last.
    void twoQuickCasts_data()
    {
        QTest::addColumn<qint64>("firstMs");
        QTest::addColumn<qint64>("secondMs");
        QTest::addColumn<QString>("kept");
        // Both are clicked at time 0. Second connects at 100 and First at 500, so First finishes
        // last and replaces it.
        QTest::newRow("the second is quicker") << qint64(500) << qint64(100) << "First";
        QTest::newRow("the first is quicker") << qint64(100) << qint64(500) << "Second";
        // First is connected at 10, before Second is clicked. Second connects 10 later and takes
        // over from an open session.
        QTest::newRow("the first is current when the second starts") << qint64(10) << qint64(10) << "Second";
    }
    void twoQuickCasts()
    {
        QFETCH(qint64, firstMs);
        QFETCH(qint64, secondMs);
        QFETCH(QString, kept);
        scanResults = {{device("First"), device("Second")}};
        connectDelays = {{"First", firstMs}, {"Second", secondMs}};
        CastSheet sheet(mediaPath, QStringLiteral("Morning Tone"));
        advance(100);
        const QList<ClmButton *> play = shownButtons(&sheet, "castDevicePlay");
        QCOMPARE(play.size(), 2);
        play[0]->click();
        // Only the third row waits here. In the others both connections have to be under way at
        // once.
        if (firstMs == 10)
            advance(10);
        play[1]->click();
        // Longer than the slowest connection of 500, so both casts have ended and a live count of
        // 1 means the other session was closed.
        advance(600);
        QCOMPARE(ledger->live, 1);
        QVERIFY(sheet.session());
        QCOMPARE(sheet.session()->device().name, kept);
        QVERIFY(!sheet.session()->closed());
    }

    // A cast that finishes after the sheet closed closes its session at once.
    void castFinishingAfterCloseIsClosed()
    {
        connectDelays = {{"Living Room TV", 300}};
        // On the heap, so that it can be destroyed in the middle of a connection.
        auto *sheet = new CastSheet(mediaPath, QStringLiteral("Morning Tone"));
        advance(100);
        shownButtons(sheet, "castDevicePlay").value(0)->click();
        delete sheet;
        // Lets the pending connection finish without its sheet. The session is made and closed
        // again, and playUrl() is not reached.
        advance(300);
        QCOMPARE(ledger->connects.size(), 1);
        QCOMPARE(ledger->live, 0);
        QVERIFY(ledger->urls.isEmpty());
    }

    // An older scan never replaces the result of a newer one.
    void olderScanIsDropped()
    {
        // The scan begun by the constructor gets the first list after 1000, the one begun by the
        // button gets the second after 100.
        scanResults = {{device("Old")}, {device("New A"), device("New B")}};
        scanDelays = {1000, 100};
        CastSheet sheet(std::nullopt, std::nullopt);
        sheet.findChild<ClmButton *>("castScan")->click();
        QCOMPARE(scansStarted, 2);
        advance(100);
        QCOMPARE(shownTexts(&sheet, "castDeviceName"), (QStringList{"New A", "New B"}));
        QVERIFY(!sheet.scanning());
        // 100 + 900 reaches the 1000 at which the older scan delivers. Its device must not appear.
        advance(900);
        QCOMPARE(shownTexts(&sheet, "castDeviceName"), (QStringList{"New A", "New B"}));
        QCOMPARE(sheet.devices().size(), 2);
    }

    // Closing the sheet (Escape) while a scan runs: the late result finds
    // nothing to touch, the local server's port no longer answers, and the
    // session is let go.
    void closingWhileScanning()
    {
        // Far longer than the 400 allowed for closing, so the scan is certain to be running when
        // the sheet goes.
        scanDelays = {5000};
        Navigator nav;
        nav.resize(900, 600);
        nav.setHome(new QWidget());
        nav.show();
        // The task returned by show() ends when the sheet is closed. The runner holds it so that
        // its end can be checked.
        TaskRunner<void> open(CastSheet::show(nav.currentPage(), mediaPath, QStringLiteral("Morning Tone")));
        auto *sheet = nav.findChild<CastSheet *>();
        QVERIFY(sheet);
        // Turns null when the sheet is destroyed, after which the plain pointer must not be used.
        QPointer<CastSheet> guard(sheet);
        QVERIFY(sheet->server());
        // Copied now, because the server goes away together with the sheet.
        const quint16 port = sheet->server()->port();
        QVERIFY(portAnswers(port));
        QVERIFY(sheet->scanning());
        BottomSheet *bottom = BottomSheet::of(sheet);
        QVERIFY(bottom);
        QCOMPARE(bottom->heightFactor(), 0.75);
        QTest::keyClick(bottom, Qt::Key_Escape);
        advance(400);
        // Delivers the deferred deletion, without which the sheet and its server could outlive the
        // closing.
        settle();
        QVERIFY(guard.isNull());
        QVERIFY(open.finished());
        QVERIFY(!portAnswers(port));
        advance(5000); // the scan ends with nobody to tell
        QCOMPARE(scansStarted, 1);
    }

    // Tab runs from the scan button through each device's play button to the
    // transport; Enter on a play button casts.
    void keyboard()
    {
        scanResults = {{device("Alpha"), device("Beta", CastDevice::kChromecast)}};
        CastSheet sheet(mediaPath, QStringLiteral("Morning Tone"));
        sheet.resize(700, 450);
        // Qualified because the static CastSheet::show(), which takes a host page, hides the plain
        // one of QWidget.
        sheet.QWidget::show();
        sheet.activateWindow();
        // Focus is tracked only in an active window. Without this wait focusWidget() could be null
        // in the key clicks below.
        QVERIFY(QTest::qWaitForWindowActive(&sheet));
        advance(100);
        ClmButton *scan = sheet.findChild<ClmButton *>("castScan");
        scan->setFocus();
        QList<ClmButton *> play = shownButtons(&sheet, "castDevicePlay");
        QCOMPARE(play.size(), 2);
        // Each key goes to whatever holds the focus now, so the checks follow the real tab chain
        // from one step to the next.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), play[0]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), play[1]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        advance(50);
        QCOMPARE(ledger->connects, QStringList{"Beta"});
        QVERIFY(sheet.session());
        // Looked up again, so that the check does not rely on the rows from before the cast still
        // being there.
        play = shownButtons(&sheet, "castDevicePlay");
        play[1]->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), sheet.findChild<ClmButton *>("castPause"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), sheet.findChild<ClmButton *>("castPlay"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), sheet.findChild<ClmButton *>("castStop"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        advance(0);
        QCOMPARE(ledger->controls, QStringList{"stop"});
    }

    // No stand-ins: discovery finds a renderer answering on loopback, the
    // renderer is told the local server's URL, and fetching it gives the file.
    void wiredRun()
    {
        CastSheet::hooks() = CastSheet::Hooks::defaults();
        FakeBackend renderer;
        QVERIFY(renderer.start() != 0);
        renderer.on("GET", "/dev/description.xml", FakeResponse::text(rendererDescription(), 200, "text/xml"));
        // One route answers every control request with the same empty envelope, whatever the
        // action.
        renderer.on("POST", "/dev/AVTransport/control", FakeResponse::text("<s:Envelope/>", 200, "text/xml"));
        // Built after start(), because the renderer's port is not known earlier.
        const QByteArray location = renderer.baseUrl().toUtf8() + "/dev/description.xml";
        SsdpResponder responder({{QStringLiteral("127.0.0.1"), QString(),
                                  "HTTP/1.1 200 OK\r\nLOCATION: " + location + "\r\nSERVER: Linux UPnP/1.0 Renderer\r\nST: {ST}\r\n\r\n"}});
        // Sends the searches to the loopback responder in place of the multicast group. It must be
        // set before the sheet is built, since the constructor begins to scan.
        CastSheet::hooks().ssdpTarget = SsdpTarget{QHostAddress::LocalHost, responder.port()};

        CastSheet sheet(mediaPath, QStringLiteral("Morning Tone"));
        QVERIFY(sheet.server());
        // Runs the real event loop until all three searches have arrived, before any scheduler
        // time passes, so the scan cannot time out ahead of them.
        QTRY_COMPARE(responder.searches.size(), 3);
        // Moves time in steps of 120 and stops as soon as the scan ends, after 84 steps at the
        // latest.
        for (int elapsed = 0; sheet.scanning() && elapsed < 10000; elapsed += 120)
            advance(120);
        QVERIFY(!sheet.scanning());
        QCOMPARE(sheet.devices().size(), 1);
        QCOMPARE(sheet.devices()[0].kind, CastDevice::kDlna);

        shownButtons(&sheet, "castDevicePlay").value(0)->click();
        QTRY_COMPARE(renderer.requests("POST", "/dev/AVTransport/control").size(), 1);
        // The rest of the cast may need both scheduler time and real socket traffic, so each round
        // gives it 100 on the clock and 5 real milliseconds, for at most 50 rounds.
        for (int i = 0; i < 50 && !sheet.session(); ++i) {
            advance(100);
            QTest::qWait(5);
        }
        QVERIFY2(!sheet.error(), qPrintable(sheet.error().value_or(QString())));
        QVERIFY(sheet.session());
        const QList<RecordedRequest> sent = renderer.requests("POST", "/dev/AVTransport/control");
        // One cast takes two control requests. The first carries the media address, which must be
        // the one the local server gives out.
        QCOMPARE(sent.size(), 2);
        const QString url = sheet.server()->url();
        QVERIFY(sent[0].body.contains("<CurrentURI>" + url.toUtf8() + "</CurrentURI>"));

        RawHttpClient client;
        QVERIFY(client.connectTo(sheet.server()->port()));
        // Only the path goes into the request, percent-encoded, because a raw space would split
        // the request line.
        client.send(RawHttpClient::request("GET", QUrl(url).path(QUrl::FullyEncoded).toUtf8()));
        const std::optional<RawHttpClient::Reply> reply = client.read(false);
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QCOMPARE(reply->body, mediaBytes);
    }
};

QTEST_MAIN(CastSheetTest)
#include "test_cast_sheet.moc"
