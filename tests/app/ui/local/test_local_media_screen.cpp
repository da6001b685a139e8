// The Local tab's library page on the real library and local player (libmpv
// with null audio and video output), generated media and scripted pickers.
#include "../kit/kit_mouse.h"
#include "domain/local/local_library_scan.h"
#include "domain/playback/mpv_media_engine.h"
#include "held_scan.h"
#include "manual_scheduler.h"
#include "media_fixtures.h"
#include "platform/app_scope.h"
#include "platform/completer.h"
#include "platform/fire_and_forget.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "state/locale_state.h"
#include "task_runner.h"
#include "test_environment.h"
#include "ui/kit/file_pickers.h"
#include "ui/kit/modal_overlay.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/snack_bar_host.h"
#include "ui/kit/virtual_list.h"
#include "ui/local/local_media_header.h"
#include "ui/local/local_media_model.h"
#include "ui/local/local_media_row_painter.h"
#include "ui/local/local_media_screen.h"
#include "ui/local/local_player_screen.h"
#include "ui/local/local_queue_list.h"
#include "ui/local/local_queue_model.h"
#include "ui/local/local_queue_panel.h"
#include "ui/local/local_scan_bar.h"
#include "ui/local/local_selection_bar.h"
#include "ui/widgets/clm_button.h"

#include <QDir>
#include <QLineEdit>
#include <QThreadPool>
#include <QtTest>

namespace {
// Real libmpv on a loaded machine can take seconds to open a file; the
// conditions waited for are exact, only the patience grows.
constexpr int kMpvWaitMs = 30000;
// Upper limit, not a delay: the QTRY macros return as soon as their condition holds. HeldScan is
// handed the same figure.
constexpr int kScanWaitMs = 20000;

// Answers the page's pickers with what the test put in, and records the asks.
class ScriptedPickers : public FilePickers {
public:
    // The answer to the next ungated pick. An empty list plays a cancelled picker, while a list of
    // empty strings plays files that came back without a path.
    QStringList files;
    QString folder;
    // One entry per ask, holding the extensions the page passed. An empty entry means the page
    // asked for any type.
    QList<QStringList> fileAsks;
    int folderAsks = 0;

    // When set, picks wait for it (the user still choosing).
    std::optional<Completer<QStringList>> gate;

    // Records the ask before it can suspend, so a test may count asks right after the click.
    // Without a gate the coroutine never suspends and answers within the call; with one it stays
    // suspended until the test completes the gate, and the gate's list is returned instead of
    // files.
    QCoro::Task<QStringList> pickFiles(QWidget *, QStringList extensions) override
    {
        fileAsks << extensions;
        if (gate) {
            const QStringList chosen = co_await gate->task();
            co_return chosen;
        }
        co_return files;
    }
    // Has no gate, so it answers within the call. With folder left unset the page gets an empty
    // string, which lets a test count the ask without starting a scan.
    QCoro::Task<QString> pickFolder(QWidget *) override
    {
        ++folderAsks;
        co_return folder;
    }
};

// Keeps the list's order, so comparing the result checks sorting as well as content.
QStringList titles(const QList<LocalMediaItem> &items)
{
    QStringList out;
    for (const LocalMediaItem &item : items)
        out << item.title;
    return out;
}
} // namespace

// Each test runs on new state objects built by init() and taken down by cleanup(); only the
// generated media files are shared. A slot ending in _data supplies the rows for the test of the
// same name.
class LocalMediaScreenTest : public QObject {
    Q_OBJECT

    QString media;     // generated files, reused between runs
    QString audioDir;  // two tones
    QString videoPath; // one short video
    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<LocaleState> locale;
    std::unique_ptr<LocalLibraryState> library;
    std::unique_ptr<LocalPlayerState> player;
    // Holds plain pointers to the three states owned above, so it has to go before they do.
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<Navigator> nav;
    ScriptedPickers pickers;
    // Turns null by itself when the page is deleted, which is how a test can tell that the page is
    // gone.
    QPointer<LocalMediaScreen> screen;

