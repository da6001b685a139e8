/*
 * Drives the discover page against a fake server: a test registers JSON replies, opens the page
 * through the navigator, acts on its widgets, then compares widgets, recorded requests and the
 * player queue with what the replies call for. Opening the page starts its load, so replies have
 * to be registered first. After a load, sections are found by object name under the screen's
 * current state area, which holds either the sections or the error panel. Later loads on the same
 * screen add to the server's request counts, so waits are written against a running total.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/browse/album_detail_screen.h"
#include "ui/browse/artist_history_screen.h"
#include "ui/browse/discover_error.h"
#include "ui/browse/discover_feed.h"
#include "ui/browse/discover_header.h"
#include "ui/browse/discover_mood_chip.h"
#include "ui/browse/discover_rail_tiles.h"
#include "ui/browse/discover_screen.h"
#include "ui/browse/discover_spotlight.h"
#include "ui/browse/discover_track_row.h"
#include "ui/browse/discover_track_section.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/song_select.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QLineEdit>
#include <QtTest>

namespace {
// The pulse is asked first and the plain feed stands in when it fails or has the wrong shape. Live
// and trending then fill in lists, and style serves the tracks of a chosen mood.
const QString kPulse = QStringLiteral("/api/discover/pulse");
const QString kFeed = QStringLiteral("/api/discover");
const QString kLive = QStringLiteral("/api/discover/live");
const QString kTrending = QStringLiteral("/api/discover/trending");
const QString kStyle = QStringLiteral("/api/discover/style");

// Ids run on from the first one, so tracks(100, 12) holds ids 100 to 111. An empty count gives an
// empty array, which the page treats differently from a missing key in some places.
QJsonArray tracks(int from, int count)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(trackJson(from + i));
    return out;
}

// One feed holding every key the page reads.
QJsonObject fullFeed()
{
    // Each track list starts at its own hundred, so a row's title tells which key it came from.
    // Among the ordinary entries are the edge cases the tests lean on: an artist with an empty
    // name, a station without a slug, albums whose id is 0 or a text, and twelve trending tracks
    // where ten rows are shown. Changing a count or an order here shifts expectations in several
    // tests.
    return QJsonObject{
        {"genres", QJsonArray{QJsonObject{{"id", 3}, {"name", "Jazz"}}, QJsonObject{{"id", 4}, {"name", "Rock"}}}},
        {"collections", QJsonArray{QJsonObject{{"id", 9}, {"name", "Night"}}}},
        {"trending", tracks(100, 12)},
        {"new_this_week", QJsonObject{{"tracks", tracks(200, 2)}}},
        {"popular_artists", QJsonArray{QJsonObject{{"name", "Nova"}, {"mbid", "mb-1"}}, QJsonObject{{"name", ""}}}},
        {"new_artists", QJsonArray{QJsonObject{{"name", "Fresh Face"}}}},
        {"most_played", tracks(300, 3)},
        {"featured_channels",
         QJsonArray{QJsonObject{{"name", "Smooth Jazz"}, {"slug", "smooth"}, {"genre", "Jazz"}, {"description", "Late"}},
                    QJsonObject{{"name", "Riffs"}, {"slug", "riffs"}, {"genre_name", "Rock"}},
                    QJsonObject{{"name", "Plain"}}}},
        {"channels", QJsonArray{QJsonObject{{"name", "Unused"}, {"slug", "unused"}}}},
        {"albums", QJsonArray{QJsonObject{{"id", 7}, {"title", "Blue"}, {"owner_username", "kim"}},
                              QJsonObject{{"id", 0}, {"title", "Zero"}}, QJsonObject{{"id", "x"}, {"title", "Text"}}}},
        {"jamendo_tracks", tracks(400, 2)},
        {"audius_tracks", tracks(500, 2)},
        {"archive_tracks", tracks(600, 2)},
        {"fresh_tracks", tracks(700, 4)},
        {"tracks", tracks(800, 1)},
    };
}

// Null means that there is no state area, no child of that name, or a child of another type. Tests
// use this to assert that a section is absent. The lookup runs afresh on each call, so it finds
// the present widgets after a reload.
template<typename T>
T *section(DiscoverScreen *screen, const char *name)
{
    return screen->stateArea() ? screen->stateArea()->findChild<T *>(QLatin1String(name)) : nullptr;
}

// A null section gives an empty list, so a missing rail fails a comparison with its expected names
// instead of crashing. The same result comes from a rail without tiles, so absence has to be
// asserted through section().
QStringList tileNames(QWidget *section)
{
    QStringList out;
    if (!section)
        return out;
    for (DiscoverRailTile *tile : section->findChildren<DiscoverRailTile *>())
        out << tile->nameText();
    return out;
}
} // namespace

// Qt Test runs the private slots on one object, so the fixture member outlives a single test. init
// and cleanup run around each test, and around each row of a data-driven one, which keeps routes,
// counts and the queue from leaking into the next.
class DiscoverTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;

    // Returns once the first load has ended, so callers can read sections straight away. It needs
    // the routes in place beforehand. Tests that look at the loading state itself push the screen
    // by hand instead.
    DiscoverScreen *open()
    {
        auto *screen = new DiscoverScreen();
        fireAndForget(f.nav->push(screen));
        // On failure QVERIFY executes a plain return, which a function returning a pointer cannot
        // contain, so it sits in a lambda that returns nothing. A timeout is therefore recorded as
        // a failure, but open() carries on and still returns the screen.
        [&] { QVERIFY(f.until([&] { return !screen->loading(); })); }();
        f.settle();
        return screen;
    }

    // Live answers with an empty object and trending with an empty list, so what the page shows
    // comes from the given pulse alone. The plain feed and the style endpoint get no route here; a
    // test that needs them adds its own.
    void routeFeed(const QJsonObject &pulse)
    {
        f.server->on("GET", kPulse, FakeResponse::json(pulse));
        f.server->on("GET", kLive, FakeResponse::json(QJsonObject{}));
        f.server->on("GET", kTrending, FakeResponse::json(QJsonObject{{"tracks", QJsonArray{}}}));
    }

    // Keeps the order of arrival and drops requests outside the discover endpoints, so a test can
    // compare the whole load sequence exactly. Paths are compared without their query, which is
    // recorded separately.
    static QStringList requested(const QList<RecordedRequest> &log)
    {
        QStringList out;
        for (const RecordedRequest &r : log)
            if (r.path.startsWith(QLatin1String("/api/discover")))
                out << r.path;
        return out;
    }

private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void everySectionIsBuiltFromTheFeed()
    {
        routeFeed(fullFeed());
        DiscoverScreen *screen = open();
        QVERIFY(!screen->error());
        // The first load asks for the weekly window; theChartWindowSwitchReloads covers the change
        // to the other one.
        QCOMPARE(f.server->requests("GET", kPulse).first().queryValue("window"), QStringLiteral("week"));
        QCOMPARE(f.server->requests("GET", kLive).first().queryValue("limit"), QStringLiteral("24"));
        QCOMPARE(f.server->count("GET", kTrending), 0); // the pulse brought a living chart
        // The header is a direct child of the scrolled content, not of the state area, so
        // section() does not look for it there.
        QCOMPARE(screen->header()->parentWidget(), screen->scrollArea()->widget());

        // Moods: All, then the genres and the collection.
        QStringList chips;
        for (DiscoverMoodChip *chip : section<QWidget>(screen, "discoverMoods")->findChildren<DiscoverMoodChip *>())
            chips << chip->text();
        QCOMPARE(chips, (QStringList{"All", "Jazz", "Rock", "Night"}));
        QVERIFY(section<DiscoverMoodChip>(screen, "discoverMoodAll")->isSelected());
        // No mood has been chosen yet, so the section for a mood's tracks must not exist at all,
        // not even empty.
        QVERIFY(!section<QWidget>(screen, "discoverStyle"));

        auto *living = section<DiscoverTrackSection>(screen, "discoverLivingChart");
        QVERIFY(living);
        QCOMPARE(living->titleText(), QStringLiteral("Living chart"));
        QCOMPARE(living->rows().size(), 10); // of 12
        // The chart starts at id 100, so the tenth and last row shown, at index 9, is id 109.
        QCOMPARE(living->rows().at(9)->titleText(), QStringLiteral("Song 109"));
        // Without a checkbox the row is not selectable, and a single tap on it plays. The week's
        // rows below do have one, and there a single tap selects.
        QVERIFY(!living->rows().first()->checkbox());
        QCOMPARE(living->headerButton()->text(), QStringLiteral("Play all"));

        auto *week = section<DiscoverTrackSection>(screen, "discoverFreshWeek");
        QVERIFY(week);
        // The subtitle here is the bare number of tracks, while a mood's section spells it out as
        // "3 tracks".
        QCOMPARE(week->subtitleText(), QStringLiteral("2"));
        QCOMPARE(week->rows().size(), 2);
        QVERIFY(week->rows().first()->checkbox());

        // The artist with the empty name is kept and still takes up a tile, with a question mark
        // as its placeholder.
        QCOMPARE(tileNames(section<QWidget>(screen, "discoverPopularArtists")), (QStringList{"Nova", ""}));
        QCOMPARE(section<QWidget>(screen, "discoverPopularArtists")->findChildren<DiscoverRailTile *>().at(1)->placeholderText(),
                 QStringLiteral("?"));
        QCOMPARE(tileNames(section<QWidget>(screen, "discoverNewArtists")), (QStringList{"Fresh Face"}));

        auto *chart = section<DiscoverTrackSection>(screen, "discoverChart");
        QVERIFY(chart);
        // The title names the window on show and the button names the one it switches to, so the
        // two texts trade places after a switch.
        QCOMPARE(chart->titleText(), QStringLiteral("Weekly chart"));
        QCOMPARE(chart->headerButton()->text(), QStringLiteral("All-time chart"));
        QCOMPARE(chart->rows().size(), 3);
        QVERIFY(chart->playAllButton());

        auto *spot = section<DiscoverSpotlight>(screen, "discoverSpotlight");
        QVERIFY(spot);
        // The first of the featured channels goes into the spotlight, and it also stays in the
        // station rail below.
        QCOMPARE(spot->nameText(), QStringLiteral("Smooth Jazz"));
        QCOMPARE(spot->descriptionText(), QStringLiteral("Late"));
        QVERIFY(spot->height() >= 260 && spot->height() <= 340);
        // The feed holds a list under "channels" too, but it is passed over while featured
        // channels are present. theComponentsShowTheirDefaults covers a feed that has only the
        // former.
        QCOMPARE(tileNames(section<QWidget>(screen, "discoverStations")), (QStringList{"Smooth Jazz", "Riffs", "Plain"}));
        QStringList subtitles;
        for (DiscoverRailTile *tile : section<QWidget>(screen, "discoverStations")->findChildren<DiscoverRailTile *>())
            subtitles << tile->subtitleText();
        // Only the genre key reaches the subtitle. "Riffs" has genre_name "Rock" and still reads
        // "Station", although that same key lets it match the Rock mood in a later test.
        QCOMPARE(subtitles, (QStringList{"Jazz", "Station", "Station"}));

        // An album with an id that cannot be opened is still listed; the difference shows only
        // when its tile is tapped.
        QCOMPARE(tileNames(section<QWidget>(screen, "discoverAlbums")), (QStringList{"Blue", "Zero", "Text"}));

        const QList<QPair<const char *, QStringList>> catalogues{
            {"discoverJamendo", {"Jamendo CC", "Creative Commons"}},
            {"discoverAudius", {"Audius Open", "Official API"}},
            {"discoverArchive", {"Internet Archive", "Public domain / CC"}},
        };
        for (const auto &[name, texts] : catalogues) {
            auto *s = section<DiscoverTrackSection>(screen, name);
            // The section's name is the failure message, since the loop would otherwise not tell
            // which of the three is missing.
            QVERIFY2(s, name);
            QCOMPARE(s->titleText(), texts.at(0));
            QCOMPARE(s->subtitleText(), texts.at(1));
            QCOMPARE(s->rows().size(), 2);
        }
        auto *fresh = section<DiscoverTrackSection>(screen, "discoverFresh");
        QVERIFY(fresh);
        QCOMPARE(fresh->titleText(), QStringLiteral("Fresh tracks"));
        QCOMPARE(fresh->rows().size(), 4); // fresh_tracks, not tracks
        QVERIFY(!fresh->toolbar());

        // Albums: a positive id opens the album page; 0 and a text do nothing.
        QList<DiscoverRailTile *> albums = section<QWidget>(screen, "discoverAlbums")->findChildren<DiscoverRailTile *>();
        // The two dead tiles are tapped before the working one, while the discover page is still
        // on top, so an unwanted page would show up as a changed current page.
        albums.at(1)->tap();
        albums.at(2)->tap();
        f.settle();
        QCOMPARE(f.nav->currentPage(), screen);
        albums.at(0)->tap();
        f.settle();
        QVERIFY(qobject_cast<AlbumDetailScreen *>(f.nav->currentPage()));
        f.nav->pop();
        // The next tap goes to the page underneath, so the return from the album page gets time to
        // finish first.
        f.settle(400);
        // An artist opens the artist history page.
        section<QWidget>(screen, "discoverPopularArtists")->findChildren<DiscoverRailTile *>().at(0)->tap();
        f.settle();
        QVERIFY(qobject_cast<ArtistHistoryScreen *>(f.nav->currentPage()));
    }

    // Each row spells a track list in letters. The expected index is the number of playable tracks
    // before the tapped one: in "PxxP" a tap on 3 passes one P and two x, which gives 1. A tap on
    // a silent track or past the end has no index.
    void aTappedRowPlaysFromItsPlaceAmongThePlayable_data()
    {
        QTest::addColumn<QString>("rows"); // P: has audio, x: none
        QTest::addColumn<int>("tapped");
        QTest::addColumn<int>("expected"); // -1: plays nothing
        QTest::newRow("all playable") << "PPP" << 2 << 2;
        QTest::newRow("one silent before") << "xPP" << 2 << 1;
        QTest::newRow("two silent before") << "PxxP" << 3 << 1;
        QTest::newRow("silent after only") << "PPx" << 1 << 1;
        QTest::newRow("tapped row silent") << "PxP" << 1 << -1;
        QTest::newRow("out of range") << "PP" << 5 << -1;
    }
    void aTappedRowPlaysFromItsPlaceAmongThePlayable()
    {
        QFETCH(QString, rows);
        QFETCH(int, tapped);
        QFETCH(int, expected);
        JsonList maps;
        // The letter decides whether the track gets audio, so "xPP" becomes three tracks with ids
        // 1 to 3 of which the first is silent.
        for (int i = 0; i < rows.size(); ++i)
            maps.append(JsonValue::fromJsonValue(trackJson(i + 1, rows.at(i) == QLatin1Char('P'))));
        const std::optional<int> index = DiscoverFeed::playableIndex(maps, tapped);
        // An empty result is mapped to -1, which no real index can equal, so one integer column
        // covers both outcomes.
        QCOMPARE(index.value_or(-1), expected);
    }

    // Runs through three kinds of section on one screen: rows that select, rows that play at once,
    // and a row without an id. The steps build on each other, since the double tap starts from the
    // selection left by the single taps.
    void rowsPlaySelectAndQueue()
    {
        // The fresh list alternates silent and playable: ids 1 and 3 have no audio, ids 2 and 4
        // do. Row index, id and queue index therefore all differ, and a mix-up between them shows.
        QJsonObject feed{{"fresh_tracks", QJsonArray{trackJson(1, false), trackJson(2), trackJson(3, false), trackJson(4)}},
                         {"trending", tracks(100, 25)},
                         {"most_played", QJsonArray{QJsonObject{{"title", "No id"}, {"audio_url", "/a.mp3"}}}}};
        routeFeed(feed);
        DiscoverScreen *screen = open();
        auto *fresh = section<DiscoverTrackSection>(screen, "discoverFresh");
        QVERIFY(fresh);

        // A row without audio plays nothing.
        fresh->rows().at(0)->playButton()->click();
        f.settle();
        QCOMPARE(f.nav->currentPage(), screen);
        QVERIFY(f.player->queue().isEmpty());

        // A tap selects; it does not play.
        QTest::mouseClick(fresh->rows().at(1), Qt::LeftButton, {}, QPoint(200, 10));
        // The point is given because mouseClick otherwise aims at the middle of the widget. Rows 1
        // and 3 counted from zero carry ids 2 and 4, which is what the selection holds.
        QTest::mouseClick(fresh->rows().at(3), Qt::LeftButton, {}, QPoint(200, 10));
        QCOMPARE(screen->selection(DiscoverScreen::Fresh), (QSet<qint64>{2, 4}));
        QVERIFY(fresh->rows().at(1)->isSelected());
        QCOMPARE(fresh->playSelectedButton()->text(), QStringLiteral("Play selected 2"));
        QVERIFY(fresh->playSelectedButton()->isEnabled());
        QCOMPARE(f.nav->currentPage(), screen);

        // Row 4 (id 4) is the second playable track.
        // A double tap as the window system gives it: a click, then the double click and its release.
        QTest::mouseClick(fresh->rows().at(3), Qt::LeftButton, {}, QPoint(200, 10));
        // The first click of the pair lands on a row that is already selected, as an ordinary tap
        // would. Whatever it does to the selection must be undone by the end of the double tap, so
        // that ids 2 and 4 are both still selected.
        QTest::mouseDClick(fresh->rows().at(3), Qt::LeftButton, {}, QPoint(200, 10));
        QTest::mouseRelease(fresh->rows().at(3), Qt::LeftButton, {}, QPoint(200, 10));
        QVERIFY(f.until([&] { return f.player->queue().size() == 2; }));
        // The silent tracks are left out of the queue. The tapped row is index 3 in the section
        // but index 1 among the two playable tracks.
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{2, 4}));
        QCOMPARE(f.player->currentIndex(), 1);
        QCOMPARE(f.player->queueLabel(), QStringLiteral("Discover"));
        QCOMPARE(screen->selection(DiscoverScreen::Fresh), (QSet<qint64>{2, 4})); // the double tap left it
        QVERIFY(f.playsFinish(1));
        f.nav->pop();
        f.settle(400);

        // The living chart: rows 1..10 of 25; row 3 plays all 25 from the third.
        auto *living = section<DiscoverTrackSection>(screen, "discoverLivingChart");
        QCOMPARE(living->rows().size(), 10);
        QTest::mouseClick(living->rows().at(2), Qt::LeftButton, {}, QPoint(200, 10));
        // The limit of ten applies to the rows shown, not to what is played: the whole list of 25
        // is queued, and index 2 is the third row.
        QVERIFY(f.until([&] { return f.player->queue().size() == 25; }));
        QCOMPARE(f.player->currentIndex(), 2);
        QCOMPARE(f.player->queueLabel(), QStringLiteral("Living chart"));
        QVERIFY(f.playsFinish(2));
        f.nav->pop();
        f.settle(400);

        // Rows without ids: nothing to select, the toolbar stays away.
        auto *chart = section<DiscoverTrackSection>(screen, "discoverChart");
        QTest::mouseClick(chart->rows().at(0), Qt::LeftButton, {}, QPoint(200, 10));
        // A selection is a set of ids, so a track without one cannot enter it, even though it has
        // audio. The toolbar and the count on the button depend on that set being filled.
        QVERIFY(screen->selection(DiscoverScreen::Chart).isEmpty());
        QVERIFY(!chart->toolbar());
        QVERIFY(!chart->playSelectedButton()->isEnabled());
        QCOMPARE(chart->playSelectedButton()->text(), QStringLiteral("Play selected"));
    }

    void aFailingFeedShowsItsErrorAndRetryReloads()
    {
        f.server->on("GET", kPulse, FakeResponse::json(QJsonObject{{"detail", "down"}}, 500));
        // The plain feed fails once and then answers with two tracks, so the first load ends in
        // the error panel and the retry succeeds. The pulse fails both times.
        f.server->onSequence("GET", kFeed,
                             {FakeResponse::json(QJsonObject{{"detail", "Feed is down"}}, 404),
                              FakeResponse::json(QJsonObject{{"tracks", tracks(1, 2)}})});
        f.server->on("GET", kLive, FakeResponse::json(QJsonObject{}, 500));
        f.server->on("GET", kTrending, FakeResponse::json(QJsonObject{}, 500));
        DiscoverScreen *screen = open();
        QVERIFY(screen->error());
        auto *error = qobject_cast<DiscoverError *>(screen->stateArea());
        QVERIFY(error);
        QCOMPARE(error->message(), *screen->error());
        QVERIFY(!error->message().isEmpty());
        // With neither feed available the load stops there: live and trending are not asked, as
        // there is nothing for them to fill in.
        QCOMPARE(requested(f.server->requests()), (QStringList{kPulse, kFeed}));

        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        // Waiting for data as well as for the end of loading keeps the wait from passing on the
        // idle state left by the failed load.
        QVERIFY(f.until([&] { return !screen->loading() && screen->data(); }));
        f.settle();
        QVERIFY(!screen->error());
        // A retry starts over from the pulse and does not go straight to the feed that failed
        // last.
        QCOMPARE(f.server->count("GET", kPulse), 2);
        // Live and trending failing leave the fallback's own lists.
        auto *fresh = section<DiscoverTrackSection>(screen, "discoverFresh");
        QVERIFY(fresh);
        QCOMPARE(fresh->rows().size(), 2);
        // The fallback feed has no trending key and the trending request failed, so there is no
        // list to build the chart from.
        QVERIFY(!section<QWidget>(screen, "discoverLivingChart"));
    }

    // Three loads run on one screen, each with a different pulse, and the request counts add up
    // across them. The expected totals hold only in this order.
    void theLoadFallsBack()
    {
        // A pulse that fails: the plain feed, then live, then trending.
        f.server->on("GET", kPulse, FakeResponse::json(QJsonObject{}, 500));
        f.server->on("GET", kFeed, FakeResponse::json(QJsonObject{{"fresh_tracks", tracks(1, 1)}, {"jamendo_tracks", tracks(10, 1)}}));
        f.server->on("GET", kLive, FakeResponse::json(QJsonObject{{"jamendo_tracks", tracks(20, 3)}, {"fresh_tracks", QJsonArray{}}}));
        f.server->on("GET", kTrending, FakeResponse::json(QJsonObject{{"tracks", tracks(30, 4)}}));
        DiscoverScreen *screen = open();
        // The list is exact, so an extra, missing or reordered request fails here.
        QCOMPARE(requested(f.server->requests()), (QStringList{kPulse, kFeed, kLive, kTrending}));
        // The pulse is asked with a window, the plain feed without any parameter.
        QCOMPARE(f.server->requests("GET", kFeed).first().query, QString());
        QCOMPARE(screen->trending().size(), 4);
        QCOMPARE(section<DiscoverTrackSection>(screen, "discoverLivingChart")->rows().size(), 4);
        // The feed had one track under this key and live has three, so three rows mean that the
        // live list replaced the other and was not appended, which would give four.
        QCOMPARE(section<DiscoverTrackSection>(screen, "discoverJamendo")->rows().size(), 3); // live replaced it
        QCOMPARE(section<DiscoverTrackSection>(screen, "discoverFresh")->rows().size(), 1);   // empty live list kept it

        // A pulse whose trending is not a list is the wrong shape: the plain feed again.
        f.server->on("GET", kPulse, FakeResponse::json(QJsonObject{{"trending", "soon"}}));
        // Blank text in the search field counts as no query, so Return reloads the feed instead of
        // opening the search.
        screen->searchField()->setText(QStringLiteral("   "));
        QTest::keyClick(screen->searchField(), Qt::Key_Return);
        // The count of 2 marks the second load. Checking only that nothing is loading could pass
        // before the reload had begun.
        QVERIFY(f.until([&] { return f.server->count("GET", kFeed) == 2 && !screen->loading(); }));
        QCOMPARE(f.server->count("GET", kTrending), 2);

        // A pulse without trending asks for it.
        f.server->on("GET", kPulse, FakeResponse::json(QJsonObject{{"fresh_tracks", tracks(40, 2)}}));
        fireAndForget(screen->load());
        QVERIFY(f.until([&] { return f.server->count("GET", kTrending) == 3 && !screen->loading(); }));
        // Missing trending is not a wrong shape: the pulse is kept, the plain feed stays at two
        // requests, and only the chart is fetched separately.
        QCOMPARE(f.server->count("GET", kFeed), 2);
        QCOMPARE(screen->trending().size(), 4);
    }

    void aMoodChipLoadsItsTracks()
    {
        routeFeed(fullFeed());
        // Genre 3 gets tracks and a label of its own, and every other choice gets an error. The
        // collection chosen later in this test therefore takes the failure path.
        f.server->on("GET", kStyle, [](const RecordedRequest &r) {
            if (r.queryValue("genre_id") == QLatin1String("3"))
                return FakeResponse::json(QJsonObject{{"label", "Jazz picks"}, {"tracks", tracks(900, 3)}});
            return FakeResponse::json(QJsonObject{{"detail", "no"}}, 500);
        });
        DiscoverScreen *screen = open();
        QList<DiscoverMoodChip *> chips = section<QWidget>(screen, "discoverMoods")->findChildren<DiscoverMoodChip *>();
        // The chips stand in the order All, Jazz, Rock, Night, so indexes 1 and 3 are the genre
        // and the collection used here.
        QTest::mouseClick(chips.at(1), Qt::LeftButton); // Jazz
        QCOMPARE(screen->styleKey().value_or(QString()), QStringLiteral("g:3"));
        // Read straight after the click, with no wait between: the choice and its loading flag
        // have to be set before the reply arrives.
        QVERIFY(screen->styleLoading());
        QVERIFY(f.until([&] { return !screen->styleLoading(); }));
        f.settle();
        QCOMPARE(f.server->requests("GET", kStyle).first().queryValue("genre_id"), QStringLiteral("3"));
        auto *style = section<DiscoverTrackSection>(screen, "discoverStyle");
        QVERIFY(style);
        QCOMPARE(style->titleText(), QStringLiteral("Jazz picks"));
        QCOMPARE(style->subtitleText(), QStringLiteral("3 tracks"));
        QCOMPARE(style->rows().size(), 3);
        QVERIFY(style->playAllButton() && style->queueAllButton());
        // The stations follow the mood; the chip shows chosen.
        QCOMPARE(tileNames(section<QWidget>(screen, "discoverStations")), (QStringList{"Smooth Jazz"}));
        // The chips are looked up again because the section may have been rebuilt by the mood
        // change, which would leave the earlier pointers dangling.
        chips = section<QWidget>(screen, "discoverMoods")->findChildren<DiscoverMoodChip *>();
        QVERIFY(chips.at(1)->isSelected() && !chips.at(0)->isSelected());

        // Queue every mood track.
        style->queueAllButton()->click();
        QCOMPARE(f.player->queue().size(), 3);
        QCOMPARE(f.snack(), QStringLiteral("Added to queue · 3"));

        // A collection asks by collection id; a failure leaves the label and "Nothing here yet."
        QTest::mouseClick(chips.at(3), Qt::LeftButton); // Night
        QVERIFY(f.until([&] { return !screen->styleLoading(); }));
        f.settle();
        // The log already holds the Jazz request, so the newest entry is the one to read.
        QCOMPARE(f.server->requests("GET", kStyle).last().queryValue("collection_id"), QStringLiteral("9"));
        style = section<DiscoverTrackSection>(screen, "discoverStyle");
        // A failed reply brings no label, so the title falls back to the mood's own name. The
        // section stays in place with its empty notice.
        QCOMPARE(style->titleText(), QStringLiteral("Night"));
        QVERIFY(style->rows().isEmpty());
        QVERIFY(screen->stateArea()->findChild<PlainLabel *>(QStringLiteral("discoverSectionEmpty")));
        // No station matches "night": the rail goes, the spotlight stays on the first channel.
        QVERIFY(!section<QWidget>(screen, "discoverStations"));
        QCOMPARE(section<DiscoverSpotlight>(screen, "discoverSpotlight")->nameText(), QStringLiteral("Smooth Jazz"));

        // All clears the choice without a request.
        const int asked = f.server->count("GET", kStyle);
        section<DiscoverMoodChip>(screen, "discoverMoodAll")->click();
        f.settle();
        // A mood leaves two traces, the key of the loaded style and the station filter. All clears
        // both, whereas a text query clears only the first.
        QVERIFY(!screen->styleKey() && !screen->moodFilter());
        QVERIFY(!section<QWidget>(screen, "discoverStyle"));
        QCOMPARE(f.server->count("GET", kStyle), asked);
        QCOMPARE(tileNames(section<QWidget>(screen, "discoverStations")).size(), 3);
    }

    void theChartWindowSwitchReloads()
    {
        routeFeed(fullFeed());
        DiscoverScreen *screen = open();
        auto *week = section<DiscoverTrackSection>(screen, "discoverFreshWeek");
        // A row is selected before the switch so that the reload has a selection to drop.
        QTest::mouseClick(week->rows().at(0), Qt::LeftButton, {}, QPoint(200, 10));
        QCOMPARE(screen->selection(DiscoverScreen::Week).size(), 1);
        QVERIFY(week->toolbar());
        section<DiscoverTrackSection>(screen, "discoverChart")->headerButton()->click();
        QVERIFY(f.until([&] { return f.server->count("GET", kPulse) == 2 && !screen->loading(); }));
        f.settle();
        QCOMPARE(f.server->requests("GET", kPulse).last().queryValue("window"), QStringLiteral("all"));
        auto *chart = section<DiscoverTrackSection>(screen, "discoverChart");
        QCOMPARE(chart->titleText(), QStringLiteral("All-time chart"));
        QCOMPARE(chart->headerButton()->text(), QStringLiteral("Weekly chart"));
        // The reload brings new lists, and the earlier selection does not carry over to them.
        QVERIFY(screen->selection(DiscoverScreen::Week).isEmpty());
    }

    void staleRepliesAreDropped()
    {
        // Feed: the first load's reply arrives after the second's.
        FakeResponse slow = FakeResponse::json(QJsonObject{{"fresh_tracks", tracks(1, 1)}});
        slow.delayMs = 600;
        // The first request gets the delayed reply and the second an immediate one, so they arrive
        // in the opposite order to the requests.
        f.server->onSequence("GET", kPulse, {slow, FakeResponse::json(fullFeed())});
        f.server->on("GET", kLive, FakeResponse::json(QJsonObject{}));
        f.server->on("GET", kTrending, FakeResponse::json(QJsonObject{}));
        auto *screen = new DiscoverScreen();
        fireAndForget(f.nav->push(screen));
        // Starts a second load while the one from opening the page is still waiting. Both go out
        // to the server, and only the later one may set the page's data.
        fireAndForget(screen->load());
        QVERIFY(f.until([&] { return f.server->count("GET", kPulse) == 2 && !screen->loading(); }));
        // The condition is never true, so this is a plain wait. At 800 it outlasts the 600 delay,
        // so the late reply has had its chance to do damage before the checks.
        f.until([] { return false; }, 800);
        QVERIFY(screen->data());
        // The late reply has one fresh track and the newer feed has four, so the row count tells
        // which of them won.
        QCOMPARE(section<DiscoverTrackSection>(screen, "discoverFresh")->rows().size(), 4); // the newer feed

        // Moods: the slow Jazz reply comes after Rock was chosen.
        FakeResponse jazz = FakeResponse::json(QJsonObject{{"tracks", tracks(900, 5)}});
        jazz.delayMs = 600;
        f.server->on("GET", kStyle, [jazz](const RecordedRequest &r) {
            return r.queryValue("genre_id") == QLatin1String("3") ? jazz
                                                                  : FakeResponse::json(QJsonObject{{"tracks", tracks(950, 2)}});
        });
        // This list holds no entry for All, so Jazz is at 0 and Rock at 1, one lower than the
        // matching chips.
        const QList<DiscoverFeed::Mood> moods = DiscoverFeed::moods(*screen->data());
        screen->chooseMood(moods.at(0));
        screen->chooseMood(moods.at(1));
        QVERIFY(f.until([&] { return f.server->count("GET", kStyle) == 2 && !screen->styleLoading(); }));
        f.until([] { return false; }, 800);
        QCOMPARE(screen->styleKey().value_or(QString()), QStringLiteral("g:4"));
        // Five tracks would mean that the late Jazz reply had overwritten the two for Rock.
        // Neither reply has a label, so the title comes from the chosen mood.
        QCOMPARE(screen->styleTracks().size(), 2);
        QCOMPARE(section<DiscoverTrackSection>(screen, "discoverStyle")->titleText(), QStringLiteral("Rock"));
    }

    void aSearchWhileTheFeedLoadsLetsTheFeedArrive()
    {
        FakeResponse slow = FakeResponse::json(fullFeed());
        slow.delayMs = 400;
        f.server->on("GET", kPulse, slow);
        f.server->on("GET", kLive, FakeResponse::json(QJsonObject{}));
        f.server->on("GET", kTrending, FakeResponse::json(QJsonObject{}));
        f.server->on("GET", "/api/discover/search", FakeResponse::json(QJsonObject{{"tracks", QJsonArray{}}}));
        f.server->on("POST", "/api/discover/hit", FakeResponse::json(QJsonObject{{"ok", true}}));
        auto *screen = new DiscoverScreen();
        fireAndForget(f.nav->push(screen));
        f.settle();
        // The delayed pulse keeps the first load open here, which is the state the query has to
        // meet.
        QVERIFY(screen->loading());
        // A load with a query opens the search page. It must neither cancel the feed already on
        // its way nor count as a newer load, or the feed's reply would be dropped as stale.
        fireAndForget(screen->load(QStringLiteral("night drive")));
        f.settle();
        // The search opened; the feed still loads and lands.
        QVERIFY(f.nav->currentPage() != screen);
        QVERIFY(screen->loading());
        QVERIFY(f.until([&] { return screen->data().has_value() && !screen->loading(); }));
        // The feed that landed is the one from the first request; the query did not send another.
        QCOMPARE(f.server->count("GET", kPulse), 1);
        f.nav->pop();
        f.settle(400);
    }

    void aQueryOpensTheSearchAndKeepsTheStationFilter()
    {
        routeFeed(fullFeed());
        f.server->on("GET", kStyle, FakeResponse::json(QJsonObject{{"tracks", tracks(900, 1)}}));
        f.server->on("GET", "/api/discover/search", FakeResponse::json(QJsonObject{{"tracks", QJsonArray{}}}));
        f.server->on("POST", "/api/discover/hit", FakeResponse::json(QJsonObject{{"ok", true}}));
        DiscoverScreen *screen = open();
        screen->chooseMood(DiscoverFeed::moods(*screen->data()).at(1)); // Rock
        QVERIFY(f.until([&] { return !screen->styleLoading(); }));
        // Taken before the query so that the later comparison shows no reload took place.
        const int pulses = f.server->count("GET", kPulse);
        fireAndForget(screen->load(QStringLiteral("  night drive ")));
        f.settle();
        QCOMPARE(f.server->count("GET", kPulse), pulses);
        QVERIFY(!screen->styleKey());
        // The mood's tracks go but its station filter stays. That is why All is not shown as
        // selected and why the rail holds only "Riffs", the channel with genre_name "Rock".
        QCOMPARE(screen->moodFilter().value_or(QString()), QStringLiteral("g:4"));
        QVERIFY(!section<DiscoverMoodChip>(screen, "discoverMoodAll")->isSelected());
        QCOMPARE(tileNames(section<QWidget>(screen, "discoverStations")), (QStringList{"Riffs"}));
        QVERIFY(f.nav->currentPage() != screen);
    }

    void aLanguageSwitchRelabelsInPlace()
    {
        routeFeed(fullFeed());
        DiscoverScreen *screen = open();
        auto *week = section<DiscoverTrackSection>(screen, "discoverFreshWeek");
        QTest::mouseClick(week->rows().at(0), Qt::LeftButton, {}, QPoint(200, 10));
        // The pointers to the state area and the week section are kept and compared afterwards.
        // Equal pointers mean the labels changed on the existing widgets, which is what lets the
        // selection survive.
        QWidget *body = screen->stateArea();
        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("fr"))));
        Restyle::announce();
        f.settle();
        const AppStrings fr(QStringLiteral("fr"));
        QCOMPARE(screen->stateArea(), body);
        QCOMPARE(section<DiscoverTrackSection>(screen, "discoverFreshWeek"), week);
        QCOMPARE(section<DiscoverTrackSection>(screen, "discoverLivingChart")->titleText(), fr.t(QStringLiteral("discover.living_chart")));
        QCOMPARE(section<DiscoverMoodChip>(screen, "discoverMoodAll")->text(), fr.t(QStringLiteral("common.all")));
        QVERIFY(week->rows().at(0)->isSelected());
        // The count is appended to the translated text, so relabelling has to put it back and not
        // just swap the words.
        QCOMPARE(week->playSelectedButton()->text(), fr.t(QStringLiteral("local.play_selected")) + QStringLiteral(" 1"));
        QVERIFY(week->toolbar());
    }

    void theComponentsShowTheirDefaults()
    {
        // Widths of 600 and 1200 give the lowest and highest heights accepted in the full page
        // test, and 1000 falls between them at 320.
        QCOMPARE(DiscoverSpotlight::heightFor(600), 260);
        QCOMPARE(DiscoverSpotlight::heightFor(1000), 320);
        QCOMPARE(DiscoverSpotlight::heightFor(1200), 340);
        int played = 0;
        // An empty channel falls back to default texts, and the button still runs its callback.
        // Whether a channel can be played is therefore decided by the code that supplies the
        // callback.
        DiscoverSpotlight bare(JsonMap(), QString(), [&] { ++played; });
        QCOMPARE(bare.nameText(), QStringLiteral("Featured"));
        QCOMPARE(bare.descriptionText(), QStringLiteral("Featured station"));
        bare.listenButton()->click();
        QCOMPARE(played, 1);
        DiscoverRailTile unnamed(DiscoverRailTile::Kind::Station, QString(), QStringLiteral("Station"), QString(), {});
        // A station without a name shows a fixed letter. With a name, a station keeps the first
        // letter as written, while an artist's is put in upper case.
        QCOMPARE(unnamed.placeholderText(), QStringLiteral("C"));
        DiscoverRailTile named(DiscoverRailTile::Kind::Station, QStringLiteral("waves"), QString(), QString(), {});
        QCOMPARE(named.placeholderText(), QStringLiteral("w"));
        DiscoverRailTile artist(DiscoverRailTile::Kind::Artist, QStringLiteral("nova"), QString(), QString(), {});
        QCOMPARE(artist.placeholderText(), QStringLiteral("N"));

        // A channel without a slug starts nothing.
        routeFeed(QJsonObject{{"channels", QJsonArray{QJsonObject{{"name", "Loose"}}}}});
        DiscoverScreen *screen = open();
        // With no featured channels in the feed, the plain channel list supplies both the
        // spotlight and the rail.
        auto *spot = section<DiscoverSpotlight>(screen, "discoverSpotlight");
        QVERIFY(spot);
        spot->listenButton()->click();
        section<QWidget>(screen, "discoverStations")->findChild<DiscoverRailTile *>()->tap();
        f.settle();
        QCOMPARE(f.nav->currentPage(), screen);
        QVERIFY(f.player->queue().isEmpty());
    }
};

// Supplies main() with a widget application. The class with Q_OBJECT is declared in a source file,
// so its generated meta-object code has to be included at the end of that file.
QTEST_MAIN(DiscoverTest)
#include "test_discover.moc"
