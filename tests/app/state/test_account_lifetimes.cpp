/*
 * Deletes an account or offline state object while one of its requests is still unanswered, then
 * lets the reply arrive and checks that the operation ends without the object. A fake backend
 * delays just the reply under test, which leaves a window for the deletion. The cases follow one
 * order: register the routes, start the operation, spin until the backend has counted the request,
 * delete the object, then wait for what is still running. Environment, backend and client are
 * built anew for each data row.
 */
#include "audio_bytes.h"
#include "domain/api/api_client.h"
#include "fake_backend.h"
#include "platform/app_scope.h"
#include "platform/platform_dirs.h"
#include "state/auth_state.h"
#include "state/favorite_state.h"
#include "state/offline_state.h"
#include "state/theme_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QPointer>
#include <QtTest>

namespace {
// The real-time wait of the one slow reply in each case: long enough for the
// test to delete the object while the request is on its way.
constexpr int kSlowMs = 250;

QJsonObject profile() { return QJsonObject{{"username", "mia"}, {"display_name", "Mia"}, {"ui_theme", "winter"}}; }

// The audio path follows from the id: track(1) asks for /audio/1.mp3, the route the offline cases
// register.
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

// One operation of the account state, and the request that is still on its
// way when the object goes.
struct AuthCase {
    const char *name;
    // Takes the object as an argument, so the shared table holds no pointer to a state that one
    // row deletes.
    std::function<QCoro::Task<>(AuthState *)> call;
    // Method and path pick the point at which the operation is interrupted. The same login call
    // appears once with its own request and once with the favourites request that comes after it.
    QString method;
    QString path;
    bool signedIn = false;    // the client holds a token before the call
    bool storedToken = false; // the credential store holds one
};

const QList<AuthCase> &authCases()
{
    // Built on first use and shared by the data function and the test, which pass only an index
    // between them.
    static const QList<AuthCase> cases = {
        {"sign-in request", [](AuthState *a) { return a->login("mia", "pw", "en"); }, "POST", "/api/auth/login"},
        {"profile after sign-in", [](AuthState *a) { return a->loginWithSms("13800138000", "1234", std::nullopt, "zh"); },
         "GET", "/api/auth/me"},
        {"favourites after sign-in", [](AuthState *a) { return a->login("mia", "pw", "en"); }, "GET", "/api/favorites"},
        {"registration", [](AuthState *a) { return a->registerAccount("US", "Mia", "mia@x.io", "en", "password1", {}); },
         "POST", "/api/auth/register"},
        {"sms registration", [](AuthState *a) { return a->registerWithSms("1234", "CN", "Li", "zh", "13800138000", {}); },
         "POST", "/api/auth/sms/register"},
        {"start with a saved token", [](AuthState *a) { return a->bootstrap(); }, "GET", "/api/auth/me", false, true},
        {"start without one", [](AuthState *a) { return a->bootstrap(); }, "GET", "/api/auth/region"},
        {"lyrics language", [](AuthState *a) { return a->setLyricsDisplayLang("fr"); }, "PATCH", "/api/auth/me/settings",
         true},
        {"account deletion", [](AuthState *a) { return a->deleteAccount("pw"); }, "DELETE", "/api/auth/account", true},
    };
    return cases;
}

// What each route answers (the slow one the same, only later).
FakeResponse replyTo(const QString &path)
{
    if (path == "/api/favorites")
        return FakeResponse::json(QJsonObject{{"track_ids", QJsonArray{5}}});
    if (path == "/api/auth/me")
        return FakeResponse::json(profile());
    if (path == "/api/auth/region")
        return FakeResponse::json(QJsonObject{{"share_pack", "cn"}});
    // The token reply serves the sign-in and registration routes, and also the settings and
    // deletion routes when one of those is the slow one.
    return FakeResponse::json(QJsonObject{{"access_token", "tok"}});
}

// The audio files the cache holds (its index aside).
int cachedFiles()
{
    // Subdirectories are included, and a cache folder that does not exist yet simply counts as 0.
    int n = 0;
    QDirIterator it(PlatformDirs::documents() + "/clm_cache", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        n += it.next().endsWith("index.json") ? 0 : 1;
    return n;
}

// Turns the event loop until `done` holds or the real-time limit passes.
bool spinUntil(const std::function<bool()> &done, int realMs = 5000)
{
    // The limit keeps a condition that never comes true from hanging the run. The condition is
    // tested once more after the loop, so one that is met during the last turn still counts.
    QDeadlineTimer deadline(realMs);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return done();
}
} // namespace

class AccountLifetimesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;

