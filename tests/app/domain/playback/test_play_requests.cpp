// The cloud player's backend requests against the fake backend.
#include "domain/api/api_client.h"
#include "domain/playback/play_requests.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "platform/errors.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QtTest>

namespace {
// Builds the reply body used by both channel tests. The channel part stays the same and only the
// track id varies, so a parsed id of 8 or 9 shows which scripted reply the value was read from.
QJsonObject nowPlaying(int trackId)
{
    return QJsonObject{{"channel", QJsonObject{{"id", 1}, {"slug", "chill"}, {"name", "Chill Waves"}}},
                       {"track", QJsonObject{{"id", trackId}, {"title", "T"}, {"audio_url", "/media/audio/1.mp3"}}}};
}
} // namespace

// Every test slot runs between init() and cleanup(), so no route or recorded request carries over.
// A test scripts a route on the server, runs one request task to its end through finish(), then
// checks the parsed outcome and, where the wire form matters, the request the server recorded.
class PlayRequestsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;

    // The task is taken by value and moved on, since a coroutine task has a single owner. It runs
    // on this test's own clock, so init() must have created one first.
    template<typename T>
    TaskOutcome<T> finish(QCoro::Task<T> task)
    {
        return finishOnClock(std::move(task), *clock);
    }

private Q_SLOTS:
    // The order matters: the client takes its base URL from the server, so the server has to be
    // started before the client is built.
    void init()
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
    }
    // Takes things down in the reverse order of init(), so the client is gone before the server it
    // points at, and the environment outlives them all.
    void cleanup()
    {
        api.reset();
        server.reset();
        clock.reset();
        env.reset();
    }

    // The slug holds a slash and a dot, and both must reach the path unescaped. The reply names
    // another slug, "chill", so the last check proves that the channel is read from the reply and
    // not copied from the argument.
    void channelNow()
    {
        server->on("GET", "/api/channels/*", FakeResponse::json(nowPlaying(8)));
        const auto outcome = finish(PlayRequests::channelNow(api.get(), "lo-fi/night.v2"));
        QVERIFY2(!outcome.error, qPrintable(errorText(outcome.error)));
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(server->requests().first().path, QString("/api/channels/lo-fi/night.v2/now"));
        QCOMPARE(outcome.value->track.id, qint64(8));
        QCOMPARE(outcome.value->channel.slug, QString("chill"));
    }

    // An empty array is valid JSON with a good status, so the failure can only come from the check
    // on the reply's shape.
    void channelReplyThatIsNoObjectFails()
    {
        server->on("GET", "/api/channels/chill/now", FakeResponse::json(QJsonArray{}));
        const auto outcome = finish(PlayRequests::channelNow(api.get(), "chill"));
        QCOMPARE(errorText(outcome.error), QString("TypeError: The channel's track is not an object"));
    }

    void channelStepSendsItsBody()
    {
        server->on("POST", "/api/play/action", FakeResponse::json(nowPlaying(9)));
        const auto outcome = finish(PlayRequests::channelStep(api.get(), "skip", 8, 1));
        QVERIFY(!outcome.error);
        QCOMPARE(outcome.value->track.id, qint64(9));
        // The body is compared as text, so the key order counts too. A QJsonObject would sort its
        // keys and put channel_id before track_id.
        QCOMPARE(QString::fromUtf8(server->requests("POST", "/api/play/action").first().body),
                 QString("{\"action\":\"skip\",\"track_id\":8,\"channel_id\":1}"));
    }

    // Even a 404 must end the task without an error, because a failed play report may not disturb
    // playback. The recorded bodies show that both reports were really sent.
    void reportIsBestEffort()
    {
        server->on("POST", "/api/play/action", FakeResponse::json(QJsonObject{{"detail", "gone"}}, 404));
        auto first = finish(PlayRequests::reportPlay(api.get(), 4, std::nullopt));
        QVERIFY(first.finished);
        QVERIFY(!first.error);
        auto second = finish(PlayRequests::reportPlay(api.get(), 4, qint64(0)));
        QVERIFY(second.finished);
        QVERIFY(!second.error);
        const QList<RecordedRequest> sent = server->requests("POST", "/api/play/action");
        QCOMPARE(sent.size(), 2);
        // No channel leaves the key out, while channel 0 is a real value and is sent. A plain test
        // for non-zero would merge the two cases.
        QCOMPARE(QString::fromUtf8(sent.at(0).body), QString("{\"action\":\"play\",\"track_id\":4}"));
        QCOMPARE(QString::fromUtf8(sent.at(1).body), QString("{\"action\":\"play\",\"track_id\":4,\"channel_id\":0}"));
    }

    void playlist_data()
    {
        // An empty error marks a reply that must succeed. The success branch of playlist() expects
        // the title "Wake" and two tracks, so a further good row has to match that.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        QTest::newRow("tracks") << QByteArray("{\"title\":\"Wake\",\"tracks\":[{\"id\":1},{\"id\":2}]}") << QString();
        QTest::newRow("no object") << QByteArray("[]") << QString("TypeError: The playlist is not an object");
        QTest::newRow("tracks no list") << QByteArray("{\"tracks\":{}}") << QString("TypeError: tracks: expected a list");
        QTest::newRow("track no map") << QByteArray("{\"tracks\":[1]}") << QString("TypeError: tracks: expected a map");
        // An empty list and a missing key end in the same message, unlike a tracks value of the
        // wrong type, which is a TypeError.
        QTest::newRow("empty") << QByteArray("{\"tracks\":[]}") << QString("Playlist has no tracks");
        QTest::newRow("absent") << QByteArray("{\"title\":\"x\"}") << QString("Playlist has no tracks");
    }
    void playlist()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        server->on("GET", "/api/playlists/5", FakeResponse::text(reply, 200, "application/json"));
        const auto outcome = finish(PlayRequests::playlist(api.get(), 5));
        if (error.isEmpty()) {
            QVERIFY(!outcome.error);
            QCOMPARE(outcome.value->tracks.size(), 2);
            QCOMPARE(outcome.value->title, std::optional<QString>("Wake"));
        } else {
            QVERIFY(outcome.error);
            // Only the end of the message is compared, because the last two rows give it without
            // the error type that may stand in front.
            QVERIFY2(errorText(outcome.error).endsWith(error), qPrintable(errorText(outcome.error)));
        }
    }
};

QTEST_GUILESS_MAIN(PlayRequestsTest)
#include "test_play_requests.moc"
