/*
 * Drives the offline state from start to shutdown against a loopback backend, a real cache folder
 * and a manual clock. init() builds these pieces in the order they depend on each other, and
 * cleanup() takes them down in reverse. The tests cache, queue, play, remove or share tracks
 * through the state, then look at its status line, the entries and files of the cache, and the
 * requests the backend recorded. Network work finishes in real time, so it is awaited with
 * finish() or QTRY_COMPARE, while the pauses of the download worker pass when the clock is
 * advanced.
 */
#include "audio_bytes.h"
#include "domain/api/api_client.h"
#include "domain/mesh/mesh_network.h"
#include "domain/cache/smart_cache.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "platform/errors.h"
#include "platform/json.h"
#include "platform/platform_dirs.h"
#include "state/offline_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

namespace {
// Title and audio path are derived from the id, so a test can tell from a status line or a request
// which track was meant: id 3 gives "Song 3" and /audio/3.mp3.
Track track(qint64 id)
{
    Track t;
    t.id = id;
    t.title = QStringLiteral("Song %1").arg(id);
    t.artistName = QStringLiteral("Artist");
    t.audioUrl = QStringLiteral("/audio/%1.mp3").arg(id);
    t.durationSec = 200;
    return t;
}

// The same track as track(id) gives, in the backend's field names. The two must stay in step,
// because the favourites test mixes tracks from both.
QJsonObject trackJson(qint64 id)
{
    return QJsonObject{{"id", id}, {"title", QStringLiteral("Song %1").arg(id)}, {"artist_name", "Artist"},
                       {"audio_url", QStringLiteral("/audio/%1.mp3").arg(id)}, {"duration_sec", 200}};
}

// Runs a task to its end and returns its value. A timeout or an exception inside the task is
// thrown on to the caller, so a test cannot go on with a half-finished step.
template<typename T>
T finish(QCoro::Task<T> task, int realMs = 10000)
{
    TaskRunner<T> run(std::move(task));
    if (!run.wait(realMs))
        throw std::runtime_error("task did not finish");
    // The error is looked at first, because a task that threw has no value to read below.
    if (run.outcome().error)
        std::rethrow_exception(run.outcome().error);
    // Tasks of type void have nothing to return, so this branch is not compiled for them.
    if constexpr (!std::is_void_v<T>)
        return *run.outcome().value;
}

// A mesh whose pulls are scripted and whose calls are counted.
class ScriptedMesh : public MeshNetwork {
public:
    using MeshNetwork::MeshNetwork;
    int starts = 0;
    int stops = 0;
    int announces = 0;
    // Answers for the peer in pullTrack(). When left empty the pull yields nullopt, which the
    // state reports as "Pull failed".
    std::function<std::optional<CacheEntry>()> pull;

    // Counts the call and then does the real start, so a second switch-on can be told from the
    // first.
    QCoro::Task<> start() override
    {
        ++starts;
        co_await MeshNetwork::start();
    }
    QCoro::Task<> stop() override
    {
        ++stops;
        co_await MeshNetwork::stop();
    }
    // Counted but not passed on to the base class, so no announcement of the real mesh goes out.
    QCoro::Task<> announce() override
    {
        ++announces;
        co_return;
    }
    QCoro::Task<std::optional<CacheEntry>> pullTrack(MeshPeer, MeshTrackOffer) override
    {
        co_return pull ? pull() : std::nullopt;
    }
    // Sets the peer list directly, as if these devices had been heard nearby.
    void hear(QList<MeshPeer> peers) { setPeers(std::move(peers)); }
};
} // namespace

class OfflineStateTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    // Must exist before the state and outlive it, since the state's timers and time stamps come
    // from this clock.
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<OfflineState> state;
    QStringList statuses; // the status line at every notification
    // Not owned here: the factory sets it when the state asks for a mesh. It stays null in a test
    // that never switches the scripted mesh on.
    ScriptedMesh *scripted = nullptr;
    int meshesMade = 0;

    // Replaces the state while preferences, cache folder and client stay, which is how the tests
    // play a restart. The new state is not bootstrapped yet; a caller that needs the identity or
    // the budget has to run bootstrap() itself.
    void makeState()
    {
        state = std::make_unique<OfflineState>(api.get());
        statuses.clear();
        connect(state.get(), &Observable::changed, this, [this]() { statuses << state->status().value_or("<none>"); });
        state->setMeshFactory([this](SmartCache *cache, QString id, QString name, QObject *parent) {
            ++meshesMade;
            scripted = new ScriptedMesh(cache, id, name, parent);
            return scripted;
        });
    }

    // The JSON bodies of the download reports the backend has received so far.
    QList<QJsonObject> reports() const
    {
        QList<QJsonObject> out;
        for (const RecordedRequest &r : server->requests("POST", "/api/offline/downloads"))
            out << r.json().toObject();
        return out;
    }

    QString cacheRoot() const { return PlatformDirs::documents() + "/clm_cache"; }

    // Reads the hit count from the index file on disk, not from memory. It gives -1 while the file
    // cannot be opened or does not parse to a map, so a QTRY_COMPARE can keep asking until the
    // write is done.
    qint64 savedHits() const
    {
        QFile f(cacheRoot() + "/index.json");
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const auto doc = Json::parse(f.readAll());
        return doc && doc->isMap() ? doc->toMap().value("hits").toInteger() : -1;
    }

