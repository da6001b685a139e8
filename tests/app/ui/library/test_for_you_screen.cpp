/*
 * Runs a ForYouScreen against a fake server that answers its home and daily requests, and checks
 * the rows, tabs, daily box and player queue that come out. A test first registers replies through
 * serve() or the server itself, then open() pushes the page and loaded() waits for the load to end
 * before the rows are read. Later loads are started by clicking refresh, after the replies have
 * been changed. Expected texts are looked up in the current language, so the language has to be
 * set before them. The screen's hooks are static and outlive any one page, so they are cleared
 * around each test.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/browse/artist_era_chips.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/virtual_list.h"
#include "ui/library/for_you_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"

#include <QJsonArray>
#include <QtTest>

// Lets QTest::addColumn and QFETCH keep a FakeResponse in a QVariant. The macro has to stand at
// global scope, outside the namespace below, and ahead of the tests that use the type as a column.
Q_DECLARE_METATYPE(FakeResponse)

namespace {
const QString kHome = QStringLiteral("/api/recs/home");
const QString kDaily = QStringLiteral("/api/ai/daily");

// An unplayable track lacks the audio_url key altogether instead of holding an empty one. The id
// shows up in each text, so an expected value can be worked out from it: trackJson(7) is "Song 7"
// by "Singer 7" with the cover path /media/covers/7.png.
QJsonObject trackJson(int id, bool playable = true)
{
    QJsonObject t{{"id", id}, {"title", QString("Song %1").arg(id)}, {"artist_name", QString("Singer %1").arg(id)},
                  {"cover_url", QString("/media/covers/%1.png").arg(id)}};
    if (playable)
        t.insert("audio_url", QString("/media/audio/%1.mp3").arg(id));
    return t;
}

// Gives playable tracks with consecutive ids, so trackList(7, 3) holds 7, 8 and 9.
QJsonArray trackList(int first, int count)
{
    QJsonArray out;
    for (int i = 0; i < count; ++i)
        out.append(trackJson(first + i));
    return out;
}

// Takes headings and notes along with the songs, so one comparison pins the number, order and text
// of all rows at once.
QStringList titles(const CatalogRowsModel *rows)
{
    QStringList out;
    for (const CatalogRow &r : rows->rows())
        out.append(r.title);
    return out;
}
} // namespace

class ForYouScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;

    // Looks the key up at the moment of the call. An expected text fetched before setLanguage()
    // would still be in the earlier language.
    QString t(const char *key) const { return f.locale->s().t(QString::fromLatin1(key)); }

    // Sets both replies together. Calling it again before a refresh changes what that refresh
    // receives. The default daily pick has one playable track, so tests about the home reply start
    // from a daily request that succeeds.
    void serve(const QJsonObject &home, const QJsonObject &daily = QJsonObject{{"blurb", "Fresh for today"}, {"tracks", QJsonArray{trackJson(90)}}})
    {
        f.server->on("GET", kHome, FakeResponse::json(home));
        f.server->on("GET", kDaily, FakeResponse::json(daily));
    }

    // Returns once the push has settled, which may be before the replies are in; call loaded()
    // before looking at rows. The page is made without a parent and goes with its navigator entry:
    // popping it destroys it.
    ForYouScreen *open()
    {
        auto *page = new ForYouScreen();
        fireAndForget(f.nav->push(page));
        f.settle();
        return page;
    }

    // Gives false on a timeout instead of failing, so callers wrap it in QVERIFY. A load must
    // already be under way, otherwise the wait ends at once on the old content. The extra settle
    // lets the widgets catch up with the finished load.
    bool loaded(ForYouScreen *page)
    {
        const bool done = f.until([&] { return !page->isLoading(); });
        f.settle();
        return done;
    }

    // Waits until the switch has finished, so the next t() call and the next page use the new
    // language.
    void setLanguage(const QString &code) { QVERIFY(f.finish(f.locale->setCode(code))); }

private Q_SLOTS:
    void init()
    {
        f.setUp();
        // Must come before a page is built: a socialRail hook left behind would put a rail where a
        // test expects the note.
        ForYouScreen::hooks() = {};
    }
    void cleanup()
    {
        // Cleared before the fixture goes down, because a test's hook may capture its local
        // variables by reference, and those are gone by now.
        ForYouScreen::hooks() = {};
        f.tearDown();
    }

    // The rule under test: in zh the order is title, then title_en; in other languages title_en
    // comes first, then title. So fr with both present shows "Late night". A single title is used
    // whatever the language, and with neither the general mix label stands in.
    void mixTitleFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QJsonObject>("mix");
        QTest::addColumn<QString>("expected"); // empty: the localised fallback
        const QJsonObject both{{"title", "深夜电子"}, {"title_en", "Late night"}};
        QTest::newRow("zh, both") << "zh" << both << "深夜电子";
        QTest::newRow("en, both") << "en" << both << "Late night";
        QTest::newRow("fr, both") << "fr" << both << "Late night";
        QTest::newRow("zh, English only") << "zh" << QJsonObject{{"title_en", "Late night"}} << "Late night";
        QTest::newRow("en, Chinese only") << "en" << QJsonObject{{"title", "深夜电子"}} << "深夜电子";
        QTest::newRow("zh, neither") << "zh" << QJsonObject{{"subtitle", "x"}} << "";
        // A JSON null counts as a missing title and must not show as an empty row.
        QTest::newRow("en, neither") << "en" << QJsonObject{{"title", QJsonValue::Null}} << "";
        // A number is turned into text instead of being skipped as a wrong type.
        QTest::newRow("a number") << "en" << QJsonObject{{"title_en", 2024}} << "2024";
    }
    void mixTitleFollowsTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QJsonObject, mix);
        QFETCH(QString, expected);
        setLanguage(language);
        mix.insert("tracks", trackList(1, 2));
        serve(QJsonObject{{"mixes", QJsonArray{mix}}});
        ForYouScreen *page = open();
        QVERIFY(loaded(page));
        const QString shown = expected.isEmpty() ? t("foryou.mix") : expected;
        // Row 0 is the mixes heading and row 1 the mix. The artists heading follows although the
        // reply has no artists.
        QCOMPARE(titles(page->rows()), (QStringList{t("foryou.mixes"), shown, t("foryou.artists")}));
        // The daily pick was asked for in the UI language.
        QCOMPARE(f.server->requests("GET", kDaily).value(0).queryValue("locale"), language);
    }

    // The artist's name wins in both languages. Without it, en tries title_en, then artist_name,
    // then title, while zh prefers artist_name over title_en. An object with none of them falls
    // back to the artists label.
    void artistMixTitle_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QJsonObject>("artist");
        QTest::addColumn<QString>("expected");
        const QJsonObject named{{"name", "Mara"}, {"artist_name", "M. Solé"}, {"title", "Solé radio"}, {"title_en", "Sole radio"}};
        QTest::newRow("name first, en") << "en" << named << "Mara";
        QTest::newRow("name first, zh") << "zh" << named << "Mara";
        const QJsonObject noName{{"artist_name", "M. Solé"}, {"title", "Solé radio"}, {"title_en", "Sole radio"}};
        QTest::newRow("no name, en: title_en") << "en" << noName << "Sole radio";
        QTest::newRow("no name, zh: artist_name") << "zh" << noName << "M. Solé";
        QTest::newRow("no name nor title_en, en") << "en" << QJsonObject{{"artist_name", "M. Solé"}, {"title", "x"}} << "M. Solé";
        QTest::newRow("title only") << "en" << QJsonObject{{"title", "Solé radio"}} << "Solé radio";
        QTest::newRow("nothing") << "en" << QJsonObject{} << "";
    }
    void artistMixTitle()
    {
        QFETCH(QString, language);
        QFETCH(QJsonObject, artist);
        QFETCH(QString, expected);
        setLanguage(language);
        artist.insert("reason", "Because you played Tide Tables");
        artist.insert("cover_url", "https://img.example/a.png");
        artist.insert("tracks", trackList(1, 3));
        serve(QJsonObject{{"artists", QJsonArray{artist}}});
        ForYouScreen *page = open();
        QVERIFY(loaded(page));
        // The two headings come first because there are no mixes: mixes at 0, artists at 1, and
        // the one artist at 2.
        QCOMPARE(page->rows()->rowCount(), 3);
        const CatalogRow &row = page->rows()->at(2);
        QCOMPARE(row.title, expected.isEmpty() ? t("foryou.artists") : expected);
        // The number is the count of tracks served above, joined to the reason text.
        QCOMPARE(row.subtitle, QString("3 · Because you played Tide Tables"));
        // An absolute cover address is passed through as it is, unlike the /media paths, which get
        // the API base in front.
        QCOMPARE(row.cover, QString("https://img.example/a.png"));
    }

    // The served order gives the row numbers: own is row 1, borrowed row 2 and empty row 3. A
    // mix's subtitle is dropped only when its cover is borrowed from a track; the empty mix has no
    // cover either, yet keeps "Soon" because there is no track to borrow from.
    void mixCoversAndSubtitles()
    {
        QJsonObject own{{"title_en", "Own cover"}, {"subtitle", "Warm"}, {"cover_url", "/media/covers/mix.png"}, {"tracks", trackList(1, 2)}};
        QJsonObject borrowed{{"title_en", "Borrowed"}, {"subtitle", "Not shown"}, {"tracks", trackList(7, 3)}};
        QJsonObject empty{{"title_en", "Empty"}, {"subtitle", "Soon"}};
        serve(QJsonObject{{"mixes", QJsonArray{own, borrowed, empty}}});
        ForYouScreen *page = open();
        QVERIFY(loaded(page));
        const QString base = f.api->base();
        QCOMPARE(page->rows()->at(1).cover, base + "/media/covers/mix.png");
        QCOMPARE(page->rows()->at(1).subtitle, QString("2 · Warm"));
        // Without a cover of its own: the first track's, and the count alone.
        QCOMPARE(page->rows()->at(2).cover, base + "/media/covers/7.png");
        QCOMPARE(page->rows()->at(2).subtitle, QString("3"));
        QCOMPARE(page->rows()->at(3).cover, QString());
        QCOMPARE(page->rows()->at(3).subtitle, QString("0 · Soon"));

        // A mix plays all its tracks under its title.
        page->playRow(2);
        // Playback starts asynchronously, so the queue has to be waited for before its ids and
        // label are compared.
        QVERIFY(f.until([&] { return f.player->queue().size() == 3; }));
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{7, 8, 9}));
        QCOMPARE(f.player->currentIndex(), 0);
        QCOMPARE(f.player->queueLabel(), QString("Borrowed"));
        QVERIFY(f.playerShown());
        QVERIFY(f.playsFinish(1));
    }

    // The global chart keeps its heading and shows the empty line when it has no tracks, while
    // other charts without tracks vanish, heading included. The string "junk" is not a track
    // object, so the songbook list counts as empty too.
    void chartsShowEmptyGlobalOnly()
    {
        serve(QJsonObject{{"charts", QJsonObject{{"global", QJsonArray{}}, {"rising", QJsonArray{}}, {"songbook", QJsonArray{"junk"}},
                                                 {"shared", trackList(5, 2)}}}});
        ForYouScreen *page = open();
        QVERIFY(loaded(page));
        // The tab value doubles as the index into the chips. The click goes through the chip,
        // where other tests call setTab() directly, so the chip's own wiring is covered here.
        QTest::mouseClick(page->tabChips().at(ForYouScreen::ChartsTab), Qt::LeftButton);
        QCOMPARE(page->tabIndex(), int(ForYouScreen::ChartsTab));
        QVERIFY(page->tabChips().at(1)->isChecked());
        QVERIFY(!page->tabChips().at(0)->isChecked());
        QCOMPARE(titles(page->rows()), (QStringList{t("foryou.charts"), t("foryou.empty"), t("chart.shared"), "Song 5", "Song 6"}));
        // The empty line is a Note row, which keeps it distinct from a song.
        QCOMPARE(page->rows()->at(1).kind, CatalogRow::Kind::Note);
        QCOMPARE(page->rows()->at(3).subtitle, QString("Singer 5"));
        QVERIFY(!page->dailyBox()->isVisible());

        // Nothing at all: the heading and the empty line.
        serve(QJsonObject{});
        // The refresh happens with the charts tab open, so the new rows must be built for that tab
        // and not for the first one.
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QVERIFY(loaded(page));
        QCOMPARE(page->tabIndex(), int(ForYouScreen::ChartsTab)); // the tab survives a reload
        QCOMPARE(titles(page->rows()), (QStringList{t("foryou.charts"), t("foryou.empty")}));
    }

    // Tracks without audio are left out of the queue, so the start index is the number of playable
    // tracks before the tapped one, not its row. For "PxxP" with position 3 tapped, the queue is 1
    // and 4 and the index is 1.
    void aChartRowPlaysFromItsPlaceAmongThePlayable_data()
    {
        QTest::addColumn<QString>("rows"); // P: has audio, x: none
        QTest::addColumn<int>("tapped");
        QTest::addColumn<QList<qint64>>("queue"); // empty: plays nothing
        QTest::addColumn<int>("index");
        QTest::newRow("all playable") << "PPP" << 2 << QList<qint64>{1, 2, 3} << 2;
        QTest::newRow("silent before") << "xPP" << 2 << QList<qint64>{2, 3} << 1;
        QTest::newRow("two silent before") << "PxxP" << 3 << QList<qint64>{1, 4} << 1;
        // Tapping a silent row starts nothing, not even the playable tracks around it. The -1 is
        // not compared, since the test returns early when the queue is empty.
        QTest::newRow("tapped row silent") << "PxP" << 1 << QList<qint64>{} << -1;
    }
    void aChartRowPlaysFromItsPlaceAmongThePlayable()
    {
        QFETCH(QString, rows);
        QFETCH(int, tapped);
        QFETCH(QList<qint64>, queue);
        QFETCH(int, index);
        QJsonArray global;
        // The id is the position plus one, so the letter at position 2 becomes track 3.
        for (int i = 0; i < rows.size(); ++i)
            global.append(trackJson(i + 1, rows.at(i) == QLatin1Char('P')));
        serve(QJsonObject{{"charts", QJsonObject{{"global", global}}}});
        ForYouScreen *page = open();
        QVERIFY(loaded(page));
        page->setTab(ForYouScreen::ChartsTab);
        // Row 0 is the heading.
        const int row = tapped + 1;
        // Return acts on the current row, so the row has to be chosen before the key is sent.
        page->list()->setCurrentRow(row);
        page->list()->setFocus();
        QTest::keyClick(page->list(), Qt::Key_Return);
        f.settle();
        if (queue.isEmpty()) {
            // The condition is never true, so this just runs the event loop for 100 ms. It gives a
            // playback started by mistake time to show before the queue is found empty.
            f.until([] { return false; }, 100);
            QVERIFY(f.player->queue().isEmpty());
            // The player must not have been opened on top of the page.
            QCOMPARE(f.nav->currentPage(), page);
            return;
        }
        QVERIFY(f.until([&] { return f.player->queue().size() == queue.size(); }));
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), queue);
        QCOMPARE(f.player->currentIndex(), index);
        QCOMPARE(f.player->queueLabel(), t("foryou.charts"));
        QVERIFY(f.playsFinish(1));
    }

    // A failed request shows the server's detail text. A successful reply of the wrong shape is an
    // error as well, with a text of its own.
    void homeFailureShowsItsText_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("server error") << FakeResponse::json(QJsonObject{{"detail", "Recommender asleep"}}, 500) << "Recommender asleep";
        QTest::newRow("not an object") << FakeResponse::json(QJsonArray{1, 2})
                                       << "TypeError: The recommendations reply is not an object";
    }
    void homeFailureShowsItsText()
    {
        QFETCH(FakeResponse, reply);
        QFETCH(QString, message);
        // A good load comes first, so that the failing refresh has earlier data which could
        // wrongly stay on screen.
        serve(QJsonObject{{"mixes", QJsonArray{QJsonObject{{"title_en", "Kept"}}}}});
        ForYouScreen *page = open();
        QVERIFY(loaded(page));
        QCOMPARE(page->body(), CatalogPage::Body::List);

        // The daily pick still answers; the page shows the error alone.
        f.server->on("GET", kHome, reply);
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        // There is no wait between the click and this check: the page has to show Loading as part
        // of handling the click.
        QCOMPARE(page->body(), CatalogPage::Body::Loading);
        QVERIFY(loaded(page));
        QCOMPARE(page->body(), CatalogPage::Body::Message);
        QCOMPARE(page->messageText(), message);
        QCOMPARE(page->loadError().value_or(QString()), message);
        // The earlier data is kept, not shown.
        QVERIFY(page->homeData().has_value());
        // The button has to work again after a failure, as it is used for the retry below.
        QVERIFY(page->refreshButton()->isEnabled());

        // Refresh tries again.
        serve(QJsonObject{});
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QVERIFY(loaded(page));
        QCOMPARE(page->body(), CatalogPage::Body::List);
        // A successful load clears the stored error, not just the message on the page.
        QVERIFY(!page->loadError());
    }

    // An HTTP error and a reply of the wrong shape must end the same way: no daily data, no box,
    // and no effect on the mixes.
    void dailyFailureHidesOnlyTheDaily_data()
    {
        QTest::addColumn<FakeResponse>("daily");
        QTest::newRow("server error") << FakeResponse::json(QJsonObject{{"detail", "AI busy"}}, 500);
        QTest::newRow("not an object") << FakeResponse::json(QJsonArray{});
    }
    void dailyFailureHidesOnlyTheDaily()
    {
        QFETCH(FakeResponse, daily);
        serve(QJsonObject{{"mixes", QJsonArray{QJsonObject{{"title_en", "Still here"}, {"tracks", trackList(1, 1)}}}}});
        // Set after serve(), which would otherwise put its default daily reply back in place.
        f.server->on("GET", kDaily, daily);
        ForYouScreen *page = open();
        QVERIFY(loaded(page));
        QCOMPARE(page->body(), CatalogPage::Body::List);
        QVERIFY(!page->dailyData());
        QVERIFY(!page->dailyBox()->isVisible());
        QCOMPARE(page->rows()->at(1).title, QString("Still here"));
    }

    void dailyPickPlays()
    {
        // Without a blurb the subtitle is shown instead. Track 11 has no audio, so the queue
        // further down holds just 12 and 13.
        serve(QJsonObject{}, QJsonObject{{"subtitle", "Picked for today"}, {"tracks", QJsonArray{trackJson(11, false), trackJson(12), trackJson(13)}}});
        ForYouScreen *page = open();
        QVERIFY(loaded(page));
        QVERIFY(page->dailyBox()->isVisible());
        QCOMPARE(page->dailyBlurb()->text(), QString("Picked for today"));
        QCOMPARE(page->dailyPlayButton()->text(), t("social.playmix"));
        // The headings show even when their lists are empty.
        QCOMPARE(titles(page->rows()), (QStringList{t("foryou.mixes"), t("foryou.artists")}));
        // The daily box belongs to the mix tab. It hides here although its data is still held, and
        // returns with the tab.
        page->setTab(ForYouScreen::ThemesTab);
        QVERIFY(!page->dailyBox()->isVisible());
        QCOMPARE(titles(page->rows()), (QStringList{t("foryou.themes")}));
        page->setTab(ForYouScreen::MixTab);
        QTest::mouseClick(page->dailyPlayButton(), Qt::LeftButton);
        QVERIFY(f.until([&] { return f.player->queue().size() == 2; }));
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{12, 13}));
        QCOMPARE(f.player->queueLabel(), t("foryou.daily"));
        QVERIFY(f.playsFinish(1));
    }

    // Every list in both replies has a type the page does not expect. Each is read as empty, so
    // the rows match those of an empty reply and no load error appears.
    void wrongTypesDoNotBreakThePage()
    {
        serve(QJsonObject{{"mixes", "many"}, {"artists", QJsonObject{{"a", 1}}}, {"themes", 7}, {"charts", QJsonArray{1}}},
              QJsonObject{{"blurb", QJsonObject{{"x", 1}}}, {"tracks", "none"}});
        ForYouScreen *page = open();
        QVERIFY(loaded(page));
        QCOMPARE(page->body(), CatalogPage::Body::List);
        QCOMPARE(titles(page->rows()), (QStringList{t("foryou.mixes"), t("foryou.artists")}));
        page->setTab(ForYouScreen::ChartsTab);
        QCOMPARE(titles(page->rows()), (QStringList{t("foryou.charts"), t("foryou.empty")}));
        page->setTab(ForYouScreen::ThemesTab);
        // Only the themes heading is left.
        QCOMPARE(page->rows()->rowCount(), 1);
        page->setTab(ForYouScreen::MixTab);
        // The daily tracks are a string, so there is nothing to queue, and pressing play must
        // leave both the player and the current page alone.
        QTest::mouseClick(page->dailyPlayButton(), Qt::LeftButton);
        f.settle();
        QVERIFY(f.player->queue().isEmpty());
        QCOMPARE(f.nav->currentPage(), page);
    }

    // Two loads overlap: the first home reply takes 400 ms and the second comes at once. The later
    // request must win, whichever reply arrives last.
    void anOlderReplyNeverReplacesANewerOne()
    {
        FakeResponse slow = FakeResponse::json(QJsonObject{{"mixes", QJsonArray{QJsonObject{{"title_en", "Old"}}}}});
        slow.delayMs = 400;
        const FakeResponse fast = FakeResponse::json(QJsonObject{{"mixes", QJsonArray{QJsonObject{{"title_en", "New"}}}}});
        // Replies are handed out in request order, so "Old" goes to the first load and "New" to
        // the refresh.
        f.server->onSequence("GET", kHome, {slow, fast});
        f.server->on("GET", kDaily, FakeResponse::json(QJsonObject{}));
        ForYouScreen *page = open();
        // The first request must have reached the server before refresh is clicked, otherwise it
        // would not be sure which load gets the slow reply.
        QVERIFY(f.until([&] { return f.server->count("GET", kHome) == 1; }));
        QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
        QVERIFY(loaded(page));
        QCOMPARE(page->rows()->at(1).title, QString("New"));
        // The first reply lands later and is dropped.
        f.waitPastDelay(400);
        // Each load asks for the daily pick after its home reply, so a second daily request shows
        // that the old load has got past its late reply. The 100 ms after it leave time for a
        // wrong overwrite to show.
        QVERIFY(f.until([&] { return f.server->count("GET", kDaily) == 2; }));
        f.until([] { return false; }, 100);
        QCOMPARE(page->rows()->at(1).title, QString("New"));
        // The dropped load must not put the page back into its loading state either.
        QVERIFY(!page->isLoading());
    }

    // The page is popped while its home request is still out. The daily request follows the home
    // reply, so a daily count of 0 shows that the closed page did not carry on with its load.
    void aClosedPageTakesNoReply()
    {
        FakeResponse slow = FakeResponse::json(QJsonObject{});
        slow.delayMs = 200;
        f.server->on("GET", kHome, slow);
        f.server->on("GET", kDaily, FakeResponse::json(QJsonObject{}));
        // Held weakly because the pop destroys the page; the pointer turning null is what proves
        // that.
        QPointer<ForYouScreen> page = open();
        QVERIFY(f.until([&] { return f.server->count("GET", kHome) == 1; }));
        f.nav->pop();
        f.settle(400);
        f.waitPastDelay(200);
        QVERIFY(!page);
        QCOMPARE(f.server->count("GET", kDaily), 0);
    }

    // Without a hook the social tab shows a note; with one it shows the widget the hook builds.
    // The first page is popped before the hook is set, so the second part starts from a fresh
    // page.
    void socialTabShowsTheRailOrSaysItIsComing()
    {
        serve(QJsonObject{});
        ForYouScreen *page = open();
        QVERIFY(loaded(page));
        page->setTab(ForYouScreen::SocialTab);
        QVERIFY(page->socialBox()->isVisible());
        QVERIFY(page->socialNote()->isVisible());
        QCOMPARE(page->socialNote()->text(), t("foryou.social_later"));
        QCOMPARE(page->rows()->rowCount(), 0);
        f.nav->pop();
        f.settle(400);

        int made = 0;
        ForYouScreen::hooks().socialRail = [&made]() -> QWidget * {
            ++made;
            auto *rail = new QWidget();
            rail->setObjectName("rail");
            rail->setMinimumHeight(80);
            return rail;
        };
        page = open();
        QVERIFY(loaded(page));
        // Loading the page does not build the rail. That waits until the tab is first opened.
        QCOMPARE(made, 0);
        page->setTab(ForYouScreen::SocialTab);
        QVERIFY(page->socialRail());
        QVERIFY(page->socialRail()->isVisible());
        QVERIFY(!page->socialNote()->isVisible());
        page->setTab(ForYouScreen::MixTab);
        QVERIFY(!page->socialBox()->isVisible());
        page->setTab(ForYouScreen::SocialTab);
        // Leaving the tab and coming back reuses the rail instead of asking the hook for another.
        QCOMPARE(made, 1);
    }

    void languageSwitchRelabelsInPlace()
    {
        serve(QJsonObject{{"mixes", QJsonArray{QJsonObject{{"title", "深夜电子"}, {"title_en", "Late night"}}}}});
        ForYouScreen *page = open();
        QVERIFY(loaded(page));
        // Going to another tab and back rebuilds the mix rows before the language changes, so the
        // relabelling is tested on rows built by a tab switch.
        page->setTab(ForYouScreen::ThemesTab);
        page->setTab(ForYouScreen::MixTab);
        QCOMPARE(page->rows()->at(1).title, QString("Late night"));
        setLanguage("zh");
        f.settle();
        QCOMPARE(page->title(), t("foryou.title"));
        QCOMPARE(page->tabChips().at(0)->text(), t("foryou.mix"));
        QCOMPARE(page->rows()->at(0).title, t("foryou.mixes"));
        QCOMPARE(page->rows()->at(1).title, QString("深夜电子"));
        // Both titles were in the first reply, so the switch picks the other one from the data
        // held and sends no new home request.
        QCOMPARE(f.server->count("GET", kHome), 1);
    }
};

QTEST_MAIN(ForYouScreenTest)
#include "test_for_you_screen.moc"
