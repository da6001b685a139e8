// The AI cover page against the scripted backend: what the three actions send
// and when they send nothing, how replies and failures reach the message
// line, the studio link, the voice upload, and pages closed mid-request.
#include "../player_ui_fixture.h"
#include "domain/desktop/external_links.h"
#include "multipart_parts.h"
#include "platform/fire_and_forget.h"
#include "state/auth_state.h"
#include "ui/assistant/ai_cover_screen.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/file_pickers.h"
#include "ui/kit/network_image.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/form_field.h"

#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Answers every ask for files with `file` (none when empty) and counts the asks.
class ScriptedPickers : public FilePickers {
public:
    // The constructor installs the object as the override and the destructor puts null back, so it
    // has to live for as long as a page may ask for files. init() creates it and cleanup() drops
    // it only after the navigator is gone.
    ScriptedPickers() { FilePickers::setOverride(this); }
    ~ScriptedPickers() override { FilePickers::setOverride(nullptr); }

    // Read at the moment of the ask, so a test may set it at any time before it presses the
    // button.
    QString file;
    // One entry per file ask, holding the extensions the page passed in. The size of the list is
    // therefore the number of times the picker was opened; folder asks leave no entry.
    QList<QStringList> asks;
    // There is no co_await in the body, so the answer is ready without waiting on a real dialog.
    // An empty list plays the part of a cancelled dialog.
    QCoro::Task<QStringList> pickFiles(QWidget *, QStringList extensions) override
    {
        asks << extensions;
        co_return file.isEmpty() ? QStringList() : QStringList{file};
    }
    QCoro::Task<QString> pickFolder(QWidget *) override { co_return QString(); }
};

// Expected texts come from the English string table by key, so a change of wording does not break
// the tests, while showing the text of another key does.
QString en(const char *key) { return AppStrings("en").t(QString::fromLatin1(key)); }
} // namespace

// Each test scripts the server, calls open() and play() in the order it needs, presses buttons by
// object name, then compares the page with what the server recorded. init() and cleanup() rebuild
// everything around each data row, so counts start from zero every time.
class AiCoverTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Owned here, while the scope gets only a raw pointer. It is therefore released after
    // f.tearDown(), at the very end of cleanup().
    std::unique_ptr<AuthState> auth;
    std::unique_ptr<ScriptedPickers> pickers;
    // Every URL handed to the external launcher, in order. Comparing it with an empty list proves
    // that no link was opened.
    QStringList opened;
    // Goes null by itself when the page is deleted. press() tests for that, and the close test
    // waits for it.
    QPointer<AiCoverScreen> page;

    // A failed QVERIFY in a helper returns only from the helper: the test is marked as failed, but
    // its body carries on after open().
    void open()
    {
        page = new AiCoverScreen();
        fireAndForget(f.nav->push(page));
        f.settle();
        // The voice status request goes out after the first frame.
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/ai/voice/status") == 1; }));
        // The count above rises when the server receives the request, so the reply may still have
        // to travel back to the page.
        f.settle();
    }
    // Queues a single track made from the id; id 7 shows on the page as "Track 7 — Artist 7". It
    // works before or after open(), and tests use both orders.
    void play(qint64 id = 7)
    {
        QVERIFY(f.finish(f.player->playQueue({PlayerUiFixture::track(id)}, QStringLiteral("Test queue"))));
        f.settle();
    }
    // Gives null for an unknown name, and the callers use the result unchecked, so a renamed
    // button crashes the test instead of failing a comparison.
    BusyButton *button(const char *name) const { return page->findChild<BusyButton *>(QLatin1String(name)); }
    QCheckBox *confirmBox() const { return page->findChild<QCheckBox *>(QStringLiteral("aiCoverConfirm")); }
    QLineEdit *prompt() const { return page->findChild<FormField *>(QStringLiteral("aiCoverPrompt"))->edit(); }
    // A missing label, a hidden one and an empty one all read as an empty string. isHidden() looks
    // at the label's own state, so the answer does not depend on whether its parents are on
    // screen.
    QString line(const char *name) const
    {
        auto *label = page->findChild<QLabel *>(QLatin1String(name));
        return label && !label->isHidden() ? label->text() : QString();
    }
    // Adds up the three actions' requests. The voice status GET is left out, so a page that was
    // merely opened counts as 0.
    int posts() const
    {
        return f.server->count("POST", "/api/ai/cover/generate") + f.server->count("POST", "/api/ai/cover/sing")
               + f.server->count("POST", "/api/ai/voice/enroll");
    }
    // Reads the first request to the path only. With none recorded, value(0) yields a default one
    // and the result is an empty object, so the comparison fails without a crash.
    QJsonObject sentBody(const char *path) const
    {
        return QJsonDocument::fromJson(f.server->requests("POST", QLatin1String(path)).value(0).body).object();
    }
    // Presses a button and waits until the page is idle again.
    bool press(const char *name)
    {
        button(name)->click();
        // Relies on the click making the page busy straight away; if it were still idle here, the
        // wait could end before the reply. A page that has been deleted never satisfies the
        // condition, so the wait fails.
        return f.until([&] { return page && !page->busy(); });
    }

