// The media tools page on the media tools service, scripted pickers, the fake
// backend and a recorder in place of the desktop's opener. Where no engine
// may be found, ffmpeg is looked for nowhere and the PATH lookup cannot start.
#include "domain/api/api_client.h"
#include "domain/media/media_tools.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "media_fixtures.h"
#include "platform/app_scope.h"
#include "platform/completer.h"
#include "platform/fire_and_forget.h"
#include "platform/platform_dirs.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/kit/bottom_sheet.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/file_pickers.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/modal_overlay.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/local/media_effects_dialog.h"
#include "ui/local/media_result_opener.h"
#include "ui/local/media_tool_card.h"
#include "ui/local/media_tool_dialogs.h"
#include "ui/local/media_tools_screen.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

namespace {
// Enough for the dialogs and the fake backend, which answer locally. Real ffmpeg runs get the
// longer limit below.
constexpr int kWaitMs = 10000;
constexpr int kFfmpegWaitMs = 60000;
// The common tail of the failure message of all four conversion tools; each one puts its own
// prefix before it.
const QString kNoEngine = QStringLiteral("No local ffmpeg and server has none installed.");
const QString kCaps = QStringLiteral("/api/media-tools/capabilities");

// Answers every file request at once with `file`. An empty `file` gives an empty list, which is
// how a cancelled picker looks to the page.
class ScriptedPickers : public FilePickers {
public:
    QString file;
    // One entry per request, so a test can check both how often the page asked and for which
    // extensions.
    QList<QStringList> asks;
    QCoro::Task<QStringList> pickFiles(QWidget *, QStringList extensions) override
    {
        asks << extensions;
        co_return file.isEmpty() ? QStringList() : QStringList{file};
    }
    QCoro::Task<QString> pickFolder(QWidget *) override { co_return QString(); }
};

// A process runner under the test's control: every run is recorded and
// answered by `answer` (by default the program cannot be started).
struct Runs {
    QList<QStringList> calls; // program first, then its arguments
    // While this is empty the runner returns a default result. A test that needs a run to succeed,
    // fail or hang sets it before opening the page.
    std::function<QCoro::Task<MediaTools::ProcessResult>(QString, QStringList)> answer;
};

// The value of one text field of a multipart body.
QString formField(const QByteArray &body, const QString &name)
{
    // The closing quote is part of the marker, so asking for one field does not hit another whose
    // name merely starts the same way.
    const QByteArray marker = "name=\"" + name.toUtf8() + "\"";
    const qsizetype at = body.indexOf(marker);
    if (at < 0)
        return QStringLiteral("<missing>");
    // The part's headers end with a blank line, and its value runs from there to the next
    // boundary. With ".mp3" as the value, `end` lies 8 bytes after `start`; taking off the 4 bytes
    // of the blank line leaves the 4 characters wanted.
    const qsizetype start = body.indexOf("\r\n\r\n", at);
    const qsizetype end = body.indexOf("\r\n--", start);
    if (start < 0 || end < 0)
        return QStringLiteral("<broken>");
    return QString::fromUtf8(body.mid(start + 4, end - start - 4));
}
} // namespace

class MediaToolsScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> backend;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<Navigator> nav;
    ScriptedPickers pickers;
    // Shared with the process runner's closure, which holds its own reference and so does not
    // depend on this member staying the same.
    std::shared_ptr<Runs> runs;
    QStringList opened;
    QStringList shownInFolder;
    bool openerWorks = true;
    // Turns null when the page is destroyed, which the test that leaves the page relies on.
    // Helpers that go through it need the page to be open.
    QPointer<MediaToolsScreen> screen;

    // Call it before openPage(): the page asks for the capabilities while it probes, right after
    // it is pushed.
    void serveCaps(bool available, bool download)
    {
        backend->on(QStringLiteral("GET"), kCaps, FakeResponse::json(QJsonObject{{"available", available}, {"download", download}}));
    }

    // A backend address where nothing listens.
    void useUnreachableBackend()
    {
        // The scope holds a raw pointer to the API client, so it is withdrawn and destroyed before
        // the client is replaced, and a new scope is built around the new one.
        AppScope::setCurrent(nullptr);
        scope.reset();
        api = std::make_unique<ApiClient>(QStringLiteral("http://127.0.0.1:1"));
        scope = std::make_unique<AppScope>();
        scope->provide<ApiClient>(api.get());
        AppScope::setCurrent(scope.get());
    }

    // Opens the page above a home page, so that it can be left.
    void openPage()
    {
        nav->resize(900, 900);
        nav->setHome(new QWidget());
        nav->show();
        screen = new MediaToolsScreen();
        // The push is not awaited, as the test goes on while the page is open.
        fireAndForget(nav->push(screen));
        // Engine line and cards are final only after the probe. As in the other helpers, a failed
        // check returns from the helper alone; the test is marked as failed, but its next line
        // still runs.
        QTRY_VERIFY_WITH_TIMEOUT(screen && screen->hasProbed(), kWaitMs);
        QCoreApplication::processEvents();
    }

    void clickCard(int index)
    {
        MediaToolCard *card = screen->cards().at(index);
        // Visibility is checked first because the mouse event is sent straight to the widget and
        // would otherwise reach a card the user cannot see.
        QVERIFY(card->isVisibleTo(nav.get()));
        QTest::mouseClick(card, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // Looks for an overlay that is still open. A closed one can remain a child of the navigator
    // for a while, so finding by type alone could return the previous sheet.
    template<typename T>
    T *openOverlay() const
    {
        for (T *overlay : nav->findChildren<T *>())
            if (overlay->isOpen())
                return overlay;
        return nullptr;
    }

    // Picks `option` in the open choice sheet titled `title`.
    void choose(const QString &title, const QString &option)
    {
        // A sheet may open only after an earlier step of the coroutine has finished, hence the
        // wait. The title check below makes sure that the right question is being answered.
        QTRY_VERIFY_WITH_TIMEOUT(openOverlay<BottomSheet>(), kWaitMs);
        BottomSheet *sheet = openOverlay<BottomSheet>();
        QCOMPARE(sheet->findChild<PlainLabel *>(QStringLiteral("choiceTitle"))->text(), title);
        for (QPushButton *row : sheet->findChildren<QPushButton *>(QStringLiteral("choiceRow"))) {
            // Rows are matched by their "option" property, the value the choice returns, not by
            // the text they display.
            if (row->property("option").toString() == option) {
                QTest::mouseClick(row, Qt::LeftButton);
                QCoreApplication::processEvents();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no row ") + option));
    }

    // Leaves the sheet without a choice. What that means is up to the tool: it ends a video
    // conversion, but a capture goes on as PNG.
    void dismissSheet(const QString &title)
    {
        QTRY_VERIFY_WITH_TIMEOUT(openOverlay<BottomSheet>(), kWaitMs);
        BottomSheet *sheet = openOverlay<BottomSheet>();
        QCOMPARE(sheet->findChild<PlainLabel *>(QStringLiteral("choiceTitle"))->text(), title);
        // Dismisses through the navigator, and checks that there really was something on top to
        // dismiss.
        QVERIFY(nav->dismissTop());
        QCoreApplication::processEvents();
    }

    // Answers the open dialog titled `title`: types into its field when one
    // is named, then presses the action `action` (0 cancels).
    void answerDialog(const QString &title, const QString &field, const QString &text, int action)
    {
        // Waits for the dialog for the same reason as the sheets: the tool reaches it
        // asynchronously, for instance after the file picker has answered.
        QTRY_VERIFY_WITH_TIMEOUT(openOverlay<ModalDialog>(), kWaitMs);
        ModalDialog *dialog = openOverlay<ModalDialog>();
        QCOMPARE(dialog->title(), title);
        if (!field.isEmpty()) {
            auto *edit = dialog->findChild<QLineEdit *>(field);
            QVERIFY(edit);
            edit->setText(text);
        }
        QTest::mouseClick(dialog->actionButton(action), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // Goes through the page to find its snack bar, so it cannot be used once the page has been
    // left.
    QString snack() const { return SnackBarHost::of(screen)->currentText(); }
    QString documents() const { return PlatformDirs::documents(); }

    // The inputs of each conversion tool, answered in order.
    void driveTool(int tool)
    {
        // The number is the index of the card. The answers must come in the order in which the
        // tool asks, since each helper checks the title of the question it finds.
        switch (tool) {
        case 0:
            clickCard(0);
            choose(QStringLiteral("Convert to"), QStringLiteral(".wav"));
            break;
        case 1:
            clickCard(1);
            choose(QStringLiteral("Convert video to"), QStringLiteral(".mkv"));
            choose(QStringLiteral("Quality"), QStringLiteral("low"));
            break;
        case 2:
            clickCard(2);
            // Typed as seconds; action 1 confirms.
            answerDialog(QStringLiteral("Capture at time (seconds)"), QStringLiteral("captureTimeField"), QStringLiteral("2"), 1);
            choose(QStringLiteral("Capture as"), QStringLiteral("JPEG"));
            break;
        case 3:
            clickCard(3);
            // Accepts the effects as they stand, so neutral values are what the tool goes on with.
            answerDialog(QStringLiteral("Video effects"), QString(), QString(), 1);
            break;
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A static switch, so setting it once covers all tests. Sheets and dialogs then open and
        // close without a transition to wait for.
        ModalOverlay::setAnimationsEnabled(false);
    }

    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        backend = std::make_unique<FakeBackend>();
        // Has to run before baseUrl() is read for the client in the next line.
        backend->start();
        api = std::make_unique<ApiClient>(backend->baseUrl());
        // Turns up again as the bearer token that the server conversion test looks for in the
        // request.
        api->setToken(QStringLiteral("tok-1"));
        scope = std::make_unique<AppScope>();
        scope->provide<ApiClient>(api.get());
        AppScope::setCurrent(scope.get());
        // A fresh object also forgets the requests recorded by the previous test.
        pickers = ScriptedPickers();
        // The file must exist, since a server conversion reads and uploads it, but its content is
        // not audio. Tests with a real conversion put another path here.
        pickers.file = env->path(QStringLiteral("input.flac"));
        QFile input(pickers.file);
        QVERIFY(input.open(QIODevice::WriteOnly));
        input.write("not really audio");
        input.close();
        // A pointer to a member of this class is installed globally; cleanup() takes it out again.
        FilePickers::setOverride(&pickers);
        opened.clear();
        shownInFolder.clear();
        openerWorks = true;
        // Both callbacks note the path and answer with `openerWorks`. Keeping two lists lets a
        // test tell a file that was opened from one that was shown in its folder.
        MediaResultOpener::setOverride(
            [this](const QString &path) {
                opened << path;
                return openerWorks;
            },
            [this](const QString &path) {
                shownInFolder << path;
                return openerWorks;
            });
        // No ffmpeg anywhere: no candidates, and the PATH lookup cannot start.
        runs = std::make_shared<Runs>();
        std::shared_ptr<Runs> r = runs;
        // The instance outlives each test, so an engine found by the previous one has to be
        // forgotten before the new candidates count.
        MediaTools::instance().forgetFfmpeg();
        MediaTools::instance().setFfmpegCandidates({});
        MediaTools::instance().setProcessRunner([r](QString program, QStringList arguments) -> QCoro::Task<MediaTools::ProcessResult> {
            // Recorded before the answer is asked for. A test can therefore wait for `calls` to
            // fill and know that a run has begun while its result is still held back.
            r->calls << (QStringList{program} + arguments);
            if (r->answer)
                return r->answer(program, arguments);
            return []() -> QCoro::Task<MediaTools::ProcessResult> { co_return MediaTools::ProcessResult(); }();
        });
        // Left without a home page here: openPage() sets one, and the tests that ask a dialog
        // directly do it themselves.
        nav = std::make_unique<Navigator>();
        nav->setAnimationsEnabled(false);
    }

    void cleanup()
    {
        // The window and its pages go before the scope, the client and the backend they work with.
        nav.reset();
        QCoreApplication::processEvents();
        // An empty function stands for the real process runner.
        MediaTools::instance().setProcessRunner({});
        MediaTools::instance().setFfmpegCandidates({QStringLiteral("/opt/homebrew/bin/ffmpeg"), QStringLiteral("/usr/local/bin/ffmpeg"),
                                                   QStringLiteral("/usr/bin/ffmpeg")});
        MediaTools::instance().forgetFfmpeg();
        // The installed callbacks capture `this`, so they are removed together with the picker
        // override.
        MediaResultOpener::setOverride({}, {});
        FilePickers::setOverride(nullptr);
        AppScope::setCurrent(nullptr);
        scope.reset();
        api.reset();
        backend.reset();
        clock.reset();
        env.reset();
        // The palette is global, and one test binds the dark one; this puts the bright one back
        // whatever the test did.
        ClmColors::bind(QStringLiteral("bright"));
    }

    void engineLineNamesTheEngineAndTheDownloader_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("download");
        QTest::addColumn<QString>("line");
        // The two halves of the line are independent. A local engine is named even when the server
        // has one as well, and the download part follows its own flag, with or without an engine.
        QTest::newRow("local") << true << true << true << QStringLiteral("Engine: Local ffmpeg  ·  Server download: available");
        QTest::newRow("local only") << true << false << false << QStringLiteral("Engine: Local ffmpeg  ·  Server download: offline");
        QTest::newRow("server") << false << true << false << QStringLiteral("Engine: Server ffmpeg  ·  Server download: offline");
        QTest::newRow("server and downloader") << false << true << true
                                               << QStringLiteral("Engine: Server ffmpeg  ·  Server download: available");
        QTest::newRow("none") << false << false << false << QStringLiteral("Engine: None installed  ·  Server download: offline");
        QTest::newRow("downloader only") << false << false << true
                                         << QStringLiteral("Engine: None installed  ·  Server download: available");
    }
    void engineLineNamesTheEngineAndTheDownloader()
    {
        QFETCH(bool, local);
        QFETCH(bool, available);
        QFETCH(bool, download);
        QFETCH(QString, line);
        // No value means that no local engine was found; the path itself does not appear in the
        // line.
        const std::optional<QString> engine = local ? std::optional<QString>(QStringLiteral("ffmpeg")) : std::nullopt;
        QCOMPARE(MediaToolsScreen::engineLine(engine, available, download), line);
    }

    void withNothingInstalledTheDownloaderIsOffAndTheToolsStayOn()
    {
        // Comes before openPage(), so that the probe meets the dead address. The page must still
        // finish probing and treat the failure as nothing available.
        useUnreachableBackend();
        openPage();
        QCOMPARE(screen->engineText(), QStringLiteral("Engine: None installed  ·  Server download: offline"));
        QCOMPARE(screen->introText(),
                 QStringLiteral("Convert audio & video, capture frames, enhance video, or download media from the web. Runs on-device "
                                "when ffmpeg is installed; otherwise the server handles it."));
        QCOMPARE(screen->statusText(), QString());
        // With no status the label is hidden, not merely empty.
        QVERIFY(!screen->findChild<PlainLabel *>(QStringLiteral("statusLabel"))->isVisibleTo(screen));
        const QList<MediaToolCard *> cards = screen->cards();
        QCOMPARE(cards.size(), 5);
        const QStringList titles{QStringLiteral("Audio conversion"), QStringLiteral("Video conversion"), QStringLiteral("Video capture"),
                                 QStringLiteral("Video effects"), QStringLiteral("Download manager")};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(cards[i]->title(), titles[i]);
            // Cards 0 to 3 stay usable without an engine, and a run then reports the lack of one.
            // Card 4, the downloader, depends on the server and is switched off.
            QCOMPARE(cards[i]->isEnabled(), i < 4);
            QCOMPARE(cards[i]->showsChevron(), i < 4);
        }
        QCOMPARE(cards[4]->subtitle(), QStringLiteral("Download video/audio from a web page (server yt-dlp)"));
        // A click on the disabled card must not open the address dialog or start any work.
        QTest::mouseClick(cards[4], Qt::LeftButton);
        QCoreApplication::processEvents();
        QVERIFY(!openOverlay<ModalDialog>());
        QVERIFY(!screen->isBusy());
    }

    void aConversionWithoutAnyEngineFailsAfterItsInputs_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("video");
        QTest::newRow("audio") << 0 << QStringLiteral("Converting audio…") << QStringLiteral("Audio convert failed: ") << false;
        QTest::newRow("video") << 1 << QStringLiteral("Converting video…") << QStringLiteral("Video convert failed: ") << true;
        QTest::newRow("capture") << 2 << QStringLiteral("Capturing frame…") << QStringLiteral("Capture failed: ") << true;
        // The last column picks the extension list the file picker must have been given: all tools
        // but the audio one ask for video files.
        QTest::newRow("effects") << 3 << QStringLiteral("Applying video effects…") << QStringLiteral("Video effects failed: ") << true;
    }
    void aConversionWithoutAnyEngineFailsAfterItsInputs()
    {
        QFETCH(int, tool);
        QFETCH(QString, progress);
        QFETCH(QString, prefix);
        QFETCH(bool, video);
        useUnreachableBackend();
        openPage();
        // Answers all of the tool's questions. The missing engine comes to light after them, when
        // the conversion itself is tried.
        driveTool(tool);
        QTRY_COMPARE_WITH_TIMEOUT(snack(), prefix + kNoEngine, kWaitMs);
        QCOMPARE(pickers.asks.size(), 1);
        QCOMPARE(pickers.asks.first(), video ? MediaToolsScreen::videoExtensions() : MediaToolsScreen::audioExtensions());
        QVERIFY(!screen->isBusy());
        QVERIFY(screen->toolsView()->isVisibleTo(screen));
        QCOMPARE(screen->statusText(), progress); // the label stays after a failure
        QVERIFY(opened.isEmpty());
        // A failed run must not leave a partly written or empty output file behind.
        QCOMPARE(QDir(documents()).entryList(QDir::Files), QStringList());
    }

    void cancellingThePickerEndsTheToolSilently()
    {
        // An empty path makes the scripted picker answer as if it had been cancelled, so no
        // further question and no message may follow.
        pickers.file.clear();
        openPage();
        clickCard(0);
        QCOMPARE(pickers.asks.size(), 1);
        QVERIFY(!openOverlay<BottomSheet>());
        QCOMPARE(snack(), QString());
        QCOMPARE(screen->statusText(), QString());
    }

    void dismissingTheQualityEndsTheVideoConversion()
    {
        serveCaps(true, false);
        openPage();
        clickCard(1);
        choose(QStringLiteral("Convert video to"), QStringLiteral(".webm"));
        // The format has been chosen already, yet leaving the second question ends the whole tool:
        // no status, no message and no request.
        dismissSheet(QStringLiteral("Quality"));
        QCoreApplication::processEvents();
        QVERIFY(!openOverlay<BottomSheet>());
        QVERIFY(!screen->isBusy());
        QCOMPARE(screen->statusText(), QString());
        QCOMPARE(snack(), QString());
        QCOMPARE(backend->count(QStringLiteral("POST"), QStringLiteral("/api/media-tools/video-convert")), 0);
    }

    void secondsTextBecomesWholeMilliseconds_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("ms");
        QTest::newRow("zero") << QStringLiteral("0") << qint64(0);
        QTest::newRow("one and a half") << QStringLiteral("1.5") << qint64(1500);
        // 1.9999 s are 1999.9 ms; the fraction is cut, not rounded up to 2000.
        QTest::newRow("truncated") << QStringLiteral("1.9999") << qint64(1999);
        QTest::newRow("spaces") << QStringLiteral(" 2 ") << qint64(2000);
        QTest::newRow("exponent") << QStringLiteral("1e1") << qint64(10000);
        // The sign is kept by this function; it does not clamp to zero.
        QTest::newRow("negative") << QStringLiteral("-1") << qint64(-1000);
        QTest::newRow("words") << QStringLiteral("abc") << qint64(0);
        QTest::newRow("empty") << QString() << qint64(0);
        // A comma is not accepted as decimal separator, so the whole text counts as unreadable and
        // gives 0, not 1000.
        QTest::newRow("comma") << QStringLiteral("1,5") << qint64(0);
        QTest::newRow("not a number") << QStringLiteral("nan") << qint64(0);
        // Too large for a double, and treated like text that is not a number.
        QTest::newRow("overflow") << QStringLiteral("1e400") << qint64(0);
        // Readable as a double, but 1e23 ms do not fit into 64 bits. The result is held at a fixed
        // upper limit, since an unchecked cast would be undefined.
        QTest::newRow("huge") << QStringLiteral("1e20") << qint64(9'000'000'000'000'000);
    }
    void secondsTextBecomesWholeMilliseconds()
    {
        QFETCH(QString, text);
        QFETCH(qint64, ms);
        QCOMPARE(MediaToolDialogs::millisecondsFromSecondsText(text), ms);
    }

    void effectsBecomeTheBackendsFormFields()
    {
        using Fields = QList<QPair<QString, QString>>;
        // Neutral means 0 for the brightness and 1 for the three factors. Numbers keep at least
        // one decimal, and the order of the fields is compared too.
        const Fields neutral{{"brightness", "0.0"}, {"contrast", "1.0"}, {"saturation", "1.0"}, {"gamma", "1.0"},
                             {"grayscale", "false"}, {"blur", "false"}, {"sharpen", "false"}};
        QCOMPARE(MediaEffectsDialog::formFields(MediaEffectsDialog::neutral()), neutral);
        QVariantMap effects;
        // Saturation and grayscale are left out and must come back as neutral values. The integer
        // 2 has to be written as "2.0".
        effects.insert(QStringLiteral("eq"), QVariantMap{{"brightness", -0.25}, {"contrast", 2}, {"gamma", 0.2}});
        effects.insert(QStringLiteral("blur"), true);
        effects.insert(QStringLiteral("sharpen"), QStringLiteral("true")); // not exactly true
        const Fields changed{{"brightness", "-0.25"}, {"contrast", "2.0"}, {"saturation", "1.0"}, {"gamma", "0.2"},
                             {"grayscale", "false"}, {"blur", "true"}, {"sharpen", "false"}};
        QCOMPARE(MediaEffectsDialog::formFields(effects), changed);
        // Negative zero equals zero but would print with a minus sign, which the text must not
        // show.
        QCOMPARE(MediaEffectsDialog::decimalText(-0.0), QStringLiteral("0.0"));
        QCOMPARE(MediaEffectsDialog::decimalText(1.23456), QStringLiteral("1.23456"));
    }

    void theEffectsDialogGivesWhatWasSetOnlyOnApply()
    {
        // The dialog is asked for directly on a plain home page, so no tools page and no snack bar
        // exist in this test.
        nav->resize(900, 900);
        nav->setHome(new QWidget());
        nav->show();
        TaskRunner<std::optional<QVariantMap>> applied(MediaEffectsDialog::ask(nav->currentPage()));
        QTRY_VERIFY(openOverlay<ModalDialog>());
        ModalDialog *dialog = openOverlay<ModalDialog>();
        QCOMPARE(dialog->title(), QStringLiteral("Video effects"));
        auto *contrast = dialog->findChild<QSlider *>(QStringLiteral("contrastSlider"));
        // The right end of the slider stands for a contrast of 2.0, shown with two decimals.
        contrast->setValue(contrast->maximum());
        QCOMPARE(dialog->findChild<PlainLabel *>(QStringLiteral("contrastValue"))->text(), QStringLiteral("2.00"));
        dialog->findChild<QCheckBox *>(QStringLiteral("blurSwitch"))->setChecked(true);
        QTest::mouseClick(dialog->actionButton(1), Qt::LeftButton);
        QVERIFY(applied.wait());
        // Two optionals are nested: the outer one holds the task's result, the inner one tells
        // whether the user applied. Hence the double dereference in the next line.
        QVERIFY(applied.outcome().value->has_value());
        const QVariantMap effects = **applied.outcome().value;
        const QVariantMap eq = effects.value(QStringLiteral("eq")).toMap();
        QCOMPARE(eq.value(QStringLiteral("contrast")).toDouble(), 2.0);
        QCOMPARE(eq.value(QStringLiteral("brightness")).toDouble(), 0.0); // untouched: exact
        QCOMPARE(eq.value(QStringLiteral("gamma")).toDouble(), 1.0);
        QCOMPARE(effects.value(QStringLiteral("blur")), QVariant(true));
        QCOMPARE(effects.value(QStringLiteral("grayscale")), QVariant(false));

        TaskRunner<std::optional<QVariantMap>> cancelled(MediaEffectsDialog::ask(nav->currentPage()));
        QTRY_VERIFY(openOverlay<ModalDialog>());
        // A switch is changed before cancelling, to show that the change is thrown away and the
        // result has no value.
        openOverlay<ModalDialog>()->findChild<QCheckBox *>(QStringLiteral("grayscaleSwitch"))->setChecked(true);
        QTest::mouseClick(openOverlay<ModalDialog>()->actionButton(0), Qt::LeftButton);
        QVERIFY(cancelled.wait());
        QVERIFY(!cancelled.outcome().value->has_value());
    }

    void aChoiceMarksTheCurrentOptionAndASingleOptionIsTakenAtOnce()
    {
        nav->resize(900, 900);
        nav->setHome(new QWidget());
        nav->show();
        // A single option leaves nothing to ask. The task is finished as soon as it is created,
        // before any event is processed, and no sheet opens.
        TaskRunner<std::optional<QString>> single(MediaToolDialogs::askChoice(nav->currentPage(), "Only", {"one"}, "one"));
        QVERIFY(single.finished());
        QCOMPARE(**single.outcome().value, QStringLiteral("one"));
        QVERIFY(!openOverlay<BottomSheet>());

        TaskRunner<std::optional<QString>> run(MediaToolDialogs::askChoice(nav->currentPage(), "Pick", {"a", "b", "c"}, "b"));
        QTRY_VERIFY(openOverlay<BottomSheet>());
        const QList<QPushButton *> rows = openOverlay<BottomSheet>()->findChildren<QPushButton *>(QStringLiteral("choiceRow"));
        QCOMPARE(rows.size(), 3);
        for (QPushButton *row : rows) {
            const bool current = row->property("option").toString() == QLatin1String("b");
            // The mark exists twice, as a property and as an icon, and exactly the row of "b" may
            // carry either.
            QCOMPARE(row->property("current").toBool(), current);
            QCOMPARE(!row->icon().isNull(), current);
        }
        choose(QStringLiteral("Pick"), QStringLiteral("c"));
        QVERIFY(run.wait());
        QCOMPARE(**run.outcome().value, QStringLiteral("c"));

        TaskRunner<std::optional<QString>> dismissed(MediaToolDialogs::askChoice(nav->currentPage(), "Pick", {"a", "b"}, "a"));
        dismissSheet(QStringLiteral("Pick"));
        QVERIFY(dismissed.wait());
        // Dismissing gives no value; it does not fall back to the current option "a".
        QVERIFY(!dismissed.outcome().value->has_value());
    }

    // --- conversions and downloads that reach ffmpeg or the backend ---

    void aServerConversionSavesTheBytesAndKeepsTheProgressLabel_data()
    {
        QTest::addColumn<bool>("openerWorks");
        QTest::newRow("opened") << true;
        QTest::newRow("cannot open") << false;
    }
    void aServerConversionSavesTheBytesAndKeepsTheProgressLabel()
    {
        QFETCH(bool, openerWorks);
        // The fetched column hides the member of the same name, so it is copied over explicitly;
        // the opener callbacks read the member.
        this->openerWorks = openerWorks;
        serveCaps(true, false);
        backend->on(QStringLiteral("POST"), QStringLiteral("/api/media-tools/audio-convert"),
                    FakeResponse::text("ID3-converted", 200, "audio/mpeg"));
        openPage();
        QCOMPARE(screen->engineText(), QStringLiteral("Engine: Server ffmpeg  ·  Server download: offline"));
        clickCard(0);
        choose(QStringLiteral("Convert to"), QStringLiteral(".mp3"));
        // The name contains the time of the manual clock, which does not move by itself, so the
        // test can work out the file name in advance.
        const QString name = QStringLiteral("convert_%1.mp3").arg(clock->nowMs());
        const QString path = documents() + QLatin1Char('/') + name;
        // If the file could be opened, its name is enough. If not, the message gives the full
        // path, so that the user can find the result.
        if (openerWorks)
            QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Converted (server) → ") + name, kWaitMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Output: ") + path, kWaitMs);
        QFile out(path);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(out.readAll(), QByteArray("ID3-converted"));
        // The opener was tried once in both rows; its refusal changes the message, not the saved
        // file.
        QCOMPARE(opened, QStringList{path});
        QVERIFY(shownInFolder.isEmpty());
        // After a server run the progress text stays in place, unlike a local run, which ends with
        // "Done ✓".
        QCOMPARE(screen->statusText(), QStringLiteral("Converting audio…"));
        QVERIFY(!screen->isBusy());
        const QList<RecordedRequest> sent = backend->requests(QStringLiteral("POST"), QStringLiteral("/api/media-tools/audio-convert"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(formField(sent.first().body, QStringLiteral("target")), QStringLiteral(".mp3"));
        QCOMPARE(sent.first().header("authorization"), QByteArray("Bearer tok-1"));
    }

    void aBackendFailureShowsItsDetail()
    {
        serveCaps(true, false);
        backend->on(QStringLiteral("POST"), QStringLiteral("/api/media-tools/video-convert"),
                    FakeResponse::json(QJsonObject{{"detail", "  encoder missing "}}, 500));
        openPage();
        // Picks .mkv and the quality "low", the two values looked for in the request at the end.
        driveTool(1);
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Video convert failed: encoder missing"), kWaitMs);
        QVERIFY(opened.isEmpty());
        QCOMPARE(QDir(documents()).entryList(QDir::Files), QStringList());
        const RecordedRequest sent = backend->requests(QStringLiteral("POST"), QStringLiteral("/api/media-tools/video-convert")).first();
        QCOMPARE(formField(sent.body, QStringLiteral("target")), QStringLiteral(".mkv"));
        QCOMPARE(formField(sent.body, QStringLiteral("quality")), QStringLiteral("low"));
    }

    void aCaptureAtOneAndAHalfSecondsAsksForMillisecondsAndDefaultsToPng()
    {
        serveCaps(true, false);
        backend->on(QStringLiteral("POST"), QStringLiteral("/api/media-tools/video-capture"), FakeResponse::text("PNGDATA", 200, "image/png"));
        openPage();
        clickCard(2);
        // 1.5 seconds must arrive at the backend as "1500".
        answerDialog(QStringLiteral("Capture at time (seconds)"), QStringLiteral("captureTimeField"), QStringLiteral("1.5"), 1);
        // Leaving this sheet does not cancel the capture, unlike the quality sheet of the video
        // tool: the format falls back to PNG.
        dismissSheet(QStringLiteral("Capture as"));
        const QString name = QStringLiteral("capture_%1.png").arg(clock->nowMs());
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Frame saved (server) → ") + name, kWaitMs);
        const RecordedRequest sent = backend->requests(QStringLiteral("POST"), QStringLiteral("/api/media-tools/video-capture")).first();
        QCOMPARE(formField(sent.body, QStringLiteral("time_ms")), QStringLiteral("1500"));
        QCOMPARE(formField(sent.body, QStringLiteral("mime")), QStringLiteral("image/png"));
        QCOMPARE(opened, QStringList{documents() + QLatin1Char('/') + name});
        QCOMPARE(screen->statusText(), QStringLiteral("Capturing frame…"));
    }

    void neutralEffectsStillReachTheBackendAsNeutralValues()
    {
        serveCaps(true, false);
        backend->on(QStringLiteral("POST"), QStringLiteral("/api/media-tools/video-effects"), FakeResponse::text("MP4", 200, "video/mp4"));
        openPage();
        // Applies the dialog without touching it. The request is still sent, with every field
        // present at its neutral value.
        driveTool(3);
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Effects applied (server) → fx_%1.mp4").arg(clock->nowMs()), kWaitMs);
        const QByteArray body = backend->requests(QStringLiteral("POST"), QStringLiteral("/api/media-tools/video-effects")).first().body;
        const QList<QPair<QString, QString>> expected{{"brightness", "0.0"}, {"contrast", "1.0"}, {"saturation", "1.0"}, {"gamma", "1.0"},
                                                      {"grayscale", "false"}, {"blur", "false"}, {"sharpen", "false"}};
        for (const auto &field : expected)
            QCOMPARE(formField(body, field.first), field.second);
    }

    void theBusyViewHidesTheToolsAndALocalFailureIsFinal()
    {
        serveCaps(true, false); // the backend could convert, but a failed local run is final
        const QString fakeFfmpeg = env->path(QStringLiteral("ffmpeg"));
        // An empty file is enough to be found as an engine. It is not executed, because the
        // scripted runner answers in its place.
        QFile(fakeFfmpeg).open(QIODevice::WriteOnly);
        MediaTools::instance().setFfmpegCandidates({fakeFfmpeg});
        // Holds the run open until the test completes it, so the busy state can be examined
        // without racing against the end of the run.
        auto gate = std::make_shared<Completer<MediaTools::ProcessResult>>();
        runs->answer = [gate](QString, QStringList) -> QCoro::Task<MediaTools::ProcessResult> {
            // The gate is passed as a parameter because a coroutine's frame keeps its parameters
            // but not the captures of the lambda it came from; those would be gone once the
            // temporary lambda is destroyed.
            return [](std::shared_ptr<Completer<MediaTools::ProcessResult>> g) -> QCoro::Task<MediaTools::ProcessResult> {
                const MediaTools::ProcessResult result = co_await g->task();
                co_return result;
            }(gate);
        };
        openPage();
        QCOMPARE(screen->engineText(), QStringLiteral("Engine: Local ffmpeg  ·  Server download: offline"));
        clickCard(0);
        choose(QStringLiteral("Convert to"), QStringLiteral(".flac"));
        // From the recorded call on the run is known to hang at the gate, so the checks below see
        // a stable busy view.
        QTRY_VERIFY_WITH_TIMEOUT(!runs->calls.isEmpty(), kWaitMs);
        QVERIFY(screen->isBusy());
        QVERIFY(screen->busyView()->isVisibleTo(screen));
        QVERIFY(!screen->toolsView()->isVisibleTo(screen));
        for (MediaToolCard *card : screen->cards())
            QVERIFY(!card->isVisibleTo(screen));
        QCOMPARE(screen->findChild<PlainLabel *>(QStringLiteral("workingLabel"))->text(), QStringLiteral("Working…"));
        QCOMPARE(runs->calls.first().first(), fakeFfmpeg);

        MediaTools::ProcessResult failed;
        // Started with exit code 1 is a run that failed, as opposed to a program that could not be
        // started. The message comes from the error text, without its final newline.
        failed.started = true;
        failed.exitCode = 1;
        failed.errorText = QStringLiteral("Unknown encoder 'flac'\n");
        gate->complete(failed);
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Audio convert failed: Unknown encoder 'flac'"), kWaitMs);
        QVERIFY(!screen->isBusy());
        QVERIFY(screen->toolsView()->isVisibleTo(screen));
        // The server offers conversions here, so zero requests show that a failing local run is
        // not retried there.
        QCOMPARE(backend->count(QStringLiteral("POST"), QStringLiteral("/api/media-tools/audio-convert")), 0);
    }

    void aRunGoesOnWhenThePageIsLeft()
    {
        const QString fakeFfmpeg = env->path(QStringLiteral("ffmpeg"));
        QFile(fakeFfmpeg).open(QIODevice::WriteOnly);
        MediaTools::instance().setFfmpegCandidates({fakeFfmpeg});
        auto gate = std::make_shared<Completer<MediaTools::ProcessResult>>();
        runs->answer = [gate](QString, QStringList arguments) -> QCoro::Task<MediaTools::ProcessResult> {
            // Plays ffmpeg's part: the last argument is taken as the output path, and the file is
            // written only after the gate opens, when the page is already gone.
            return [](std::shared_ptr<Completer<MediaTools::ProcessResult>> g, QString out) -> QCoro::Task<MediaTools::ProcessResult> {
                MediaTools::ProcessResult result = co_await g->task();
                QFile file(out);
                if (file.open(QIODevice::WriteOnly))
                    file.write("frame");
                co_return result;
            }(gate, arguments.last());
        };
        openPage();
        clickCard(2);
        answerDialog(QStringLiteral("Capture at time (seconds)"), QStringLiteral("captureTimeField"), QStringLiteral("3"), 1);
        choose(QStringLiteral("Capture as"), QStringLiteral("JPEG"));
        // The run must have begun before the page is left, otherwise the test would cover leaving
        // during the questions.
        QTRY_VERIFY_WITH_TIMEOUT(!runs->calls.isEmpty(), kWaitMs);
        QVERIFY(nav->pop());
        // Waits until the page is really destroyed, not just hidden, before the run is allowed to
        // finish.
        QTRY_VERIFY(!screen);
        MediaTools::ProcessResult done;
        done.started = true;
        done.exitCode = 0;
        gate->complete(done);
        const QString path = documents() + QStringLiteral("/capture_%1.jpg").arg(clock->nowMs());
        // The result is opened all the same, which shows that the coroutine does not need the page
        // to complete. The snack bar cannot be asked here, as it is reached through the page.
        QTRY_COMPARE_WITH_TIMEOUT(opened, QStringList{path}, kWaitMs);
        QVERIFY(QFile::exists(path));
    }

    void aLocalAudioConversionRunsFfmpegAndSaysDone()
    {
        // The one test here that starts a real ffmpeg; without it there is nothing to check.
        if (!MediaFixtures::ffmpegAvailable())
            QSKIP("ffmpeg is needed for this test");
        // The source gets a folder of its own, apart from the place where the result is written.
        QVERIFY(QDir().mkpath(env->path(QStringLiteral("in"))));
        const QString tone = MediaFixtures::tone(env->path(QStringLiteral("in")), QStringLiteral("tone.flac"), 1.0);
        QVERIFY(!tone.isEmpty());
        pickers.file = tone;
        MediaTools::instance().setProcessRunner({}); // the real one, over the PATH
        openPage();
        QCOMPARE(screen->engineText(), QStringLiteral("Engine: Local ffmpeg  ·  Server download: offline"));
        clickCard(0);
        choose(QStringLiteral("Convert to"), QStringLiteral(".wav"));
        // The status is the sign that the local run is over; the name, message and opened path are
        // compared after it.
        QTRY_COMPARE_WITH_TIMEOUT(screen->statusText(), QStringLiteral("Done ✓"), kFfmpegWaitMs);
        const QString name = QStringLiteral("convert_%1.wav").arg(clock->nowMs());
        QCOMPARE(snack(), QStringLiteral("Converted → ") + name);
        QCOMPARE(opened, QStringList{documents() + QLatin1Char('/') + name});
        // A plain WAV header takes 44 bytes, so a larger file holds more than a bare header.
        QVERIFY(QFileInfo(opened.first()).size() > 44);
        QVERIFY(!screen->isBusy());
    }

    void anEmptyDownloadFails()
    {
        serveCaps(false, true);
        // A success status with an empty body. The page has to treat it as a failure and not save
        // or show an empty file.
        backend->on(QStringLiteral("POST"), QStringLiteral("/api/media-tools/download-video"), FakeResponse::empty(200));
        openPage();
        // Enabled by the server's download flag, although no engine is available for conversions.
        QVERIFY(screen->cards().at(4)->isEnabled());
        clickCard(4);
        answerDialog(QStringLiteral("Download from the web"), QStringLiteral("downloadUrlField"), QStringLiteral("https://example.org/v"), 1);
        choose(QStringLiteral("Save as"), QStringLiteral("Video"));
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Download failed: Download produced an empty file."), kWaitMs);
        QVERIFY(opened.isEmpty());
        QVERIFY(shownInFolder.isEmpty());
        QVERIFY(!screen->isBusy());
    }

    void aDownloadIsShownInItsFolderNotOpened()
    {
        serveCaps(false, true);
        // The body is of a type that is not a media file, so the saved name gets the neutral
        // extension ".download".
        backend->on(QStringLiteral("POST"), QStringLiteral("/api/media-tools/download-video"),
                    FakeResponse::text("<html>whatever</html>", 200, "text/html"));
        openPage();
        QCOMPARE(screen->engineText(), QStringLiteral("Engine: None installed  ·  Server download: available"));
        clickCard(4);
        // The spaces around the address must be gone in the request that is checked below.
        answerDialog(QStringLiteral("Download from the web"), QStringLiteral("downloadUrlField"), QStringLiteral("  https://example.org/v  "), 1);
        choose(QStringLiteral("Save as"), QStringLiteral("Audio (MP3)"));
        const QString name = QStringLiteral("download_%1.download").arg(clock->nowMs());
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Downloaded → ") + name, kWaitMs);
        // A download is shown in its folder and not launched, in contrast to the conversions,
        // whose results are opened.
        QCOMPARE(shownInFolder, QStringList{documents() + QLatin1Char('/') + name});
        QVERIFY(opened.isEmpty());
        QCOMPARE(screen->statusText(), QStringLiteral("Downloading from web… (large files take a while)"));
        const QJsonValue sent = backend->requests(QStringLiteral("POST"), QStringLiteral("/api/media-tools/download-video")).first().json();
        QCOMPARE(sent[QStringLiteral("url")].toString(), QStringLiteral("https://example.org/v"));
        // The choice "Audio (MP3)" reaches the backend as this flag, next to the address.
        QCOMPARE(sent[QStringLiteral("prefer_audio")].toBool(), true);
    }

    void cancellingTheAddressEndsTheDownload()
    {
        serveCaps(false, true);
        openPage();
        clickCard(4);
        // Text is typed before cancelling, so the test shows that the button decides and not the
        // content of the field.
        answerDialog(QStringLiteral("Download from the web"), QStringLiteral("downloadUrlField"), QStringLiteral("https://x"), 0);
        QVERIFY(!openOverlay<BottomSheet>());
        QCOMPARE(screen->statusText(), QString());
        QCOMPARE(backend->count(QStringLiteral("POST"), QStringLiteral("/api/media-tools/download-video")), 0);
    }

    void aPaletteChangeRecoloursInPlace()
    {
        openPage();
        auto *intro = screen->findChild<PlainLabel *>(QStringLiteral("introLabel"));
        QCOMPARE(intro->palette().color(QPalette::WindowText), ClmColors::mutedInk());
        const QColor before = ClmColors::mutedInk();
        // Binding changes the colours for the whole process; the announcement is what makes
        // existing widgets pick them up.
        ClmColors::bind(QStringLiteral("dark"));
        Restyle::announce();
        QCOMPARE(screen->findChild<PlainLabel *>(QStringLiteral("introLabel")), intro); // the same label
        QCOMPARE(intro->palette().color(QPalette::WindowText), ClmColors::mutedInk());
        // Guards the comparison above: if both palettes had the same muted ink, it would hold
        // without any recolouring.
        QVERIFY(ClmColors::mutedInk() != before);
    }
};

// Starts a QApplication, needed for the widgets, and runs the slots one after another in one
// process, which is why the shared overrides are reset each time.
QTEST_MAIN(MediaToolsScreenTest)
#include "test_media_tools_screen.moc"
