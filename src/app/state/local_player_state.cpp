#include "local_player_state.h"

// The least form of the local player: idle, with no engine.

LocalPlayerState::LocalPlayerState(QObject *parent) : Observable(parent) {}

LocalPlayerState::~LocalPlayerState() = default;

QCoro::Task<> LocalPlayerState::releaseForCloud()
{
    if (!m_current && !m_playing)
        co_return;
    m_playing = false;
    m_current.reset();
    m_positionMs = 0;
    notifyListeners();
}

QCoro::Task<> LocalPlayerState::toggle() { co_return; }

QCoro::Task<> LocalPlayerState::skip() { co_return; }

QCoro::Task<> LocalPlayerState::previous() { co_return; }

QCoro::Task<> LocalPlayerState::pause() { co_return; }

qint64 LocalPlayerState::effectiveDurationMs() const { return m_current ? m_current->durationMs : 0; }
