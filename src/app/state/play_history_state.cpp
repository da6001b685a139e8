#include "state/play_history_state.h"

// The least form: the history is kept by its own owner; nothing is stored yet.

PlayHistoryState::PlayHistoryState(QObject *parent) : Observable(parent) {}

PlayHistoryState::~PlayHistoryState() = default;

QCoro::Task<> PlayHistoryState::bootstrap()
{
    m_ready = true;
    co_return;
}

QCoro::Task<> PlayHistoryState::record(Track, qint64) { co_return; }

QList<Track> PlayHistoryState::predictUpcoming(int) const { return {}; }
