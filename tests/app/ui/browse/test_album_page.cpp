/*
 * Opens an album page against a fake server and works it with mouse and key events, from loading
 * and its failures to selecting, playing, queueing and caching. trackMap() and albumMap() build
 * the reply, and openLoaded() registers it, pushes the page and waits for loading to end; tests
 * that watch the loading itself use open() with a reply registered beforehand. The results are
 * read from the page's rows and header, the player's queue, the snack text and the server's
 * request log. All of that hangs on one fixture, set up and torn down around each test.
 */
#include "../player_ui_fixture.h"
#include "audio_bytes.h"
#include "domain/cache/smart_cache.h"
#include "platform/fire_and_forget.h"
#include "ui/browse/album_detail_screen.h"
#include "ui/browse/album_header.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/network_image.h"
#include "ui/kit/restyle.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"

#include <QJsonArray>
#include <QtTest>

// Lets a FakeResponse travel as a test data column, as the load failure rows do. The macro has to
// stand at global scope, outside the namespace below.
Q_DECLARE_METATYPE(FakeResponse)

namespace {
// The id is worked into the texts, so trackMap(2) is "Song 2" by "Singer 2" and a row can be
// traced to its track.
QJsonObject trackMap(int id, bool playable = true, int durationSec = 200)
{
    QJsonObject m{{"id", id}, {"title", QString("Song %1").arg(id)}, {"artist_name", QString("Singer %1").arg(id)},
                  {"duration_sec", durationSec}};
    // Leaving out audio_url is what makes a track unplayable to the page, which then drops it from
    // its list.
    if (playable)
        m.insert("audio_url", QString("/media/audio/%1.mp3").arg(id));
    return m;
}

// track_count is the raw length of the array, unplayable and malformed entries included, so it can
// differ from the number the header shows.
QJsonObject albumMap(const QJsonArray &tracks, const QString &cover = QString())
{
    QJsonObject m{{"id", 7}, {"title", "Night Drive"}, {"owner_username", "mira"}, {"track_count", tracks.size()}, {"tracks", tracks}};
    if (!cover.isEmpty())
        m.insert("cover_url", cover);
    return m;
}
} // namespace

class AlbumPageTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;

    // The id 7 has to match the path the tests register. A title of nullopt means none was passed
    // on, which is not the same value as an empty title.
    AlbumDetailScreen *open(std::optional<QString> title = std::nullopt)
    {
        auto *page = new AlbumDetailScreen(7, std::move(title));
        fireAndForget(f.nav->push(page));
        f.settle();
        return page;
    }

    AlbumDetailScreen *openLoaded(const QJsonObject &album)
    {
        f.server->on("GET", "/api/albums/7", FakeResponse::json(album));
        AlbumDetailScreen *page = open();
        // On failure QVERIFY returns without a value, which does not compile in a function that
        // returns a pointer, hence the void lambda. A time-out is recorded as a failure, but the
        // function goes on and returns the page.
        [&] { QVERIFY(f.until([&] { return !page->isLoading(); })); }();
        f.settle();
        return page;
    }

    // Skips the filler rows below the songs, so the list has one text per track.
    static QStringList trailing(AlbumDetailScreen *page)
    {
        QStringList out;
        for (const CatalogRow &row : page->rows()->rows()) {
            if (row.kind == CatalogRow::Kind::Song)
                out << row.trailing;
        }
        return out;
    }

    // Gives row indexes and not track ids, so a track that is in the album twice shows up as two
    // entries.
    static QList<int> ticked(AlbumDetailScreen *page)
    {
        QList<int> out;
        const QList<CatalogRow> &rows = page->rows()->rows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows[i].kind == CatalogRow::Kind::Song && rows[i].selected)
                out << i;
        }
        return out;
    }

    // The click goes to the viewport, because that is the widget of a scrolling list that receives
    // mouse events.
    void tapRow(AlbumDetailScreen *page, int row)
    {
        VirtualList *list = page->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
        f.settle();
    }


