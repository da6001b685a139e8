/*
 * Links the host's channel to the two players in both directions. Outward, player changes, arrived
 * lyrics and a periodic tick all go through requestPush(), a timer and drain() to push(), which
 * builds the state of the local or the cloud player and sends it only if its signature changed.
 * Inward, handle() maps a method name to a command, and most commands go to whichever player the
 * transport routing names at that moment. Nothing is pushed until bind() has set up the channel.
 */
#include "bridge/macos_bridge.h"

#include "bridge/host_arguments.h"
#include "bridge/now_playing_map.h"
#include "bridge/transport_routing.h"
#include "domain/api/api_client.h"
#include "platform/engine.h"
#include "platform/fire_and_forget.h"
#include "platform/log.h"
#include "platform/method_channel.h"
#include "state/local_library_state.h"
#include "state/local_player_state.h"
#include "state/player_state.h"

#include <QHash>
#include <QPointer>

namespace {

// One send to the host; its reply and any failure are set aside.
QCoro::Task<> sendToHost(std::shared_ptr<MethodChannel> channel, QString method, QVariant arguments)
{
    // The coroutine takes its parameters by value and shares the channel, so they stay valid while
    // it waits for the reply. It is started detached, so a failure has no caller to reach and is
    // logged here.
    try {
        co_await channel->invokeMethod(method, arguments);
    } catch (...) {
        logSetAside(lcDesktop, "Telling the host what plays");
    }
}

bool routesLocal(const LocalPlayerState *localPlayer) { return transportTarget(localPlayer) == TransportTarget::local; }

} // namespace

MacosDesktopBridge::MacosDesktopBridge(QObject *parent) : QObject(parent)
{
    // The new lines only reach the host through another push: pushCloud() runs the lyric update
    // again, and that picks the line for the position.
    m_lyrics.onLinesArrived = [this]() { requestPush(true); };
}

MacosDesktopBridge::~MacosDesktopBridge()
{
    // Both callbacks capture this bridge, so they are cancelled before it goes away.
    m_pushTimer.cancel();
    m_ticker.cancel();
    // The messenger outlives a bridge only in tests; leave it no handler into this one.
    if (m_messenger && m_channel)
        m_channel->setMethodCallHandler({});
}

MacosDesktopBridge &MacosDesktopBridge::instance()
{
    static MacosDesktopBridge bridge;
    return bridge;
}

QCoro::Task<> MacosDesktopBridge::bind(Engine *engine, ApiClient *api, LocalLibraryState *localLibrary,
                                       LocalPlayerState *localPlayer, PlayerState *player)
{
    // Taken over on each call, even for a messenger already bound, so a later bind can swap the
    // players without a second channel or ticker. This also happens before the engine check: a
    // null engine throws with the new states already stored.
    m_api = api;
    m_localLibrary = localLibrary;
    m_localPlayer = localPlayer;
    m_player = player;
    listen();
    if (!engine)
        throw StateError(QStringLiteral("There is no engine to bind the host channel to"));
    // Once per messenger (the process has one engine and so one messenger).
    if (m_messenger == engine->messenger())
        co_return;
    m_messenger = engine->messenger();
    m_channel = std::make_shared<MethodChannel>(kChannel, engine->messenger(), Messenger::Side::App);
    m_channel->setMethodCallHandler([this](MethodCall call) { return handle(std::move(call)); });
    // Has to be set before the first request below, since requestPush() ignores requests while it
    // is false.
    m_bound = true;
    m_ticker = Scheduler::instance().periodic(kTickMs, [this]() { requestPush(false); });
    requestPush(true);
}

void MacosDesktopBridge::listen()
{
    // Each change of either player asks for a push at once.
    disconnect(m_playerListener);
    // Dropping the old connections first keeps a repeated bind from leaving two listeners on the
    // same player, or one on a player since replaced.
    disconnect(m_localListener);
    if (m_player)
        m_playerListener = connect(m_player, &Observable::changed, this, [this]() { requestPush(true); });
    if (m_localPlayer)
        m_localListener = connect(m_localPlayer, &Observable::changed, this, [this]() { requestPush(true); });
}

// ---------------------------------------------------------------- pushes

void MacosDesktopBridge::requestPush(bool immediate)
{
    if (!m_bound)
        return;
    // Kept apart from the timer so that drain() can re-arm with the short delay if this request
    // arrives while a push is being built.
    if (immediate)
        m_pushImmediate = true;
    // Marks the work rather than counting it: several requests before the timer fires end in one
    // push, and a drain() that finds no mark returns.
    m_pushPending = true;
    // The latest request's delay wins.
    m_pushTimer = Scheduler::instance().singleShot(immediate ? kImmediateDelayMs : kNormalDelayMs, [this]() { drain(); });
}

