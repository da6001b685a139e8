#pragma once
#include <qcoro/qcorotask.h>

#include <QtGlobal>

#include <functional>

class LocalPlayerState;
class PlayerState;

// A transport command from outside the screens: global hotkeys, the Space key,
// the host's menus, Touch Bar, status item and remote commands.
enum class TransportCommand {
    toggle,   // play/pause
    next,
    previous,
    play,     // only starts; nothing when already playing
    pause,    // only pauses; nothing when already paused
};

enum class TransportTarget { local, cloud };

// The routing rule: the local player when it holds a current item (playing
// or not), else the cloud player.
TransportTarget transportTarget(const LocalPlayerState *localPlayer);

// Runs an outside transport command on the player the rule picks, awaiting
// the player's operation. Every outside command goes through here.
QCoro::Task<> routeTransport(TransportCommand command, PlayerState *player, LocalPlayerState *localPlayer);

// Moves the position of the player the rule picks by `deltaMs`: the local
// player clamps to its item; the cloud player's target stops at 0.
QCoro::Task<> routeSeekRelative(qint64 deltaMs, PlayerState *player, LocalPlayerState *localPlayer);

// Test seam: told of each routed command before it runs.
using TransportObserver = std::function<void(TransportTarget, TransportCommand)>;
void setTransportObserver(TransportObserver observer);