    // Reads through screen, so it may be called only after the page was created and while it still
    // lives.
    LocalMediaHeader *header() const { return screen->header(); }
    // Only builds the path. The file exists if initTestCase() generated one by that name.
    QString tone(const QString &name) const { return QDir(audioDir).filePath(name); }

    // Needs the scope and pickers from init(). The size is set before the page is shown so that
    // its first layout already has the wanted width, and the event pass lets work queued while
    // showing run before the test looks.
    void openPage(int width = 1280, int height = 800)
    {
        nav->resize(width, height);
        screen = new LocalMediaScreen();
        nav->setHome(screen);
        nav->show();
        QCoreApplication::processEvents();
    }

    // Checks first that a user could press the button, since a click sent to a disabled one would
    // do nothing and the test would fail later for a less clear reason. A failed check returns
    // from this helper only, with the test marked as failed.
    void click(QAbstractButton *button)
    {
        QVERIFY(button);
        QVERIFY(button->isVisibleTo(nav.get()));
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Row buttons are areas inside the list's viewport, not widgets, so the click is aimed at the
    // middle of the button's rectangle. The row is scrolled into view first, because the rectangle
    // of a row out of view would miss the viewport.
    void clickRowButton(int row, LocalMediaRowPainter::Button which)
    {
        VirtualList *list = screen->list();
        list->scrollToRow(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->buttonRect(row, which).center());
    }

    // Adds the audio folder through the picker and waits for the scan's end.
    void scanAudio()
    {
        pickers.folder = audioDir;
        click(header()->addFolderButton());
        // Two items, because the audio folder holds the two generated tones and nothing else.
        QTRY_VERIFY_WITH_TIMEOUT(!library->scanning() && library->items().size() == 2, kScanWaitMs);
        // The page's model is awaited separately from the library. It counts filtered rows, so
        // this helper needs a filter that lets audio through.
        QTRY_COMPARE_WITH_TIMEOUT(screen->model()->rowCount(), 2, kScanWaitMs);
    }

    QString snack() const { return SnackBarHost::of(screen)->currentText(); }

    // Keeps queue order and duplicates, so a path queued twice is listed twice.
    QStringList queuePaths() const
    {
        QStringList out;
        for (const LocalMediaItem &item : player->queue())
            out << item.path;
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here, in initTestCase(), skips every test of the class, not just this function.
        if (!MediaFixtures::ffmpegAvailable())
            QSKIP("ffmpeg is needed for the media fixtures");
        // The folder name is fixed so that a later run finds the same files. Without the variable
        // they go to the system's temporary folder.
        media = qEnvironmentVariable("CLM_TEST_DATA", QDir::tempPath()) + QStringLiteral("/local_media_screen");
        audioDir = media + QStringLiteral("/audio");
        QVERIFY(QDir().mkpath(audioDir));
        QVERIFY(QDir().mkpath(media + QStringLiteral("/video")));
        // The tests rely on these names: this file must show up with the title Alpha and a
        // subtitle that starts with Ann, and it must sort before Beta.
        QVERIFY(!MediaFixtures::tone(audioDir, QStringLiteral("Ann - Alpha.flac"), 3.0).isEmpty());
        QVERIFY(!MediaFixtures::tone(audioDir, QStringLiteral("Bob - Beta.ogg"), 3.0).isEmpty());
        // The video has a folder of its own, so scanning the audio folder finds exactly two items.
        videoPath = MediaFixtures::video(media + QStringLiteral("/video"), QStringLiteral("Clip.mp4"), 2.0);
        QVERIFY(!videoPath.isEmpty());
        ModalOverlay::setAnimationsEnabled(false);
    }

    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        // No stored choice is reported for any key and the device language is "en", so each test
        // starts with the English texts it compares against.
        locale = std::make_unique<LocaleState>(DeviceLocale{[](const QString &) { return std::optional<QString>(); },
                                                            []() { return QStringLiteral("en"); }});
        library = std::make_unique<LocalLibraryState>();
        player = std::make_unique<LocalPlayerState>();
        // Set before anything can play. Each engine the player asks for is then a real one that
        // opens no sound device and no video window.
        player->setEngineFactory([]() { return std::make_unique<MpvMediaEngine>(QMap<QString, QString>{{"ao", "null"}, {"vo", "null"}}); });
        scope = std::make_unique<AppScope>();
        scope->provide<LocaleState>(locale.get());
        scope->provide<LocalLibraryState>(library.get());
        scope->provide<LocalPlayerState>(player.get());
        // The page takes no constructor arguments and finds its states through the current scope,
        // so this must happen before a test creates one.
        AppScope::setCurrent(scope.get());
        // Clears the recorded asks, the answers and any gate left by the previous test, so counts
        // start from zero.
        pickers = ScriptedPickers();
        // The override points at a member of this class, and cleanup() takes it back out.
        FilePickers::setOverride(&pickers);
        nav = std::make_unique<Navigator>();
        nav->setAnimationsEnabled(false);
    }

