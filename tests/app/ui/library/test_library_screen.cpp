/*
 * Opens the library screen against a fake server and checks what it shows, which requests it sends
 * and what reaches the player. A test fills the fixture's lists, failures and refusals before
 * calling open(), because opening is what starts the first load; a list changed later shows up
 * after another load. From there it presses rows, row buttons or header buttons, waits for the
 * event loop or a condition, and compares the screen with the server's request log. The fixture is
 * rebuilt around each test, while the screen's hooks are static and have to be reset separately.
 */
#include "library_fixture.h"
#include "ui/browse/album_detail_screen.h"
#include "ui/library/history_screen.h"
#include "ui/player/pending_page.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/song_select.h"

#include <QtTest>

class LibraryScreenTest : public QObject {
    Q_OBJECT

    LibraryFixture t;

    // Adds up the reads of the three lists, so one full load raises it by 3. Tests take the value
    // before an action and compare it afterwards to prove that no list was asked for again.
    int loads() const
    {
        return t.f.server->count("GET", "/api/albums") + t.f.server->count("GET", "/api/favorites") +
               t.f.server->count("GET", "/api/playlists");
    }

private Q_SLOTS:
    void init() { t.setUp(); }
    void cleanup()
    {
        // The hooks are static and outlive the screen, so the openOffline set in one test would
        // otherwise still be in force in the next.
        LibraryScreen::hooks() = {};
        t.tearDown();
    }

    void signedOutShowsTheGateAndAsksNothing()
    {
        // The token goes before open(), so the screen is signed out from its first display and
        // must not send a single list request.
        t.f.api->setToken(std::nullopt);
        LibraryScreen *screen = t.open();
        QCOMPARE(screen->currentBody(), static_cast<QWidget *>(screen->signInGate()));
        QCOMPARE(screen->signInGate()->titleText(), QString("Sign in to see your library"));
        QVERIFY(screen->offlineButton()->isVisible());
        QVERIFY(screen->historyButton()->isVisible());
        QVERIFY(!screen->newPlaylistButton()->isVisible());
        QVERIFY(!screen->refreshButton()->isVisible());
        QVERIFY(!screen->tabBar()->isVisible());
        QCOMPARE(loads(), 0);

        // Signing in reads the lists at once.
        t.setFavorites(2);
        t.f.api->setToken(QStringLiteral("token-2"));
        // The token is put straight into the api, so the auth listeners are told by hand. The
        // token has to be in place first, since the screen reacts to this call.
        t.auth->notifyListeners();
        // Waiting for isLoading() to be false is not enough on its own: it may also be false
        // before the load begins. The size of 2 shows that the new lists have come in.
        QVERIFY(t.f.until([&] { return !screen->isLoading() && screen->data().favorites.size() == 2; }));
        t.f.settle();
        QVERIFY(screen->tabBar()->isVisible() && screen->refreshButton()->isVisible());
        QCOMPARE(t.titles(screen, LibraryScreen::FavoritesTab), (QStringList{"Song 1", "Song 2"}));

        // Signing out shows the gate again without asking.
        const int before = loads();
        t.f.api->setToken(std::nullopt);
        t.auth->notifyListeners();
        t.f.settle();
        QCOMPARE(screen->currentBody(), static_cast<QWidget *>(screen->signInGate()));
        QVERIFY(!screen->tabBar()->isVisible());
        QCOMPARE(loads(), before);
    }

    void theThreeListsLoadInTurn()
    {
        t.albums = QJsonArray{QJsonObject{{"id", 4}, {"title", "Tides"}, {"owner_username", "mia"}, {"track_count", 9}},
                              QJsonObject{{"id", 5}, {"title", ""}, {"owner_username", "mia"}, {"track_count", 1}}};
        t.setFavorites(12);
        t.playlists = QJsonArray{LibraryFixture::playlist(1, "Morning", 3)};
        LibraryScreen *screen = t.open();

        const QList<RecordedRequest> log = t.f.server->requests();
        // Keeps just the three list requests, in the order the server received them. The query is
        // joined on when there is one, so favourites stay a bare path while the other two show
        // their parameters.
        QStringList order;
        for (const RecordedRequest &r : log) {
            if (r.path == "/api/albums" || r.path == "/api/favorites" || r.path == "/api/playlists")
                order << r.path + (r.query.isEmpty() ? QString() : "?" + r.query);
        }
        QCOMPARE(order, (QStringList{"/api/albums?mine=true", "/api/favorites", "/api/playlists?lite=true"}));
        // The 12 is the number of favourites, not of the 2 albums or the 1 playlist.
        QCOMPARE(screen->playAllButton()->text(), QString("Play all (12)"));
        QCOMPARE(screen->tabBar()->tabs().at(1)->text(), QString("Playlists"));

        const LibraryRowsModel *albums = screen->page(LibraryScreen::AlbumsTab)->model();
        QCOMPARE(albums->at(0).subtitle, QString("9 tracks \u00B7 @mia"));
        QCOMPARE(albums->at(0).letter, QString("T"));
        // This album's title is empty, so there is no first letter to take and the tile falls back
        // to A. The one above takes T from Tides.
        QCOMPARE(albums->at(1).letter, QString("A"));
        QCOMPARE(screen->page(LibraryScreen::PlaylistsTab)->model()->at(0).subtitle, QString("3 tracks"));
    }

