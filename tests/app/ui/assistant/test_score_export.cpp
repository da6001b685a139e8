// The score export page: the request it sends from its options, the texts of
// its failures and its time-out, the chips and download buttons of a result,
// and a page that closes while its request is out.
#include "domain/api/api_client.h"
#include "domain/desktop/external_links.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "page_rig.h"
#include "platform/app_scope.h"
#include "test_environment.h"
#include "ui/assistant/staff_export_screen.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/restyle.h"
#include "ui/profile/desktop_playback_parts.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/form_field.h"
#include "ui/widgets/picker.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QVBoxLayout>
#include <QtTest>

// A test registers its replies on the fake server, calls open(), presses the button and reads the
// page back. QObject comes first among the bases because moc requires it. The page is held in a
// QPointer, which turns null when its window deletes it; generate() and the closing test depend on
// that.
class ScoreExportTest : public QObject, public PageRig {
    Q_OBJECT

    QPointer<StaffExportScreen> page;
    // Links handed to the launcher that init() installs, in order of arrival; cleared per test,
    // and between two clicks where a test needs it.
    QStringList opened;

    // The 7 is the track id that open() sets, so the two have to change together.
    static inline const QString kPath = QStringLiteral("/api/staff/tracks/7");

    // The window owns the page as its parent, so resetting the window destroys the page too.
    // Replies may be registered before or after this call, because the request goes out only when
    // the button is pressed.
    void open()
    {
        Track track;
        track.id = 7;
        track.title = QStringLiteral("Night Drive");
        track.artistName = QStringLiteral("Lumen");
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        page = new StaffExportScreen(track, window.get());
        layout->addWidget(page);
        window->resize(900, 600);
        window->show();
        turn();
    }

    // Presses the button and waits for the request to end.
    bool generate()
    {
        // The click has to make the page busy before it returns, or the wait below would end at
        // once, before the request has run. The wait also tests the page pointer, so a page
        // deleted meanwhile makes it fail instead of being dereferenced.
        page->generateButton()->click();
        return until([this]() { return page && !page->busy(); });
    }

    // Wraps the object under "result", the key the page reads, and needs open() to have been
    // called first.
    bool generateWith(const QJsonObject &result)
    {
        server->on("POST", kPath, FakeResponse::json(QJsonObject{{"result", result}}));
        return generate();
    }

private Q_SLOTS:
    void init()
    {
        // With the manual clock the request's time-out comes only when a test advances it. Without
        // an account no token is set, which the "signed out" row relies on.
        setUpRig({.manualClock = true, .account = false});
        opened.clear();
        // Records the link in place of launching anything, so the tests can compare what would
        // have been opened.
        setExternalUrlLauncher([this](const QString &url) {
            opened.append(url);
            return true;
        });
    }

    void cleanup()
    {
        // Takes out the recording lambda, which captures this, so that it does not stay installed
        // after the test.
        setExternalUrlLauncher({});
        tearDownRig();
    }

    // The bodies are compared byte for byte, so the order of the keys and the form of the numbers
    // count as well as the values. A tempo or key that cannot be used is left out of the body; the
    // request is still sent.
    void sendsTheOptionsAsTheBody_data()
    {
        QTest::addColumn<bool>("bass");
        QTest::addColumn<int>("time");
        QTest::addColumn<QString>("bpm");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("body");
        // Left without its closing brace, so that a row can either close it or append more fields
        // first.
        const QByteArray plain = R"({"include_bass":true,"time_signature":"4/4")";
        QTest::newRow("nothing typed") << true << 0 << "" << "" << plain + "}";
        QTest::newRow("29.9 is too slow") << true << 0 << "29.9" << "" << plain + "}";
        // The accepted tempo runs from 30 to 300 with both ends included, and a whole number is
        // written with a decimal: "30" becomes 30.0.
        QTest::newRow("30 is sent as a real") << true << 0 << "30" << "" << plain + R"(,"bpm":30.0})";
        QTest::newRow("300 is sent") << true << 0 << "300" << "" << plain + R"(,"bpm":300.0})";
        QTest::newRow("300.1 is too fast") << true << 0 << "300.1" << "" << plain + "}";
        QTest::newRow("not a number") << true << 0 << "abc" << "" << plain + "}";
        QTest::newRow("spaces around") << true << 0 << " 120 " << "" << plain + R"(,"bpm":120.0})";
        QTest::newRow("key of spaces") << true << 0 << "" << "   " << plain + "}";
        // Picker index 2 is 6/8, index 0 is 4/4. Here both optional fields are present, which
        // fixes their order: bpm before key.
        QTest::newRow("key trimmed, no bass, 6/8")
            << false << 2 << "96.5" << " Am " << QByteArray(R"({"include_bass":false,"time_signature":"6/8","bpm":96.5,"key":"Am"})");
    }

