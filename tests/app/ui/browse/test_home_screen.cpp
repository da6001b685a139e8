/*
 * Drives the home screen against a fake server and checks what one reply from /api/channels turns
 * into: the hero's listen button, the featured spotlight with its tile grid, and the rail. The
 * screen tests register their replies first, then open the screen through openLoaded(), which
 * waits for the channel request to leave Pending, and only then read widgets or send clicks and
 * keys. The fixture f holds the server, navigator, player and locale they share; init() and
 * cleanup() set it up and tear it down around each test row.
 */
#include "../player_ui_fixture.h"
#include "ui/browse/home_channels.h"
#include "ui/browse/home_continue_strip.h"
#include "ui/browse/home_hero.h"
#include "ui/browse/home_rail.h"
#include "ui/browse/home_screen.h"
#include "ui/browse/home_station_section.h"
#include "ui/browse/home_station_tile.h"
#include "ui/browse/home_status_views.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/widgets/busy_button.h"

#include <QJsonArray>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {
QJsonObject channelMap(int id, const QString &slug, const QString &name)
{
    return QJsonObject{{"id", id}, {"slug", slug}, {"name", name}, {"genre", QString("Genre %1").arg(id)}};
}

// Numbers start at 1, so a station's index is one less than the number in its name: channelList(3)
// gives station-1, station-2 and station-3 at 0, 1 and 2. A count of 0 gives an empty list.
QJsonArray channelList(int count)
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i)
        list.append(channelMap(i, QString("station-%1").arg(i), QString("Station %1").arg(i)));
    return list;
}

// The channel id is 4 and the track id 9 whatever the slug, so they don't line up with the ids
// from channelList(). Tests that check which station plays must compare slugs or names.
QJsonObject nowReply(const QString &slug, const QString &name)
{
    return QJsonObject{{"channel", QJsonObject{{"id", 4}, {"slug", slug}, {"name", name}}},
                       {"track", QJsonObject{{"id", 9}, {"title", "Song 9"}, {"artist_name", "Singer"},
                                             {"audio_url", "/media/audio/9.mp3"}, {"duration_sec", 200}}}};
}
} // namespace

// Qt Test runs the private slots as tests, apart from init(), cleanup() and those ending in _data,
// which supply rows to the test of the same name. The helpers stay outside the slots section so
// that they aren't run as tests.
class HomeScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;

    HomeScreen *open(int width = 1280)
    {
        // The size is set before the screen goes in, so its first layout already happens at the
        // width under test.
        f.nav->resize(width, 800);
        auto *home = new HomeScreen();
        f.nav->setHome(home);
        f.settle();
        return home;
    }

    HomeScreen *openLoaded(int width = 1280)
    {
        HomeScreen *home = open(width);
        // QVERIFY returns from the enclosing function without a value, which openLoaded() can't do
        // because it returns a pointer. Inside the lambda it leaves only the lambda: a timeout is
        // recorded as a failure, but the screen is still returned and the caller carries on. A
        // Failed status also ends the wait.
        [&] { QVERIFY(f.until([&] { return home->channels()->status() != HomeChannels::Status::Pending; })); }();
        f.settle();
        return home;
    }

    // Reads the grid only. With two or more stations the first one sits in the spotlight and is
    // missing from this list.
    static QStringList tileNames(HomeScreen *home)
    {
        QStringList out;
        for (StationTile *tile : home->stations()->grid()->tiles())
            out << tile->channel().name;
        return out;
    }

    // The rail is null when there are no stations to show, so this returns an empty list and the
    // comparison fails cleanly instead of crashing.
    static QStringList railNames(HomeScreen *home)
    {
        QStringList out;
        if (home->rail()) {
            for (RailStationRow *row : home->rail()->rows())
                out << row->channel().name;
        }
        return out;
    }