    void aFailingListLeavesTheOthers_data()
    {
        // Each row names the path that fails, the tab that must then be empty and the title that
        // tab shows. The tab travels as an int and is cast back to Tab in the test.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("emptyTab");
        QTest::addColumn<QString>("emptyTitle");
        QTest::newRow("favourites refused") << "/api/favorites" << int(LibraryScreen::FavoritesTab) << "No favorites yet";
        QTest::newRow("albums fail") << "/api/albums" << int(LibraryScreen::AlbumsTab) << "No albums yet";
        QTest::newRow("playlists fail") << "/api/playlists" << int(LibraryScreen::PlaylistsTab) << "No playlists yet";
    }

    void aFailingListLeavesTheOthers()
    {
        QFETCH(QString, path);
        QFETCH(int, emptyTab);
        QFETCH(QString, emptyTitle);
        t.albums = QJsonArray{QJsonObject{{"id", 4}, {"title", "Tides"}, {"owner_username", "mia"}, {"track_count", 9}}};
        // A number among the favourites is skipped.
        t.favorites = QJsonArray{trackJson(1), 7, trackJson(2)};
        t.playlists = QJsonArray{LibraryFixture::playlist(1, "Morning", 3)};
        // Set before open(), so the very first load meets the 500 for this path while the other
        // two lists answer normally.
        t.failing.insert(path, 500);
        LibraryScreen *screen = t.open();
        for (int tab = 0; tab < 3; ++tab) {
            LibraryListPage *page = screen->page(LibraryScreen::Tab(tab));
            // Holds for all three tabs: the failing one is shown as empty and the others keep
            // their rows. A failed list therefore looks the same as a list with nothing in it.
            QCOMPARE(page->isEmptyShown(), tab == emptyTab);
        }
        QCOMPARE(screen->page(LibraryScreen::Tab(emptyTab))->gate()->titleText(), emptyTitle);
        // Skipped when favourites are the failing list, as there are no rows then. Otherwise the 7
        // is dropped and the songs on both sides of it stay.
        if (emptyTab != LibraryScreen::FavoritesTab)
            QCOMPARE(t.titles(screen, LibraryScreen::FavoritesTab), (QStringList{"Song 1", "Song 2"}));
    }

    void aPlaylistWithoutIdEmptiesThatList()
    {
        // One entry without an id costs the whole list, so the valid Morning is not shown either.
        // This is stricter than the favourites, where a bad entry is skipped by itself.
        t.playlists = QJsonArray{LibraryFixture::playlist(1, "Morning"), QJsonObject{{"title", "No id"}}};
        t.setFavorites(1);
        LibraryScreen *screen = t.open();
        QVERIFY(screen->page(LibraryScreen::PlaylistsTab)->isEmptyShown());
        QVERIFY(!screen->page(LibraryScreen::FavoritesTab)->isEmptyShown());
    }

