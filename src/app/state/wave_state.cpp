#include "state/wave_state.h"

// The least form: no offers arrive yet, so there is nothing to claim.

WaveState::WaveState(ApiClient *api, PlayerState *player, AuthState *auth, OfflineState *offline, QObject *parent)
    : Observable(parent), m_api(api), m_player(player), m_auth(auth), m_offline(offline)
{
}

WaveState::~WaveState() = default;

QCoro::Task<> WaveState::bootstrap() { co_return; }

QCoro::Task<> WaveState::continueHere() { co_return; }
