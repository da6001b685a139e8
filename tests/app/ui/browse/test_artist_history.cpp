/*
 * Drives the artist history page against a fake server and checks which requests it makes, what it
 * merges and what ends up playing. A test registers its replies first, then calls open(), which
 * pushes the page and waits for the load to end, because opening the page is what starts the
 * requests. The load asks the catalogue first, then an artist search or record, then Jamendo, and
 * a track search last; the length or form of the ids passed in switches single steps off. After
 * that the tests read the page's history, rows and labels, or click in its list. Server,
 * navigator, player and locale all belong to one fixture, set up and torn down around each run.
 */
#include "../player_ui_fixture.h"
#include "platform/fire_and_forget.h"
#include "ui/browse/artist_history_loader.h"
#include "ui/browse/artist_history_merge.h"
#include "ui/browse/artist_history_screen.h"
#include "ui/browse/catalog_row_painter.h"
#include "ui/browse/catalog_rows_model.h"
#include "ui/browse/path_segment.h"
#include "ui/kit/network_image.h"
#include "ui/kit/plain_label.h"
#include "ui/kit/restyle.h"
#include "ui/kit/virtual_list.h"
#include "ui/player/player_screen.h"
#include "ui/widgets/busy_button.h"
#include "ui/widgets/clm_button.h"
#include "ui/widgets/song_select.h"

#include <QAbstractButton>
#include <QScrollBar>
#include <QJsonArray>
#include <QtTest>

namespace {
const QString kName = QStringLiteral("Nova Lines");
// Length decides which load steps run: 36 characters fetch the record without a search, while a
// shorter, non-empty id leads to neither. Tests below pass cuts such as left(5) to keep both
// MusicBrainz steps out of the load.
const QString kMbid36 = QStringLiteral("0123456789abcdef0123456789abcdef0123"); // 36 characters

// Playable and unplayable songs differ only in audio_url, and the page is expected to drop a song
// without it. Title and artist together decide whether two songs are equal when lists are merged,
// so the shared default artist leaves the title as the part that tells them apart.
QJsonObject song(int id, const QString &title, const QString &artist = QStringLiteral("Nova Lines"), bool playable = true)
{
    QJsonObject m{{"id", id}, {"title", title}, {"artist_name", artist}, {"duration_sec", 200}};
    if (playable)
        m.insert("audio_url", QStringLiteral("/media/audio/%1.mp3").arg(id));
    return m;
}

// Titles follow the ids: {1, 2} gives "Song 1" and "Song 2". They have to differ, since an added
// list loses songs whose title and artist are already there.
QJsonArray songs(const QList<int> &ids)
{
    QJsonArray out;
    for (int id : ids)
        out.append(song(id, QStringLiteral("Song %1").arg(id)));
    return out;
}


// The order is kept, so comparing two id lists checks the sequence of the songs as well as their
// presence.
QList<qint64> idsOf(const QList<Track> &tracks) { return PlayerUiFixture::idsOf(tracks); }

const char *const kSearch = "/api/musicbrainz/artists/search";
const char *const kCatalog = "/api/artists/catalog";
const char *const kTrackSearch = "/api/tracks/search";
} // namespace

// The helpers stay above the slots section because QtTest runs private void slots without
// parameters as tests, and treats a name ending in _data as the table for the test of that name.
class ArtistHistoryTest : public QObject {
    Q_OBJECT

    PlayerUiFixture f;

    // Opens the page and waits until its load is over.
    QPointer<ArtistHistoryScreen> open(const QString &name, std::optional<QString> mbid = std::nullopt,
                                       std::optional<QString> jamendoId = std::nullopt)
    {
        // QPointer turns null when the page is deleted, so the wait below tests it before asking
        // the page anything. A null result means that the load did not end in time or the page is
        // gone; callers check it with QVERIFY before they go on.
        QPointer<ArtistHistoryScreen> page = new ArtistHistoryScreen(name, std::move(mbid), std::move(jamendoId));
        fireAndForget(f.nav->push(page));
        f.settle();
        if (!f.until([&] { return page && !page->isLoading(); }))
            return nullptr;
        f.settle();
        return page;
    }

    // The requests made to MusicBrainz records (the search is not one).
    QStringList recordPaths() const
    {
        QStringList out;
        const QList<RecordedRequest> all = f.server->requests();
        for (const RecordedRequest &r : all) {
            // The search path starts with the same prefix as a record path. Without the second
            // condition a search would be counted as a record fetch.
            if (r.path.startsWith(QLatin1String("/api/musicbrainz/artists/")) && r.path != QLatin1String(kSearch))
                out.append(r.path);
        }
        return out;
    }

    // Titles come back in list order, so comparing them also checks in which order the sources
    // were merged. Headings are rows of their own kind and show which sections the page has.
    QStringList rowTitles(ArtistHistoryScreen *page, CatalogRow::Kind kind) const
    {
        QStringList out;
        for (const CatalogRow &row : page->rows()->rows()) {
            if (row.kind == kind)
                out.append(row.title);
        }
        return out;
    }

    // ref counts from 0 within its kind, so Song 2 is the third song. The result is the row in the
    // whole list, where headings and rows of other kinds count too, and it is what the list and
    // the model expect.
    int rowOf(ArtistHistoryScreen *page, CatalogRow::Kind kind, int ref) const { return page->rows()->find(kind, ref); }

    // QVERIFY returns without a value when it fails, so a helper that uses it has to be void. The
    // return leaves only the helper: the test is marked as failed, but its next lines still run.
    void clickButton(ArtistHistoryScreen *page, int row, int button, Qt::KeyboardModifiers mods = {})
    {
        // Scrolling comes first because the rectangle read next is in viewport coordinates and
        // depends on the scroll position. For a row out of sight the click would otherwise miss.
        page->list()->scrollToRow(row);
        const QRect rect = page->list()->buttonRect(row, button);
        QVERIFY(rect.isValid());
        QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, mods, rect.center());
        f.settle();
    }

    // With Ctrl in mods the click selects a song. Without it the click plays from that song, or
    // selects it if a selection already exists.
    void clickRow(ArtistHistoryScreen *page, int row, Qt::KeyboardModifiers mods = {})
    {
        page->list()->scrollToRow(row);
        // The text of the row, away from its buttons.
        const QRect rect = page->list()->rowRect(row);
        QTest::mouseClick(page->list()->viewport(), Qt::LeftButton, mods, QPoint(rect.left() + 240, rect.center().y()));
        f.settle();
    }

    // Looks at the current page only. After nav->pop() it is false again, so a later wait on it is
    // met only by a newly opened player.
    bool playerOpened() const { return qobject_cast<PlayerScreen *>(f.nav->currentPage()) != nullptr; }