    void selectingFavourites()
    {
        t.setFavorites(3);
        LibraryScreen *screen = t.open();
        QVERIFY(!screen->addToPlaylistButton()->isEnabled());
        QVERIFY(screen->selectionToolbar()->findChildren<QAbstractButton *>().isEmpty());

        // A long press selects.
        VirtualList *list = screen->page(LibraryScreen::FavoritesTab)->list();
        Q_EMIT list->longPressed(0);
        t.f.settle();
        // Row 0 holds song 1: setFavorites() numbers the songs from 1, so a row's id is its index
        // plus one throughout this test.
        QCOMPARE(screen->selection(), (QList<qint64>{1}));
        QVERIFY(screen->addToPlaylistButton()->isEnabled());
        QVERIFY(screen->page(LibraryScreen::FavoritesTab)->model()->at(0).selected);
        auto *toolbar = qobject_cast<SongSelectToolbar *>(screen->selectionToolbar());
        QVERIFY(toolbar);
        QCOMPARE(toolbar->countText(), QString("1 / 3"));

        // With one selected, a tap on another row selects it instead of playing.
        t.tapRow(screen, LibraryScreen::FavoritesTab, 2);
        // Row 2 adds song 3 after song 1. The tap on row 0 below then takes song 1 out again and
        // leaves 3.
        QCOMPARE(screen->selection(), (QList<qint64>{1, 3}));
        QVERIFY(!t.f.playerShown());
        t.tapRow(screen, LibraryScreen::FavoritesTab, 0);
        QCOMPARE(screen->selection(), (QList<qint64>{3}));

        // Its play button still plays, from that row.
        t.clickButton(screen, LibraryScreen::FavoritesTab, 1, LibraryRowPainter::Play);
        QVERIFY(t.f.playsFinish(1));
        QVERIFY(t.f.playerShown());
        // The selection is {3} at this point, yet the queue gets the whole list. The row's button
        // ignores the selection and just decides the starting song, here row 1 with id 2.
        QCOMPARE(PlayerUiFixture::idsOf(t.f.player->queue()), (QList<qint64>{1, 2, 3}));
        QCOMPARE(t.f.player->nowPlaying()->track.id, qint64(2));
    }

    void tappingARowPlaysTheFavourites()
    {
        t.setFavorites(3);
        LibraryScreen *screen = t.open();
        // Nothing is selected here, so the tap plays; with a selection the same tap would toggle
        // the row.
        t.tapRow(screen, LibraryScreen::FavoritesTab, 1);
        QVERIFY(t.f.playsFinish(1));
        QVERIFY(t.f.playerShown());
        QCOMPARE(t.f.player->nowPlaying()->track.id, qint64(2));
        QCOMPARE(t.f.player->nowPlaying()->channel.name, QString("Favorites"));
    }

    void unfavouritingTheLastReloadsIntoTheEmptyTexts()
    {
        t.setFavorites(1);
        LibraryScreen *screen = t.open();
        // Taken after opening, so the first load is already counted and the difference below
        // covers just the reads that follow the heart press.
        const int favoriteReads = t.f.server->count("GET", "/api/favorites");
        t.clickButton(screen, LibraryScreen::FavoritesTab, 0, LibraryRowPainter::Heart);
        QVERIFY(t.seen("DELETE", "/api/favorites/1"));
        QVERIFY(t.f.until([&] { return !screen->isLoading() && screen->page(LibraryScreen::FavoritesTab)->isEmptyShown(); }));
        // The favourites state refreshed, then the library reloaded.
        QCOMPARE(t.f.server->count("GET", "/api/favorites"), favoriteReads + 2);
        QCOMPARE(screen->page(LibraryScreen::FavoritesTab)->gate()->titleText(), QString("No favorites yet"));
        QCOMPARE(screen->page(LibraryScreen::FavoritesTab)->gate()->bodyText(), QString("Tap the heart on any song to keep it here."));
    }

    void aRefusedUnfavouriteKeepsTheList()
    {
        t.setFavorites(2);
        // Refusals are keyed by method, so the DELETE gets 403 while the GETs that fill the list
        // still succeed.
        t.refusals.insert("DELETE", 403);
        LibraryScreen *screen = t.open();
        const int before = loads();
        t.clickButton(screen, LibraryScreen::FavoritesTab, 0, LibraryRowPainter::Heart);
        QVERIFY(t.seen("DELETE", "/api/favorites/1"));
        QVERIFY(t.f.until([&] { return !t.f.snack().isEmpty(); }));
        QCOMPARE(t.f.snack(), QString("Refused by the server"));
        // A refused removal must not start a reload, so the count of list reads stays where it
        // was.
        QCOMPARE(loads(), before);
        QCOMPARE(t.titles(screen, LibraryScreen::FavoritesTab), (QStringList{"Song 1", "Song 2"}));
    }

