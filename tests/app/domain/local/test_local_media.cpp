/*
 * Checks local media items, their track records and the display formatters as plain values, using
 * paths that need not exist. Most tests come in pairs: the slot ending in _data fills a table, and
 * QtTest runs the slot of the same name once per row, with QFETCH reading the columns by name.
 * Items are built from a path or from JSON and then compared by field, by written text or by a
 * round trip. The tests share no state, so their order does not matter.
 */
#include "domain/local/local_file_access.h"
#include "domain/local/local_media_info.h"
#include "domain/local/local_media_item.h"
#include "platform/errors.h"
#include "platform/json.h"

#include <QtTest>

namespace {
JsonMap parse(const QByteArray &text)
{
    auto value = Json::parse(text);
    // Q_ASSERT disappears in release builds, so callers must pass text that is a valid JSON map;
    // only the members inside it may have a wrong type.
    Q_ASSERT(value && value->isMap());
    return value->toMap();
}

// Gives an absent value a visible word, so a plain QString column can expect "no value" and still
// tell it apart from an empty string.
QString show(const std::optional<QString> &v) { return v ? *v : QStringLiteral("<none>"); }
} // namespace

class LocalMediaTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extensionSets()
    {
        // The four sizes add up to 51 + 62 + 8 + 10 = 131, the size of the union below, so no
        // extension may sit in two sets. Adding one means changing both its own count and the
        // total.
        QCOMPARE(localAudioExts().size(), 51);
        QCOMPARE(localVideoExts().size(), 62);
        QCOMPARE(localPlaylistExts().size(), 8);
        QCOMPARE(localSubtitleExts().size(), 10);
        QSet<QString> all = kLocalAllMediaExts();
        QCOMPARE(all.size(), 131);
        all.clear(); // a fresh set each call
        QCOMPARE(kLocalAllMediaExts().size(), 131);
        QVERIFY(localVideoExts().contains("dvr-ms"));
    }

    void fromPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<bool>("video");
        QTest::addColumn<bool>("network");
        QTest::newRow("artist - song") << "/music/Artist - Song.flac" << "Song" << "Artist" << false << false;
        QTest::newRow("one extension lost") << "/music/Intro. Part 2.mp3" << "Intro. Part 2" << "<none>" << false << false;
        // A hyphen splits artist from title only with blanks around it, so hyphenated names stay
        // whole.
        QTest::newRow("dash needs blanks") << "/music/A-B.mp3" << "A-B" << "<none>" << false << false;
        QTest::newRow("en and em dash") << "/m/A \u2013 B \u2014 C.ogg" << "B - C" << "A" << false << false;
        QTest::newRow("local video") << "/v/clip.MKV" << "clip" << "<none>" << true << false;
        // A leading dot starts the name, not an extension, so nothing is cut off.
        QTest::newRow("hidden file") << "/m/.hidden" << ".hidden" << "<none>" << false << false;
        QTest::newRow("url audio") << "https://cdn.example.com/x/song.mp3" << "song" << "<none>" << false << true;
        // A network address without an extension counts as video, while the extensionless local
        // file above does not.
        QTest::newRow("url live") << "https://cdn.example.com/live" << "live" << "<none>" << true << true;
        // With nothing after the last slash there is no name to take, so the whole address becomes
        // the title.
        QTest::newRow("url slash") << "https://cdn.example.com/x/" << "https://cdn.example.com/x/" << "<none>" << true << true;
        // The query is dropped and the percent codes are decoded before the split: "My Band -
        // Tune.ogg" then gives artist and title like a local file.
        QTest::newRow("url encoded") << "http://h/My%20Band%20-%20Tune.ogg?x=1" << "Tune" << "My Band" << false << true;
    }

    void fromPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QFETCH(QString, artist);
        QFETCH(bool, video);
        QFETCH(bool, network);
        const LocalMediaItem item = LocalMediaItem::fromPath(path, QStringLiteral("/music"));
        QCOMPARE(item.title, title);
        QCOMPARE(show(item.artist), artist);
        QCOMPARE(item.isVideo, video);
        QCOMPARE(item.isNetwork(), network);
        QVERIFY(!item.durationMs);
        QCOMPARE(show(item.rootFolder), QStringLiteral("/music"));
    }

    void ext_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("ext");
        QTest::newRow("upper") << "/m/Song.MP3" << "mp3";
        // The query must be cut off first, or the extension would come out as "mkv?token=1".
        QTest::newRow("url with query") << "https://h/v/clip.MKV?token=1" << "mkv";
        QTest::newRow("none") << "/m/README" << "";
        QTest::newRow("url no segment") << "https://h" << "";
    }

    void ext()
    {
        QFETCH(QString, path);
        QFETCH(QString, ext);
        QCOMPARE(LocalMediaItem::fromPath(path).ext(), ext);
    }

    void json()
    {
        const LocalMediaItem minimal = LocalMediaItem::fromJson(parse("{\"path\":\"/v/a.mkv\"}"));
        // A title missing from JSON falls back to the file name with its extension, unlike
        // fromPath, which would give "a".
        QCOMPARE(minimal.title, QStringLiteral("a.mkv"));
        QVERIFY(minimal.isVideo);
        QVERIFY(!minimal.isNetwork());
        QVERIFY(!minimal.artist);
        QVERIFY(!minimal.durationMs);

        LocalMediaItem item = LocalMediaItem::fromPath("/m/A - B.flac").copyWith(61500);
        // Compared byte for byte, so the order of the keys counts, and absent values are written
        // as null instead of being left out.
        QCOMPARE(Json::write(item.toJson()),
                 QByteArray("{\"path\":\"/m/A - B.flac\",\"title\":\"B\",\"artist\":\"A\",\"duration_ms\":61500,\"is_video\":false,"
                            "\"root_folder\":null,\"is_network\":false}"));
        QCOMPARE(LocalMediaItem::fromJson(item.toJson()), item);
        QVERIFY(LocalMediaItem::fromPath("/m/x.flac").toJson().value("duration_ms").isNull());
        // A fractional duration is cut, not rounded: 1234.9 gives 1234.
        QCOMPARE(*LocalMediaItem::fromJson(parse("{\"path\":\"/a.mp3\",\"duration_ms\":1234.9}")).durationMs, 1234);

        // An absent argument means "keep the old value", so passing nullopt does not clear the
        // duration.
        const LocalMediaItem copy = item.copyWith(std::nullopt, true);
        QCOMPARE(*copy.durationMs, 61500);
        QVERIFY(copy.isVideo);
        QCOMPARE(copy.title, item.title);
    }

    // Apart from the path, members may be missing, but one that is present with the wrong type
    // throws. Nothing is converted: the text "5" is no duration and the number 1 is no bool.
    void jsonTypeErrors_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no path") << QByteArray("{\"title\":\"x\"}");
        QTest::newRow("path number") << QByteArray("{\"path\":3}");
        QTest::newRow("title list") << QByteArray("{\"path\":\"/a\",\"title\":[]}");
        QTest::newRow("duration text") << QByteArray("{\"path\":\"/a\",\"duration_ms\":\"5\"}");
        QTest::newRow("video text") << QByteArray("{\"path\":\"/a\",\"is_video\":\"yes\"}");
        QTest::newRow("network number") << QByteArray("{\"path\":\"/a\",\"is_network\":1}");
    }

    void jsonTypeErrors()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(TypeError, LocalMediaItem::fromJson(parse(json)));
    }

    void playableUri_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("playable");
        // Addresses are trimmed and their scheme is compared without regard to case; the file path
        // with a trailing blank below gets no such trimming.
        QTest::newRow("rtsp upper, blanks") << "  RTSP://cam.local/stream  " << true;
        QTest::newRow("mp3 upper") << "/m/a.MP3" << true;
        QTest::newRow("mp3 trailing blank") << "/m/a.MP3 " << false;
        QTest::newRow("lrc") << "/m/a.lrc" << true;
        QTest::newRow("txt") << "/m/a.txt" << false;
        QTest::newRow("https") << "https://x/y" << true;
        QTest::newRow("hidden") << "/m/.mp3" << false;
    }

    void playableUri()
    {
        QFETCH(QString, text);
        QFETCH(bool, playable);
        QCOMPARE(isPlayableUri(text), playable);
    }

    void activeTracks()
    {
        using Kind = LocalMediaTrack::Kind;
        LocalMediaInfo info;
        QVERIFY(!info.activeVideo());
        QVERIFY(!info.activeSubtitle());
        const LocalMediaTrack real{Kind::video, "1", {{"codec", "h264"}}};
        info.tracks.video.append(real);
        // Even with "no track" selected, the video lookup still returns the real track from the
        // list.
        info.track.video = LocalMediaTrack::noTrack(Kind::video);
        QCOMPARE(info.activeVideo()->id, QStringLiteral("1"));
        QCOMPARE(info.activeVideo()->codec(), QStringLiteral("h264"));
        // The selection carries only the id; the lookup matches it against the list and returns
        // the fuller record, which is where the codec comes from.
        info.track.video = LocalMediaTrack{Kind::video, "1", {}};
        QCOMPARE(info.activeVideo()->codec(), QStringLiteral("h264")); // the list's record
        info.track.audio = LocalMediaTrack{Kind::audio, "7", {{"lang", "en"}}};
        QCOMPARE(info.activeAudio()->language(), QStringLiteral("en")); // not in the list: the selection itself
        QVERIFY(!info.activeSubtitle()); // "auto"
        info.tracks.subtitle.append(LocalMediaTrack{Kind::subtitle, "2", {{"title", "English"}}});
        info.track.subtitle = LocalMediaTrack{Kind::subtitle, "2", {}};
        QCOMPARE(info.activeSubtitle()->title(), QStringLiteral("English"));
    }

    void formatters()
    {
        const QString dash = QStringLiteral("\u2014");
        QCOMPARE(formatHz(std::nullopt), dash);
        QCOMPARE(formatHz(0), dash);
        QCOMPARE(formatHz(800), QStringLiteral("800 Hz"));
        QCOMPARE(formatHz(44100), QStringLiteral("44.1 kHz"));
        QCOMPARE(formatHz(48000), QStringLiteral("48 kHz"));
        QCOMPARE(formatAspect(16.0 / 9.0), QStringLiteral("1.778"));
        QCOMPARE(formatAspect(-1), dash);
        QCOMPARE(formatBitrate(1411200), QStringLiteral("1.41 Mb/s"));
        QCOMPARE(formatBitrate(320000), QStringLiteral("320 kb/s"));
        // The unit is chosen before rounding: 999999 is below one million, so it stays in kb/s and
        // 999.999 rounds up to 1000.
        QCOMPARE(formatBitrate(999999), QStringLiteral("1000 kb/s"));
        QCOMPARE(formatBitrate(900), QStringLiteral("900 b/s"));
        QCOMPARE(formatBitrate(std::nullopt), dash);
    }
};

QTEST_GUILESS_MAIN(LocalMediaTest)
#include "test_local_media.moc"
