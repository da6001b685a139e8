#include "ui/shell/app_main.h"

#include "ui/shell/calimora_music_app.h"
#include "domain/api/api_client.h"
#include "domain/desktop/desktop.h"
#include "domain/desktop/desktop_audio_fx.h"
#include "domain/desktop/desktop_chrome.h"
#include "ui/kit/first_paint_probe.h"
#include "bridge/macos_bridge.h"
#include "domain/desktop/ringtone.h"
#include "bridge/transport_routing.h"
#include "platform/engine.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/mpv_library.h"
#include "platform/scheduler.h"
#include "state/auth_state.h"
#include "state/local_enrichment_state.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "state/offline_state.h"
#include "state/play_history_state.h"
#include "state/player_state.h"

#include <QApplication>
#include <QMainWindow>
#include <QStyleFactory>

namespace {
// 1. The widget toolkit: there must be a QApplication; the app paints with
// one style everywhere so the theme's palette applies as given.
void initToolkit(Engine *)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        throw StateError(QStringLiteral("The app needs a QApplication"));
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Calimora Music"));
}

// 3. libmpv: the library is opened at run time, a moment after start-up, so
// that loading it and its many dependencies does not hold up the first frame.
// A local item opened sooner loads it on the spot. A machine without libmpv
// runs on; only local playback fails.
void initMediaEngine()
{
    Scheduler::instance().singleShot(300, [] { MpvLibrary::load(); }).detach();
}

// 4. The audio session: nothing to configure on this platform.
QCoro::Task<> configureAudioSession() { co_return; }

QCoro::Task<> ignoringErrors(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        logSetAside(lcPlatform, "An optional start-up step");
    }
}
} // namespace

StartupSteps StartupSteps::defaults(QObject *owner)
{
    StartupSteps s;
    s.initToolkit = &::initToolkit;
    s.configureWindow = configureDesktopWindow;
    s.initMediaEngine = &::initMediaEngine;
    s.configureAudioSession = &::configureAudioSession;
    s.createApiClient = [owner](StartupObjects *o) -> QCoro::Task<> {
        return [](StartupObjects *o, QObject *owner) -> QCoro::Task<> {
            const QString base = co_await ApiClient::resolveInitialBase();
            o->api = new ApiClient(base, owner);
            // The saved sign-in goes into the client before any bootstrap
            // reads it, so the account's own theme applies at start and the
            // live session can connect. The account state's bootstrap still
            // checks the token with the backend (and drops a rejected one).
            co_await AuthState::restoreSavedToken(o->api);
        }(o, owner);
    };
    s.createPlayers = [owner](StartupObjects *o) {
        o->offline = new OfflineState(o->api, owner);
        o->player = new PlayerState(o->api, o->offline, owner);
    };
    s.createHistory = [owner](StartupObjects *o) -> QCoro::Task<> {
        return [](StartupObjects *o, QObject *owner) -> QCoro::Task<> {
            o->history = new PlayHistoryState(owner);
            co_await o->history->bootstrap();
            PlayHistoryState *history = o->history;
            o->player->onTrackStarted = [history](Track track, qint64 positionMs) {
                return history->record(std::move(track), positionMs);
            };
        }(o, owner);
    };
    s.createLocalMedia = [owner](StartupObjects *o) {
        o->localPlayer = new LocalPlayerState(owner);
        o->localLibrary = new LocalLibraryState(owner);
        o->localEnrichment = new LocalEnrichmentState(owner);
        // The two players never sound together.
        LocalPlayerState *local = o->localPlayer;
        PlayerState *player = o->player;
        o->player->beforeCloudPlay = [local]() { return local->releaseForCloud(); };
        o->localPlayer->onBeforePlay = [player]() { return player->pauseOnly(); };
    };
    s.restorePlayerSettings = [](StartupObjects *o) { return o->player->bootstrapVolume(); };
    s.buildTransportActions = [](StartupObjects *o) {
        PlayerState *player = o->player;
        LocalPlayerState *local = o->localPlayer;
        TransportActions actions;
        actions.toggle = [player, local]() { return routeTransport(TransportCommand::toggle, player, local); };
        actions.next = [player, local]() { return routeTransport(TransportCommand::next, player, local); };
        actions.previous = [player, local]() { return routeTransport(TransportCommand::previous, player, local); };
        return actions;
    };
    s.initDesktopChrome = [](Engine *engine, TransportActions actions) {
        return DesktopChrome::instance().init(engine, std::move(actions.next), std::move(actions.previous),
                                              std::move(actions.toggle));
    };
    s.bindHostBridge = [](Engine *engine, StartupObjects *o) {
        return MacosDesktopBridge::instance().bind(engine, o->api, o->localLibrary, o->localPlayer, o->player);
    };
    s.mountRoot = [](Engine *engine, StartupObjects *o) {
        QMainWindow *window = engine ? engine->window() : nullptr;
        if (!window)
            throw StateError(QStringLiteral("The engine has no main window"));
        window->setCentralWidget(new CalimoraMusicApp(*o));
    };
    return s;
}

QCoro::Task<> runStartup(Engine *engine, StartupSteps steps)
{
    StartupObjects objects;

    steps.initToolkit(engine);                                  // 1
    co_await steps.configureWindow(engine);                     // 2
    try {                                                       // 3
        steps.initMediaEngine();
    } catch (...) {
        // Start without libmpv; the local player reports it when used.
        logSetAside(lcPlayback, "Preparing the media engine");
    }
    co_await ignoringErrors([](StartupSteps *s) -> QCoro::Task<> { // 4
        co_await s->configureAudioSession();
    }(&steps));
    co_await steps.createApiClient(&objects);                   // 5
    steps.createPlayers(&objects);                              // 6
    co_await steps.createHistory(&objects);                     // 7
    steps.createLocalMedia(&objects);                           // 8
    co_await steps.restorePlayerSettings(&objects);             // 9
    TransportActions actions = steps.buildTransportActions(&objects); // 10
    co_await ignoringErrors([](StartupSteps *s, Engine *e, TransportActions a) -> QCoro::Task<> { // 11
        co_await s->initDesktopChrome(e, std::move(a));
    }(&steps, engine, std::move(actions)));
    co_await ignoringErrors([](StartupSteps *s, Engine *e, StartupObjects *o) -> QCoro::Task<> { // 12
        co_await s->bindHostBridge(e, o);
    }(&steps, engine, &objects));
    steps.mountRoot(engine, &objects);                          // 13
}

QCoro::Task<> appMain(Engine &engine)
{
    if (qEnvironmentVariableIsSet("CLM_REPORT_FIRST_PAINT"))
        FirstPaintProbe::install(engine.window());
    // The system channel the ringtone action calls on (nothing answers it here).
    RingtoneBridge::attach(&engine);
    // The effect channel of the cloud audio session (nothing answers it here either).
    DesktopAudioFx::attach(&engine);
    co_await runStartup(&engine, StartupSteps::defaults(&engine));
}
