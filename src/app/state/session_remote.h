#pragma once
#include <qcoro/qcorotask.h>

class PlayerState;
class SessionState;

// The transport actions of the remote views (the watch remote, car mode):
// while this device leads the live session they drive the cloud player; while
// it follows, they ask the leader through the session instead and change
// nothing here. Without a session (null) this device counts as the leader.

// Skip: the next track, or the remote command "skip".
QCoro::Task<> sessionSkip(PlayerState *player, SessionState *session);

// Play/pause: toggles the cloud player and then publishes the new state (not
// awaited); as a follower, "pause" while the play intent is on, else "play".
QCoro::Task<> sessionToggle(PlayerState *player, SessionState *session);