private Q_SLOTS:
    void init()
    {
        // Comes first, because the preferences and the documents folder used below belong to this
        // environment.
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        server->on("POST", "/api/offline/downloads", FakeResponse::json(QJsonObject{{"ok", true}}));
        // The star stands for the track id, so one route answers removals of different tracks.
        server->on("DELETE", "/api/offline/downloads/*", FakeResponse::json(QJsonObject{{"ok", true}}));
        // The file size gives the track away: track 1 has 4001 bytes, track 2 has 4002 and track
        // -5 has 3995. Id 3 is left out so that tests can set their own answer for it.
        for (int id : {1, 2, 4, -5})
            server->on("GET", QStringLiteral("/audio/%1.mp3").arg(id), FakeResponse::text(audioBytes(4000 + id), 200, "audio/mpeg"));
        // The base URL is known once the server has started, so the client is made after it.
        api = std::make_unique<ApiClient>(server->baseUrl());
        meshesMade = 0;
        scripted = nullptr;
        makeState();
        finish(state->bootstrap());
        // Drops whatever the bootstrap notified, so tests count from zero.
        statuses.clear();
    }

    void cleanup()
    {
        // The state holds a pointer to the client, and the client talks to the server, so they go
        // in this order.
        state.reset();
        api.reset();
        server.reset();
        // Objects released with deleteLater() wait for an event loop, which may not run again
        // here. Deleting them now happens while the clock and the environment still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        clock.reset();
        env.reset();
    }

    // ---- start ----

    void bootstrapSetsUpIdentityAndBudget()
    {
        QVERIFY(state->ready());
        const QUuid id(state->meshDeviceId());
        QVERIFY(!id.isNull());
        // The identity is a random UUID, and the next check makes sure the same text was saved.
        QCOMPARE(id.version(), QUuid::Random);
        QCOMPARE(env->preferences().getString("clm_mesh_device_id"), std::optional<QString>(state->meshDeviceId()));
        QCOMPARE(state->meshName(), QString("Calimora"));
        // The default budget is 2048 MB, or 2147483648 bytes. That is one more than a 32-bit int
        // can hold, hence the LL.
        QCOMPARE(state->smartCache().budgetBytes(), 2048LL * 1048576);
        QVERIFY(QFile::exists(cacheRoot() + "/index.json"));

        // A restart keeps the identity; a second bootstrap during the first runs the cache start once.
        env->preferences().setString("clm_mesh_name", "Study Mac");
        env->preferences().setInt("clm_cache_budget_mb", 100);
        const QString before = state->meshDeviceId();
        makeState();
        TaskRunner first(state->bootstrap());
        TaskRunner second(state->bootstrap());
        QVERIFY(first.wait());
        QVERIFY(second.wait());
        QVERIFY(!first.outcome().error && !second.outcome().error);
        QCOMPARE(state->meshDeviceId(), before);
        QCOMPARE(state->meshName(), QString("Study Mac"));
        QCOMPARE(state->smartCache().budgetBytes(), 100LL * 1048576);
        finish(state->bootstrap()); // ready: returns at once
    }

    // ---- the download queue ----

    void downloadsRunOneAtATimeWithAPause()
    {
        // A refused download must end as a task error and must not stop the worker.
        server->on("GET", "/audio/3.mp3", FakeResponse::json(QJsonObject{{"detail", "gone"}}, 404));
        state->queueDownload({track(1), track(-5), track(3)});
        QCOMPARE(state->status(), std::optional<QString>("Queued 3 song(s) for download"));
        QCOMPARE(state->downloadTasks().size(), 3);
        QCOMPARE(state->downloadTasks()[0].id, 1);
        QCOMPARE(state->downloadTasks()[2].id, 3);
        // The first task starts inside queueDownload() itself; no clock step is needed.
        QCOMPARE(state->downloadTasks()[0].state, DownloadTaskState::downloading);
        QCOMPARE(state->downloadTasks()[1].state, DownloadTaskState::pending);
        // Waiting tasks count as active too: one downloading and two pending make 3.
        QCOMPARE(state->activeDownloads(), 3);
        QVERIFY(state->workerRunning());

        // The transfer runs over loopback in real time, so this polls the event loop while the
        // manual clock stands still.
        QTRY_COMPARE(state->downloadTasks()[0].state, DownloadTaskState::done);
        QCOMPARE(state->downloadTasks()[0].bytes, 4001);
        QVERIFY(!state->downloadTasks()[0].error);
        // The next task waits 30 ms on the clock.
        QCOMPARE(clock->nextDueIn(), OfflineState::kWorkerPauseMs);
        // With 29 of the 30 ms gone the second task must neither have changed state nor sent a
        // request.
        clock->advance(29);
        QCOMPARE(state->downloadTasks()[1].state, DownloadTaskState::pending);
        QCOMPARE(server->count("GET", "/audio/-5.mp3"), 0);
        clock->advance(1);
        QCOMPARE(state->downloadTasks()[1].state, DownloadTaskState::downloading);
        QTRY_COMPARE(state->downloadTasks()[1].state, DownloadTaskState::done);
        // Track 3 is still untouched after the second task is done, so transfers do not overlap.
        QCOMPARE(server->count("GET", "/audio/3.mp3"), 0);
        clock->advance(30);
        QTRY_COMPARE(state->downloadTasks()[2].state, DownloadTaskState::error);
        QCOMPARE(state->downloadTasks()[2].error, std::optional<QString>("No audio written"));
        // The worker also pauses after its last task and ends when that pause is over, which is
        // why 30 more ms are needed.
        QVERIFY(state->workerRunning());
        clock->advance(30);
        QVERIFY(!state->workerRunning());
        QCOMPARE(state->activeDownloads(), 0);

        // Reports only for catalogue ids above 0.
        QTRY_COMPARE(reports().size(), 1);
        // Of the three tasks, -5 was stored but has no catalogue id and 3 failed, which leaves the
        // report for track 1. Its file_size is the 4001 bytes of the stored file.
        QCOMPARE(reports()[0], (QJsonObject{{"track_id", 1}, {"quality", "standard"}, {"file_size", 4001}}));
        QCOMPARE(state->kindFor(-5), std::optional<CacheKind>(CacheKind::full));
        QCOMPARE(state->smartCache().entry(-5)->source, QString("download"));

        // Failed tasks are cleared along with the finished ones, so the list ends up empty
        // although track 3 had an error.
        state->removeDownloadDone();
        QVERIFY(state->downloadTasks().isEmpty());
    }

    void aTrackQueuedTwiceIsReportedTwice()
    {
        // Nothing is cached yet when the call checks the list, so both entries are accepted as
        // tasks.
        state->queueDownload({track(2), track(2)});
        QCOMPARE(state->downloadTasks().size(), 2);
        QTRY_COMPARE(state->downloadTasks()[0].state, DownloadTaskState::done);
        clock->advance(30);
        QTRY_COMPARE(state->downloadTasks()[1].state, DownloadTaskState::done);
        // The second task finds the stored copy and takes its size from there. The backend sees
        // one audio request but two reports.
        QCOMPARE(state->downloadTasks()[1].bytes, 4002);
        QCOMPARE(server->count("GET", "/audio/2.mp3"), 1);
        QTRY_COMPARE(reports().size(), 2);
        // Lets the pause after the last task run out, so no worker is active for the checks that
        // follow.
        clock->advance(30);
        QVERIFY(!state->workerRunning());

        // All cached in full: no task, no status, no notification.
        statuses.clear();
        const auto status = state->status();
        state->queueDownload({track(2)});
        state->queueDownload({});
        QCOMPARE(state->downloadTasks().size(), 2);
        QCOMPARE(state->status(), status);
        QVERIFY(statuses.isEmpty());
    }

    void aTaskRemovedWhileDownloadingStillCaches()
    {
        state->queueDownload({track(1), track(2)});
        // Removing the entry from the list does not cancel the transfer already under way: track 1
        // still reaches the cache.
        state->removeDownloadTask(1);
        QCOMPARE(state->downloadTasks().size(), 1);
        QTRY_VERIFY(state->kindFor(1).has_value());
        clock->advance(30);
        // With the entry of track 1 gone, index 0 now means track 2.
        QTRY_COMPARE(state->downloadTasks()[0].state, DownloadTaskState::done);
        clock->advance(30);
        QVERIFY(!state->workerRunning());
    }

    // ---- one track at a time ----

    void cacheTrackStatusLines_data()
    {
        QTest::addColumn<qint64>("id");
        QTest::addColumn<bool>("full");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<int>("reported");
        // The LL makes the id a qint64. Qt Test wants the exact column type, so a plain int would
        // be rejected when the row is built.
        QTest::newRow("full copy") << 1LL << true << QStringList{"Caching Song 1\u2026", "Cached Song 1"} << 1;
        QTest::newRow("not found") << 3LL << true << QStringList{"Caching Song 3\u2026", "Cache failed: No audio written"} << 0;
        QTest::newRow("intro") << 4LL << false << QStringList{"Caching intro\u2026", "Cached Song 4"} << 0;
        // An answer with status 200 is not enough: a web page in place of audio is refused and
        // nothing is stored.
        QTest::newRow("intro that is not audio") << 6LL << false
                                                 << QStringList{"Caching intro\u2026", "Cache failed: Bad state: Refusing to cache non-audio payload for track 6"}
                                                 << 0;
        QTest::newRow("catalogue-less full copy") << -5LL << true << QStringList{"Caching Song -5\u2026", "Cached Song -5"} << 0;
    }

    void cacheTrackStatusLines()
    {
        QFETCH(qint64, id);
        QFETCH(bool, full);
        QFETCH(QStringList, seen);
        QFETCH(int, reported);
        // These routes are set for each row, though a row uses at most one of them.
        server->on("GET", "/audio/3.mp3", FakeResponse::empty(404));
        server->on("GET", "/api/offline/tracks/4/intro", FakeResponse::text(audioBytes(60000), 200, "audio/mpeg"));
        server->on("GET", "/api/offline/tracks/6/intro", FakeResponse::text("<html>sign in</html>", 200, "text/html"));
        finish(state->cacheTrack(track(id), full));
        QCOMPARE(statuses, seen);
        if (reported)
            QTRY_COMPARE(reports().size(), reported);
        // Gives a late report time to arrive, so that a row expecting none does not pass too
        // early.
        QTest::qWait(20);
        QCOMPARE(reports().size(), reported);
        // A full copy never asks for the intro, not even after a 404. An intro request must show
        // up exactly when full is false.
        QVERIFY(server->requests("GET", QStringLiteral("/api/offline/tracks/%1/intro").arg(id)).isEmpty() == full);
    }

    void silentCachingChangesNothingVisible()
    {
        server->on("GET", "/audio/3.mp3", FakeResponse::empty(404));
        // The arguments after the track ask for a full copy, silence and a source name. Even the
        // failure on the 404 must leave no status and no notification.
        finish(state->cacheTrack(track(3), true, true, "predicted"));
        finish(state->cacheTrack(track(1), true, true, "predicted"));
        QVERIFY(statuses.isEmpty());
        QVERIFY(!state->status());
        QCOMPARE(state->smartCache().entry(1)->source, QString("predicted"));
        // The failed track 3 is not counted, which leaves the one entry whose source is
        // "predicted".
        QCOMPARE(state->predictedCount(), 1);
    }

    // ---- favourites ----

    void favouritesNeedAnAccount()
    {
        // Without a token the call returns 0 before any request is made; the last line of this
        // test checks that for both calls.
        QCOMPARE(finish(state->cacheAllFavorites()), 0);
        QCOMPARE(state->status(), std::optional<QString>("Sign in to cache favorites"));
        QCOMPARE(statuses.size(), 1);
        statuses.clear();
        // A fresh state is needed because the status set above would otherwise still be there.
        makeState();
        QCOMPARE(finish(state->cacheAllFavorites(20, true)), 0);
        QVERIFY(statuses.isEmpty());
        QVERIFY(!state->status());
        QCOMPARE(server->count("GET", "/api/favorites"), 0);
    }

    void favouritesAreCachedTogether()
    {
        api->setToken(QString("token"));
        // The entry "junk" is not an object and is skipped before the limit applies. With a limit
        // of 2 the tracks taken are 1 and 2, not 1 and the junk.
        server->on("GET", "/api/favorites", FakeResponse::json(QJsonObject{{"tracks", QJsonArray{trackJson(1), "junk", trackJson(2), trackJson(4)}}}));
        finish(state->cacheTrack(track(2), true, true, "stream")); // already there: only marked
        QCOMPARE(finish(state->cacheAllFavorites(2)), 2);
        QCOMPARE(statuses, (QStringList{"Caching 2 favorites\u2026", "Cached 2 favorites"}));
        QCOMPARE(server->requests("GET", "/api/favorites")[0].header("Authorization"), QByteArray("Bearer token"));
        QCOMPARE(server->count("GET", "/audio/2.mp3"), 1);
        QCOMPARE(server->count("GET", "/audio/4.mp3"), 0); // beyond the limit
        // Track 2 counts as a favourite although it was first stored with the source "stream".
        QCOMPARE(state->favoriteCount(), 2);
        QTRY_COMPARE(reports().size(), 3); // the silent one, then both favourites

        // Silent (as the precache calls it): no status, one notification at the end.
        statuses.clear();
        // The result is now 3, yet the recorded text still says 2: a silent run leaves the old
        // status in place and the single notification repeats it.
        QCOMPARE(finish(state->cacheAllFavorites(20, true)), 3);
        QCOMPARE(statuses, QStringList{"Cached 2 favorites"});

        // Setting the route again replaces the earlier answer. The backend's detail text ends up
        // in the status line, and the result is 0 instead of an exception.
        server->on("GET", "/api/favorites", FakeResponse::json(QJsonObject{{"detail", "Token expired"}}, 401));
        statuses.clear();
        QCOMPARE(finish(state->cacheAllFavorites()), 0);
        QCOMPARE(statuses, QStringList{"Favorites cache failed: Token expired"});
    }

    // ---- the player's side ----

    void playablePathVerifiesTheFile()
    {
        SmartCache &cache = state->smartCache();
        // Writes straight into the cache to get exact sizes on both sides of the limit: 1024 bytes
        // pass the check of the file, 1023 do not.
        finish(cache.putBytes(audioBytes(1024), CacheKind::full, "download", track(1)));
        finish(cache.putBytes(audioBytes(1023), CacheKind::intro, "download", track(2)));
        const auto path = finish(state->playablePath(track(1)));
        QCOMPARE(path, std::optional<QString>(cacheRoot() + "/full/1.mp3"));
        // Asking for the path counts as a listen. The play time comes from the manual clock, so it
        // can be compared exactly.
        QCOMPARE(cache.entry(1)->listenCount, 1);
        QCOMPARE(cache.entry(1)->lastPlayedMs, clock->nowMs());
        QCOMPARE(statuses.size(), 1);
        // A file of 1023 bytes fails verification: entry and file go.
        QVERIFY(!finish(state->playablePath(track(2))));
        QVERIFY(!cache.entry(2));
        QVERIFY(!QFile::exists(cacheRoot() + "/intro/2.mp3"));
        QVERIFY(!finish(state->playablePath(track(9))));

        QCOMPARE(state->kindFor(1), std::optional<CacheKind>(CacheKind::full));
        QVERIFY(!state->kindFor(2));
        // Id 0 is dropped, while 7 is pinned even though it is not in the cache.
        state->pinQueue({1, 0, 7});
        QCOMPARE(cache.pinned(), (QSet<qint64>{1, 7}));
        // Before the first hit or miss the rate is 0.0, not a division by zero. Two hits and one
        // miss then give 2/3.
        QCOMPARE(state->hitRate(), 0.0);
        state->recordHit();
        state->recordMiss();
        state->recordHit();
        QCOMPARE(state->hitRate(), 2.0 / 3.0);
        // Returns before the index is on disk, so the saved count is polled for.
        state->persistCacheStats();
        QTRY_COMPARE(savedHits(), 2);

        // Evicting is local, unlike remove(), which also tells the backend.
        finish(state->evictTrack(1));
        QVERIFY(!state->kindFor(1));
        QCOMPARE(server->count("DELETE", "/api/offline/downloads/1"), 0); // no server call
    }

    void warmingFallsBackToTheIntro()
    {
        server->on("GET", "/audio/3.mp3", FakeResponse::empty(404));
        server->on("GET", "/api/offline/tracks/3/intro", FakeResponse::text(audioBytes(50000), 200, "audio/mpeg"));
        // Gives no task to wait for, so the result has to be polled. The full copy is tried first,
        // and its 404 leads to the intro, a fallback that cacheTrack() does not have.
        state->warmCache(track(3));
        QTRY_COMPARE(state->kindFor(3), std::optional<CacheKind>(CacheKind::intro));
        // No token is set in this test, so the request must carry no Authorization header.
        QCOMPARE(server->requests("GET", "/api/offline/tracks/3/intro")[0].hasHeader("Authorization"), false);

        state->warmCache(track(1));
        QTRY_COMPARE(state->kindFor(1), std::optional<CacheKind>(CacheKind::full));
        QCOMPARE(state->smartCache().entry(1)->source, QString("stream"));
        state->warmCache(track(1)); // already full: nothing fetched
        QTest::qWait(20);
        QCOMPARE(server->count("GET", "/audio/1.mp3"), 1);
    }

    void tracksWithoutAnIdAreNeverCached()
    {
        // Two catalogue tracks whose id was missing: both read as id 0.
        Track a = track(0);
        a.title = "First";
        a.audioUrl = "/audio/first.mp3";
        Track b = track(0);
        b.title = "Second";
        b.audioUrl = "/audio/second.mp3";
        // Both files could be fetched without trouble, so the zero request counts further down
        // show that the id alone stopped them.
        for (const QString &path : {QString("/audio/first.mp3"), QString("/audio/second.mp3")})
            server->on("GET", path, FakeResponse::text(audioBytes(5000), 200, "audio/mpeg"));
        // A missing id and a null id are separate cases in the JSON; both must end up being
        // skipped.
        const QJsonObject noId{{"title", "No id"}, {"audio_url", "/audio/first.mp3"}};
        const QJsonObject nullId{{"id", QJsonValue::Null}, {"title", "Null id"}, {"audio_url", "/audio/second.mp3"}};
        server->on("GET", "/api/favorites", FakeResponse::json(QJsonObject{{"tracks", QJsonArray{noId, nullId}}}));
        api->setToken(QString("token"));

        // Background caching skips them without a word.
        state->warmCache(a);
        state->warmCache(b);
        finish(state->cacheTrack(b, true, true, "stream"));
        QCOMPARE(finish(state->cacheAllFavorites(20, true)), 0);
        QVERIFY(!state->status());
        // A download the user asked for fails in words.
        finish(state->cacheTrack(a));
        QCOMPARE(state->status(), std::optional<QString>("Cache failed: " + SmartCache::kNoIdText));
        // The queue accepts these tracks as tasks and lets them fail one by one, with the usual
        // pause in between.
        state->queueDownload({a, b});
        QCOMPARE(state->downloadTasks().size(), 2);
        QTRY_COMPARE(state->downloadTasks()[0].state, DownloadTaskState::error);
        QCOMPARE(state->downloadTasks()[0].error, std::optional<QString>(SmartCache::kNoIdText));
        clock->advance(OfflineState::kWorkerPauseMs);
        QTRY_COMPARE(state->downloadTasks()[1].state, DownloadTaskState::error);
        QCOMPARE(state->downloadTasks()[1].error, std::optional<QString>(SmartCache::kNoIdText));
        // A pinned 0 would stand for every track without an id at once, so it must be ignored.
        state->pinQueue({0});

        // Nothing was fetched, stored, reported or pinned.
        QCOMPARE(server->count("GET", "/audio/first.mp3"), 0);
        QCOMPARE(server->count("GET", "/audio/second.mp3"), 0);
        QCOMPARE(server->count("GET", "/api/offline/tracks/0/intro"), 0);
        QCOMPARE(state->songCount(), 0);
        QVERIFY(!state->kindFor(0));
        QVERIFY(state->smartCache().pinned().isEmpty());
        QVERIFY(reports().isEmpty());
        // Looks into the folders themselves, because a stray file without an index entry would not
        // show in songCount().
        QCOMPARE(QDir(cacheRoot() + "/full").entryList(QDir::Files), QStringList());
        QCOMPARE(QDir(cacheRoot() + "/intro").entryList(QDir::Files), QStringList());

        // Each still plays from its own stream.
        QVERIFY(!finish(state->playablePath(a)));
        QVERIFY(!finish(state->playablePath(b)));
        // The stream address is the base URL plus the track's own path, not built from the id, so
        // the two tracks stay apart.
        QCOMPARE(state->streamUrl(a), server->baseUrl() + "/audio/first.mp3");
        QCOMPARE(state->streamUrl(b), server->baseUrl() + "/audio/second.mp3");
    }

    // ---- removal and budget ----

    void removalTellsTheBackend()
    {
        for (int id : {1, 2, 4})
            finish(state->cacheTrack(track(id), true, true));
        statuses.clear();
        finish(state->remove(1));
        QCOMPARE(server->count("DELETE", "/api/offline/downloads/1"), 1);
        QCOMPARE(statuses.size(), 1);
        server->on("DELETE", "/api/offline/downloads/*", FakeResponse::empty(500)); // ignored
        // Sends one DELETE for each id but notifies once for the whole batch, which takes the
        // count from 1 to 2. The 500 answers do not keep the entries in the cache.
        finish(state->removeMany({2, 4}));
        QCOMPARE(server->count("DELETE", "/api/offline/downloads/2"), 1);
        QCOMPARE(server->count("DELETE", "/api/offline/downloads/4"), 1);
        QCOMPARE(state->songCount(), 0);
        QCOMPARE(statuses.size(), 2);
    }

    void clearingKeepsWhatIsPinned()
    {
        for (int id : {1, 2, 4})
            finish(state->cacheTrack(track(id), true, true));
        state->pinQueue({2});
        // Tracks 1 and 4 go, which gives the result 2; the pinned track 2 stays even though
        // favourites were not to be kept.
        QCOMPARE(finish(state->clearCache(false)), 2);
        QCOMPARE(state->status(), std::optional<QString>("Cache cleared"));
        QCOMPARE(state->smartCache().ids(), QList<qint64>{2});
        // Only the pinned entry is left, so nothing can be removed and the result is 0.
        QCOMPARE(finish(state->clearCache(true)), 0);
        QCOMPARE(state->status(), std::optional<QString>("Cleared cache (kept favorites)"));
        QCOMPARE(server->count("DELETE", "/api/offline/downloads/1"), 0);
    }

    void budgetIsStoredAsAsked()
    {
        finish(state->setBudgetMb(10));
        QCOMPARE(env->preferences().getInt("clm_cache_budget_mb"), std::optional<qint64>(10));
        // The cache does not go below 32 MB: 32 * 1048576 = 33554432. The preference and the
        // status line keep the 10 that was asked for.
        QCOMPARE(state->smartCache().budgetBytes(), 33554432LL);
        QCOMPARE(state->status(), std::optional<QString>("Cache budget set to 10MB"));
    }

    void listsAndTracksFromEntries()
    {
        server->on("GET", "/api/offline/tracks/4/intro", FakeResponse::text(audioBytes(60000), 200, "audio/mpeg"));
        finish(state->cacheTrack(track(1), true, true));
        // The steps on the clock give each entry its own time stamp; without them the order
        // checked below would rest on ties.
        clock->advance(1000);
        finish(state->cacheTrack(track(4), false, true));
        clock->advance(1000);
        finish(state->cacheTrack(track(2), true, true));
        QList<qint64> downloaded;
        for (const CacheEntry &e : state->downloadedEntries())
            downloaded << e.id;
        // By time alone the order would be 2, 4, 1. The intro of track 4 comes after both full
        // copies, and those run from newest to oldest.
        QCOMPARE(downloaded, (QList<qint64>{2, 1, 4}));
        // One more millisecond makes the play of track 1 later than the caching of track 2, so
        // entries() has to put track 1 first.
        clock->advance(1);
        finish(state->playablePath(track(1)));
        QCOMPARE(state->entries().first().id, 1);
        const Track t = OfflineState::trackFromEntry(*state->smartCache().entry(1));
        QCOMPARE(t.id, 1);
        QCOMPARE(t.title, QString("Song 1"));
        QCOMPARE(t.audioUrl, QString("/audio/1.mp3"));
        QCOMPARE(t.durationSec, 200);
        // The track had no album, and it must come back as unset.
        QVERIFY(!t.albumTitle);
        QCOMPARE(state->recentCount(), 3);
        QVERIFY(state->usedBytes() > 0);
    }

    // ---- the mesh ----

    void meshSwitchAndPulls()
    {
        // Must fail in words without making a mesh: the count of meshes is still 1 after the
        // switch-on below.
        finish(state->pullFromPeer(MeshPeer{}, MeshTrackOffer{}));
        QCOMPARE(state->status(), std::optional<QString>("Pull failed")); // never switched on

        finish(state->toggleMesh(true));
        QCOMPARE(meshesMade, 1);
        QVERIFY(state->meshOn());
        QCOMPARE(state->status(), std::optional<QString>("Mesh on \u2014 nearby peers can pull your cache"));
        QCOMPARE(scripted->deviceId(), state->meshDeviceId());
        QCOMPARE(scripted->displayName(), QString("Calimora"));
        MeshPeer peer;
        peer.deviceId = "peer-1";
        peer.displayName = "Kitchen";
        // The state shows the peers of its mesh, so one heard device is enough to fill its list.
        scripted->hear({peer});
        QCOMPARE(state->meshPeers().size(), 1);

        // Changes of the cache are announced while the mesh is on.
        finish(state->cacheTrack(track(1)));
        QCOMPARE(scripted->announces, 2); // one at start, one after the commit
        finish(state->remove(1));
        QCOMPARE(scripted->announces, 3);

        MeshTrackOffer offer;
        offer.id = 42;
        offer.title = "Far Away";
        // Returns an entry without storing anything; the "(intro)" in the status line comes from
        // its kind.
        scripted->pull = [this]() {
            CacheEntry e;
            e.id = 42;
            e.title = "Far Away";
            e.kind = CacheKind::intro;
            return std::optional<CacheEntry>(e);
        };
        finish(state->pullFromPeer(peer, offer));
        QCOMPARE(statuses.mid(statuses.size() - 2), (QStringList{"Pulling Far Away from Kitchen\u2026", "Got Far Away via mesh (intro)"}));
        // An exception during a pull is caught and turned into status text, so finish() does not
        // throw here.
        scripted->pull = []() -> std::optional<CacheEntry> { throw PlainError("peer went away"); };
        finish(state->pullFromPeer(peer, offer));
        QCOMPARE(state->status(), std::optional<QString>("Pull error: Exception: peer went away"));

        finish(state->toggleMesh(false));
        QVERIFY(!state->meshOn());
        // Peers heard earlier must not stay listed once the mesh is off.
        QVERIFY(state->meshPeers().isEmpty());
        QCOMPARE(state->status(), std::optional<QString>("Mesh off"));
        // Kept for comparison: caching track 2 while the mesh is off must not announce anything.
        const int announced = scripted->announces;
        finish(state->cacheTrack(track(2)));
        QCOMPARE(scripted->announces, announced);
        finish(state->toggleMesh(true));
        QCOMPARE(meshesMade, 1); // the same service again
        QCOMPARE(scripted->starts, 2);
        // Shuts down with the mesh still on, the case in which there is something left to stop.
        finish(state->dispose());
    }

    void pullingFromARealPeer()
    {
        // The peer's side, served on loopback.
        FakeResponse intro = FakeResponse::text(audioBytes(30000), 200, "audio/mpeg");
        // The kind of the copy travels in this header, and the stored entry takes it over.
        intro.headers << qMakePair(QByteArray("X-CLM-Kind"), QByteArray("intro"));
        server->on("GET", "/clm/mesh/track/5", intro);
        server->on("GET", "/clm/mesh/track/6", FakeResponse::text("<html>nope</html>", 200, "text/html"));
        // Has to be set before the first switch-on, because the state makes its mesh once and then
        // keeps using it.
        state->setMeshFactory([](SmartCache *cache, QString id, QString name, QObject *parent) { return new MeshNetwork(cache, id, name, parent); });
        finish(state->toggleMesh(true));
        MeshPeer peer;
        peer.deviceId = "dev-2";
        peer.displayName = "Desk";
        // The fake backend plays the other device, so the peer's address and port lead back to
        // this process.
        peer.address = "127.0.0.1";
        peer.port = server->port();
        MeshTrackOffer offer;
        offer.id = 5;
        offer.title = "Shared";
        offer.artistName = "Someone";
        finish(state->pullFromPeer(peer, offer));
        QCOMPARE(state->status(), std::optional<QString>("Got Shared via mesh (intro)"));
        const CacheEntry e = *state->smartCache().entry(5);
        QCOMPARE(e.kind, CacheKind::intro);
        // The source names the device the copy came from, and the audio path is built from the
        // offered id.
        QCOMPARE(e.source, QString("mesh:dev-2"));
        QCOMPARE(e.audioUrl, QString("/mesh/5"));
        QCOMPARE(e.bytes, 30000);
        offer.id = 6;
        finish(state->pullFromPeer(peer, offer));
        QCOMPARE(state->status(), std::optional<QString>("Pull error: Bad state: Refusing to cache non-audio payload for track 6"));
        // No route is set for track 7. The pull then ends without an entry, which reads "Pull
        // failed" and not "Pull error".
        offer.id = 7;
        finish(state->pullFromPeer(peer, offer));
        QCOMPARE(state->status(), std::optional<QString>("Pull failed"));
        // The beacon this device would send: keys in their order, one offer per entry.
        const JsonMap beacon = state->mesh()->beacon();
        // Collects the keys by walking the map, since their order is part of what is checked.
        QStringList keys;
        for (auto it = beacon.begin(); it != beacon.end(); ++it)
            keys << it.key().toString();
        QCOMPARE(keys, (QStringList{"magic", "deviceId", "displayName", "port", "tracks"}));
        // Track 5 is the one offer: 6 was refused and 7 was not found, so neither entered the
        // cache.
        QCOMPARE(Json::write(beacon.value("tracks")), QByteArray("[{\"id\":5,\"title\":\"Shared\",\"artistName\":\"Someone\",\"kind\":\"intro\",\"bytes\":30000}]"));
        // Reading is lenient about numbers: 9.0 becomes 9 and 12.7 is cut to 12. A missing kind
        // reads as "full".
        const MeshTrackOffer read = MeshTrackOffer::fromJson(Json::parse("{\"id\": 9.0, \"bytes\": 12.7}")->toMap());
        QCOMPARE(read.id, 9);
        QCOMPARE(read.kind, QString("full"));
        QCOMPARE(read.bytes, 12);
        // The id is required, and a title that is not a text is an error instead of being
        // converted.
        QVERIFY_THROWS_EXCEPTION(TypeError, MeshTrackOffer::fromJson(Json::parse("{\"title\": \"no id\"}")->toMap()));
        QVERIFY_THROWS_EXCEPTION(TypeError, MeshTrackOffer::fromJson(Json::parse("{\"id\": 1, \"title\": 3}")->toMap()));
        // Switches the real mesh off while the client, the server and the clock are still there.
        finish(state->toggleMesh(false));
    }
};

QTEST_GUILESS_MAIN(OfflineStateTest)
#include "test_offline_state.moc"
