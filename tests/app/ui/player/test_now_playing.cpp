/*
 * Drives the player page through a fake audio engine, a fake server and a clock the tests advance
 * by hand, then checks what the page shows and which calls reached the engine. A typical test
 * queues tracks, calls openScreen(), acts by mouse, touch or the player's own methods, lets the
 * fixture settle, and reads widgets by object name through inPage(). Hooks and haptic counts are
 * shared static state, so init() clears them before a test starts. A slot ending in _data fills
 * the table for the slot of the same stem, which then runs once per row.
 */
#include "../kit/kit_mouse.h"
#include "../player_ui_fixture.h"
#include "ui/kit/clm_colors.h"
#include "platform/fire_and_forget.h"
#include "ui/kit/haptics.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/network_image.h"
#include "ui/kit/pager.h"
#include "ui/kit/plain_label.h"
#include "ui/player/player_screen.h"
#include "ui/player/seek_bar.h"
#include "ui/widgets/clm_button.h"
#include "ui/player/play_tracks.h"

#include <QJsonArray>
#include <QtTest>

namespace {
// Rows shared by the layout tests. The column name has to stay "size", because QFETCH finds a
// column by the name of the variable it declares.
void addWindowSizes()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("900x600") << QSize(900, 600);
    QTest::newRow("1280x800") << QSize(1280, 800);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}
} // namespace

// QtTest runs the private slots as tests, with init() and cleanup() around each data row. The
// helpers above the slots section are plain methods, so they are not run on their own.
class NowPlayingTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // Turns null by itself when the page is deleted, which lets a test pop the page and then ask
    // whether it is really gone.
    QPointer<PlayerScreen> screen;

    // Needs the navigator that init() sets up. Queue first to open on a track, or open first to
    // see the empty state.
    void openScreen()
    {
        screen = PlayerScreen::open(f.nav.get());
        f.settle();
    }

    // The index is the queue entry's position, the same numbering the vertical pager uses for its
    // pages.
    QWidget *page(int index) const { return screen->queuePage(index); }

    // The result is null both when the page is absent and when it has no child of that type and
    // name. Tests that use the result at once rely on the page having been built.
    template<typename T>
    T *inPage(int index, const QString &name) const
    {
        QWidget *p = page(index);
        return p ? p->findChild<T *>(name) : nullptr;
    }

    // A double tap on the current cover at `fx` of its width.
    void doubleTapCover(double fx)
    {
        // Asking the pager for its page sends the taps to the cover of the current entry,
        // whichever index the test started from.
        auto *cover = inPage<QWidget>(screen->verticalPager()->currentPage(), "coverGestures");
        QVERIFY(cover);
        // The product is cut to a whole pixel: on a cover 100 wide and 100 high, 0.90 gives the
        // point 90,50.
        const QPoint at(int(cover->width() * fx), cover->height() / 2);
        // The fake clock does not move between the two press and release pairs, so both taps fall
        // within the double tap time.
        QTest::mousePress(cover, Qt::LeftButton, {}, at);
        QTest::mouseRelease(cover, Qt::LeftButton, {}, at);
        QTest::mousePress(cover, Qt::LeftButton, {}, at);
        QTest::mouseRelease(cover, Qt::LeftButton, {}, at);
    }

    // Builds a track in the JSON form the server sends: id 1 gives "Song 1" by "Band", 200 seconds
    // long. With playable false the audio_url key is left out altogether, not set to an empty
    // string.
    static QJsonObject trackMap(int id, bool playable = true)
    {
        QJsonObject m{{"id", id}, {"title", QString("Song %1").arg(id)}, {"artist_name", "Band"}, {"duration_sec", 200}};
        if (playable)
            m.insert("audio_url", QString("/media/audio/%1.mp3").arg(id));
        return m;
    }

