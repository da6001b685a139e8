#include "state/session_state.h"

// The least form: this device leads and no session is connected.

SessionState::SessionState(ApiClient *api, PlayerState *player, AuthState *auth, QObject *parent)
    : Observable(parent), m_api(api), m_player(player), m_auth(auth)
{
}

SessionState::~SessionState() = default;

QCoro::Task<> SessionState::bootstrap() { co_return; }
