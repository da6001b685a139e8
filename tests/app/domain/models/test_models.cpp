/*
 * Checks how JSON objects turn into tracks, albums, channels and now-playing records, how a track
 * is written back, and how media URLs are made absolute against an API base address. The
 * table-driven tests come in pairs: Qt Test runs the function ending in _data once to fill the
 * rows, then runs its partner once per row, which pulls the columns in by name with QFETCH. Row
 * text goes through the shared parse helper first, so a TypeError comes from the model conversion
 * and not from the JSON reader. The tests share no state, so their order does not matter.
 */
#include "domain/api/api_client.h"
#include "domain/api/media_url.h"
#include "domain/models/album.h"
#include "domain/models/channel.h"
#include "domain/models/now_playing.h"
#include "domain/models/track.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <QtTest>

namespace {
// The text must be a JSON object. Malformed text or a list at the top level trips the assertion in
// a debug build, before any model code runs.
JsonMap parse(const QByteArray &text)
{
    auto value = Json::parse(text);
    Q_ASSERT(value && value->isMap());
    return value->toMap();
}
} // namespace

class ModelsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One row per JSON input; "error" rows must fail with TypeError.
    void trackFromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("check"); // field=value pairs separated by ';'
        QTest::newRow("only id") << QByteArray("{\"id\":7}") << false
                                 << "id=7;title=;artist=Unknown;audio=;duration=0;plays=0;downloads=0;cover=null;album=null;netease=null;external=null;source=null;ai=null";
        // Reals are cut toward zero, not rounded or floored: 215.6 gives 215, and -1.5 gives -1
        // where flooring would give -2.
        QTest::newRow("reals truncate") << QByteArray("{\"id\":7.9,\"duration_sec\":215.6,\"album_id\":3.2,\"bpm\":-1.5}") << false
                                        << "id=7;duration=215;albumId=3;bpm=-1";
        // A null artist_name counts as missing, so the artist key is used. The next row shows that
        // artist_name takes precedence when both hold text.
        QTest::newRow("artist fallback") << QByteArray("{\"artist_name\":null,\"artist\":\"Mara\"}") << false << "artist=Mara";
        QTest::newRow("artist_name wins") << QByteArray("{\"artist_name\":\"A\",\"artist\":\"B\"}") << false << "artist=A";
        // These three fields accept scalars that are not text and take their written form, so 12
        // becomes "12" and true becomes "true". cover_url is stricter, as the "cover as number"
        // row shows.
        QTest::newRow("text forms") << QByteArray("{\"title\":12,\"audio_url\":3.5,\"artist_name\":true}") << false
                                    << "title=12;audio=3.5;artist=true";
        QTest::newRow("netease number") << QByteArray("{\"netease_id\":12345}") << false << "netease=12345";
        QTest::newRow("netease text") << QByteArray("{\"netease_id\":\"12345\"}") << false << "netease=12345";
        // Text that is not a number leaves the id unset instead of failing the whole track, while
        // numeric text such as "12345" is converted.
        QTest::newRow("netease garbage") << QByteArray("{\"netease_id\":\"abc\"}") << false << "netease=null";
        // An empty external id is treated as no id at all, so the optional stays unset rather than
        // holding an empty string.
        QTest::newRow("external empty") << QByteArray("{\"external_id\":\"\"}") << false << "external=null";
        QTest::newRow("external number") << QByteArray("{\"external_id\":42}") << false << "external=42";
        QTest::newRow("optionals") << QByteArray("{\"cover_url\":\"/c.png\",\"is_ai_generated\":true,\"source\":\"netease\",\"album_title\":\"X\"}")
                                   << false << "cover=/c.png;ai=true;source=netease;album=X";
        // The remaining rows hold a wrong type that must not be coerced. Their check column stays
        // empty because the test returns before reading it.
        QTest::newRow("id as text") << QByteArray("{\"id\":\"7\"}") << true << "";
        QTest::newRow("cover as number") << QByteArray("{\"cover_url\":5}") << true << "";
        QTest::newRow("ai as text") << QByteArray("{\"is_ai_generated\":\"yes\"}") << true << "";
        QTest::newRow("plays as bool") << QByteArray("{\"play_count\":true}") << true << "";
    }

    void trackFromJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        QFETCH(QString, check);
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(TypeError, Track::fromJson(parse(json)));
            return;
        }
        const Track t = Track::fromJson(parse(json));
        // Renders an optional as text, with "null" for an unset one. The branches must be if
        // constexpr because the lambda is instantiated for several types, and QString::number
        // would not compile for a QString. std::decay_t strips the const and the reference from
        // the dereferenced type so that is_same_v can match.
        auto opt = [](const auto &o) -> QString {
            if (!o)
                return QStringLiteral("null");
            if constexpr (std::is_same_v<std::decay_t<decltype(*o)>, QString>)
                return *o;
            else if constexpr (std::is_same_v<std::decay_t<decltype(*o)>, bool>)
                return *o ? QStringLiteral("true") : QStringLiteral("false");
            else
                return QString::number(*o);
        };
        // Keys are the short names used in the check column. A row compares just the keys it
        // names, so a new field can be added here without touching existing rows.
        const QHash<QString, QString> actual{
            {"id", QString::number(t.id)},       {"title", t.title},
            {"artist", t.artistName},            {"audio", t.audioUrl},
            {"duration", QString::number(t.durationSec)},
            {"plays", QString::number(t.playCount)}, {"downloads", QString::number(t.downloadCount)},
            {"cover", opt(t.coverUrl)},          {"album", opt(t.albumTitle)},
            {"albumId", opt(t.albumId)},         {"bpm", opt(t.bpm)},
            {"netease", opt(t.neteaseId)},       {"external", opt(t.externalId)},
            {"source", opt(t.source)},           {"ai", opt(t.isAiGenerated)},
        };
        for (const QString &pair : check.split(';', Qt::SkipEmptyParts)) {
            const QString key = pair.section('=', 0, 0);
            // Takes everything after the first '=', so a value may itself contain one. For
            // "title=" the result is empty, which is how a row asks for an empty title.
            const QString want = pair.section('=', 1);
            // Without this check a misspelt key would read as an empty string from value() and
            // could pass against an empty expectation.
            QVERIFY2(actual.contains(key), qPrintable(key));
            QCOMPARE(actual.value(key), want);
        }
    }

    void trackToJsonKeepsOrderAndDropsSource()
    {
        Track t = Track::fromJson(parse("{\"id\":-5,\"title\":\"T\",\"artist_name\":\"A\",\"audio_url\":\"/a.mp3\",\"source\":\"netease\","
                                        "\"duration_sec\":61,\"netease_id\":4,\"play_count\":9}"));
        // The comparison is byte for byte, so it pins the key order as well as the values. Unset
        // optionals are written as null instead of being left out, the count that was not given
        // appears as 0, and source does not appear although the input had one.
        const QByteArray json = Json::write(t.toJson());
        QCOMPARE(json, QByteArray("{\"id\":-5,\"title\":\"T\",\"artist_name\":\"A\",\"audio_url\":\"/a.mp3\",\"cover_url\":null,"
                                  "\"duration_sec\":61,\"album_title\":null,\"album_id\":null,\"bpm\":null,\"bpm_estimate\":null,"
                                  "\"eco_audio_url\":null,\"is_ai_generated\":null,\"moderation_status\":null,\"moderation_risk\":null,"
                                  "\"moderation_tags\":null,\"play_count\":9,\"download_count\":0,\"netease_id\":4,\"external_id\":null}"));
        // Reading the output back also proves that the nulls written for unset optionals are
        // accepted as input.
        const Track back = Track::fromJson(parse(json));
        QVERIFY(!back.source);
        QCOMPARE(back.id, t.id);
        QCOMPARE(back.title, t.title);
        QCOMPARE(back.neteaseId, t.neteaseId);
        QCOMPARE(back.playCount, t.playCount);
    }

    void albumChannelNowPlaying_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("fails");
        QTest::newRow("album ok") << "album" << QByteArray("{\"id\":1,\"title\":\"T\",\"owner_username\":\"o\",\"track_count\":4.7}") << false;
        QTest::newRow("album no count") << "album" << QByteArray("{\"id\":1,\"title\":\"T\",\"owner_username\":\"o\"}") << false;
        QTest::newRow("album no owner") << "album" << QByteArray("{\"id\":1,\"title\":\"T\"}") << true;
        // Album ids must be JSON integers: 1.0 is refused, although a track accepts 7.9 as its id.
        // The channel rows below hold the same rule, whereas track_count may be a real and is
        // truncated.
        QTest::newRow("album real id") << "album" << QByteArray("{\"id\":1.0,\"title\":\"T\",\"owner_username\":\"o\"}") << true;
        QTest::newRow("channel ok") << "channel" << QByteArray("{\"id\":3,\"slug\":\"s\",\"name\":\"n\",\"genre\":null}") << false;
        QTest::newRow("channel real id") << "channel" << QByteArray("{\"id\":3.0,\"slug\":\"s\",\"name\":\"n\"}") << true;
        // A null genre is accepted in the "channel ok" row, but a value of the wrong type is an
        // error and is not read as unset.
        QTest::newRow("channel bad genre") << "channel" << QByteArray("{\"id\":3,\"slug\":\"s\",\"name\":\"n\",\"genre\":1}") << true;
        QTest::newRow("now playing ok") << "now" << QByteArray("{\"channel\":{\"id\":3,\"slug\":\"s\",\"name\":\"n\"},\"track\":{\"id\":9}}") << false;
        QTest::newRow("now playing no track") << "now" << QByteArray("{\"channel\":{\"id\":3,\"slug\":\"s\",\"name\":\"n\"}}") << true;
        QTest::newRow("now playing list") << "now" << QByteArray("{\"channel\":[],\"track\":{}}") << true;
    }

    void albumChannelNowPlaying()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, json);
        QFETCH(bool, fails);
        // One lambda serves both outcomes. In the failing rows fromJson has to throw before a
        // QCOMPARE is reached; QCOMPARE returns from the lambda only, not from the test function.
        auto convert = [&]() {
            const JsonMap map = parse(json);
            if (kind == "album") {
                const Album a = Album::fromJson(map);
                // Of the passing album rows, one gives 4.7 and expects 4, and the other has no
                // count and expects 0.
                QCOMPARE(a.trackCount, map.contains(QStringLiteral("track_count")) ? 4 : 0);
            } else if (kind == "channel") {
                QCOMPARE(Channel::fromJson(map).id, 3);
            } else {
                const NowPlaying n = NowPlaying::fromJson(map);
                QCOMPARE(n.track.id, 9);
                QCOMPARE(n.channel.slug, QStringLiteral("s"));
            }
        };
        if (fails)
            QVERIFY_THROWS_EXCEPTION(TypeError, convert());
        else
            convert();
    }

    void absoluteMediaUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("none");
        QTest::addColumn<QString>("expected");
        // The none flag is needed because the column holds a plain QString, which cannot express
        // an unset optional. Both an unset and an empty URL must give an empty result.
        QTest::newRow("none") << QString() << true << "";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("https kept") << "https://cdn.x/a.png" << false << "https://cdn.x/a.png";
        QTest::newRow("http kept") << "http://cdn.x/a.png" << false << "http://cdn.x/a.png";
        QTest::newRow("relative") << "/media/a.png" << false << "https://api.example.com/media/a.png";
        // The path is appended to the base as it stands, so without a leading slash it runs into
        // the host name.
        QTest::newRow("no separator added") << "media/a.png" << false << "https://api.example.commedia/a.png";
    }

    void absoluteMediaUrls()
    {
        QFETCH(QString, url);
        QFETCH(bool, none);
        QFETCH(QString, expected);
        // The base ends in a slash on purpose: the "relative" row expects a single slash between
        // host and path, so the trailing one has to be dropped.
        ApiClient api(QStringLiteral("https://api.example.com/"));
        QCOMPARE(abs(api, none ? std::nullopt : std::optional<QString>(url)), expected);
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(ModelsTest)
#include "test_models.moc"
