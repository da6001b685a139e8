#include "bridge/macos_bridge.h"

#include "domain/api/api_client.h"
#include "bridge/transport_routing.h"
#include "platform/engine.h"
#include "platform/method_channel.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "state/player_state.h"

#include <QHash>

// The now-playing pushes to the host come with the host's own issue; this
// end answers the host's transport and menu commands.

MacosDesktopBridge::MacosDesktopBridge(QObject *parent) : QObject(parent) {}

MacosDesktopBridge::~MacosDesktopBridge() = default;

MacosDesktopBridge &MacosDesktopBridge::instance()
{
    static MacosDesktopBridge bridge;
    return bridge;
}

QCoro::Task<> MacosDesktopBridge::bind(Engine *engine, ApiClient *api, LocalLibraryState *localLibrary,
                                       LocalPlayerState *localPlayer, PlayerState *player)
{
    m_api = api;
    m_localLibrary = localLibrary;
    m_localPlayer = localPlayer;
    m_player = player;
    if (!engine)
        throw StateError(QStringLiteral("There is no engine to bind the host channel to"));
    // Once per messenger (the process has one engine and so one messenger).
    if (m_messenger == engine->messenger())
        co_return;
    m_messenger = engine->messenger();
    m_channel = std::make_unique<MethodChannel>(QStringLiteral("calimora/macos"), engine->messenger(), Messenger::Side::App);
    m_channel->setMethodCallHandler([this](MethodCall call) { return handle(std::move(call)); });
}

QCoro::Task<QVariant> MacosDesktopBridge::handle(MethodCall call)
{
    static const QHash<QString, TransportCommand> transport{
        {QStringLiteral("playPause"), TransportCommand::toggle}, {QStringLiteral("play"), TransportCommand::play},
        {QStringLiteral("pause"), TransportCommand::pause},      {QStringLiteral("next"), TransportCommand::next},
        {QStringLiteral("previous"), TransportCommand::previous},
    };
    static const QHash<QString, LocalMenuCommand> menu{
        {QStringLiteral("openFiles"), LocalMenuCommand::openFiles}, {QStringLiteral("openAny"), LocalMenuCommand::openAny},
        {QStringLiteral("openUrl"), LocalMenuCommand::openUrl},     {QStringLiteral("addFolder"), LocalMenuCommand::addFolder},
    };

    const auto command = transport.constFind(call.method);
    if (command != transport.constEnd()) {
        if (m_player || m_localPlayer)
            co_await routeTransport(*command, m_player, m_localPlayer);
        co_return QVariant();
    }
    const auto menuCommand = menu.constFind(call.method);
    if (menuCommand != menu.constEnd()) {
        if (onNavigate)
            onNavigate(localTab);
        if (m_localLibrary)
            m_localLibrary->requestMenu(*menuCommand);
        co_return QVariant();
    }
    if (call.method == QLatin1String("settings")) {
        if (onNavigate)
            onNavigate(settingsTab);
        co_return QVariant();
    }
    if (call.method == QLatin1String("studio")) {
        if (onStudio)
            co_await onStudio();
        co_return QVariant();
    }
    throw PlatformException(QStringLiteral("unimplemented"), call.method);
}
