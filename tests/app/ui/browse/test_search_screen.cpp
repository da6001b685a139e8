/*
 * Drives the search page as a user would, with typed keys, clicks and Tab, against a fake server
 * whose replies can be delayed or made to fail. A test sets up its routes, pushes the page, starts
 * a search, then checks three sides: the page's lists and labels, the requests the server logged,
 * and the player's queue. Many tests turn on timing, so they wait for a condition instead of
 * assuming a reply has come. Routes must be in place before the action that requests them, and a
 * later registration for the same path is relied on to replace the earlier one.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/browse/album_detail_screen.h"
#include "ui/browse/artist_history_screen.h"
#include "ui/browse/artist_hub_screen.h"
#include "ui/browse/artist_search_field.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/browse/discover_header.h"
#include "ui/browse/discover_screen.h"
#include "ui/browse/netease_artist_screen.h"
#include "ui/browse/path_segment.h"
#include "ui/browse/search_results.h"
#include "ui/browse/search_screen.h"
#include "ui/browse/search_suggestions.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/song_select.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QtTest>

namespace {
// The same constants register the routes and count the logged requests, so a changed path has to
// be changed here once and not test by test.
const QString kSearch = QStringLiteral("/api/discover/search");
const QString kHit = QStringLiteral("/api/discover/hit");
const QString kMusicBrainz = QStringLiteral("/api/musicbrainz/artists/search");
const QString kSuggest = QStringLiteral("/api/discover/suggest");

// Lists left out become empty arrays, so a reply carries the three keys even when a test cares
// about one of them.
QJsonObject searchReply(const QJsonArray &tracks, const QJsonArray &artists = {}, const QJsonArray &albums = {})
{
    return QJsonObject{{"tracks", tracks}, {"artists", artists}, {"albums", albums}};
}

// Keeps log order and duplicates. Comparing the result with an exact list therefore checks the
// sequence and the number of requests at once, while paths outside `keep`, such as suggestions,
// don't disturb it.
QStringList paths(const QList<RecordedRequest> &log, const QStringList &keep)
{
    QStringList out;
    for (const RecordedRequest &r : log)
        if (keep.contains(r.path))
            out << r.path;
    return out;
}
} // namespace

// Test methods are private slots because Qt Test finds them through the meta-object; a slot named
// with the suffix `_data` supplies the rows for the test of the same name. The static helpers
// outside the slot sections are not run as tests.
class SearchScreenTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;

    // The push is not awaited; settling afterwards gives the page time to be shown and laid out
    // before a test clicks in it. The returned pointer is not an owning one: a test that pops the
    // page and still looks at it should hold a QPointer, as the closing test does.
    SearchScreen *open(const QString &query = QString(), bool ai = false)
    {
        auto *page = new SearchScreen(query, ai);
        fireAndForget(f.nav->push(page));
        f.settle();
        return page;
    }

    // Answers the three requests a plain search can lead to: the search, the report of the query,
    // and the artist supplement. The supplement is empty here, so artists come from `reply` alone
    // unless a test registers its own MusicBrainz route after this call.
    void routeSearch(const QJsonObject &reply)
    {
        f.server->on("GET", kSearch, FakeResponse::json(reply));
        f.server->on("POST", kHit, FakeResponse::json(QJsonObject{{"ok", true}}));
        f.server->on("GET", kMusicBrainz, FakeResponse::json(QJsonObject{{"artists", QJsonArray()}}));
    }

    // Works because the page turns busy inside the key event itself; if it did so later, the wait
    // could end before the search had begun. setText replaces what was in the field and, unlike
    // typed keys, does not emit textEdited. The result is false when the wait runs out, so callers
    // wrap it in QVERIFY.
    bool searchAndWait(SearchScreen *page, const QString &text)
    {
        page->field()->setText(text);
        QTest::keyClick(page->field(), Qt::Key_Return);
        return f.until([page] { return !page->busy(); });
    }

    // `ref` is the position in the page's track list, not a track id and not a row number. With
    // tracks 1, 3 and 4 listed, ref 1 is track 3; its row is further down because headings and
    // other kinds of row count too.
    static int songRow(SearchScreen *page, int ref) { return page->rows()->find(CatalogRow::Kind::Song, ref); }

    // A tap on a row's title (away from its buttons).
    static void tapRow(SearchScreen *page, int row)
    {
        // Scrolling comes first, since the rectangle is in viewport coordinates and a click on a
        // row outside the viewport would miss it.
        page->list()->scrollToRow(row);
        const QRect rect = page->list()->rowRect(row);
        // The text area is taken from the painter's own layout, so the click point follows when
        // the row design changes. Four pixels in from the corner stays clear of the buttons.
        const QRect texts = CatalogRowPainter::layout(page->rows()->at(row), rect).texts;
        QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, QPoint(texts.left() + 4, texts.top() + 4));
    }

    // A QVERIFY in a helper returns from the helper only: a missing button marks the test as
    // failed, but the calling test goes on with its next line.
    static void clickButton(SearchScreen *page, int row, int id)
    {
        page->list()->scrollToRow(row);
        const QRect rect = page->list()->buttonRect(row, id);
        QVERIFY(!rect.isEmpty());
        QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // The widgets Tab stops at, from `from` on, `count` of them.
    static QList<QWidget *> tabStops(QWidget *from, int count)
    {
        // The starting widget is left out of the result. Each Tab goes to the widget that got the
        // focus from the previous one, so the window must be active; without that there is no
        // focus widget to continue from. Repeats are kept, which makes a loop in the order
        // visible.
        QList<QWidget *> stops;
        QWidget *w = from;
        for (int i = 0; i < count; ++i) {
            QTest::keyClick(w, Qt::Key_Tab);
            w = QApplication::focusWidget();
            stops << w;
        }
        return stops;
    }

private Q_SLOTS:
    // Qt Test runs this pair around each test function and also around each data row, so the exact
    // request counts below start from zero in every row.
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    void typeSearchAndPlayTheSecondSong()
    {
        // Typing asks for suggestions; an empty list keeps rows from appearing under the field and
        // shifting what the test clicks.
        f.server->on("GET", kSuggest, FakeResponse::json(QJsonObject{{"suggestions", QJsonArray()}}));
        // Track 2 is the one without audio. It sits in the middle so that leaving it out moves the
        // later positions: track 3 is third in the reply but second among the playable songs.
        routeSearch(searchReply(QJsonArray{trackJson(1), trackJson(2, false), trackJson(3), trackJson(4)},
                                QJsonArray{QJsonObject{{"name", "Night Band"}}}));
        SearchScreen *page = open();
        QCOMPARE(page->title(), QStringLiteral("Search"));
        QCOMPARE(page->field()->placeholderText(), QStringLiteral("Search stations & tracks"));
        // The header (field and buttons) takes its room above the rows.
        QVERIFY(page->field()->height() >= 40);
        QVERIFY(page->list()->headerHeight() >= 40);
        // Fourteen keystrokes: two leading spaces, eleven characters of "night drive" and one
        // trailing space. After the first two the text is still blank, which leaves the 12
        // suggestion requests counted at the end; the trailing space asks again although the
        // trimmed text is unchanged.
        QTest::keyClicks(page->field(), QStringLiteral("  night drive "));
        QTest::keyClick(page->field(), Qt::Key_Return);
        // No events are processed between the key and this check, so the search has to mark itself
        // as running synchronously.
        QVERIFY(page->busy());
        QVERIFY(page->isBusy());
        QVERIFY(!page->searchButton()->isEnabled());
        QVERIFY(f.until([page] { return !page->busy(); }));
        QVERIFY(!page->isBusy());

        // The track without audio is shown nowhere; "Songs" has its play-all action.
        QCOMPARE(PlayerUiFixture::idsOf(page->tracks()), (QList<qint64>{1, 3, 4}));
        // The heading is found from the first song, the row directly below it, so artist rows
        // elsewhere in the list don't matter.
        const int heading = songRow(page, 0) - 1;
        QCOMPARE(page->rows()->at(heading).title, QStringLiteral("Songs"));
        QCOMPARE(page->rows()->at(heading).action, QStringLiteral("Play all"));

        // Position 1 is track 3. The tap queues the whole playable list, 1, 3, 4, and starts at
        // index 1, so the index has to be counted after track 2 was dropped.
        tapRow(page, songRow(page, 1));
        QVERIFY(f.until([&] { return f.player->nowPlaying().has_value(); }));
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{1, 3, 4}));
        QCOMPARE(f.player->currentIndex(), 1);
        // The queue is labelled with the trimmed field text, without the spaces that were typed
        // around it.
        QCOMPARE(f.player->nowPlaying()->channel.name, QStringLiteral("night drive"));
        QVERIFY(qobject_cast<PlayerScreen *>(f.nav->currentPage()));

        const QList<RecordedRequest> log = f.server->requests();
        // One request of each kind, in this order: the query is reported and the supplement asked
        // after the search request. The reply did name an artist, but two words are few enough for
        // the supplement to be asked anyway.
        QCOMPARE(paths(log, {kSearch, kHit, kMusicBrainz}), (QStringList{kSearch, kHit, kMusicBrainz}));
        QCOMPARE(f.server->requests("GET", kSearch).first().queryValue("q"), QStringLiteral("night drive"));
        QCOMPARE(f.server->requests("POST", kHit).first().json().toObject().value("q").toString(), QStringLiteral("night drive"));
        const RecordedRequest mb = f.server->requests("GET", kMusicBrainz).first();
        QCOMPARE(mb.queryValue("limit"), QStringLiteral("8"));
        QCOMPARE(mb.queryValue("live"), QStringLiteral("1"));
        // A suggestion was asked for each keystroke of a non-blank text.
        QVERIFY(f.until([&] { return f.server->count("GET", kSuggest) == 12; }));
    }

    // The supplement is skipped when both conditions hold: the reply has artists and the query has
    // five words or more. The first three rows change one condition at a time, so a rule that
    // looked at a single condition would fail one of them.
    void theArtistSupplementRule_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("artists");
        QTest::addColumn<bool>("asked");
        QTest::newRow("5 words, artists") << "one two three four five" << true << false;
        QTest::newRow("5 words, no artists") << "one two three four five" << false << true;
        QTest::newRow("4 words, artists") << "one two three four" << true << true;
        // Splitting at runs of whitespace gives a, b, c, d, e: five words, so nothing is asked.
        // Splitting at spaces alone would leave "b" and "c" joined by the tab, count four words
        // and send the request.
        QTest::newRow("runs of spaces") << " a  b\tc d   e " << true << false;
    }

    void theArtistSupplementRule()
    {
        QFETCH(QString, query);
        QFETCH(bool, artists);
        QFETCH(bool, asked);
        // The supplement route answers with no artists, so the artist count at the end shows the
        // search reply alone, whether or not the request was sent.
        routeSearch(searchReply({trackJson(1)}, artists ? QJsonArray{QJsonObject{{"name", "X"}}} : QJsonArray()));
        SearchScreen *page = open();
        // Calls the search directly and waits for it to finish, so the raw query with its tab and
        // spaces reaches the word count without passing through the line edit.
        QVERIFY(f.finish(page->search(query)));
        QCOMPARE(f.server->count("GET", kMusicBrainz), asked ? 1 : 0);
        QCOMPARE(page->artists().size(), artists ? 1 : 0);
    }

    void theSupplementAddsOnlyNewNames()
    {
        // The second name is the number 7, not a string. It is still listed, and it takes part in
        // the duplicate check under its text form.
        routeSearch(searchReply({}, QJsonArray{QJsonObject{{"name", "Band"}}, QJsonObject{{"name", 7}}}));
        // One of the seven entries gets through. "BAND" equals "Band" apart from case, "new one"
        // repeats the entry added just before it, the empty and the missing name are skipped, "7"
        // matches the number in the search reply, and the last entry is no object.
        f.server->on("GET", kMusicBrainz,
                     FakeResponse::json(QJsonObject{{"artists", QJsonArray{
                         QJsonObject{{"id", "a"}, {"name", "BAND"}},
                         QJsonObject{{"id", "b"}, {"name", "New One"}, {"mbid", "m-1"}, {"country", "SE"}, {"image_url", "/i.jpg"}, {"extra", 1}},
                         QJsonObject{{"id", "c"}, {"name", "new one"}},
                         QJsonObject{{"id", "d"}, {"name", ""}},
                         QJsonObject{{"id", "e"}},
                         QJsonObject{{"id", "f"}, {"name", "7"}},
                         QJsonValue("not a map"),
                     }}}));
        SearchScreen *page = open();
        QVERIFY(f.finish(page->search(QStringLiteral("band"))));
        // Two artists from the search plus "New One". The addition goes to the end, at index 2, so
        // the search's own artists keep their positions.
        QCOMPARE(page->artists().size(), 3);
        const JsonMap added = page->artists().at(2);
        // The entry arrived with six fields and is stored with five, so the page does not simply
        // keep whatever the supplement sends.
        QCOMPARE(added.keys().size(), 5);
        QCOMPARE(added.value(QStringLiteral("name")).toString(), QStringLiteral("New One"));
        QCOMPARE(added.value(QStringLiteral("mbid")).toString(), QStringLiteral("m-1"));
        QCOMPARE(added.value(QStringLiteral("country")).toString(), QStringLiteral("SE"));
        // The leading text is the first letter of the name. An artist with nothing but a name,
        // like the one at index 0, gets the fallback subtitle.
        QCOMPARE(page->rows()->at(page->rows()->find(CatalogRow::Kind::Artist, 2)).leading, QStringLiteral("N"));
        QCOMPARE(page->rows()->at(page->rows()->find(CatalogRow::Kind::Artist, 0)).subtitle, QStringLiteral("Open artist history"));
    }

    void anOlderSuggestionReplyIsDropped()
    {
        // The reply repeats the query in its texts, which lets the test tell which request the
        // shown rows came from. It holds seven suggestions, one more than the view shows.
        f.server->on("GET", kSuggest, [](const RecordedRequest &r) {
            const QString q = r.queryValue("q");
            FakeResponse reply = FakeResponse::json(QJsonObject{{"suggestions", QJsonArray{
                QJsonObject{{"kind", "artist"}, {"text", q + " (artist)"}},
                QJsonObject{{"kind", "track"}, {"text", q + " song"}, {"sub", "by someone"}},
                QJsonObject{{"kind", "track"}, {"text", "2"}}, QJsonObject{{"kind", "track"}, {"text", "3"}},
                QJsonObject{{"kind", "track"}, {"text", "4"}}, QJsonObject{{"kind", "track"}, {"text", "5"}},
                QJsonObject{{"kind", "track"}, {"text", "6"}}}}});
            if (q == QLatin1String("ab"))
                reply.delayMs = 300; // overtaken by the next keystroke's reply
            return reply;
        });
        SearchScreen *page = open();
        QTest::keyClicks(page->field(), QStringLiteral("abc"));
        // Waits until the three replies, for "a", "ab" and "abc", are accounted for. Checking
        // sooner would pass before the delayed "ab" had a chance to replace the newer rows.
        QVERIFY(f.until([page] { return page->suggestionRepliesApplied() + page->suggestionRepliesDropped() == 3; }));
        // At least one, because "ab" is bound to be late, but the reply for "a" may be overtaken
        // as well, depending on how fast the keys follow each other.
        QVERIFY(page->suggestionRepliesDropped() >= 1);
        SearchSuggestions *view = page->suggestionsView();
        // Seven came in and six are shown; the first still belongs to "abc", so the late reply
        // changed nothing.
        QCOMPARE(view->shownCount(), 6);
        QCOMPARE(SearchResults::textOf(view->suggestions().first().value(QStringLiteral("text"))), QStringLiteral("abc (artist)"));

        // Blank text clears the rows and sends nothing.
        const int sent = f.server->count("GET", kSuggest);
        // The space replaces the selected text, so the field holds a single blank and is not
        // empty. Treating it as no text needs the trimmed value. The view has to clear at once,
        // since no events are processed before the checks.
        page->field()->selectAll();
        QTest::keyClick(page->field(), Qt::Key_Space);
        QCOMPARE(view->shownCount(), 0);
        QVERIFY(view->isHidden());
        QCOMPARE(f.server->count("GET", kSuggest), sent);
    }

    // The two kinds of suggestion lead to different places: a track text fills the field and
    // searches, an artist text fills the field and opens the artist's history. One is chosen with
    // Enter, the other with the mouse, so both ways in are covered.
    void aSuggestionOpensTheArtistOrSearches()
    {
        f.server->on("GET", kSuggest, FakeResponse::json(QJsonObject{{"suggestions", QJsonArray{
            QJsonObject{{"kind", "artist"}, {"text", "Röyksopp"}}, QJsonObject{{"kind", "track"}, {"text", "Eple"}}}}}));
        routeSearch(searchReply({trackJson(1)}));
        SearchScreen *page = open();
        QTest::keyClicks(page->field(), QStringLiteral("r"));
        QVERIFY(f.until([page] { return page->suggestionsView()->shownCount() == 2; }));
        QTest::keyClick(page->suggestionsView()->row(1), Qt::Key_Return);
        QCOMPARE(page->field()->text(), QStringLiteral("Eple"));
        // busy() is also false before a search starts, so the wait asks for tracks as well to be
        // sure that one ran.
        QVERIFY(f.until([page] { return !page->busy() && !page->tracks().isEmpty(); }));
        QCOMPARE(f.server->requests("GET", kSearch).last().queryValue("q"), QStringLiteral("Eple"));
        QCOMPARE(page->suggestionsView()->shownCount(), 0); // a search clears them

        // The server gives the same two suggestions for whatever is typed, so one more key is
        // enough to bring the rows back after the search cleared them.
        QTest::keyClicks(page->field(), QStringLiteral("x"));
        QVERIFY(f.until([page] { return page->suggestionsView()->shownCount() == 2; }));
        f.settle();
        QWidget *artistRow = page->suggestionsView()->row(0);
        // A click on a row that has not been laid out would miss; checking visibility and height
        // first makes that show up here and not as a wrong page later.
        QVERIFY(artistRow->isVisible() && artistRow->height() > 20);
        QTest::mouseClick(artistRow, Qt::LeftButton);
        f.settle();
        QVERIFY(qobject_cast<ArtistHistoryScreen *>(f.nav->currentPage()));
        QCOMPARE(page->field()->text(), QStringLiteral("Röyksopp"));
    }

    // The first search fills the three lists, so that their being empty after the second one means
    // something. The failing route then replaces the good one under the same path.
    void aFailedSearchEmptiesTheListsAndShowsTheError()
    {
        routeSearch(searchReply({trackJson(1)}, QJsonArray{QJsonObject{{"name", "A"}}}, QJsonArray{QJsonObject{{"id", 3}, {"title", "T"}}}));
        SearchScreen *page = open();
        QVERIFY(searchAndWait(page, QStringLiteral("first")));
        QCOMPARE(page->tracks().size(), 1);
        QCOMPARE(f.server->count("GET", kMusicBrainz), 1);

        f.server->on("GET", kSearch, FakeResponse::json(QJsonObject{{"detail", "Search is resting"}}, 400));
        QVERIFY(searchAndWait(page, QStringLiteral("second")));
        QVERIFY(page->tracks().isEmpty());
        QVERIFY(page->artists().isEmpty());
        QVERIFY(page->albums().isEmpty());
        QCOMPARE(page->rows()->rowCount(), 0);
        // The text comes from the "detail" field of the 400 reply and is shown as it stands.
        QCOMPARE(page->error().value_or(QString()), QStringLiteral("Search is resting"));
        // isVisibleTo asks whether the line would show if the page did, so the answer doesn't
        // depend on the state of the window.
        QVERIFY(page->errorLine()->isVisibleTo(page));
        QCOMPARE(page->errorLine()->text(), QStringLiteral("Search is resting"));
        QCOMPARE(f.server->count("GET", kMusicBrainz), 1); // no supplement for the failed one
        // Still the one report from the first search: a failed query is not reported.
        QCOMPARE(f.server->count("POST", kHit), 1);
        QVERIFY(page->searchButton()->isEnabled());
    }

    // The label is taken from the field at the moment of the tap, not from the query that produced
    // the rows. With the field empty it falls back to "Search", and the songs found for "jazz"
    // remain playable.
    void aClearedFieldPlaysUnderSearch()
    {
        routeSearch(searchReply({trackJson(5), trackJson(6)}));
        SearchScreen *page = open();
        QVERIFY(searchAndWait(page, QStringLiteral("jazz")));
        page->field()->clear();
        tapRow(page, songRow(page, 0));
        QVERIFY(f.until([&] { return f.player->nowPlaying().has_value(); }));
        QCOMPARE(f.player->nowPlaying()->channel.name, QStringLiteral("Search"));
    }

    void albumRows()
    {
        // Each album is a different case, addressed below by its index. 0 has a Jamendo id full of
        // URL characters; 1 has an id of 0, which does not count as an own album, so its Jamendo
        // id is used; 2 has a positive id; 3 has neither.
        routeSearch(searchReply({}, {}, QJsonArray{
            QJsonObject{{"title", "Free Album"}, {"jamendo_album_id", "../x?y"}},
            QJsonObject{{"title", "Gone"}, {"id", 0}, {"jamendo_album_id", "gone"}},
            QJsonObject{{"id", 12}, {"title", "Own Album"}, {"artist_name", "Someone"}},
            QJsonObject{{"title", "Nothing"}}}));
        // The wildcard route tells the two Jamendo albums apart by the end of the path. Track 21
        // has no audio, so the album that loads queues track 22 alone.
        f.server->on("GET", "/api/discover/jamendo/album/*", [](const RecordedRequest &r) {
            if (r.path.endsWith(QLatin1String("gone")))
                return FakeResponse::json(QJsonObject{{"detail", "Album not found"}}, 404);
            return FakeResponse::json(QJsonObject{{"tracks", QJsonArray{trackJson(21, false), trackJson(22)}}});
        });
        SearchScreen *page = open();
        QVERIFY(searchAndWait(page, QStringLiteral("albums")));
        QCOMPARE(page->rows()->at(page->rows()->find(CatalogRow::Kind::Album, 2)).subtitle, QStringLiteral("Someone"));

        // Neither a positive id nor a Jamendo id: nothing.
        tapRow(page, page->rows()->find(CatalogRow::Kind::Album, 3));
        f.settle();
        // The page must still be the current one after settling, when a page opened by the tap
        // would have been on top.
        QCOMPARE(f.nav->currentPage(), page);

        // A failed Jamendo album shows in a snack bar.
        tapRow(page, page->rows()->find(CatalogRow::Kind::Album, 1));
        QVERIFY(f.until([&] { return f.snack() == QStringLiteral("Album not found"); }));

        // The Jamendo id reaches the server as one path segment.
        tapRow(page, page->rows()->find(CatalogRow::Kind::Album, 0));
        QVERIFY(f.until([&] { return f.player->nowPlaying().has_value(); }));
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{22}));
        QCOMPARE(f.player->nowPlaying()->channel.name, QStringLiteral("Free Album"));
        // Picks the request for album 0 out of the log by leaving out the failed "gone" fetch.
        RecordedRequest sent;
        for (const RecordedRequest &r : f.server->requests())
            if (r.path.startsWith(QLatin1String("/api/discover/jamendo/album/")) && !r.path.endsWith(QLatin1String("gone")))
                sent = r;
        // In the path that is sent, the slash is %2F and the question mark %3F. The server logs
        // the path decoded, so the id reappears in plain form below; that it sits whole in the
        // path, with an empty query, shows that neither character acted as a separator.
        QCOMPARE(SearchResults::jamendoAlbumPath(QStringLiteral("../x?y")).value_or(QString()), QStringLiteral("/api/discover/jamendo/album/..%2Fx%3Fy"));
        // Nothing of the id became a query or a step up the path.
        QCOMPARE(sent.query, QString());
        QCOMPARE(sent.path, QStringLiteral("/api/discover/jamendo/album/../x?y"));

        // A positive id opens the album page.
        f.nav->pop();
        // Playing the album put another page on top, so the search has to be current again before
        // its rows can be clicked.
        f.settle(400);
        tapRow(page, page->rows()->find(CatalogRow::Kind::Album, 2));
        f.settle();
        QVERIFY(qobject_cast<AlbumDetailScreen *>(f.nav->currentPage()));
    }

    // A single or double dot cannot be made harmless by encoding: URLs treat it as a step in the
    // path even when it is percent-encoded. Those ids are refused, as is the empty one, while
    // three dots are an ordinary name.
    void anIdThatIsNoPathSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("segment"); // "-": none
        QTest::newRow("empty") << "" << "-";
        QTest::newRow("one dot") << "." << "-";
        QTest::newRow("two dots") << ".." << "-";
        QTest::newRow("three dots") << "..." << "...";
        QTest::newRow("dots and a slash") << "../x?y" << "..%2Fx%3Fy";
        // The percent sign itself is encoded as %25, so text that looks like an encoded dot stays
        // text and does not turn into a step up after decoding.
        QTest::newRow("an encoded dot stays text") << "%2E%2E" << "%252E%252E";
        // Spaces at the ends are part of the id and are kept as %20; "#" must become %23 or it
        // would start the fragment and cut the path short.
        QTest::newRow("spaces and a fragment") << " a#b " << "%20a%23b%20";
    }

    void anIdThatIsNoPathSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, segment);
        const std::optional<QString> got = pathSegment(id);
        QCOMPARE(got.value_or(QStringLiteral("-")), segment);
        const std::optional<QString> path = SearchResults::jamendoAlbumPath(id);
        // The album path exists exactly when the segment does, so a caller can rely on the missing
        // path alone to know that there is nothing to fetch.
        QCOMPARE(path.has_value(), got.has_value());
        if (!got)
            return;
        QCOMPARE(*path, QStringLiteral("/api/discover/jamendo/album/") + segment);
        // On the wire it stays one segment under the album path.
        const QString sent = f.api->url(*path).toString(QUrl::FullyEncoded);
        QVERIFY2(sent.endsWith(QStringLiteral("/api/discover/jamendo/album/") + segment), qPrintable(sent));
    }

    // An album whose Jamendo id is one or two dots has no path, so the tap must end without a
    // request, a busy line or a new page.
    void aTapOnAnAlbumWithADotIdDoesNothing()
    {
        routeSearch(searchReply({}, {}, QJsonArray{QJsonObject{{"title", "Up"}, {"jamendo_album_id", ".."}},
                                                   QJsonObject{{"title", "Here"}, {"jamendo_album_id", "."}}}));
        // The route covers the wider path on purpose: a request that did climb out of the album
        // folder would find tracks here and start playing, and would show in the log.
        f.server->on("GET", "/api/discover/*", FakeResponse::json(QJsonObject{{"tracks", QJsonArray{trackJson(1)}}}));
        SearchScreen *page = open();
        QVERIFY(searchAndWait(page, QStringLiteral("dots")));
        // Emptied after the search, so that whatever is logged from here on was caused by the two
        // taps.
        f.server->clearLog();
        tapRow(page, page->rows()->find(CatalogRow::Kind::Album, 0));
        tapRow(page, page->rows()->find(CatalogRow::Kind::Album, 1));
        f.settle();
        QVERIFY(f.server->requests().isEmpty());
        QVERIFY(!page->isBusy());
        QCOMPARE(f.nav->currentPage(), page);
        QVERIFY(!f.player->nowPlaying());
    }

    // "queue", "current" and "label" describe the player after the second choice. The album row
    // expects 62 alone because 61 has no audio. A song tap queues both songs and starts at index
    // 1, play-all starts the same queue at 0, and the selection queues just track 2. The song
    // cases carry the query as label, the album its title.
    void aNewerChoiceDropsAPendingAlbum_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QList<qint64>>("queue");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("label");
        QTest::newRow("another Jamendo album") << "album" << QList<qint64>{62} << 0 << "Quick";
        QTest::newRow("a song row") << "song" << QList<qint64>{1, 2} << 1 << "mix";
        QTest::newRow("play all") << "all" << QList<qint64>{1, 2} << 0 << "mix";
        QTest::newRow("the selection's play") << "selection" << QList<qint64>{2} << 0 << "mix";
    }

    // A slow album is tapped first, then something else is chosen before its tracks arrive. The
    // later choice must win; if the pending fetch were not dropped, track 51 would replace the
    // queue when it came in.
    void aNewerChoiceDropsAPendingAlbum()
    {
        QFETCH(QString, choice);
        QFETCH(QList<qint64>, queue);
        QFETCH(int, current);
        QFETCH(QString, label);
        routeSearch(searchReply({trackJson(1), trackJson(2)}, {},
                                QJsonArray{QJsonObject{{"title", "Slow"}, {"jamendo_album_id", "slow"}},
                                           QJsonObject{{"title", "Quick"}, {"jamendo_album_id", "quick"}}}));
        FakeResponse slow = FakeResponse::json(QJsonObject{{"tracks", QJsonArray{trackJson(51)}}});
        slow.delayMs = 200;
        f.server->on("GET", "/api/discover/jamendo/album/slow", slow);
        f.server->on("GET", "/api/discover/jamendo/album/quick", FakeResponse::json(QJsonObject{{"tracks", QJsonArray{trackJson(61, false), trackJson(62)}}}));
        SearchScreen *page = open();
        QVERIFY(searchAndWait(page, QStringLiteral("mix")));

        tapRow(page, page->rows()->find(CatalogRow::Kind::Album, 0));
        // The busy line shows the album's fetch; the search itself is over.
        QVERIFY(page->albumBusy());
        QVERIFY(page->isBusy());
        QVERIFY(!page->busy());
        QVERIFY(page->searchButton()->isEnabled());

        if (choice == QLatin1String("album")) {
            tapRow(page, page->rows()->find(CatalogRow::Kind::Album, 1));
        } else if (choice == QLatin1String("song")) {
            tapRow(page, songRow(page, 1));
        } else if (choice == QLatin1String("all")) {
            // The play-all action is a button on the "Songs" heading, the row above the first
            // song.
            clickButton(page, songRow(page, 0) - 1, CatalogRowPainter::Action);
        } else {
            // The signal is emitted directly, which selects the song without having to hold the
            // mouse for the long-press time. The toolbar's first button then plays the selection.
            Q_EMIT page->list()->longPressed(songRow(page, 1));
            QVERIFY(page->selectionToolbar());
            QTest::mouseClick(page->selectionToolbar()->buttons().at(0), Qt::LeftButton);
        }
        QVERIFY(f.until([&] { return f.player->nowPlaying().has_value(); }));
        // Playback has already begun; waiting past the album's 200 ms delay gives the late reply
        // its chance to do damage before the queue is checked.
        f.waitPastDelay(200);
        // Shows that the slow album was really requested, so the queue checks prove that its reply
        // was dropped and not that it was never on its way.
        QCOMPARE(f.server->count("GET", "/api/discover/jamendo/album/slow"), 1);
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), queue);
        QCOMPARE(f.player->currentIndex(), current);
        QCOMPARE(f.player->nowPlaying()->channel.name, label);
        // Dropping the fetch also has to end its share of the busy line, or the line would stay on
        // for an album nobody is waiting for.
        QVERIFY(!page->isBusy());
    }

    // The busy line stands for two independent states, a running search and a running album fetch,
    // and goes off when both are over. The two halves let them overlap in opposite orders.
    void theBusyLineShowsWhileASearchOrAnAlbumRuns()
    {
        const QJsonObject results = searchReply({trackJson(1)}, {}, QJsonArray{QJsonObject{{"title", "Free"}, {"jamendo_album_id", "free"}}});
        routeSearch(results);
        FakeResponse album = FakeResponse::json(QJsonObject{{"tracks", QJsonArray{trackJson(7)}}});
        f.server->on("GET", "/api/discover/jamendo/album/free", album);
        SearchScreen *page = open();
        QVERIFY(searchAndWait(page, QStringLiteral("first")));

        // An album that arrives while a search runs leaves the line on.
        FakeResponse slowSearch = FakeResponse::json(results);
        // 600 ms leaves room for the undelayed album to arrive and start playing while the search
        // is still open. The rows of the first search stay usable in the meantime, which is what
        // makes the tap possible.
        slowSearch.delayMs = 600;
        f.server->on("GET", kSearch, slowSearch);
        page->field()->setText(QStringLiteral("second"));
        QTest::keyClick(page->field(), Qt::Key_Return);
        QVERIFY(page->busy());
        tapRow(page, page->rows()->find(CatalogRow::Kind::Album, 0));
        QVERIFY(f.until([&] { return f.player->nowPlaying().has_value(); }));
        // The album's part has ended and the search's has not, so the combined state must still be
        // busy.
        QVERIFY(!page->albumBusy());
        QVERIFY(page->busy());
        QVERIFY(page->isBusy());
        QVERIFY(f.until([page] { return !page->busy(); }));
        QVERIFY(!page->isBusy());
        f.nav->pop();
        f.settle(400);

        // A search that ends while an album is fetched leaves the line on.
        routeSearch(results);
        // The search route is fast again and the album is slow, so now the search finishes first.
        album.delayMs = 600;
        f.server->on("GET", "/api/discover/jamendo/album/free", album);
        tapRow(page, page->rows()->find(CatalogRow::Kind::Album, 0));
        QVERIFY(page->albumBusy());
        QVERIFY(searchAndWait(page, QStringLiteral("third")));
        // Starting and finishing a new search does not cancel the album fetch, in contrast to
        // choosing another song or album.
        QVERIFY(page->albumBusy());
        QVERIFY(page->isBusy());
        QVERIFY(f.until([page] { return !page->albumBusy(); }));
        QVERIFY(!page->isBusy());
    }

    // Two searches overlap and the older one answers last. Its results must not show, yet its
    // query is still reported, because a report belongs to a successful reply and not to what is
    // on display.
    void anOvertakenSearchIsStillReported()
    {
        // Track 1 marks results of "old" and track 2 those of "new", so the ids on the page tell
        // which search is shown.
        f.server->on("GET", kSearch, [](const RecordedRequest &r) {
            const bool old = r.queryValue("q") == QLatin1String("old");
            FakeResponse reply = FakeResponse::json(searchReply({trackJson(old ? 1 : 2)}));
            if (old)
                reply.delayMs = 300;
            return reply;
        });
        f.server->on("POST", kHit, FakeResponse::json(QJsonObject{{"ok", true}}));
        f.server->on("GET", kMusicBrainz, FakeResponse::json(QJsonObject{{"artists", QJsonArray()}}));
        SearchScreen *page = open();
        // This search is deliberately not waited for. Enter starts the second one while the first
        // is running, even though the search button is disabled at that time.
        page->field()->setText(QStringLiteral("old"));
        QTest::keyClick(page->field(), Qt::Key_Return);
        QVERIFY(searchAndWait(page, QStringLiteral("new")));
        QCOMPARE(PlayerUiFixture::idsOf(page->tracks()), QList<qint64>{2});
        QVERIFY(f.until([&] { return f.server->count("POST", kHit) == 2; }));
        f.settle();
        QStringList reported;
        for (const RecordedRequest &r : f.server->requests("POST", kHit))
            reported << r.json().toObject().value("q").toString();
        // "new" comes first although "old" was sent first: a query is reported when its own reply
        // arrives, and that of "old" is 300 ms late.
        QCOMPARE(reported, (QStringList{"new", "old"}));
        // Only the newest search's results are shown, and it alone asked MusicBrainz.
        QCOMPARE(PlayerUiFixture::idsOf(page->tracks()), QList<qint64>{2});
        // A supplement for the overtaken search would add its artists to the wrong results.
        QCOMPARE(f.server->count("GET", kMusicBrainz), 1);
        QVERIFY(!page->busy());
    }

    void tabOrderAndEnterOnTheSongsHeading()
    {
        f.server->on("GET", kSuggest, FakeResponse::json(QJsonObject{{"suggestions", QJsonArray{
            QJsonObject{{"kind", "track"}, {"text", "One"}}, QJsonObject{{"kind", "track"}, {"text", "Two"}}}}}));
        routeSearch(searchReply({trackJson(1), trackJson(2), trackJson(3)}));
        SearchScreen *page = open();
        QVERIFY(searchAndWait(page, QStringLiteral("tab")));
        // Tab moves the focus only inside an active window, and a test window isn't sure to be
        // made active by the platform; it is therefore set by hand.
        f.nav->activateWindow();
        QApplication::setActiveWindow(f.nav.get());
        page->field()->setFocus(Qt::OtherFocusReason);
        // Typing after the search brings the suggestions back, so suggestion rows and result list
        // are present together and both take part in the order.
        QTest::keyClicks(page->field(), QStringLiteral("s"));
        QVERIFY(f.until([page] { return page->suggestionsView()->shownCount() == 2; }));
        f.settle();

        // Without a selection: back, the field and its buttons, the shown suggestions, the list.
        const QList<QWidget *> plain{page->field(), page->aiButton(), page->searchButton(), page->suggestionsView()->row(0),
                                     page->suggestionsView()->row(1), page->list()};
        page->backButton()->setFocus(Qt::TabFocusReason);
        // The back button is the starting point and so is not in the expected list: six Tabs lead
        // through the six widgets.
        QCOMPARE(tabStops(page->backButton(), int(plain.size())), plain);

        // With songs selected the toolbar's buttons come right after the back button.
        Q_EMIT page->list()->longPressed(songRow(page, 0));
        f.settle();
        SongSelectToolbar *bar = page->selectionToolbar();
        QVERIFY(bar);
        // The expected order is built from the toolbar's own button list followed by the earlier
        // one, so adding a button to the toolbar doesn't break the test.
        QList<QWidget *> selecting;
        for (QAbstractButton *b : bar->buttons())
            selecting << b;
        selecting << plain;
        page->backButton()->setFocus(Qt::TabFocusReason);
        QCOMPARE(tabStops(page->backButton(), int(selecting.size())), selecting);

        // Enter on the "Songs" heading plays them all.
        const int heading = songRow(page, 0) - 1;
        // The keyboard acts on the list's current row, so the list needs both the focus and the
        // heading as its current row. Song 0 is still selected here, and Enter nevertheless queues
        // the three songs and not just the selected one.
        page->list()->setFocus(Qt::TabFocusReason);
        page->list()->setCurrentRow(heading);
        QTest::keyClick(page->list(), Qt::Key_Return);
        QVERIFY(f.until([&] { return f.player->nowPlaying().has_value(); }));
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{1, 2, 3}));
        QCOMPARE(f.player->currentIndex(), 0);
    }

    // Either sign of a NetEase track is enough: the source name, or a negative id with no source
    // given. Other tracks lead to the artist history.
    void theArtistLinkUnderASong_data()
    {
        QTest::addColumn<QJsonObject>("track");
        QTest::addColumn<bool>("netease");
        QTest::newRow("NetEase source") << trackJson(1, true, {{"source", "NetEase"}}) << true;
        QTest::newRow("negative id") << trackJson(-4) << true;
        QTest::newRow("other source") << trackJson(2, true, {{"source", "jamendo"}}) << false;
        QTest::newRow("no source") << trackJson(3) << false;
    }

    void theArtistLinkUnderASong()
    {
        QFETCH(QJsonObject, track);
        QFETCH(bool, netease);
        routeSearch(searchReply({track}));
        SearchScreen *page = open();
        QVERIFY(searchAndWait(page, QStringLiteral("x")));
        clickButton(page, songRow(page, 0), CatalogRowPainter::Link);
        f.settle();
        QWidget *top = f.nav->currentPage();
        // Both types are checked in every row, so a tap that opened some third page, or none,
        // fails as well.
        QCOMPARE(qobject_cast<NetEaseArtistScreen *>(top) != nullptr, netease);
        QCOMPARE(qobject_cast<ArtistHistoryScreen *>(top) != nullptr, !netease);
        // The link lies inside the song's row, so its click must not also count as a tap that
        // plays the song.
        QVERIFY(!f.player->nowPlaying());
    }

    // The page is closed with a search and a suggestion request both on their way, each 200 ms
    // late.
    void closingThePageWhileARequestIsPending()
    {
        FakeResponse slow = FakeResponse::json(searchReply({trackJson(1)}));
        slow.delayMs = 200;
        f.server->on("GET", kSearch, slow);
        f.server->on("POST", kHit, FakeResponse::json(QJsonObject{}));
        f.server->on("GET", kMusicBrainz, FakeResponse::json(QJsonObject{}));
        FakeResponse slowSuggest = FakeResponse::json(QJsonObject{{"suggestions", QJsonArray{QJsonObject{{"text", "s"}}}}});
        slowSuggest.delayMs = 200;
        f.server->on("GET", kSuggest, slowSuggest);
        // A QPointer turns null when the page is deleted, so the test holds whether closing
        // deletes the page at once, later or not within the test.
        QPointer<SearchScreen> page = open();
        QTest::keyClicks(page->field(), QStringLiteral("q"));
        QTest::keyClick(page->field(), Qt::Key_Return);
        QVERIFY(page->busy());
        f.nav->pop();
        f.settle(400);
        // Let the replies arrive; nothing may touch the page any more.
        QDeadlineTimer wait(600);
        // There is no condition to wait for, as the point is that nothing happens. The loop keeps
        // handling events for 600 ms, well beyond both delays; a reply handler that used a deleted
        // page would run in here.
        while (!wait.hasExpired()) {
            f.clock->flush();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        // If the page still exists it must be unchanged. If it is gone, having come through the
        // loop is the check.
        if (page) {
            QVERIFY(page->tracks().isEmpty());
            QCOMPARE(page->suggestionRepliesApplied(), 0);
        }
        QVERIFY(!f.player->nowPlaying());
    }

    // In a URL query "&" separates parameters and "+" can be read as a space, so both have to be
    // encoded for the two GET requests. The report carries the query in a JSON body, where other
    // escaping rules apply, and is checked separately.
    void aQueryWithSymbolsArrivesIntact()
    {
        routeSearch(searchReply({trackJson(1)}));
        SearchScreen *page = open();
        QVERIFY(searchAndWait(page, QStringLiteral("C++ & R&B")));
        QCOMPARE(f.server->requests("GET", kSearch).first().queryValue("q"), QStringLiteral("C++ & R&B"));
        QCOMPARE(f.server->requests("GET", kMusicBrainz).first().queryValue("q"), QStringLiteral("C++ & R&B"));
        QCOMPARE(f.server->requests("POST", kHit).first().json().toObject().value("q").toString(), QStringLiteral("C++ & R&B"));
    }

    void theSelectionToolbar()
    {
        routeSearch(searchReply({trackJson(1), trackJson(2), trackJson(3)}));
        SearchScreen *page = open();
        QVERIFY(searchAndWait(page, QStringLiteral("sel")));
        QVERIFY(!page->selectionToolbar());

        // The two ways into a selection, the row's check button and a long press, add to the same
        // set: track 2 by the first, track 3 by the second.
        clickButton(page, songRow(page, 1), CatalogRowPainter::Check);
        Q_EMIT page->list()->longPressed(songRow(page, 2));
        QCOMPARE(page->selectedIds(), (QSet<qint64>{2, 3}));
        QVERIFY(page->rows()->at(songRow(page, 1)).selected);
        SongSelectToolbar *bar = page->selectionToolbar();
        QVERIFY(bar);
        // Selected songs out of the songs listed. The play button repeats the first of these
        // numbers in its text.
        QCOMPARE(bar->countText(), QStringLiteral("2 / 3"));
        QStringList texts;
        for (QAbstractButton *b : bar->buttons())
            texts << b->text();
        QCOMPARE(texts, (QStringList{"Play 2", "Add to queue", "Download", "Select all", "Clear"}));

        // Add to queue: the player's queue gets the selected songs.
        QVERIFY(f.playQueue({50}));
        // Button 1 is "Add to queue", following the order checked above. The queue was given track
        // 50 beforehand, so the result shows that the songs are appended and the queue is not
        // replaced.
        QTest::mouseClick(bar->buttons().at(1), Qt::LeftButton);
        QCOMPARE(PlayerUiFixture::idsOf(f.player->queue()), (QList<qint64>{50, 2, 3}));
        QCOMPARE(f.snack(), QStringLiteral("Added to queue · 2"));

        // A tap on a row plays from it while songs are selected; the selection stays.
        tapRow(page, songRow(page, 0));
        // The size alone would not do as a condition: 50, 2, 3 already has three entries. Track 1
        // in front shows that the tap replaced the queue with the full list.
        QVERIFY(f.until([&] { return f.player->queue().size() == 3 && f.player->queue().first().id == 1; }));
        QCOMPARE(page->selectedIds().size(), 2);
        f.nav->pop();
        f.settle(400);

        // A new search empties the selection and removes the toolbar.
        QVERIFY(searchAndWait(page, QStringLiteral("again")));
        f.settle();
        // The second search returns the same three tracks, so a selection kept by id would have
        // matched again; it has to be emptied explicitly.
        QVERIFY(page->selectedIds().isEmpty());
        QVERIFY(!page->selectionToolbar());
        QVERIFY(!page->rows()->at(songRow(page, 1)).selected);
    }

    void aLanguageSwitchRelabelsInPlace()
    {
        routeSearch(searchReply({trackJson(1), trackJson(2)}, QJsonArray{QJsonObject{{"name", "A"}}}));
        SearchScreen *page = open();
        QVERIFY(searchAndWait(page, QStringLiteral("keep me")));
        Q_EMIT page->list()->longPressed(songRow(page, 1));
        // Kept for comparison: the same pointer after the switch means the field was relabelled
        // and not rebuilt, so typed text survives.
        QLineEdit *field = page->field();
        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("fr"))));
        // Setting the language is followed by an announcement that asks the widgets to refresh;
        // the labels are checked after settling, when they have taken the new texts.
        Restyle::announce();
        f.settle();
        QCOMPARE(page->field(), field);
        QCOMPARE(field->text(), QStringLiteral("keep me"));
        QCOMPARE(page->rows()->at(songRow(page, 0) - 1).title, QStringLiteral("Titres"));
        // The rows are relabelled without losing their state: track 2 is still selected in the
        // page's set and in the row itself.
        QCOMPARE(page->selectedIds(), (QSet<qint64>{2}));
        QVERIFY(page->rows()->at(songRow(page, 1)).selected);
        QVERIFY(page->selectionToolbar());
        QCOMPARE(page->tracks().size(), 2);
    }

    // The Discover tab's tool buttons live in its header; found by name.
    static ClmButton *discoverButton(DiscoverScreen *discover, const char *name)
    {
        // Looks up the object name, not the label, so it works in whichever language. A name that
        // doesn't exist gives null, which callers check before use.
        return discover->header()->findChild<ClmButton *>(QLatin1String(name));
    }

    void theDiscoverTabOpensTheSearch()
    {
        f.server->on("POST", "/api/discover/ai-search",
                     FakeResponse::json(QJsonObject{{"reply", "Try these calm songs."}, {"tracks", QJsonArray{trackJson(9)}}}));
        f.server->on("GET", "/api/discover/pulse", FakeResponse::json(QJsonObject{{"trending", QJsonArray{trackJson(5)}}}));
        routeSearch(searchReply({trackJson(1)}));
        auto *discover = new DiscoverScreen();
        fireAndForget(f.nav->push(discover));
        QVERIFY(f.until([&] { return !discover->loading(); }));
        ClmButton *aiButton = discoverButton(discover, "discoverAiSearchButton");
        QVERIFY(aiButton);
        QCOMPARE(discover->searchField()->placeholderText(), QStringLiteral("Search stations & tracks"));

        // Blank text opens nothing: Enter reloads the feed instead.
        const int pulses = f.server->count("GET", "/api/discover/pulse");
        discover->searchField()->setText(QStringLiteral("   "));
        QTest::keyClick(discover->searchField(), Qt::Key_Return);
        f.settle();
        QCOMPARE(f.nav->currentPage(), discover);
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/discover/pulse") == pulses + 1 && !discover->loading(); }));
        QCOMPARE(f.server->count("GET", kSearch), 0);

        // The spaces are trimmed before the text is handed to the search page, which then searches
        // by itself without another key press.
        discover->searchField()->setText(QStringLiteral("  calm  "));
        QTest::keyClick(discover->searchField(), Qt::Key_Return);
        f.settle();
        auto *plain = qobject_cast<SearchScreen *>(f.nav->currentPage());
        QVERIFY(plain);
        QCOMPARE(plain->field()->text(), QStringLiteral("calm"));
        QVERIFY(f.until([&] { return f.server->count("GET", kSearch) == 1 && !plain->busy(); }));
        // Opening the search fetched no feed.
        QCOMPARE(f.server->count("GET", "/api/discover/pulse"), pulses + 1);
        f.nav->pop();
        f.settle(400);

        // The discover field still holds "calm", so the AI button passes the same text on, this
        // time to a page that posts it together with the language code.
        QTest::mouseClick(aiButton, Qt::LeftButton);
        f.settle();
        auto *ai = qobject_cast<SearchScreen *>(f.nav->currentPage());
        QVERIFY(ai && ai != plain);
        QVERIFY(f.until([&] { return !ai->busy() && !ai->tracks().isEmpty(); }));
        const QJsonObject body = f.server->requests("POST", "/api/discover/ai-search").first().json().toObject();
        QCOMPARE(body.value("q").toString(), QStringLiteral("calm"));
        QCOMPARE(body.value("locale").toString(), QStringLiteral("en"));
        // The sentence from the reply has its own line on the page, next to the tracks it came
        // with.
        QCOMPARE(ai->replyLine()->text(), QStringLiteral("Try these calm songs."));
        QVERIFY(ai->replyLine()->isVisibleTo(ai));
        QCOMPARE(f.server->count("POST", kHit), 1); // the AI search reports nothing
    }
    void thePersonButtonOpensTheArtistSearch()
    {
        // Empty replies are enough, as the test looks at which page opens and what it asks for,
        // not at results.
        f.server->on("GET", "/api/artists", FakeResponse::json(QJsonArray{}));
        f.server->on("GET", "/api/tracks/search", FakeResponse::json(QJsonArray{}));
        auto *discover = new DiscoverScreen();
        fireAndForget(f.nav->push(discover));
        f.settle();
        ClmButton *artistsButton = discoverButton(discover, "discoverArtistsButton");
        ClmButton *aiButton = discoverButton(discover, "discoverAiSearchButton");
        QVERIFY(artistsButton && aiButton);
        QCOMPARE(artistsButton->toolTip(), QStringLiteral("Artists"));

        // A blank field opens the artist search, which waits for a name.
        discover->searchField()->setText(QStringLiteral("  "));
        QTest::mouseClick(artistsButton, Qt::LeftButton);
        f.settle();
        auto *waiting = qobject_cast<ArtistHubScreen *>(f.nav->currentPage());
        QVERIFY(waiting);
        // The blanks are trimmed away, so the hub opens with an empty field and, having no name,
        // sends no request.
        QCOMPARE(waiting->searchField()->text(), QString());
        QCOMPARE(f.server->count("GET", "/api/artists"), 0);
        f.nav->pop();
        f.settle(400);

        // From the keyboard: Tab from the field reaches it first, Enter opens it.
        f.nav->activateWindow();
        QApplication::setActiveWindow(f.nav.get());
        discover->searchField()->setText(QStringLiteral(" Nova Lines "));
        discover->searchField()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(discover->searchField(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), artistsButton);
        QTest::keyClick(artistsButton, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), aiButton);
        // The Tab check moved the focus on to the AI button; it is put back so that Enter is
        // pressed on the focused button.
        artistsButton->setFocus(Qt::TabFocusReason);
        QTest::keyClick(artistsButton, Qt::Key_Return);
        f.settle();
        auto *hub = qobject_cast<ArtistHubScreen *>(f.nav->currentPage());
        QVERIFY(hub);
        QCOMPARE(hub->searchField()->text(), QStringLiteral("Nova Lines"));
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/artists") == 1; }));
        // The name arrives trimmed both in the hub's field and in its request, with the inner
        // space intact.
        QCOMPARE(f.server->requests("GET", "/api/artists").first().queryValue("q"), QStringLiteral("Nova Lines"));
    }
};

// Supplies main() with a QApplication and runs the slots. The generated moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(SearchScreenTest)
#include "test_search_screen.moc"
