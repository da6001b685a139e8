// The picture viewer on real files in a temporary folder, scripted pickers
// and the manual clock.
#include "manual_scheduler.h"
#include "test_environment.h"
#include "ui/kit/file_pickers.h"
#include "ui/kit/modal_overlay.h"
#include "ui/kit/navigator.h"
#include "ui/kit/plain_label.h"
#include "ui/local/picture_empty_state.h"
#include "ui/local/picture_files.h"
#include "ui/local/picture_fullscreen_dialog.h"
#include "ui/local/picture_grid.h"
#include "ui/local/picture_image_view.h"
#include "ui/local/picture_thumb_cache.h"
#include "ui/local/picture_viewer_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/progress_ring.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

namespace {
// Both coroutines return without awaiting anything, so an answer is ready as soon as the viewer
// asks. The test sets the answer first and then clicks; a value set after the click would come too
// late.
class ScriptedPickers : public FilePickers {
public:
    QStringList files;
    QString folder;
    // One entry per call of pickFiles(), holding the extension list it was given. A test can check
    // both how often the picker was asked and with what filter.
    QList<QStringList> fileAsks;

    QCoro::Task<QStringList> pickFiles(QWidget *, QStringList extensions) override
    {
        fileAsks << extensions;
        co_return files;
    }
    QCoro::Task<QString> pickFolder(QWidget *) override { co_return folder; }
};

// QVERIFY returns from this helper, not from the test that called it: a failed open marks the test
// as failed, but the caller runs on. The bytes reach the disk when `file` goes out of scope, so
// the path is ready to be read once this returns.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void writePng(const QString &path, QSize size, QColor color = Qt::red)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY(image.save(path, "PNG"));
}

// Twice as wide as high, and smaller than the 100 x 100 bound it is decoded into below, so the
// expected 100 x 50 shows that vector art is scaled up.
const QByteArray kSvg = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'>"
                        "<rect width='40' height='20' fill='blue'/></svg>";
} // namespace