    void cleanup()
    {
        // The order matters: the pages go first, while the states they use still exist, and the
        // event pass then delivers what their removal queued.
        nav.reset();
        QCoreApplication::processEvents();
        FilePickers::setOverride(nullptr);
        AppScope::setCurrent(nullptr);
        scope.reset();
        player.reset();
        // Blocks until the scan threads have finished, so no scan is still running when the
        // library it belongs to is deleted.
        LocalLibraryScan::pool().waitForDone();
        library.reset();
        locale.reset();
        clock.reset();
        env.reset();
    }

    void addingAFolderShowsTheScanThenTheItems()
    {
        openPage(900, 600);
        QVERIFY(header()->emptyState()->isVisibleTo(screen));
        QCOMPARE(header()->countLabel()->text(), QStringLiteral("0 items"));
        QVERIFY(!header()->playListButton()->isEnabled());
        QVERIFY(!header()->nowPlayingButton()->isVisibleTo(screen));

        // Keeps the scan from finishing until release(), so the state in between can be checked
        // without racing a scan of two small files.
        HeldScan held(kScanWaitMs);
        pickers.folder = audioDir;
        click(header()->addFolderButton());
        QCOMPARE(pickers.folderAsks, 1);
        QTRY_VERIFY_WITH_TIMEOUT(held.held(), kScanWaitMs);
        QCoreApplication::processEvents();
        QVERIFY(library->scanning());
        QVERIFY(header()->scanBar()->isVisibleTo(screen));
        QCOMPARE(header()->rescanButton()->text(), QStringLiteral("Scanning…"));
        QVERIFY(!header()->rescanButton()->isEnabled());
        QCOMPARE(header()->rootChips().size(), 1);
        // The chip is compared with the root as the library stores it, not with the path that was
        // picked.
        QCOMPARE(header()->rootChips().first()->findChild<PlainLabel *>()->text(), library->roots().first());
        QCOMPARE(snack(), QString()); // not before the scan ends

        held.release();
        // The message names the picked folder and comes only now, although its text says
        // "Scanning"; the check before the release proves it was not there earlier.
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Scanning · ") + audioDir, kScanWaitMs);
        QVERIFY(!header()->scanBar()->isVisibleTo(screen));
        QVERIFY(header()->rescanButton()->isEnabled());
        QCOMPARE(header()->rescanButton()->text(), QStringLiteral("Rescan"));
        QCOMPARE(titles(screen->model()->items()), (QStringList{"Alpha", "Beta"}));
        QCOMPARE(screen->list()->rowCount(), 2);
        QCOMPARE(header()->countLabel()->text(), QStringLiteral("2 items"));
        QVERIFY(!header()->emptyState()->isVisibleTo(screen));
        QVERIFY(header()->playListButton()->isEnabled());
        const QModelIndex first = screen->model()->index(0);
        // The subtitle joins the artist, the file type in capitals and the item's root folder,
        // here "Ann · FLAC · " followed by the scanned folder.
        QCOMPARE(first.data(LocalMediaModel::SubtitleRole).toString(), QStringLiteral("Ann · FLAC · ") + *library->items().first().rootFolder);

        // Removing the root through its chip empties the page again.
        QTest::mouseClick(header()->rootChips().first()->findChild<ClmButton *>(QStringLiteral("removeRoot")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(library->roots().isEmpty(), kScanWaitMs);
        QTRY_COMPARE(screen->model()->rowCount(), 0);
        QTRY_VERIFY(header()->rootChips().isEmpty());
    }

    // The count, the empty state and the play button follow the filtered rows, not the library:
    // with two tones scanned and the video filter on, the page reads "0 items" and cannot play.
    void theFilterCanHideEveryItem()
    {
        openPage();
        scanAudio();
        click(header()->filterButton(LocalMediaFilter::video));
        QCOMPARE(library->filter(), LocalMediaFilter::video);
        QCOMPARE(screen->model()->rowCount(), 0);
        QCOMPARE(screen->list()->rowCount(), 0);
        QCOMPARE(header()->countLabel()->text(), QStringLiteral("0 items"));
        QVERIFY(header()->emptyState()->isVisibleTo(screen));
        QVERIFY(!header()->playListButton()->isEnabled());
        QVERIFY(header()->filterButton(LocalMediaFilter::video)->isChecked());
        QVERIFY(!header()->filterButton(LocalMediaFilter::all)->isChecked());

        click(header()->filterButton(LocalMediaFilter::audio));
        // Checked with no waiting, so the filter has to reach the model within the click itself.
        QCOMPARE(screen->model()->rowCount(), 2);
        QVERIFY(!header()->emptyState()->isVisibleTo(screen));
        QVERIFY(header()->playListButton()->isEnabled());
        // Pressing the chosen segment again keeps it.
        click(header()->filterButton(LocalMediaFilter::audio));
        QCOMPARE(library->filter(), LocalMediaFilter::audio);
        QVERIFY(header()->filterButton(LocalMediaFilter::audio)->isChecked());
    }

    // The rows stand as Alpha, Beta but are selected as Beta, Alpha. The queue must follow the
    // selection, so a queue built from row order fails here.
    void selectedItemsPlayInSelectionOrder()
    {
        openPage();
        scanAudio();
        // Beta first (its checkbox), then Alpha (Space on the focused list).
        clickRowButton(1, LocalMediaRowPainter::Check);
        QVERIFY(library->isSelected(tone("Bob - Beta.ogg")));
        screen->list()->setFocus();
        // Space acts on the current row, so both the focus and the current row have to be set
        // before the key is sent.
        screen->list()->setCurrentRow(0);
        QTest::keyClick(screen->list(), Qt::Key_Space);
        QCOMPARE(library->selection(), (QStringList{tone("Bob - Beta.ogg"), tone("Ann - Alpha.flac")}));
        QVERIFY(screen->model()->index(0).data(LocalMediaModel::SelectedRole).toBool());
        QVERIFY(header()->selectionBar()->isVisibleTo(screen));
        QCOMPARE(header()->selectionBar()->countLabel()->text(), QStringLiteral("2 selected"));

        click(header()->selectionBar()->playButton());
        QTRY_COMPARE_WITH_TIMEOUT(queuePaths(), (QStringList{tone("Bob - Beta.ogg"), tone("Ann - Alpha.flac")}), kMpvWaitMs);
        // The selection is dropped as part of playing it, after which the header shows the plain
        // count again.
        QTRY_VERIFY_WITH_TIMEOUT(!library->hasSelection(), kMpvWaitMs);
        QCOMPARE(player->current()->path, tone("Bob - Beta.ogg"));
        // Two items: the player screen opens.
        QTRY_VERIFY(qobject_cast<LocalPlayerScreen *>(nav->currentPage()));
        QTRY_VERIFY(header()->countLabel()->isVisibleTo(screen));
        // Row 1 is Beta, the first item of the queue, so only that row is marked as current.
        QVERIFY(screen->model()->index(1).data(LocalMediaModel::CurrentRole).toBool());
        QVERIFY(!screen->model()->index(0).data(LocalMediaModel::CurrentRole).toBool());
        QVERIFY(header()->nowPlayingButton()->isVisibleTo(screen));
    }

    // Selection belongs to the library and outlives a filter change: Alpha stays selected while
    // the video filter shows no rows, so the bar still says "1 selected".
    void theSelectedCountIncludesHiddenRows()
    {
        openPage();
        scanAudio();
        clickRowButton(0, LocalMediaRowPainter::Check);
        click(header()->filterButton(LocalMediaFilter::video));
        QCOMPARE(screen->model()->rowCount(), 0);
        QVERIFY(header()->selectionBar()->isVisibleTo(screen));
        QCOMPARE(header()->selectionBar()->countLabel()->text(), QStringLiteral("1 selected"));
        click(header()->filterButton(LocalMediaFilter::audio));
        click(header()->selectionBar()->selectAllButton());
        QCOMPARE(header()->selectionBar()->countLabel()->text(), QStringLiteral("2 selected"));
        click(header()->selectionBar()->clearButton());
        QVERIFY(!library->hasSelection());
        // The bar leaves with a fade that runs on the manual clock. Moving past its length ends
        // the fade; without this step the bar would still count as visible.
        clock->advance(LocalMediaHeader::kFadeMs + 50);
        QCoreApplication::processEvents();
        QVERIFY(!header()->selectionBar()->isVisibleTo(screen));
        QVERIFY(header()->countLabel()->isVisibleTo(screen));
    }

    void queueingASelectionStaysOnThePage()
    {
        openPage();
        scanAudio();
        clickRowButton(0, LocalMediaRowPainter::Check);
        click(header()->selectionBar()->queueButton());
        QTRY_COMPARE_WITH_TIMEOUT(snack(), QStringLiteral("Added to queue · 1"), kMpvWaitMs);
        QCOMPARE(queuePaths(), QStringList{tone("Ann - Alpha.flac")});
        QVERIFY(!library->hasSelection());
        // Unlike playing, queueing opens no player screen, so the page stays the only one on the
        // stack.
        QCOMPARE(nav->depth(), 1);
    }

    // In the typed column %1 stands for the path of the Alpha tone. The first row has spaces
    // around the URL to prove they are trimmed.
    void openUrl_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("plays");
        QTest::addColumn<QString>("snackBar");
        QTest::newRow("a file URL plays") << "  file://%1  " << false << true << QString();
        QTest::newRow("an unknown scheme is refused") << "gopher://example.org/x" << false << false << "This link cannot be played.";
        QTest::newRow("plain words are refused") << "not a link" << false << false << "This link cannot be played.";
        QTest::newRow("empty text does nothing") << "   " << false << false << QString();
        // The URL is one that would play, so only the Escape key can be the reason that nothing
        // happens.
        QTest::newRow("cancel does nothing") << "file://%1" << true << false << QString();
    }

    void openUrl()
    {
        QFETCH(QString, typed);
        QFETCH(bool, cancel);
        QFETCH(bool, plays);
        QFETCH(QString, snackBar);
        openPage();
        const QString path = tone("Ann - Alpha.flac");
        click(header()->openUrlButton());
        auto *field = nav->findChild<QLineEdit *>(QStringLiteral("urlField"));
        QVERIFY(field);
        QCOMPARE(field->placeholderText(), QStringLiteral("https://…  rtmp://…  rtsp://…"));
        QVERIFY(field->hasFocus());
        // The path is filled in only where the placeholder occurs, as arg() on a text without one
        // prints a warning.
        QTest::keyClicks(field, typed.contains(QStringLiteral("%1")) ? typed.arg(path) : typed);
        if (cancel)
            QTest::keyClick(field, Qt::Key_Escape);
        else
            QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(!nav->findChild<QLineEdit *>(QStringLiteral("urlField")));
        if (plays) {
            QTRY_VERIFY_WITH_TIMEOUT(player->current().has_value(), kMpvWaitMs);
            QCOMPARE(player->current()->path, QStringLiteral("file://") + path);
            QVERIFY(library->recent().isEmpty()); // a URL is never remembered
        } else {
            QCoreApplication::processEvents();
            QVERIFY(!player->current());
        }
        QCOMPARE(snack(), snackBar);
        QCOMPARE(nav->depth(), 1); // one audio stream stays here
    }

    // The name "video" stands for the generated clip and an empty name for a picked file without a
    // path. The last row has such a gap between two tones and must still count as two files.
    void openedFilesOpenThePlayerWhenThereIsMoreToSee_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("anyType");
        QTest::addColumn<bool>("opensPlayer");
        QTest::newRow("one video") << QStringList{"video"} << false << true;
        QTest::newRow("one audio") << QStringList{"Ann - Alpha.flac"} << false << false;
        QTest::newRow("two audio, any type") << QStringList{"Ann - Alpha.flac", "", "Bob - Beta.ogg"} << true << true;
    }

