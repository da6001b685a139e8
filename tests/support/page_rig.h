#pragma once
// What the tests of one page or view share: a fake backend, an API client,
// the account state provided through an app scope (a test provides what else
// its page reads), a window to show the page in, and the manual clock when a
// test asks for it. A test class derives from QObject and then from it.
#include "domain/api/api_client.h"
#include "fake_backend.h"
#include "manual_scheduler.h"
#include "platform/app_scope.h"
#include "state/auth_state.h"
#include "test_environment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QWidget>

#include <memory>
#include <optional>

struct PageRig {
    struct Options {
        bool manualClock = false;
        // The interface language stored as English.
        bool english = false;
        // The account state, provided as AuthState.
        bool account = true;
        // A bearer token the client holds from the start.
        std::optional<QString> token;
    };

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AppScope> scope;
    AuthState *auth = nullptr;
    std::unique_ptr<QWidget> window;

    void setUpRig(const Options &options)
    {
        env = std::make_unique<TestEnvironment>();
        if (options.english)
            env->preferences().setString("clm_ui_lang", "en");
        if (options.manualClock)
            clock = std::make_unique<ManualScheduler>();
        server = std::make_unique<FakeBackend>();
        QVERIFY(server->start() != 0);
        api = std::make_unique<ApiClient>(server->baseUrl());
        if (options.token)
            api->setToken(*options.token);
        scope = std::make_unique<AppScope>();
        ApiClient *client = api.get();
        scope->provide<ApiClient>(client);
        if (options.account) {
            auth = new AuthState(client, "intl", scope.get());
            scope->provide<AuthState>(auth);
        }
        AppScope::setCurrent(scope.get());
    }

    void tearDownRig()
    {
        window.reset();
        turn();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppScope::setCurrent(nullptr);
        scope.reset();
        auth = nullptr;
        api.reset();
        server.reset();
        clock.reset();
        env.reset();
    }

    // A few turns of the event loop: posted work and first frames.
    static void turn()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Turns the event loop until `done` holds (network replies), for at most
    // `realMs` of real time.
    template<typename F>
    static bool until(F done, int realMs = 5000)
    {
        QDeadlineTimer deadline(realMs);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    }
};
