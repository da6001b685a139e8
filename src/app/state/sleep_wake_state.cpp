#include "state/sleep_wake_state.h"

// The least form: holds its collaborators and starts no work yet.

SleepWakeState::SleepWakeState(PlayerState *player, QObject *parent)
    : Observable(parent), m_player(player)
{
}

SleepWakeState::~SleepWakeState() = default;

QCoro::Task<> SleepWakeState::bootstrap() { co_return; }
