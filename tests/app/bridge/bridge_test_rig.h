#pragma once
#include "bridge/macos_bridge.h"
#include "platform/engine.h"
#include "platform/method_channel.h"
#include "player_rig.h"
#include "queue_tracks.h"
#include "scripted_media_engine.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"

#include <QList>
#include <QStringList>
#include <QtTest>

#include <memory>

// The bridge bound to a real cloud player (fake audio engine, fake backend,
// manual clock) and a real local player (scripted engine), with the host's
// end of the channel recording what the bridge sends.
class BridgeRig {
public:
    BridgeRig()
    {
        local = std::make_unique<LocalPlayerState>();
        local->setEngineFactory([] { return std::make_unique<ScriptedEngine>(); });
        host = std::make_unique<MethodChannel>(MacosDesktopBridge::kChannel, engine.messenger(), Messenger::Side::Host);
        host->setMethodCallHandler([this](MethodCall call) -> QCoro::Task<QVariant> {
            sent.append(call);
            co_return QVariant();
        });
        bridge = std::make_unique<MacosDesktopBridge>();
        bridge->onNavigate = [this](int tab) { tabs.append(tab); };
    }

    ~BridgeRig()
    {
        bridge.reset();
        host.reset();
        local.reset();
    }

    void bind()
    {
        TaskRunner run(bridge->bind(&engine, cloud.api.get(), &library, local.get(), cloud.player.get()));
        QVERIFY(run.wait());
        QVERIFY(!run.outcome().error);
    }

    // Calls a method from the host's side; the error it ends with, if any.
    std::exception_ptr call(const QString &method, const QVariant &arguments = {})
    {
        // Network replies through the event loop; the player's own waits
        // (a pause's fade, a load's checks) through the clock.
        TaskRunner<QVariant> run(host->invokeMethod(method, arguments));
        for (int i = 0; i < 200 && !run.finished(); ++i) {
            cloud.clock->flush();
            if (!run.wait(10))
                cloud.clock->advance(50);
        }
        if (!run.finished())
            return std::make_exception_ptr(PlainError(QStringLiteral("never answered")));
        return run.outcome().error;
    }

    // Plays the tracks as a cloud queue named "Mix".
    void playCloud(QList<Track> tracks, int startIndex = 0)
    {
        const auto outcome = cloud.finish(cloud.player->playQueue(std::move(tracks), QStringLiteral("Mix"), false, startIndex));
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        QVERIFY(cloud.player->nowPlaying());
    }

    // Plays local files; their items become the local queue.
    void playLocal(const QStringList &paths)
    {
        QList<LocalMediaItem> items;
        for (const QString &path : paths)
            items.append(LocalMediaItem::fromPath(path));
        const auto outcome = cloud.finish(local->playFiles(items));
        QVERIFY(outcome.finished);
        QVERIFY(!outcome.error);
        QVERIFY(local->current());
    }

    ScriptedEngine *localEngine() { return static_cast<ScriptedEngine *>(local->player()); }

    // Moves the clock, letting network replies in between steps.
    void advance(qint64 ms, qint64 step = 50)
    {
        for (qint64 done = 0; done < ms; done += step) {
            cloud.clock->advance(std::min(step, ms - done));
            QCoreApplication::processEvents();
        }
    }

    QStringList methods() const
    {
        QStringList out;
        for (const MethodCall &c : sent)
            out.append(c.method);
        return out;
    }
    QVariantMap lastMap() const { return sent.isEmpty() ? QVariantMap() : sent.last().arguments.toMap(); }

    PlayerRig cloud;
    std::unique_ptr<LocalPlayerState> local;
    LocalLibraryState library;
    Engine engine;
    std::unique_ptr<MethodChannel> host;
    std::unique_ptr<MacosDesktopBridge> bridge;
    QList<MethodCall> sent;
    QList<int> tabs;
};
