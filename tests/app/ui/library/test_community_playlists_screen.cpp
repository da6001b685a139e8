/*
 * Drives the page of shared playlists against a scripted backend and checks paging, sorting,
 * hearts, playback and recovery from errors. The handlers installed by serve cut pages out of one
 * JSON array and read the test's members as each request arrives, so a test steers the server by
 * changing data, delays or failures between steps. Most tests go the same way: fill the data, open
 * the page, act on its list or buttons, let settled drain the requests, then compare the cards
 * with the log of pages asked for.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/browse/artist_era_chips.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/virtual_list.h"
#include "ui/library/community_card_painter.h"
#include "ui/library/community_cards_model.h"
#include "ui/library/community_playlists_screen.h"
#include "ui/widgets/clm_button.h"

#include <QJsonArray>
#include <QSet>
#include <QtTest>

namespace {
const char *const kExplore = "/api/playlists/explore";

// Even ids are featured and odd ones are not, which the checks on the featured mark rely on. The
// default of 5 likes is far from the counts the like handler sends, so the two cannot be confused.
QJsonObject item(qint64 id, qint64 likes = 5, bool liked = false)
{
    return QJsonObject{{"id", id},
                       {"title", QStringLiteral("List %1").arg(id)},
                       {"description", "Shared"},
                       {"owner_username", "owner"},
                       {"track_count", 3},
                       {"like_count", likes},
                       {"featured", id % 2 == 0},
                       {"liked_by_me", liked}};
}
} // namespace

class CommunityPlaylistsScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // What the scripted backend serves.
    QJsonArray all;
    // When false, the reply leaves out the total, and the page has to decide without it whether
    // more follows.
    bool withTotal = true;
    QHash<int, int> failingPages; // page → status
    int pageDelayMs = 0;
    int likeDelayMs = 0;
    // Hearts given through the like requests. They are not written back to all, so a reload still
    // serves the liked_by_me value the item was made with.
    QSet<qint64> liked;
    QHash<qint64, QJsonArray> tracks; // playlist id → its tracks

    void serve()
    {
        FakeBackend *s = f.server.get();
        s->on("GET", kExplore, [this](const RecordedRequest &r) {
            const int page = r.queryValue("page").toInt();
            const int limit = r.queryValue("limit").toInt();
            FakeResponse reply;
            if (failingPages.contains(page)) {
                reply = FakeResponse::json(QJsonObject{{"detail", "Server is down"}}, failingPages.value(page));
            } else {
                QJsonArray items;
                // Pages count from 1. With 50 items and a limit of 40, page 1 covers indexes 0 to
                // 39 and page 2 covers 40 to 49; a page past the end comes back empty.
                for (int i = (page - 1) * limit; i < all.size() && i < page * limit; ++i)
                    items.append(all.at(i));
                QJsonObject body{{"items", items}, {"page", page}};
                if (withTotal)
                    body.insert("total", all.size());
                reply = FakeResponse::json(body);
            }
            // The body and the delay are both fixed when the request arrives. A test can therefore
            // let a slow reply hang and change the data and delay for the next one, as
            // reloadDropsTheOlderListsPages does.
            reply.delayMs = pageDelayMs;
            return reply;
        });
        const auto like = [this](const RecordedRequest &r) {
            const qint64 id = r.path.section('/', 3, 3).toLongLong();
            if (r.method == "POST")
                liked.insert(id);
            else
                liked.remove(id);
            // The count starts from 10000, so a first like answers 10001. A page that merely added
            // one to its own 5 would show 6 and be caught.
            FakeResponse reply = FakeResponse::json(QJsonObject{{"liked", liked.contains(id)}, {"like_count", 10000 + liked.size()}});
            reply.delayMs = likeDelayMs;
            return reply;
        };
        s->on("POST", "/api/playlists/*", like);
        s->on("DELETE", "/api/playlists/*", like);
        // The explore path fits this pattern too, and the tests depend on the exact route
        // registered above answering it. An id without stored tracks gets an empty list.
        s->on("GET", "/api/playlists/*", [this](const RecordedRequest &r) {
            const qint64 id = r.path.section('/', 3, 3).toLongLong();
            return FakeResponse::json(QJsonObject{{"id", id}, {"title", "Shared list"}, {"tracks", tracks.value(id)}});
        });
    }

    void fill(int count)
    {
        // Ids run from 1, so row n holds id n + 1; the paging checks use this to see which items
        // arrived and in what order.
        all = QJsonArray();
        for (int i = 1; i <= count; ++i)
            all.append(item(i));
    }

    QPointer<CommunityPlaylistsScreen> open()
    {
        // Callers get a QPointer because a page may be destroyed while a test still refers to it;
        // it then turns null instead of dangling.
        QPointer<CommunityPlaylistsScreen> page = new CommunityPlaylistsScreen();
        fireAndForget(f.nav->push(page));
        f.settle();
        settled(page);
        return page;
    }

    // Lets the page's requests answer and its queued checks run.
    void settled(CommunityPlaylistsScreen *page)
    {
        // The page asks for the next page from a queued check: let it run
        // before waiting for the request, and once more after.
        for (int round = 0; round < 2; ++round) {
            f.settle();
            f.until([&] { return !page || (!page->isLoading() && !page->pageRequestRunning()); });
        }
        f.settle();
    }

    void clickButton(CommunityPlaylistsScreen *page, int row, int button) { QVERIFY(f.clickRow(page->list(), row, button)); }

    QList<qint64> ids(CommunityPlaylistsScreen *page) const
    {
        QList<qint64> out;
        for (const CommunityCard &card : page->cards()->cards())
            out.append(card.id);
        return out;
    }

    QStringList pagesAsked() const
    {
        QStringList out;
        // One entry such as "hot:1:40" holds the sort, page and limit of a request. Comparing the
        // whole list therefore catches extra, missing and misordered requests at once.
        for (const RecordedRequest &r : f.server->requests("GET", kExplore))
            out << r.queryValue("sort") + QLatin1Char(':') + r.queryValue("page") + QLatin1Char(':') + r.queryValue("limit");
        return out;
    }

private Q_SLOTS:
    void init()
    {
        // Qt Test runs all the functions on one object, so the members keep their values between
        // tests and must be reset here.
        all = QJsonArray();
        withTotal = true;
        failingPages.clear();
        pageDelayMs = likeDelayMs = 0;
        liked.clear();
        tracks.clear();
        f.setUp();
        // Has to follow f.setUp, which provides the server that the handlers are registered on.
        serve();
    }
    void cleanup() { f.tearDown(); }

    void fmtCount_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("9999") << qint64(9999) << "9999";
        // 万 stands for ten thousand, and counts from 10000 up are shown in it with one decimal:
        // 12345 gives 1.2. A decimal of zero is dropped, so 99999 rounds to 10.0 and reads 10万.
        // Smaller and negative numbers stay as they are.
        QTest::newRow("10000") << qint64(10000) << QStringLiteral("1万");
        QTest::newRow("12345") << qint64(12345) << QStringLiteral("1.2万");
        QTest::newRow("15499") << qint64(15499) << QStringLiteral("1.5万");
        QTest::newRow("99999") << qint64(99999) << QStringLiteral("10万");
        QTest::newRow("123456") << qint64(123456) << QStringLiteral("12.3万");
        QTest::newRow("negative") << qint64(-20000) << "-20000";
    }
    void fmtCount()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(CommunityPlaylistsScreen::fmtCount(n), text);
    }

    void num_data()
    {
        QTest::addColumn<QCborValue>("value");
        QTest::addColumn<qint64>("n");
        QTest::newRow("integer") << QCborValue(42) << qint64(42);
        // Fractions are cut towards zero and not rounded: 3.9 gives 3 and -2.7 gives -2.
        QTest::newRow("real cut") << QCborValue(3.9) << qint64(3);
        QTest::newRow("negative real cut") << QCborValue(-2.7) << qint64(-2);
        QTest::newRow("digit string") << QCborValue(QStringLiteral("500017")) << qint64(500017);
        // A string has to be a number from end to end. "12a" gives 0 and not 12, as do an absent
        // value, a bool and infinity.
        QTest::newRow("not a number string") << QCborValue(QStringLiteral("12a")) << qint64(0);
        QTest::newRow("empty string") << QCborValue(QString()) << qint64(0);
        QTest::newRow("absent") << QCborValue() << qint64(0);
        QTest::newRow("null") << QCborValue(nullptr) << qint64(0);
        QTest::newRow("bool") << QCborValue(true) << qint64(0);
        QTest::newRow("not finite") << QCborValue(qInf()) << qint64(0);
    }
    void num()
    {
        QFETCH(QCborValue, value);
        QFETCH(qint64, n);
        QCOMPARE(CommunityPlaylistsScreen::num(value), n);
    }

    void firstPageShowsCards()
    {
        all = QJsonArray{item(1, 9999), item(2, 15499, true)};
        // A deliberately irregular item: its id is a string, its title holds markup and its owner
        // is missing. It must still become a card with id 3.
        QJsonObject odd = item(3);
        odd.insert("id", "3");
        odd.insert("title", "<b>bold</b>");
        odd.remove("owner_username");
        all.append(odd);
        QPointer<CommunityPlaylistsScreen> page = open();
        QCOMPARE(page->body(), CommunityPlaylistsScreen::Body::List);
        // A fresh page asks for the hot order in pages of 40.
        QCOMPARE(pagesAsked(), QStringList{"hot:1:40"});
        QCOMPARE(ids(page), (QList<qint64>{1, 2, 3}));
        const QList<CommunityCard> &cards = page->cards()->cards();
        QCOMPARE(cards.at(0).meta, QStringLiteral("@owner · 3 · 9999"));
        // The line holds the owner, the track count and the likes; 15499 likes are shortened to
        // 1.5万.
        QCOMPARE(cards.at(1).meta, QStringLiteral("@owner · 3 · 1.5万"));
        QVERIFY(cards.at(1).featured && cards.at(1).liked && !cards.at(0).featured && !cards.at(0).liked);
        // Other users' text stays text; an absent owner is empty.
        QCOMPARE(cards.at(2).title, QStringLiteral("<b>bold</b>"));
        QCOMPARE(cards.at(2).meta, QStringLiteral("@ · 3 · 5"));
        // All on one page: no footer, no further request.
        QVERIFY(!page->hasMore());
        QVERIFY(!page->cards()->hasFooter());
    }

    void likeReachesTheBackendAndBack()
    {
        f.api->setToken(QStringLiteral("token-1"));
        all = QJsonArray{item(7), item(8)};
        QPointer<CommunityPlaylistsScreen> page = open();
        clickButton(page, 1, CommunityCardPainter::Like);
        // Waits for both signs: the request is no longer pending and the card shows the server's
        // answer.
        QVERIFY(f.until([&] { return page->pendingLikeIds().isEmpty() && page->cards()->card(1).liked; }));
        QCOMPARE(f.server->requests("POST", "/api/playlists/8/like").size(), 1);
        QCOMPARE(page->cards()->card(1).meta, QStringLiteral("@owner · 3 · 1万"));
        // The card text rounds 10001 to 1万, so the exact number is checked in the data behind the
        // card.
        QCOMPARE(page->playlists().at(1).toMap().value(QStringLiteral("like_count")).toInteger(), qint64(10001));
        QVERIFY(!page->cards()->card(0).liked);

        clickButton(page, 1, CommunityCardPainter::Like);
        QVERIFY(f.until([&] { return page->pendingLikeIds().isEmpty() && !page->cards()->card(1).liked; }));
        QCOMPARE(f.server->requests("DELETE", "/api/playlists/8/like").size(), 1);
        // The text is the same as before because 10000 also reads 1万; the cleared heart above is
        // what proves the change.
        QCOMPARE(page->cards()->card(1).meta, QStringLiteral("@owner · 3 · 1万"));

        // From the keyboard: the heart is the card's second button.
        page->list()->setFocus();
        page->list()->setCurrentRow(0);
        QTest::keyClick(page->list(), Qt::Key_Right);
        QTest::keyClick(page->list(), Qt::Key_Right);
        QCOMPARE(page->list()->keyButton(), int(CommunityCardPainter::Like));
        QTest::keyClick(page->list(), Qt::Key_Return);
        QVERIFY(f.until([&] { return page->cards()->card(0).liked; }));
        QCOMPARE(f.server->requests("POST", "/api/playlists/7/like").size(), 1);
        // Return acted on the heart that had the key focus; on the card itself it would have
        // played the playlist.
        QVERIFY(!f.playerShown());
    }

    void signedOutLikeAsksToSignIn()
    {
        all = QJsonArray{item(7)};
        QPointer<CommunityPlaylistsScreen> page = open();
        clickButton(page, 0, CommunityCardPainter::Like);
        QCOMPARE(f.snack(), f.locale->s().t(QStringLiteral("community.need_login")));
        // Runs events for 100 ms, so a request that was sent in spite of the message would show up
        // in the count below.
        f.until([] { return false; }, 100);
        QCOMPARE(f.server->count("POST", "/api/playlists/7/like"), 0);
        QVERIFY(page->pendingLikeIds().isEmpty());
        QVERIFY(!f.playerShown());
    }

    void secondTapWhilePendingDoesNothing()
    {
        f.api->setToken(QStringLiteral("token-1"));
        // Keeps the first like unanswered for 300 ms, so the second click lands while it is still
        // pending.
        likeDelayMs = 300;
        all = QJsonArray{item(7)};
        QPointer<CommunityPlaylistsScreen> page = open();
        clickButton(page, 0, CommunityCardPainter::Like);
        QCOMPARE(page->pendingLikeIds(), QSet<qint64>{7});
        QVERIFY(page->cards()->card(0).pending);
        clickButton(page, 0, CommunityCardPainter::Like);
        QVERIFY(f.until([&] { return page->pendingLikeIds().isEmpty(); }));
        f.until([] { return false; }, 100);
        // Both methods are checked because a second tap that got through could either repeat the
        // like or take it back.
        QCOMPARE(f.server->requests("POST", "/api/playlists/7/like").size(), 1);
        QVERIFY(f.server->requests("DELETE", "/api/playlists/7/like").isEmpty());
        QVERIFY(page->cards()->card(0).liked && !page->cards()->card(0).pending);
        // The tap on the spinner did not play the playlist either.
        QVERIFY(!f.playerShown());
    }

    void totalAbsentEndsAfterOnePage()
    {
        // Exactly one full page. Without a total, even a full page is not taken as a sign that
        // more follows.
        fill(40);
        withTotal = false;
        QPointer<CommunityPlaylistsScreen> page = open();
        QCOMPARE(page->cards()->cardCount(), 40);
        QVERIFY(!page->hasMore());
        QVERIFY(!page->cards()->hasFooter());
        // Bringing the last card into view is what would set off another request if the page still
        // expected more.
        page->list()->scrollToRow(39);
        settled(page);
        QCOMPARE(pagesAsked(), QStringList{"hot:1:40"});
    }

    void footerLoadsTheNextPage()
    {
        fill(50);
        pageDelayMs = 100;
        QPointer<CommunityPlaylistsScreen> page = open();
        QCOMPARE(page->cards()->cardCount(), 40);
        // Cards fill rows 0 to 39, so the footer is row 40. It is a row of the list but is not
        // included in cardCount.
        QCOMPARE(page->cards()->footerRow(), 40);
        // The footer is not on screen yet: nothing more is asked for.
        QCOMPARE(pagesAsked().size(), 1);

        page->list()->scrollToRow(40);
        f.settle();
        // Seeing the footer is enough to start the request; no click is needed.
        QVERIFY(page->pageRequestRunning());
        // Scrolling and repainting while it runs asks for nothing more.
        page->list()->scrollToRow(38);
        page->list()->scrollToRow(40);
        page->list()->viewport()->repaint();
        f.settle();
        settled(page);
        QCOMPARE(pagesAsked(), (QStringList{"hot:1:40", "hot:2:40"}));
        QCOMPARE(page->cards()->cardCount(), 50);
        // These four ids span the seam between the pages, so a lost, doubled or reordered item
        // there would show.
        QCOMPARE(ids(page).mid(38, 4), (QList<qint64>{39, 40, 41, 42}));
        // The counter moves on after the last page too. What ends the paging is hasMore, which is
        // false now that all 50 of 50 are loaded.
        QCOMPARE(page->nextPage(), 3);
        QVERIFY(!page->hasMore());
        QVERIFY(!page->cards()->hasFooter());
    }

    void sortChoice()
    {
        fill(3);
        QPointer<CommunityPlaylistsScreen> page = open();
        QList<ArtistChip *> chips = page->sortChips();
        QCOMPARE(chips.size(), 4);
        QVERIFY(chips.at(0)->isChecked());
        // Clicking the chosen chip again must neither clear it nor load the list once more.
        QTest::mouseClick(chips.at(0), Qt::LeftButton);
        settled(page);
        QCOMPARE(pagesAsked().size(), 1);
        QVERIFY(chips.at(0)->isChecked());

        all = QJsonArray{item(9)};
        QTest::mouseClick(chips.at(2), Qt::LeftButton);
        settled(page);
        QCOMPARE(page->sortKey(), QStringLiteral("featured"));
        QCOMPARE(pagesAsked(), (QStringList{"hot:1:40", "featured:1:40"}));
        // The new order replaces the cards: only item 9 is left, with none of the three from
        // before.
        QCOMPARE(ids(page), QList<qint64>{9});
        QVERIFY(chips.at(2)->isChecked() && !chips.at(0)->isChecked());
    }

    void failedFirstPageOffersRetry()
    {
        fill(3);
        failingPages.insert(1, 500);
        QPointer<CommunityPlaylistsScreen> page = open();
        QCOMPARE(page->body(), CommunityPlaylistsScreen::Body::Error);
        // The text comes from the detail field of the failed reply.
        QCOMPARE(page->errorLabel()->text(), QStringLiteral("Server is down"));
        QVERIFY(page->retryButton()->isVisible() && page->retryButton()->isEnabled());
        // The fault is lifted before the click, so the retry gets a good answer and must also
        // clear the error.
        failingPages.clear();
        QTest::mouseClick(page->retryButton(), Qt::LeftButton);
        settled(page);
        QCOMPARE(page->body(), CommunityPlaylistsScreen::Body::List);
        QCOMPARE(page->cards()->cardCount(), 3);
        QVERIFY(!page->loadError());
    }

    void emptyFirstPageAndRefresh()
    {
        QPointer<CommunityPlaylistsScreen> page = open();
        QCOMPARE(page->body(), CommunityPlaylistsScreen::Body::Empty);
        fill(2);
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        settled(page);
        QCOMPARE(page->body(), CommunityPlaylistsScreen::Body::List);
        // The data shrinks from two items to one, so the single id after F5 shows that a refresh
        // replaces the list instead of adding to it.
        fill(1);
        page->list()->setFocus();
        QTest::keyClick(page->list(), Qt::Key_F5);
        settled(page);
        QCOMPARE(ids(page), QList<qint64>{1});
        // One request each for opening, the refresh button and F5.
        QCOMPARE(pagesAsked().size(), 3);
    }

    void failedLaterPageKeepsTheList()
    {
        fill(50);
        failingPages.insert(2, 500);
        QPointer<CommunityPlaylistsScreen> page = open();
        page->list()->scrollToRow(40);
        settled(page);
        QCOMPARE(pagesAsked().size(), 2);
        QCOMPARE(page->body(), CommunityPlaylistsScreen::Body::List);
        QCOMPARE(page->cards()->cardCount(), 40);
        // The first page gave a total of 50, so after the failure there is still more to come and
        // the footer stays. The user gets no message, as the page tries again by itself.
        QVERIFY(page->hasMore() && page->cards()->hasFooter());
        QCOMPARE(f.snack(), QString());
        // No new request while the footer just stays there...
        page->list()->viewport()->repaint();
        settled(page);
        QCOMPARE(pagesAsked().size(), 2);
        // ...until the wait is over.
        failingPages.clear();
        // Nothing is scrolled or clicked here: once kRetryMs has passed, the footer in view leads
        // to the third request.
        f.settle(CommunityPlaylistsScreen::kRetryMs);
        settled(page);
        QCOMPARE(pagesAsked().size(), 3);
        QCOMPARE(page->cards()->cardCount(), 50);
    }

    void reloadDropsTheOlderListsPages()
    {
        fill(50);
        QPointer<CommunityPlaylistsScreen> page = open();
        // Set after opening, so only the request for page 2 is slow. It is still under way when
        // the refresh below starts a new list.
        pageDelayMs = 300;
        page->list()->scrollToRow(40);
        f.settle();
        QVERIFY(page->pageRequestRunning());
        pageDelayMs = 0;
        fill(45);
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        settled(page);
        // The old reply has to have arrived before the check, otherwise the test would pass
        // without anything having been dropped.
        f.waitPastDelay(300);
        settled(page);
        // The new list's pages only; page 2 of the old one (41..50) was dropped.
        QList<qint64> expected;
        for (qint64 id = 1; id <= 45; ++id)
            expected.append(id);
        // The row after the last card is the footer, so this loads the new list's own second page.
        // Ids 46 to 50 exist only in the old list and would give away a reply that was kept.
        page->list()->scrollToRow(page->cards()->cardCount());
        settled(page);
        QCOMPARE(ids(page), expected);
        QVERIFY(!page->hasMore());
    }

    void play()
    {
        // Only playlist 7 gets tracks, so playlist 8 on row 1 is the empty one.
        tracks.insert(7, QJsonArray{trackJson(1), trackJson(2)});
        all = QJsonArray{item(7), item(8)};
        QPointer<CommunityPlaylistsScreen> page = open();
        // A playlist without tracks says so and stays on the page.
        clickButton(page, 1, CommunityCardPainter::Play);
        QVERIFY(f.until([&] { return !f.snack().isEmpty(); }));
        QCOMPARE(f.snack(), QStringLiteral("Playlist has no tracks"));
        QVERIFY(!f.playerShown());
        // Enter on a card plays it and opens the player.
        page->list()->setFocus();
        page->list()->setCurrentRow(0);
        QTest::keyClick(page->list(), Qt::Key_Return);
        QVERIFY(f.until([&] { return f.playerShown(); }));
        QCOMPARE(f.player->nowPlaying()->track.id, qint64(1));
        // The name comes from the playlist's own reply, not from the card, whose title is "List
        // 7".
        QCOMPARE(f.player->nowPlaying()->channel.name, QStringLiteral("Shared list"));
        QVERIFY(f.playsFinish(1));
    }

    void closedPageDropsReplies()
    {
        f.api->setToken(QStringLiteral("token-1"));
        all = QJsonArray{item(7)};
        QPointer<CommunityPlaylistsScreen> page = open();
        likeDelayMs = 200;
        clickButton(page, 0, CommunityCardPainter::Like);
        pageDelayMs = 200;
        // Two replies are now outstanding, the like and the reload, each 200 ms away when the page
        // is closed.
        fireAndForget(page->load(true));
        f.nav->pop();
        f.settle();
        f.waitPastDelay(200);
        f.settle();
        // Getting here without a crash is the main point. The page may be destroyed or still
        // waiting to be, but it must no longer belong to the navigator.
        QVERIFY(!page || !f.nav->isAncestorOf(page));
    }
};

// Clicks, key presses and repaints need a full widget application, which this macro creates before
// the tests run.
QTEST_MAIN(CommunityPlaylistsScreenTest)
#include "test_community_playlists_screen.moc"