    void aStaleReloadIsDropped()
    {
        t.setFavorites(1);
        LibraryScreen *screen = t.open();
        // A slow load, overtaken by a quick one that sees three favourites.
        t.loadDelayMs = 300;
        fireAndForget(screen->reload());
        // Opening made the first album request and the slow reload makes the second. The delay may
        // be set back to 0 only once that request has arrived, or the slow load would turn out
        // quick as well.
        QVERIFY(t.f.until([&] { return t.f.server->count("GET", "/api/albums") == 2; }));
        t.loadDelayMs = 0;
        t.setFavorites(3);
        QVERIFY(t.f.finish(screen->reload()));
        QCOMPARE(screen->data().favorites.size(), 3);
        // Five differs from the three on show, so if the slow load were still applied, the size
        // checked below would change.
        t.setFavorites(5);
        // The slow one's replies come in and change nothing.
        QVERIFY(t.f.until([&] { return t.f.server->count("GET", "/api/playlists") == 3; }, 5000));
        // The condition is never true, so this is a plain wait of 400 ms. The third playlists
        // request has reached the server by now, but its reply still needs time to get back to the
        // screen.
        t.f.until([] { return false; }, 400);
        QCOMPARE(screen->data().favorites.size(), 3);
        QVERIFY(!screen->isLoading());
        QCOMPARE(t.titles(screen, LibraryScreen::FavoritesTab).size(), 3);
    }

    void albumsPlayAndOpen()
    {
        t.albums = QJsonArray{QJsonObject{{"id", 7}, {"title", "Night Drive"}, {"owner_username", "mia"}, {"track_count", 2}},
                              QJsonObject{{"id", 8}, {"title", "Silent"}, {"owner_username", "mia"}, {"track_count", 1}}};
        // The false marks song 5 as having no audio, which leaves song 6 as the one playable track
        // of album 7. Album 8 has no playable track at all.
        t.f.server->on("GET", "/api/albums/7", FakeResponse::json(QJsonObject{{"id", 7}, {"title", "Night Drive"},
                                                                              {"tracks", QJsonArray{trackJson(5, false), trackJson(6)}}}));
        t.f.server->on("GET", "/api/albums/8", FakeResponse::json(QJsonObject{{"id", 8}, {"tracks", QJsonArray{trackJson(9, false)}}}));
        LibraryScreen *screen = t.open();
        screen->tabBar()->setCurrentIndex(LibraryScreen::AlbumsTab);
        t.f.settle();

        // Nothing playable: nothing happens.
        t.clickButton(screen, LibraryScreen::AlbumsTab, 1, LibraryRowPainter::Play);
        // The request proves that the press was handled. Without it, the checks that no player and
        // no message appear would also pass for a missed click.
        QVERIFY(t.seen("GET", "/api/albums/8"));
        QVERIFY(!t.f.playerShown());
        QCOMPARE(t.f.snack(), QString());

        t.clickButton(screen, LibraryScreen::AlbumsTab, 0, LibraryRowPainter::Play);
        QVERIFY(t.f.playsFinish(1));
        QVERIFY(t.f.playerShown());
        QCOMPARE(PlayerUiFixture::idsOf(t.f.player->queue()), (QList<qint64>{6}));
        QCOMPARE(t.f.player->nowPlaying()->channel.name, QString("Night Drive"));
        // The player page lies on top of the library, so it has to go before a row can be tapped
        // again.
        t.f.nav->pop();
        t.f.settle();

        t.tapRow(screen, LibraryScreen::AlbumsTab, 0);
        QVERIFY(qobject_cast<AlbumDetailScreen *>(t.f.nav->currentPage()));
    }

    void theHeaderButtonsOpenTheirPages()
    {
        LibraryScreen *screen = t.open();
        // With no hook set, the button opens a PendingPage titled Offline.
        QTest::mouseClick(screen->offlineButton(), Qt::LeftButton);
        t.f.settle();
        auto *pending = qobject_cast<PendingPage *>(t.f.nav->currentPage());
        QVERIFY(pending);
        QCOMPARE(pending->title(), QString("Offline"));
        t.f.nav->pop();
        t.f.settle();

        // The hook is set while the screen is already open and still takes effect, so it is looked
        // up at the press and not when the screen is built. The object name is how the test
        // recognises the page.
        LibraryScreen::hooks().openOffline = []() {
            auto *page = new QWidget();
            page->setObjectName("offlineHook");
            return page;
        };
        QTest::mouseClick(screen->offlineButton(), Qt::LeftButton);
        t.f.settle();
        QCOMPARE(t.f.nav->currentPage()->objectName(), QString("offlineHook"));
        t.f.nav->pop();
        t.f.settle();

        QTest::mouseClick(screen->historyButton(), Qt::LeftButton);
        t.f.settle();
        QVERIFY(qobject_cast<HistoryScreen *>(t.f.nav->currentPage()));
    }
};

// Supplies main() and runs the private slots as tests. The class is defined in a .cpp file, so its
// moc output has to be included after it.
QTEST_MAIN(LibraryScreenTest)
#include "test_library_screen.moc"