void MacosDesktopBridge::drain()
{
    if (!m_pushPending || m_pushInFlight)
        return;
    m_pushInFlight = true;
    // Cleared before the push, not after it, so that a request made while push() runs sets the
    // marks again and is picked up at the end.
    m_pushPending = false;
    m_pushImmediate = false;
    try {
        push();
    } catch (...) {
        // The signatures stay as they were: the next tick tries again.
        logSetAside(lcDesktop, "Building the now-playing state for the host");
    }
    m_pushInFlight = false;
    // A timer that fired during the push returned at the in-flight check, so the request it stood
    // for is armed again here.
    if (m_pushPending)
        requestPush(m_pushImmediate);
}

void MacosDesktopBridge::push()
{
    if (!m_bound)
        return;
    // The local player goes first: while it has a current item, the cloud track is not reported
    // even if there is one.
    if (m_localPlayer && m_localPlayer->current())
        pushLocal();
    else if (m_player && m_player->nowPlaying())
        pushCloud();
    else
        pushClear();
}

void MacosDesktopBridge::pushLocal() { sendPayload(NowPlayingMap::local(*m_localPlayer)); }

void MacosDesktopBridge::pushCloud()
{
    const Track &track = m_player->nowPlaying()->track;
    // Runs before the payload is built, because the payload takes the finished line. On a cache
    // miss the line is empty for now, and the push after the fetch brings it.
    m_lyrics.update(m_api, track.id, m_player->position());
    sendPayload(NowPlayingMap::cloud(*m_player, m_api ? m_api->base() : QString(), m_lyrics.line()));
}

void MacosDesktopBridge::sendPayload(NowPlayingPayload payload)
{
    if (payload.fullSignature == m_lastFullSignature)
        return;
    // Compared before the stored signatures are overwritten. If only the full signature differs,
    // the host is told that just the progress moved; a changed base or queue signature makes it a
    // complete update.
    const bool progressOnly = payload.baseSignature == m_lastBaseSignature && payload.queueSignature == m_lastQueueSignature;
    m_lastFullSignature = payload.fullSignature;
    m_lastBaseSignature = payload.baseSignature;
    m_lastQueueSignature = payload.queueSignature;
    payload.map.insert(QStringLiteral("progressOnly"), progressOnly);
    send(QStringLiteral("updateNowPlaying"), payload.map);
}

void MacosDesktopBridge::pushClear()
{
    if (m_lastFullSignature == kClear)
        return;
    // The marker stops repeated clears on later ticks. It replaces the base signature too, so a
    // track that returns after the clear is compared with the marker and not with its own earlier
    // state.
    m_lastFullSignature = kClear;
    m_lastBaseSignature = kClear;
    m_lastQueueSignature.clear();
    // Forgetting the track also makes a lyric fetch still under way drop its result.
    m_lyrics.clear();
    send(QStringLiteral("clearNowPlaying"), QVariant());
}

void MacosDesktopBridge::send(QString method, QVariant arguments)
{
    if (!m_channel || !m_messenger)
        return;
    fireAndForget(sendToHost(m_channel, std::move(method), std::move(arguments)));
}

// ---------------------------------------------------------------- commands