    void openedFilesOpenThePlayerWhenThereIsMoreToSee()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, anyType);
        QFETCH(bool, opensPlayer);
        openPage();
        QStringList paths;
        for (const QString &name : names)
            paths << (name == QStringLiteral("video") ? videoPath : name.isEmpty() ? QString() : tone(name));
        pickers.files = paths;
        click(anyType ? header()->openAnyButton() : header()->openFilesButton());
        QCOMPARE(pickers.fileAsks.size(), 1);
        if (anyType) {
            QVERIFY(pickers.fileAsks.first().isEmpty());
        } else {
            const QStringList exts = pickers.fileAsks.first();
            QCOMPARE(exts, LocalMediaScreen::openFileExtensions());
            QVERIFY(exts.contains(QStringLiteral("flac")) && exts.contains(QStringLiteral("mp4")) && exts.contains(QStringLiteral("m3u")));
            // The list has to end with the four subtitle types, so subtitles can be picked
            // together with media.
            QCOMPARE(exts.mid(exts.size() - 4), QStringList({"srt", "ass", "ssa", "vtt"}));
        }
        // What the queue should hold: paths that came back empty are dropped and the rest keep
        // their order.
        paths.removeAll(QString());
        QTRY_COMPARE_WITH_TIMEOUT(queuePaths(), paths, kMpvWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(player->current().has_value(), kMpvWaitMs);
        QCOMPARE(library->recent().size(), paths.size());
        QTRY_COMPARE(nav->depth(), opensPlayer ? 2 : 1);
        QCoreApplication::processEvents();
        // Where depth 1 is expected, the wait above passes at once. Looking again after an event
        // pass catches a player screen that opens late.
        QCOMPARE(nav->depth(), opensPlayer ? 2 : 1);
    }

    // Two picks that look alike are told apart: files without paths bring the refusal message,
    // while an empty list is a cancel. Neither may touch the queue.
    void aPickWithoutPathsIsRefused()
    {
        openPage();
        pickers.files = QStringList{QString(), QString()};
        click(header()->openFilesButton());
        QTRY_COMPARE(snack(), QStringLiteral("This link cannot be played."));
        QVERIFY(player->queue().isEmpty());
        pickers.files = {}; // cancelled: nothing at all
        click(header()->openFilesButton());
        QCOMPARE(pickers.fileAsks.size(), 2);
        QVERIFY(player->queue().isEmpty());
    }

    void aPageClosedWhileItsPickerIsOpenIsLeftAlone()
    {
        openPage();
        pickers.gate = Completer<QStringList>();
        click(header()->openFilesButton());
        QCOMPARE(pickers.fileAsks.size(), 1);
        nav->setHome(new QWidget()); // the tab is left
        // Replacing the home page has to delete the old one. The pick must not be answered before
        // that, or the page would still be there to take it.
        QTRY_VERIFY(!screen);
        // Resumes the suspended pick after its page is gone. The chosen file must then be neither
        // queued nor remembered as recent.
        pickers.gate->complete(QStringList{tone("Ann - Alpha.flac")});
        QCoreApplication::processEvents();
        QVERIFY(player->queue().isEmpty());
        QVERIFY(library->recent().isEmpty());
        pickers.gate.reset();
    }

    // The widths sit on both sides of the limit: 979 hides the panel and 980 shows it. The 1400
    // row proves that width alone is not enough.
    void theQueuePanelNeedsRoomAndAQueue_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("shown");
        QTest::newRow("979 with a queue") << 979 << true << false;
        QTest::newRow("980 with a queue") << 980 << true << true;
        QTest::newRow("1400 with no queue") << 1400 << false << false;
    }

    void theQueuePanelNeedsRoomAndAQueue()
    {
        QFETCH(int, width);
        QFETCH(bool, queued);
        QFETCH(bool, shown);
        openPage(width, 700);
        if (queued) {
            TaskRunner<void> run(player->appendFiles({LocalMediaItem::fromPath(tone("Ann - Alpha.flac"))}));
            QVERIFY(run.wait(kMpvWaitMs));
        }
        QCoreApplication::processEvents();
        // The page has to fill the window, otherwise the widths in the table would not be the ones
        // the rule is tested with.
        QCOMPARE(screen->width(), width);
        QCOMPARE(screen->showsQueuePanel(), shown);
        if (shown) {
            QCOMPARE(screen->queuePanel()->width(), LocalQueuePanel::kWidth);
            QCOMPARE(screen->queuePanel()->countLabel()->text(), QStringLiteral("1"));
            // Growing and shrinking the window follows the rule too.
            nav->resize(979, 700);
            QCoreApplication::processEvents();
            QVERIFY(!screen->showsQueuePanel());
        }
    }

    // The distance is given in row heights. A full row moves the entry one place, while a fifth of
    // a row lets it fall back; order lists the original indexes in their expected new order.
    void aQueueRowDragsOnePlaceDownOrNowhere_data()
    {
        QTest::addColumn<double>("rows");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("one place down") << 1.0 << QList<int>{1, 0, 2};
        QTest::newRow("onto itself") << 0.2 << QList<int>{0, 1, 2};
    }

    void aQueueRowDragsOnePlaceDownOrNowhere()
    {
        QFETCH(double, rows);
        QFETCH(QList<int>, order);
        openPage(1280, 800);
        // One path twice: the rows still have keys of their own.
        const QStringList paths{tone("Ann - Alpha.flac"), tone("Bob - Beta.ogg"), tone("Ann - Alpha.flac")};
        QList<LocalMediaItem> items;
        for (const QString &p : paths)
            items << LocalMediaItem::fromPath(p);
        TaskRunner<void> run(player->appendFiles(items));
        QVERIFY(run.wait(kMpvWaitMs));
        QTRY_VERIFY(screen->showsQueuePanel());
        LocalQueueList *list = screen->queuePanel()->list();
        QCOMPARE(list->rowCount(), 3);
        QStringList keys;
        for (int i = 0; i < 3; ++i)
            keys << list->model()->index(i, 0).data(LocalQueueModel::KeyRole).toString();
        // A set drops duplicates, so three entries prove that the two Alpha rows have different
        // keys.
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 3);
        QCOMPARE(list->model()->index(1, 0).data(LocalQueueModel::KindRole).toString(), QStringLiteral("OGG"));

        QSignalSpy reorders(list, &LocalQueueList::reorderRequested);
        // The handle's rectangle is relative to the list's viewport, but the drag is sent to the
        // window, so the point is mapped first.
        const QPoint handle = list->viewport()->mapTo(nav.get(), list->buttonRect(0, LocalQueueList::Handle).center());
        KitMouse::drag(nav.get(), *clock, handle, QPoint(0, int(rows * list->rowHeight())), 8, 16);
        // Lets time pass on the manual clock so that whatever follows the drop has run before the
        // queue is compared.
        clock->advance(500);
        QCoreApplication::processEvents();
        QStringList expected;
        // For the order 1, 0, 2 this gives Beta, Alpha, Alpha.
        for (int i : order)
            expected << paths[i];
        QCOMPARE(queuePaths(), expected);
        const bool moves = order != QList<int>({0, 1, 2});
        // A drag that ends where it began must send no signal at all, not one that asks for the
        // same place.
        QCOMPARE(reorders.size(), moves ? 1 : 0);
        if (!reorders.isEmpty())
            QCOMPARE(reorders.first(), (QVariantList{0, 2})); // the target before the entry is taken out
    }

    // The arguments are the old row and the row it should end up at. Moving down adds one, because
    // the entry itself still takes up a place above the target: 0 to 1 gives 2. Moving up needs no
    // correction: 3 to 1 gives 1.
    void reorderTargetCountsBeforeTheEntryIsTakenOut()
    {
        QCOMPARE(LocalQueueList::reorderTarget(0, 1), 2);
        QCOMPARE(LocalQueueList::reorderTarget(0, 4), 5);
        QCOMPARE(LocalQueueList::reorderTarget(3, 1), 1);
        QCOMPARE(LocalQueueList::reorderTarget(2, 0), 0);
    }

    void aCommandPostedBeforeThePageRunsAfterItsFirstFrame()
    {
        library->requestMenu(LocalMenuCommand::addFolder);
        library->requestMenu(LocalMenuCommand::openAny); // replaces the first
        nav->resize(1000, 700);
        // Built by hand because openPage() runs the event loop, which could run the waiting
        // command before the check that nothing was asked yet.
        screen = new LocalMediaScreen();
        nav->setHome(screen);
        nav->show();
        QCOMPARE(pickers.fileAsks.size(), 0); // not while the page is built
        QTRY_COMPARE(pickers.fileAsks.size(), 1);
        QVERIFY(pickers.fileAsks.first().isEmpty()); // any type
        QCOMPARE(pickers.folderAsks, 0);
        // The command has been taken out of the library, so a page built later would not run it
        // again.
        QVERIFY(!library->pendingMenu());

        // While the page is there a command runs at once.
        library->requestMenu(LocalMenuCommand::addFolder);
        // Counted with no event pass in between: with a page present the command runs inside
        // requestMenu().
        QCOMPARE(pickers.folderAsks, 1);
        library->requestMenu(LocalMenuCommand::openFiles);
        QCOMPARE(pickers.fileAsks.size(), 2);
        QCOMPARE(pickers.fileAsks.last(), LocalMediaScreen::openFileExtensions());
        library->requestMenu(LocalMenuCommand::openUrl);
        QVERIFY(nav->findChild<QLineEdit *>(QStringLiteral("urlField")));
        QCoreApplication::processEvents();
        // The event pass gives any command that was also queued for later the chance to run a
        // second time; the counts must not move.
        QCOMPARE(pickers.fileAsks.size(), 2); // each ran once
        QCOMPARE(pickers.folderAsks, 1);
    }

    void aLanguageChangeRelabelsInPlace()
    {
        openPage(900, 600);
        // The pointer is kept to show that a language change updates the existing button and does
        // not rebuild the header.
        ClmButton *open = header()->openFilesButton();
        QCOMPARE(open->text(), QStringLiteral("Open files"));
        TaskRunner<void> run(locale->setCode(QStringLiteral("fr")));
        QVERIFY(run.wait(2000));
        QCOMPARE(header()->openFilesButton(), open); // the same button
        QVERIFY(open->text() != QStringLiteral("Open files"));
        // The expected text is built from the locale's own entry, so the test does not depend on
        // the wording of the translation.
        QCOMPARE(header()->countLabel()->text(), QStringLiteral("0 ") + locale->s().t(QStringLiteral("local.items_hint")));
    }
};

// The class with Q_OBJECT is defined in a source file, so its generated moc code has to be
// included here, after the definition.
QTEST_MAIN(LocalMediaScreenTest)
#include "test_local_media_screen.moc"
