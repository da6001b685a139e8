/*
 * Drives the artist search page and the artist catalogue page through real clicks and keys,
 * against a fake server whose replies each test sets up. A test registers replies, pushes a page,
 * waits until its loading ends, then checks rows, requests, selection and what the player got. The
 * fixture is rebuilt around each test, and a running count of reported plays lets one test check
 * several plays in turn. Replies can be delayed, so that tests can overtake a call or close the
 * page while it is still open.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/browse/artist_detail_screen.h"
#include "ui/browse/artist_era_chips.h"
#include "ui/browse/artist_history_screen.h"
#include "ui/browse/artist_hub_screen.h"
#include "ui/browse/artist_search_field.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/song_select.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QtTest>

namespace {
using Kind = CatalogRow::Kind;

// Leaving out audio_url makes the song unplayable, and leaving out album_title gives a song row
// with an empty subtitle on the catalogue page.
QJsonObject song(int id, const QString &artist, const QString &album = QString(), bool playable = true)
{
    QJsonObject m{{"id", id}, {"title", QString("Song %1").arg(id)}, {"artist_name", artist}, {"duration_sec", 200}};
    if (playable)
        m.insert("audio_url", QString("/media/audio/%1.mp3").arg(id));
    if (!album.isEmpty())
        m.insert("album_title", album);
    return m;
}

// Makes playable songs that share one artist and album, in the order of the ids, so a test can
// compare the queue with the same list of ids.
QJsonArray songs(const QList<int> &ids, const QString &artist = "Nova", const QString &album = QString())
{
    QJsonArray out;
    for (int id : ids)
        out.append(song(id, artist, album));
    return out;
}

FakeResponse failure(const QString &detail) { return FakeResponse::json(QJsonObject{{"detail", detail}}, 500); }

// Holds the reply back so that a test can act while the call is still open.
FakeResponse delayed(FakeResponse response, int ms) { response.delayMs = ms; return response; }

// Collects one text field of the rows of one kind, in display order. The field is passed as a
// member pointer, so titles and subtitles share the same loop; an empty result means there is no
// row of that kind.
QStringList textsOf(const CatalogRowsModel *model, Kind kind, QString CatalogRow::*field)
{
    QStringList out;
    for (const CatalogRow &row : model->rows())
        if (row.kind == kind)
            out << row.*field;
    return out;
}
QStringList titlesOf(const CatalogRowsModel *model, Kind kind) { return textsOf(model, kind, &CatalogRow::title); }
QStringList subtitlesOf(const CatalogRowsModel *model, Kind kind) { return textsOf(model, kind, &CatalogRow::subtitle); }
} // namespace

// One object runs all the tests, so the fixture and the play count are members that init() puts
// back before each test and each data row.
class ArtistPagesTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;

    // Starts the navigation without waiting for its task, then lets the page settle. Returns the
    // page it was given, so a test can create and push in one expression. The page does not
    // outlive its pop: the closing tests watch it being destroyed, so pointers kept past a pop
    // need a QPointer.
    template<typename Page>
    Page *push(Page *page)
    {
        fireAndForget(f.nav->push(page));
        f.settle();
        return page;
    }

    // The hub, pushed, after its first search has ended.
    ArtistHubScreen *searchedHub(const QString &query)
    {
        auto *hub = push(new ArtistHubScreen(query));
        // Waiting for isSearching() to turn false is not enough, since it is also false before the
        // first search starts. The request count proves that the search has begun.
        f.until([&] { return f.server->count("GET", "/api/artists") > 0 && !hub->isSearching(); });
        f.settle();
        return hub;
    }

    ArtistDetailScreen *loadedDetail(const QString &name)
    {
        auto *page = push(new ArtistDetailScreen(name));
        // No request count is needed here: the page reports that it is loading from its
        // construction on, so the first false means the first load has ended, whether it worked or
        // failed.
        f.until([&] { return !page->isLoading(); });
        f.settle();
        return page;
    }

    void clickRow(CatalogPage *page, int row, Qt::KeyboardModifiers modifiers = {})
    {
        VirtualList *list = page->list();
        // A failed check in a helper marks the test as failed but returns from the helper alone;
        // the calling test runs on.
        QVERIFY(row >= 0);
        // Scroll first: the click goes to the viewport, so the rectangle must be read after the
        // row has come into view.
        list->scrollToRow(row);
        const QRect r = list->rowRect(row);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, QPoint(r.left() + r.width() / 2, r.center().y()));
        f.settle();
    }

    void clickButton(CatalogPage *page, int row, int id)
    {
        VirtualList *list = page->list();
        list->scrollToRow(row);
        // An empty rectangle means the row draws no such button. Stopping here keeps the click
        // from landing on some other part of the list.
        const QRect r = list->buttonRect(row, id);
        QVERIFY2(!r.isEmpty(), "the row has no such button");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
        f.settle();
    }

    void longPress(CatalogPage *page, int row)
    {
        VirtualList *list = page->list();
        list->scrollToRow(row);
        const QPoint at = list->rowRect(row).center();
        QTest::mousePress(list->viewport(), Qt::LeftButton, {}, at);
        // The press is held by moving the fixture's clock, not by waiting. The advance must come
        // between press and release, or the gesture would be a plain click.
        f.clock->advance(VirtualList::kLongPressMs);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        f.settle();
    }

    // The plays reported so far.
    int m_plays = 0;

    // Waits for the next play, then tells whether it played `ids` from
    // `index` under `label`.
    bool played(const QString &label, const QList<qint64> &ids, int index = 0)
    {
        // Waits for a count above the last one seen, so an earlier play cannot pass for the new
        // one. A test that plays without calling this helper leaves the count behind, and the next
        // call would accept that older play.
        if (!f.until([&] { return f.server->count("POST", "/api/play/action") > m_plays; }))
            return false;
        m_plays = f.server->count("POST", "/api/play/action");
        // The label is compared with the channel name of what is playing. The warnings print the
        // actual values, because the caller's check can report no more than false.
        if (!f.player->nowPlaying() || f.player->nowPlaying()->channel.name != label) {
            qWarning() << "label" << (f.player->nowPlaying() ? f.player->nowPlaying()->channel.name : QString("none"));
            return false;
        }
        if (PlayerUiFixture::idsOf(f.player->queue()) != ids || f.player->currentIndex() != index) {
            qWarning() << "queue" << PlayerUiFixture::idsOf(f.player->queue()) << f.player->currentIndex();
            return false;
        }
        return true;
    }

    // Back to `page` from the player screen (or a page pushed over it).
    void backTo(QWidget *page)
    {
        // Stops at the wanted page or when nothing more can be popped, so a page that is not in
        // the stack does not loop forever.
        while (f.nav->currentPage() != page && f.nav->pop())
            f.settle(400);
        f.settle(400);
    }

    // Picks the two search endpoints in the order the requests came, leaving out play reports and
    // catalogue calls. One complete search adds two entries, one that fails at the artists adds
    // one.
    QList<RecordedRequest> searchCalls() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : f.server->requests()) {
            if (r.path == "/api/artists" || r.path == "/api/tracks/search")
                out << r;
        }
        return out;
    }

    // A catalogue that answers by filter: no filter, an era, or an album.
    void serveCatalogue()
    {
        // The handler looks at the era first, then at the album. An era other than "2000s" falls
        // through to the unfiltered reply, which tests that click "1990s" rely on.
        f.server->on("GET", "/api/artists/catalog", [](const RecordedRequest &r) {
            const QString era = r.queryValue("era");
            const QString album = r.queryValue("album");
            if (era == "2000s")
                return FakeResponse::json(QJsonObject{{"tracks", songs({20, 21}, "Nova", "Later")},
                                                      {"albums", QJsonArray{QJsonObject{{"title", "Later"}, {"release_year", 2004}}}},
                                                      {"eras", QJsonArray{"ignored"}}});
            // The "ignored" values are traps: they would show up in the chips or album rows if the
            // page took those lists from a filtered reply where it must keep the earlier ones.
            if (!album.isEmpty())
                return FakeResponse::json(QJsonObject{{"tracks", songs({30, 31}, "Nova", album)},
                                                      {"albums", QJsonArray{QJsonObject{{"title", "ignored"}}}},
                                                      {"eras", QJsonArray{"ignored"}}});
            // The unfiltered reply mixes good and odd data. Song 3 is unplayable, the number 5 is
            // not an album, one album has no title, a year given as text and tracks that are not a
            // list, and one era is a number. The page should end up with songs 1, 2 and 4, three
            // albums and three eras.
            return FakeResponse::json(QJsonObject{
                    {"tracks", QJsonArray{song(1, "Nova", "First"), song(2, "Nova"), song(3, "Nova", "", false), song(4, "Nova", "First")}},
                    {"albums", QJsonArray{QJsonObject{{"title", "First"}, {"release_year", 1999}, {"track_count", 12},
                                                      {"tracks", QJsonArray{song(1, "Nova", "First"), song(4, "Nova", "First")}}},
                                          QJsonObject{{"title", "Bare"}}, QJsonObject{{"release_year", "1995"}, {"tracks", "none"}}, 5}},
                    {"eras", QJsonArray{"1990s", "2000s", 2010}}});
        });
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, and cleanup() after it, so
    // replies and request counts do not leak from one test into the next.
    void init()
    {
        f.setUp();
        m_plays = 0;
    }
    void cleanup() { f.tearDown(); }

    // --- the artist search page ---

    void songArtistsAreAddedOnceEach()
    {
        // The 7 is not a map and is dropped. From the songs, "X" and "x" match the artist already
        // there, "X Y" is new, the empty name is skipped, "x y" repeats "X Y", and "Z" belongs to
        // an unplayable song. That leaves two artists.
        f.server->on("GET", "/api/artists", FakeResponse::json(QJsonArray{QJsonObject{{"name", "X"}, {"mbid", "mb-x"}}, 7}));
        f.server->on("GET", "/api/tracks/search",
                     FakeResponse::json(QJsonArray{song(1, "X"), song(2, "x"), song(3, "X Y"), song(4, ""), song(5, "x y"),
                                                   song(6, "Z", "", false)}));
        auto *hub = push(new ArtistHubScreen("  X  "));
        // The field keeps the text as given; trimming applies to the query that is sent.
        QCOMPARE(hub->searchField()->text(), QString("  X  "));
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/tracks/search") == 1 && !hub->isSearching(); }));
        f.settle();

        QCOMPARE(hub->artists().size(), 2);
        const JsonMap added = hub->artists().at(1).toMap();
        // An artist taken from a song has just a name, so the remaining fields are filled with
        // neutral values: id 0, an empty slug and a null country.
        QCOMPARE(added.value(QStringLiteral("id")).toInteger(), 0);
        QCOMPARE(added.value(QStringLiteral("name")).toString(), QString("X Y"));
        QCOMPARE(added.value(QStringLiteral("slug")).toString(), QString(""));
        QVERIFY(added.value(QStringLiteral("country")).isNull());
        QCOMPARE(titlesOf(hub->rows(), Kind::Artist), (QStringList{"X", "X Y"}));
        // The leading text is the letter shown for the artist, here the first one of "X Y".
        QCOMPARE(hub->rows()->at(hub->artistRow(1)).leading, QString("X"));
        QCOMPARE(hub->rows()->at(hub->artistRow(0)).subtitle, QString("Open catalog"));
        // The playable songs, each under its artist's name.
        QCOMPARE(PlayerUiFixture::idsOf(hub->tracks()), (QList<qint64>{1, 2, 3, 4, 5}));
        QCOMPARE(subtitlesOf(hub->rows(), Kind::Song), (QStringList{"X", "x", "X Y", "", "x y"}));
        QCOMPARE(titlesOf(hub->rows(), Kind::Heading), (QStringList{"Artists", "songs"}));
        // Both calls with the trimmed text.
        const QList<RecordedRequest> calls = searchCalls();
        QCOMPARE(calls.size(), 2);
        for (const RecordedRequest &r : calls) {
            QCOMPARE(r.queryValue("q"), QString("X"));
            QCOMPARE(r.queryValue("limit"), QString("40"));
        }
        // Searching alone must not load a catalogue. This has to be checked before the artist row
        // is clicked below.
        QCOMPARE(f.server->requests("GET", "/api/artists/catalog").size(), 0);

        // The artist row opens the artist history page.
        clickRow(hub, hub->artistRow(0));
        QVERIFY(qobject_cast<ArtistHistoryScreen *>(f.nav->currentPage()));
    }

    void theSearchWaitsForTheFirstFrameAndEnterSearchesAgain()
    {
        f.server->on("GET", "/api/artists", FakeResponse::json(QJsonArray{}));
        f.server->on("GET", "/api/tracks/search", FakeResponse::json(QJsonArray{}));
        auto *hub = new ArtistHubScreen("Nova");
        // Creating the page with a query sends nothing yet; the search starts once the page has
        // been pushed and shown.
        QVERIFY(!hub->isSearching());
        push(hub);
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/tracks/search") == 1 && !hub->isSearching(); }));
        f.settle();
        // Nothing found for a non-blank text: the note.
        QCOMPARE(titlesOf(hub->rows(), Kind::Note), QStringList{"No artists or songs found."});

        // A blank text searches nothing and shows no note.
        hub->searchField()->setText("   ");
        QTest::keyClick(hub->searchField()->edit(), Qt::Key_Return);
        f.settle();
        // Still the two calls of the first search. The blank text added none, and it also took
        // away the note.
        QCOMPARE(searchCalls().size(), 2);
        QVERIFY(!hub->isSearching());

        // Enter searches; the button is off while the search runs.
        f.server->on("GET", "/api/artists", delayed(FakeResponse::json(QJsonArray{QJsonObject{{"name", "Nova"}}}), 150));
        hub->searchField()->setText("nova ");
        QTest::keyClick(hub->searchField()->edit(), Qt::Key_Return);
        f.settle();
        QVERIFY(hub->isSearching());
        QVERIFY(!hub->searchField()->button()->isEnabled());
        // The note must not show while a search is running, even though there are no rows at that
        // moment.
        QVERIFY(titlesOf(hub->rows(), Kind::Note).isEmpty());
        QVERIFY(f.until([&] { return !hub->isSearching(); }));
        QVERIFY(hub->searchField()->button()->isEnabled());
        QCOMPARE(titlesOf(hub->rows(), Kind::Artist), QStringList{"Nova"});
        QCOMPARE(searchCalls().last().queryValue("q"), QString("nova"));

        // Enter in the field searches only: the list's current row stays shut.
        hub->list()->setCurrentRow(hub->artistRow(0));
        hub->searchField()->edit()->setFocus();
        QTest::keyClick(hub->searchField()->edit(), Qt::Key_Enter);
        // Three searches of two calls each have run by now: the first one, "nova " and this one.
        // The blank text added nothing.
        QVERIFY(f.until([&] { return searchCalls().size() == 6 && !hub->isSearching(); }));
        f.settle();
        QCOMPARE(f.nav->currentPage(), hub);

        // A page opened with a blank query waits for the user.
        auto *blank = push(new ArtistHubScreen("  "));
        f.settle();
        QVERIFY(!blank->isSearching());
        QCOMPARE(blank->rows()->rowCount(), 0);
        QCOMPARE(searchCalls().size(), 6);
    }

    void theCallsRunInTurnAndAFailureKeepsTheEarlierResults()
    {
        // The replies are used up in order: the first search works, the second gets artists but
        // fails at the songs, the third fails at the artists.
        f.server->onSequence("GET", "/api/artists",
                             {FakeResponse::json(QJsonArray{QJsonObject{{"name", "First"}}}),
                              FakeResponse::json(QJsonArray{QJsonObject{{"name", "Second"}}}), failure("Artists are resting")});
        f.server->onSequence("GET", "/api/tracks/search", {FakeResponse::json(songs({1, 2}, "First")), failure("Search is down")});
        auto *hub = searchedHub("first");
        QCOMPARE(titlesOf(hub->rows(), Kind::Artist), QStringList{"First"});
        QVERIFY(!hub->errorLine()->isVisible());

        // The song search fails: the artists it fetched before are not shown.
        hub->searchField()->setText("second");
        QTest::mouseClick(hub->searchField()->button(), Qt::LeftButton);
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/tracks/search") == 2 && !hub->isSearching(); }));
        f.settle();
        QCOMPARE(*hub->error(), QString("Search is down"));
        QVERIFY(hub->errorLine()->isVisible());
        QCOMPARE(hub->errorLine()->text(), QString("Search is down"));
        // "Second" had already arrived when the song call failed. Artists and songs are replaced
        // together after both calls work, so the rows still belong to the first search and match
        // its songs.
        QCOMPARE(titlesOf(hub->rows(), Kind::Artist), QStringList{"First"});
        QCOMPARE(PlayerUiFixture::idsOf(hub->tracks()), (QList<qint64>{1, 2}));

        // The artist search fails: the song search is never sent.
        hub->searchField()->setText("third");
        QTest::keyClick(hub->searchField()->edit(), Qt::Key_Return);
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/artists") == 3 && !hub->isSearching(); }));
        // Gives a song call that should not happen time to show up before the count is checked.
        f.settle(900);
        QCOMPARE(f.server->count("GET", "/api/tracks/search"), 2);
        QCOMPARE(hub->errorLine()->text(), QString("Artists are resting"));
        QStringList order;
        // Drops the five characters of "/api/", which leaves "artists" or "tracks/search". The
        // resulting order shows each song call following its artist call, and the third search
        // ending after the artists.
        for (const RecordedRequest &r : searchCalls())
            order << r.path.mid(5);
        QCOMPARE(order, (QStringList{"artists", "tracks/search", "artists", "tracks/search", "artists"}));

        // A new search clears the error as it starts.
        f.server->on("GET", "/api/artists", FakeResponse::json(QJsonArray{}));
        f.server->on("GET", "/api/tracks/search", FakeResponse::json(songs({9})));
        QVERIFY(f.finish(hub->search()));
        QVERIFY(!hub->error());
        QVERIFY(!hub->errorLine()->isVisible());
        // The artist reply was empty, so "Nova" comes from song 9, which names it as its artist.
        QCOMPARE(titlesOf(hub->rows(), Kind::Artist), QStringList{"Nova"});
    }

    void aSongRowOpensTheArtistUnlessSomethingIsSelected()
    {
        f.server->on("GET", "/api/artists", FakeResponse::json(QJsonArray{}));
        f.server->on("GET", "/api/tracks/search",
                     FakeResponse::json(QJsonArray{song(1, "Nova"), song(2, "Rae Lin"), song(3, "Nova")}));
        auto *hub = searchedHub("mix");

        // Row numbers count from 0, so this is song 2 by "Rae Lin". A name that differs from the
        // first row's shows that the tapped song decides which artist opens.
        clickRow(hub, hub->songRow(1));
        auto *detail = qobject_cast<ArtistDetailScreen *>(f.nav->currentPage());
        QVERIFY(detail);
        QCOMPARE(detail->name(), QString("Rae Lin"));
        backTo(hub);

        // The checkbox selects; then a row tap toggles instead of opening.
        clickButton(hub, hub->songRow(0), CatalogRowPainter::Check);
        QCOMPARE(hub->selectedIds(), QSet<qint64>{1});
        QVERIFY(hub->rows()->at(hub->songRow(0)).selected);
        auto *bar = qobject_cast<SongSelectToolbar *>(hub->toolbar());
        QVERIFY(bar);
        // The bar counts selected songs out of all songs on the page. It exists while something is
        // selected and is gone once the selection is empty.
        QCOMPARE(bar->countText(), QString("1 / 3"));
        clickRow(hub, hub->songRow(2));
        QCOMPARE(f.nav->currentPage(), hub);
        QCOMPARE(hub->selectedIds(), (QSet<qint64>{1, 3}));
        clickRow(hub, hub->songRow(0));
        QCOMPARE(hub->selectedIds(), QSet<qint64>{3});
        // A long press and a Ctrl+click toggle too.
        longPress(hub, hub->songRow(1));
        QCOMPARE(hub->selectedIds(), (QSet<qint64>{2, 3}));
        // A click with Ctrl takes song 2 out again, which leaves 3 as the sole selected song for
        // the queue check below.
        clickRow(hub, hub->songRow(1), Qt::ControlModifier);
        QCOMPARE(hub->selectedIds(), QSet<qint64>{3});
        QCOMPARE(f.nav->currentPage(), hub);

        // Queue the selection.
        QVERIFY(f.playQueue({50}));
        // Ask the page for its bar again after the selection has changed, rather than relying on
        // the earlier pointer. Button 1 is "Add to queue".
        bar = qobject_cast<SongSelectToolbar *>(hub->toolbar());
        QTest::mouseClick(bar->buttons().at(1), Qt::LeftButton);
        f.settle();
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{50, 3}));
        QCOMPARE(f.snack(), QString("Added to queue · 1"));

        // With the selection cleared a tap opens again.
        bar = qobject_cast<SongSelectToolbar *>(hub->toolbar());
        // The last button is "Clear". Adding to the queue left the selection in place, so the bar
        // is still there to click.
        QTest::mouseClick(bar->buttons().last(), Qt::LeftButton);
        f.settle();
        QVERIFY(hub->selectedIds().isEmpty());
        QVERIFY(!hub->toolbar());
        clickRow(hub, hub->songRow(0));
        QCOMPARE(qobject_cast<ArtistDetailScreen *>(f.nav->currentPage())->name(), QString("Nova"));
    }

    void theSearchPagePlaysUnderItsLabels()
    {
        f.server->on("GET", "/api/artists", FakeResponse::json(QJsonArray{}));
        f.server->on("GET", "/api/tracks/search",
                     FakeResponse::json(QJsonArray{song(1, "Nova"), song(2, "Rae Lin"), song(3, "Nova")}));
        auto *hub = searchedHub("  night drive ");

        // A song's play button: every song from it, under its artist.
        clickButton(hub, hub->songRow(1), CatalogRowPainter::Play);
        // The button queues the whole list and starts at the clicked song, so the index is 1 and
        // not a queue of one. The label is the artist of that song.
        QVERIFY(played("Rae Lin", {1, 2, 3}, 1));
        QVERIFY(qobject_cast<PlayerScreen *>(f.nav->currentPage()));
        backTo(hub);

        // "Play all" of the songs heading: the trimmed text.
        const int heading = hub->rows()->find(Kind::Heading, 1);
        QCOMPARE(hub->rows()->at(heading).action, QString("Play all"));
        clickButton(hub, heading, CatalogRowPainter::Action);
        QVERIFY(played("night drive", {1, 2, 3}, 0));
        backTo(hub);

        // The selection's play button: the selected songs, under the text.
        hub->searchField()->setText("night");
        // Picked as 3, then 1, yet played as 1, 3. The queue follows the order of the list, not
        // the order of picking.
        longPress(hub, hub->songRow(2));
        longPress(hub, hub->songRow(0));
        auto *bar = qobject_cast<SongSelectToolbar *>(hub->toolbar());
        QTest::mouseClick(bar->buttons().first(), Qt::LeftButton);
        QVERIFY(played("night", {1, 3}, 0));
    }

    void anOlderSearchDoesNotReplaceANewerOne()
    {
        // The older search fails late; the newer one succeeds at once.
        f.server->on("GET", "/api/artists", [](const RecordedRequest &r) {
            // The old query gets a late failure, not late results, so the test also catches an
            // error line set by a search that has been overtaken.
            if (r.queryValue("q") == "old")
                return delayed(failure("too late"), 250);
            return FakeResponse::json(QJsonArray{QJsonObject{{"name", "NEW"}}});
        });
        f.server->on("GET", "/api/tracks/search", FakeResponse::json(songs({7}, "NEW")));
        auto *hub = push(new ArtistHubScreen());
        hub->searchField()->setText("old");
        // A QCoro task starts running when it is called, so this search has read "old" before the
        // field changes on the next line. The task is kept to be finished later.
        QCoro::Task<> older = hub->search();
        hub->searchField()->setText("new");
        QVERIFY(f.finish(hub->search()));
        QCOMPARE(titlesOf(hub->rows(), Kind::Artist), QStringList{"NEW"});
        // The newest search is over; the older one is still waiting.
        QVERIFY(!hub->isSearching());
        QVERIFY(hub->searchField()->button()->isEnabled());
        // The late failure arrives here. It must leave the rows, the error and the busy state as
        // the newer search set them.
        QVERIFY(f.finish(std::move(older)));
        QCOMPARE(titlesOf(hub->rows(), Kind::Artist), QStringList{"NEW"});
        QCOMPARE(PlayerUiFixture::idsOf(hub->tracks()), QList<qint64>{7});
        QVERIFY(!hub->error());
        QVERIFY(!hub->isSearching());
        // The overtaken search did not go on to the songs.
        QCOMPARE(f.server->count("GET", "/api/tracks/search"), 1);
    }

    void closingTheSearchPageWhileItSearchesIsHarmless()
    {
        f.server->on("GET", "/api/artists", delayed(FakeResponse::json(QJsonArray{QJsonObject{{"name", "A"}}}), 200));
        f.server->on("GET", "/api/tracks/search", FakeResponse::json(songs({1})));
        // The QPointer turns null when the page is deleted, which lets the test check the deletion
        // without touching a dead object.
        QPointer<ArtistHubScreen> hub = push(new ArtistHubScreen("a"));
        // Close the page only after the request has gone out; closing it earlier would test a page
        // that had not begun its search.
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/artists") == 1; }));
        f.nav->pop();
        f.settle(400);
        QVERIFY(f.until([&] { return hub.isNull(); }));
        f.until([] { return false; }, 400); // the reply arrives for nobody
        // The search stops with its page: the artist reply does not lead on to the song call.
        QCOMPARE(f.server->count("GET", "/api/tracks/search"), 0);
        QVERIFY(!f.player->nowPlaying());
    }

    void theSearchPageFollowsALanguageSwitchInPlace()
    {
        f.server->on("GET", "/api/artists", FakeResponse::json(QJsonArray{QJsonObject{{"name", "Nova"}}}));
        f.server->on("GET", "/api/tracks/search", FakeResponse::json(songs({1, 2})));
        auto *hub = searchedHub("nova");
        longPress(hub, hub->songRow(1));
        QLineEdit *edit = hub->searchField()->edit();
        // This text has not been searched. It shows that a language switch keeps what the user has
        // typed and not just the last query.
        edit->setText("nova typed");
        QCOMPARE(hub->title(), QString("Artists"));

        QVERIFY(f.finish(f.locale->setCode("zh")));
        // Changing the code is followed by an announcement, after which the open page updates its
        // texts. The checks need both steps.
        Restyle::announce();
        f.settle();
        QCOMPARE(hub->title(), QString::fromUtf8("艺人"));
        QCOMPARE(edit->placeholderText(), QString::fromUtf8("搜索艺人"));
        // Compares the pointer: the same edit must survive, since building a new one would lose
        // the text, the cursor and the focus.
        QCOMPARE(hub->searchField()->edit(), edit);
        QCOMPARE(edit->text(), QString("nova typed"));
        QCOMPARE(titlesOf(hub->rows(), Kind::Heading), (QStringList{QString::fromUtf8("艺人"), QString::fromUtf8("歌曲")}));
        QCOMPARE(hub->rows()->at(hub->artistRow(0)).subtitle, QString::fromUtf8("查看作品"));
        QCOMPARE(titlesOf(hub->rows(), Kind::Artist), QStringList{"Nova"});
        QCOMPARE(hub->selectedIds(), QSet<qint64>{2});
        QVERIFY(hub->rows()->at(hub->songRow(1)).selected);
        QCOMPARE(searchCalls().size(), 2); // nothing searched again
    }

    // --- the catalogue page ---

    void theCatalogueLoadsAndShowsItsParts()
    {
        serveCatalogue();
        auto *page = new ArtistDetailScreen(" Nova & Co ");
        QCOMPARE(page->title(), QString(" Nova & Co "));
        // The page is already loading before it is pushed, so it does not flash an empty list
        // first.
        QCOMPARE(page->body(), CatalogPage::Body::Loading);
        QVERIFY(page->isLoading());
        push(page);
        QVERIFY(f.until([&] { return !page->isLoading(); }));
        f.settle();
        QCOMPARE(page->body(), CatalogPage::Body::List);

        const RecordedRequest call = f.server->requests("GET", "/api/artists/catalog").first();
        // The name is sent exactly as given, spaces included, and the "&" must be encoded or it
        // would cut the parameter short.
        QCOMPARE(call.queryValue("name"), QString(" Nova & Co "));
        QCOMPARE(call.queryValue("limit"), QString("150"));
        // Looks at the raw query, because a filter that is not set must be left out and not sent
        // with an empty value.
        QVERIFY(!call.query.contains("era="));
        QVERIFY(!call.query.contains("album="));

        QCOMPARE(PlayerUiFixture::idsOf(page->tracks()), (QList<qint64>{1, 2, 4}));
        // Counts what was kept, not what was sent: four songs less the unplayable one, and four
        // album entries less the number.
        QCOMPARE(page->summaryLine()->text(), QString("3 songs · 3 albums"));
        QVERIFY(page->playAllButton()->isEnabled());
        QVERIFY(page->titlePlayButton()->isEnabled());
        QCOMPARE(page->titlePlayButton()->toolTip(), QString("Play all"));
        QCOMPARE(page->eras(), (QStringList{"1990s", "2000s", "2010"}));
        QVERIFY(page->eraHeading()->isVisible());
        QCOMPARE(page->eraHeading()->text(), QString("By era"));
        QCOMPARE(page->eraChips()->allChip()->text(), QString("All years"));
        QVERIFY(page->eraChips()->allChip()->isChecked());
        QCOMPARE(page->eraChips()->eraChips().size(), 3);
        QVERIFY(!page->playEraButton()->isVisible());

        QCOMPARE(titlesOf(page->rows(), Kind::Heading), (QStringList{"albums", "songs"}));
        QCOMPARE(titlesOf(page->rows(), Kind::Album), (QStringList{"First", "Bare", "Album"}));
        // "First" shows 12 from its track_count although its own list holds two tracks. "Bare" has
        // no year, so that part is left out, and the untitled album falls back to "Album" and
        // accepts its year as text.
        QCOMPARE(subtitlesOf(page->rows(), Kind::Album), (QStringList{"1999 · 12 tracks", "0 tracks", "1995 · 0 tracks"}));
        QCOMPARE(subtitlesOf(page->rows(), Kind::Song), (QStringList{"First", "", "First"}));
        QVERIFY(titlesOf(page->rows(), Kind::Note).isEmpty());
    }

    void theSummaryLineAndAnEmptyCatalogue_data()
    {
        QTest::addColumn<int>("songCount");
        QTest::addColumn<int>("albumCount");
        QTest::addColumn<QString>("summary");
        // With 0 albums the second part of the line is left out, together with its separator.
        QTest::newRow("12 songs, no albums") << 12 << 0 << "12 songs";
        QTest::newRow("1 song, 2 albums") << 1 << 2 << "1 songs · 2 albums";
        QTest::newRow("nothing") << 0 << 0 << "0 songs";
    }

    void theSummaryLineAndAnEmptyCatalogue()
    {
        QFETCH(int, songCount);
        QFETCH(int, albumCount);
        QFETCH(QString, summary);
        QJsonArray albums;
        for (int i = 0; i < albumCount; ++i)
            albums.append(QJsonObject{{"title", QString("A%1").arg(i)}});
        QList<int> ids;
        for (int i = 1; i <= songCount; ++i)
            ids << i;
        f.server->on("GET", "/api/artists/catalog", FakeResponse::json(QJsonObject{{"tracks", songs(ids)}, {"albums", albums}}));
        auto *page = loadedDetail("Nova");
        QCOMPARE(page->summaryLine()->text(), summary);
        const bool any = songCount > 0;
        QCOMPARE(page->playAllButton()->isEnabled(), any);
        QCOMPARE(page->titlePlayButton()->isEnabled(), any);
        // The note and the play buttons depend on there being songs.
        QCOMPARE(titlesOf(page->rows(), Kind::Note), any ? QStringList() : QStringList{"No artists or songs found."});
        // No eras: no era heading, chips or era button.
        QVERIFY(!page->eraHeading()->isVisible());
        QVERIFY(!page->eraChips()->isVisible());
        QVERIFY(!page->playEraButton()->isVisible());
        if (!any) {
            // A disabled button ignores clicks, so neither of these may start a play or leave the
            // page.
            QTest::mouseClick(page->playAllButton(), Qt::LeftButton);
            QTest::mouseClick(page->titlePlayButton(), Qt::LeftButton);
            f.settle();
            QVERIFY(!f.player->nowPlaying());
            QCOMPARE(f.nav->currentPage(), page);
        }
    }

    void anEraKeepsTheChipsAndAnAlbumKeepsBoth()
    {
        serveCatalogue();
        auto *page = loadedDetail("Nova");
        // Kept to compare later: the chips should be the same widgets after the loads below, not
        // new ones with the same text.
        const QList<ArtistChip *> chips = page->eraChips()->eraChips();

        // An era: the chips stay (the same ones), the albums are the reply's.
        QTest::mouseClick(chips.at(1), Qt::LeftButton);
        // Checked before the event loop runs again, so the switch to the loading state has to
        // happen within the click itself.
        QCOMPARE(page->body(), CatalogPage::Body::Loading);
        QCOMPARE(*page->selectedEra(), QString("2000s"));
        QVERIFY(f.until([&] { return !page->isLoading(); }));
        f.settle();
        const RecordedRequest eraCall = f.server->requests("GET", "/api/artists/catalog").last();
        QCOMPARE(eraCall.queryValue("era"), QString("2000s"));
        QCOMPARE(eraCall.queryValue("name"), QString("Nova"));
        QVERIFY(!eraCall.query.contains("album="));
        // The reply for the era listed "ignored" as its eras. The page keeps the full list, or the
        // user could not move on to another era.
        QCOMPARE(page->eras(), (QStringList{"1990s", "2000s", "2010"}));
        QCOMPARE(page->eraChips()->eraChips(), chips);
        QVERIFY(chips.at(1)->isChecked());
        QVERIFY(!chips.at(0)->isChecked());
        QVERIFY(!page->eraChips()->allChip()->isChecked());
        // Albums, unlike eras, do come from the reply when an era is chosen.
        QCOMPARE(titlesOf(page->rows(), Kind::Album), QStringList{"Later"});
        QCOMPARE(PlayerUiFixture::idsOf(page->tracks()), (QList<qint64>{20, 21}));
        QVERIFY(page->playEraButton()->isVisible());
        QCOMPARE(page->playEraButton()->text(), QString("Play 2000s"));

        // The selected era again: loads again.
        QTest::mouseClick(chips.at(1), Qt::LeftButton);
        QVERIFY(f.until([&] { return !page->isLoading(); }));
        // The calls so far are the first load, the era and the same era again. A chip that is
        // already checked still loads.
        QCOMPARE(f.server->count("GET", "/api/artists/catalog"), 3);

        // An album: chips and albums stay; its songs play under its label.
        clickRow(page, page->albumRow(0));
        // The album "Later" has no tracks of its own, so its songs come from a catalogue call. The
        // label joins the artist and the album.
        QVERIFY(played("Nova · Later", {30, 31}));
        const RecordedRequest albumCall = f.server->requests("GET", "/api/artists/catalog").last();
        QCOMPARE(albumCall.queryValue("album"), QString("Later"));
        QVERIFY(!albumCall.query.contains("era="));
        QCOMPARE(*page->selectedAlbum(), QString("Later"));
        // An album and an era exclude each other: choosing the album clears the era, which also
        // hides the era's play button and sends no era filter.
        QVERIFY(!page->selectedEra());
        QCOMPARE(page->eras(), (QStringList{"1990s", "2000s", "2010"}));
        // The album reply listed "ignored". Keeping the earlier rows lets the user pick a
        // neighbouring album next.
        QCOMPARE(titlesOf(page->rows(), Kind::Album), QStringList{"Later"});
        QVERIFY(!page->eraChips()->allChip()->isChecked());
        QVERIFY(!page->playEraButton()->isVisible());
        backTo(page);

        // All years: both come from the reply again.
        QTest::mouseClick(page->eraChips()->allChip(), Qt::LeftButton);
        QVERIFY(f.until([&] { return !page->isLoading(); }));
        f.settle();
        QVERIFY(!f.server->requests("GET", "/api/artists/catalog").last().query.contains("era="));
        QCOMPARE(titlesOf(page->rows(), Kind::Album), (QStringList{"First", "Bare", "Album"}));
        QVERIFY(page->eraChips()->allChip()->isChecked());
    }

    void anAlbumWithoutOwnTracksStillPlaysThroughTheCatalogue()
    {
        serveCatalogue();
        auto *page = loadedDetail("Nova");
        const int first = page->albumRow(0);
        const int bare = page->albumRow(1);
        QVERIFY(page->rows()->at(first).actionEnabled);
        QVERIFY(!page->rows()->at(bare).actionEnabled);
        // A play button that is not enabled is not drawn either, so there is nothing to hit in
        // that row except the row itself.
        QVERIFY(page->list()->buttonRect(bare, CatalogRowPainter::Play).isEmpty());

        // Its own tracks play at once, without a catalogue call.
        clickButton(page, first, CatalogRowPainter::Play);
        QVERIFY(played("Nova · First", {1, 4}));
        // The count is still the one of the first load, which proves that the songs came from the
        // album's own list.
        QCOMPARE(f.server->count("GET", "/api/artists/catalog"), 1);
        backTo(page);

        // The bare album's tap loads it and plays what the catalogue gives.
        clickRow(page, bare);
        QVERIFY(played("Nova · Bare", {30, 31}));
        QCOMPARE(f.server->requests("GET", "/api/artists/catalog").last().queryValue("album"), QString("Bare"));
        QVERIFY(qobject_cast<PlayerScreen *>(f.nav->currentPage()));
    }

    void aCatalogueAlbumLoadWithoutSongsPlaysNothing()
    {
        f.server->on("GET", "/api/artists/catalog", [](const RecordedRequest &r) {
            // The album reply has no songs and no albums key at all, so the album row checked
            // below must have been kept from the first load.
            if (!r.queryValue("album").isEmpty())
                return FakeResponse::json(QJsonObject{{"tracks", QJsonArray{}}});
            return FakeResponse::json(QJsonObject{{"tracks", songs({1})}, {"albums", QJsonArray{QJsonObject{{"title", "Empty"}}}}});
        });
        auto *page = loadedDetail("Nova");
        clickRow(page, page->albumRow(0));
        // Waits for the second call and its end, since no play is expected and a wait for one
        // would just run out.
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/artists/catalog") == 2 && !page->isLoading(); }));
        f.settle();
        QVERIFY(!f.player->nowPlaying());
        QCOMPARE(f.nav->currentPage(), page);
        QCOMPARE(titlesOf(page->rows(), Kind::Album), QStringList{"Empty"});
        // The note appears even though an album row is there, because it tells about missing
        // songs.
        QCOMPARE(titlesOf(page->rows(), Kind::Note), QStringList{"No artists or songs found."});
    }

    void aSongRowPlaysUnlessSomethingIsSelected()
    {
        serveCatalogue();
        auto *page = loadedDetail("Nova");
        // The third song row holds id 4, because the unplayable song 3 has no row. Position 2 in
        // the list is therefore also index 2 in the queue.
        clickRow(page, page->songRow(2));
        QVERIFY(played("Nova", {1, 2, 4}, 2));
        backTo(page);

        clickButton(page, page->songRow(0), CatalogRowPainter::Check);
        QCOMPARE(page->selectedIds(), QSet<qint64>{1});
        // Remembers the plays so far. Toggling rows must not add one, which a check of the current
        // page alone would not prove.
        const int plays = f.server->count("POST", "/api/play/action");
        clickRow(page, page->songRow(1));
        QCOMPARE(page->selectedIds(), (QSet<qint64>{1, 2}));
        clickRow(page, page->songRow(0));
        QCOMPARE(page->selectedIds(), QSet<qint64>{2});
        longPress(page, page->songRow(2));
        QCOMPARE(page->selectedIds(), (QSet<qint64>{2, 4}));
        QCOMPARE(f.nav->currentPage(), page);
        QCOMPARE(f.server->count("POST", "/api/play/action"), plays);

        // The selection's play and download buttons.
        auto *bar = qobject_cast<SongSelectToolbar *>(page->toolbar());
        QVERIFY(bar);
        QStringList texts;
        for (QAbstractButton *b : bar->buttons())
            texts << b->text();
        // Fixes the order of the buttons, on which the lookups by position here and in the search
        // page's tests depend. The number in "Play 2" is the size of the selection.
        QCOMPARE(texts, (QStringList{"Play 2", "Add to queue", "Download", "Select all", "Clear"}));
        QTest::mouseClick(bar->buttons().at(2), Qt::LeftButton);
        f.settle();
        // One task for each selected song, 2 and 4.
        QCOMPARE(f.offline->downloadTasks().size(), 2);
        bar = qobject_cast<SongSelectToolbar *>(page->toolbar());
        QTest::mouseClick(bar->buttons().first(), Qt::LeftButton);
        QVERIFY(played("Nova", {2, 4}, 0));
        backTo(page);

        // A load empties the selection.
        bar = qobject_cast<SongSelectToolbar *>(page->toolbar());
        QTest::mouseClick(bar->buttons().at(3), Qt::LeftButton); // select all
        f.settle();
        QCOMPARE(page->selectedIds(), (QSet<qint64>{1, 2, 4}));
        QTest::mouseClick(page->eraChips()->eraChips().first(), Qt::LeftButton);
        // Checked right after the click: the selection is emptied when the load starts, not when
        // its reply arrives, so no ids of songs about to vanish can be used in between.
        QVERIFY(page->selectedIds().isEmpty());
        f.settle();
        QVERIFY(!page->toolbar());
        QVERIFY(f.until([&] { return !page->isLoading(); }));
        // The reply for "1990s" brings songs 1, 2 and 4 back. They must not turn up selected
        // again.
        QVERIFY(page->selectedIds().isEmpty());
    }

    void theCataloguePlaysUnderItsLabels()
    {
        serveCatalogue();
        auto *page = loadedDetail("Nova");
        // Each case holds an action and the play it should cause; `what` names the case when its
        // check fails. The actions capture by reference, so they must run before this function
        // returns.
        struct Case {
            const char *what;
            std::function<void()> act;
            QString label;
            QList<qint64> ids;
            int index;
        };
        // The cases run on the same page, one after the other, and each one returns to it, so an
        // action must not rely on a fresh page.
        const QList<Case> cases{
                {"title bar", [&] { QTest::mouseClick(page->titlePlayButton(), Qt::LeftButton); }, "Nova", {1, 2, 4}, 0},
                {"play-all button", [&] { QTest::mouseClick(page->playAllButton(), Qt::LeftButton); }, "Nova", {1, 2, 4}, 0},
                {"row play button", [&] { clickButton(page, page->songRow(1), CatalogRowPainter::Play); }, "Nova", {1, 2, 4}, 1},
                {"album play button", [&] { clickButton(page, page->albumRow(0), CatalogRowPainter::Play); }, "Nova · First", {1, 4}, 0},
                {"Enter on the play-all button",
                 [&] {
                     // The button takes the key, not the list's current row.
                     page->list()->setCurrentRow(page->songRow(2));
                     page->playAllButton()->setFocus();
                     QTest::keyClick(page->playAllButton(), Qt::Key_Return);
                 },
                 "Nova", {1, 2, 4}, 0},
                {"Enter on the list's current row",
                 [&] {
                     page->list()->setFocus();
                     page->list()->setCurrentRow(page->songRow(1));
                     // Here the list has the focus, so Enter acts like a tap on its current row
                     // and starts at index 1.
                     QTest::keyClick(page->list(), Qt::Key_Return);
                 },
                 "Nova", {1, 2, 4}, 1},
        };
        for (const Case &c : cases) {
            c.act();
            QVERIFY2(played(c.label, c.ids, c.index), c.what);
            backTo(page);
        }
        // An era's button.
        QTest::mouseClick(page->eraChips()->eraChips().at(1), Qt::LeftButton);
        QVERIFY(f.until([&] { return !page->isLoading(); }));
        f.settle();
        // The label of an era play joins the artist and the era, in the same form as for an album.
        QTest::mouseClick(page->playEraButton(), Qt::LeftButton);
        QVERIFY(played("Nova · 2000s", {20, 21}));
    }

    void aFailedLoadShowsItsTextAlone()
    {
        // The first reply brings the chip that triggers the second, failing load. The third is
        // valid JSON but a list where a map is expected.
        f.server->onSequence("GET", "/api/artists/catalog",
                             {FakeResponse::json(QJsonObject{{"tracks", songs({1})}, {"eras", QJsonArray{"1990s"}}}),
                              failure("Catalogue offline"), FakeResponse::json(QJsonArray{1, 2})});
        auto *page = loadedDetail("Nova");
        QTest::mouseClick(page->eraChips()->eraChips().first(), Qt::LeftButton);
        QVERIFY(f.until([&] { return !page->isLoading(); }));
        f.settle();
        // The message takes the place of the list, although the songs of the first load are still
        // held by the page.
        QCOMPARE(page->body(), CatalogPage::Body::Message);
        QCOMPARE(page->messageText(), QString("Catalogue offline"));
        QCOMPARE(*page->error(), QString("Catalogue offline"));
        const auto *message = page->findChild<PlainLabel *>("centerMessage");
        QCOMPARE(message->palette().color(QPalette::WindowText), CatalogPage::errorInk());
        // The earlier songs are kept (the title's button still plays them).
        QVERIFY(page->titlePlayButton()->isEnabled());

        // A reply that is not a map: its text form, not a friendlier line.
        QVERIFY(f.finish(page->load()));
        f.settle();
        QCOMPARE(page->messageText(), QString("TypeError: The catalogue reply is not a map"));
    }

    void anOlderLoadDoesNotReplaceANewerOne()
    {
        f.server->on("GET", "/api/artists/catalog", [](const RecordedRequest &r) {
            const QString era = r.queryValue("era");
            // Song 1 is given for "old" alone. The first load and "new" both give song 2, so
            // seeing 1 later would mean that the overtaken reply was used.
            FakeResponse reply = FakeResponse::json(QJsonObject{{"tracks", songs({era == "old" ? 1 : 2})}, {"eras", QJsonArray{"x"}}});
            reply.delayMs = era == "old" ? 250 : 0;
            return reply;
        });
        auto *page = loadedDetail("Nova");
        // Both loads are open at once: "old" is answered after 250 ms, "new" without delay, so the
        // replies arrive in the reverse order of the calls.
        QCoro::Task<bool> older = page->load(QString("old"));
        TaskRunner<bool> newer(page->load(QString("new")));
        QVERIFY(newer.wait(3000));
        // The result tells whether this load was still the newest when it ended. Code that plays
        // after a load needs that answer, or it could play songs the page does not show.
        QCOMPARE(*newer.outcome().value, true);
        QCOMPARE(PlayerUiFixture::idsOf(page->tracks()), QList<qint64>{2});
        TaskRunner<bool> old(std::move(older));
        QVERIFY(old.wait(3000));
        // An overtaken load ends normally with false; it neither fails nor changes the songs, the
        // era or the loading state.
        QCOMPARE(*old.outcome().value, false);
        QCOMPARE(PlayerUiFixture::idsOf(page->tracks()), QList<qint64>{2});
        QCOMPARE(*page->selectedEra(), QString("new"));
        QVERIFY(!page->isLoading());
    }

    void closingTheCatalogueWhileItLoadsIsHarmless()
    {
        f.server->on("GET", "/api/artists/catalog", delayed(FakeResponse::json(QJsonObject{{"tracks", songs({1})}}), 200));
        QPointer<ArtistDetailScreen> page = push(new ArtistDetailScreen("Nova"));
        // The request must be on its way before the page closes, so that the reply finds the page
        // gone.
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/artists/catalog") == 1; }));
        f.nav->pop();
        f.settle(400);
        QVERIFY(f.until([&] { return page.isNull(); }));
        // The condition is never true, so this simply lets 400 ms pass, longer than the 200 ms
        // delay of the reply.
        f.until([] { return false; }, 400);
        QVERIFY(!f.player->nowPlaying());

        // An album tap whose load ends after the page closed plays nothing.
        serveCatalogue();
        QPointer<ArtistDetailScreen> second = loadedDetail("Nova");
        // Set after the page has loaded, so the delay affects just the album call. Song 5 would
        // start playing if the tap outlived its page.
        f.server->on("GET", "/api/artists/catalog", delayed(FakeResponse::json(QJsonObject{{"tracks", songs({5})}}), 200));
        // Album row 1 is "Bare", which has no tracks of its own and therefore has to go through
        // the delayed catalogue call.
        clickRow(second, second->albumRow(1));
        f.nav->pop();
        f.settle(400);
        f.until([] { return false; }, 500);
        QVERIFY(!f.player->nowPlaying());
    }

    void theCatalogueFollowsALanguageSwitchInPlace()
    {
        serveCatalogue();
        auto *page = loadedDetail("Nova");
        QTest::mouseClick(page->eraChips()->eraChips().at(1), Qt::LeftButton);
        QVERIFY(f.until([&] { return !page->isLoading(); }));
        f.settle();
        // Selects song 20, to see whether the selection outlives the switch of language.
        longPress(page, page->songRow(0));
        const QList<ArtistChip *> chips = page->eraChips()->eraChips();
        // Taken before the switch: the new texts must come from data the page already holds, so
        // this count may not rise.
        const int calls = f.server->count("GET", "/api/artists/catalog");

        QVERIFY(f.finish(f.locale->setCode("zh")));
        Restyle::announce();
        f.settle();
        QCOMPARE(page->summaryLine()->text(), QString::fromUtf8("2 歌曲 · 1 专辑"));
        QCOMPARE(page->eraChips()->allChip()->text(), QString::fromUtf8("全部年份"));
        QCOMPARE(page->eraHeading()->text(), QString::fromUtf8("按年代"));
        // The word is translated while the era stays as the server sent it.
        QCOMPARE(page->playEraButton()->text(), QString::fromUtf8("播放 2000s"));
        QCOMPARE(page->playAllButton()->text(), QString::fromUtf8("全部播放"));
        QCOMPARE(page->titlePlayButton()->toolTip(), QString::fromUtf8("全部播放"));
        QCOMPARE(subtitlesOf(page->rows(), Kind::Album), QStringList{QString::fromUtf8("2004 · 0 首")});
        QCOMPARE(page->eraChips()->eraChips(), chips);
        // The same chip is still checked, so the chosen era is kept without loading it again.
        QVERIFY(chips.at(1)->isChecked());
        QCOMPARE(page->selectedIds(), QSet<qint64>{20});
        QVERIFY(page->toolbar());
        QCOMPARE(f.server->count("GET", "/api/artists/catalog"), calls);
    }
};

// Runs the private slots as tests, with those ending in _data supplying rows to the slot of the
// same name. The moc include stays below the class it belongs to.
QTEST_MAIN(ArtistPagesTest)
#include "test_artist_pages.moc"