QCoro::Task<QVariant> MacosDesktopBridge::handle(MethodCall call)
{
    // The tables are built once, on the first call. A name is tried against the transport
    // commands, the commands with arguments, the menu commands and the single names in between;
    // one found nowhere is answered with an "unimplemented" exception.
    static const QHash<QString, TransportCommand> transport{
        {QStringLiteral("playPause"), TransportCommand::toggle}, {QStringLiteral("play"), TransportCommand::play},
        {QStringLiteral("pause"), TransportCommand::pause},      {QStringLiteral("next"), TransportCommand::next},
        {QStringLiteral("previous"), TransportCommand::previous},
    };
    static const QHash<QString, LocalMenuCommand> menu{
        {QStringLiteral("openFiles"), LocalMenuCommand::openFiles}, {QStringLiteral("openAny"), LocalMenuCommand::openAny},
        {QStringLiteral("openUrl"), LocalMenuCommand::openUrl},     {QStringLiteral("addFolder"), LocalMenuCommand::addFolder},
    };
    using Command = QCoro::Task<> (MacosDesktopBridge::*)(QVariant);
    static const QHash<QString, Command> withArguments{
        {QStringLiteral("seek"), &MacosDesktopBridge::seek},
        {QStringLiteral("seekRelative"), &MacosDesktopBridge::seekRelative},
        {QStringLiteral("setVolume"), &MacosDesktopBridge::setVolume},
        {QStringLiteral("playQueueIndex"), &MacosDesktopBridge::playQueueIndex},
        {QStringLiteral("reorderQueue"), &MacosDesktopBridge::reorderQueue},
        {QStringLiteral("openPaths"), &MacosDesktopBridge::openPaths},
    };

    const auto command = transport.constFind(call.method);
    if (command != transport.constEnd()) {
        // Without either player the command does nothing and still counts as handled.
        if (m_player || m_localPlayer)
            co_await routeTransport(*command, m_player, m_localPlayer);
        co_return QVariant();
    }
    const auto withArgs = withArguments.constFind(call.method);
    if (withArgs != withArguments.constEnd()) {
        // Calls the member function the table points to. A refused argument throws inside it and
        // passes through this await to whoever awaits the reply.
        co_await (this->*(*withArgs))(call.arguments);
        co_return QVariant();
    }
    if (call.method == QLatin1String("stop")) {
        co_await stop();
        co_return QVariant();
    }
    const auto menuCommand = menu.constFind(call.method);
    if (menuCommand != menu.constEnd()) {
        // The local tab is asked for before the library gets the menu request.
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

QCoro::Task<> MacosDesktopBridge::seek(QVariant arguments)
{
    // Arguments are read before a player is chosen, here and in the other commands that take them,
    // so a malformed call is refused even when there is no player to act on.
    const qint64 positionMs = HostArguments::integer(HostArguments::map(arguments), QStringLiteral("positionMs"));
    if (routesLocal(m_localPlayer))
        co_await m_localPlayer->seekTo(positionMs);
    else if (m_player)
        co_await m_player->seekTo(positionMs);
}

QCoro::Task<> MacosDesktopBridge::seekRelative(QVariant arguments)
{
    // No argument at all, like a map without the key, moves by nothing.
    const std::optional<qint64> delta =
        arguments.isNull() ? std::nullopt : HostArguments::optionalInteger(HostArguments::map(arguments), QStringLiteral("deltaMs"));
    co_await routeSeekRelative(delta.value_or(0), m_player, m_localPlayer);
}

QCoro::Task<> MacosDesktopBridge::stop()
{
    if (routesLocal(m_localPlayer))
        co_await m_localPlayer->stop();
    else if (m_player)
        co_await m_player->stop();
}

QCoro::Task<> MacosDesktopBridge::setVolume(QVariant arguments)
{
    // Only checked to be a finite number; the value goes to the player as given, with no clamping
    // here.
    const double volume = HostArguments::real(HostArguments::map(arguments), QStringLiteral("volume"));
    if (routesLocal(m_localPlayer))
        co_await m_localPlayer->setVolume(volume);
    else if (m_player)
        co_await m_player->setUserVolume(volume);
}

QCoro::Task<> MacosDesktopBridge::playQueueIndex(QVariant arguments)
{
    // An index beyond int's range arrives clamped, so it cannot wrap round to a valid entry.
    const int index = HostArguments::index(HostArguments::integer(HostArguments::map(arguments), QStringLiteral("index")));
    if (routesLocal(m_localPlayer))
        co_await m_localPlayer->playIndex(index);
    else if (m_player)
        co_await m_player->playQueueIndex(index, false);
}

QCoro::Task<> MacosDesktopBridge::reorderQueue(QVariant arguments)
{
    const QVariantMap map = HostArguments::map(arguments);
    const int from = HostArguments::index(HostArguments::integer(map, QStringLiteral("from")));
    const int to = HostArguments::index(HostArguments::integer(map, QStringLiteral("to")));
    // `to` is the insertion point counted before the entry is removed.
    if (routesLocal(m_localPlayer)) {
        m_localPlayer->reorderQueue(from, to);
    } else if (m_player) {
        // The cloud queue counts its target after the removal.
        if (!m_player->reorderQueue(from, to > from ? to - 1 : to))
            throw StateError(QStringLiteral("No queue entry %1 to move").arg(from));
    }
    co_return;
}

QCoro::Task<> MacosDesktopBridge::openPaths(QVariant arguments)
{
    const QStringList paths = HostArguments::paths(arguments);
    // A list without a usable path leaves the current tab and the playback alone.
    if (paths.isEmpty())
        co_return;
    if (onNavigate)
        onNavigate(localTab);
    QList<LocalMediaItem> items;
    for (const QString &path : paths)
        items.append(LocalMediaItem::fromPath(path));
    // The await below can let other code run and the player be destroyed meanwhile; the QPointer
    // then reads as null and the check after it skips the playback.
    QPointer<LocalPlayerState> localPlayer = m_localPlayer;
    if (QPointer<LocalLibraryState> library = m_localLibrary)
        co_await library->rememberRecent(paths);
    if (localPlayer)
        co_await localPlayer->playFiles(items);
}
