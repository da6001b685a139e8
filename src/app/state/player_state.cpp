#include "player_state.h"

// The least form of the cloud player: it holds no engine yet and plays nothing.

PlayerState::PlayerState(ApiClient *api, OfflineState *offline, QObject *parent)
    : Observable(parent), m_api(api), m_offline(offline)
{
}

PlayerState::~PlayerState() = default;

QCoro::Task<> PlayerState::toggle() { co_return; }

QCoro::Task<> PlayerState::pauseOnly()
{
    if (m_wantPlaying) {
        m_wantPlaying = false;
        notifyListeners();
    }
    co_return;
}

QCoro::Task<> PlayerState::skip() { co_return; }

QCoro::Task<> PlayerState::previous() { co_return; }

QCoro::Task<> PlayerState::bootstrapVolume() { co_return; }
