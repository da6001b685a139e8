/*
 * Puts a mini player on the navigator's current page, starts cloud or local playback through the
 * fixture, and checks what the bar shows and what its gestures and buttons do. Input goes in as
 * mouse events, and results are read from the bar, the players, the fake engine's log, the fake
 * server's request counts and the navigator's page stack. Tests build the bar first and then start
 * playback, so they also cover its reaction to changes. Time-based behaviour runs on the fixture's
 * clock, while replies and queued work need waiting or settling before a check.
 */
#include "../kit/kit_mouse.h"
#include "../player_ui_fixture.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/backdrop_blur.h"
#include "ui/kit/haptics.h"
#include "ui/kit/network_image.h"
#include "ui/kit/plain_label.h"
#include "ui/player/player_screen.h"
#include "ui/player/queue_screen.h"
#include "ui/widgets/clm_button.h"
#include "ui/player/mini_player.h"

#include <QtTest>

using Face = MiniPlayer::Face;

class MiniPlayerTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // One test deletes the bar halfway through. The pointer is null from then on, so the delete in
    // cleanup does no harm.
    QPointer<MiniPlayer> mini;

    // Call this before child() or barPoint(), which both dereference mini. Nothing plays yet, so
    // the bar starts without a face.
    void makeMini()
    {
        mini = new MiniPlayer(f.nav.get(), f.nav->currentPage());
        mini->setGeometry(0, 680, 1280, 106);
        f.settle();
    }

    // fx is a fraction of the bar's width, so 0.3 is 30% from its left edge. The result is in
    // navigator coordinates because the mouse helpers send their events there.
    QPoint barPoint(double fx) const
    {
        QWidget *bar = mini->cloudBar();
        // A point on the bar's texts (not a button), mapped to the navigator.
        return bar->mapTo(f.nav.get(), QPoint(int(bar->width() * fx), 24));
    }

    template<typename T>
    T *child(const QString &name) const
    {
        return mini->findChild<T *>(name);
    }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        // The counts are static and would otherwise carry over from the test before.
        Haptics::resetCounts();
    }

    void cleanup()
    {
        delete mini;
        f.tearDown();
    }

    // A playing local item wins over the cloud track, and a paused one shows only when there is no
    // cloud track.
    void theFaceFollowsBothPlayers_data()
    {
        QTest::addColumn<bool>("cloud");
        QTest::addColumn<int>("localItem"); // 0 none, 1 paused, 2 playing
        QTest::addColumn<int>("face");
        QTest::newRow("nothing") << false << 0 << int(Face::None);
        QTest::newRow("cloud only") << true << 0 << int(Face::Cloud);
        QTest::newRow("local paused, cloud current") << true << 1 << int(Face::Cloud);
        QTest::newRow("local playing, cloud current") << true << 2 << int(Face::Local);
        QTest::newRow("local paused, no cloud") << false << 1 << int(Face::Local);
    }

    void theFaceFollowsBothPlayers()
    {
        QFETCH(bool, cloud);
        QFETCH(int, localItem);
        QFETCH(int, face);
        makeMini();
        QCOMPARE(mini->face(), Face::None);
        QVERIFY(!mini->isVisible());
        // A height of 0 means an idle bar asks its layout for no room.
        QCOMPARE(mini->sizeHint().height(), 0);
        if (cloud)
            QVERIFY(f.playQueue({1, 2}));
        if (localItem > 0)
            QVERIFY(f.playLocal(localItem == 2));
        QCOMPARE(int(mini->face()), face);
        QCOMPARE(mini->isVisible(), face != int(Face::None));
        // Together with the next check this proves that the two bars are never shown at once, and
        // that both are hidden for None.
        QCOMPARE(mini->cloudBar()->isVisible(), face == int(Face::Cloud));
        QCOMPARE(mini->localBar()->isVisible(), face == int(Face::Local));
        if (face == int(Face::Local)) {
            QCOMPARE(child<PlainLabel>("localSubtitle")->text(), QStringLiteral("Calimora · Local · Band · FLAC"));
            // One local item: no badge.
            QVERIFY(!child<ClmButton>("localQueue")->badge());
        }
    }

    void crossfadeLabel_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("label");
        QTest::newRow("off") << 0 << QString();
        // The half second is cut off, not rounded: 3500 ms gives XF3, where rounding would give
        // XF4.
        QTest::newRow("3.5 s") << 3500 << QStringLiteral("XF3");
        QTest::newRow("6 s") << 6000 << QStringLiteral("XF6");
        QTest::newRow("12 s") << 12000 << QStringLiteral("XF12");
    }

    void crossfadeLabel()
    {
        QFETCH(int, ms);
        QFETCH(QString, label);
        makeMini();
        QVERIFY(f.playQueue({1}));
        f.player->setCrossfadeMs(ms);
        auto *xf = child<PlainLabel>("xfLabel");
        // isVisibleTo asks about the label relative to the bar, so the answer does not depend on
        // whether the bar itself is on screen.
        QCOMPARE(xf->isVisibleTo(mini), !label.isEmpty());
        if (!label.isEmpty())
            QCOMPARE(xf->text(), label);
    }

    // The last two rows have no label: id 0 and a negative id without a NetEase id leave the dot
    // hidden, whatever the cache holds.
    void cacheDot_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<int>("kind"); // -1 none, 0 full, 1 intro
        QTest::addColumn<QString>("label");
        QTest::newRow("full") << qint64(4) << 0 << QStringLiteral("cached");
        QTest::newRow("intro") << qint64(4) << 1 << QStringLiteral("preview");
        QTest::newRow("online") << qint64(4) << -1 << QStringLiteral("online");
        QTest::newRow("id 0") << qint64(0) << -1 << QString();
        QTest::newRow("netease without id") << qint64(-124) << -1 << QString();
    }

    void cacheDot()
    {
        QFETCH(qint64, id);
        QFETCH(int, kind);
        QFETCH(QString, label);
        makeMini();
        QVERIFY(f.playQueue({id}));
        QWidget *dot = mini->findChild<QWidget *>("cacheDot");
        // Checked before anything is cached: whether the dot shows depends on the track, and the
        // cache only changes its label and colour.
        QCOMPARE(dot->isVisibleTo(mini), !label.isEmpty());
        if (kind >= 0) {
            f.offline->cache(id, f.env->path("x.mp3"), kind == 0 ? CacheKind::full : CacheKind::intro);
            f.offline->notifyListeners(); // a cache change lands
        }
        if (!label.isEmpty()) {
            QCOMPARE(dot->accessibleName(), label);
            QImage image(dot->size(), QImage::Format_ARGB32);
            // A new QImage holds uninitialised memory, so without this the sampled pixel could be
            // noise where the dot paints nothing.
            image.fill(Qt::transparent);
            dot->render(&image);
            const QColor expected = kind == 0 ? QColor::fromRgba(0xFF3DDC97) : kind == 1 ? QColor::fromRgba(0xFFFFB020) : ClmColors::muted;
            // rgb() leaves alpha out, so only the hue of the dot is compared.
            QCOMPARE(image.pixelColor(3, dot->height() / 2).rgb(), expected.rgb());
        }
    }

    void aFastLeftwardFlingSkips()
    {
        makeMini();
        QVERIFY(f.playQueue({1, 2, 3}));
        // 30 px in 30 ms: under the 48 px threshold, but 1000 px/s.
        KitMouse::drag(f.nav.get(), *f.clock, barPoint(0.3), QPoint(-30, 0), 3, 10);
        // The skip finishes later than the release, so the index is polled.
        QVERIFY(f.until([&] { return f.player->currentIndex() == 1; }));
        QCOMPARE(mini->dragOffset(), 0.0);
        QCOMPARE(f.nav->depth(), 1); // a swipe does not open the player
    }

    // 30 px over 6 steps of 100 ms is 50 px/s, so the drag is both too short for the 48 px
    // threshold and too slow for a fling. The unchanged queue size also rules out the rightward
    // action.
    void aSlowShortDragDoesNothing()
    {
        makeMini();
        QVERIFY(f.playQueue({1, 2, 3}));
        KitMouse::drag(f.nav.get(), *f.clock, barPoint(0.3), QPoint(-30, 0), 6, 100);
        f.settle(50);
        QCOMPARE(f.player->currentIndex(), 0);
        QCOMPARE(f.player->queue().size(), 3);
        QCOMPARE(f.nav->depth(), 1);
    }

    void aSlowRightwardDragQueuesTheTrackAgainAndOpensTheQueue()
    {
        makeMini();
        QVERIFY(f.playQueue({1, 2, 3}));
        // 50 px in 1000 ms is only 50 px/s, so it is the distance past 48 px that triggers the
        // action, not the speed.
        KitMouse::drag(f.nav.get(), *f.clock, barPoint(0.3), QPoint(50, 0), 10, 100);
        f.settle();
        // The copy lands beside the current track, not at the end, and the current index stays 0.
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{1, 1, 2, 3}));
        QCOMPARE(f.player->currentIndex(), 0);
        QCOMPARE(f.snack(), QStringLiteral("Queued · Track 1"));
        QVERIFY(qobject_cast<QueueScreen *>(f.nav->currentPage()));
        QCOMPARE(f.nav->depth(), 2);
    }

    // The drag offset is clamped to 72 px either way and the bar follows at 0.35 of it: 200 px of
    // pointer travel gives 72, and 72 * 0.35 = 25.2. A widget's position is whole pixels, so x
    // moves by 25.
    void aLongDragMovesTheBarAtMost25Point2()
    {
        makeMini();
        QVERIFY(f.playQueue({1, 2}));
        const int restX = mini->cloudBar()->x();
        KitMouse::Drag d = KitMouse::press(f.nav.get(), barPoint(0.3));
        KitMouse::move(d, *f.clock, QPoint(200, 0), 10, 100);
        QCOMPARE(mini->dragOffset(), 72.0);
        QCOMPARE(mini->barShift(), 72.0 * 0.35);
        QCOMPARE(mini->cloudBar()->x() - restX, 25);
        KitMouse::move(d, *f.clock, QPoint(-400, 0), 10, 100);
        QCOMPARE(mini->dragOffset(), -72.0);
        // Released at -72, past the 48 px threshold on the left, so the final direction decides:
        // the track is skipped although the drag began to the right.
        KitMouse::release(d);
        f.settle();
        QCOMPARE(mini->dragOffset(), 0.0);
        QCOMPARE(mini->cloudBar()->x(), restX);
        QVERIFY(f.until([&] { return f.player->currentIndex() == 1; }));
    }

    void aTapOnTheRailSeeksToTheTappedFraction()
    {
        makeMini();
        QVERIFY(f.playQueue({1, 2}));
        f.engine->setDuration(200000);
        f.engine->setPosition(1000);
        QWidget *rail = mini->findChild<QWidget *>("progressRail");
        // Drops the calls made by loading and playing, so that the log can be compared with a
        // single seek.
        f.engine->clearLog();
        QTest::mousePress(rail, Qt::LeftButton, {}, QPoint(rail->width() / 4, 7));
        QTest::mouseRelease(rail, Qt::LeftButton, {}, QPoint(rail->width() / 4, 7));
        f.settle();
        QCOMPARE(f.engine->ops(), QStringList{"seek"});
        // The tapped pixel is a whole number, so the target is worked out from it and not from an
        // exact quarter. On a rail 1250 px wide, 1250 / 4 = 312, and 312 / 1250 * 200000 = 49920,
        // not 50000.
        const double expected = std::round(double(rail->width() / 4) / rail->width() * 200000);
        QCOMPARE(f.engine->calls.first().value, expected);
        QCOMPARE(f.nav->depth(), 1); // the rail's press is not a tap on the bar
    }

    void theRailOfAnUnknownDurationIgnoresTaps()
    {
        makeMini();
        Track t = PlayerUiFixture::track(1, 0);
        QVERIFY(f.finish(f.player->playQueue({t}, "q")));
        // With no duration a tapped fraction has nothing to be a fraction of, so no seek may reach
        // the engine.
        f.engine->setDuration(std::nullopt);
        f.engine->clearLog();
        QWidget *rail = mini->findChild<QWidget *>("progressRail");
        QTest::mousePress(rail, Qt::LeftButton, {}, QPoint(rail->width() / 2, 7));
        f.settle();
        QVERIFY(f.engine->ops().isEmpty());
    }

    void ecoModeStillsTheBar()
    {
        makeMini();
        QVERIFY(f.playQueue({1}));
        QVERIFY(mini->pulseRunning());
        // The pulse follows the fixture's clock, so it has to be moved on before the value and the
        // glow can rise from rest.
        f.clock->advance(450);
        QVERIFY(mini->pulseValue() > 0.3);
        QVERIFY(mini->glow() > 0.1);
        auto *bar = static_cast<BackdropBlur *>(mini->cloudBar());
        QCOMPARE(bar->sigma(), 12.0);
        QVERIFY(!mini->findChild<QWidget *>("ecoLeaf")->isVisibleTo(mini));

        QVERIFY(f.finish(f.eco->setEnabled(true)));
        // Playback goes on, so here it is eco mode alone that stops the pulse. The value must also
        // drop to 0, or the glow would freeze halfway.
        QVERIFY(!mini->pulseRunning());
        QCOMPARE(mini->pulseValue(), 0.0);
        QCOMPARE(mini->glow(), 0.0);
        QCOMPARE(bar->sigma(), 0.0);
        QVERIFY(mini->findChild<QWidget *>("ecoLeaf")->isVisibleTo(mini));
        // Paused: the pulse stays still in any mode.
        QVERIFY(f.finish(f.eco->setEnabled(false)));
        // Leaving eco mode restarts the pulse without a new play command.
        QVERIFY(mini->pulseRunning());
        QVERIFY(f.finish(f.player->toggle(), 100));
        QVERIFY(!mini->pulseRunning());
    }

    void aFailedLoadLeavesThePlayIcon()
    {
        makeMini();
        QVERIFY(f.playQueue({1, 2}));
        auto *play = child<ClmButton>("miniPlayPause");
        QVERIFY(play);
        QCOMPARE(play->glyph(), std::optional<Icons::Name>(Icons::Pause));
        QVERIFY(mini->pulseRunning());

        f.engine->sourceRule = [](const AudioSource &) { return FakeAudioEngine::Outcome::fail; };
        // The future finishes even though the load fails; the failure shows in player->error().
        QVERIFY(f.finish(f.player->playQueueIndex(1)));
        f.settle();
        QVERIFY(f.player->error());
        // The failed track stays current, so the bar remains and offers Play for another attempt.
        QCOMPARE(mini->face(), Face::Cloud);
        QCOMPARE(play->glyph(), std::optional<Icons::Name>(Icons::Play));
        QCOMPARE(play->toolTip(), QStringLiteral("Play"));
        QVERIFY(!mini->pulseRunning());

        // A load that works brings the pause icon back.
        f.engine->sourceRule = nullptr;
        QVERIFY(f.finish(f.player->playQueueIndex(1)));
        f.settle();
        QCOMPARE(play->glyph(), std::optional<Icons::Name>(Icons::Pause));
    }

    // Clicks the same heart three times: signed out, refused by the server, then accepted. The
    // button must stay usable after each failure.
    void theFavouriteButtonReportsFailures()
    {
        makeMini();
        QVERIFY(f.playQueue({1}));
        auto *heart = child<ClmButton>("miniFavorite");
        QTest::mouseClick(heart, Qt::LeftButton);
        QVERIFY(f.until([&] { return !f.snack().isEmpty(); }));
        QCOMPARE(f.snack(), QStringLiteral("Sign in to favorite"));

        f.api->setToken(QStringLiteral("t"));
        // The replies are used in order: the first POST gets the 409, the second succeeds.
        f.server->onSequence("POST", "/api/favorites/1",
                             {FakeResponse::json(QJsonObject{{"detail", "Track is locked"}}, 409),
                              FakeResponse::json(QJsonObject{{"ok", true}})});
        QTest::mouseClick(heart, Qt::LeftButton);
        // Waiting for any text would pass at once, since the sign-in message may still be showing.
        QVERIFY(f.until([&] { return f.snack().startsWith("Favorite failed"); }));
        QCOMPARE(f.snack(), QStringLiteral("Favorite failed: Track is locked"));
        // The refused toggle leaves the heart outlined, in line with the unchanged favourite
        // state.
        QCOMPARE(heart->glyph(), std::optional<Icons::Name>(Icons::HeartOutline));

        QTest::mouseClick(heart, Qt::LeftButton);
        QVERIFY(f.until([&] { return f.favorites->isFav(1); }));
        QCOMPARE(heart->glyph(), std::optional<Icons::Name>(Icons::Heart));
    }

    void closingTheBarWhileAFavouriteIsPendingIsSafe()
    {
        makeMini();
        QVERIFY(f.playQueue({1}));
        f.api->setToken(QStringLiteral("t"));
        FakeResponse slow = FakeResponse::json(QJsonObject{{"ok", true}});
        // The delay leaves time to delete the bar between the request's arrival and its reply.
        slow.delayMs = 150;
        f.server->on("POST", "/api/favorites/1", slow);
        QTest::mouseClick(child<ClmButton>("miniFavorite"), Qt::LeftButton);
        // Deleting before the request has reached the server would not test a pending reply.
        QVERIFY(f.until([&] { return f.server->count("POST", "/api/favorites/1") == 1; }));
        delete mini;
        // The reply arrives for a bar that is gone.
        QVERIFY(f.until([&] { return f.favorites->isFav(1); }));
        f.settle();
        // The favourite is still recorded by the shared state, but no message appears on behalf of
        // the deleted bar.
        QCOMPARE(f.snack(), QString());
    }

    void theBarOpensThePlayerAndTheQueue()
    {
        makeMini();
        Track t = PlayerUiFixture::track(1);
        t.coverUrl = QStringLiteral("/media/covers/1.png");
        QVERIFY(f.finish(f.player->playQueue({t, PlayerUiFixture::track(2)}, "q")));
        // A cover path that starts with a slash is completed with the server's base URL.
        QCOMPARE(child<QWidget>("coverThumb")->findChild<NetworkImage *>()->url(), f.server->baseUrl() + "/media/covers/1.png");
        auto *queue = child<ClmButton>("miniQueue");
        // The badge is the length of the queue, including the current track.
        QCOMPARE(queue->badge(), std::optional<int>(2));
        QCOMPARE(child<ClmButton>("miniPlayPause")->toolTip(), QStringLiteral("Pause"));

        // A tap on the title (the press goes to the widget under the pointer).
        KitMouse::Drag tap = KitMouse::press(f.nav.get(), barPoint(0.35));
        KitMouse::release(tap);
        f.settle();
        QVERIFY(qobject_cast<PlayerScreen *>(f.nav->currentPage()));
        // The player page covers the bar, so it has to go before the queue button is tried.
        f.nav->pop();
        f.settle();
        QTest::mouseClick(queue, Qt::LeftButton);
        f.settle();
        QVERIFY(qobject_cast<QueueScreen *>(f.nav->currentPage()));
    }
};

QTEST_MAIN(MiniPlayerTest)
#include "test_mini_player.moc"
