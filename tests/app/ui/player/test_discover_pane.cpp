/*
 * Runs the discover pane against a fake server and checks which tracks it shows, when it asks for
 * them and what a tap or a long press does to the play queue. Similar tracks are answered per
 * track id from a table, trending ones from a single reply that a test can replace. A test
 * normally sets its replies, starts a track and then opens the pane, because a load belongs to the
 * track being played. The pane asks for similar tracks first and for trending ones after that, so
 * the number of requests also shows how far a load got.
 */
#include "../player_ui_fixture.h"
#include "domain/cache/smart_cache.h"
#include "platform/fire_and_forget.h"
#include "ui/kit/clm_colors.h"
#include "ui/kit/pager.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/player/discover_pane_tile.h"
#include "ui/player/player_discover_pane.h"
#include "ui/widgets/clm_button.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {
// The star lets one handler serve each track id; init() reads the id from the end of the path.
const QString kSimilar = QStringLiteral("/api/radio/similar/*");
const QString kTrending = QStringLiteral("/api/discover/trending");

QList<qint64> idsOf(const QList<Track> &tracks) { return PlayerUiFixture::idsOf(tracks); }

// Reads the ids in tile order, so comparing with a list checks the order on screen as well as the
// choice.
QList<qint64> tileIds(const QList<DiscoverPaneTile *> &tiles)
{
    QList<qint64> out;
    for (DiscoverPaneTile *tile : tiles)
        out.append(tile->track().id);
    return out;
}

// Consecutive ids: range(14, 8) is 14 to 21.
QList<qint64> range(qint64 from, int count)
{
    QList<qint64> out;
    for (int i = 0; i < count; ++i)
        out.append(from + i);
    return out;
}
} // namespace

class DiscoverPaneTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;
    // The navigator or the player may delete the pane before the test does. The pointer is then
    // null, and the delete in cleanup() does nothing.
    QPointer<PlayerDiscoverPane> pane;
    // The similar reply per track id (default: an empty list), and its delay.
    QHash<qint64, FakeResponse> similar;

    // The handler looks the reply up when a request arrives, so this must be called before the
    // load it is meant for. A delay keeps the reply open while the test changes something.
    void serveSimilar(qint64 id, const QJsonValue &body, int delayMs = 0)
    {
        FakeResponse r = FakeResponse::json(body);
        r.delayMs = delayMs;
        similar.insert(id, r);
    }

    // Counts requests for whichever track, so a load for the wrong one is noticed too.
    int similarRequests() const
    {
        int n = 0;
        for (const RecordedRequest &r : f.server->requests())
            n += r.path.startsWith(QLatin1String("/api/radio/similar/")) ? 1 : 0;
        return n;
    }

    // The pane pushed as a page of the navigator, shown; waits for its load.
    void openPane(bool waitForLoad = true)
    {
        pane = new PlayerDiscoverPane();
        fireAndForget(f.nav->push(pane));
        // Comes before the wait for a reason: a pane that has not begun its load is not loading
        // either, and would pass the check below at once.
        f.settle();
        if (waitForLoad)
            QVERIFY(f.until([&] { return !pane->loading(); }));
    }

    // isVisibleTo() asks whether the widget would show if the pane did, so the answer does not
    // depend on the window. A name that is not found counts as not shown.
    bool shows(const char *name) const
    {
        auto *w = pane->findChild<QWidget *>(QLatin1String(name));
        return w && w->isVisibleTo(pane);
    }

