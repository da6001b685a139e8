/*
 * Checks how the artist page reads loosely typed lists, joins them without adding repeats, and
 * picks a letter when there is no picture. The two merge tests are table driven: a data slot gives
 * what is there, what is added and the expected outcome, and the test slot builds both lists,
 * merges the second into the first and compares ids or keys in order. The remaining tests feed odd
 * values straight to the readers and to the letter function.
 */
#include "../player_ui_fixture.h"
#include "ui/browse/artist_history_merge.h"
#include "ui/browse/artist_history_screen.h"

#include <QJsonArray>
#include <QtTest>

// The artist page's rules for reading and merging its sources' lists.
namespace {
// Without an audio_url the map stands for a song that cannot be played, which the track reader is
// expected to drop.
QJsonObject song(int id, const QString &title, const QString &artist = QStringLiteral("Nova Lines"), bool playable = true)
{
    QJsonObject m{{"id", id}, {"title", title}, {"artist_name", artist}};
    if (playable)
        m.insert("audio_url", QStringLiteral("/media/audio/%1.mp3").arg(id));
    return m;
}

QList<qint64> idsOf(const QList<Track> &tracks) { return PlayerUiFixture::idsOf(tracks); }
} // namespace

class ArtistHistoryMergeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mergingSongs_data()
    {
        QTest::addColumn<QList<int>>("have");  // ids of songs titled by the table below
        QTest::addColumn<QList<int>>("added");
        QTest::addColumn<QList<int>>("result");
        // Titles: 1 "A", 2 "a" (same key as 1), 3 "B", 4 "b" (same key as 3), 5 "C".
        QTest::newRow("nothing before") << QList<int>{} << QList<int>{1, 2, 3} << QList<int>{1, 3};
        // Song 2 is "a" by "BAND" and matches song 1, "A" by "Band", so it is dropped. Song 4 has
        // no match because 3 is absent, so 4 and 5 are appended after 1.
        QTest::newRow("case differs from what is there") << QList<int>{1} << QList<int>{2, 4, 5} << QList<int>{1, 4, 5};
        QTest::newRow("repeats already there stay") << QList<int>{1, 2} << QList<int>{3} << QList<int>{1, 2, 3};
        QTest::newRow("nothing added") << QList<int>{3} << QList<int>{} << QList<int>{3};
    }

    void mergingSongs()
    {
        QFETCH(QList<int>, have);
        QFETCH(QList<int>, added);
        QFETCH(QList<int>, result);
        const QHash<int, QString> titles{{1, "A"}, {2, "a"}, {3, "B"}, {4, "b"}, {5, "C"}};
        // Odd ids get "Band" and even ids "BAND", so a pair such as 1 and 2 differs in case in
        // both title and artist. The merge must ignore case in both to treat them as one song.
        const auto make = [&titles](const QList<int> &ids) {
            QList<Track> out;
            for (int id : ids) {
                Track t = PlayerUiFixture::track(id);
                t.title = titles.value(id);
                t.artistName = id % 2 ? QStringLiteral("Band") : QStringLiteral("BAND");
                out.append(t);
            }
            return out;
        };
        QList<Track> into = make(have);
        ArtistHistoryMerge::mergeTracks(into, make(added));
        QList<qint64> expected;
        for (int id : result)
            expected.append(id);
        QCOMPARE(idsOf(into), expected);
    }

    void mergingAlbums_data()
    {
        QTest::addColumn<QJsonArray>("have");
        QTest::addColumn<QJsonArray>("added");
        QTest::addColumn<QStringList>("keys");
        const QJsonObject blue{{"title", "Blue"}, {"id", 1}};
        QTest::newRow("title in another case is not added")
            << QJsonArray{blue} << QJsonArray{QJsonObject{{"title", "BLUE"}, {"id", 2}}} << QStringList{"blue"};
        // The id counts only when there is no title: "Blue" has id 1 but its key is "blue", so the
        // untitled album with id 1 is still new. The second 12 repeats one added in the same
        // merge.
        QTest::newRow("without title the id is the key")
            << QJsonArray{blue} << QJsonArray{QJsonObject{{"id", 12}}, QJsonObject{{"id", 12}}, QJsonObject{{"id", 1}}}
            << QStringList{"blue", "12", "1"};
        QTest::newRow("then the Jamendo id")
            << QJsonArray{} << QJsonArray{QJsonObject{{"jamendo_album_id", "J9"}}, QJsonObject{{"jamendo_album_id", "j9"}}}
            << QStringList{"j9"};
        // An empty or null title falls through to the id. Both such maps get the key "4", so one
        // is added, and the map without a key is skipped.
        QTest::newRow("no key: not added")
            << QJsonArray{} << QJsonArray{QJsonObject{}, QJsonObject{{"title", ""}, {"id", 4}}, QJsonObject{{"title", QJsonValue()}, {"id", 4}}}
            << QStringList{"4"};
        QTest::newRow("the catalogue's own repeats stay")
            << QJsonArray{blue, blue} << QJsonArray{QJsonObject{{"title", "Red"}}} << QStringList{"blue", "blue", "red"};
    }

    void mergingAlbums()
    {
        QFETCH(QJsonArray, have);
        QFETCH(QJsonArray, added);
        QFETCH(QStringList, keys);
        QList<JsonMap> into = ArtistHistoryMerge::maps(JsonValue::fromJsonValue(have));
        ArtistHistoryMerge::mergeAlbums(into, ArtistHistoryMerge::maps(JsonValue::fromJsonValue(added)));
        QStringList got;
        // Comparing keys rather than whole maps also checks albumKey itself, including its
        // lower-casing.
        for (const JsonMap &album : std::as_const(into))
            got.append(ArtistHistoryMerge::albumKey(album));
        QCOMPARE(got, keys);
    }

    void listsAreReadLoosely()
    {
        QCOMPARE(ArtistHistoryMerge::maps(JsonValue(QStringLiteral("not a list"))).size(), 0);
        // Of the five values just the object survives; the number, string, null and nested array
        // are skipped without failing the whole list.
        const JsonValue mixed = JsonValue::fromJsonValue(QJsonArray{1, "x", QJsonObject{{"a", 1}}, QJsonValue(), QJsonArray{}});
        QCOMPARE(ArtistHistoryMerge::maps(mixed).size(), 1);
        // Unplayable and unreadable track maps are left out.
        const JsonValue tracks = JsonValue::fromJsonValue(
            QJsonArray{song(1, "A"), song(2, "B", "X", false), QJsonObject{{"id", "seven"}, {"audio_url", "/a.mp3"}}, song(3, "C")});
        // Song 2 has no audio_url and the third map has an id that is not a number, so 1 and 3
        // remain, in their order.
        QCOMPARE(idsOf(ArtistHistoryMerge::tracksOf(tracks)), (QList<qint64>{1, 3}));
    }

    void theLetterStandsInForAMissingPicture()
    {
        QCOMPARE(ArtistHistoryScreen::initialOf(QStringLiteral("nova")), QStringLiteral("N"));
        // Leading spaces are skipped before the letter is taken, and upper-casing covers accented
        // letters. Text that is empty or all spaces gives "?".
        QCOMPARE(ArtistHistoryScreen::initialOf(QStringLiteral("  élan")), QStringLiteral("É"));
        QCOMPARE(ArtistHistoryScreen::initialOf(QString()), QStringLiteral("?"));
        QCOMPARE(ArtistHistoryScreen::initialOf(QStringLiteral("   ")), QStringLiteral("?"));
    }
};

// The moc include has to follow the class, because a Q_OBJECT class declared in a .cpp file needs
// its generated code in the same file.
QTEST_MAIN(ArtistHistoryMergeTest)
#include "test_artist_history_merge.moc"
