// Where the full-screen player's artist link leads, and the frame the
// catalogue pages share.
#include "../player_ui_fixture.h"
#include "ui/browse/artist_detail_screen.h"
#include "ui/browse/browse_routes.h"
#include "ui/browse/search_screen.h"
#include "ui/kit/virtual_list.h"
#include "ui/browse/netease_artist_screen.h"
#include "ui/player/player_screen.h"

#include "platform/fire_and_forget.h"

#include <QVBoxLayout>
#include <QtTest>

// Drives the browse pages through a real navigator supplied by the fixture, which is rebuilt
// around every test and data row. One test installs the player hooks, opens the player, fires its
// artist link and checks which page type ends up current. The other resizes the window and
// compares the list's row geometry with the header's margins.
class BrowseRoutesTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;

private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup()
    {
        // The hook outlives a single test, so it is cleared here and each data row has to install
        // it again.
        PlayerScreen::hooks().openArtist = nullptr;
        f.tearDown();
    }

    void thePlayersArtistLinkOpensTheArtistsPage_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("netease");
        QTest::newRow("catalogue") << QStringLiteral("calimora") << false;
        // A null string marks the row where the track's source is left at its default.
        QTest::newRow("none") << QString() << false;
        QTest::newRow("netease") << QStringLiteral("netease") << true;
        QTest::newRow("any letter case") << QStringLiteral("NetEase") << true;
    }

    void thePlayersArtistLinkOpensTheArtistsPage()
    {
        QFETCH(QString, source);
        QFETCH(bool, netease);
        BrowseRoutes::installPlayerHooks();
        // On failure this returns from the test, so the empty hook is never called below.
        QVERIFY(PlayerScreen::hooks().openArtist);
        PlayerScreen *screen = PlayerScreen::open(f.nav.get());
        f.settle();
        Track track;
        track.id = 5;
        track.artistName = QStringLiteral("Lumen Drift");
        if (!source.isNull())
            track.source = source;
        PlayerScreen::hooks().openArtist(screen, track);
        f.settle();
        QWidget *page = f.nav->currentPage();
        QCOMPARE(qobject_cast<NetEaseArtistScreen *>(page) != nullptr, netease);
        QCOMPARE(qobject_cast<ArtistDetailScreen *>(page) != nullptr, !netease);
    }

    void aWideWindowCentresTheRowsAndTheHeader()
    {
        auto *page = new SearchScreen();
        fireAndForget(f.nav->push(page));
        f.nav->resize(1920, 1080);
        f.settle();
        VirtualList *list = page->list();
        const int inset = (list->viewport()->width() - CatalogPage::kMaxContentWidth) / 2;
        // Guards against a vacuous pass: with a 1920 pixel viewport, the content column must be
        // narrower than 1320.
        QVERIFY(inset > 300);
        QCOMPARE(list->rowWidth(), CatalogPage::kMaxContentWidth);
        QCOMPARE(list->rowLeft(), inset);
        // The header adds its own padding to the row inset; an inset of 400 accepts margins from
        // 401 to 439.
        QVERIFY(page->header()->contentsMargins().left() > inset);
        QVERIFY(page->header()->contentsMargins().left() < inset + 40);
        // A narrow window gives them the whole width.
        f.nav->resize(900, 600);
        f.settle();
        QCOMPARE(list->rowLeft(), 0);
        QVERIFY(page->header()->contentsMargins().left() < 40);
    }
};

QTEST_MAIN(BrowseRoutesTest)
#include "test_browse_routes.moc"
