/*
 * Directs playback commands to either the local or the cloud player and awaits the chosen player's
 * operation. The choice is made afresh for each call from whether the local player holds a current
 * item, so no target is remembered here. The observer is the only state in the file.
 */
#include "bridge/transport_routing.h"

#include "state/local_player_state.h"
#include "state/player_state.h"

#include <algorithm>

namespace {
TransportObserver g_observer;
}

void setTransportObserver(TransportObserver observer) { g_observer = std::move(observer); }

TransportTarget transportTarget(const LocalPlayerState *localPlayer)
{
    // A null local player counts as one without an item, so the local branches below can use the
    // pointer unchecked.
    return localPlayer && localPlayer->current() ? TransportTarget::local : TransportTarget::cloud;
}

QCoro::Task<> routeTransport(TransportCommand command, PlayerState *player, LocalPlayerState *localPlayer)
{
    // The rule is read when the command runs, not when it was bound.
    const TransportTarget target = transportTarget(localPlayer);
    if (g_observer)
        g_observer(target, command);

    if (target == TransportTarget::local) {
        switch (command) {
        case TransportCommand::toggle:
            co_await localPlayer->toggle();
            break;
        case TransportCommand::next:
            co_await localPlayer->skip();
            break;
        case TransportCommand::previous:
            co_await localPlayer->previous();
            break;
        // Starting is done with toggle, which would pause a player that already plays, hence the
        // check first.
        case TransportCommand::play:
            if (!localPlayer->playing())
                co_await localPlayer->toggle();
            break;
        case TransportCommand::pause:
            co_await localPlayer->pause();
            break;
        }
        co_return;
    }
    // Without a cloud player the command is dropped, after the observer has been told of it.
    if (!player)
        co_return;
    switch (command) {
    case TransportCommand::toggle:
        co_await player->toggle();
        break;
    case TransportCommand::next:
        co_await player->skip();
        break;
    case TransportCommand::previous:
        co_await player->previous();
        break;
    case TransportCommand::play:
        if (!player->playing())
            co_await player->toggle();
        break;
    case TransportCommand::pause:
        if (player->playing())
            co_await player->toggle();
        break;
    }
}

QCoro::Task<> routeSeekRelative(qint64 deltaMs, PlayerState *player, LocalPlayerState *localPlayer)
{
    if (transportTarget(localPlayer) == TransportTarget::local) {
        co_await localPlayer->seekRelative(deltaMs);
        co_return;
    }
    if (!player)
        co_return;
    // Only the lower end is held here: position 3000 with a delta of -5000 seeks to 0, not -2000.
    co_await player->seekTo(std::max<qint64>(0, player->position() + deltaMs));
}
