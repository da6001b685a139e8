/*
 * Checks what the bridge pushes to the host as the players change. Each test sets up the players
 * and fake server replies, binds the bridge and moves the manual clock, then reads the calls
 * recorded at the host's end. A change is pushed after 80 ms as a full map; a one-second tick,
 * sent 250 ms later, carries a moved position alone. Lyrics come over the fake network, so those
 * tests also let the event loop run until a reply is in. Most counts of sent messages depend on
 * the exact sum of the clock steps before them.
 */
#include "bridge_test_rig.h"
#include "bridge/cloud_lyric_line.h"
#include "bridge/now_playing_map.h"
#include "domain/api/lyrics_service.h"

#include <QJsonArray>
#include <QtTest>

namespace {
using QueueTracks::track;
using QueueTracks::tracks;

const QString kLyricsPath = QStringLiteral("/api/tracks/%1/lyrics");

QJsonObject lyricsDoc(const QJsonArray &lines) { return QJsonObject{{"lines", lines}}; }

// A QVariantMap gives its keys sorted, so expected lists must be written in alphabetical order.
QStringList keysOf(const QVariantMap &map) { return map.keys(); }
} // namespace

// The now-playing pushes to the host and the cloud lyric line.
class MacosBridgeTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BridgeRig> rig;

    // Counts the lyric requests that reached the fake server for one track; a lookup answered from
    // the cache does not show here.
    int lyricRequests(qint64 id) const { return rig->cloud.server->count("GET", kLyricsPath.arg(id)); }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<BridgeRig>();
        QVERIFY(rig->cloud.started);
    }
    void cleanup() { rig.reset(); }

    void nothingCurrentClearsOnce()
    {
        rig->bind();
        QVERIFY(rig->bridge->bound());
        // One millisecond short of the 80 ms delay, so nothing may have gone out; the next step
        // completes it.
        rig->advance(79);
        QVERIFY(rig->sent.isEmpty());
        rig->advance(1);
        QCOMPARE(rig->methods(), QStringList{"clearNowPlaying"});
        rig->advance(5000); // the ticker finds nothing new to say
        QCOMPARE(rig->methods(), QStringList{"clearNowPlaying"});
    }

    void cloudTrackSendsAFullMapThenOneProgressMapASecond()
    {
        QList<Track> queue = tracks({1, 2, 3});
        // Only the middle track gets a cover and an artist, so the map below must describe the
        // current track and not the first.
        queue[1].coverUrl = QStringLiteral("/media/c.jpg");
        queue[1].artistName = QStringLiteral("Ada");
        rig->playCloud(queue, 1);
        rig->bind();
        rig->advance(80);
        QCOMPARE(rig->methods(), QStringList{"updateNowPlaying"});
        const QVariantMap map = rig->lastMap();
        // The exact key set of a cloud push. It has no sampleRate, which the map of a local item
        // does carry.
        QCOMPARE(keysOf(map), (QStringList{"album", "artist", "artworkUrl", "durationMs", "hiRes", "lyricLine", "playing", "positionMs",
                                           "progressOnly", "queue", "queueIndex", "title", "volume"}));
        QCOMPARE(map["progressOnly"].toBool(), false);
        QCOMPARE(map["title"].toString(), "Track 2");
        QCOMPARE(map["artist"].toString(), "Ada");
        QCOMPARE(map["album"].toString(), "Mix"); // no album title: the queue's label
        QCOMPARE(map["durationMs"].toLongLong(), 180000);
        QCOMPARE(map["positionMs"].toLongLong(), 0);
        QCOMPARE(map["playing"].toBool(), true);
        QCOMPARE(map["volume"].toDouble(), 0.85);
        // A relative cover path gets the server's base address in front.
        QCOMPARE(map["artworkUrl"].toString(), rig->cloud.base() + "/media/c.jpg");
        QCOMPARE(map["lyricLine"].toString(), "");
        QCOMPARE(map["queueIndex"].toLongLong(), 1);
        QCOMPARE(map["hiRes"].toBool(), false);
        const QVariantList entries = map["queue"].toList();
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].toMap(), (QVariantMap{{"title", "Track 1"}, {"artist", "Unknown"}, {"active", false}}));
        QCOMPARE(entries[1].toMap(), (QVariantMap{{"title", "Track 2"}, {"artist", "Ada"}, {"active", true}}));
        QCOMPARE(entries[2].toMap()["active"].toBool(), false);

        // The 1 s tick (250 ms debounce) moves the position only.
        rig->cloud.engine->setPosition(1000);
        // 80 + 1170 = 1250 ms since binding: the tick at 1000 plus its 250 ms.
        rig->advance(1170); // to 1.25 s
        QCOMPARE(rig->sent.size(), 2);
        // The clock stands at 2.25, 3.25 and 4.25 s after each round, just when that second's
        // message is due. With one full map and one progress map already sent, the total is second
        // + 1: 3, 4, then 5.
        for (int second = 2; second <= 4; ++second) {
            rig->cloud.engine->setPosition(second * 1000);
            rig->advance(1000);
            QCOMPARE(rig->sent.size(), second + 1);
            QCOMPARE(rig->lastMap()["progressOnly"].toBool(), true);
            QCOMPARE(rig->lastMap()["positionMs"].toLongLong(), second * 1000);
        }
        // Nothing moved: nothing is sent.
        rig->advance(2000);
        QCOMPARE(rig->sent.size(), 5);

        // Pausing sends a full map 80 ms after the player's change.
        QVERIFY(!rig->cloud.finish(rig->cloud.player->toggle()).error);
        rig->advance(80);
        QCOMPARE(rig->sent.size(), 6);
        // A change of the playing state is no mere progress, so the whole map goes out again.
        QCOMPARE(rig->lastMap()["progressOnly"].toBool(), false);
        QCOMPARE(rig->lastMap()["playing"].toBool(), false);
        QCOMPARE(rig->methods().count("clearNowPlaying"), 0);
    }

    // A channel plays without a queue, yet the host gets a list of one, the playing track marked
    // active at index 0. The album falls back to the channel's name, and the absolute cover
    // address is passed on as it is.
    void channelWithAnEmptyQueueSendsItsTrackAlone()
    {
        FakeBackend &server = *rig->cloud.server;
        const QJsonObject now{{"channel", QJsonObject{{"id", 1}, {"slug", "chill"}, {"name", "Chill Waves"}}},
                              {"track", QJsonObject{{"id", 7}, {"title", "Drift"}, {"artist_name", "Ola"},
                                                    {"cover_url", "https://img.example/d.jpg"}, {"audio_url", "/media/audio/7.mp3"},
                                                    {"duration_sec", 120}}}};
        server.on("GET", "/api/channels/chill/now", FakeResponse::json(now));
        QVERIFY(!rig->cloud.finish(rig->cloud.player->startChannel("chill")).error);
        // Guards the premise: with a filled queue the test would prove nothing.
        QVERIFY(rig->cloud.player->queue().isEmpty());
        rig->bind();
        rig->advance(80);
        const QVariantMap map = rig->lastMap();
        QCOMPARE(map["album"].toString(), "Chill Waves");
        QCOMPARE(map["artworkUrl"].toString(), "https://img.example/d.jpg");
        QCOMPARE(map["queue"].toList(), (QVariantList{QVariantMap{{"title", "Drift"}, {"artist", "Ola"}, {"active", true}}}));
        QCOMPARE(map["queueIndex"].toLongLong(), 0);
    }

    // An invalid QVariant stands for "no value" in both columns. An empty cover must give no
    // address at all, not the bare base address.
    void artworkUrlRule_data()
    {
        QTest::addColumn<QVariant>("cover");
        QTest::addColumn<QVariant>("sent");
        QTest::newRow("relative path") << QVariant("/media/c.jpg") << QVariant("http://api.test/media/c.jpg");
        QTest::newRow("web URL unchanged") << QVariant("https://cdn.test/c.jpg") << QVariant("https://cdn.test/c.jpg");
        QTest::newRow("empty") << QVariant("") << QVariant();
        QTest::newRow("none") << QVariant() << QVariant();
    }
    void artworkUrlRule()
    {
        QFETCH(QVariant, cover);
        QFETCH(QVariant, sent);
        const std::optional<QString> coverUrl = cover.isValid() ? std::optional<QString>(cover.toString()) : std::nullopt;
        const std::optional<QString> url = NowPlayingMap::artworkUrl("http://api.test", coverUrl);
        QCOMPARE(url ? QVariant(*url) : QVariant(), sent);
    }

    // High resolution starts at 96000 Hz, inclusive. The output's rate decides when it is
    // reported, and the track's own rate counts only without it. The sampleRate sent is the
    // output's alone, so a 96000 Hz track with no reported output is hiRes with a null rate.
    void localItemWinsOverTheCloudTrack_data()
    {
        QTest::addColumn<int>("outputRate"); // 0: not reported
        QTest::addColumn<int>("trackRate");  // 0: unknown
        QTest::addColumn<bool>("hiRes");
        QTest::addColumn<QVariant>("sampleRate");
        QTest::newRow("nothing reported") << 0 << 0 << false << QVariant();
        QTest::newRow("track 96000, no output rate") << 0 << 96000 << true << QVariant();
        QTest::newRow("track 95999") << 0 << 95999 << false << QVariant();
        QTest::newRow("output 96000") << 96000 << 44100 << true << QVariant(qint64(96000));
        // The output runs at 48000 Hz, so even a 192000 Hz track is not sent as hiRes.
        QTest::newRow("output rate decides") << 48000 << 192000 << false << QVariant(qint64(48000));
    }
    void localItemWinsOverTheCloudTrack()
    {
        QFETCH(int, outputRate);
        QFETCH(int, trackRate);
        QFETCH(bool, hiRes);
        QFETCH(QVariant, sampleRate);
        QList<Track> queue = tracks({1});
        queue[0].coverUrl = QStringLiteral("/media/c.jpg");
        // The cloud track is started first and kept loaded, so both players hold an item and the
        // bridge has to choose.
        rig->playCloud(queue);
        rig->playLocal({"/music/Ada - Song.flac", "/music/b.flac"});
        ScriptedEngine *engine = rig->localEngine();
        // A rate of 0 sends no signal at all, which is how the "not reported" rows come about.
        if (outputRate)
            Q_EMIT engine->audioParamsChanged({{"samplerate", outputRate}, {"channels", 2}});
        if (trackRate) {
            LocalMediaTrackSelection selection;
            selection.audio = LocalMediaTrack{LocalMediaTrack::Kind::audio, "1", {{"demux-samplerate", trackRate}}};
            Q_EMIT engine->trackChanged(selection);
        }
        rig->bind();
        rig->advance(80);
        // Moves only the player that should be ignored, across three ticks; had the bridge
        // followed it, progress maps would show up.
        rig->cloud.engine->setPosition(3000);
        rig->advance(3000);
        QCOMPARE(rig->methods(), QStringList{"updateNowPlaying"}); // the cloud's moving position is not told
        const QVariantMap map = rig->lastMap();
        // Both come from the file name: "Ada - Song.flac" splits into artist and title, while
        // "b.flac" has no separator and keeps an empty artist.
        QCOMPARE(map["title"].toString(), "Song");
        QCOMPARE(map["artist"].toString(), "Ada");
        QCOMPARE(map["album"].toString(), "");
        // The key must be present with a null value; the cloud track's cover must not leak in.
        QVERIFY(map.contains("artworkUrl") && !map["artworkUrl"].isValid());
        QCOMPARE(map["lyricLine"].toString(), "");
        QCOMPARE(map["queueIndex"].toLongLong(), 0);
        QCOMPARE(map["queue"].toList().size(), 2);
        QCOMPARE(map["queue"].toList()[1].toMap(), (QVariantMap{{"title", "b"}, {"artist", ""}, {"active", false}}));
        QCOMPARE(map["hiRes"].toBool(), hiRes);
        QVERIFY(map.contains("sampleRate"));
        QCOMPARE(map["sampleRate"], sampleRate);
        // While a local item is in front, no lyrics are fetched for the cloud track behind it.
        QCOMPARE(lyricRequests(1), 0);
    }

    // The lines start at 1000, 5000 and 8000 ms. A line holds from its start, inclusive, until the
    // next one starts.
    void lyricLineAtPosition_data()
    {
        QTest::addColumn<qint64>("positionMs");
        QTest::addColumn<QString>("line");
        QTest::newRow("before the first line") << qint64(500) << "";
        QTest::newRow("just before the second") << qint64(4900) << "First";
        QTest::newRow("second: original") << qint64(5000) << "Second";
        QTest::newRow("third: neither key") << qint64(9000) << "";
    }
    void lyricLineAtPosition()
    {
        QFETCH(qint64, positionMs);
        QFETCH(QString, line);
        JsonList lines;
        // "text" wins over "original" and is trimmed, so this line reads "First" and not "Erst".
        lines.append(JsonMap{{QStringLiteral("start_ms"), 1000}, {QStringLiteral("text"), QStringLiteral("  First ")},
                             {QStringLiteral("original"), QStringLiteral("Erst")}});
        lines.append(JsonMap{{QStringLiteral("start_ms"), 5000}, {QStringLiteral("original"), QStringLiteral("Second")}});
        // Has a start but no words: from 8000 ms on the result is empty and does not stay at
        // "Second".
        lines.append(JsonMap{{QStringLiteral("start_ms"), 8000}});
        QCOMPARE(CloudLyricLine::lineAt(lines, positionMs), line);
    }

    void lyricsArriveInTheBackgroundAndFollowThePosition()
    {
        rig->cloud.server->on("GET", kLyricsPath.arg(2),
                              FakeResponse::json(lyricsDoc({QJsonObject{{"start_ms", 0}, {"text", "First"}},
                                                            QJsonObject{{"start_ms", 5000}, {"original", "Second"}}})));
        rig->playCloud(tracks({2}));
        // 100 ms before the second line, so one small move later crosses the boundary.
        rig->cloud.engine->setPosition(4900);
        rig->bind();
        rig->advance(80);
        // The first push goes out before the lyrics are there and does not wait for them.
        QCOMPARE(rig->sent.size(), 1);
        // Waits in real time: the reply comes through the event loop, while the manual clock
        // stands still.
        QTRY_VERIFY_WITH_TIMEOUT(!rig->bridge->lyrics().lines().isEmpty(), 3000);
        rig->advance(80); // the lines ask for a push at once
        QCOMPARE(rig->sent.size(), 2);
        QCOMPARE(rig->lastMap()["lyricLine"].toString(), "First");
        QCOMPARE(rig->lastMap()["progressOnly"].toBool(), false);
        QCOMPARE(rig->sent[1].arguments.toMap()["lyricLine"].toString(), "First");
        const auto request = rig->cloud.server->requests("GET", kLyricsPath.arg(2)).value(0);
        QCOMPARE(request.queryValue("lang"), "auto");
        QCOMPARE(request.queryValue("ui_lang"), "zh");

        rig->cloud.engine->setPosition(5000);
        // 80 + 80 + 1100 = 1260 ms since binding, just past the 1250 ms at which the tick's
        // message goes out.
        rig->advance(1100); // the tick at 1 s, sent at 1.25 s
        QCOMPARE(rig->lastMap()["lyricLine"].toString(), "Second");
        QCOMPARE(rig->lastMap()["progressOnly"].toBool(), false); // a new line is a full map
        // The change of line is worked out from the lines already held, without asking the server
        // again.
        QCOMPARE(lyricRequests(2), 1);
    }

    void cachedLyricsNeedNoRequest()
    {
        JsonList lines;
        lines.append(JsonMap{{QStringLiteral("start_ms"), 0}, {QStringLiteral("text"), QStringLiteral("Cached")}});
        // Must be stored under the same track and languages the bridge asks with, "auto" and "zh",
        // and before binding, or the lookup would miss it.
        LyricsService::writeCache(2, "auto", "zh", JsonMap{{QStringLiteral("lines"), lines}});
        rig->playCloud(tracks({2}));
        rig->bind();
        rig->advance(80);
        // The cached line is already in the first push, with no second one needed as for lyrics
        // from the network.
        QCOMPARE(rig->lastMap()["lyricLine"].toString(), "Cached");
        rig->advance(3000);
        QCOMPARE(lyricRequests(2), 0);
    }

    void aTrackWithoutLyricsIsLookedUpOnce()
    {
        // Two ways to have no lyrics: track 1 answers with an empty list, track 2 with a 404.
        rig->cloud.server->on("GET", kLyricsPath.arg(1), FakeResponse::json(lyricsDoc({})));
        rig->cloud.server->on("GET", kLyricsPath.arg(2), FakeResponse::json(QJsonObject{{"detail", "No lyrics"}}, 404));
        rig->playCloud(tracks({1, 2}));
        rig->bind();
        rig->advance(80);
        QTRY_COMPARE_WITH_TIMEOUT(lyricRequests(1), 1, 3000);
        // The request reaches the server before its answer is handled, so the end of the lookup is
        // awaited too; otherwise the loop below could see the first lookup still running.
        QTRY_VERIFY_WITH_TIMEOUT(!rig->bridge->lyrics().lookupRunning(), 3000);
        for (int second = 1; second <= 5; ++second) {
            rig->cloud.engine->setPosition(second * 1000);
            rig->advance(1000);
            QVERIFY(!rig->bridge->lyrics().lookupRunning()); // no second lookup started
        }
        QCOMPARE(lyricRequests(1), 1);
        // By 5080 ms the full map and the ticks due at 1.25, 2.25, 3.25 and 4.25 s are out, which
        // makes five. They show that the bridge kept working while it started no new lookup.
        QVERIFY(rig->sent.size() >= 5);
        QCOMPARE(rig->lastMap()["lyricLine"].toString(), "");

        // A failed lookup is not repeated either; a new track is looked up.
        QVERIFY(!rig->cloud.finish(rig->cloud.player->skip()).error);
        rig->advance(80);
        QTRY_COMPARE_WITH_TIMEOUT(lyricRequests(2), 1, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!rig->bridge->lyrics().lookupRunning(), 3000);
        for (int second = 1; second <= 4; ++second) {
            rig->advance(1000);
            QVERIFY(!rig->bridge->lyrics().lookupRunning());
        }
        QCOMPARE(lyricRequests(2), 1);
        // Moving on did not bring back a request for track 1 either.
        QCOMPARE(lyricRequests(1), 1);
        QCOMPARE(rig->lastMap()["title"].toString(), "Track 2");
    }

    void aSlowLyricsReplyDoesNotHoldBackThePush()
    {
        FakeResponse hang;
        // The server takes the request but never answers, so the lookup stays open for the rest of
        // the test.
        hang.hang = true;
        rig->cloud.server->on("GET", kLyricsPath.arg(1), hang);
        rig->playCloud(tracks({1}));
        rig->bind();
        rig->advance(80);
        QCOMPARE(rig->methods(), QStringList{"updateNowPlaying"});
        QCOMPARE(rig->lastMap()["progressOnly"].toBool(), false);
        QVERIFY(rig->bridge->lyrics().lookupRunning());
        QTRY_COMPARE_WITH_TIMEOUT(lyricRequests(1), 1, 3000);
        rig->cloud.engine->setPosition(1000);
        // 80 + 1170 = 1250 ms, the moment the first tick's message is due.
        rig->advance(1170);
        QCOMPARE(rig->sent.size(), 2); // the ticks go on meanwhile
        // The tick found the lookup still open and did not start another beside it.
        QCOMPARE(lyricRequests(1), 1);
    }
};

QTEST_GUILESS_MAIN(MacosBridgeTest)
#include "test_macos_bridge.moc"
