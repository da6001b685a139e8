// The heart of the now-playing row and of the mini player give the one answer
// FavoriteState::isFavorite gives for the same track, before and after a toggle.
#include "../player_ui_fixture.h"
#include "ui/kit/pager.h"
#include "ui/player/mini_player.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/clm_button.h"

#include <QJsonArray>
#include <QtTest>

// Lets Track be stored in a QVariant, which is how the data table hands its rows to QFETCH.
Q_DECLARE_METATYPE(Track)

class FavoritesViewsTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // A child of the navigator's current page, so this pointer turns null if the page takes the
    // bar with it. Deleting it in cleanup then does nothing.
    QPointer<MiniPlayer> mini;
    QPointer<PlayerScreen> screen;

    // A track from the live source. Its id may be a negative key: in the table below -124 stands
    // for NetEase id 123, as -(-124) - 1 = 123, even with neteaseId empty.
    static Track remote(qint64 id, std::optional<qint64> neteaseId)
    {
        Track t = PlayerUiFixture::track(id);
        t.source = QStringLiteral("NetEase");
        t.neteaseId = neteaseId;
        return t;
    }

    static Track withExternal(Track t, const QString &external)
    {
        t.externalId = external;
        return t;
    }

    // An outlined heart or a button without a glyph both count as not filled.
    static bool filled(ClmButton *heart) { return heart->glyph() == Icons::Heart; }

    // Looks the button up at each call, so the answer belongs to the page the pager shows now. It
    // is null when there is no such page or button, and screen must already be open.
    ClmButton *rowHeart() const
    {
        QWidget *page = screen->queuePage(screen->verticalPager()->currentPage());
        return page ? page->findChild<ClmButton *>(QStringLiteral("favoriteButton")) : nullptr;
    }

private Q_SLOTS:
    void init() { f.setUp(); }

    void cleanup()
    {
        delete mini;
        f.tearDown();
    }

    // The two id lists become the server's answer. The method and path are the request one click
    // must send: DELETE when the track starts as a favourite, POST when it does not.
    void everyViewGivesTheSameAnswer_data()
    {
        QTest::addColumn<Track>("track");
        QTest::addColumn<QJsonArray>("ids");
        QTest::addColumn<QJsonArray>("netease");
        QTest::addColumn<bool>("favorite");
        QTest::addColumn<QString>("toggleMethod");
        QTest::addColumn<QString>("togglePath");
        QTest::newRow("catalogue favourite") << PlayerUiFixture::track(1) << QJsonArray{1} << QJsonArray{} << true << "DELETE" << "/api/favorites/1";
        // The 123 among the live ids must not colour a catalogue track, and catalogue id 2 is
        // another track.
        QTest::newRow("catalogue, not a favourite") << PlayerUiFixture::track(1) << QJsonArray{2} << QJsonArray{123} << false << "POST"
                                                   << "/api/favorites/1";
        QTest::newRow("live favourite by its key") << remote(-124, std::nullopt) << QJsonArray{} << QJsonArray{123} << true << "DELETE"
                                                  << "/api/favorites/live";
        // Found by the external id its toggle sends.
        QTest::newRow("live favourite by its external id") << withExternal(remote(31, std::nullopt), QStringLiteral("789")) << QJsonArray{31}
                                                          << QJsonArray{789} << true << "DELETE" << "/api/favorites/live";
        // The catalogue id a live add left behind does not make it a favourite:
        // the live toggle is what the heart shows.
        QTest::newRow("live, only its catalogue id kept") << remote(4001, 123) << QJsonArray{4001} << QJsonArray{} << false << "POST"
                                                         << "/api/favorites/live";
    }

    void everyViewGivesTheSameAnswer()
    {
        QFETCH(Track, track);
        QFETCH(QJsonArray, ids);
        QFETCH(QJsonArray, netease);
        QFETCH(bool, favorite);
        QFETCH(QString, toggleMethod);
        QFETCH(QString, togglePath);

        // Without a token the heart's click ends in a sign-in message instead of a request.
        f.api->setToken(QStringLiteral("t"));
        f.server->on("GET", "/api/favorites", FakeResponse::json(QJsonObject{{"track_ids", ids}, {"netease_ids", netease}}));
        f.server->on(toggleMethod, togglePath, FakeResponse::json(QJsonObject{{"ok", true}}));
        QVERIFY(f.finish(f.favorites->refresh()));
        QVERIFY(f.finish(f.player->playQueue({track}, QStringLiteral("Test queue"), false, 0)));

        mini = new MiniPlayer(f.nav.get(), f.nav->currentPage());
        mini->setGeometry(0, 680, 1280, 106);
        screen = PlayerScreen::open(f.nav.get());
        f.settle();
        // The first request is the explicit refresh above. Toggling before the second is answered
        // could let its old lists overwrite the new state.
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/favorites") == 2; })); // the screen's own refresh
        f.settle();

        auto *miniHeart = mini->findChild<ClmButton *>(QStringLiteral("miniFavorite"));
        QVERIFY(miniHeart);
        QVERIFY(rowHeart());
        QCOMPARE(f.favorites->isFavorite(track), favorite);
        QCOMPARE(filled(miniHeart), favorite);
        QCOMPARE(filled(rowHeart()), favorite);

        // A toggle from the mini player turns both hearts over.
        QTest::mouseClick(miniHeart, Qt::LeftButton);
        QVERIFY(f.until([&] { return f.favorites->isFavorite(track) != favorite; }));
        // Exactly one request: two hearts watch the same state, but only the clicked one may send.
        QCOMPARE(f.server->count(toggleMethod, togglePath), 1);
        f.settle();
        // Checked again after settling, so a flip that is rolled back once the reply lands would
        // fail here.
        QCOMPARE(f.favorites->isFavorite(track), !favorite);
        QCOMPARE(filled(miniHeart), !favorite);
        QCOMPARE(filled(rowHeart()), !favorite);
    }
};

QTEST_MAIN(FavoritesViewsTest)
#include "test_favorites_views.moc"