// init() builds a new environment, clock, folder and navigator for each test and cleanup() takes
// them down in a fixed order. The tests mix two kinds of time: pauses and slideshow ticks run on
// the manual clock and need advance(), while scans and decodes run on thread pools and are waited
// for with QTRY_VERIFY.
class PictureViewerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<Navigator> nav;
    // FilePickers holds the address of this member from init() to cleanup(), so it is a plain
    // member that gets a new value per test and not a new object.
    ScriptedPickers pickers;
    // Turns null when the screen is deleted, which is how a test sees that a popped page is really
    // gone.
    QPointer<PictureViewerScreen> screen;

    // Gives the path inside the temporary folder and creates nothing. Several tests use it for
    // pictures that do not exist, since picking and stepping work on paths alone.
    QString file(const QString &relative) const { return dir->filePath(relative); }

    // The viewer pushed over an empty home page, as the profile opens it.
    void openScreen()
    {
        // The size is set before the page is pushed, so the grid has a real width to lay its tiles
        // out in when a test asks for tile rectangles.
        nav->resize(900, 700);
        nav->setHome(new QWidget());
        nav->show();
        screen = new PictureViewerScreen();
        // The result is not waited for: the page is meant to stay open while the test works on it.
        auto pushed = nav->push(screen);
        Q_UNUSED(pushed);
        // Lets the pending show and layout events run, so visibility and geometry can be checked
        // right after openScreen().
        QCoreApplication::processEvents();
    }

    // Opens `folder` through the folder button and lets the scan finish.
    void scan(const QString &folder)
    {
        // The scan must be seen running before the clock moves. The pause then passes on the
        // manual clock, and the reading itself takes real time, so the end is polled for. The
        // helper also serves for scans that fail, since isScanning() goes false for those too.
        pickers.folder = folder;
        QVERIFY(screen->folderButton()->isEnabled());
        QTest::mouseClick(screen->folderButton(), Qt::LeftButton);
        QVERIFY(screen->isScanning());
        clock->advance(PictureViewerScreen::kScanPauseMs);
        QTRY_VERIFY(!screen->isScanning());
    }

    // An empty list stands for a cancelled dialog. The paths are passed on as they are and need
    // not exist.
    void pick(const QStringList &files)
    {
        pickers.files = files;
        QTest::mouseClick(screen->imagesButton(), Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    // Three pictures picked: a.png, b.png, c.png.
    QStringList pickThree()
    {
        // The files are written before they are picked, so tests that wait for isLoaded() have
        // something to decode. The returned order is the picked order, which makes files[i] the
        // picture at index i.
        QStringList files{file(QStringLiteral("a.png")), file(QStringLiteral("b.png")), file(QStringLiteral("c.png"))};
        for (const QString &f : files)
            writePng(f, QSize(8, 8));
        pick(files);
        return files;
    }

private Q_SLOTS:
    // Runs once for the whole class. Without overlay animations the fullscreen dialog opens and
    // closes without a test having to wait for a transition.
    void initTestCase() { ModalOverlay::setAnimationsEnabled(false); }

    void init()
    {
        // Made first and dropped last in cleanup(), so the environment is there for the whole life
        // of the clock and the navigator.
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        // Clears the answers and the recorded asks of the test before, while the address handed to
        // setOverride() stays the same.
        pickers = ScriptedPickers();
        FilePickers::setOverride(&pickers);
        nav = std::make_unique<Navigator>();
        nav->setAnimationsEnabled(false);
    }

    void cleanup()
    {
        // The order matters. The pages go first, so nothing starts new work; then the pools are
        // drained, and the events they posted are delivered while the clock and the environment
        // still exist. The folder is removed after that, when no worker can still be reading from
        // it.
        nav.reset();
        QCoreApplication::processEvents();
        // Both pools are reached through static functions and outlive the test. A job left running
        // here would carry over into the next test.
        PictureViewerScreen::scanPool().waitForDone();
        PictureImageView::pool().waitForDone();
        QCoreApplication::processEvents();
        FilePickers::setOverride(nullptr);
        dir.reset();
        clock.reset();
        env.reset();
    }

    void startsEmptyWithBothWaysIn()
    {
        openScreen();
        QVERIFY(screen->emptyState()->isVisibleTo(screen));
        QCOMPARE(screen->emptyState()->message(), QStringLiteral("Browse or open pictures to view / slideshow"));
        QCOMPARE(screen->emptyState()->folderButton()->text(), QStringLiteral("Open a folder"));
        QCOMPARE(screen->emptyState()->imagesButton()->text(), QStringLiteral("Choose images"));
        QCOMPARE(screen->folderButton()->toolTip(), QStringLiteral("Open a folder"));
        QCOMPARE(screen->imagesButton()->toolTip(), QStringLiteral("Choose images"));
        // The status is an optional: before anything is opened it is unset, which is not the same
        // as an empty text.
        QVERIFY(!screen->status());
    }

    // The order is by code unit, so 'B' (0x42) comes before 'a' (0x61), where a sort that ignores
    // case would put a.png first. The scan takes B.JPG despite its capitals, goes down into sub,
    // leaves out notes.txt and keeps c.heic by its extension, though its content is no picture.
    void folderScanKeepsPicturesInCodeUnitOrder()
    {
        writePng(file(QStringLiteral("B.JPG")), QSize(4, 4));
        writePng(file(QStringLiteral("a.png")), QSize(4, 4));
        writeBytes(file(QStringLiteral("notes.txt")), "text");
        QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("sub")));
        writeBytes(file(QStringLiteral("sub/c.heic")), "not decodable here");
        openScreen();

        // Starts from the button of the empty state and not through scan(), because the look of
        // the page during the scan is part of the check.
        pickers.folder = dir->path();
        QTest::mouseClick(screen->emptyState()->folderButton(), Qt::LeftButton);
        // Scanning: the ring alone, the folder button off.
        QVERIFY(screen->isScanning());
        QVERIFY(screen->emptyState()->progress()->isVisibleTo(screen));
        QVERIFY(!screen->emptyState()->folderButton()->isVisibleTo(screen));
        QVERIFY(!screen->folderButton()->isEnabled());
        clock->advance(PictureViewerScreen::kScanPauseMs);
        QTRY_VERIFY(!screen->isScanning());

        const QStringList expected{file(QStringLiteral("B.JPG")), file(QStringLiteral("a.png")),
                                   file(QStringLiteral("sub/c.heic"))};
        QCOMPARE(screen->pictures(), expected);
        QCOMPARE(screen->status(), std::optional<QString>(QStringLiteral("3 images")));
        QCOMPARE(screen->statusLabel()->text(), QStringLiteral("3 images"));
        QVERIFY(screen->grid()->isVisibleTo(screen));
        QVERIFY(screen->folderButton()->isEnabled());
        QCOMPARE(screen->index(), 0);
    }

    // Following the links would give more than one path: `loop` would lead back into the same
    // folder without end, `elsewhere` would add far.png, and link.png would list real.png a second
    // time. One path left means that none of the three was followed.
    void linksAreNotFollowed()
    {
        // A second temporary folder, so that far.png can be reached from the scanned folder
        // through the link alone.
        QTemporaryDir outside;
        writePng(outside.filePath(QStringLiteral("far.png")), QSize(4, 4));
        writePng(file(QStringLiteral("real.png")), QSize(4, 4));
        QVERIFY(QFile::link(dir->path(), file(QStringLiteral("loop"))));           // a folder linking to itself
        QVERIFY(QFile::link(outside.path(), file(QStringLiteral("elsewhere"))));   // a folder outside
        QVERIFY(QFile::link(file(QStringLiteral("real.png")), file(QStringLiteral("link.png")))); // a linked file
        QCOMPARE(PictureFiles::scanFolder(dir->path()), QStringList{file(QStringLiteral("real.png"))});
    }

    // A failed scan changes the status and nothing else. It must not be handled like a folder
    // without pictures, which does clear the list.
    void folderThatCannotBeListedKeepsThePictures()
    {
        openScreen();
        const QStringList three = pickThree();
        // The path was never created, so the scan starts as usual and fails when the folder is
        // read. The message has to name that path.
        scan(file(QStringLiteral("missing")));
        QVERIFY(screen->status()->startsWith(QStringLiteral("Could not scan folder: ")));
        QVERIFY(screen->status()->contains(file(QStringLiteral("missing"))));
        QCOMPARE(screen->pictures(), three);
        QVERIFY(screen->statusLabel()->isVisibleTo(screen));

        // A plain file is no folder either.
        scan(file(QStringLiteral("a.png")));
        QVERIFY(screen->status()->startsWith(QStringLiteral("Could not scan folder: ")));
        QCOMPARE(screen->pictures(), three);
    }

    // The pick comes while the scan is still in its pause, and it must end the scanning state at
    // once. A scan result that arrives later must not replace the picked list, so scanned.png may
    // not show up.
    void aScanOutdonePassesUnseen()
    {
        writePng(file(QStringLiteral("scanned.png")), QSize(4, 4));
        openScreen();
        pickers.folder = dir->path();
        QTest::mouseClick(screen->folderButton(), Qt::LeftButton);
        QVERIFY(screen->isScanning());
        // Pictures chosen while the folder is read take its place.
        pick({file(QStringLiteral("x.png")), file(QStringLiteral("y.png"))});
        QVERIFY(!screen->isScanning());
        // The old scan now gets every chance to deliver: its pause runs out, its pool is drained
        // and several rounds of events pass. Without this the checks below would hold simply
        // because nothing had arrived yet.
        clock->advance(PictureViewerScreen::kScanPauseMs);
        PictureViewerScreen::scanPool().waitForDone();
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QCOMPARE(screen->pictures(), (QStringList{file(QStringLiteral("x.png")), file(QStringLiteral("y.png"))}));
        QCOMPARE(screen->status(), std::optional<QString>(QStringLiteral("2 images")));
        QVERIFY(!screen->isScanning());
    }

    // A scan that works but finds no picture leaves the status unset, with no "0 images" and no
    // error, and brings back the buttons that were hidden behind the ring.
    void folderWithoutPicturesShowsTheEmptyStateAgain()
    {
        writeBytes(file(QStringLiteral("readme.md")), "x");
        openScreen();
        scan(dir->path());
        QVERIFY(screen->pictures().isEmpty());
        QVERIFY(!screen->status());
        QVERIFY(screen->emptyState()->folderButton()->isVisibleTo(screen));
    }

    void pickedImagesKeepThePickersOrder()
    {
        openScreen();
        // Picked files are not sorted, unlike scanned ones: z.png stays before a.svg. The empty
        // path in the middle is dropped, so three entries give two pictures and the count in the
        // status follows the cleaned list.
        pick({file(QStringLiteral("z.png")), QString(), file(QStringLiteral("a.svg"))});
        QCOMPARE(pickers.fileAsks.size(), 1);
        QCOMPARE(pickers.fileAsks.first(), PictureFiles::extensions());
        // Pins the number of supported extensions; adding or removing a format means changing this
        // too.
        QCOMPARE(PictureFiles::extensions().size(), 12);
        QCOMPARE(screen->pictures(), (QStringList{file(QStringLiteral("z.png")), file(QStringLiteral("a.svg"))}));
        QCOMPARE(screen->status(), std::optional<QString>(QStringLiteral("2 images")));

        // Cancelling changes nothing.
        pick({});
        QCOMPARE(screen->pictures().size(), 2);
        QCOMPARE(screen->status(), std::optional<QString>(QStringLiteral("2 images")));
    }

    // Each row starts at index 0 and names the index after the key sequence. "pnn" with three
    // pictures goes 0, 2, 0, 1.
    void nextAndPreviousWrap_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("keys"); // n = next, p = previous
        QTest::addColumn<int>("expected");
        QTest::newRow("one picture, next") << 1 << "n" << 0;
        QTest::newRow("one picture, previous") << 1 << "p" << 0;
        QTest::newRow("back from the first") << 3 << "p" << 2;
        QTest::newRow("forward past the last") << 3 << "nnn" << 0;
        QTest::newRow("forward twice") << 3 << "nn" << 2;
        QTest::newRow("back and forth") << 3 << "pnn" << 1;
    }

    // The files are never written: stepping needs the list and not the pixels. The screen and the
    // grid each hold a current index, and the two must agree.
    void nextAndPreviousWrap()
    {
        QFETCH(int, count);
        QFETCH(QString, keys);
        QFETCH(int, expected);
        openScreen();
        QStringList files;
        for (int i = 0; i < count; ++i)
            files << file(QStringLiteral("p%1.png").arg(i));
        pick(files);
        // The buttons and the arrow keys do the same.
        for (const QChar key : keys)
            QTest::mouseClick(key == QLatin1Char('n') ? screen->nextButton() : screen->prevButton(), Qt::LeftButton);
        QCOMPARE(screen->index(), expected);
        QCOMPARE(screen->grid()->current(), expected);
        screen->grid()->setFocus();
        // As many steps to the right as there are pictures make a full circle, so the index ends
        // where it was, whatever the row.
        for (int i = 0; i < count; ++i)
            QTest::keyClick(screen->grid(), Qt::Key_Right);
        QCOMPARE(screen->index(), expected);
        QTest::keyClick(screen->grid(), Qt::Key_Left);
        // One step back with wrap. Adding count first keeps the left side of % from going
        // negative: with expected 0 and count 3 this is 2, where -1 % 3 would be -1 in C++.
        QCOMPARE(screen->index(), (expected - 1 + count) % count);
    }

    void slideshowAdvancesOnTheClockAndWraps()
    {
        openScreen();
        const QStringList three = pickThree();
        QCOMPARE(screen->slideshowButton()->toolTip(), QStringLiteral("Play slideshow"));
        QTest::mouseClick(screen->slideshowButton(), Qt::LeftButton);
        QVERIFY(screen->isSlideshowOn());
        QCOMPARE(screen->slideshowButton()->toolTip(), QStringLiteral("Stop slideshow"));
        QVERIFY(screen->slideView()->isVisibleTo(screen));
        QVERIFY(!screen->grid()->isVisibleTo(screen));
        QCOMPARE(screen->slideView()->path(), three[0]);

        // Checks the exact period: one millisecond before the tick nothing has moved, and the next
        // millisecond turns the picture.
        clock->advance(PictureViewerScreen::kSlideshowMs - 1);
        QCOMPARE(screen->index(), 0);
        clock->advance(1);
        QCOMPARE(screen->index(), 1);
        QCOMPARE(screen->slideView()->path(), three[1]);
        // Two periods in one advance must give two ticks: from index 1 to 2 and then round to 0.
        clock->advance(2 * PictureViewerScreen::kSlideshowMs);
        QCOMPARE(screen->index(), 0);
        QCOMPARE(screen->slideView()->path(), three[0]);
        // The path and index change with the tick, but the picture is decoded in a pool, so
        // loading is polled in real time.
        QTRY_VERIFY(screen->slideView()->isLoaded());
        QCOMPARE(screen->slideView()->caption(), QStringLiteral("a.png"));

        // New pictures: the slideshow goes on from the first of them.
        clock->advance(PictureViewerScreen::kSlideshowMs);
        // The slideshow stood at index 1, so index 0 afterwards shows that it was set back. The
        // new list is c.png, b.png, and the view must show c.png at once without waiting for a
        // tick.
        pick({three[2], three[1]});
        QVERIFY(screen->isSlideshowOn());
        QCOMPARE(screen->index(), 0);
        QCOMPARE(screen->slideView()->path(), three[2]);

        // Space stops it; the clock then moves nothing.
        screen->grid()->setFocus();
        // The key goes to the slide view, as the grid is hidden while the slideshow runs.
        QTest::keyClick(screen->slideView(), Qt::Key_Space);
        QVERIFY(!screen->isSlideshowOn());
        QVERIFY(!screen->slideshowTimerActive());
        clock->advance(10 * PictureViewerScreen::kSlideshowMs);
        QCOMPARE(screen->index(), 0);
        QVERIFY(screen->grid()->isVisibleTo(screen));
    }

    // With a single picture each tick wraps from 0 to 0. The view keeps its path even though the
    // file does not exist.
    void slideshowOfOnePictureStays()
    {
        openScreen();
        pick({file(QStringLiteral("only.png"))});
        screen->toggleSlideshow();
        clock->advance(3 * PictureViewerScreen::kSlideshowMs);
        QCOMPARE(screen->index(), 0);
        QCOMPARE(screen->slideView()->path(), file(QStringLiteral("only.png")));
    }

    // The number of pending timers is compared before and after, so a timer left on the clock
    // would be noticed even with the slideshow reported as off.
    void slideshowWithoutPicturesDoesNothing()
    {
        openScreen();
        const int before = clock->pending();
        screen->toggleSlideshow();
        QVERIFY(!screen->isSlideshowOn());
        QVERIFY(!screen->slideshowTimerActive());
        QCOMPARE(clock->pending(), before);
    }

    // One tick moves the index to 1 first, so index 2 can come from openFullscreen() alone. The
    // slideshow has to end there, or its ticks would move the index behind the open dialog.
    void openingAPictureStopsTheSlideshow()
    {
        openScreen();
        const QStringList three = pickThree();
        screen->toggleSlideshow();
        clock->advance(PictureViewerScreen::kSlideshowMs);
        screen->openFullscreen(2);
        QVERIFY(!screen->isSlideshowOn());
        QVERIFY(!screen->slideshowTimerActive());
        QCOMPARE(screen->index(), 2);
        QVERIFY(screen->fullscreen());
        QCOMPARE(screen->fullscreen()->view()->path(), three[2]);
        clock->advance(3 * PictureViewerScreen::kSlideshowMs);
        QCOMPARE(screen->index(), 2);

        // Escape closes it and the grid is back.
        QPointer<PictureFullscreenDialog> dialog = screen->fullscreen();
        QTest::keyClick(dialog->view(), Qt::Key_Escape);
        // The dialog is deleted through the event loop after it closes, so its end is polled for
        // and not expected right after the key.
        QTRY_VERIFY(!dialog);
        QVERIFY(screen->grid()->isVisibleTo(screen));
    }

    void tileClickAndEnterOpenThePicture()
    {
        openScreen();
        const QStringList three = pickThree();
        PictureGrid *grid = screen->grid();
        // The click goes to the viewport, because the tile rectangles are in viewport coordinates
        // and a scroll area gets its mouse events there.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->tileRect(1).center());
        QVERIFY(screen->fullscreen());
        QCOMPARE(screen->fullscreen()->view()->path(), three[1]);
        QCOMPARE(screen->index(), 1);
        // A click beside the picture closes it.
        QPointer<PictureFullscreenDialog> dialog = screen->fullscreen();
        // The picture must be loaded before the panel is measured. The next line then makes sure
        // that (2, 2) lies outside the panel, or the click would test something else.
        QTRY_VERIFY(dialog->view()->isLoaded());
        QVERIFY(!dialog->panel()->geometry().contains(QPoint(2, 2)));
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
        QTRY_VERIFY(!dialog);

        // A click between tiles opens nothing.
        const QRect first = grid->tileRect(0);
        // QRect::right() is the last column inside the tile, so adding half the spacing lands in
        // the gap, where tileAt() answers -1.
        QCOMPARE(grid->tileAt(QPoint(first.right() + PictureGrid::kSpacing / 2, first.center().y())), -1);

        grid->setFocus();
        // The click above left tile 1 current, and closing the dialog keeps it so. Right moves to
        // tile 2 and Return opens that one.
        QTest::keyClick(grid, Qt::Key_Right);
        QTest::keyClick(grid, Qt::Key_Return);
        QVERIFY(screen->fullscreen());
        QCOMPARE(screen->fullscreen()->view()->path(), three[2]);
    }

    void closingTheScreenStopsTheSlideshow()
    {
        openScreen();
        pickThree();
        // Other timers may already be on the clock, so the count is taken relative to this one:
        // the slideshow adds one, and closing the screen must take it away again.
        const int before = clock->pending();
        screen->toggleSlideshow();
        QCOMPARE(clock->pending(), before + 1);
        QVERIFY(nav->pop());
        QTRY_VERIFY(!screen);
        QCOMPARE(clock->pending(), before);
        clock->advance(3 * PictureViewerScreen::kSlideshowMs); // no tick reaches a closed screen
    }

    // Tiles share one margin at the top left and one spacing between neighbours. Because
    // QRect::right() is left + width - 1, the gap needs a further - 1: a tile from 0 to 9 followed
    // by one at 12 leaves 2 columns, 12 - 9 - 1.
    void gridTilesAreSquareAndSpaced()
    {
        openScreen();
        pickThree();
        PictureGrid *grid = screen->grid();
        const QRect a = grid->tileRect(0);
        const QRect b = grid->tileRect(1);
        QCOMPARE(a.topLeft(), QPoint(PictureGrid::kMargin, PictureGrid::kMargin));
        QCOMPARE(a.width(), a.height());
        QVERIFY(a.width() <= PictureGrid::kMaxTile);
        QCOMPARE(b.left() - a.right() - 1, PictureGrid::kSpacing);
    }

    // Missing means that a thumbnail was never asked for. Painting asks for the tiles in view, so
    // the first path leaves that state while the last one stays in it until it is scrolled to.
    void tenThousandPicturesDecodeOnlyWhatIsSeen()
    {
        PictureGrid grid;
        grid.resize(600, 400);
        QStringList paths;
        for (int i = 0; i < 10000; ++i)
            paths << file(QStringLiteral("none/%1.png").arg(i, 5, 10, QLatin1Char('0')));
        grid.setPaths(paths);
        grid.show();
        QCoreApplication::processEvents();
        // Paints at once and does not wait for a paint event, so the requests for the visible
        // tiles have been made when the status is read.
        grid.repaint();
        QVERIFY(grid.thumbs()->status(paths.first()) != PictureThumbCache::Status::Missing);
        QCOMPARE(grid.thumbs()->status(paths.last()), PictureThumbCache::Status::Missing);
        const auto [first, last] = grid.visibleTiles();
        QCOMPARE(first, 0);
        // A loose bound on purpose: the exact number depends on the tile size chosen for 600 x
        // 400, and what counts is that it stays far below 10,000.
        QVERIFY(last > 0 && last < 100);
        // Missing files end as broken tiles, not as a failure.
        QTRY_COMPARE(grid.thumbs()->status(paths.first()), PictureThumbCache::Status::Failed);
        grid.scrollToTile(9999);
        grid.repaint();
        QVERIFY(grid.thumbs()->status(paths.last()) != PictureThumbCache::Status::Missing);
        // Drains the decodes started by the last repaint before the grid, a local object, is
        // destroyed.
        grid.thumbs()->pool().waitForDone();
    }

    void thumbnailsDecodeOrShowThePlaceholder()
    {
        writePng(file(QStringLiteral("ok.png")), QSize(400, 200));
        writeBytes(file(QStringLiteral("vector.svg")), kSvg);
        // Starts with a valid PNG signature, so it passes for a PNG until the decoder reaches the
        // data behind it.
        writeBytes(file(QStringLiteral("broken.png")), QByteArray::fromHex("89504e470d0a1a0a") + QByteArray("garbage after the signature"));
        writeBytes(file(QStringLiteral("broken.svg")), "<svg");
        writeBytes(file(QStringLiteral("photo.heic")), "ftypheic....");
        PictureThumbCache cache(QSize(100, 100));
        // The checks below go by position: 0 and 1 must decode, 2 to 4 must fail.
        const QStringList all{file(QStringLiteral("ok.png")), file(QStringLiteral("vector.svg")),
                              file(QStringLiteral("broken.png")), file(QStringLiteral("broken.svg")),
                              file(QStringLiteral("photo.heic"))};
        // The requests are all made before the first wait, so a failed picture must not hold up or
        // spoil the others in the queue.
        for (const QString &path : all)
            cache.request(path);
        for (const QString &path : all)
            QTRY_VERIFY(cache.status(path) != PictureThumbCache::Status::Pending);
        QCOMPARE(cache.status(all[0]), PictureThumbCache::Status::Ready);
        QCOMPARE(cache.thumb(all[0]).size(), QSize(100, 50)); // scaled down while decoding
        QCOMPARE(cache.status(all[1]), PictureThumbCache::Status::Ready);
        QCOMPARE(cache.thumb(all[1]).size(), QSize(100, 50)); // vector art drawn at the bound
        QCOMPARE(cache.status(all[2]), PictureThumbCache::Status::Failed);
        QCOMPARE(cache.status(all[3]), PictureThumbCache::Status::Failed);
        QCOMPARE(cache.status(all[4]), PictureThumbCache::Status::Failed);
        // A picture that claims 60,000 x 60,000 pixels is never decoded whole.
        writeBytes(file(QStringLiteral("huge.png")),
                   QByteArray::fromHex("89504e470d0a1a0a0000000d494844520000ea600000ea6008020000000fb0e215000000c549444154789c"
                                       "edc1010d000000c2a0f74f6d0e37a0") +
                       QByteArray(174, '\0') +
                       QByteArray::fromHex("b832bf3f00012953fd530000000049454e44ae426082"));
        const QImage huge = PictureFiles::decode(file(QStringLiteral("huge.png")), QSize(8192, 8192));
        // Either outcome is fine, a refusal or a reduced picture, as long as the pixel limit
        // holds. The product is taken in qint64 because 60,000 x 60,000 is 3.6 billion, more than
        // an int can hold.
        QVERIFY(huge.isNull() || qint64(huge.width()) * huge.height() <= PictureFiles::kMaxPixels);
        // Small pictures are never blown up.
        QCOMPARE(PictureFiles::decode(all[0], QSize(4096, 4096)).size(), QSize(400, 200));

        // The big view shows the broken sign for a corrupt file.
        PictureImageView view;
        view.resize(300, 200);
        view.setPath(all[2]);
        view.show();
        // isLoaded() means that the attempt is over, not that it worked; isBroken() tells the two
        // apart. The repaint after it runs the drawing of the broken sign.
        QTRY_VERIFY(view.isLoaded());
        QVERIFY(view.isBroken());
        view.repaint();
        QCOMPARE(view.caption(), QStringLiteral("broken.png"));
    }

    void zoomStaysBetweenFitAndTheMaximumAndPanStaysInside()
    {
        writePng(file(QStringLiteral("wide.png")), QSize(400, 200));
        PictureImageView view;
        view.resize(400, 300);
        view.setZoomable(true);
        view.setPath(file(QStringLiteral("wide.png")));
        view.show();
        QTRY_VERIFY(view.isLoaded());
        QVERIFY(!view.isBroken());
        // Fit takes the smaller of 400/400 and 300/200, which is 1, so the picture is 400 x 200
        // and centred: (300 - 200) / 2 leaves 50 above it.
        QCOMPARE(view.pictureRect(), QRectF(0, 50, 400, 200));

        // Zoom counts from fit, so 1.0 is the lower limit and smaller values are raised to it.
        view.setZoom(0.5);
        QCOMPARE(view.zoom(), 1.0);
        view.panBy(QPointF(50, 50)); // nothing to pan at fit
        QCOMPARE(view.pan(), QPointF());
        view.setZoom(100);
        QCOMPARE(view.zoom(), PictureImageView::kMaxZoom);

        // Pan as far as it goes: the picture still covers the view.
        for (const QPointF delta : {QPointF(1e6, 1e6), QPointF(-1e6, -1e6), QPointF(1e6, -1e6)}) {
            // Each delta is far larger than the picture, so the pan stops at its limit and every
            // edge of the picture must still lie on or beyond the edge of the view.
            view.panBy(delta);
            const QRectF shown = view.pictureRect();
            QVERIFY(shown.left() <= 0 && shown.right() >= view.width());
            QVERIFY(shown.top() <= 0 && shown.bottom() >= view.height());
        }

        // The keys and the wheel.
        view.setZoom(1.0);
        QTest::keyClick(&view, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(view.zoom(), 1.0);
        QTest::keyClick(&view, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(view.zoom(), PictureImageView::kWheelStep);
        // Qt reports 120 units for one notch of a common wheel, so this is 20 notches in a single
        // event, enough to run into the maximum.
        QWheelEvent wheel(QPointF(200, 150), view.mapToGlobal(QPointF(200, 150)), QPoint(), QPoint(0, 120 * 20),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &wheel);
        QCOMPARE(view.zoom(), PictureImageView::kMaxZoom);

        // A drag pans while zoomed; a double-click goes back to fit.
        const QPointF before = view.pan();
        QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(200, 150));
        // A move event names no button of its own; the held button is given in the second
        // argument, and the view needs it to take the move for a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(230, 170), view.mapToGlobal(QPointF(230, 170)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(230, 170));
        // From (200, 150) to (230, 170) is (30, 20). The picture is at full zoom here, so that
        // small step does not meet the pan limit and must arrive whole.
        QCOMPARE(view.pan(), before + QPointF(30, 20));
        QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(200, 150));
        QCOMPARE(view.zoom(), 1.0);
        QCOMPARE(view.pan(), QPointF());
    }
};

QTEST_MAIN(PictureViewerTest)
#include "test_picture_viewer.moc"
