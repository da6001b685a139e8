/*
 * Tests the artist page that makes two chained requests: a lookup turns the artist's name into an
 * id, and a tracks request with that id fills the list. Replies are registered before open()
 * pushes the page, and loaded() waits for the chain to end, in success or failure. The tests then
 * check which of three bodies the page shows (loading, message or list), what was sent to the
 * server, and how rows and buttons hand songs to the player. Unplayable songs are dropped before
 * they reach the list, so row numbers and queue positions agree.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/browse/netease_artist_screen.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/busy_button.h"

#include <QJsonArray>
#include <QtTest>

// Lets a FakeResponse travel through QVariant, which test columns and QFETCH use to store their
// values.
Q_DECLARE_METATYPE(FakeResponse)

namespace {
const QString kLookup = QStringLiteral("/api/discover/netease-artist-lookup");
const QString kTracks = QStringLiteral("/api/discover/netease-artist-tracks");
// The & and + are there on purpose, along with the non-ASCII letters: unescaped, & would end the
// query value and + could be read as a space. The name arrives intact only if the page encodes it.
const QString kName = QStringLiteral("周杰伦 & R&B+");

// The id is negated, so songMap(3) has id -3. An empty album or an unplayable song leaves its key
// out altogether instead of sending an empty string, which is how the tests cover missing fields.
QJsonObject songMap(int id, bool playable = true, const QString &album = QString("Fantasy"))
{
    QJsonObject m{{"id", -id}, {"title", QString("热歌 %1").arg(id)}, {"artist_name", kName}, {"source", "netease"}};
    if (!album.isEmpty())
        m.insert("album_title", album);
    if (playable)
        m.insert("audio_url", QString("https://music.example/%1.mp3").arg(id));
    return m;
}

QJsonObject songs(const QJsonArray &list) { return QJsonObject{{"tracks", list}}; }
} // namespace

class NetEaseArtistTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;

    // Returns while the requests may still be running; a test that needs the outcome must call
    // loaded() next. The push result is dropped because the tests watch the page itself.
    NetEaseArtistScreen *open()
    {
        auto *page = new NetEaseArtistScreen(kName);
        fireAndForget(f.nav->push(page));
        f.settle();
        return page;
    }

    // A failed load counts as loaded too, since only isLoading() is watched. The result is false
    // on a timeout, so callers wrap it in QVERIFY.
    bool loaded(NetEaseArtistScreen *page)
    {
        const bool done = f.until([&] { return !page->isLoading(); });
        f.settle();
        return done;
    }

    // Returns null when the page has no such button, which tests use to check that it's gone. A
    // button that was merely hidden would still be found.
    BusyButton *retryButton(NetEaseArtistScreen *page) { return page->findChild<BusyButton *>(QStringLiteral("neteaseRetry")); }


private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void theArtistIdIsSentAsText_data()
    {
        QTest::addColumn<QJsonValue>("artistId");
        QTest::addColumn<QString>("sent");
        QTest::newRow("a number") << QJsonValue(6452) << "6452";
        // 12345678901 doesn't fit in 32 bits, and default formatting of a double would turn it
        // into exponent form. Both mistakes would change the text that is sent.
        QTest::newRow("a large number") << QJsonValue(qint64(12345678901)) << "12345678901";
        QTest::newRow("a text") << QJsonValue("6452") << "6452";
    }

    void theArtistIdIsSentAsText()
    {
        QFETCH(QJsonValue, artistId);
        QFETCH(QString, sent);
        f.server->on("GET", kLookup, FakeResponse::json(QJsonObject{{"artist_id", artistId}}));
        // The second song has no album, so row 1 must have an empty subtitle but still be listed.
        f.server->on("GET", kTracks, FakeResponse::json(songs(QJsonArray{songMap(1), songMap(2, true, QString()), songMap(3)})));
        NetEaseArtistScreen *page = open();
        QCOMPARE(page->title(), kName);
        // The lookup has not been answered yet at this point, so the page must already show its
        // loading body.
        QCOMPARE(page->body(), CatalogPage::Body::Loading);
        QVERIFY(loaded(page));

        const QList<RecordedRequest> lookups = f.server->requests("GET", kLookup);
        QCOMPARE(lookups.size(), 1);
        QCOMPARE(lookups[0].queryValue("name"), kName);
        const QList<RecordedRequest> asks = f.server->requests("GET", kTracks);
        QCOMPARE(asks.size(), 1);
        QCOMPARE(asks[0].queryValue("artist_id"), sent);
        QCOMPARE(asks[0].queryValue("limit"), QString("50"));

        QCOMPARE(page->body(), CatalogPage::Body::List);
        QCOMPARE(page->countLabel()->text(), QString("3 首热歌"));
        QVERIFY(page->playAllButton()->isVisible());
        QCOMPARE(page->playAllButton()->text(), QString("播放全部（网易）"));
        QVERIFY(!page->noResultLabel()->isVisible());
        PlainLabel *brand = page->findChild<PlainLabel *>(QStringLiteral("neteaseBrand"));
        QCOMPARE(brand->text(), QString("NetEase · 网易云"));
        // The header stands above the rows, in its own inks.
        QVERIFY(page->list()->headerHeight() >= page->playAllButton()->height() + page->countLabel()->height());
        QCOMPARE(brand->palette().color(brand->foregroundRole()), ClmColors::legible(ClmColors::accent, ClmColors::bg));
        QCOMPARE(page->countLabel()->palette().color(page->countLabel()->foregroundRole()), ClmColors::mutedInk());
        QCOMPARE(page->rows()->rowCount(), 3);
        QCOMPARE(page->rows()->at(0).title, QString("热歌 1"));
        QCOMPARE(page->rows()->at(0).subtitle, QString("Fantasy"));
        QCOMPARE(page->rows()->at(1).subtitle, QString());
        QVERIFY(page->rows()->at(2).playable);
    }

    // A missing, a null and an empty id all mean that the artist is unknown. The lookup itself
    // succeeded, so this is the not-found state and not an error.
    void noArtistFoundOffersARetry_data()
    {
        QTest::addColumn<QJsonObject>("reply");
        QTest::newRow("no artist_id") << QJsonObject{{"name", "x"}};
        QTest::newRow("null artist_id") << QJsonObject{{"artist_id", QJsonValue::Null}};
        QTest::newRow("empty artist_id") << QJsonObject{{"artist_id", ""}};
    }

    void noArtistFoundOffersARetry()
    {
        QFETCH(QJsonObject, reply);
        f.server->on("GET", kLookup, FakeResponse::json(reply));
        NetEaseArtistScreen *page = open();
        QVERIFY(loaded(page));
        QVERIFY(page->isNotFound());
        QCOMPARE(page->body(), CatalogPage::Body::Message);
        QCOMPARE(page->messageText(), QString("没有找到该歌手的可试听网易源"));
        QVERIFY(retryButton(page));
        QCOMPARE(retryButton(page)->text(), QString("重试"));
        // Without an id there is nothing to ask for, so the chain must stop after the lookup.
        QCOMPARE(f.server->count("GET", kTracks), 0);
    }

    // A 404 from either request shows the same text as an unknown artist, even when the reply has
    // a body of its own. Other server errors show their detail text, and a lookup reply of the
    // wrong shape shows a type error.
    void failuresShowTheirTextOrNotFound_data()
    {
        QTest::addColumn<QString>("failingPath");
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("lookup 404") << kLookup << FakeResponse::empty(404) << "没有找到该歌手的可试听网易源";
        QTest::newRow("tracks 404") << kTracks << FakeResponse::text("Request failed (404)", 404) << "没有找到该歌手的可试听网易源";
        QTest::newRow("lookup server error") << kLookup << FakeResponse::json(QJsonObject{{"detail", "NetEase is down"}}, 500)
                                             << "NetEase is down";
        QTest::newRow("tracks server error") << kTracks << FakeResponse::json(QJsonObject{{"detail", "Upstream quota"}}, 500)
                                             << "Upstream quota";
        QTest::newRow("lookup not an object") << kLookup << FakeResponse::json(QJsonArray{1}) << "TypeError: The artist lookup reply is not an object";
    }

    void failuresShowTheirTextOrNotFound()
    {
        QFETCH(QString, failingPath);
        QFETCH(FakeResponse, reply);
        QFETCH(QString, message);
        f.server->on("GET", kLookup, FakeResponse::json(QJsonObject{{"artist_id", 9}}));
        f.server->on("GET", kTracks, FakeResponse::json(songs(QJsonArray{songMap(1)})));
        // Registered last so that it takes over from the good reply for the same path, while the
        // other request keeps succeeding.
        f.server->on("GET", failingPath, reply);
        NetEaseArtistScreen *page = open();
        QVERIFY(loaded(page));
        QVERIFY(page->errorText().has_value());
        // Even for a 404, where the message is the not-found text, the page is in its error state.
        // The two states can't be told apart by the message alone.
        QVERIFY(!page->isNotFound());
        QCOMPARE(page->body(), CatalogPage::Body::Message);
        QCOMPARE(page->messageText(), message);
        QVERIFY(retryButton(page));
    }

    void retryShowsTheRingThenTheList()
    {
        FakeResponse later = FakeResponse::json(QJsonObject{{"artist_id", 9}});
        // The delay keeps the second lookup open long enough to observe the loading state after
        // the click.
        later.delayMs = 100;
        f.server->onSequence("GET", kLookup, {FakeResponse::json(QJsonObject{{"detail", "busy"}}, 500), later});
        f.server->on("GET", kTracks, FakeResponse::json(songs(QJsonArray{songMap(1), songMap(2)})));
        NetEaseArtistScreen *page = open();
        QVERIFY(loaded(page));
        QCOMPARE(page->messageText(), QString("busy"));

        QTest::mouseClick(retryButton(page), Qt::LeftButton);
        QVERIFY(page->isLoading());
        QCOMPARE(page->body(), CatalogPage::Body::Loading);
        // The old error has to be cleared when the retry starts, not when its reply arrives.
        QVERIFY(!page->errorText());
        QVERIFY(loaded(page));
        QCOMPARE(page->body(), CatalogPage::Body::List);
        QCOMPARE(page->tracks().size(), 2);
        QVERIFY(!retryButton(page));
        // A retry begins again from the lookup, so that path is asked twice.
        QCOMPARE(f.server->count("GET", kLookup), 2);
    }

    // Unlike the lookup, a tracks reply of the wrong shape isn't an error; it counts as zero
    // songs. The first row also puts a plain string among the songs, which must be skipped without
    // failing the rest.
    void nothingPlayable_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::newRow("songs without audio") << FakeResponse::json(songs(QJsonArray{songMap(1, false), "junk", songMap(2, false)}));
        QTest::newRow("tracks not a list") << FakeResponse::json(QJsonObject{{"tracks", "none"}});
        QTest::newRow("reply not an object") << FakeResponse::json(QJsonArray{songMap(1)});
    }

    void nothingPlayable()
    {
        QFETCH(FakeResponse, reply);
        f.server->on("GET", kLookup, FakeResponse::json(QJsonObject{{"artist_id", 9}}));
        f.server->on("GET", kTracks, reply);
        NetEaseArtistScreen *page = open();
        QVERIFY(loaded(page));
        QVERIFY(!page->errorText());
        // Zero songs still give the list body, with a count of 0 and a note in place of the
        // play-all button, and no message page.
        QCOMPARE(page->body(), CatalogPage::Body::List);
        QCOMPARE(page->countLabel()->text(), QString("0 首热歌"));
        QVERIFY(!page->playAllButton()->isVisible());
        QVERIFY(page->noResultLabel()->isVisible());
        QCOMPARE(page->noResultLabel()->text(), QString("No playable result（网易源多数需 VIP / 无试听授权）"));
        QCOMPARE(page->rows()->rowCount(), 0);
    }

    void aTapPlaysTheListFromThatRow()
    {
        f.server->on("GET", kLookup, FakeResponse::json(QJsonObject{{"artist_id", 9}}));
        // Song 2 has no audio and is dropped, so rows 0, 1 and 2 are songs 1, 3 and 4.
        f.server->on("GET", kTracks, FakeResponse::json(songs(QJsonArray{songMap(1), songMap(2, false), songMap(3), songMap(4)})));
        NetEaseArtistScreen *page = open();
        QVERIFY(loaded(page));
        VirtualList *list = page->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(2).center());
        f.settle();
        QVERIFY(f.playerShown());
        QVERIFY(f.until([&] { return f.player->nowPlaying().has_value(); }));
        // A tap queues the whole playable list and starts at the tapped row, so songs before it
        // stay reachable: row 2 gives the queue -1, -3, -4 with index 2.
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{-1, -3, -4}));
        QCOMPARE(f.player->currentIndex(), 2);
        QCOMPARE(f.player->nowPlaying()->channel.name, kName);
        QVERIFY(f.playsFinish(1));
        f.nav->pop();
        // The player has to be gone before the next click, both so that the page receives it and
        // so that playerShown() can't be true from the earlier start. The three starts also use
        // different indexes, 2, 1 and 0.
        f.settle(400);

        // The row's play button and the play-all button.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->buttonRect(1, CatalogRowPainter::Play).center());
        QVERIFY(f.until([&] { return f.playerShown() && f.player->currentIndex() == 1; }));
        QVERIFY(f.playsFinish(2));
        f.nav->pop();
        f.settle(400);
        QTest::mouseClick(page->playAllButton(), Qt::LeftButton);
        QVERIFY(f.until([&] { return f.playerShown() && f.player->currentIndex() == 0; }));
        QVERIFY(f.playsFinish(3));
        f.nav->pop();
        f.settle(400);

        // A start out of range does nothing.
        const int depth = f.nav->depth();
        // Three songs are playable, so 3 is just past the end; -1 lies before the start, and an
        // empty list has no valid index, not even 0. Each call must still finish, leaving the page
        // depth and the index from play-all as they were.
        QVERIFY(f.finish(page->play(page->tracks(), 3)));
        QVERIFY(f.finish(page->play(page->tracks(), -1)));
        QVERIFY(f.finish(page->play({}, 0)));
        QCOMPARE(f.nav->depth(), depth);
        QCOMPARE(f.player->currentIndex(), 0);
    }
};

QTEST_MAIN(NetEaseArtistTest)
#include "test_netease_artist.moc"
