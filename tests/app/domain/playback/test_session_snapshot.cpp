// The session snapshot map: its fixed key order, reading a received one with
// its checks, and the stored copy that start-up offers for resuming.
#include "domain/api/api_client.h"
#include "domain/playback/session_snapshot.h"
#include "platform/errors.h"
#include "queue_tracks.h"
#include "test_environment.h"

#include <QtTest>

namespace {
using QueueTracks::idsOf;
using QueueTracks::track;
using QueueTracks::tracks;

const QString kBase = QStringLiteral("http://127.0.0.1:8765");

// For fixtures only: the parse result is used without a check, so the text has to be valid JSON.
JsonMap parse(const char *text) { return Json::parse(QByteArray(text))->toMap(); }

// Channel::queue() marks playback that comes from a queue and not from a real channel. In the
// built map this gives the mode "queue", null for the channel's slug and id, and the label as
// passed here.
NowPlaying queuePlaying(const Track &t, const QString &label)
{
    NowPlaying now;
    now.channel = Channel::queue(label);
    now.track = t;
    return now;
}
} // namespace

// Most tests fill a State, let build() turn it into a map, and check that map or what read() makes
// of it. The client is passed to the reading side, which checks received URLs with it. The
// environment holds the preferences behind store() and load(), and is made anew for each test.
class SessionSnapshotTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ApiClient> api;

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        api = std::make_unique<ApiClient>(kBase);
    }
    void cleanup()
    {
        api.reset();
        env.reset();
    }

    void queueModeMap()
    {
        Track a = track(1);
        // Only the first track gets a cover and an album, so one map shows these keys both with a
        // value and as null.
        a.coverUrl = QStringLiteral("/media/covers/1.png");
        a.albumId = 4;
        SessionSnapshot::State state;
        state.now = queuePlaying(track(2), "Evening");
        state.queue = {a, track(2)};
        state.queueIndex = 1;
        state.positionMs = 61234;
        state.playing = true;
        state.lyricsLang = QStringLiteral("ja");
        // Comparing the whole text fixes the key order and shows that unset fields are written as
        // null and not left out. The track_id of 2 comes from the playing track and agrees with
        // queue_index 1.
        QCOMPARE(QString::fromUtf8(Json::write(SessionSnapshot::build(state))),
                 QString("{\"mode\":\"queue\",\"track_id\":2,\"queue\":["
                         "{\"id\":1,\"title\":\"Track 1\",\"artist_name\":\"Unknown\",\"audio_url\":\"/media/audio/1.mp3\","
                         "\"cover_url\":\"/media/covers/1.png\",\"duration_sec\":180,\"eco_audio_url\":null,\"album_title\":null,"
                         "\"album_id\":4,\"bpm\":null},"
                         "{\"id\":2,\"title\":\"Track 2\",\"artist_name\":\"Unknown\",\"audio_url\":\"/media/audio/2.mp3\","
                         "\"cover_url\":null,\"duration_sec\":180,\"eco_audio_url\":null,\"album_title\":null,"
                         "\"album_id\":null,\"bpm\":null}],"
                         "\"queue_index\":1,\"position_ms\":61234,\"is_playing\":true,\"lyrics_lang\":\"ja\",\"lyrics_mode\":\"line\","
                         "\"channel_slug\":null,\"channel_id\":null,\"label\":\"Evening\"}"));
    }

    // The state has no queue, so the playing track becomes the only entry and the index of 5,
    // which would point past it, is written as 0.
    void channelModeMap()
    {
        SessionSnapshot::State state;
        state.now.channel.id = 7;
        state.now.channel.slug = QStringLiteral("chill");
        state.now.channel.name = QStringLiteral("Chill Waves");
        state.now.track = track(3);
        state.queueIndex = 5; // no queue: always 0
        const JsonMap map = SessionSnapshot::build(state);
        QCOMPARE(map.value("mode").toString(), QString("channel"));
        QCOMPARE(map.value("queue_index").toInteger(), 0);
        QCOMPARE(map.value("queue").toArray().size(), 1);
        QCOMPARE(map.value("channel_slug").toString(), QString("chill"));
        QCOMPARE(map.value("channel_id").toInteger(), 7);
        QCOMPARE(map.value("is_playing").toBool(), false);
        QVERIFY(map.value("lyrics_lang").isNull());
    }

    // The state goes through build() and read() and must come back the same. isPlaying is worth
    // checking here: it is false in the state, whereas read() takes a missing value as true, so
    // the map must carry it.
    void readsWhatItBuilds()
    {
        SessionSnapshot::State state;
        state.now = queuePlaying(track(12), "Mix");
        state.queue = tracks({11, 12, 13});
        state.queueIndex = 1;
        state.positionMs = 5000;
        const SessionSnapshot::Session s = SessionSnapshot::read(SessionSnapshot::build(state), *api);
        QVERIFY(!s.isChannel());
        QCOMPARE(idsOf(s.tracks), (QList<qint64>{11, 12, 13}));
        QCOMPARE(s.queueIndex, 1);
        QCOMPARE(s.positionMs, qint64(5000));
        QCOMPARE(s.isPlaying, false);
        QCOMPARE(s.label, std::optional<QString>("Mix"));
    }

    // A map without keys is readable and gives an empty queue session that counts as playing.
    // Missing values take defaults, while numbers out of range are pulled to a bound.
    void readDefaultsAndBounds()
    {
        SessionSnapshot::Session s = SessionSnapshot::read(parse("{}"), *api);
        QVERIFY(!s.isChannel());
        QVERIFY(s.tracks.isEmpty());
        QCOMPARE(s.isPlaying, true);
        QCOMPARE(s.positionMs, qint64(0));
        s = SessionSnapshot::read(parse("{\"position_ms\":-40,\"queue_index\":99999999999,\"mode\":\"channel\",\"channel_slug\":\"\"}"), *api);
        QCOMPARE(s.positionMs, qint64(0));
        // 99999999999 does not fit an int, so it ends at the largest one. Cutting off the upper
        // bits would give an unrelated index.
        QCOMPARE(s.queueIndex, std::numeric_limits<int>::max());
        QVERIFY(!s.isChannel()); // a channel needs its slug
        s = SessionSnapshot::read(parse("{\"mode\":\"channel\",\"channel_slug\":\"chill\"}"), *api);
        QVERIFY(s.isChannel());
    }

    // The first two rows fail because of their shape. The others are well-formed tracks that fail
    // because of a URL, and in the last one the audio path is acceptable, so the cover is what
    // gets it refused.
    void malformedQueueFails_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("queue not a list") << QByteArray("{\"queue\":{}}");
        QTest::newRow("entry not a map") << QByteArray("{\"queue\":[3]}");
        QTest::newRow("file URL") << QByteArray("{\"queue\":[{\"id\":1,\"title\":\"A\",\"audio_url\":\"file:///etc/passwd\"}]}");
        QTest::newRow("protocol-relative") << QByteArray("{\"queue\":[{\"id\":1,\"title\":\"A\",\"audio_url\":\"//evil.example/a.mp3\"}]}");
        QTest::newRow("space inside") << QByteArray("{\"queue\":[{\"id\":1,\"title\":\"A\",\"audio_url\":\"/media/a b.mp3\"}]}");
        QTest::newRow("cover elsewhere") << QByteArray("{\"queue\":[{\"id\":1,\"title\":\"A\",\"audio_url\":\"/a.mp3\",\"cover_url\":\"javascript:x\"}]}");
    }
    void malformedQueueFails()
    {
        QFETCH(QByteArray, json);
        bool failed = false;
        try {
            // Only an AppError counts as the expected refusal. Any other exception type leaves the
            // test slot and is not taken for one.
            SessionSnapshot::read(Json::parse(json)->toMap(), *api);
        } catch (const AppError &) {
            failed = true;
        }
        QVERIFY(failed);
    }

    // Full http and https URLs pass beside paths on the server, also on another host, since covers
    // and audio may be stored elsewhere. The check reports by throwing, so returning is the whole
    // proof.
    void webUrlsPass()
    {
        Track t = track(1);
        t.audioUrl = QStringLiteral("https://cdn.example.com/a.mp3");
        t.ecoAudioUrl = QStringLiteral("/media/eco/1.mp3");
        t.coverUrl = QStringLiteral("http://img.example.com/c.png");
        SessionSnapshot::checkReceivedTrack(t, *api); // no throw
    }

    // Loading and offering are separate questions. Nothing stored and unreadable text give
    // neither; an empty queue loads but has nothing to resume; one entry is enough for the offer,
    // even with just an id.
    void storedCopy()
    {
        QVERIFY(!SessionSnapshot::load());
        QVERIFY(!SessionSnapshot::offersResume());
        env->preferences().setString(SessionSnapshot::key(), "not json");
        QVERIFY(!SessionSnapshot::load());
        QVERIFY(!SessionSnapshot::offersResume());
        SessionSnapshot::store(parse("{\"mode\":\"queue\",\"queue\":[]}"));
        QVERIFY(SessionSnapshot::load());
        QVERIFY(!SessionSnapshot::offersResume());
        SessionSnapshot::store(parse("{\"mode\":\"queue\",\"queue\":[{\"id\":1}]}"));
        QVERIFY(SessionSnapshot::offersResume());
        // Uses the literal key and text, where the rest of the test goes through key(). A change
        // to either would cut off sessions that are already stored.
        QCOMPARE(env->preferences().getString("clm_session_v1"), std::optional<QString>("{\"mode\":\"queue\",\"queue\":[{\"id\":1}]}"));
    }
};

QTEST_GUILESS_MAIN(SessionSnapshotTest)
#include "test_session_snapshot.moc"
