/*
 * Checks that open player screens take a new palette, language and eco mode without being rebuilt.
 * The tests build a screen on the fixture's navigator, hold its parts through QPointers, make the
 * switch and then compare the same parts with the new colours and texts. A QPointer turns null
 * when its object is destroyed, so a part that was recreated shows up as a failure even if its
 * replacement looks right. Binding a palette changes shared static colours, while widgets pick
 * them up at Restyle::announce(), so the announcement has to come last.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/modal_dialog.h"
#include "ui/kit/network_image.h"
#include "ui/kit/pager.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/painting.h"
#include "ui/kit/restyle.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/badge_pill.h"
#include "ui/player/mini_player.h"
#include "ui/player/player_screen.h"
#include "ui/player/queue_model.h"
#include "ui/player/queue_row_painter.h"
#include "ui/player/queue_screen.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/player_style.h"

#include <QScrollBar>
#include <QtTest>

// A language, palette and eco switch as the app root makes it: the colours
// and the language are bound, eco mode flips, then the change is announced.
// The listening screens take it where they stand.
class PlayerRestyleTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;

    // Reads the ink from the label's palette rather than from pixels, so it works for labels that
    // are not on screen.
    static QColor inkOf(const QWidget *label) { return label->palette().color(QPalette::WindowText); }

    // The announcement follows the three changes because listeners read the colours, language and
    // eco state as they stand at that moment. Settling afterwards lets the resulting updates
    // finish before a test looks at the widgets.
    void switchEverything()
    {
        ClmColors::bind(QStringLiteral("dark"));
        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("zh"))));
        QVERIFY(f.finish(f.eco->setEnabled(true)));
        Restyle::announce();
        f.settle();
    }

private Q_SLOTS:
    void init()
    {
        // The palette and the screen hooks are static and outlive a test. The bright palette is
        // bound before the fixture is set up, so widgets start from known colours that differ from
        // the ones switched to later.
        ClmColors::bind(QStringLiteral("bright"));
        f.setUp();
        PlayerScreen::hooks() = PlayerScreen::Hooks();
    }

    void cleanup()
    {
        f.tearDown();
        // A hook may hold a reference to a local variable of the test that has just ended, so it
        // must be dropped here.
        PlayerScreen::hooks() = PlayerScreen::Hooks();
        ClmColors::bind(QStringLiteral("bright"));
    }

    void theNowPlayingScreenStaysWhereItIsAndTakesTheNewLook()
    {
        // Counts how often the screen asks for a moving cover. The hook has to be in place before
        // the screen opens, since the pages fetch their covers through it; the plain named widget
        // stands for the cover so that findChild can locate it.
        int movingCovers = 0;
        PlayerScreen::hooks().parallaxCover = [&movingCovers](QString, qreal, qreal) {
            ++movingCovers;
            auto *w = new QWidget();
            w->setObjectName(QStringLiteral("movingCover"));
            return w;
        };
        QList<Track> queue = PlayerUiFixture::tracks({1, 2, 3});
        // Entry 1 carries the flag, so the page fetched below as queuePage(1) has a badge to
        // relabel.
        queue[1].isAiGenerated = true;
        QVERIFY(f.finish(f.player->playQueue(queue, QStringLiteral("q"), false, 1)));
        QPointer<PlayerScreen> screen = PlayerScreen::open(f.nav.get());
        f.settle();
        QPointer<QWidget> page = screen->queuePage(1);
        QVERIFY(page);
        QPointer<ClmButton> artist = page->findChild<ClmButton *>("artistLink");
        QPointer<PlainLabel> title = page->findChild<PlainLabel *>("trackTitle");
        QPointer<QWidget> badge = page->findChild<QWidget *>("aiBadge");
        QPointer<ClmButton> play = page->findChild<ClmButton *>("playPauseButton");
        QPointer<QWidget> seekBar = page->findChild<QWidget *>("seekBar");
        QPointer<NetworkImage> still = page->findChild<NetworkImage *>("coverImage");
        QPointer<QWidget> moving = page->findChild<QWidget *>("movingCover");
        QPointer<ClmButton> queueButton = screen->findChild<QWidget *>("nowTopBar")->findChild<ClmButton *>("queueButton");
        QVERIFY(artist && title && badge && play && seekBar && still && moving && queueButton);
        // The badge is looked up by name as a plain QWidget, so this unchecked cast relies on
        // "aiBadge" being a BadgePill.
        QCOMPARE(static_cast<BadgePill *>(badge.data())->text(), AppStrings(QStringLiteral("en")).t(QStringLiteral("player.ai_generated")));
        // isVisibleTo(page) asks whether the widget would show if the page did, so the answer does
        // not depend on the page being on screen.
        QVERIFY(moving->isVisibleTo(page));
        QVERIFY(!still->isVisibleTo(page));
        // A copy by value: ClmColors::accent itself changes with the next bind.
        const QColor oldAccent = ClmColors::accent;
        QCOMPARE(artist->color(), oldAccent);
        QCOMPARE(queueButton->toolTip(), AppStrings(QStringLiteral("en")).t(QStringLiteral("player.queue")));

        // The speed dialog stays open across the switch.
        QTest::mouseClick(page->findChild<ClmButton *>("speedButton"), Qt::LeftButton);
        f.settle();
        QPointer<ModalDialog> dialog = f.nav->findChild<ModalDialog *>();
        QVERIFY(dialog && dialog->isOpen());
        QPointer<PlainLabel> speedValue = dialog->findChild<PlainLabel *>("speedValue");
        // The user looks at the lyrics page.
        screen->showLyricsPage();
        f.settle(400);
        QCOMPARE(screen->horizontalPage(), 2);
        QCOMPARE(screen->verticalPager()->currentPage(), 1);
        // Taken once the pages have settled. The number depends on how many pages were built, so
        // later checks compare against it instead of a fixed count.
        const int coversBefore = movingCovers;
        const int depth = f.nav->depth(); // home, the player screen, the dialog

        switchEverything();
        // If both palettes had the same accent, the colour checks below would pass on widgets that
        // were not restyled.
        QVERIFY(ClmColors::accent != oldAccent);
        const AppStrings zh(QStringLiteral("zh"));

        // Nothing was made again: the same screen, pages and parts, in place.
        QVERIFY(screen && page && artist && title && badge && play && seekBar && still && moving && queueButton);
        QCOMPARE(f.nav->depth(), depth);
        QCOMPARE(screen->horizontalPage(), 2);
        QCOMPARE(screen->verticalPager()->currentPage(), 1);
        // The QPointer shows that the old page still exists; this shows that the screen still uses
        // it for entry 1.
        QCOMPARE(screen->queuePage(1), page.data());
        QCOMPARE(movingCovers, coversBefore);
        QVERIFY(dialog && dialog->isOpen() && speedValue);

        // Relabelled.
        QCOMPARE(queueButton->toolTip(), zh.t(QStringLiteral("player.queue")));
        // Rules out a Chinese text that merely equals the English one, which would hide a missing
        // relabel.
        QVERIFY(queueButton->toolTip() != AppStrings(QStringLiteral("en")).t(QStringLiteral("player.queue")));
        // The button's text depends on the playback state as well as the language, so the expected
        // text is chosen from the player.
        QCOMPARE(play->toolTip(), f.player->wantPlaying() ? zh.pause() : zh.play());
        QCOMPARE(static_cast<BadgePill *>(badge.data())->text(), zh.t(QStringLiteral("player.ai_generated")));
        // Recoloured.
        QCOMPARE(artist->color(), ClmColors::accent);
        QCOMPARE(play->fill(), ClmColors::accent);
        QCOMPARE(inkOf(title), PlayerStyle::overBackdrop(1.0));
        QCOMPARE(inkOf(speedValue), ClmColors::accent);
        // The expected ink depends on the surface under it: lightness runs from 0 to 255, so an
        // elevated colour of lightness 40 calls for white and one of 200 for the normal
        // foreground.
        QCOMPARE(inkOf(dialog->findChild<PlainLabel *>("dialogTitle")),
                 ClmColors::elevated.lightness() < 128 ? QColor(Qt::white) : ClmColors::fg);
        // Eco mode: the still cover instead of the moving one, the carbon line.
        QVERIFY(!moving->isVisibleTo(page));
        QVERIFY(still->isVisibleTo(page));
        // isHidden() looks at the banner's own flag, which holds even while the lyrics page is the
        // one in view.
        QVERIFY(!screen->findChild<QWidget *>("carbonBanner")->isHidden()); // on the now-playing page
        QVERIFY(!screen->findChild<NetworkImage *>("backdrop")->isVisibleTo(screen));

        // Back out of eco mode: the same moving cover shows again.
        QVERIFY(f.finish(f.eco->setEnabled(false)));
        Restyle::announce();
        f.settle();
        QVERIFY(moving && moving->isVisibleTo(page));
        // An unchanged count means the moving cover was kept hidden during eco mode and shown
        // again, not fetched a second time.
        QCOMPARE(movingCovers, coversBefore);

        // A palette and language switch alone: only the announcement tells.
        ClmColors::bind(QStringLiteral("holiday"));
        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("fr"))));
        // The link still has the old accent although palette and language have changed, so the
        // match after the announcement is the announcement's doing.
        QVERIFY(artist->color() != ClmColors::accent);
        Restyle::announce();
        f.settle();
        QCOMPARE(artist->color(), ClmColors::accent);
        QCOMPARE(queueButton->toolTip(), AppStrings(QStringLiteral("fr")).t(QStringLiteral("player.queue")));
        QCOMPARE(inkOf(speedValue), ClmColors::accent);
        QCOMPARE(screen->queuePage(1), page.data());
    }

    void theQueueEditorKeepsItsRowsAndScrollPosition()
    {
        QList<qint64> ids;
        for (qint64 id = 1; id <= 40; ++id)
            ids.append(id);
        QVERIFY(f.playQueue(ids, 12));
        QPointer<QueueScreen> screen = new QueueScreen();
        fireAndForget(f.nav->push(screen));
        f.settle();
        QPointer<VirtualList> list = screen->list();
        QPointer<QueueModel> model = screen->model();
        QScrollBar *bar = list->verticalScrollBar();
        // A scroll bar clamps its value to its maximum, so the 40 rows must reach beyond 600 for
        // the position to be kept exactly.
        QVERIFY(bar->maximum() > 600);
        bar->setValue(600);
        const int resets = model->resets();
        // The colour painted in a row's circle (rows 10 and 12 are on screen).
        auto circle = [&](int row) {
            // Samples what was really painted. The point lies 12 pixels below the circle's centre,
            // clear of the number drawn in the middle.
            const QImage image = list->viewport()->grab().toImage();
            return image.pixelColor(QueueRowPainter::layout(list->rowRect(row)).circle.center() + QPoint(0, 12));
        };
        // Evaluated at each call, so it gives the handle colour of the palette bound at that time,
        // in the #AARRGGBB form a style sheet can contain.
        auto scrollBarInk = [&]() { return Painting::withAlpha(ClmColors::muted, 0.45).name(QColor::HexArgb); };
        QCOMPARE(circle(12), ClmColors::accent);
        QCOMPARE(circle(10), ClmColors::elevated);

        switchEverything();

        QVERIFY(screen && list && model);
        QCOMPARE(f.nav->currentPage(), screen.data());
        QCOMPARE(screen->list(), list.data());
        QCOMPARE(model->rowCount(), 40);
        // Equal counts mean the rows were repainted without the model being read anew, which could
        // have lost the scroll position.
        QCOMPARE(model->resets(), resets);
        QCOMPARE(bar->value(), 600);
        QCOMPARE(circle(12), ClmColors::accent);
        QCOMPARE(circle(10), ClmColors::elevated);
        QVERIFY(bar->styleSheet().contains(scrollBarInk()));
        QCOMPARE(screen->crossfadeButton()->color(), ClmColors::accent);

        // A palette switch alone: only the announcement tells.
        ClmColors::bind(QStringLiteral("holiday"));
        // A style sheet is fixed text with the colour written into it, so it keeps the old ink
        // until it is built again.
        QVERIFY(!bar->styleSheet().contains(scrollBarInk()));
        Restyle::announce();
        f.settle();
        QVERIFY(bar->styleSheet().contains(scrollBarInk()));
        QCOMPARE(circle(12), ClmColors::accent);
        QCOMPARE(screen->list(), list.data());
        QCOMPARE(bar->value(), 600);

        // The marker still follows the player in place.
        QVERIFY(f.finish(f.player->playQueueIndex(10, false)));
        // The current entry went from 12 to 10 with both rows in view, so the two circles swap
        // colours while the list stays at 600.
        QCOMPARE(circle(10), ClmColors::accent);
        QCOMPARE(circle(12), ClmColors::elevated);
        QCOMPARE(model->resets(), resets);
        QCOMPARE(bar->value(), 600);
    }

    void theMiniPlayerTakesTheNewLookInPlace()
    {
        QVERIFY(f.playQueue({1, 2}));
        QPointer<MiniPlayer> mini = new MiniPlayer(f.nav.get(), f.nav->currentPage());
        mini->setGeometry(0, 680, 1280, 106);
        f.settle();
        QPointer<QWidget> bar = mini->cloudBar();
        QPointer<ClmButton> queue = mini->findChild<ClmButton *>("miniQueue");
        QPointer<ClmButton> play = mini->findChild<ClmButton *>("miniPlayPause");
        QPointer<PlainLabel> title = mini->findChild<PlainLabel *>("miniTitle");
        QVERIFY(bar && queue && play && title);
        // Eco mode is still off here, which makes the leaf's appearance after the switch
        // meaningful.
        QVERIFY(!mini->findChild<QWidget *>("ecoLeaf")->isVisibleTo(mini));

        switchEverything();

        QVERIFY(mini && bar && queue && play && title);
        QCOMPARE(mini->cloudBar(), bar.data());
        QCOMPARE(queue->toolTip(), AppStrings(QStringLiteral("zh")).t(QStringLiteral("player.queue")));
        QCOMPARE(play->fill(), ClmColors::accent);
        QCOMPARE(inkOf(title), ClmColors::fg);
        QVERIFY(mini->findChild<QWidget *>("ecoLeaf")->isVisibleTo(mini));
        // The pulse is an animation, and eco mode must leave it stopped.
        QVERIFY(!mini->pulseRunning());

        ClmColors::bind(QStringLiteral("holiday"));
        Restyle::announce();
        f.settle();
        QCOMPARE(play->fill(), ClmColors::accent);
        QCOMPARE(mini->cloudBar(), bar.data());
        // Removed before cleanup() takes the fixture down. Deleting a child widget also detaches
        // it from its parent, so the parent does not delete it again.
        delete mini;
    }
};

// The class with Q_OBJECT lives in a .cpp file, so its generated moc code has to be included after
// it.
QTEST_MAIN(PlayerRestyleTest)
#include "test_player_restyle.moc"