    // Changes its own copy of the reply, so a route registered without it keeps answering at once.
    FakeResponse slow(FakeResponse response)
    {
        response.delayMs = kSlowMs;
        return response;
    }

private Q_SLOTS:
    void init()
    {
        // Runs before each data row. The client needs the backend's address, so the backend has to
        // be started first.
        env = std::make_unique<TestEnvironment>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
    }

    void cleanup()
    {
        api.reset();
        server.reset();
        // Objects handed to deleteLater() are destroyed here, while the test environment still
        // exists, rather than in a later row.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        env.reset();
    }

    void authStateGoesWhileARequestIsPending_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < authCases().size(); ++i)
            QTest::newRow(authCases().at(i).name) << i;
    }

    // The operation resumes after the object has gone: it ends without
    // touching it (ASan would catch it), and the objects it shares live on.
    void authStateGoesWhileARequestIsPending()
    {
        QFETCH(int, index);
        const AuthCase &c = authCases().at(index);
        // Every route first gets a quick answer. The one under test is registered again further
        // down, and that later registration replaces the quick one, so the order matters.
        for (const char *path : {"/api/auth/login", "/api/auth/sms/login", "/api/auth/register", "/api/auth/sms/register"})
            server->on("POST", path, replyTo(path));
        for (const char *path : {"/api/auth/me", "/api/auth/region", "/api/favorites"})
            server->on("GET", path, replyTo(path));
        server->setFallback([](const RecordedRequest &) { return FakeResponse::json(QJsonObject{{"ok", true}}); });
        server->on(c.method, c.path, slow(replyTo(c.path)));
        if (c.signedIn)
            api->setToken(QString("tok-old"));
        // This alone separates the two start rows: with a saved token the start asks for
        // /api/auth/me, without one for /api/auth/region.
        if (c.storedToken)
            QVERIFY(!TaskRunner(env->secureStore().write("clm_token", "saved")).outcome().error);

        ApiClient *client = api.get();
        // The shared states are created on first request, so isCreated() below tells whether the
        // operation got far enough to need them. The scope is local and ends before cleanup()
        // drops the client that the states use.
        AppScope scope;
        scope.provideLazy<ThemeState>([client] { return new ThemeState(client); });
        scope.provideLazy<FavoriteState>([client] { return new FavoriteState(client); });
        AppScope::setCurrent(&scope);

        auto *auth = new AuthState(api.get());
        QPointer<AuthState> watched(auth);
        TaskRunner<void> running(c.call(auth));
        // Both checks are needed to show that the deletion falls in the window: the backend has
        // seen the request, and the task has not finished. Without the second, a reply that came
        // too early would make the row pass without testing anything.
        QVERIFY2(spinUntil([&]() { return server->count(c.method, c.path) > 0; }), "the request was not sent");
        QVERIFY(!running.finished());
        delete auth;
        QVERIFY(!watched);

        QVERIFY(running.wait(10000));
        // Cleared only once the task has ended, so a resumed operation that looks up a shared
        // state still finds this scope.
        AppScope::setCurrent(nullptr);
        // The palette and favourites, when they were being loaded, stay usable.
        if (scope.isCreated<FavoriteState>())
            QVERIFY(scope.read<FavoriteState>()->ids().size() <= 1);
        // Nothing more was asked for the gone object.
        QCOMPARE(server->count("GET", "/api/auth/region"), c.path == "/api/auth/region" ? 1 : 0);
    }

    // The cache operations that wait on the backend: the object goes, the
    // reply lands, nothing touches the object; a cache job still finishes.
    void offlineStateGoesWhileARequestIsPending_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("caching the favourites") << "favourites";
        QTest::newRow("removing a download") << "remove";
        QTest::newRow("caching a track") << "track";
        QTest::newRow("warming a streaming track") << "warm";
    }

    void offlineStateGoesWhileARequestIsPending()
    {
        QFETCH(QString, operation);
        api->setToken(QString("tok"));
        server->on("POST", "/api/offline/downloads", FakeResponse::json(QJsonObject{{"ok", true}}));
        // The list names a track with an audio address on purpose: if the operation went on after
        // the deletion, it would request that file, and the last check expects 0 such requests.
        server->on("GET", "/api/favorites",
                   slow(FakeResponse::json(QJsonObject{{"tracks", QJsonArray{QJsonObject{{"id", 1}, {"title", "One"}, {"audio_url", "/audio/1.mp3"}}}}})));
        server->on("DELETE", "/api/offline/downloads/*", slow(FakeResponse::json(QJsonObject{{"ok", true}})));
        server->on("GET", "/audio/1.mp3", slow(FakeResponse::text(audioBytes(5000), 200, "audio/mpeg")));
        server->on("GET", "/api/offline/tracks/1/intro", FakeResponse::empty(404));

        auto *state = new OfflineState(api.get());
        QPointer<OfflineState> watched(state);
        {
            // Start-up has to be complete before the operation begins, so that the deletion
            // interrupts only the request under test.
            TaskRunner<void> boot(state->bootstrap());
            QVERIFY(boot.wait(10000));
            QVERIFY(!boot.outcome().error);
        }

        // The defaults fit both the "track" and the "warm" row, which wait on the audio file. The
        // other two rows replace them.
        QString method = "GET";
        QString path = "/audio/1.mp3";
        std::unique_ptr<TaskRunner<void>> voidTask;
        std::unique_ptr<TaskRunner<int>> intTask;
        if (operation == "favourites") {
            path = "/api/favorites";
            intTask = std::make_unique<TaskRunner<int>>(state->cacheAllFavorites());
        } else if (operation == "remove") {
            method = "DELETE";
            path = "/api/offline/downloads/1";
            voidTask = std::make_unique<TaskRunner<void>>(state->remove(1));
        } else if (operation == "track") {
            voidTask = std::make_unique<TaskRunner<void>>(state->cacheTrack(track(1)));
        } else {
            // Gives the test no task to wait for, so both runners stay empty and the finished file
            // in the cache is the only sign of the end.
            state->warmCache(track(1));
        }
        QVERIFY2(spinUntil([&]() { return server->count(method, path) > 0; }), "the request was not sent");
        delete state;
        QVERIFY(!watched);

        if (voidTask)
            QVERIFY(voidTask->wait(10000));
        if (intTask) {
            QVERIFY(intTask->wait(10000));
            // The list arrives after the object has gone, so no track is cached and the result is
            // 0. The -1 keeps a missing result from passing as that 0.
            QCOMPARE(intTask->outcome().value.value_or(-1), 0);
        }
        // A download that was running finishes into the cache it kept.
        if (operation == "track" || operation == "warm")
            QVERIFY(spinUntil([]() { return cachedFiles() == 1; }, 10000));
        else
            QCOMPARE(server->count("GET", "/audio/1.mp3"), 0);
        // Destroys objects waiting on deleteLater() while client and backend still exist;
        // cleanup() does so only after dropping both.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QTEST_GUILESS_MAIN(AccountLifetimesTest)
#include "test_account_lifetimes.moc"