private Q_SLOTS:
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void oneRequestFeedsTheHeroTheStationsAndTheRail()
    {
        f.server->on("GET", "/api/channels", FakeResponse::json(channelList(12)));
        HomeScreen *home = openLoaded(1280);
        QCOMPARE(f.server->count("GET", "/api/channels"), 1);

        QVERIFY(home->hero()->listenButton()->isVisibleTo(home));
        QVERIFY(home->hero()->listenButton()->toolTip().endsWith(QStringLiteral(" · Station 1</p>")));
        FeaturedSpotlight *spotlight = home->stations()->spotlight();
        QVERIFY(spotlight);
        QCOMPARE(spotlight->findChild<PlainLabel *>("spotlightName")->text(), QStringLiteral("Station 1"));
        // Of the 12 stations one goes to the spotlight, which leaves 11 tiles starting at Station
        // 2, while the count label still shows the full 12.
        QCOMPARE(tileNames(home).size(), 11);
        QCOMPARE(tileNames(home).first(), QStringLiteral("Station 2"));
        QCOMPARE(home->stations()->countLabel()->text(), QStringLiteral("12"));
        // The rail's quick picks are the first eight of the same list.
        QVERIFY(home->railColumn()->isVisibleTo(home));
        QCOMPARE(railNames(home).size(), 8);
        QCOMPARE(railNames(home).first(), QStringLiteral("Station 1"));

        // Relayouts and a language switch never fetch again.
        f.nav->resize(1000, 700);
        f.settle();
        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("fr"))));
        Restyle::announce();
        f.settle();
        QCOMPARE(f.server->count("GET", "/api/channels"), 1);
    }

    // 979 and 980 sit on either side of the limit: one more pixel brings the rail in, and the
    // space it takes cuts the grid from 4 columns to 3. With the rail present the grid is back at
    // 4 columns by 1180 and has 5 at 1480; without it, 700 gives 3 and 639 gives 2.
    void theRailStandsBesideTheColumnFrom980_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("rail");
        QTest::addColumn<int>("columns");
        QTest::newRow("979") << 979 << false << 4;
        QTest::newRow("980") << 980 << true << 3;
        QTest::newRow("1180") << 1180 << true << 4;
        QTest::newRow("1480") << 1480 << true << 5;
        QTest::newRow("700") << 700 << false << 3;
        QTest::newRow("639") << 639 << false << 2;
    }

    void theRailStandsBesideTheColumnFrom980()
    {
        QFETCH(int, width);
        QFETCH(bool, rail);
        QFETCH(int, columns);
        f.server->on("GET", "/api/channels", FakeResponse::json(channelList(3)));
        HomeScreen *home = openLoaded(width);
        // A minimum size could hold the screen wider than asked, and the column counts would then
        // belong to another width, so the real width is confirmed first.
        QCOMPARE(home->width(), width);
        QCOMPARE(home->railColumn()->isVisibleTo(home), rail);
        // Once stations are loaded the rail exists at narrow widths too; only the column around it
        // is hidden.
        QVERIFY(home->rail());
        QCOMPARE(home->stations()->grid()->columns(), columns);
        if (rail) {
            QCOMPARE(home->rail()->width(), DesktopRecommendedRail::kWidth);
            // This is an upper bound rather than an exact width, because margins may take further
            // space beside the rail.
            QVERIFY(home->scrollArea()->width() <= width - DesktopRecommendedRail::kWidth);
        } else {
            QCOMPARE(home->scrollArea()->width(), width - TabPage::kMargins.left());
        }
    }

    void aFailedRequestShowsTheErrorAndRetryFillsAllThree()
    {
        // Replies are served in order: the first request gets the 404 and the retry gets four
        // stations.
        f.server->onSequence("GET", "/api/channels",
                             {FakeResponse::json(QJsonObject{{"detail", "stations are offline"}}, 404),
                              FakeResponse::json(channelList(4))});
        HomeScreen *home = openLoaded(1280);
        BrisolApiError *error = home->stations()->errorView();
        QVERIFY(error->isVisibleTo(home));
        QVERIFY(!home->stations()->loadingView()->isVisibleTo(home));
        QVERIFY(!error->message().isEmpty());
        QVERIFY(!home->hero()->listenButton()->isVisibleTo(home));
        QVERIFY(!home->rail());
        QVERIFY(home->railColumn()->isVisibleTo(home)); // the empty 300-wide column

        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        // Checked straight after the click with no wait, so the retry has to show the loading view
        // synchronously.
        QVERIFY(home->stations()->loadingView()->isVisibleTo(home));
        // Waits for Ready itself, not just for the end of Pending as openLoaded() does, so a
        // second failure can't satisfy it.
        QVERIFY(f.until([&] { return home->channels()->status() == HomeChannels::Status::Ready; }));
        f.settle();
        QCOMPARE(f.server->count("GET", "/api/channels"), 2);
        QVERIFY(!error->isVisibleTo(home));
        QVERIFY(home->hero()->listenButton()->isVisibleTo(home));
        QCOMPARE(tileNames(home), (QStringList{"Station 2", "Station 3", "Station 4"}));
        QCOMPARE(railNames(home), (QStringList{"Station 1", "Station 2", "Station 3", "Station 4"}));
    }

    // The first row holds valid stations but wraps them in an object. The other two put a good
    // station before the broken element, so a parser that kept what it could read would leave one
    // tile, and the check for an empty grid would catch it.
    void aBadElementFailsTheWholeList_data()
    {
        QTest::addColumn<QJsonValue>("reply");
        QTest::newRow("not a list") << QJsonValue(QJsonObject{{"channels", channelList(2)}});
        QTest::newRow("an element that is not an object") << QJsonValue(QJsonArray{channelMap(1, "a", "A"), 5});
        QTest::newRow("an element without a slug") << QJsonValue(QJsonArray{channelMap(1, "a", "A"), QJsonObject{{"id", 2}, {"name", "B"}}});
    }

    void aBadElementFailsTheWholeList()
    {
        QFETCH(QJsonValue, reply);
        f.server->on("GET", "/api/channels", FakeResponse::json(reply));
        HomeScreen *home = openLoaded();
        QCOMPARE(home->channels()->status(), HomeChannels::Status::Failed);
        QVERIFY(home->stations()->errorView()->isVisibleTo(home));
        QVERIFY(home->stations()->grid()->tiles().isEmpty());
    }

    // An empty array is a successful reply, so the section shows its own line instead of the error
    // view. The hero and the rail end up as they do after a failure: no button, no rail, but a
    // column that keeps its place.
    void noStationsLeaveTheRailEmptyAndTheHeroWithoutAButton()
    {
        f.server->on("GET", "/api/channels", FakeResponse::json(QJsonArray()));
        HomeScreen *home = openLoaded(1280);
        QVERIFY(home->stations()->emptyLine()->isVisibleTo(home));
        QCOMPARE(home->stations()->emptyLine()->text(), QStringLiteral("No stations yet."));
        QVERIFY(!home->hero()->listenButton()->isVisibleTo(home));
        QVERIFY(!home->rail());
        QVERIFY(home->railColumn()->isVisibleTo(home));
        QCOMPARE(home->railColumn()->width(), DesktopRecommendedRail::kWidth + 16);
    }

    // The one case where the featured station is also a tile. With more stations the first is left
    // out of the grid, which here would leave the grid empty.
    void aSingleStationIsFeaturedAndTheOnlyTile()
    {
        QJsonArray list{QJsonObject{{"id", 1}, {"slug", "x"}, {"name", ""}, {"genre", ""}, {"collection", "Coll"}}};
        f.server->on("GET", "/api/channels", FakeResponse::json(list));
        HomeScreen *home = openLoaded();
        QCOMPARE(home->stations()->countLabel()->text(), QStringLiteral("1"));
        QCOMPARE(home->stations()->grid()->tiles().size(), 1);
        StationTile *tile = home->stations()->grid()->tiles().first();
        // The name and genre are empty and the slug is "x", so the expected C matches the first
        // letter of the collection, "Coll".
        QCOMPARE(tile->glyph(), QStringLiteral("C"));
        QCOMPARE(tile->subtitle(), QString()); // an empty genre wins over the collection
        QCOMPARE(home->stations()->spotlight()->glyph(), QStringLiteral("C"));
        QCOMPARE(home->stations()->spotlight()->description(), QString());
    }

    void tappingAStationStartsItAndOpensThePlayer()
    {
        f.server->on("GET", "/api/channels", FakeResponse::json(channelList(3)));
        f.server->on("GET", "/api/channels/station-2/now", FakeResponse::json(nowReply("station-2", "Station 2")));
        HomeScreen *home = openLoaded(1280);
        StationTile *tile = home->stations()->grid()->tiles().first();
        // Station 1 is in the spotlight, so the first tile is station-2, the station whose now
        // reply is registered above.
        QCOMPARE(tile->channel().slug, QStringLiteral("station-2"));
        QTest::mouseClick(tile, Qt::LeftButton);
        QVERIFY(f.until([&] { return f.playerShown(); }));
        QCOMPARE(f.server->count("GET", "/api/channels/station-2/now"), 1);
        QVERIFY(f.player->nowPlaying());
        QCOMPARE(f.player->nowPlaying()->channel.slug, QStringLiteral("station-2"));
        QVERIFY(f.playsFinish(1));
    }

    // The station is in the list, but its now request answers 404. The player must open all the
    // same and hold the error, so the listener gets a response to the click.
    void aFailedStartStillOpensThePlayer()
    {
        f.server->on("GET", "/api/channels", FakeResponse::json(channelList(2)));
        f.server->on("GET", "/api/channels/station-1/now", FakeResponse::json(QJsonObject{{"detail", "gone"}}, 404));
        HomeScreen *home = openLoaded(1280);
        QTest::mouseClick(home->hero()->listenButton(), Qt::LeftButton);
        QVERIFY(f.until([&] { return f.playerShown(); }));
        QCOMPARE(f.server->count("GET", "/api/channels/station-1/now"), 1);
        QVERIFY(f.player->error());
    }

    void theRailAndKeyboardStartStations()
    {
        f.server->on("GET", "/api/channels", FakeResponse::json(channelList(3)));
        f.server->on("GET", "/api/channels/station-3/now", FakeResponse::json(nowReply("station-3", "Station 3")));
        HomeScreen *home = openLoaded(1280);
        // The rail includes the featured station, so index 2 is Station 3. The grid holds only
        // Stations 2 and 3 and has no tile at that index.
        RailStationRow *row = home->rail()->rows().at(2);
        QVERIFY(row->focusPolicy() & Qt::TabFocus);
        row->setFocus();
        QTest::keyClick(row, Qt::Key_Return);
        QVERIFY(f.until([&] { return f.playerShown(); }));
        QCOMPARE(f.server->count("GET", "/api/channels/station-3/now"), 1);
        QVERIFY(f.playsFinish(1));
        QCOMPARE(home->rail()->nowChannelText(), QStringLiteral("Station 3"));
    }

    void aLanguageSwitchRelabelsAndKeepsTheContent()
    {
        f.server->on("GET", "/api/channels", FakeResponse::json(channelList(5)));
        HomeScreen *home = openLoaded(1280);
        home->scrollArea()->verticalScrollBar()->setValue(120);
        // The pointers are kept for comparison. If they are equal after the switch, the texts were
        // changed in place; rebuilt widgets would also lose state such as the scroll position.
        const QList<StationTile *> tiles = home->stations()->grid()->tiles();
        DesktopRecommendedRail *rail = home->rail();
        FeaturedSpotlight *spotlight = home->stations()->spotlight();
        // Read back instead of assuming 120, because a scroll bar clamps its value to its range
        // and the content may be shorter than that.
        const int scrolled = home->scrollArea()->verticalScrollBar()->value();

        // The language change is asynchronous and is awaited before the announcement, so that
        // widgets refreshing their texts then find the new language in place.
        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("fr"))));
        Restyle::announce();
        f.settle();
        // Expected texts come from a separate French table, not from f.locale, so they stay right
        // even if the switch had no effect.
        const AppStrings fr(QStringLiteral("fr"));
        QCOMPARE(home->stations()->grid()->tiles(), tiles);
        QCOMPARE(home->rail(), rail);
        QCOMPARE(home->stations()->spotlight(), spotlight);
        QCOMPARE(home->scrollArea()->verticalScrollBar()->value(), scrolled);
        QCOMPARE(home->findChild<PlainLabel *>("homeRecommended")->text(), fr.t("home.recommended"));
        QCOMPARE(home->findChild<PlainLabel *>("heroTagline")->text(), fr.t("home.tagline"));
        QCOMPARE(rail->findChild<PlainLabel *>("railPickHint")->text(), fr.t("home.pick_station"));
        QCOMPARE(spotlight->playButton()->text(), fr.t("common.listen_now"));
        QCOMPARE(home->title(), fr.t("nav.home"));
        QCOMPARE(f.server->count("GET", "/api/channels"), 1);
    }

    void theHeroFollowsItsWidth()
    {
        f.server->on("GET", "/api/channels", FakeResponse::json(channelList(1)));
        HomeScreen *home = openLoaded(1280);
        DesktopHomeHero *hero = home->hero();
        // The hero is resized directly, without the navigator, to hit its limits exactly. The
        // checks follow with no wait, so the disc and title size must be updated during the resize
        // itself: no disc at 719, a spinning one at 720, and a title going from 40 to 52 by 860.
        hero->resize(719, hero->height());
        QVERIFY(!hero->disc());
        hero->resize(720, hero->height());
        QVERIFY(hero->disc());
        QVERIFY(hero->disc()->spinning());
        QCOMPARE(hero->titleSize(), 40);
        hero->resize(860, hero->height());
        QCOMPARE(hero->titleSize(), 52);
        QCOMPARE(DesktopHomeHero::minimumHeightFor(700), 300);
        // The disc doesn't grow in step with the hero: from height 300 to 460, a gain of 160, its
        // diameter gains only 32, from 228 to 260.
        QCOMPARE(DesktopHomeHero::discDiameterFor(300), 228);
        QCOMPARE(DesktopHomeHero::minimumHeightFor(1200), 460);
        QCOMPARE(DesktopHomeHero::discDiameterFor(460), 260);
    }

    void theStripShowsTheTrackOrTheResumeOffer()
    {
        f.server->on("GET", "/api/channels", FakeResponse::json(channelList(1)));
        HomeScreen *home = openLoaded(1280);
        ContinueListeningStrip *strip = home->continueStrip();
        // Nothing has been played yet, so neither card may show.
        QVERIFY(!strip->nowCard()->isVisibleTo(home));
        QVERIFY(!strip->resumeCard()->isVisibleTo(home));
        QVERIFY(f.playQueue({1, 2}));
        f.settle();
        QVERIFY(strip->nowCard()->isVisibleTo(home));
        QCOMPARE(strip->findChild<PlainLabel *>("nowTitle")->text(), QStringLiteral("Track 1"));
        // The rail reads the same player state as the strip, but shows the name of what is playing
        // from, not the track title.
        QCOMPARE(home->rail()->nowChannelText(), QStringLiteral("Test queue"));
    }

    void coverUrlsOfTheNowPlayingCards_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        // BASE is a placeholder. Qt Test calls the _data function before init(), so the API object
        // of the coming row can't be asked for its address here.
        QTest::newRow("path") << "/media/c.jpg" << "BASE/media/c.jpg";
        QTest::newRow("path without slash") << "media/c.jpg" << "BASEmedia/c.jpg";
        QTest::newRow("web") << "http://cdn.example/c.jpg" << "http://cdn.example/c.jpg";
        QTest::newRow("secure web") << "https://cdn.example/c.jpg" << "https://cdn.example/c.jpg";
        QTest::newRow("empty") << "" << "";
    }

    void coverUrlsOfTheNowPlayingCards()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        // Rows without BASE pass through unchanged, which covers the absolute addresses and the
        // empty cover. For the others the base goes directly before the given text with no slash
        // added.
        expected.replace(QStringLiteral("BASE"), f.api->base());
        QCOMPARE(HomeParts::trackCoverUrl(f.api.get(), given), expected);
    }
};

// The class with Q_OBJECT is declared in this .cpp, so its moc output has to be included after it
// for the test to link.
QTEST_MAIN(HomeScreenTest)
#include "test_home_screen.moc"