private Q_SLOTS:
    // Counts and hooks outlive a single test, so one left over from an earlier test would
    // otherwise show up in the next one's comparisons.
    void init()
    {
        f.setUp();
        Haptics::resetCounts();
        PlayerScreen::hooks() = PlayerScreen::Hooks();
    }

    // Some hooks capture a test's local counters by reference. Dropping them here keeps a later
    // call from reaching into a stack frame that has ended.
    void cleanup()
    {
        f.tearDown();
        PlayerScreen::hooks() = PlayerScreen::Hooks();
    }

    void fmtDur_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0:00");
        QTest::newRow("65 s") << qint64(65000) << QStringLiteral("1:05");
        // 187999 ms is one millisecond short of 3:08, so this row shows that the part of a second
        // is cut off and not rounded.
        QTest::newRow("3:07") << qint64(187999) << QStringLiteral("3:07");
        // From one hour on the text gains a third field and the minutes take two digits: 75
        // minutes are 1:15:00, while 65 seconds stay 1:05.
        QTest::newRow("75 min") << qint64(75 * 60000) << QStringLiteral("1:15:00");
        QTest::newRow("1:02:03") << qint64(3723000) << QStringLiteral("1:02:03");
    }

    // The leading :: picks the free function under test. Without it the name would mean this slot
    // itself, which takes no argument.
    void fmtDur()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(::fmtDur(ms), text);
    }

    // The page is opened before there is a queue and is not opened again, so the second half shows
    // that it builds its pages when a queue arrives later.
    void nothingPlayingThenTheQueueShows()
    {
        openScreen();
        QVERIFY(screen->showsNothingPlaying());
        QVERIFY(screen->findChild<PlainLabel *>("nothingPlayingText")->isVisible());
        QVERIFY(screen->verticalPager()->count() == 0);

        // The second argument is the start index, so the player and the pager both begin at entry
        // 1, with a neighbour on either side.
        QVERIFY(f.playQueue({1, 2, 3}, 1));
        QVERIFY(!screen->showsNothingPlaying());
        QCOMPARE(screen->horizontalPage(), 1);
        QCOMPARE(screen->verticalPager()->count(), 3);
        QCOMPARE(screen->verticalPager()->currentPage(), 1);
        // The current page holds the controls; its neighbours a play button.
        QVERIFY(inPage<QWidget>(1, "seekBar")->isVisibleTo(page(1)));
        QVERIFY(!inPage<QWidget>(0, "seekBar")->isVisibleTo(page(0)));
        QVERIFY(inPage<QWidget>(0, "playEntryButton")->isVisibleTo(page(0)));
        auto *top = screen->findChild<QWidget *>("nowTopBar");
        QCOMPARE(top->findChild<PlainLabel *>()->text(), QStringLiteral("Test queue"));
        // The badge carries the length of the queue, three entries, and not the current position.
        QCOMPARE(top->findChild<ClmButton *>("queueButton")->badge(), std::optional<int>(3));
    }

    // The pager and the player follow each other, and the two directions must not feed back. A
    // swipe makes the player change entry with one haptic click; a change made by the player only
    // moves the pager.
    void swipingPlaysTheNeighbourAndOutsideMovesOnlyRealign()
    {
        QVERIFY(f.playQueue({1, 2, 3}));
        openScreen();
        Pager *pager = screen->verticalPager();
        QCOMPARE(pager->currentPage(), 0);
        // Swipe up on the cover.
        QWidget *cover = inPage<QWidget>(0, "coverGestures");
        // The drag is sent to the navigator, so the centre of the cover has to be expressed in the
        // navigator's coordinates. The negative y distance means upwards.
        const QPoint from = cover->mapTo(f.nav.get(), cover->rect().center());
        KitMouse::drag(f.nav.get(), *f.clock, from, QPoint(0, -pager->height() * 3 / 4), 12, 16);
        f.settle(400);
        // Loading the neighbour takes time after the pager has come to rest. Index 1 holds track
        // 2, so index and track are both checked.
        QVERIFY(f.until([&] { return f.player->currentIndex() == 1 && f.player->nowPlaying()->track.id == 2; }));
        QCOMPARE(pager->currentPage(), 1);
        QCOMPARE(Haptics::selectionClicks(), 1);

        // The player moves on by itself: the pager follows, without a haptic.
        const int sourcesBefore = int(f.engine->sources.size());
        QVERIFY(f.finish(f.player->playQueueIndex(2)));
        QCOMPARE(pager->currentPage(), 2);
        QCOMPARE(Haptics::selectionClicks(), 1);
        QCOMPARE(int(f.engine->sources.size()), sourcesBefore + 1); // one load: the player's own

        // At the last entry a swipe up finds no page.
        cover = inPage<QWidget>(2, "coverGestures");
        KitMouse::drag(f.nav.get(), *f.clock, cover->mapTo(f.nav.get(), cover->rect().center()),
                       QPoint(0, -pager->height() * 3 / 4), 12, 16);
        f.settle(400);
        // The page springs back to the last entry, and the click count stays at 1, so a swipe that
        // leads nowhere gives no haptic.
        QCOMPARE(pager->currentPage(), 2);
        QCOMPARE(f.player->currentIndex(), 2);
        QCOMPARE(Haptics::selectionClicks(), 1);
    }

    void aChannelGivesOnePage()
    {
        // The route has to be in place before startChannel() runs, since the title and the one
        // track of the page come from this answer.
        f.server->on("GET", "/api/channels/chill/now",
                     FakeResponse::json(QJsonObject{{"channel", QJsonObject{{"id", 4}, {"slug", "chill"}, {"name", "Chill Waves"}}},
                                                    {"track", trackMap(9)}}));
        QVERIFY(f.finish(f.player->startChannel("chill")));
        openScreen();
        QCOMPARE(screen->verticalPager()->count(), 1);
        QVERIFY(inPage<QWidget>(0, "seekBar")->isVisibleTo(page(0)));
        QCOMPARE(screen->findChild<QWidget *>("nowTopBar")->findChild<PlainLabel *>()->text(), QStringLiteral("Chill Waves"));
        // A channel has no queue length to show, so the badge is an empty optional and not a zero.
        QVERIFY(!screen->findChild<QWidget *>("nowTopBar")->findChild<ClmButton *>("queueButton")->badge());
    }

    void theSameTrackTwiceShowsControlsOnBothPages()
    {
        QVERIFY(f.playQueue({1, 2}));
        // The new entry goes in right after the current one: {1, 2} becomes {1, 1, 2}. Pages 0 and
        // 1 then hold the same track, and both get controls although only index 0 is current.
        f.player->enqueue(PlayerUiFixture::track(1));
        openScreen();
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{1, 1, 2}));
        QVERIFY(inPage<QWidget>(0, "seekBar")->isVisibleTo(page(0)));
        QVERIFY(inPage<QWidget>(1, "seekBar")->isVisibleTo(page(1)));
    }

    // Goes through the states of the bar in order: no known length, a known length, a held thumb,
    // and the release that sends the seek.
    void theSeekBarFollowsThePlayerAndSeeksOnRelease()
    {
        // The second argument is the track's length in seconds. Zero here, together with the
        // engine's missing duration below, leaves the bar with no length from either source.
        QVERIFY(f.finish(f.player->playQueue({PlayerUiFixture::track(1, 0)}, "q")));
        f.engine->setDuration(std::nullopt);
        openScreen();
        auto *bar = inPage<SeekBar>(0, "seekBar");
        QVERIFY(!bar->isActive());
        QCOMPARE(bar->leftLabel(), QStringLiteral("0:00"));
        QCOMPARE(bar->rightLabel(), QStringLiteral("0:00"));
        // Loading the track has left entries in the log, and the check below wants it empty apart
        // from what the click causes.
        f.engine->clearLog();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->trackRect().center().toPoint());
        f.settle();
        QVERIFY(f.engine->ops().isEmpty()); // no seek to an undefined place

        // 75 × 60000 is 4500000 ms, or 1:15:00. The labels are read without settling in between,
        // so the bar has to react to the engine's events directly.
        f.engine->setDuration(75 * 60000);
        f.engine->setPosition(65000);
        QVERIFY(bar->isActive());
        QCOMPARE(bar->leftLabel(), QStringLiteral("1:05"));
        QCOMPARE(bar->rightLabel(), QStringLiteral("1:15:00"));

        // Values belong to the track inside the bar, not to the whole widget, so the press and the
        // target are both worked out from the track's rectangle.
        const QRectF track = bar->trackRect();
        const QPoint half(int(track.left() + track.width() / 2), int(track.center().y()));
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(int(track.left() + 4), half.y()));
        QTest::mouseMove(bar, half);
        // dragValue() holds a value only while the thumb is held. Until the release, the left
        // label and valueMs() are taken from it and not from the player.
        QVERIFY(bar->dragValue());
        QCOMPARE(bar->leftLabel(), ::fmtDur(qint64(std::llround(*bar->dragValue()))));
        f.engine->setPosition(66000); // position events do not move a held thumb
        QCOMPARE(bar->valueMs(), qint64(std::llround(*bar->dragValue())));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, half);
        f.settle();
        // The log was cleared before the drag, so a single entry shows that pressing and moving
        // send nothing and that only the release seeks.
        QCOMPARE(f.engine->ops(), QStringList{"seek"});
        // The middle of the track stands for 2250000 ms. The mouse point was cut to a whole pixel,
        // so the result may be off by the time one pixel covers plus a millisecond; on a track 600
        // wide that is 7501 ms.
        QVERIFY(std::abs(f.engine->calls.first().value - 75 * 60000 / 2.0) < 75 * 60000 / track.width() + 1);
        QVERIFY(!bar->dragValue());
    }

    // The seek is still unanswered when the page goes away, and its answer arrives later. The code
    // that receives it must cope with a bar that no longer exists.
    void closingTheScreenWhileASeekIsPendingIsSafe()
    {
        QVERIFY(f.playQueue({1}));
        f.engine->setDuration(100000);
        openScreen();
        auto *bar = inPage<SeekBar>(0, "seekBar");
        // The outcome has to be scripted before the click, because the click starts the seek at
        // once, as the count of hanging calls shows.
        f.engine->script("seek", {FakeAudioEngine::Outcome::hang});
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->trackRect().center().toPoint());
        QCOMPARE(f.engine->hangingCalls(), 1);
        f.nav->pop();
        f.settle(400);
        QVERIFY(screen.isNull());
        // The order matters: the hanging seek is answered only after the check above has shown
        // that the page was deleted.
        f.engine->releaseHangs();
        f.settle();
    }

    // The label takes its text and colour from the player's rate: muted at 1.00×, accent at
    // another rate, with two decimals in both cases.
    void theSpeedLabelAndDialog()
    {
        QVERIFY(f.playQueue({1}));
        openScreen();
        auto *speed = inPage<ClmButton>(0, "speedButton");
        QCOMPARE(speed->text(), QStringLiteral("1.00×"));
        QCOMPARE(speed->color(), ClmColors::muted);
        // The rate is set on the player and not in the dialog, so the label has to follow the
        // player's own change.
        QVERIFY(f.finish(f.player->setPlaybackRate(1.25)));
        QCOMPARE(speed->text(), QStringLiteral("1.25×"));
        QCOMPARE(speed->color(), ClmColors::accent);

        QTest::mouseClick(speed, Qt::LeftButton);
        f.settle();
        auto *dialog = f.nav->findChild<ModalDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<PlainLabel *>("speedValue")->text(), QStringLiteral("1.25×"));
        // The chips are named after their shown text, so the object name includes the two decimals
        // and the × sign.
        QTest::mouseClick(dialog->findChild<ClmButton *>("speedChip-1.50×"), Qt::LeftButton);
        f.settle();
        QCOMPARE(f.player->rate(), 1.5); // live, while the dialog is open
        QCOMPARE(dialog->findChild<PlainLabel *>("speedValue")->text(), QStringLiteral("1.50×"));
        QTest::mouseClick(dialog->actionButton(0), Qt::LeftButton); // Reset
        f.settle(300);
        QCOMPARE(f.player->rate(), 1.0);
        // A dialog that has closed may still exist as an object for a while, so both a missing
        // dialog and one that is no longer open count as closed.
        QVERIFY(!f.nav->findChild<ModalDialog *>() || !f.nav->findChild<ModalDialog *>()->isOpen());
        QCOMPARE(speed->text(), QStringLiteral("1.00×"));
    }

    // The rows at 0.33 and 0.66 fix the borders: on a cover 100 wide they are x 33 and x 66, and
    // both belong to the middle, which toggles playback.
    void aDoubleTapActsByThirds_data()
    {
        QTest::addColumn<double>("fx");
        QTest::addColumn<QString>("action");
        QTest::newRow("left") << 0.10 << "previous";
        QTest::newRow("at a third") << 0.33 << "toggle";
        QTest::newRow("middle") << 0.50 << "toggle";
        QTest::newRow("at two thirds") << 0.66 << "toggle";
        QTest::newRow("right") << 0.90 << "next";
    }

    void aDoubleTapActsByThirds()
    {
        QFETCH(double, fx);
        QFETCH(QString, action);
        // Starting at the middle entry leaves room for next. With the position at ten seconds,
        // previous goes back within the same track, so it shows up as a seek and not as a change
        // of index.
        QVERIFY(f.playQueue({1, 2, 3}, 1));
        f.engine->setPosition(10000);
        openScreen();
        auto *cover = inPage<QWidget>(1, "coverGestures");
        // A width whose thirds fall on whole pixels (0.33 × 100 = 33).
        cover->resize(100, 100);
        // A seek logged earlier would satisfy the check for "previous" before the tap had done
        // anything.
        f.engine->clearLog();
        doubleTapCover(fx);
        f.settle();
        // Each action leaves a different trace: a seek in the engine's log, a move to index 2, or
        // a player that no longer wants to play.
        QVERIFY(f.until([&] {
            if (action == "previous")
                return f.engine->ops().contains("seek");
            if (action == "next")
                return f.player->currentIndex() == 2;
            return !f.player->wantPlaying();
        }));
        // The two taps count as one gesture, so there is one impact and not one per tap.
        QCOMPARE(Haptics::lightImpacts(), 1);
        f.settle(400); // no tap follows a double tap
        QVERIFY(!screen->coverOnly());
    }

    // A tap switches the lone cover on and the next tap switches it off. Either one takes effect
    // only when the time for a second tap has run out.
    void aTapShowsTheCoverAlone()
    {
        QVERIFY(f.playQueue({1, 2}));
        openScreen();
        auto *cover = inPage<QWidget>(0, "coverGestures");
        QTest::mouseClick(cover, Qt::LeftButton, {}, cover->rect().center());
        QVERIFY(!screen->coverOnly()); // it waits for a possible second tap
        // After 300 ms of fake time no second tap can follow, so the press counts as a single tap.
        f.clock->advance(300);
        QVERIFY(screen->coverOnly());
        QVERIFY(!screen->findChild<QWidget *>("nowTopBar")->isVisibleTo(screen));
        QVERIFY(!inPage<QWidget>(0, "seekBar")->isVisibleTo(page(0)));
        QVERIFY(!inPage<QWidget>(0, "trackTitle")->isVisibleTo(page(0)));
        QTest::mouseClick(cover, Qt::LeftButton, {}, cover->rect().center());
        f.clock->advance(300);
        QVERIFY(!screen->coverOnly());
    }

    void aLongPressOpensTheContextMenu()
    {
        int menus = 0;
        // Replacing the hook counts the requests for the menu without building the menu itself.
        PlayerScreen::hooks().openContextMenu = [&menus](PlayerScreen *) { ++menus; };
        QVERIFY(f.playQueue({1}));
        openScreen();
        auto *cover = inPage<QWidget>(0, "coverGestures");
        QTest::mousePress(cover, Qt::LeftButton, {}, cover->rect().center());
        // The time passes while the button is still down, so the long press fires before the
        // release.
        f.clock->advance(500);
        QTest::mouseRelease(cover, Qt::LeftButton, {}, cover->rect().center());
        // This is the wait that turns a click into a tap in aTapShowsTheCoverAlone(). If the
        // release counted as a tap as well, the cover would now stand alone.
        f.clock->advance(300);
        QCOMPARE(menus, 1);
        QVERIFY(!screen->coverOnly());
    }

    // Calls the pointer methods directly, without window events. Depth 2 is the home page with the
    // player on top, and depth 1 means that the player has closed.
    void twoFingersDraggingDownClose()
    {
        QVERIFY(f.playQueue({1}));
        openScreen();
        QCOMPARE(f.nav->depth(), 2);
        // Upwards never closes; one finger never counts.
        screen->pointerDown();
        screen->pointerMove(200);
        QCOMPARE(screen->dragSum(), 0.0);
        screen->pointerDown();
        screen->pointerMove(-100);
        screen->pointerMove(-100);
        QCOMPARE(f.nav->depth(), 2);
        // Releases without presses never push the count below zero.
        screen->pointerUp();
        screen->pointerUp();
        screen->pointerUp();
        // Two presses were followed by three releases. A count of -1 here would make the next two
        // presses add up to only one finger, and the gesture below would not start.
        QCOMPARE(screen->pointerCount(), 0);
        screen->pointerDown();
        screen->pointerDown();
        // Distances add up over several moves: 46 keeps the page open and the next 46 makes 92.
        // The 200 dragged upwards before must not carry over, or the sum would stay below the
        // limit.
        screen->pointerMove(46);
        QCOMPARE(f.nav->depth(), 2);
        screen->pointerMove(46); // 92 > 90
        QCOMPARE(f.nav->depth(), 1);
    }

    // The same gesture as above, this time as touch events delivered to the native window, which
    // the page has to turn into its own pointer count and distance.
    void twoTouchPointsOnTheWindowClose()
    {
        QVERIFY(f.playQueue({1}));
        openScreen();
        QWindow *window = f.nav->windowHandle();
        QVERIFY(window);
        QPointingDevice *device = QTest::createTouchDevice();
        // The temporary sequence sends its event when it is destroyed at the end of the statement,
        // so both points arrive together in one event.
        QTest::touchEvent(window, device).press(0, QPoint(400, 300)).press(1, QPoint(500, 300));
        QTest::touchEvent(window, device).move(0, QPoint(400, 320)).move(1, QPoint(500, 320));
        QCOMPARE(screen->pointerCount(), 2);
        // The movements of both fingers are added: 20 each make 40. The next move adds 30 each and
        // brings the sum to 100.
        QCOMPARE(screen->dragSum(), 40.0);
        QCOMPARE(f.nav->depth(), 2);
        QTest::touchEvent(window, device).move(0, QPoint(400, 350)).move(1, QPoint(500, 350));
        QCOMPARE(f.nav->depth(), 1); // 100 > 90
        // Ends the touch even though the page has closed, so that Qt does not keep two points
        // pressed on the window.
        QTest::touchEvent(window, device).release(0, QPoint(400, 350)).release(1, QPoint(500, 350));
    }

    void ecoModeThinsTheScreenOut()
    {
        int visualizers = 0;
        // Stands in for the real visualizer and counts how often one is requested. The tempo is
        // stored as a property so that the test can read back what the page passed in.
        PlayerScreen::hooks().beatVisualizer = [&visualizers](PlayerScreen *, double bpm, qint64) {
            ++visualizers;
            auto *v = new QWidget();
            v->setObjectName(QStringLiteral("visualizer"));
            v->setProperty("bpm", bpm);
            return v;
        };
        // Only this track gets a cover and a tempo. The second keeps the fixture's values, so page
        // 1 has to find something else to show.
        Track t = PlayerUiFixture::track(1);
        t.coverUrl = QStringLiteral("/media/covers/1.png");
        t.bpmEstimate = 96;
        QVERIFY(f.finish(f.player->playQueue({t, PlayerUiFixture::track(2)}, "q")));
        openScreen();
        auto *backdrop = screen->findChild<NetworkImage *>("backdrop");
        QVERIFY(backdrop->isVisibleTo(screen));
        // The track carries a path alone, and the page puts the server's base address in front of
        // it.
        QCOMPARE(backdrop->url(), f.server->baseUrl() + "/media/covers/1.png");
        // The queue has two pages but only one visualizer was requested, and the next check finds
        // it on the current page.
        QCOMPARE(visualizers, 1);
        QCOMPARE(page(0)->findChild<QWidget *>("visualizer")->property("bpm").toDouble(), 96.0);
        QVERIFY(!screen->findChild<QWidget *>("carbonBanner")->isVisibleTo(screen));
        // The track without a cover shows the current cover.
        QCOMPARE(inPage<NetworkImage>(1, "coverImage")->url(), f.server->baseUrl() + "/media/covers/1.png");

        // Eco mode is switched on while the page is open, so widgets that already exist have to
        // hide or change without a new page.
        QVERIFY(f.finish(f.eco->setEnabled(true)));
        f.settle();
        QVERIFY(!backdrop->isVisibleTo(screen));
        QVERIFY(screen->findChild<QWidget *>("carbonBanner")->isVisibleTo(screen));
        QCOMPARE(screen->findChild<QWidget *>("carbonBanner")->findChild<PlainLabel *>()->text(), QStringLiteral("Carbon Saved · 0 mg CO₂e"));
        QVERIFY(!inPage<QWidget>(0, "visualizerSlot")->isVisibleTo(page(0)));
        // In eco mode a page without a cover shows a plain box.
        QCOMPARE(inPage<NetworkImage>(1, "coverImage")->url(), QString());
    }

    // The risk badge shows for high risk that is pending. High risk without a status gets none,
    // and neither does low risk that is pending.
    void moderationBadges_data()
    {
        QTest::addColumn<bool>("ai");
        QTest::addColumn<QString>("risk");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("aiBadge");
        QTest::addColumn<bool>("riskBadge");
        QTest::newRow("plain") << false << "" << "" << false << false;
        QTest::newRow("ai") << true << "" << "" << true << false;
        QTest::newRow("high, pending") << false << "high" << "pending" << false << true;
        QTest::newRow("medium, approved") << false << "medium" << "approved" << false << false;
        QTest::newRow("high without status") << true << "high" << "" << true << false;
        QTest::newRow("low, pending") << false << "low" << "pending" << false << false;
    }

    void moderationBadges()
    {
        QFETCH(bool, ai);
        QFETCH(QString, risk);
        QFETCH(QString, status);
        QFETCH(bool, aiBadge);
        QFETCH(bool, riskBadge);
        Track t = PlayerUiFixture::track(1);
        // An empty string or false in the table leaves the field as the fixture made it, which
        // keeps an unset value apart from a set one.
        if (ai)
            t.isAiGenerated = true;
        if (!risk.isEmpty())
            t.moderationRisk = risk;
        if (!status.isEmpty())
            t.moderationStatus = status;
        QVERIFY(f.finish(f.player->playQueue({t}, "q")));
        openScreen();
        // Badges that do not apply are not created at all, so the comparison is with null and not
        // with visibility. The row around them is absent too when it would be empty.
        QCOMPARE(page(0)->findChild<QWidget *>("aiBadge") != nullptr, aiBadge);
        QCOMPARE(page(0)->findChild<QWidget *>("riskBadge") != nullptr, riskBadge);
        QCOMPARE(page(0)->findChild<QWidget *>("badges") != nullptr, aiBadge || riskBadge);
    }

    void aFailingLoadShowsThePlayersErrorInASnackBar()
    {
        // The rule decides the outcome by source, and this one fails whichever source is asked
        // for, so a further attempt would not succeed either.
        f.engine->sourceRule = [](const AudioSource &) { return FakeAudioEngine::Outcome::fail; };
        f.engine->failureMessage = QStringLiteral("no route to the stream");
        auto *caller = new QWidget();
        caller->setObjectName(QStringLiteral("searchResults"));
        fireAndForget(f.nav->push(caller));
        f.settle();
        QJsonArray maps{trackMap(1), trackMap(2)};
        // The runner holds the running task, so the test can look at the page while the load is
        // under way and wait for its end afterwards.
        TaskRunner<void> run(playTrackMaps(caller, JsonValue::fromJsonValue(maps).toArray(), QStringLiteral("Search")));
        QVERIFY(qobject_cast<PlayerScreen *>(f.nav->currentPage())); // pushed before the load finished
        QVERIFY(f.until([&] { return run.finished(); }));
        QVERIFY(f.player->error());
        // The player's error text is the one source for both places: the snack bar and the banner
        // have to show exactly the same words.
        QCOMPARE(f.snack(), *f.player->error());
        auto *player = qobject_cast<PlayerScreen *>(f.nav->currentPage());
        QVERIFY(player->errorBannerShown());
        QCOMPARE(player->errorBannerText(), *f.player->error());
        QCOMPARE(f.player->queueLabel(), QStringLiteral("Search"));
    }

    // Playback starts at entry 0 and entry 1 fails. The error has to go when entry 1 is tried
    // again and also when the player moves past it to entry 2.
    void aLaterLoadThatWorksClearsTheErrorBanner_data()
    {
        QTest::addColumn<int>("retryIndex");
        QTest::newRow("the same entry again") << 1;
        QTest::newRow("the next entry") << 2;
    }

    void aLaterLoadThatWorksClearsTheErrorBanner()
    {
        QFETCH(int, retryIndex);
        QVERIFY(f.playQueue({1, 2, 3}));
        openScreen();
        QVERIFY(!screen->errorBannerShown());
        f.engine->sourceRule = [](const AudioSource &) { return FakeAudioEngine::Outcome::fail; };
        f.engine->failureMessage = QStringLiteral("stream refused");
        // A load that fails still finishes its task, so the call succeeds here and the failure has
        // to be read from error().
        QVERIFY(f.finish(f.player->playQueueIndex(1)));
        f.settle();
        QVERIFY(f.player->error());
        QVERIFY(screen->errorBannerShown());
        QCOMPARE(screen->errorBannerText(), *f.player->error());
        // The player may put words of its own around the engine's message, so the check is for
        // containment and not for equality.
        QVERIFY(screen->errorBannerText().contains(QStringLiteral("stream refused")));

        // Without a rule the fake engine accepts sources again, so the next load succeeds.
        f.engine->sourceRule = nullptr;
        QVERIFY(f.finish(f.player->playQueueIndex(retryIndex)));
        f.settle();
        QCOMPARE(f.player->currentIndex(), retryIndex);
        QVERIFY(!f.player->error());
        QVERIFY(!screen->errorBannerShown());
        QCOMPARE(screen->errorBannerText(), QString());
        QVERIFY(f.player->wantPlaying());
    }

    void theErrorBannerSitsBelowTheTopBar_data() { addWindowSizes(); }

    void theErrorBannerSitsBelowTheTopBar()
    {
        QFETCH(QSize, size);
        QVERIFY(f.playQueue({1, 2}));
        openScreen();
        // The size changes and the layout settles before the error occurs, so the banner is placed
        // in a window that already has its final size.
        screen->window()->resize(size);
        f.settle();
        f.engine->sourceRule = [](const AudioSource &) { return FakeAudioEngine::Outcome::fail; };
        f.engine->failureMessage = QStringLiteral("stream refused");
        QVERIFY(f.finish(f.player->playQueueIndex(1)));
        f.settle();
        QVERIFY(screen->errorBannerShown());
        auto *banner = screen->findChild<QWidget *>(QStringLiteral("errorBanner"));
        auto *bar = screen->findChild<QWidget *>(QStringLiteral("nowTopBar"));
        QVERIFY(banner && bar);
        QVERIFY(bar->isVisibleTo(screen));
        // The bar and the banner may have different parents, so both rectangles are mapped into
        // the screen before they are compared.
        const QRect barRect(bar->mapTo(screen, QPoint(0, 0)), bar->size());
        const QRect bannerRect(banner->mapTo(screen, QPoint(0, 0)), banner->size());
        // QRect::bottom() is the last row inside the rectangle, so the first free row is one
        // further: a bar 56 high at the top ends at 55, and the banner may start at 56.
        QVERIFY2(bannerRect.top() >= barRect.bottom() + 1,
                 qPrintable(QStringLiteral("banner top %1, bar bottom %2").arg(bannerRect.top()).arg(barRect.bottom())));
        QVERIFY(!bannerRect.intersects(barRect));
        QVERIFY(screen->rect().contains(bannerRect));
    }

    void aScrimLiesUnderTheTitleAndTheTopBar_data() { addWindowSizes(); }

    void aScrimLiesUnderTheTitleAndTheTopBar()
    {
        QFETCH(QSize, size);
        QVERIFY(f.playQueue({1, 2}));
        openScreen();
        screen->window()->resize(size);
        f.settle();
        auto *scrim = screen->findChild<QWidget *>(QStringLiteral("backdropScrim"));
        auto *pager = screen->findChild<QWidget *>(QStringLiteral("horizontalPager"));
        auto *bar = screen->findChild<QWidget *>(QStringLiteral("nowTopBar"));
        auto *title = inPage<QWidget>(screen->verticalPager()->currentPage(), QStringLiteral("trackTitle"));
        QVERIFY(scrim && pager && bar && title);
        QVERIFY(scrim->isVisibleTo(screen));
        // Above the cover backdrop, below the pages with the text.
        QCOMPARE(scrim->parentWidget(), pager->parentWidget());
        // Sibling widgets are painted in the order of this list, so a higher index lies on top.
        // This only works because both share a parent, which the line above checks.
        const QObjectList order = scrim->parentWidget()->children();
        // The pages hold cover images of the same type. Searching direct children alone keeps one
        // of those from being taken for the backdrop.
        auto *backdrop = scrim->parentWidget()->findChild<NetworkImage *>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(backdrop);
        QVERIFY(order.indexOf(backdrop) < order.indexOf(scrim));
        QVERIFY(order.indexOf(scrim) < order.indexOf(pager));
        // The veil covers the top bar and the title, so it must let mouse events through to what
        // lies around it.
        QVERIFY(scrim->testAttribute(Qt::WA_TransparentForMouseEvents));

        const QRect scrimRect(scrim->mapTo(screen, QPoint(0, 0)), scrim->size());
        const QRect titleRect(title->mapTo(screen, QPoint(0, 0)), title->size());
        const QRect barRect(bar->mapTo(screen, QPoint(0, 0)), bar->size());
        QVERIFY(scrimRect.contains(titleRect));
        QVERIFY(scrimRect.contains(barRect));

        // The veil is dense enough where the text is, in the page colour.
        QImage image(scrim->size(), QImage::Format_ARGB32_Premultiplied);
        // Starting from full transparency means that the alpha read back below comes from the veil
        // alone.
        image.fill(Qt::transparent);
        // The flags leave out the window background, which would otherwise fill the image and hide
        // how dense the veil is.
        scrim->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        for (const QPoint at : {titleRect.center() - scrimRect.topLeft(), barRect.center() - scrimRect.topLeft()}) {
            const QColor c = image.pixelColor(at);
            QVERIFY2(c.alphaF() >= 0.4, qPrintable(QStringLiteral("alpha %1 at %2,%3").arg(c.alphaF()).arg(at.x()).arg(at.y())));
            const QColor bg = ClmColors::bg;
            // The image stores colours multiplied by alpha, so some precision is lost on reading.
            // At alpha 0.4, or 102 of 255, one stored step is 2.5 levels of colour, which a
            // tolerance of 4 covers.
            QVERIFY(qAbs(c.red() - bg.red()) <= 4 && qAbs(c.green() - bg.green()) <= 4 && qAbs(c.blue() - bg.blue()) <= 4);
        }
    }

    void aFailedLoadShowsPausedWithTheFailedTracksDuration_data()
    {
        QTest::addColumn<qint64>("failedSec");
        QTest::addColumn<QString>("shown");
        QTest::newRow("unknown duration") << qint64(0) << QStringLiteral("0:00");
        QTest::newRow("known duration") << qint64(250) << QStringLiteral("4:10");
    }

    // The first track plays with a length of 3:00 and the second fails to load. The second page
    // must not keep the first track's length or its pause sign.
    void aFailedLoadShowsPausedWithTheFailedTracksDuration()
    {
        QFETCH(qint64, failedSec);
        QFETCH(QString, shown);
        QVERIFY(f.finish(f.player->playQueue({PlayerUiFixture::track(1, 180), PlayerUiFixture::track(2, failedSec)}, "q")));
        openScreen();
        QCOMPARE(f.engine->durationMs(), std::optional<qint64>(180000));
        QCOMPARE(inPage<SeekBar>(0, "seekBar")->rightLabel(), QStringLiteral("3:00"));
        QCOMPARE(inPage<ClmButton>(0, "playPauseButton")->glyph(), std::optional<Icons::Name>(Icons::Pause));

        f.engine->sourceRule = [](const AudioSource &) { return FakeAudioEngine::Outcome::fail; };
        QVERIFY(f.finish(f.player->playQueueIndex(1)));
        f.settle();
        QVERIFY(f.player->error());
        QCOMPARE(f.player->nowPlaying()->track.id, qint64(2));
        QVERIFY(!f.player->wantPlaying());
        QVERIFY(!f.player->playing());
        // The engine gives no length for a failed load, so effectiveDuration() falls back to the
        // track's own: 250 seconds become 250000 ms and show as 4:10.
        QCOMPARE(f.player->duration(), std::optional<qint64>());
        QCOMPARE(f.player->effectiveDuration(), failedSec * 1000);
        QCOMPARE(screen->verticalPager()->currentPage(), 1);
        auto *bar = inPage<SeekBar>(1, "seekBar");
        QVERIFY(bar->isVisibleTo(page(1)));
        QCOMPARE(bar->rightLabel(), shown);
        // Without a length there is no place to seek to, so the bar is active only in the row with
        // 250 seconds.
        QCOMPARE(bar->isActive(), failedSec > 0);
        auto *play = inPage<ClmButton>(1, "playPauseButton");
        QCOMPARE(play->glyph(), std::optional<Icons::Name>(Icons::Play));
        QCOMPARE(play->toolTip(), QStringLiteral("Play"));
    }

    // The page that started playback is gone when the load fails. The task still has to end, and
    // its message must not appear on the home page.
    void closingTheCallerWhileTheLoadIsPendingIsSafe()
    {
        f.engine->script("setSource", {FakeAudioEngine::Outcome::hang});
        auto *caller = new QWidget();
        fireAndForget(f.nav->push(caller));
        f.settle();
        QJsonArray maps{trackMap(1)};
        TaskRunner<void> run(playTrackMaps(caller, JsonValue::fromJsonValue(maps).toArray(), QStringLiteral("Album")));
        // Waits until the load has really reached the engine. Leaving earlier would test a load
        // that had not begun.
        QVERIFY(f.until([&] { return f.engine->hangingCalls() == 1; }));
        // Both pages go while the load waits; then the load fails.
        f.nav->popToHome();
        f.settle(400);
        f.engine->releaseHangs(false);
        // The limit of 100 rounds lets a task that does not end fail at the check below, where an
        // open loop would hang the test run.
        for (int i = 0; i < 100 && !run.finished(); ++i) {
            f.settle(200);
            run.wait(10);
        }
        QVERIFY(run.finished());
        QCOMPARE(f.snack(), QString());
    }
};

// Supplies main() with a Qt application. The moc file is included because the Q_OBJECT class is
// declared in a source file and not in a header.
QTEST_MAIN(NowPlayingTest)
#include "test_now_playing.moc"