private Q_SLOTS:
    void init()
    {
        // Must come first, since the server that the routes are added to belongs to the fixture.
        f.setUp();
        similar.clear();
        f.server->on("GET", kSimilar, [this](const RecordedRequest &r) {
            // "/api/radio/similar/5" gives 5. An id without an entry gets an empty list and not an
            // error, so a test has to name only the tracks it cares about.
            const qint64 id = r.path.section(QLatin1Char('/'), -1).toLongLong();
            return similar.value(id, FakeResponse::json(QJsonArray()));
        });
        f.server->on("GET", kTrending, FakeResponse::json(QJsonObject{{"tracks", QJsonArray()}}));
    }

    void cleanup()
    {
        // The pane goes before the fixture whose player and server it uses. The hooks are shared
        // by the whole process and one test stores a lambda that captures this object, so they are
        // reset as well.
        delete pane;
        f.tearDown();
        PlayerScreen::hooks() = PlayerScreen::Hooks();
    }

    // Both endpoints may answer with a bare list or with a map holding "tracks", so the first two
    // rows swap the shapes. Entries that are no object, and tracks built with false, are left out
    // one by one: the list with 2, 5, "x", null, 3 and 4 leaves 2 and 4.
    void readsBothReplyShapesAndSkipsWhatCannotPlay_data()
    {
        QTest::addColumn<int>("similarStatus");
        QTest::addColumn<QByteArray>("similarBody");
        QTest::addColumn<QByteArray>("trendingBody");
        QTest::addColumn<QList<qint64>>("similarIds");
        QTest::addColumn<QList<qint64>>("trendingIds");
        const QByteArray list = QJsonDocument(QJsonArray{trackJson(2), 5, "x", QJsonValue(), trackJson(3, false),
                                                         trackJson(4)}).toJson();
        const QByteArray map = QJsonDocument(QJsonObject{{"tracks", QJsonArray{trackJson(7), trackJson(8, false), trackJson(9)}}}).toJson();
        QTest::newRow("list and map") << 200 << list << map << QList<qint64>{2, 4} << QList<qint64>{7, 9};
        QTest::newRow("map and list") << 200 << map << list << QList<qint64>{7, 9} << QList<qint64>{2, 4};
        // The body is a good list, but with status 500 it must not be used. Trending is still
        // asked for and shown.
        QTest::newRow("failed similar") << 500 << list << map << QList<qint64>{} << QList<qint64>{7, 9};
        QTest::newRow("not a list") << 200 << QByteArray("{\"tracks\": {\"id\": 2}}") << QByteArray("\"text\"")
                                    << QList<qint64>{} << QList<qint64>{};
        QTest::newRow("wrong field type") << 200 << QByteArray("[{\"id\": \"two\", \"audio_url\": \"/a.mp3\"}]") << map
                                          << QList<qint64>{} << QList<qint64>{7, 9};
    }

    void readsBothReplyShapesAndSkipsWhatCannotPlay()
    {
        QFETCH(int, similarStatus);
        QFETCH(QByteArray, similarBody);
        QFETCH(QByteArray, trendingBody);
        QFETCH(QList<qint64>, similarIds);
        QFETCH(QList<qint64>, trendingIds);
        // Goes into the table directly and not through serveSimilar(), because the row sets the
        // status and sends raw bytes that need not be valid tracks.
        similar.insert(1, FakeResponse::text(similarBody, similarStatus, "application/json"));
        f.server->on("GET", kTrending, FakeResponse::text(trendingBody, 200, "application/json"));
        QVERIFY(f.playQueue({1}));
        openPane();

        QCOMPARE(idsOf(pane->similar()), similarIds);
        QCOMPARE(idsOf(pane->trending()), trendingIds);
        QCOMPARE(tileIds(pane->similarTiles()), similarIds);
        QCOMPARE(tileIds(pane->trendingTiles()), trendingIds);
        // A section shows exactly when it has tracks, and the message takes the place of the list
        // when both are empty. One failed or empty half must not hide the other.
        QCOMPARE(shows("similarSection"), !similarIds.isEmpty());
        QCOMPARE(shows("trendingSection"), !trendingIds.isEmpty());
        const bool none = similarIds.isEmpty() && trendingIds.isEmpty();
        QCOMPARE(shows("discoverMessage"), none);
        QCOMPARE(shows("discoverList"), !none);
        QCOMPARE(pane->message(), none ? std::optional<QString>(QStringLiteral("No recommendations yet")) : std::nullopt);
        QCOMPARE(pane->findChild<PlainLabel *>("discoverBecause")->text(),
                 QStringLiteral("AI · because you're listening to Track 1"));

        const QList<RecordedRequest> asked = f.server->requests("GET", QStringLiteral("/api/radio/similar/1"));
        // One load makes one request. The limits differ: 12 similar tracks are asked for and 10
        // trending ones.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().queryValue("limit"), QStringLiteral("12"));
        QCOMPARE(f.server->requests("GET", kTrending).first().queryValue("limit"), QStringLiteral("10"));
    }

    void aTapPlaysTheTrackThenTheSimilarOnes_data()
    {
        QTest::addColumn<QList<qint64>>("list");
        QTest::addColumn<int>("tapped");
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<QList<qint64>>("queue");
        // Tapping index 3 of 10 to 21 puts 13 first, then the rest in their old order: 10, 11, 12
        // and 14 to 21. The tracks beyond the 8 tiles are queued as well.
        QTest::newRow("12: 8 shown, the other 11 follow") << range(10, 12) << 3 << false
                                                         << (QList<qint64>{13, 10, 11, 12} + range(14, 8));
        // Both entries of the tapped 11 are taken out of what follows, so it is queued once. The
        // repeated 10 is not the tapped track and stays twice.
        QTest::newRow("duplicate queued once (Enter)") << QList<qint64>{10, 11, 10, 12, 11} << 1 << true
                                                       << QList<qint64>{11, 10, 10, 12};
        // The limit of 20 counts the followers without the tapped track, so 30 tracks give a queue
        // of 21, from 10 to 30.
        QTest::newRow("at most 20 follow") << range(10, 30) << 0 << false << range(10, 21);
    }

    void aTapPlaysTheTrackThenTheSimilarOnes()
    {
        QFETCH(QList<qint64>, list);
        QFETCH(int, tapped);
        QFETCH(bool, byKeyboard);
        QFETCH(QList<qint64>, queue);
        serveSimilar(1, tracksJson(list));
        QVERIFY(f.playQueue({1}));
        openPane();
        // Lists shorter than kShown get a tile per track, which is why the row with five entries
        // shows its duplicates too.
        QCOMPARE(pane->similarTiles().size(), qMin<qsizetype>(list.size(), PlayerDiscoverPane::kShown));

        DiscoverPaneTile *tile = pane->similarTiles().at(tapped);
        QVERIFY(tile->focusPolicy() & Qt::TabFocus);
        if (byKeyboard)
            QTest::keyClick(tile, Qt::Key_Return);
        else
            QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center() - QPoint(tile->width() / 4, 0));
        // nowPlaying() can be empty while the new track starts, so it is tested before its id is
        // read.
        QVERIFY(f.until([&] { return f.player->nowPlaying() && f.player->nowPlaying()->track.id == queue.first(); }));
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), queue);
        QCOMPARE(f.player->currentIndex(), 0);
        QCOMPARE(f.player->nowPlaying()->channel.name, QStringLiteral("Discover"));
        // The pane follows the new track.
        QVERIFY(f.until([&] { return pane->loadedTrackId() == queue.first() && !pane->loading(); }));
        QVERIFY(f.playsFinish(2));
    }

    void queueingShowsASnackAndKeepsTheTrack()
    {
        serveSimilar(1, tracksJson({2, 3}));
        f.server->on("GET", kTrending, FakeResponse::json(QJsonObject{{"tracks", tracksJson({7, 8})}}));
        QVERIFY(f.playQueue({1}));
        openPane();

        pane->trendingTiles().at(1)->queueButton()->click();
        QCOMPARE(f.snack(), QStringLiteral("Queued · Song 8"));
        QCOMPARE(f.player->nowPlaying()->track.id, qint64(1));
        // The track playing stays first and the queued one follows it.
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{1, 8}));

        // A long press queues too; its release plays nothing.
        DiscoverPaneTile *tile = pane->similarTiles().at(0);
        QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(10, 10));
        // The press is timed on the fixture's clock, so the long press fires here while the button
        // is still down. The release after it must not count as a tap.
        f.clock->advance(DiscoverPaneTile::kLongPressMs);
        QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(10, 10));
        f.settle();
        QCOMPARE(f.snack(), QStringLiteral("Queued · Song 2"));
        QCOMPARE(f.player->nowPlaying()->track.id, qint64(1));
        // The second queued track goes right behind the current one, in front of the 8 queued
        // before it.
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{1, 2, 8}));
        // Starting track 1 accounts for the one action; queueing and the release must not send
        // another.
        QCOMPARE(f.server->count("POST", "/api/play/action"), 1);
    }

    // The reply for track 1 is held back for 800 ms while the one for track 5 comes at once, so
    // the older answer arrives last. It must not overwrite the newer one.
    void aReplyForAnEarlierTrackIsDropped()
    {
        serveSimilar(1, tracksJson({2}), 800);
        serveSimilar(5, tracksJson({6}));
        QVERIFY(f.playQueue({1}));
        openPane(false);
        // The first request has to be on its way before the track changes, or there would be no
        // late reply to drop.
        QVERIFY(f.until([&] { return similarRequests() == 1; }));
        QVERIFY(pane->loading());

        QVERIFY(f.playQueue({5}));
        QVERIFY(f.until([&] { return !pane->loading(); }));
        QCOMPARE(pane->loadedTrackId(), std::optional<qint64>(5));
        QCOMPARE(idsOf(pane->similar()), QList<qint64>{6});

        // Waits until the held reply has had its time, and then checks the same values again.
        f.waitPastDelay(800);
        QCOMPARE(pane->loadedTrackId(), std::optional<qint64>(5));
        QCOMPARE(idsOf(pane->similar()), QList<qint64>{6});
        QCOMPARE(tileIds(pane->similarTiles()), QList<qint64>{6});
        QVERIFY(!pane->loading());
        // The first load ended at its similar reply.
        QCOMPARE(f.server->count("GET", kTrending), 1);
    }

    // An empty answer and a failed one must both count as an answer; otherwise the pane would ask
    // again at each refresh.
    void anEmptyAnswerIsAskedForOnce_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("empty lists") << 200;
        QTest::newRow("server error") << 500;
    }

    void anEmptyAnswerIsAskedForOnce()
    {
        QFETCH(int, status);
        if (status != 200) {
            similar.insert(1, FakeResponse::text("{}", status, "application/json"));
            f.server->on("GET", kTrending, FakeResponse::text("{}", status, "application/json"));
        }
        QVERIFY(f.playQueue({1}));
        // Hidden, the pane does not load.
        auto *hidden = new PlayerDiscoverPane();
        // This would start a load in a visible pane. The pane here was never shown and has no
        // parent, so the test deletes it itself.
        f.player->notifyListeners();
        f.settle();
        QCOMPARE(similarRequests(), 0);
        delete hidden;

        openPane();
        QCOMPARE(pane->message(), std::optional<QString>(QStringLiteral("No recommendations yet")));
        QVERIFY(shows("discoverMessage"));
        // Goes through the events that make the pane refresh: a repaint, the player, the offline
        // state and a change of style. None of them may start a second load for the same track.
        for (int i = 0; i < 5; ++i) {
            pane->repaint();
            f.player->notifyListeners();
            f.offline->notifyListeners();
            Restyle::announce();
        }
        // The condition never holds, so this simply runs the event loop for 200 ms to let an
        // unwanted request reach the server.
        f.until([] { return false; }, 200);
        QCOMPARE(similarRequests(), 1);
        QCOMPARE(f.server->count("GET", kTrending), 1);

        // Shown again after being hidden: one more try.
        pane->hide();
        // Lets the pane take in that it was hidden before it is shown again, so the two do not
        // pass as no change.
        f.settle();
        pane->show();
        QVERIFY(f.until([&] { return !pane->loading(); }));
        f.until([] { return false; }, 100);
        QCOMPARE(similarRequests(), 2);
        QCOMPARE(f.server->count("GET", kTrending), 2);
    }

    // The pane is deleted while its similar request is open. Trending would be the next step of
    // that load, so no trending request means that it ended with the pane.
    void resultsForAPaneThatIsGoneAreDropped()
    {
        serveSimilar(1, tracksJson({2}), 300);
        QVERIFY(f.playQueue({1}));
        openPane(false);
        QVERIFY(f.until([&] { return similarRequests() == 1; }));
        delete pane;
        f.waitPastDelay(300);
        QCOMPARE(f.server->count("GET", kTrending), 0);
    }

    void offlineChipAndNothingPlaying()
    {
        // Nothing is playing yet, so there is no load to wait for, and no request may be made
        // without a track.
        openPane(false);
        QVERIFY(shows("discoverNothingPlaying"));
        QVERIFY(!shows("discoverPaneContent"));
        QCOMPARE(pane->offlineChipText(), QString());
        QCOMPARE(similarRequests(), 0);

        QVERIFY(f.playQueue({1}));
        QVERIFY(f.until([&] { return !pane->loading(); }));
        QVERIFY(shows("discoverPaneContent"));
        QCOMPARE(pane->offlineChipText(), QString());

        // The cache has to be initialised before anything can be stored in it.
        QVERIFY(f.finish(f.offline->smartCache().init()));
        QByteArray audio("ID3");
        audio.append(QByteArray(4096, '\1'));
        // Stores five different tracks, which gives the "5 offline" expected below. With nothing
        // stored the chip text was empty and not "0 offline".
        for (qint64 id = 1; id <= 5; ++id)
            QVERIFY(f.finish(f.offline->smartCache().putBytes(audio, CacheKind::full, QStringLiteral("download"),
                                                              PlayerUiFixture::track(id))));
        // Storing the tracks is followed by this notification, and the chip text must be right as
        // soon as it returns.
        f.offline->notifyListeners();
        QCOMPARE(pane->offlineChipText(), QStringLiteral("5 offline"));
    }

    void inThePlayerItLoadsOnceItsPageShows()
    {
        serveSimilar(1, tracksJson({2}));
        // The player builds its own pane through this hook. Storing it in `pane` on the way gives
        // the test access to the one in use.
        PlayerScreen::hooks().discoverPane = [this](PlayerScreen *) { return pane = new PlayerDiscoverPane(); };
        QVERIFY(f.playQueue({1}));
        PlayerScreen *screen = PlayerScreen::open(f.nav.get());
        f.settle();
        QVERIFY(pane);
        // Gives an early load 100 ms to show itself. The pane exists by now, but its page is not
        // the one on view.
        f.until([] { return false; }, 100);
        QCOMPARE(similarRequests(), 0);
        // Page 0 holds the discover pane, and turning to it is what starts the load.
        screen->horizontalPager()->jumpToPage(0);
        QVERIFY(f.until([&] { return !pane->loading(); }));
        QCOMPARE(tileIds(pane->similarTiles()), QList<qint64>{2});
        QCOMPARE(similarRequests(), 1);
    }

    // The tiles are compared by pointer: a change of theme must recolour the existing ones, since
    // building new ones would lose focus and state.
    void aRestyleKeepsTheTiles()
    {
        serveSimilar(1, tracksJson({2, 3}));
        QVERIFY(f.playQueue({1}));
        openPane();
        const QList<DiscoverPaneTile *> before = pane->similarTiles();
        // bind() changes the colours and announce() tells the widgets to read them again. It is
        // done for two themes, so a heading that took its colour once and kept it would not match
        // both.
        ClmColors::bind(QStringLiteral("dark"));
        Restyle::announce();
        auto *heading = pane->findChild<PlainLabel *>("discoverPaneHeading");
        QCOMPARE(heading->palette().color(QPalette::WindowText), ClmColors::fg);
        ClmColors::bind(QStringLiteral("bright"));
        Restyle::announce();
        QCOMPARE(heading->palette().color(QPalette::WindowText), ClmColors::fg);
        QCOMPARE(pane->similarTiles(), before);
        QCOMPARE(before.first()->titleText(), QStringLiteral("Song 2"));
        QCOMPARE(before.first()->artistText(), QStringLiteral("Band 2"));
    }
};

QTEST_MAIN(DiscoverPaneTest)
#include "test_discover_pane.moc"