private Q_SLOTS:
    // QtTest calls init() before and cleanup() after each data row, not once for the whole table.
    // The _data functions run before init(), so they build plain values and leave the fixture
    // alone.
    void init() { f.setUp(); }
    void cleanup() { f.tearDown(); }

    // --- the MusicBrainz id ---

    void theMusicBrainzIdDecidesSearchAndRecord_data()
    {
        QTest::addColumn<QVariant>("mbid"); // null: none
        QTest::addColumn<QJsonObject>("searchReply");
        QTest::addColumn<bool>("searched");
        QTest::addColumn<QString>("idInUse");
        QTest::addColumn<QStringList>("records");

        // The second entry is there to be ignored: an id of "second" in the result would show that
        // the first entry was not the one taken.
        const QJsonObject found{{"artists", QJsonArray{QJsonObject{{"mbid", kMbid36}}, QJsonObject{{"mbid", "second"}}}}};
        const QJsonObject noId{{"artists", QJsonArray{QJsonObject{{"name", "Nova Lines"}, {"country", "SE"}}}}};
        const QJsonObject nobody{{"artists", QJsonArray()}};
        const QStringList record{QStringLiteral("/api/musicbrainz/artists/") + kMbid36};
        QTest::newRow("36 characters: the record, no search") << QVariant(kMbid36) << found << false << kMbid36 << record;
        // One character short is enough to skip the record. The id is still kept as the one in
        // use, and because an id was given, no search replaces it.
        QTest::newRow("35 characters: neither") << QVariant(kMbid36.left(35)) << found << false << kMbid36.left(35) << QStringList();
        QTest::newRow("none: the search's first entry gives it") << QVariant() << found << true << kMbid36 << record;
        QTest::newRow("empty: the same") << QVariant(QString()) << found << true << kMbid36 << record;
        QTest::newRow("first entry without an id: empty, no record") << QVariant() << noId << true << QString() << QStringList();
    }

    void theMusicBrainzIdDecidesSearchAndRecord()
    {
        QFETCH(QVariant, mbid);
        QFETCH(QJsonObject, searchReply);
        QFETCH(bool, searched);
        QFETCH(QString, idInUse);
        QFETCH(QStringList, records);
        // The same replies are registered for every row. A request that should not happen would
        // therefore be answered like any other and be seen in the counts below.
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"tracks", songs({1})}}));
        f.server->on("GET", kSearch, FakeResponse::json(searchReply));
        f.server->on("GET", "/api/musicbrainz/artists/*", FakeResponse::json(QJsonObject{{"country", "FI"}}));

        const std::optional<QString> given = mbid.isNull() ? std::nullopt : std::optional<QString>(mbid.toString());
        QPointer<ArtistHistoryScreen> page = open(QStringLiteral("  Nova Lines "), given);
        QVERIFY(page);
        QCOMPARE(f.server->count("GET", kSearch), searched ? 1 : 0);
        QCOMPARE(page->history().mbid.value_or(QStringLiteral("<none>")), idInUse);
        QCOMPARE(recordPaths(), records);
        // The log is read only when a search is expected, because first() must not be called on an
        // empty list. The records check below follows the same rule.
        if (searched) {
            const RecordedRequest r = f.server->requests("GET", kSearch).first();
            QCOMPARE(r.queryValue("q"), QStringLiteral("Nova Lines")); // trimmed
            QCOMPARE(r.queryValue("limit"), QStringLiteral("8"));
            QCOMPARE(r.queryValue("live"), QStringLiteral("1"));
        }
        if (!records.isEmpty()) {
            const RecordedRequest r = f.server->requests("GET", records.first()).first();
            QCOMPARE(r.queryValue("live"), QStringLiteral("1"));
            QCOMPARE(r.queryValue("include_live_rgs"), QStringLiteral("1"));
        }
        // The catalogue is always asked first, by the trimmed name.
        const RecordedRequest first = f.server->requests().first();
        QCOMPARE(first.path, QString::fromLatin1(kCatalog));
        QCOMPARE(first.queryValue("name"), QStringLiteral("Nova Lines"));
        QCOMPARE(first.queryValue("limit"), QStringLiteral("150"));
    }

    void idsGoIntoThePathAsOneSegment()
    {
        // Seven odd characters plus 36 make 43, so the length allows a record fetch and only the
        // encoding is put to the test.
        const QString odd = QStringLiteral("../x?y#") + kMbid36; // long enough for a record
        f.server->on("GET", "/api/musicbrainz/artists/*", FakeResponse::json(QJsonObject{}));
        f.server->on("GET", "/api/discover/jamendo/artist/*", FakeResponse::json(QJsonObject{}));
        QPointer<ArtistHistoryScreen> page = open(kName, odd, QStringLiteral("../x?y"));
        QVERIFY(page);
        // The server shows the path decoded: "?" and "#" arrived inside the
        // path (not as a query or a fragment) and "../" did not climb up.
        const QStringList records = recordPaths();
        QCOMPARE(records, QStringList{QStringLiteral("/api/musicbrainz/artists/../x?y#") + kMbid36});
        // The whole query is compared, not single values. A "?" sent unencoded would have ended
        // the path early, and the query would begin with "y".
        QCOMPARE(f.server->requests("GET", records.first()).first().query, QStringLiteral("live=1&include_live_rgs=1"));
        const QList<RecordedRequest> jamendo = f.server->requests("GET", QStringLiteral("/api/discover/jamendo/artist/../x?y"));
        QCOMPARE(jamendo.size(), 1);
        QCOMPARE(jamendo.first().query, QStringLiteral("limit=80&ai=1"));
        // On the wire the id is one encoded segment.
        const QString sent = f.api->url(QStringLiteral("/api/discover/jamendo/artist/") + pathSegment(QStringLiteral("../x?y")).value_or(QString()))
                                 .toString(QUrl::FullyEncoded);
        QVERIFY2(sent.endsWith(QLatin1String("/api/discover/jamendo/artist/..%2Fx%3Fy")), qPrintable(sent));
        QCOMPARE(pathSegment(QStringLiteral("a/b c?d#e")).value_or(QString()), QStringLiteral("a%2Fb%20c%3Fd%23e"));
    }

    // Encoding cannot rescue these three. A dot is an ordinary character in a URL, so "." and ".."
    // keep their meaning as path steps: "artist/.." would lead back to the parent path. An empty
    // id would leave no last segment at all.
    void idsThatAreNoPathSegmentAreSkipped_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << "";
        QTest::newRow("one dot") << ".";
        QTest::newRow("two dots") << "..";
    }

    void idsThatAreNoPathSegmentAreSkipped()
    {
        QFETCH(QString, id);
        const QJsonArray albums{QJsonObject{{"title", "By Jamendo id"}, {"jamendo_album_id", id}}, QJsonObject{{"title", "By text id"}, {"id", id}}};
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"tracks", songs({1})}, {"albums", albums}}));
        // The wildcard answers any discover request with a playable song, so a step that was made
        // by mistake would be visible in the log and could also bring songs to the page.
        f.server->on("GET", "/api/discover/*", FakeResponse::json(QJsonObject{{"tracks", songs({9})}}));
        // The Jamendo artist step is left out; the others are made.
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36.left(5), id);
        QVERIFY(page);
        for (const RecordedRequest &r : f.server->requests())
            QVERIFY2(!r.path.startsWith(QLatin1String("/api/discover/")), qPrintable(r.path));
        QCOMPARE(f.server->count("GET", kCatalog), 1);
        // An album without a usable id is still listed; it just has nothing to fetch.
        QCOMPARE(page->history().albums.size(), 2);

        // Neither album makes a request, nor plays.
        f.server->clearLog();
        QVERIFY(f.finish(page->playAlbum(page->history().albums.at(0))));
        QVERIFY(f.finish(page->playAlbum(page->history().albums.at(1))));
        f.settle();
        // The log was cleared after the load, so an empty log speaks for the two playAlbum() calls
        // alone. The busy flag is checked too, because leaving early must not keep the page marked
        // as busy.
        QVERIFY(f.server->requests().isEmpty());
        QVERIFY(!page->isBusy());
        QVERIFY(!f.player->nowPlaying());
    }

    // --- merging ---

    void songKeysIgnoreLetterCaseAndOnlyAddedListsAreMerged()
    {
        // Two equal songs inside the catalogue's own reply both stay.
        f.server->on("GET", kCatalog,
                     FakeResponse::json(QJsonObject{{"tracks", QJsonArray{song(1, "Tide"), song(2, "Tide"), song(3, "Hush", "Nova Lines", false)}}}));
        // Traced by id: 3 has no audio and is dropped. 4 equals "Tide" by the same artist apart
        // from letter case, so it goes. 5 is new and 6 repeats it. 7 has the same title but
        // another artist, so it stays. From the last source 8 is "Tide" once more and 9 is new.
        // That leaves 1, 2, 5, 7, 9, in the order of the sources.
        const QJsonObject jamendo{{"tracks", QJsonArray{song(4, "TIDE", "NOVA LINES"), song(5, "Ember"), song(6, "ember"),
                                                         song(7, "Ember", "Someone Else")}}};
        f.server->on("GET", QStringLiteral("/api/musicbrainz/artists/") + kMbid36, FakeResponse::json(QJsonObject{{"jamendo", jamendo}}));
        f.server->on("GET", "/api/discover/jamendo/artist/j1",
                     FakeResponse::json(QJsonObject{{"tracks", QJsonArray{song(8, "tide"), song(9, "Glass")}}}));
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36, QStringLiteral("j1"));
        QVERIFY(page);
        QCOMPARE(idsOf(page->history().tracks), (QList<qint64>{1, 2, 5, 7, 9}));
        QCOMPARE(rowTitles(page, CatalogRow::Kind::Song), (QStringList{"Tide", "Tide", "Ember", "Ember", "Glass"}));
        // With songs from the sources, no track search.
        QCOMPARE(f.server->count("GET", kTrackSearch), 0);
    }

    void albumsOfEverySourceAreMergedOnThePage()
    {
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"tracks", songs({1})},
                                                                      {"albums", QJsonArray{QJsonObject{{"title", "Blue"}, {"id", 3}, {"track_count", 9}}}}}));
        // "BLUE" matches the catalogue's "Blue" without regard to case and is dropped. The entry
        // with only an id has no title and is shown as "Album". The entry with an empty title adds
        // no further row.
        const QJsonObject jamendo{{"albums", QJsonArray{QJsonObject{{"title", "BLUE"}}, QJsonObject{{"id", 12}}, QJsonObject{{"title", ""}}}}};
        f.server->on("GET", QStringLiteral("/api/musicbrainz/artists/") + kMbid36, FakeResponse::json(QJsonObject{{"jamendo", jamendo}}));
        // A real count reads as the backend wrote it.
        f.server->on("GET", "/api/discover/jamendo/artist/j1",
                     FakeResponse::text("{\"albums\": [{\"jamendo_album_id\": \"j77\", \"title\": \"Late\", \"track_count\": 4.0}]}", 200,
                                        "application/json"));
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36, QStringLiteral("j1"));
        QVERIFY(page);
        QCOMPARE(rowTitles(page, CatalogRow::Kind::Album), (QStringList{"Blue", "Album", "Late"}));
        QStringList subtitles;
        for (const CatalogRow &row : page->rows()->rows()) {
            if (row.kind == CatalogRow::Kind::Album)
                subtitles.append(row.subtitle);
        }
        // The last reply is sent as raw text because QJsonObject would write the number 4.0 as 4,
        // and the form under test would be lost. An album without a count reads as 0 tracks.
        QCOMPARE(subtitles, (QStringList{"9 tracks", "0 tracks", "4.0 tracks"}));
        QCOMPARE(rowTitles(page, CatalogRow::Kind::Heading), (QStringList{"Albums", "Songs"}));
        // The summary counts what is left after merging: five albums were sent, three are shown.
        QCOMPARE(page->summaryLine()->text(), QStringLiteral("Artist history · 1 Songs · 3 Albums"));
    }

    // --- first source wins ---

    void thePictureComesFromTheFirstSourceThatHasOne_data()
    {
        // From row to row one more source is emptied, starting at the front, so the expected
        // picture moves down the order of precedence by one place each time. The last row has no
        // source left.
        QTest::addColumn<QString>("fromSearch");
        QTest::addColumn<QString>("recordImage");
        QTest::addColumn<QString>("recordPhoto");
        QTest::addColumn<QString>("recordJamendo");
        QTest::addColumn<QString>("jamendoArtist");
        QTest::addColumn<QString>("expected");
        QTest::newRow("search entry first") << "/s.jpg" << "/r.jpg" << "/p.jpg" << "/rj.jpg" << "/j.jpg" << "/s.jpg";
        QTest::newRow("then the record's image_url") << "" << "/r.jpg" << "/p.jpg" << "/rj.jpg" << "/j.jpg" << "/r.jpg";
        QTest::newRow("then its photo_url") << "" << "" << "/p.jpg" << "/rj.jpg" << "/j.jpg" << "/p.jpg";
        QTest::newRow("then the record's Jamendo artist") << "" << "" << "" << "/rj.jpg" << "/j.jpg" << "/rj.jpg";
        QTest::newRow("then the Jamendo artist call") << "" << "" << "" << "" << "http://cdn.example/j.jpg"
                                                       << "http://cdn.example/j.jpg";
        QTest::newRow("none: the letter") << "" << "" << "" << "" << "" << "";
    }

    void thePictureComesFromTheFirstSourceThatHasOne()
    {
        QFETCH(QString, fromSearch);
        QFETCH(QString, recordImage);
        QFETCH(QString, recordPhoto);
        QFETCH(QString, recordJamendo);
        QFETCH(QString, jamendoArtist);
        QFETCH(QString, expected);
        // An empty value leaves the key out altogether, so the rows test a missing key rather than
        // an empty text. The map is passed and returned by value, which lets two calls be nested
        // for the record.
        const auto with = [](QJsonObject map, const char *key, const QString &value) {
            if (!value.isEmpty())
                map.insert(QLatin1String(key), value);
            return map;
        };
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"tracks", songs({1})}}));
        f.server->on("GET", kSearch,
                     FakeResponse::json(QJsonObject{{"artists", QJsonArray{with(QJsonObject{{"mbid", kMbid36}, {"country", "SE"}}, "image_url", fromSearch)}}}));
        QJsonObject record = with(with(QJsonObject{{"country", "FI"}}, "image_url", recordImage), "photo_url", recordPhoto);
        record.insert("jamendo", QJsonObject{{"artist", with(QJsonObject{}, "image_url", recordJamendo)}});
        f.server->on("GET", QStringLiteral("/api/musicbrainz/artists/") + kMbid36, FakeResponse::json(record));
        f.server->on("GET", "/api/discover/jamendo/artist/j1",
                     FakeResponse::json(QJsonObject{{"artist", with(QJsonObject{}, "image_url", jamendoArtist)}}));

        // No id is given, so the search runs and its first entry supplies both a picture and the
        // id for the record. That way the sources all take part in a single load. The lower-case
        // name matters at the end, where the letter shown is an upper-case "N".
        QPointer<ArtistHistoryScreen> page = open(QStringLiteral("nova"), std::nullopt, QStringLiteral("j1"));
        QVERIFY(page);
        QCOMPARE(page->history().imageUrl.value_or(QString()), expected);
        // A picture given as a path is loaded from the server's base address, while a full http
        // address is used unchanged. The history keeps the value as it was sent; only the widget
        // gets the completed address.
        const QString shown = expected.isEmpty() ? QString() : expected.startsWith(QLatin1String("http")) ? expected : f.api->base() + expected;
        QCOMPARE(page->picture()->url(), shown);
        QCOMPARE(page->picture()->size(), QSize(88, 88));
        // The country of the first source too.
        QCOMPARE(page->history().country.value_or(QString()), QStringLiteral("SE"));
        QVERIFY(page->summaryLine()->text().contains(QStringLiteral(" · SE · ")));
        if (expected.isEmpty()) {
            QVERIFY(page->pictureFallback()->isVisibleTo(page->picture()));
            QCOMPARE(page->pictureFallback()->text(), QStringLiteral("N"));
        }
    }

    // --- the track search ---

    void theTrackSearchOnlyWhenNoSourceHasSongs_data()
    {
        QTest::addColumn<QJsonArray>("catalogue");
        QTest::addColumn<bool>("searched");
        QTest::addColumn<QList<qint64>>("ids");
        QTest::newRow("catalogue songs: no search") << songs({1, 2}) << false << QList<qint64>{1, 2};
        QTest::newRow("none: search by name") << QJsonArray() << true << QList<qint64>{7, 9};
        // The song is dropped before the page decides whether it has any, so a catalogue like this
        // one counts as empty.
        QTest::newRow("only unplayable ones: search")
            << QJsonArray{song(1, "Mute", "Nova Lines", false)} << true << QList<qint64>{7, 9};
    }

    void theTrackSearchOnlyWhenNoSourceHasSongs()
    {
        QFETCH(QJsonArray, catalogue);
        QFETCH(bool, searched);
        QFETCH(QList<qint64>, ids);
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"tracks", catalogue}}));
        // The search reply goes through the same filter as the other lists: 8 has no audio and 10
        // is "Far" again in lower case, so 7 and 9 remain.
        f.server->on("GET", kTrackSearch,
                     FakeResponse::json(QJsonArray{song(7, "Far"), song(8, "Mute 2", "Nova Lines", false), song(9, "Near"), song(10, "far")}));
        // The blanks around the name check that it is trimmed before it is sent, and the
        // ten-character id keeps the artist search and the record out of the way.
        QPointer<ArtistHistoryScreen> page = open(QStringLiteral(" Nova Lines "), kMbid36.left(10));
        QVERIFY(page);
        QCOMPARE(f.server->count("GET", kTrackSearch), searched ? 1 : 0);
        QCOMPARE(idsOf(page->history().tracks), ids);
        if (searched) {
            const RecordedRequest r = f.server->requests("GET", kTrackSearch).first();
            QCOMPARE(r.queryValue("artist"), QStringLiteral("Nova Lines"));
            QCOMPARE(r.queryValue("limit"), QStringLiteral("40"));
            // The last step: after every other source.
            QCOMPARE(f.server->requests().last().path, QString::fromLatin1(kTrackSearch));
        }
    }

    // --- the biography ---

    void aBlankJamendoBiographyKeepsTheEarlierOne_data()
    {
        QTest::addColumn<QJsonValue>("jamendoBlurb"); // undefined: absent
        QTest::addColumn<QString>("shown");
        QTest::newRow("blank") << QJsonValue(QStringLiteral("  \n ")) << QStringLiteral("From the record");
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QStringLiteral("From the record");
        QTest::newRow("not a text") << QJsonValue(5) << QStringLiteral("From the record");
        QTest::newRow("a text replaces it, untrimmed") << QJsonValue(QStringLiteral(" Fresh words ")) << QStringLiteral(" Fresh words ");
    }

    void aBlankJamendoBiographyKeepsTheEarlierOne()
    {
        QFETCH(QJsonValue, jamendoBlurb);
        QFETCH(QString, shown);
        // The blanks around the record's text are sent on purpose: it is expected trimmed, whereas
        // a text from the Jamendo call is shown just as it came. The two sources are not treated
        // alike.
        f.server->on("GET", QStringLiteral("/api/musicbrainz/artists/") + kMbid36,
                     FakeResponse::json(QJsonObject{{"jamendo", QJsonObject{{"ai_blurb", "  From the record \n"}}}}));
        QJsonObject jamendo;
        // An undefined value stands for a reply without the key, so nothing is inserted and the
        // reply is an empty object.
        if (!jamendoBlurb.isUndefined())
            jamendo.insert("ai_blurb", jamendoBlurb);
        f.server->on("GET", "/api/discover/jamendo/artist/77", FakeResponse::json(jamendo));
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36, QStringLiteral("77"));
        QVERIFY(page);
        QCOMPARE(page->history().aiBlurb.value_or(QString()), shown);
        QCOMPARE(page->bioText()->text(), shown);
        QVERIFY(page->bioText()->isVisibleTo(page));
        QCOMPARE(page->bioHeading()->text(), QStringLiteral("AI biography"));
        QVERIFY(page->bioHeading()->isVisibleTo(page));
        // A biography alone is something found.
        QCOMPARE(page->errorText(), QString());
    }

    // --- nothing found, failures, closing ---

    void nothingFoundShowsTheEmptyLine()
    {
        // Every source fails or is empty.
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"detail", "boom"}}, 500));
        // The replies fail in different ways: the catalogue with status 500, this one with a text
        // in place of the list, and the track search with an object in place of its list. None of
        // them may stop the load, which has to reach the list with its empty line.
        f.server->on("GET", kSearch, FakeResponse::json(QJsonObject{{"artists", "not a list"}}));
        f.server->on("GET", kTrackSearch, FakeResponse::json(QJsonObject{{"tracks", songs({1})}})); // not a list
        QPointer<ArtistHistoryScreen> page = open(kName);
        QVERIFY(page);
        QCOMPARE(page->body(), CatalogPage::Body::List);
        QCOMPARE(page->errorText(), QStringLiteral("No artists or songs found."));
        QVERIFY(page->errorLine()->isVisibleTo(page));
        QCOMPARE(page->title(), kName);
        QCOMPARE(page->nameLabel()->text(), kName);
        // The part about albums is left out of the summary when there are none, while the song
        // count stays even at 0.
        QCOMPARE(page->summaryLine()->text(), QStringLiteral("Artist history · 0 Songs"));
        QVERIFY(!page->playAllButton()->isEnabled());
        QVERIFY(!page->playAllIconButton()->isEnabled());
        QCOMPARE(page->playAllIconButton()->toolTip(), QStringLiteral("Play all songs"));
        QVERIFY(page->playAllButton()->isVisibleTo(page));
        QVERIFY(!page->bioText()->isVisibleTo(page));
        QCOMPARE(rowTitles(page, CatalogRow::Kind::Heading), (QStringList{"Songs"}));
        // The "Songs" heading stands even without songs below it, so an empty page has one row,
        // not none.
        QCOMPARE(page->rows()->rows().size(), 1);

        // The line follows the language; so do the header's texts.
        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("fr"))));
        // The language change is finished before the announcement, so texts read during the
        // restyle are already the French ones. The expected values come from the same string
        // table, which keeps the test independent of the wording.
        Restyle::announce();
        f.settle();
        const AppStrings fr(QStringLiteral("fr"));
        QCOMPARE(page->errorText(), fr.t(QStringLiteral("artists.empty")));
        QCOMPARE(page->playAllButton()->text(), fr.t(QStringLiteral("artist.play_all_songs")));
        QCOMPARE(rowTitles(page, CatalogRow::Kind::Heading), (QStringList{fr.t(QStringLiteral("search.songs"))}));
    }

    void whileLoadingTheRingShows()
    {
        FakeResponse slow = FakeResponse::json(QJsonObject{{"tracks", songs({1})}});
        slow.delayMs = 150;
        f.server->on("GET", kCatalog, slow);
        // The page is built and pushed by hand, because open() returns only when the load is over
        // and the loading state could no longer be seen.
        QPointer<ArtistHistoryScreen> page = new ArtistHistoryScreen(kName, kMbid36.left(3));
        fireAndForget(f.nav->push(page));
        f.settle();
        QVERIFY(page->isLoading());
        QCOMPARE(page->body(), CatalogPage::Body::Loading);
        // The spy has to be connected while the reply is still delayed, since it records only
        // signals sent after it was made.
        QSignalSpy loaded(page.data(), &ArtistHistoryScreen::loaded);
        QVERIFY(f.until([&] { return !loaded.isEmpty(); }));
        QCOMPARE(page->body(), CatalogPage::Body::List);
        QVERIFY(page->playAllButton()->isEnabled());
        QCOMPARE(page->errorText(), QString());
    }

    void closingWhileLoadingIsHarmless()
    {
        FakeResponse slow = FakeResponse::json(QJsonObject{{"tracks", songs({1})}});
        slow.delayMs = 200;
        f.server->on("GET", kCatalog, slow);
        // No id is given, so an artist search would be the next step once the catalogue has
        // replied. Its absence below shows that closing the page ended the load.
        QPointer<ArtistHistoryScreen> page = new ArtistHistoryScreen(kName);
        fireAndForget(f.nav->push(page));
        f.settle();
        // The page is closed only after the request has reached the server. Popped earlier, there
        // might be no reply on its way and nothing would be tested.
        QVERIFY(f.until([&] { return f.server->count("GET", kCatalog) == 1; }));
        QVERIFY(f.nav->pop());
        f.settle(400);
        // This wait matches the reply's delay. Without it, the zero counts could merely mean that
        // the reply had not arrived yet.
        f.waitPastDelay(200);
        // The reply came to nothing: the steps left were not made.
        QCOMPARE(f.server->count("GET", kSearch), 0);
        QCOMPARE(f.server->count("GET", kTrackSearch), 0);
        QVERIFY(!playerOpened());
    }

    // --- playing ---

    void playingAllAndFromARow()
    {
        // The starting points are varied so that the current index changes each time: 0, 2, 1,
        // then 0 again. An index left over from the play before would otherwise satisfy the next
        // wait.
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"tracks", songs({1, 2, 3})}}));
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36.left(5));
        QVERIFY(page);
        // The filled button plays all from the first.
        QTest::mouseClick(page->playAllButton(), Qt::LeftButton);
        QVERIFY(f.until([&] { return f.player->nowPlaying().has_value(); }));
        QVERIFY(playerOpened());
        // The queue holds the whole list wherever playing starts; only the current index tells
        // which song was chosen.
        QCOMPARE(idsOf(f.player->queue()), (QList<qint64>{1, 2, 3}));
        QCOMPARE(f.player->currentIndex(), 0);
        QCOMPARE(f.player->nowPlaying()->channel.name, kName);
        QVERIFY(f.nav->pop());
        f.settle(400);

        // A tap on the third row plays all from it.
        clickRow(page, rowOf(page, CatalogRow::Kind::Song, 2));
        QVERIFY(f.until([&] { return f.player->currentIndex() == 2 && playerOpened(); }));
        QVERIFY(f.nav->pop());
        f.settle(400);
        // So does its play button.
        clickButton(page, rowOf(page, CatalogRow::Kind::Song, 1), CatalogRowPainter::Play);
        QVERIFY(f.until([&] { return f.player->currentIndex() == 1 && playerOpened(); }));
        QVERIFY(f.nav->pop());
        f.settle(400);
        // And the title bar's icon, from the first.
        QTest::mouseClick(page->playAllIconButton(), Qt::LeftButton);
        QVERIFY(f.until([&] { return f.player->currentIndex() == 0 && playerOpened(); }));
    }

    void selectingSongs()
    {
        // One page is taken through a chain of selections, and each step starts from what the last
        // one left: {2}, {2, 3}, {3}, {1, 2, 3}, {2, 3}, then nothing. The steps cannot be
        // reordered without new expected values.
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"tracks", songs({1, 2, 3})}}));
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36.left(5));
        QVERIFY(page);
        QVERIFY(!page->selectionToolbar());

        // A long press (here Ctrl+click) selects; the toolbar appears.
        clickRow(page, rowOf(page, CatalogRow::Kind::Song, 1), Qt::ControlModifier);
        // The row is addressed by its position and the selection holds ids: position 1 is the
        // second song, whose id is 2.
        QCOMPARE(page->selectedIds(), QSet<qint64>{2});
        QVERIFY(page->rows()->at(rowOf(page, CatalogRow::Kind::Song, 1)).selected);
        QVERIFY(page->selectionToolbar());
        QCOMPARE(page->selectionToolbar()->countText(), QStringLiteral("1 / 3"));
        QStringList texts;
        for (QAbstractButton *b : page->selectionToolbar()->buttons())
            texts << b->text();
        // The buttons are pressed by position from here on: 0 plays, 1 queues, 2 downloads, 3
        // selects all and the last clears. A change in their order also affects the other tests
        // that use the toolbar.
        QCOMPARE(texts, (QStringList{"Play 1", "Add to queue", "Download", "Select all", "Clear"}));

        // While something is selected a tap selects instead of playing.
        clickRow(page, rowOf(page, CatalogRow::Kind::Song, 2));
        QCOMPARE(page->selectedIds(), (QSet<qint64>{2, 3}));
        QVERIFY(!f.player->nowPlaying());
        // The checkbox toggles.
        clickButton(page, rowOf(page, CatalogRow::Kind::Song, 1), CatalogRowPainter::Check);
        QCOMPARE(page->selectedIds(), QSet<qint64>{3});

        // Queue the selection.
        QVERIFY(f.playQueue({50}));
        // Song 50 is already in the queue, so the result {50, 3} shows that the selection is put
        // behind it and does not replace it.
        page->selectionToolbar()->buttons().at(1)->click();
        f.settle();
        QCOMPARE(idsOf(f.player->queue()), (QList<qint64>{50, 3}));
        QCOMPARE(f.snack(), QStringLiteral("Added to queue · 1"));

        // Select all, then play the selection under the artist's name.
        page->selectionToolbar()->buttons().at(3)->click();
        f.settle();
        QCOMPARE(page->selectedIds(), (QSet<qint64>{1, 2, 3}));
        QCOMPARE(page->selectionToolbar()->countText(), QStringLiteral("3 / 3"));
        // Unticking the first song turns {1, 2, 3} into {2, 3}. The queue can then show that the
        // selection is played and not the whole list.
        clickButton(page, rowOf(page, CatalogRow::Kind::Song, 0), CatalogRowPainter::Check);
        page->selectionToolbar()->buttons().at(0)->click();
        // The player has been busy with song 50 since the queue step, so a song now playing would
        // prove nothing. The wait therefore asks for the artist's name on the channel.
        QVERIFY(f.until([&] { return playerOpened() && f.player->nowPlaying()->channel.name == kName; }));
        QCOMPARE(idsOf(f.player->queue()), (QList<qint64>{2, 3}));
        // Playing leaves the selection as it was. The toolbar is still there on the way back, and
        // it takes the Clear button to remove it.
        QVERIFY(f.nav->pop());
        f.settle(400);

        // Clear takes the toolbar away.
        page->selectionToolbar()->buttons().last()->click();
        f.settle();
        QVERIFY(page->selectedIds().isEmpty());
        QVERIFY(!page->selectionToolbar());
        QVERIFY(!page->rows()->at(rowOf(page, CatalogRow::Kind::Song, 2)).selected);
    }

    void downloadingTheSelection()
    {
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"tracks", songs({1, 2, 3})}}));
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36.left(5));
        QVERIFY(page);
        clickButton(page, rowOf(page, CatalogRow::Kind::Song, 0), CatalogRowPainter::Check);
        clickButton(page, rowOf(page, CatalogRow::Kind::Song, 2), CatalogRowPainter::Check);
        page->selectionToolbar()->buttons().at(2)->click();
        f.settle();
        // Positions 0 and 2 were ticked, so both the message and the number of download tasks must
        // come to two; the song between them is left out.
        QCOMPARE(f.snack(), QStringLiteral("Downloading 2 songs…"));
        QCOMPARE(f.offline->downloadTasks().size(), 2);
    }

    void playingAnAlbum_data()
    {
        // The rows follow the order in which an album finds its songs: playable ones it carries
        // itself come first, even when it has an id, and a request is made only without them. The
        // label tells the two ways apart: "artist · title" for its own songs, the title alone for
        // fetched ones.
        QTest::addColumn<QJsonObject>("album");
        QTest::addColumn<QString>("request"); // empty: none
        QTest::addColumn<QString>("label");
        QTest::addColumn<QList<qint64>>("queue");
        QTest::newRow("its own songs, without a request")
            << QJsonObject{{"title", "Blue"}, {"id", 12}, {"tracks", songs({31, 32})}} << QString() << QStringLiteral("Nova Lines · Blue")
            << QList<qint64>{31, 32};
        // The one song the album carries has no audio, so it does not count and the backend is
        // asked by the numeric id.
        QTest::newRow("id 12 from the backend, under the bare title")
            << QJsonObject{{"title", "Blue"}, {"id", 12}, {"tracks", QJsonArray{song(30, "Mute", "X", false)}}}
            << QStringLiteral("/api/albums/12") << QStringLiteral("Blue") << QList<qint64>{41, 42};
        QTest::newRow("a Jamendo id, one path segment")
            << QJsonObject{{"title", "Late"}, {"jamendo_album_id", "../x?y"}} << QStringLiteral("/api/discover/jamendo/album/../x?y")
            << QStringLiteral("Late") << QList<qint64>{41, 42};
        QTest::newRow("a text id is a Jamendo id")
            << QJsonObject{{"title", "Late"}, {"id", "j5"}} << QStringLiteral("/api/discover/jamendo/album/j5") << QStringLiteral("Late")
            << QList<qint64>{41, 42};
    }

    void playingAnAlbum()
    {
        QFETCH(QJsonObject, album);
        QFETCH(QString, request);
        QFETCH(QString, label);
        QFETCH(QList<qint64>, queue);
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"tracks", songs({1})}, {"albums", QJsonArray{album}}}));
        // Song 40 has no audio, so the three songs of the reply become the queue {41, 42}.
        const FakeResponse reply = FakeResponse::json(QJsonObject{{"tracks", QJsonArray{song(41, "A"), song(40, "Mute", "X", false), song(42, "B")}}});
        f.server->on("GET", "/api/albums/*", reply);
        f.server->on("GET", "/api/discover/jamendo/album/*", reply);
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36.left(5));
        QVERIFY(page);
        // The load's own requests are cleared away, so the paths gathered below stem from the
        // click alone.
        f.server->clearLog();

        clickButton(page, rowOf(page, CatalogRow::Kind::Album, 0), CatalogRowPainter::Play);
        QVERIFY(f.until([&] { return playerOpened() && f.player->nowPlaying().has_value(); }));
        QCOMPARE(f.player->nowPlaying()->channel.name, label);
        QCOMPARE(idsOf(f.player->queue()), queue);
        QStringList paths;
        // Only album and discover paths are gathered, which keeps requests of other kinds out of
        // the comparison. Comparing the full list also catches a second request for the same
        // album.
        for (const RecordedRequest &r : f.server->requests()) {
            if (r.path.startsWith(QLatin1String("/api/albums/")) || r.path.startsWith(QLatin1String("/api/discover/")))
                paths.append(r.path);
        }
        QCOMPARE(paths, request.isEmpty() ? QStringList() : QStringList{request});

        // A tap on the card does the same.
        QVERIFY(f.nav->pop());
        f.settle(400);
        clickRow(page, rowOf(page, CatalogRow::Kind::Album, 0));
        // The player page was popped before this tap, so the wait can only be met by a player page
        // opened anew.
        QVERIFY(f.until([&] { return playerOpened(); }));
    }

    void albumFailuresAndEmptyAlbums()
    {
        // The three albums end in three ways: an error from the backend, a reply without a
        // playable song, and no usable id, since both 0 and an empty text count as none.
        const QJsonArray albums{QJsonObject{{"title", "Broken"}, {"id", 5}}, QJsonObject{{"title", "Silent"}, {"id", 6}},
                                QJsonObject{{"title", "Nowhere"}, {"id", 0}, {"jamendo_album_id", ""}}};
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"albums", albums}}));
        f.server->on("GET", "/api/albums/5", FakeResponse::json(QJsonObject{{"detail", "Album is gone"}}, 404));
        f.server->on("GET", "/api/albums/6", FakeResponse::json(QJsonObject{{"tracks", QJsonArray{song(9, "Mute", "X", false)}}}));
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36.left(5));
        QVERIFY(page);
        QVERIFY(!page->playAllButton()->isEnabled()); // no songs
        QCOMPARE(page->errorText(), QString()); // albums are something found

        QVERIFY(f.finish(page->playAlbum(page->history().albums.at(0))));
        // The message is the detail text of the 404 reply, passed on to the user unchanged.
        QCOMPARE(f.snack(), QStringLiteral("Album is gone"));
        QVERIFY(!page->isBusy());
        // The old message has to go first. If it stayed, the next check, which expects no message
        // at all, would read this one.
        f.nav->findChild<SnackBarHost *>()->hideCurrent();

        // Without playable songs nothing plays and nothing shows.
        QVERIFY(f.finish(page->playAlbum(page->history().albums.at(1))));
        f.settle();
        QCOMPARE(f.snack(), QString());
        QVERIFY(!playerOpened());
        QVERIFY(!f.player->nowPlaying());

        // Neither an id above 0 nor a Jamendo id: no request at all.
        f.server->clearLog();
        QVERIFY(f.finish(page->playAlbum(page->history().albums.at(2))));
        QVERIFY(f.server->requests().isEmpty());
    }

    void onlyTheAlbumTappedLastPlays()
    {
        const QJsonArray albums{QJsonObject{{"title", "Slow"}, {"id", 8}}, QJsonObject{{"title", "Quick"}, {"id", 9}}};
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"albums", albums}}));
        FakeResponse slow = FakeResponse::json(QJsonObject{{"tracks", songs({81})}});
        slow.delayMs = 150;
        f.server->on("GET", "/api/albums/8", slow);
        f.server->on("GET", "/api/albums/9", FakeResponse::json(QJsonObject{{"tracks", songs({91, 92})}}));
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36.left(5));
        QVERIFY(page);
        clickRow(page, rowOf(page, CatalogRow::Kind::Album, 0));
        // This tap comes while the first album's reply is still held back by its 150 ms, so two
        // album requests are under way at once and the older one will be answered last.
        clickRow(page, rowOf(page, CatalogRow::Kind::Album, 1));
        QVERIFY(f.until([&] { return f.player->nowPlaying().has_value(); }));
        // The queue is already right at this point. The wait gives the slow reply time to arrive,
        // because only then could it replace the songs of the second album.
        f.waitPastDelay(150);
        QCOMPARE(f.player->nowPlaying()->channel.name, QStringLiteral("Quick"));
        QCOMPARE(idsOf(f.player->queue()), (QList<qint64>{91, 92}));
    }

    void aPlayFromThePageDropsAPendingAlbum_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QList<qint64>>("queue");
        QTest::addColumn<int>("current");
        QTest::addColumn<QString>("label");
        QTest::newRow("an album with its own songs") << "own" << QList<qint64>{31} << 0 << "Nova Lines · Own";
        // The index belongs to the queue, not to the page: playing from the second song queues
        // both songs and starts at 1, while the selection queues that song alone and starts at 0.
        QTest::newRow("a song's play button") << "song" << QList<qint64>{1, 2} << 1 << "Nova Lines";
        QTest::newRow("play all") << "all" << QList<qint64>{1, 2} << 0 << "Nova Lines";
        QTest::newRow("the selection's play") << "selection" << QList<qint64>{2} << 0 << "Nova Lines";
    }

    void aPlayFromThePageDropsAPendingAlbum()
    {
        QFETCH(QString, choice);
        QFETCH(QList<qint64>, queue);
        QFETCH(int, current);
        QFETCH(QString, label);
        const QJsonArray albums{QJsonObject{{"title", "Slow"}, {"id", 8}}, QJsonObject{{"title", "Own"}, {"tracks", songs({31})}}};
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"tracks", songs({1, 2})}, {"albums", albums}}));
        FakeResponse slow = FakeResponse::json(QJsonObject{{"tracks", songs({81})}});
        // The reply must still be on its way when the other choice has been made, and choosing the
        // selection takes two clicks.
        slow.delayMs = 300;
        f.server->on("GET", "/api/albums/8", slow);
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36.left(5));
        QVERIFY(page);
        clickRow(page, rowOf(page, CatalogRow::Kind::Album, 0));
        // This confirms that an album is pending. Without it the test could pass with nothing
        // there to drop.
        QVERIFY(page->isBusy());

        // This album carries its own song and so starts without a request. The pending album has
        // to be dropped all the same, not only when a newer request takes its place.
        if (choice == QLatin1String("own")) {
            clickRow(page, rowOf(page, CatalogRow::Kind::Album, 1));
        } else if (choice == QLatin1String("song")) {
            clickButton(page, rowOf(page, CatalogRow::Kind::Song, 1), CatalogRowPainter::Play);
        } else if (choice == QLatin1String("all")) {
            QTest::mouseClick(page->playAllButton(), Qt::LeftButton);
        } else {
            clickButton(page, rowOf(page, CatalogRow::Kind::Song, 1), CatalogRowPainter::Check);
            QVERIFY(page->selectionToolbar());
            QTest::mouseClick(page->selectionToolbar()->buttons().at(0), Qt::LeftButton);
        }
        QVERIFY(f.until([&] { return f.player->nowPlaying().has_value(); }));
        f.waitPastDelay(300);
        // A count of 1 shows that the slow album really was requested, so it is its reply that was
        // ignored.
        QCOMPARE(f.server->count("GET", "/api/albums/8"), 1);
        QCOMPARE(idsOf(f.player->queue()), queue);
        QCOMPARE(f.player->currentIndex(), current);
        QCOMPARE(f.player->nowPlaying()->channel.name, label);
        // The busy mark must also go away for an album that was dropped, or the page would stay
        // busy with nothing left to wait for.
        QVERIFY(!page->isBusy());
    }

    void anAlbumReplyForAClosedPageIsDropped()
    {
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"albums", QJsonArray{QJsonObject{{"title", "Slow"}, {"id", 8}}}}}));
        FakeResponse slow = FakeResponse::json(QJsonObject{{"tracks", songs({1})}});
        slow.delayMs = 150;
        f.server->on("GET", "/api/albums/8", slow);
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36.left(5));
        QVERIFY(page);
        // The call is started and left running. Waiting for it with finish() would let the reply
        // arrive while the page is still open.
        fireAndForget(page->playAlbum(page->history().albums.at(0)));
        // As with the load, the page is closed only once the server has the request, so that a
        // reply is certain to be on its way.
        QVERIFY(f.until([&] { return f.server->count("GET", "/api/albums/8") == 1; }));
        QVERIFY(f.nav->pop());
        f.settle(400);
        f.waitPastDelay(150);
        QVERIFY(!f.player->nowPlaying());
        QVERIFY(!playerOpened());
    }

    void aLanguageSwitchRelabelsInPlace()
    {
        QJsonArray many;
        // Thirty songs make the list longer than its view, so reaching the row at position 20
        // leaves the scroll bar above 0. At 0 the last check could not tell a kept position from
        // one that was reset.
        for (int i = 1; i <= 30; ++i)
            many.append(song(i, QStringLiteral("Song %1").arg(i)));
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"tracks", many}, {"albums", QJsonArray{QJsonObject{{"title", "Blue"}}}}}));
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36.left(5));
        QVERIFY(page);
        clickButton(page, rowOf(page, CatalogRow::Kind::Song, 20), CatalogRowPainter::Check);
        QCOMPARE(page->selectedIds(), QSet<qint64>{21});
        const int scroll = page->list()->verticalScrollBar()->value();
        QVERIFY(scroll > 0);
        // The pointer would turn null if the label were deleted. The later comparison therefore
        // fails when the header is rebuilt, even if the new label shows the right text.
        QPointer<PlainLabel> summary = page->summaryLine();

        QVERIFY(f.finish(f.locale->setCode(QStringLiteral("fr"))));
        Restyle::announce();
        f.settle();
        const AppStrings fr(QStringLiteral("fr"));
        QCOMPARE(page->playAllIconButton()->toolTip(), fr.t(QStringLiteral("artist.play_all_songs")));
        QCOMPARE(page->summaryLine(), summary.data());
        // The counts are expected unchanged at 30 and 1: the switch replaces the words around them
        // and does not load the artist again.
        QCOMPARE(summary->text(), fr.t(QStringLiteral("artist.history")) + QStringLiteral(" · 30 ") + fr.t(QStringLiteral("search.songs"))
                                      + QStringLiteral(" · 1 ") + fr.t(QStringLiteral("search.albums")));
        QCOMPARE(rowTitles(page, CatalogRow::Kind::Heading),
                 (QStringList{fr.t(QStringLiteral("search.albums")), fr.t(QStringLiteral("search.songs"))}));
        QCOMPARE(page->rows()->at(rowOf(page, CatalogRow::Kind::Album, 0)).subtitle, QStringLiteral("0 ") + fr.t(QStringLiteral("common.tracks")));
        // What the user did stays: the selection, its tick and the place in the list.
        QCOMPARE(page->selectedIds(), QSet<qint64>{21});
        QVERIFY(page->rows()->at(rowOf(page, CatalogRow::Kind::Song, 20)).selected);
        QVERIFY(page->selectionToolbar());
        QCOMPARE(page->list()->verticalScrollBar()->value(), scroll);
    }

    void theKeyboard()
    {
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"tracks", songs({1, 2, 3})}}));
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36.left(5));
        QVERIFY(page);
        // Tab: the back button, the title bar's play, the header's play, the list.
        QList<QWidget *> order;
        QWidget *w = page->backButton();
        // The focus chain is a ring that also runs through other widgets. Those are skipped, only
        // the first visit to each of the four counts, and the limit of 200 steps ends the walk if
        // one of them is missing.
        for (int i = 0; i < 200 && order.size() < 4; ++i, w = w->nextInFocusChain()) {
            if (w == page->backButton() || w == page->playAllIconButton() || w == page->playAllButton() || w == page->list())
                if (!order.contains(w))
                    order.append(w);
        }
        QCOMPARE(order, (QList<QWidget *>{page->backButton(), page->playAllIconButton(), page->playAllButton(), page->list()}));

        // Space selects the current song, Enter then toggles it (something is selected).
        page->list()->setFocus();
        // One row goes through three key presses. Space makes the selection {2}, the first Enter
        // empties it again, and only the second Enter plays, because what Enter does depends on
        // whether anything is selected.
        page->list()->setCurrentRow(rowOf(page, CatalogRow::Kind::Song, 1));
        QTest::keyClick(page->list(), Qt::Key_Space);
        f.settle();
        QCOMPARE(page->selectedIds(), QSet<qint64>{2});
        QTest::keyClick(page->list(), Qt::Key_Return);
        f.settle();
        QVERIFY(page->selectedIds().isEmpty());
        // With nothing selected, Enter plays from the row.
        QTest::keyClick(page->list(), Qt::Key_Return);
        QVERIFY(f.until([&] { return playerOpened() && f.player->currentIndex() == 1; }));
    }

    // --- the timeline ---

    void theTimelineShowsItsFirstTwelveEntries()
    {
        QJsonArray timeline{QJsonObject{{"label", "Formed"}, {"title", "ignored"}, {"date", "1999"}}, QJsonObject{{"title", "First record"}},
                            QJsonObject{{"date", "2003-04"}}, "not a map"};
        // Four entries are already there and twelve more follow, which makes 16. The plain text is
        // not a map and is dropped, so the history holds 15.
        for (int i = 0; i < 12; ++i)
            timeline.append(QJsonObject{{"label", QStringLiteral("Event %1").arg(i)}, {"date", QStringLiteral("20%1").arg(10 + i)}});
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"tracks", songs({1})}}));
        f.server->on("GET", QStringLiteral("/api/musicbrainz/artists/") + kMbid36, FakeResponse::json(QJsonObject{{"timeline", timeline}}));
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36);
        QVERIFY(page);
        QCOMPARE(page->history().timeline.size(), 15);
        const QStringList titles = rowTitles(page, CatalogRow::Kind::Timeline);
        // The limit of twelve applies to the rows, not to the stored history. Three early entries
        // and "Event 0" to "Event 8" fill it, and the last three events are not shown.
        QCOMPARE(titles.size(), 12);
        // A label wins over a title, a title stands in for a missing label, and an entry with only
        // a date keeps its row with an empty text.
        QCOMPARE(titles.mid(0, 4), (QStringList{"Formed", "First record", "", "Event 0"}));
        const CatalogRow &first = page->rows()->at(rowOf(page, CatalogRow::Kind::Timeline, 0));
        QCOMPARE(first.subtitle, QStringLiteral("1999"));
        QCOMPARE(page->rows()->at(rowOf(page, CatalogRow::Kind::Timeline, 1)).subtitle, QString());
        QCOMPARE(rowTitles(page, CatalogRow::Kind::Heading), (QStringList{"Artist history", "Songs"}));
        // A timeline row does nothing when tapped.
        clickRow(page, rowOf(page, CatalogRow::Kind::Timeline, 0));
        QVERIFY(!f.player->nowPlaying());
        QVERIFY(page->selectedIds().isEmpty());
    }

    void songRowsShowTheAlbumElseTheArtist()
    {
        QJsonObject withAlbum = song(1, "One");
        withAlbum.insert("album_title", "Blue");
        // The second song has no album title and its artist is not the page's artist, so "Guest"
        // in its row shows that the song's own artist is used and not the name of the page.
        f.server->on("GET", kCatalog, FakeResponse::json(QJsonObject{{"tracks", QJsonArray{withAlbum, song(2, "Two", "Guest")}}}));
        QPointer<ArtistHistoryScreen> page = open(kName, kMbid36.left(5));
        QVERIFY(page);
        QCOMPARE(page->rows()->at(rowOf(page, CatalogRow::Kind::Song, 0)).subtitle, QStringLiteral("Blue"));
        QCOMPARE(page->rows()->at(rowOf(page, CatalogRow::Kind::Song, 1)).subtitle, QStringLiteral("Guest"));
        QVERIFY(page->rows()->at(rowOf(page, CatalogRow::Kind::Song, 1)).selectable);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included here,
// after the class. Without it the meta-object that QtTest uses to find the slots would be missing
// at link time.
QTEST_MAIN(ArtistHistoryTest)
#include "test_artist_history.moc"