private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void theTitleStandsInUntilTheAlbumLoads_data()
    {
        QTest::addColumn<std::optional<QString>>("given");
        QTest::addColumn<QString>("shown");
        // No title and an empty title both fall back to "Album"; a title that was given is shown
        // as it is, even if the album turns out to be named otherwise.
        QTest::newRow("from the player without a title") << std::optional<QString>() << "Album";
        QTest::newRow("from search without a title") << std::optional<QString>(QString()) << "Album";
        QTest::newRow("from the library") << std::optional<QString>("Night Drive (old)") << "Night Drive (old)";
    }

    void theTitleStandsInUntilTheAlbumLoads()
    {
        QFETCH(std::optional<QString>, given);
        QFETCH(QString, shown);
        f.server->on("GET", "/media/covers/7.jpg", FakeResponse::empty(404));
        FakeResponse slow = FakeResponse::json(albumMap(QJsonArray{trackMap(1)}, "/media/covers/7.jpg"));
        // Holds the reply back long enough for the loading state to be checked first.
        slow.delayMs = 150;
        f.server->on("GET", "/api/albums/7", slow);
        AlbumDetailScreen *page = open(given);
        QCOMPARE(page->title(), shown);
        QCOMPARE(page->body(), CatalogPage::Body::Loading);
        QCOMPARE(page->selectButton()->text(), QString("Select"));

        QVERIFY(f.until([&] { return !page->isLoading(); }));
        QCOMPARE(page->title(), QString("Night Drive"));
        QCOMPARE(page->body(), CatalogPage::Body::List);
        QCOMPARE(page->albumHeader()->titleLabel()->text(), QString("Night Drive"));
        // The count has no singular form, so one track reads "1 tracks".
        QCOMPARE(page->albumHeader()->countLabel()->text(), QString("1 tracks \u00B7 @mira"));
        PlainLabel *count = page->albumHeader()->countLabel();
        // Reads the colour through the label's own foreground role, so the check holds whichever
        // palette role the label paints with.
        QCOMPARE(count->palette().color(count->foregroundRole()), ClmColors::mutedInk());
        QVERIFY(page->list()->headerHeight() >= AlbumHeader::kCoverSide);
        QVERIFY(page->albumHeader()->coverImage());
        // The album gives a relative cover path; the page has to join it to the server's base.
        QCOMPARE(page->albumHeader()->coverImage()->url(), f.api->base() + "/media/covers/7.jpg");
        // A cover that cannot be had leaves the album mark in its place.
        QVERIFY(f.until([&] { return page->albumHeader()->coverImage()->state() == NetworkImage::State::Failed; }));
        QCOMPARE(f.server->count("GET", "/api/albums/7"), 1);
    }

    void aPageClosedWhileLoadingIsLeftAlone()
    {
        FakeResponse slow = FakeResponse::json(albumMap(QJsonArray{trackMap(1)}));
        slow.delayMs = 150;
        f.server->on("GET", "/api/albums/7", slow);
        // A QPointer, because popping the page may delete it before the last check.
        QPointer<AlbumDetailScreen> page = open();
        // The page is closed only once the server has the request, so a reply is certainly still
        // to come.
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/albums/7") == 1; }));
        f.nav->pop();
        // Longer than the reply's delay of 150 ms. The until() below can never succeed and so
        // serves as a further plain wait with events running.
        f.settle(400);
        // The reply lands on a page that is gone.
        f.until([] { return false; }, 300);
        // Either the page is deleted, or it still exists and has not taken the reply in.
        QVERIFY(!page || page->isLoading());
    }

    void tracksWithoutAudioAreLeftOut()
    {
        // Two tracks without audio and one entry that is not an object: none is kept, although the
        // album reports a track_count of 3.
        AlbumDetailScreen *page = openLoaded(albumMap(QJsonArray{trackMap(1, false), trackMap(2, false), "junk"}));
        QVERIFY(page->tracks().isEmpty());
        QCOMPARE(page->albumHeader()->countLabel()->text(), QString("0 tracks \u00B7 @mira"));
        // An empty album has no filler rows either, so the list is really empty.
        QCOMPARE(page->rows()->rowCount(), 0);
        // Without a cover URL the album mark stands in.
        QVERIFY(!page->albumHeader()->coverImage());

        // With nothing to play the button must not open the player, and the queue button further
        // down must not show a "Queued" message.
        QTest::mouseClick(page->albumHeader()->playButton(), Qt::LeftButton);
        f.settle();
        QVERIFY(f.player->queue().isEmpty());
        QCOMPARE(f.nav->currentPage(), page);
        QTest::mouseClick(page->albumHeader()->queueButton(), Qt::LeftButton);
        f.settle();
        QVERIFY(f.player->queue().isEmpty());
        QCOMPARE(f.snack(), QString());
    }

    // Zero and negative durations give no text. Minutes are not folded into hours: 3661 seconds
    // are 61 minutes and 1 second, so "61:01".
    void durationTexts_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // The LL suffix makes the values match the qint64 column; QTest stops on a value of
        // another type.
        QTest::newRow("none") << 0LL << "";
        QTest::newRow("negative") << -4LL << "";
        QTest::newRow("one second") << 1LL << "0:01";
        QTest::newRow("under a minute") << 59LL << "0:59";
        QTest::newRow("padded seconds") << 65LL << "1:05";
        QTest::newRow("ten minutes") << 600LL << "10:00";
        QTest::newRow("an hour stays in minutes") << 3600LL << "60:00";
        QTest::newRow("over an hour") << 3661LL << "61:01";
    }

    void durationTexts()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(AlbumDetailScreen::durationText(seconds), text);
    }

    void rowsShowNumberTitleArtistAndDuration()
    {
        AlbumDetailScreen *page = openLoaded(albumMap(QJsonArray{trackMap(1, true, 65), trackMap(2, true, 0), trackMap(3, true, 3600)}));
        QCOMPARE(trailing(page), (QStringList{"1:05", "", "60:00"}));
        const CatalogRow &second = page->rows()->at(1);
        // The leading number counts from one, so the row at index 1 shows "2".
        QCOMPARE(second.leading, QString("2"));
        QCOMPARE(second.title, QString("Song 2"));
        QCOMPARE(second.subtitle, QString("Singer 2"));
        QVERIFY(!second.selectable);
        // Room below the last row.
        const int rows = page->rows()->rowCount();
        // Rows beyond the three songs are fillers of one row height each; together they must cover
        // at least the tail room.
        QVERIFY((rows - 3) * CatalogPage::kRowHeight >= AlbumDetailScreen::kTailRoom);
        for (int i = 3; i < rows; ++i)
            QCOMPARE(page->rows()->at(i).kind, CatalogRow::Kind::Note);
    }

    void loadFailuresShowTheirMessage_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<QString>("message");
        // The server's own detail is the message here. The other rows are replies with status 200
        // whose shape is wrong, and only the start of their message is compared.
        QTest::newRow("not found") << FakeResponse::json(QJsonObject{{"detail", "Album not found"}}, 404) << "Album not found";
        QTest::newRow("no owner") << FakeResponse::json(QJsonObject{{"id", 7}, {"title", "X"}}) << "TypeError:";
        QTest::newRow("tracks not a list") << FakeResponse::json(QJsonObject{{"id", 7}, {"title", "X"}, {"owner_username", "m"}, {"tracks", "no"}})
                                           << "TypeError:";
        QTest::newRow("not an object") << FakeResponse::json(QJsonArray{1, 2}) << "TypeError:";
    }

    void loadFailuresShowTheirMessage()
    {
        QFETCH(FakeResponse, reply);
        QFETCH(QString, message);
        f.server->on("GET", "/api/albums/7", reply);
        // Passes a title so the test can show that it survives a failed load.
        AlbumDetailScreen *page = open(QString("Given"));
        QVERIFY(f.until([&] { return !page->isLoading(); }));
        QCOMPARE(page->body(), CatalogPage::Body::Message);
        QVERIFY2(page->messageText().startsWith(message), qPrintable(page->messageText()));
        QCOMPARE(*page->errorText(), page->messageText());
        QCOMPARE(page->title(), QString("Given"));
        // No retry on this page.
        QVERIFY(!page->findChild<BusyButton *>(QStringLiteral("neteaseRetry")));
        // Waits a full second, so that a request repeated by itself would be counted below.
        f.settle(1000);
        QCOMPARE(f.server->count("GET", "/api/albums/7"), 1);
    }

    void selectionModeActsOnTheSelectionOnly()
    {
        // Track 1 is in the album twice, at rows 0 and 2, which separates what goes by track id
        // from what goes by row.
        AlbumDetailScreen *page = openLoaded(albumMap(QJsonArray{trackMap(1), trackMap(2), trackMap(1), trackMap(3)}));
        AlbumHeader *header = page->albumHeader();
        QTest::mouseClick(page->selectButton(), Qt::LeftButton);
        f.settle();
        QVERIFY(page->isSelecting());
        QCOMPARE(page->selectButton()->text(), QString("Done"));
        QCOMPARE(header->playButton()->text(), QString("Play selected"));
        QCOMPARE(header->queueButton()->text(), QString("Queue selected"));
        QVERIFY(header->selectedLabel()->isVisible());
        QCOMPARE(header->selectedLabel()->text(), QString("0 selected"));
        QVERIFY(page->rows()->at(0).selectable);
        QVERIFY(page->rows()->at(0).leading.isEmpty());

        // Nothing selected: play and queue do nothing, caching counts none.
        QTest::mouseClick(header->playButton(), Qt::LeftButton);
        QTest::mouseClick(header->queueButton(), Qt::LeftButton);
        f.settle();
        QVERIFY(f.player->queue().isEmpty());
        QCOMPARE(f.nav->currentPage(), page);
        QCOMPARE(f.snack(), QString());
        QTest::mouseClick(header->cacheButton(), Qt::LeftButton);
        // Caching reports when it has finished, so its message is waited for, even with nothing to
        // do.
        QVERIFY(f.until([&] { return !f.snack().isEmpty(); }));
        QCOMPARE(f.snack(), QString("Cached 0 tracks for offline"));

        // A tap toggles; the same track twice is ticked on both rows.
        tapRow(page, 0);
        QCOMPARE(ticked(page), (QList<int>{0, 2}));
        // Counts distinct track ids: two rows are ticked, but it is one track.
        QCOMPARE(header->selectedLabel()->text(), QString("1 selected"));
        QVERIFY(!f.playerShown());
        // Its checkbox toggles too.
        VirtualList *list = page->list();
        // Clicks inside the checkbox area of row 3 alone; the tap on the row after it takes the
        // same tick away again.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->buttonRect(3, CatalogRowPainter::Check).center());
        f.settle();
        QCOMPARE(ticked(page), (QList<int>{0, 2, 3}));
        tapRow(page, 3);
        QCOMPARE(ticked(page), (QList<int>{0, 2}));
        // A palette or language switch keeps the selection and its mode.
        Restyle::announce();
        f.settle();
        QVERIFY(page->isSelecting());
        QCOMPARE(ticked(page), (QList<int>{0, 2}));
        QCOMPARE(header->selectedLabel()->text(), QString("1 selected"));

        QTest::mouseClick(header->queueButton(), Qt::LeftButton);
        f.settle();
        // Queueing goes by rows, so the double track adds two entries although the label says "1
        // selected".
        QCOMPARE(f.snack(), QString("Queued 2 tracks"));

        QTest::mouseClick(header->playButton(), Qt::LeftButton);
        QVERIFY(f.until([&] { return f.playerShown() && f.player->nowPlaying().has_value(); }));
        // Playing replaces the queue. Had it been added to the two entries queued just before,
        // there would be four.
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{1, 1}));
        QCOMPARE(f.player->currentIndex(), 0);
        QCOMPARE(f.player->nowPlaying()->channel.name, QString("Night Drive"));
        QVERIFY(f.playsFinish(1));
        // Takes the player off again, so the album page is on top for the clicks that follow.
        f.nav->pop();
        f.settle(400);

        // Leaving selection mode empties the selection; coming back starts empty.
        QTest::mouseClick(page->selectButton(), Qt::LeftButton);
        f.settle();
        QVERIFY(!page->isSelecting());
        QVERIFY(page->selectedIds().isEmpty());
        QVERIFY(!header->selectedLabel()->isVisible());
        QCOMPARE(header->playButton()->text(), QString("Play all"));
        QCOMPARE(page->rows()->at(0).leading, QString("1"));
        QTest::mouseClick(page->selectButton(), Qt::LeftButton);
        f.settle();
        QVERIFY(ticked(page).isEmpty());
        // While selecting, the working list is the selection, so it is empty here although the
        // album has four tracks.
        QCOMPARE(page->workingList().size(), 0);
    }

    void tabGoesThroughTheHeaderThenTheTracks()
    {
        AlbumDetailScreen *page = openLoaded(albumMap(QJsonArray{trackMap(1), trackMap(2)}));
        AlbumHeader *header = page->albumHeader();
        page->backButton()->setFocus(Qt::TabFocusReason);
        QList<QWidget *> order;
        QWidget *w = page->backButton();
        // Collects the next five Tab stops after the back button, passing over widgets that are
        // hidden or do not take focus by Tab.
        for (int i = 0; i < 5; ++i) {
            w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible())
                w = w->nextInFocusChain();
            order << w;
        }
        // The list is a single stop; the tracks inside it are reached through its current row.
        QCOMPARE(order, (QList<QWidget *>{page->selectButton(), header->playButton(), header->queueButton(), header->cacheButton(), page->list()}));
        // Enter on a track plays from it.
        page->list()->setFocus(Qt::TabFocusReason);
        // Row 1 is made current so that Enter has to start there; index 0 would also fit a player
        // that ignored the row.
        page->list()->setCurrentRow(1);
        QTest::keyClick(page->list(), Qt::Key_Return);
        f.settle();
        QVERIFY(f.playerShown());
        QVERIFY(f.until([&] { return f.player->nowPlaying().has_value(); }));
        QCOMPARE(f.player->currentIndex(), 1);
        QVERIFY(f.playsFinish(1));
    }

    void aLongPressStartsSelectingWithThatTrack()
    {
        AlbumDetailScreen *page = openLoaded(albumMap(QJsonArray{trackMap(1), trackMap(2)}));
        VirtualList *list = page->list();
        // The selecting is started here by a click with Ctrl held. It must select the track of
        // that row, id 2, and must not start playing.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->rowRect(1).center());
        f.settle();
        QVERIFY(page->isSelecting());
        QCOMPARE(page->selectedIds(), (QSet<qint64>{2}));
        QCOMPARE(ticked(page), (QList<int>{1}));
        QVERIFY(!f.playerShown());
    }

    void cachingCountsWhatTheCacheHolds_data()
    {
        QTest::addColumn<bool>("oneFails");
        QTest::addColumn<QString>("text");
        QTest::newRow("all cached") << false << "Cached 3 tracks for offline";
        QTest::newRow("one download fails") << true << "Cached 2 tracks for offline (1 failed)";
    }

    void cachingCountsWhatTheCacheHolds()
    {
        QFETCH(bool, oneFails);
        QFETCH(QString, text);
        // The cache has to be ready before the page is asked to store anything in it.
        QVERIFY(f.finish(f.offline->smartCache().init()));
        f.server->on("POST", "/api/offline/downloads", FakeResponse::json(QJsonObject{{"ok", true}}));
        // Each file gets its own length, 5001 to 5003 bytes, so the copies differ from one
        // another.
        for (int id : {1, 2, 3})
            f.server->on("GET", QString("/media/audio/%1.mp3").arg(id), FakeResponse::text(audioBytes(5000 + id), 200, "audio/mpeg"));
        // Registered after the loop, so it takes the place of the good reply for track 2.
        if (oneFails)
            f.server->on("GET", "/media/audio/2.mp3", FakeResponse::json(QJsonObject{{"detail", "gone"}}, 404));
        AlbumDetailScreen *page = openLoaded(albumMap(QJsonArray{trackMap(1), trackMap(2), trackMap(3)}));
        QTest::mouseClick(page->albumHeader()->cacheButton(), Qt::LeftButton);
        QVERIFY(f.until([&] { return !f.snack().isEmpty(); }, 10000));
        QCOMPARE(f.snack(), text);
        SmartCache &cache = f.offline->smartCache();
        QVERIFY(cache.entry(1) && cache.entry(1)->kind == CacheKind::full);
        // A failed download must leave no entry behind, while the tracks before and after it are
        // still stored in full.
        QCOMPARE(cache.entry(2).has_value(), !oneFails);
        QVERIFY(cache.entry(3) && cache.entry(3)->kind == CacheKind::full);
        // One after another, in order.
        QStringList fetched;
        for (const RecordedRequest &r : f.server->requests()) {
            if (r.path.startsWith("/media/audio/") && r.method == "GET")
                fetched << r.path;
        }
        // A file may be asked for more than once, so repeats are dropped and the order of the
        // first requests is what gets compared.
        fetched.removeDuplicates();
        QCOMPARE(fetched, (QStringList{"/media/audio/1.mp3", "/media/audio/2.mp3", "/media/audio/3.mp3"}));
        // Each copy is reported to the backend; let the reports come back.
        QVERIFY(f.until([&] { return f.server->count("POST", "/api/offline/downloads") == (oneFails ? 2 : 3); }));
        f.until([] { return false; }, 100);
    }

    void aTapPlaysTheAlbumFromThatRow()
    {
        // Track 2 has no audio, so the rows are tracks 1, 3 and 4.
        AlbumDetailScreen *page = openLoaded(albumMap(QJsonArray{trackMap(1), trackMap(2, false), trackMap(3), trackMap(4)}));
        // The row maps to the playable tracks: row 1 is track 3.
        tapRow(page, 1);
        QVERIFY(f.playerShown());
        QVERIFY(f.until([&] { return f.player->nowPlaying().has_value(); }));
        // The tap queues the whole playable album and starts at the tapped row; it does not cut
        // off the tracks before it.
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{1, 3, 4}));
        QCOMPARE(f.player->currentIndex(), 1);
        QCOMPARE(f.player->nowPlaying()->track.id, 3);
        QCOMPARE(f.player->nowPlaying()->channel.name, QString("Night Drive"));
        QVERIFY(f.playsFinish(1));
        f.nav->pop();
        f.settle(400);

        // Play all starts at the top; Queue all adds every track.
        QTest::mouseClick(page->albumHeader()->playButton(), Qt::LeftButton);
        // The index was 1 after the tap, so waiting for 0 shows that Play all has really started
        // over.
        QVERIFY(f.until([&] { return f.playerShown() && f.player->currentIndex() == 0; }));
        QVERIFY(f.playsFinish(2));
        f.nav->pop();
        f.settle(400);
        QTest::mouseClick(page->albumHeader()->queueButton(), Qt::LeftButton);
        f.settle();
        QCOMPARE(f.snack(), QString("Queued 3 tracks"));
        // Three from Play all and three more from Queue all. Play all replaced the queue left by
        // the tap, otherwise there would be nine.
        QCOMPARE(f.player->queue().size(), 6);
    }
};

// As the test class is defined in this source file, its moc output has to be included below for
// the slots to be found.
QTEST_MAIN(AlbumPageTest)
#include "test_album_page.moc"