private Q_SLOTS:
    void init()
    {
        // Has to come first: the server, API client and scope used below belong to the fixture.
        f.setUp();
        // The default answer for every test. voiceStatus() registers its own for the same path
        // before it opens the page.
        f.server->on("GET", "/api/ai/voice/status", FakeResponse::json(QJsonObject{{"enrolled", false}}));
        f.api->setToken(QStringLiteral("tok"));
        auth = std::make_unique<AuthState>(f.api.get(), "intl");
        f.scope->provide<AuthState>(auth.get());
        pickers = std::make_unique<ScriptedPickers>();
        opened.clear();
        // Records the address and reports success, so no browser starts during the run.
        setExternalUrlLauncher([this](const QString &url) {
            opened << url;
            return true;
        });
    }
    void cleanup()
    {
        // The launcher captures this object, so it is taken out before the next test or the end of
        // the run.
        setExternalUrlLauncher({});
        // Pages go first, while the picker, the auth state and the server they may still use are
        // alive. The settle() after it lets outstanding work finish before those are released in
        // turn.
        f.nav.reset();
        f.settle();
        pickers.reset();
        f.tearDown();
        auth.reset();
    }

    // The first row breaks both rules and expects the track message, which fixes the order of the
    // checks: track first, then the tick. Playing and ticked is absent because that combination
    // does send.
    void singChecksSendNothing_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing playing, unticked") << false << false << en("aicover.need_track");
        QTest::newRow("nothing playing, ticked") << false << true << en("aicover.need_track");
        QTest::newRow("playing, unticked") << true << false << en("aicover.confirm");
    }
    void singChecksSendNothing()
    {
        QFETCH(bool, playing);
        QFETCH(bool, ticked);
        QFETCH(QString, message);
        if (playing)
            play();
        open();
        QCOMPARE(line("aiCoverTrack"), playing ? QStringLiteral("Track 7 — Artist 7") : en("aicover.need_track"));
        confirmBox()->setChecked(ticked);
        // Clicked directly instead of through press(): a refusal must leave the page idle at once,
        // with nothing to wait for.
        button("aiCoverGo")->click();
        QVERIFY(!page->busy());
        QCOMPARE(line("aiCoverMessage"), message);
        // Gives a request sent by mistake time to reach the server; counting right after the click
        // could miss it.
        f.settle();
        QCOMPARE(posts(), 0);
    }

    // A prompt of spaces is sent as null by both requests; art with nothing
    // playing names no track; art without a URL shows no image.
    void blankPromptAndNoTrackAreNull()
    {
        // A success without a "url" still counts as done: the page reports art_ok but keeps the
        // image hidden.
        f.server->on("POST", "/api/ai/cover/generate", FakeResponse::json(QJsonObject{{"note", "no url"}}));
        f.server->on("POST", "/api/ai/cover/sing", FakeResponse::json(QJsonObject{{"reply", "Singing"}}));
        open();
        prompt()->setText(QStringLiteral("   "));
        QVERIFY(press("aiCoverGenerate"));
        // The whole object is compared, so both keys must be present with null values. Leaving a
        // key out, or sending an empty string for the prompt, fails here.
        QCOMPARE(sentBody("/api/ai/cover/generate"), (QJsonObject{{"track_id", QJsonValue()}, {"prompt", QJsonValue()}}));
        QCOMPARE(page->message(), std::optional<QString>(en("aicover.art_ok")));
        QCOMPARE(page->artUrl(), QString());
        QVERIFY(page->findChild<NetworkImage *>("aiCoverArt")->isHidden());

        // The track starts after the page has opened, so the request must take the id that is
        // playing when the button is pressed, here 9.
        play(9);
        confirmBox()->setChecked(true);
        QVERIFY(press("aiCoverGo"));
        QCOMPARE(sentBody("/api/ai/cover/sing"),
                 (QJsonObject{{"track_id", 9}, {"confirm_own_voice", true}, {"prompt", QJsonValue()}}));
        QCOMPARE(line("aiCoverMessage"), QStringLiteral("Singing"));
    }

    void artNamesThePlayingTrackAndShowsTheImage()
    {
        f.server->on("POST", "/api/ai/cover/generate", FakeResponse::json(QJsonObject{{"url", "/media/art/1.png"}}));
        play(4);
        open();
        // The outer spaces are trimmed and the inner one stays, so the server must receive "neon
        // rain".
        prompt()->setText(QStringLiteral("  neon rain "));
        QVERIFY(press("aiCoverGenerate"));
        QCOMPARE(sentBody("/api/ai/cover/generate"), (QJsonObject{{"track_id", 4}, {"prompt", "neon rain"}}));
        // The backend answers with a path, and the page has to put the base URL in front of it
        // before the image can load.
        QCOMPARE(page->artUrl(), f.server->baseUrl() + QStringLiteral("/media/art/1.png"));
        QVERIFY(!page->findChild<NetworkImage *>("aiCoverArt")->isHidden());
        QCOMPARE(line("aiCoverMessage"), en("aicover.art_ok"));
    }

    void studioLink_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected"); // "<base>" stands for the base URL; empty: nothing opened
        // "links" is a string here instead of an object. It is treated as no links at all, and the
        // reply text still shows.
        QTest::newRow("links not an object") << QJsonObject{{"reply", "ok"}, {"links", "/studio/1"}} << "ok" << "";
        QTest::newRow("no links, no reply") << QJsonObject{} << en("aicover.ready") << "";
        QTest::newRow("empty studio") << QJsonObject{{"links", QJsonObject{{"studio", ""}}}} << en("aicover.ready") << "";
        // Two conversions in one row: the number 42 is shown as the text "42", and the path gets
        // the base URL in front of it.
        QTest::newRow("relative") << QJsonObject{{"reply", 42}, {"links", QJsonObject{{"studio", "/studio/covers/3"}}}}
                                  << "42" << "<base>/studio/covers/3";
        QTest::newRow("absolute") << QJsonObject{{"reply", "ok"}, {"links", QJsonObject{{"studio", "https://studio.example/c/3"}}}}
                                  << "ok" << "https://studio.example/c/3";
        // This row and the two after it use schemes other than http and https: nothing opens, yet
        // the reply still shows. "httpx" makes sure the scheme is compared as a whole and not by
        // its first four letters.
        QTest::newRow("javascript") << QJsonObject{{"reply", "ok"}, {"links", QJsonObject{{"studio", "javascript:alert(1)"}}}}
                                    << "ok" << "";
        QTest::newRow("file") << QJsonObject{{"reply", "ok"}, {"links", QJsonObject{{"studio", "file:///etc/passwd"}}}}
                              << "ok" << "";
        QTest::newRow("http-like scheme") << QJsonObject{{"reply", "ok"}, {"links", QJsonObject{{"studio", "httpx://evil/"}}}}
                                          << "ok" << "";
    }
    void studioLink()
    {
        QFETCH(QJsonObject, reply);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        f.server->on("POST", "/api/ai/cover/sing", FakeResponse::json(reply));
        play();
        open();
        confirmBox()->setChecked(true);
        QVERIFY(press("aiCoverGo"));
        QCOMPARE(line("aiCoverMessage"), message);
        // Qt Test calls the data function before init(), when this row's server is not set up yet,
        // so the rows carry a marker that is filled in here.
        expected.replace(QStringLiteral("<base>"), f.server->baseUrl());
        QCOMPARE(opened, expected.isEmpty() ? QStringList() : QStringList{expected});
    }

    void cancelledPickerChangesNothing()
    {
        play();
        open();
        button("aiCoverGo")->click(); // sets a message to keep
        // The click above was refused for want of the tick, so this holds the confirm text. A page
        // that cleared its message on opening the picker would fail the later comparison.
        const std::optional<QString> before = page->message();
        button("aiCoverPickVoice")->click();
        f.settle();
        QCOMPARE(pickers->asks.size(), qsizetype(1));
        QVERIFY(pickers->asks.first().contains(QStringLiteral("mp3")));
        QVERIFY(!page->busy());
        QVERIFY(!page->enrolled());
        QCOMPARE(page->message(), before);
        QCOMPARE(posts(), 0);
    }

    void signedOut()
    {
        f.api->setToken(std::nullopt);
        const QJsonObject detail{{"detail", "Not signed in"}};
        f.server->on("POST", "/api/ai/cover/generate", FakeResponse::json(detail, 401));
        f.server->on("POST", "/api/ai/cover/sing", FakeResponse::json(detail, 401));
        // The file need not exist: the page must stop at the sign-in check before it asks the
        // picker for anything.
        pickers->file = QStringLiteral("/nowhere/voice.wav");
        play();
        open();
        // Only the voice upload is refused on the page itself, with its own text. Art and singing
        // go to the server without a token and show the "detail" of its 401.
        button("aiCoverPickVoice")->click();
        f.settle();
        QCOMPARE(line("aiCoverMessage"), en("aicover.signin"));
        QCOMPARE(pickers->asks.size(), qsizetype(0));

        QVERIFY(press("aiCoverGenerate"));
        QCOMPARE(line("aiCoverMessage"), QStringLiteral("Not signed in"));
        confirmBox()->setChecked(true);
        QVERIFY(press("aiCoverGo"));
        QCOMPARE(line("aiCoverMessage"), QStringLiteral("Not signed in"));
        // Covers every recorded request, the voice status GET included, not just the two posts.
        for (const RecordedRequest &r : f.server->requests())
            QVERIFY2(!r.hasHeader("Authorization"), qPrintable(r.path));
        // One generate and one sing; the voice button added no upload.
        QCOMPARE(posts(), 2);
        QCOMPARE(opened, QStringList());
    }

    void enrolmentUploadsTheFile()
    {
        QTemporaryDir dir;
        QByteArray bytes(300 * 1024, Qt::Uninitialized);
        // The i / 251 term shifts the pattern as it goes, so it does not repeat every 256 bytes:
        // byte 0 is 0, byte 1 is 239 and byte 256 is 1. Blocks lost or swapped in the upload then
        // show up in the comparison.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + i / 251) % 256);
        pickers->file = dir.filePath(QStringLiteral("my voice.wav"));
        {
            // The inner scope closes the file, which flushes it, before the page reads it.
            QFile file(pickers->file);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }
        f.server->on("POST", "/api/ai/voice/enroll", FakeResponse::json(QJsonObject{{"ok", true}}));
        open();
        QCOMPARE(line("aiCoverVoiceLine"), en("aicover.enroll.help"));
        QVERIFY(press("aiCoverPickVoice"));
        // Being idle again would also follow a failed upload; enrolled() is what shows that the
        // reply was accepted.
        QVERIFY(f.until([&] { return page->enrolled(); }));

        const QList<RecordedRequest> sent = f.server->requests("POST", "/api/ai/voice/enroll");
        QCOMPARE(sent.size(), qsizetype(1));
        QCOMPARE(sent.first().header("Authorization"), QByteArray("Bearer tok"));
        const QList<MultipartPart> parts = multipartParts(sent.first());
        QCOMPARE(parts.size(), qsizetype(1));
        QCOMPARE(parts.first().name, QStringLiteral("file"));
        // Only the last part of the path is sent, with its space intact and without the temporary
        // directory.
        QCOMPARE(parts.first().fileName, QStringLiteral("my voice.wav"));
        QCOMPARE(parts.first().contentType, QByteArray("application/octet-stream"));
        QVERIFY(parts.first().bytes == bytes);
        QCOMPARE(line("aiCoverMessage"), en("aicover.enrolled"));
        QCOMPARE(line("aiCoverVoiceLine"), en("aicover.enrolled"));
    }

    void voiceStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("enrolled");
        QTest::newRow("enrolled") << 200 << QByteArray(R"({"enrolled":true})") << true;
        QTest::newRow("not enrolled") << 200 << QByteArray(R"({"enrolled":false})") << false;
        // Only the JSON boolean true counts as enrolled. The text "true", an error status and an
        // array all leave the page as not enrolled.
        QTest::newRow("text true") << 200 << QByteArray(R"({"enrolled":"true"})") << false;
        QTest::newRow("failure") << 500 << QByteArray(R"({"detail":"down"})") << false;
        QTest::newRow("not an object") << 200 << QByteArray("[true]") << false;
    }
    void voiceStatus()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, enrolled);
        f.server->on("GET", "/api/ai/voice/status", FakeResponse::text(body, status, "application/json"));
        open();
        // A change to enrolled can be waited for. The negative rows end in the state the page
        // started in, so there is nothing to poll for and the reply is just given time to arrive.
        if (enrolled)
            QVERIFY(f.until([&] { return page->enrolled(); }));
        else
            f.waitPastDelay(0);
        QCOMPARE(page->enrolled(), enrolled);
        QCOMPARE(line("aiCoverVoiceLine"), en(enrolled ? "aicover.enrolled" : "aicover.enroll.help"));
        // Even the 500 row leaves the message line unset: a failed status check is not reported to
        // the user.
        QVERIFY(!page->message());
    }

    // An upload that stops moving ends on the clock, and the page is usable again.
    void stalledEnrolmentEnds()
    {
        QTemporaryDir dir;
        pickers->file = dir.filePath(QStringLiteral("v.wav"));
        {
            QFile file(pickers->file);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(64 * 1024, 'x')) > 0);
        }
        // The server takes the request but never answers, so only the client's own timeout can end
        // the upload.
        FakeResponse hang;
        hang.hang = true;
        f.server->on("POST", "/api/ai/voice/enroll", hang);
        open();
        button("aiCoverPickVoice")->click();
        QVERIFY(f.until([&] { return f.server->count("POST", "/api/ai/voice/enroll") == 1; }));
        QVERIFY(page->busy());
        QVERIFY(!button("aiCoverGenerate")->isEnabled());
        // Events run but the fixture's clock stands still, so the page must stay busy. Only the
        // advance below takes it past the stall limit.
        f.settle();
        QVERIFY(page->busy());
        f.clock->advance(ApiClient::kUploadStallTimeoutMs + 1000);
        QVERIFY(f.until([&] { return !page->busy(); }));
        QVERIFY(!page->enrolled());
        // Asks only for some message, so the wording of the timeout can change freely.
        QVERIFY(page->message() && !page->message()->isEmpty());
        QVERIFY(button("aiCoverGenerate")->isEnabled());
    }

    void replyAfterCloseChangesNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("path");
        QTest::newRow("art") << "aiCoverGenerate" << "/api/ai/cover/generate";
        QTest::newRow("sing") << "aiCoverGo" << "/api/ai/cover/sing";
    }
    void replyAfterCloseChangesNothing()
    {
        // This local name hides the button() helper, which is why the click below looks the widget
        // up with findChild.
        QFETCH(QString, button);
        QFETCH(QString, path);
        // One reply serves both rows: the art action reads "url", the sing action reads "reply"
        // and "links". The studio path would be opened if the sing reply were still handled after
        // closing.
        FakeResponse late = FakeResponse::json(QJsonObject{{"url", "/a.png"}, {"reply", "late"},
                                                           {"links", QJsonObject{{"studio", "/studio/covers/1"}}}});
        late.delayMs = 200;
        f.server->on("POST", path, late);
        play();
        open();
        confirmBox()->setChecked(true);
        page->findChild<BusyButton *>(button)->click();
        // The page may be closed only once the request has arrived, or the test would cover a
        // cancelled click instead of a late reply.
        QVERIFY(f.until([&] { return f.server->count("POST", path) == 1; }));
        f.nav->pop();
        f.settle();
        QVERIFY(f.until([&] { return page.isNull(); }));
        // Longer than the 200 ms the reply is held back, so it has certainly been due before the
        // check.
        f.waitPastDelay(300);
        QCOMPARE(opened, QStringList());
    }

    void languageSwitchKeepsWhatTheUserDid()
    {
        open();
        prompt()->setText(QStringLiteral("sunset"));
        confirmBox()->setChecked(true);
        button("aiCoverGo")->click(); // nothing plays
        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("fr"))));
        f.settle();
        const AppStrings fr("fr");
        QCOMPARE(confirmBox()->text(), fr.t(QStringLiteral("aicover.confirm")));
        QCOMPARE(button("aiCoverGo")->text(), fr.t(QStringLiteral("aicover.go")));
        QCOMPARE(line("aiCoverTrack"), fr.t(QStringLiteral("aicover.need_track")));
        QCOMPARE(prompt()->text(), QStringLiteral("sunset"));
        QVERIFY(confirmBox()->isChecked());
        // The message keeps the language it was set in, while the track line, which has the same
        // key, was translated again just above.
        QCOMPARE(line("aiCoverMessage"), en("aicover.need_track"));

        // The pointer is kept so that the loop can tell a restyled label from a rebuilt one; a
        // rebuilt page would lose the typed prompt and the tick.
        auto *message = page->findChild<QLabel *>(QStringLiteral("aiCoverMessage"));
        for (const QString &palette : {QStringLiteral("dark"), QStringLiteral("bright")}) {
            ClmColors::bind(palette);
            Restyle::announce();
            f.settle();
            QCOMPARE(page->findChild<QLabel *>(QStringLiteral("aiCoverMessage")), message);
            // The expected colour is worked out after bind(), so it follows the palette of this
            // round.
            QCOMPARE(message->palette().color(QPalette::WindowText), ClmColors::onSurfaces(ClmColors::accent));
            QCOMPARE(prompt()->text(), QStringLiteral("sunset"));
            QVERIFY(confirmBox()->isChecked());
        }
    }

    // Replies are shown as written, never as markup.
    void replyIsPlainText()
    {
        f.server->on("POST", "/api/ai/cover/sing", FakeResponse::json(QJsonObject{{"reply", "<b>Done</b> &amp;"}}));
        play();
        open();
        confirmBox()->setChecked(true);
        QVERIFY(press("aiCoverGo"));
        auto *message = page->findChild<QLabel *>(QStringLiteral("aiCoverMessage"));
        // text() returns the raw string in any format, so the comparison below cannot tell. With
        // QLabel's default AutoText, this string would be drawn as bold text.
        QCOMPARE(message->textFormat(), Qt::PlainText);
        QCOMPARE(message->text(), QStringLiteral("<b>Done</b> &amp;"));
    }
};

QTEST_MAIN(AiCoverTest)
#include "test_ai_cover.moc"
