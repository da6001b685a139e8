#pragma once
#include "domain/api/api_client.h"
#include "fake_audio_engine.h"
#include "fake_backend.h"
#include "fake_offline_state.h"
#include "manual_scheduler.h"
#include "state/player_state.h"
#include "task_runner.h"
#include "test_environment.h"

#include <QString>
#include <QStringList>

#include <memory>

// The cloud player as the state tests build it: a fresh home, the manual
// clock, the fake backend on loopback (or none: a fixed base URL no request
// reaches), the fake offline state and the fake audio engine. `Player` is
// PlayerState or a test's subclass of it.
template<typename Player>
class BasicPlayerRig {
public:
    struct Options {
        bool backend = true;              // start the fake backend
        QString base = QStringLiteral("http://127.0.0.1:8765"); // without one
        std::optional<quint32> shuffleSeed;
    };

    BasicPlayerRig() : BasicPlayerRig(Options{}) {}
    explicit BasicPlayerRig(Options options) : m_options(std::move(options))
    {
        env = std::make_unique<TestEnvironment>();
        clock = std::make_unique<ManualScheduler>();
        QString base = m_options.base;
        if (m_options.backend) {
            server = std::make_unique<FakeBackend>();
            started = server->start() != 0;
            // Play reports are acknowledged unless a test routes them itself.
            server->on(QStringLiteral("POST"), QStringLiteral("/api/play/action"), FakeResponse::json(QJsonObject{{"ok", true}}));
            base = server->baseUrl();
        }
        api = std::make_unique<ApiClient>(base);
        offline = std::make_unique<FakeOfflineState>(api.get());
        makePlayer();
    }

    ~BasicPlayerRig()
    {
        player.reset();
        offline.reset();
        api.reset();
        server.reset();
        clock.reset();
        env.reset();
    }

    BasicPlayerRig(const BasicPlayerRig &) = delete;
    BasicPlayerRig &operator=(const BasicPlayerRig &) = delete;

    // A new player (and engine) in place of the old one, as after a restart.
    void makePlayer()
    {
        player.reset();
        auto fake = std::make_unique<FakeAudioEngine>();
        engine = fake.get();
        player = std::make_unique<Player>(api.get(), offline.get(), std::move(fake));
        if (m_options.shuffleSeed)
            player->setShuffleSeed(*m_options.shuffleSeed);
    }

    // Runs a player operation to its end: network replies through the event
    // loop, zero and due delays through the manual clock.
    template<typename T>
    TaskOutcome<T> finish(QCoro::Task<T> task)
    {
        TaskRunner<T> run(std::move(task));
        for (int i = 0; i < 200 && !run.finished(); ++i) {
            clock->flush();
            run.wait(25);
        }
        return run.outcome();
    }

    // The play reports the backend received, as compact JSON.
    QStringList reports() const
    {
        QStringList out;
        if (!server)
            return out;
        for (const RecordedRequest &r : server->requests(QStringLiteral("POST"), QStringLiteral("/api/play/action")))
            out.append(QString::fromUtf8(r.body));
        return out;
    }

    QString base() const { return api ? api->base() : QString(); }

    std::unique_ptr<TestEnvironment> env;
    std::unique_ptr<ManualScheduler> clock;
    std::unique_ptr<FakeBackend> server;
    bool started = false; // the backend listens
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<FakeOfflineState> offline;
    FakeAudioEngine *engine = nullptr;
    std::unique_ptr<Player> player;

private:
    Options m_options;
};

using PlayerRig = BasicPlayerRig<PlayerState>;