    void sendsTheOptionsAsTheBody()
    {
        QFETCH(bool, bass);
        QFETCH(int, time);
        QFETCH(QString, bpm);
        QFETCH(QString, key);
        QFETCH(QByteArray, body);
        // A reply without a result is enough here, since the test looks only at what was sent.
        server->on("POST", kPath, FakeResponse::json(QJsonObject{{"ok", true}}));
        open();
        // The switch starts on, so a single click turns it off for the row without bass.
        if (!bass)
            page->bassSwitch()->click();
        page->timeSignaturePicker()->setCurrentIndex(time);
        page->bpmField()->edit()->setText(bpm);
        page->keyField()->edit()->setText(key);
        // Enter on the focused button sends, as a click does.
        page->generateButton()->setFocus();
        QTest::keyClick(page->generateButton(), Qt::Key_Return);
        // The count is checked along with busy: if the key press sent nothing, the page would not
        // be busy either, and first() below would run on an empty list.
        QVERIFY(until([this]() { return server->count("POST", kPath) == 1 && !page->busy(); }));
        const RecordedRequest request = server->requests("POST", kPath).first();
        QCOMPARE(request.body, body);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    }

    void sendsTheTokenOnlyWhenSignedIn_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("signed out") << QString();
        QTest::newRow("signed in") << QStringLiteral("tok-demo");
    }

    void sendsTheTokenOnlyWhenSignedIn()
    {
        QFETCH(QString, token);
        // The token is set before the page opens; the empty row leaves the client as init() made
        // it.
        if (!token.isEmpty())
            api->setToken(token);
        server->on("POST", kPath, FakeResponse::json(QJsonObject{{"ok", true}}));
        open();
        QVERIFY(generate());
        const RecordedRequest request = server->requests("POST", kPath).first();
        // Asks whether the header exists at all, so an Authorization header with an empty value
        // would fail the signed-out row.
        QCOMPARE(request.hasHeader("Authorization"), !token.isEmpty());
        if (!token.isEmpty())
            QCOMPARE(request.header("Authorization"), "Bearer " + token.toUtf8());
    }

    // The rows follow the order of choice: a text "detail" that is not blank, trimmed; otherwise
    // the trimmed body if it is short enough; otherwise a general text with the status code.
    void showsTheFailureText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("detail") << 422 << QByteArray(R"({"detail":"  Track too short \n"})") << "Track too short";
        // The detail is blank once trimmed, so the whole body is shown instead, without the spaces
        // around its braces.
        QTest::newRow("blank detail falls through") << 500 << QByteArray(R"( {"detail":"  "} )") << R"({"detail":"  "})";
        QTest::newRow("detail not text") << 400 << QByteArray(R"({"detail":["x"]})") << R"({"detail":["x"]})";
        // This row and the next mark the limit: 239 characters are shown whole, while 240 give way
        // to the general text.
        QTest::newRow("239 characters") << 500 << QByteArray(239, 'x') << QString(239, QLatin1Char('x'));
        QTest::newRow("240 characters") << 500 << QByteArray(240, 'x') << "Request failed (500)";
        QTest::newRow("blank body") << 503 << QByteArray("  \n ") << "Request failed (503)";
        // Status 200 does not make this a success: the reply must be a JSON object, and an array
        // ends as an error.
        QTest::newRow("success that is not an object") << 200 << QByteArray("[1,2]")
                                                       << "FormatException: The server's reply is not a JSON object";
    }

    void showsTheFailureText()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        // Bodies that look like JSON are sent with the JSON type, the runs of x and the blank body
        // as plain text.
        const bool json = body.trimmed().startsWith('{') || body.startsWith('[');
        server->on("POST", kPath, FakeResponse::text(body, status, json ? "application/json" : "text/plain"));
        open();
        QVERIFY(generate());
        // value_or turns a missing error into an empty text, so the comparison fails with a
        // readable message. The stored error and the text on screen are both checked, as one could
        // change without the other.
        QCOMPARE(page->error().value_or(QString()), expected);
        QCOMPARE(page->shownError(), expected);
        QVERIFY(!page->result());
        QVERIFY(page->generateButton()->isEnabled());
        // Never sent again, whatever the status.
        QCOMPARE(server->count("POST", kPath), 1);
    }

    // A hanging reply never ends the request by itself, so the page can leave its busy state only
    // through the time-out.
    void timesOutAfter150SecondsWithoutResending()
    {
        FakeResponse hang;
        hang.hang = true;
        server->on("POST", kPath, hang);
        open();
        page->generateButton()->click();
        // The clock is moved only after the server has the request, so the time-out meets one that
        // is really under way.
        QVERIFY(until([this]() { return server->count("POST", kPath) == 1; }));
        // Stops one millisecond short of the limit, where the page must still wait; the single
        // millisecond added further down then has to end it. Together they pin the exact limit.
        clock->advance(StaffExportScreen::kRequestTimeoutMs - 1);
        turn();
        QVERIFY(page->busy());
        QVERIFY(page->generateButton()->isBusy());
        QVERIFY(!page->generateButton()->isEnabled());
        // The options stay editable while it waits.
        QVERIFY(page->bpmField()->edit()->isEnabled());
        QVERIFY(page->bassSwitch()->isEnabled());
        clock->advance(1);
        QVERIFY(until([this]() { return !page->busy(); }));
        QCOMPARE(page->shownError(), QStringLiteral("The server took too long. Check the network and try again."));
        // Gives a repeated request the chance to go out before the count is taken.
        turn();
        QCOMPARE(server->count("POST", kPath), 1);
    }

    // The order of the chips is part of the test. BPM, key, time and melody notes have a chip even
    // when the value is missing, shown as "null". Bass notes, bars and instruments appear only
    // when the result supplies them. The 5 among the instruments is not an object and is skipped.
    void showsTheChipsOfAResult_data()
    {
        QTest::addColumn<QJsonObject>("result");
        QTest::addColumn<QStringList>("chips");
        QTest::newRow("everything") << QJsonObject{{"bpm", 120},
                                                   {"key", "Am"},
                                                   {"time_signature", "3/4"},
                                                   {"melody_count", 200},
                                                   {"bass_count", 80},
                                                   {"measure_count", 40},
                                                   {"engine", "lilypond"},
                                                   {"instruments", QJsonArray{QJsonObject{{"name", "Piano"}}, 5,
                                                                              QJsonObject{{"name", "Bass"}}}}}
                                    << QStringList{"BPM · 120",         "Key · Am",         "Time · 3/4",
                                                   "Melody notes · 200", "Bass notes · 80",  "Bars · 40",
                                                   "Engraver · LilyPond", "Instrument · Piano", "Instrument · Bass"};
        // A bass count of 0 gives no chip, just like a missing one, and a missing engine reads
        // "preview".
        QTest::newRow("missing values") << QJsonObject{{"bass_count", 0}, {"key", "C"}}
                                        << QStringList{"BPM · null", "Key · C", "Time · null", "Melody notes · null",
                                                       "Engraver · preview"};
        // Unlike the bass count, a measure count of 0 does get its chip. An engine other than
        // lilypond is shown as it was sent, and 98.5 keeps its fraction.
        QTest::newRow("another engraver") << QJsonObject{{"bpm", 98.5}, {"engine", "verovio"}, {"measure_count", 0}}
                                          << QStringList{"BPM · 98.5", "Key · null", "Time · null",
                                                         "Melody notes · null", "Bars · 0", "Engraver · verovio"};
    }

    void showsTheChipsOfAResult()
    {
        QFETCH(QJsonObject, result);
        QFETCH(QStringList, chips);
        open();
        QVERIFY(generateWith(result));
        QVERIFY(page->result());
        QVERIFY(!page->error());
        QCOMPARE(page->shownChips(), chips);
    }

    void downloadButtonsOpenTheirLinks_data()
    {
        QTest::addColumn<QJsonValue>("pdf");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("opens"); // a leading "/" is joined to the base; empty: nothing opens
        // Undefined marks a result that has no pdf_url at all, which disables the button. An empty
        // string in the next row counts as present and enables it.
        QTest::newRow("no pdf_url") << QJsonValue(QJsonValue::Undefined) << false << "";
        QTest::newRow("empty pdf_url opens the base") << QJsonValue("") << true << "/";
        QTest::newRow("relative") << QJsonValue("/media/staff/7.pdf") << true << "/media/staff/7.pdf";
        QTest::newRow("absolute") << QJsonValue("https://cdn.example.com/s.pdf") << true << "https://cdn.example.com/s.pdf";
        // In this row and the next the button is enabled, because a link is present, but the click
        // must not reach the launcher.
        QTest::newRow("javascript") << QJsonValue("javascript:alert(1)") << true << "";
        QTest::newRow("file") << QJsonValue("file:///etc/passwd") << true << "";
    }

    void downloadButtonsOpenTheirLinks()
    {
        QFETCH(QJsonValue, pdf);
        QFETCH(bool, enabled);
        QFETCH(QString, opens);
        QJsonObject result{{"bpm", 100}};
        if (!pdf.isUndefined())
            result.insert("pdf_url", pdf);
        // The other two files come along with a PDF.
        if (enabled) {
            // Both links are relative, so the LilyPond check at the end also covers joining a path
            // to the server's base.
            result.insert("musicxml_url", "/media/staff/7.musicxml");
            result.insert("ly_url", "/media/staff/7.ly");
        }
        open();
        QVERIFY(generateWith(result));
        QCOMPARE(page->pdfButton()->isEnabled(), enabled);
        QCOMPARE(page->musicXmlButton()->isEnabled(), enabled);
        // The LilyPond button is hidden when it has no link, while the other two stay in place
        // disabled.
        QCOMPARE(page->lilyPondButton()->isVisibleTo(page), enabled);
        page->pdfButton()->click();
        turn();
        const QString base = server->baseUrl();
        // Nothing opening can only be shown by waiting, so these rows use up the full 200 ms.
        if (opens.isEmpty()) {
            QVERIFY(!until([this]() { return !opened.isEmpty(); }, 200));
        } else {
            QVERIFY(until([this]() { return !opened.isEmpty(); }));
            // For "/" the base is expected alone, without a slash after it; "/media/staff/7.pdf"
            // is expected behind the base, and an absolute link unchanged.
            QCOMPARE(opened, QStringList{opens.startsWith(QLatin1Char('/')) ? (opens == "/" ? base : base + opens) : opens});
        }
        if (enabled) {
            // Emptied so that the wait below is not satisfied by the PDF link already recorded.
            opened.clear();
            page->lilyPondButton()->click();
            QVERIFY(until([this]() { return !opened.isEmpty(); }));
            QCOMPARE(opened, QStringList{base + "/media/staff/7.ly"});
        }
    }

    void aPaletteSwitchKeepsOptionsAndResult()
    {
        open();
        page->bpmField()->edit()->setText(QStringLiteral("120"));
        page->timeSignaturePicker()->setCurrentIndex(1);
        QVERIFY(generateWith(QJsonObject{{"bpm", 120}, {"key", "D"}}));
        const QStringList chips = page->shownChips();
        // Kept to compare after the switch: the page must restyle this same widget, since
        // rebuilding it could lose what was typed.
        QWidget *options = page->findChild<QWidget *>(QStringLiteral("staffOptions"));
        QVERIFY(options);
        // bind() changes the colours and announce() tells the widgets about it, so the order
        // matters; turn() then lets them repaint.
        ClmColors::bind(QStringLiteral("dark"));
        Restyle::announce();
        turn();
        // The card repaints in the new palette's card colour (inside its margin).
        QCOMPARE(options->grab().toImage().pixelColor(6, options->height() / 2), ClmColors::card);
        QCOMPARE(page->findChild<QWidget *>(QStringLiteral("staffOptions")), options);
        QCOMPARE(page->bpmField()->text(), QStringLiteral("120"));
        QCOMPARE(page->timeSignaturePicker()->currentText(), QStringLiteral("3/4"));
        QCOMPARE(page->shownChips(), chips);
        // The palette is shared by the whole program, so it is set back for the tests that follow.
        ClmColors::bind(QStringLiteral("bright"));
        Restyle::announce();
        turn();
    }

    // The "result" here is a string, not an object. The page treats that as having no result, yet
    // not as a failure, so neither chips nor an error appear.
    void aReplyWithoutResultShowsNothing()
    {
        server->on("POST", kPath, FakeResponse::json(QJsonObject{{"ok", true}, {"result", "pending"}}));
        open();
        QVERIFY(generate());
        QVERIFY(!page->result());
        QVERIFY(!page->error());
        QVERIFY(page->shownChips().isEmpty());
        QVERIFY(page->shownError().isEmpty());
    }

    void aNewRequestClearsTheLastOutcome_data()
    {
        QTest::addColumn<bool>("failed");
        QTest::newRow("a result") << false;
        QTest::newRow("an error") << true;
    }

    // Both rows first bring the page to a finished state, then press again with a reply that
    // hangs, which leaves time to look at the page while the second request is out.
    void aNewRequestClearsTheLastOutcome()
    {
        QFETCH(bool, failed);
        open();
        if (failed) {
            server->on("POST", kPath, FakeResponse::json(QJsonObject{{"detail", "No audio"}}, 404));
            QVERIFY(generate());
            QCOMPARE(page->shownError(), QStringLiteral("No audio"));
        } else {
            QVERIFY(generateWith(QJsonObject{{"bpm", 90}}));
            QVERIFY(!page->shownChips().isEmpty());
        }
        FakeResponse hang;
        hang.hang = true;
        server->on("POST", kPath, hang);
        page->generateButton()->click();
        // Checked right after the click with no events run between, so the old outcome must be
        // cleared by the press itself and not by the next reply.
        QVERIFY(page->busy());
        QVERIFY(!page->result());
        QVERIFY(!page->error());
        QVERIFY(page->shownChips().isEmpty());
        QVERIFY(page->shownError().isEmpty());
        // A second press while it waits sends nothing.
        page->generate();
        // Two is the first finished request plus the hanging one. The turn() after it gives a
        // third the chance to show up before the count is taken again.
        QVERIFY(until([this]() { return server->count("POST", kPath) == 2; }));
        turn();
        QCOMPARE(server->count("POST", kPath), 2);
    }

    void aPageClosedBeforeTheReplyIsLeftAlone_data()
    {
        QTest::addColumn<bool>("timesOut");
        QTest::newRow("the reply comes") << false;
        QTest::newRow("the time-out comes") << true;
    }

    void aPageClosedBeforeTheReplyIsLeftAlone()
    {
        QFETCH(bool, timesOut);
        FakeResponse reply = FakeResponse::json(QJsonObject{{"result", QJsonObject{{"bpm", 90}}}});
        // In the time-out row the server holds its answer back, so only the clock can end the
        // request.
        reply.hang = timesOut;
        server->on("POST", kPath, reply);
        // Once the page is gone busy() cannot be asked, so the end of the request is seen on the
        // network manager itself.
        QSignalSpy finished(api->network(), &QNetworkAccessManager::finished);
        open();
        page->generateButton()->click();
        // Closed before the request has even left.
        window.reset();
        // Delivers only the pending deferred deletions, so the page is gone while other posted
        // events still wait.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!page);
        // The request still reaches the server although the page that started it has been deleted.
        QVERIFY(until([this]() { return server->count("POST", kPath) == 1; }));
        if (timesOut)
            clock->advance(StaffExportScreen::kRequestTimeoutMs);
        else
            QVERIFY(until([&finished]() { return finished.count() == 1; }));
        // Runs whatever the reply or the time-out has queued; a callback that still used the
        // deleted page would do so here.
        turn();
        QCOMPARE(server->count("POST", kPath), 1);
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a source file and not
// in a header.
QTEST_MAIN(ScoreExportTest)
#include "test_score_export.moc"
